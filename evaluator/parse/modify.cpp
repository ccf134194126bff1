// The parse keywords that gather or change: collect and keep, which gather what rules match into a
// block or a series, and remove, insert and change, which change the input under the frames that
// hold positions in it (moving those positions with it).
#include "datatypes/block.h"
#include "datatypes/registry.h"
#include "datatypes/series_value.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "evaluator/parse/internal.h"

namespace zub::parse::detail {

// The keywords that gather or change: collect, keep, remove, insert and change. Out of line, so
// the matching keywords' path stays as small as it was.
template <bool kTraced>
Status Engine<kTraced>::modify(Keyword kw, const Cell& v, uint32_t at, bool& matched, bool& delivered) {
    const NodeId rules = cell::series_node(g_frames[block_].rule);
    auto need = [&](uint32_t i) {
        if (i >= series::length(rules)) error::fire(ErrorId::parse_end, v);
    };
    // The element after insert or change, past an `only` when there is one.
    auto after_only = [&](bool& only) {
        need(at + 1);
        only = is_word(cells_of(rules)[at + 1], g_only);
        if (only) need(at + 2);
        return only ? at + 2 : at + 1;
    };
    switch (kw) {
        case Keyword::collect: {
            need(at + 1);
            Collect c{cell::none(), cell::none(), 0, Target::block};
            uint32_t element = at + 1;
            const Cell how = cells_of(rules)[element];
            const bool into = keyword_of(how) == Keyword::into;
            if (into || keyword_of(how) == Keyword::set || is_word(how, g_after)) {
                need(element + 1);
                c.word = cells_of(rules)[element + 1];
                if (!cell::is(c.word, TypeId::word)) error::fire(ErrorId::parse_end, how);
                c.target = into ? Target::into : keyword_of(how) == Keyword::set ? Target::set : Target::after;
                element += 2;
            }
            need(element);
            if (c.target == Target::into || c.target == Target::after) {
                c.series = value_of(c.word);
                const TypeId t = cell::type(c.series);
                // Kept values go into a block of any input, or into text or bytes from text
                // or bytes; a vector or a value of no series takes none.
                const bool fits = type_group::in(type_group::block_like, t) ||
                                  (!in_block_ && (string::is_text(t) || t == TypeId::binary));
                if (!fits) error::fire(ErrorId::parse_into_type, c.series);
                for (const Input& i : g_inputs) {
                    if (cell::series_node(i.series) == cell::series_node(c.series))
                        error::fire(ErrorId::parse_into_bad, c.series);
                }
                c.at = std::min(cell::series_index(c.series), series::length(cell::series_node(c.series)));
                cell::set_series_index(c.series, 0);
            } else c.series = block::make(8);
            g_frames[block_].index = element;
            g_collects.push_back(c);
            push(Kind::collect, element);
            delivered = false;
            return Status::normal;
        }
        case Keyword::keep: {
            need(at + 1);
            if (!innermost_collect()) error::fire(ErrorId::parse_keep);
            uint32_t element = at + 1;
            const bool pick = is_word(cells_of(rules)[element], g_pick);
            if (pick) {
                need(element + 1);
                ++element;
            }
            const Cell next = cells_of(rules)[element];
            if (cell::is(next, TypeId::paren)) {
                // keep (expression): the expression's value, spread with pick.
                g_frames[block_].index = element + 1;
                Cell value;
                ZUB_PASS(eval_paren(next, &value));
                stack::Rooted kept(value);
                if (kTraced && !fire(words::Word::paren, true)) return Status::normal;
                if (!innermost_collect()) error::fire(ErrorId::parse_keep);
                keep_value(kept.cell(), pick);
                matched = true;
                return Status::normal;
            }
            g_frames[block_].index = element;
            Frame& f = push(Kind::keep, element);
            f.only = pick;
            delivered = false;
            return Status::normal;
        }
        case Keyword::remove: {
            if (at + 1 >= series::length(rules)) error::fire(ErrorId::parse_rule, v);
            const Cell next = cells_of(rules)[at + 1];
            if (cell::is(next, TypeId::word) && keyword_of(next) == Keyword::none_) {
                // remove word: from the position the word holds in this input to here.
                const Cell target = value_of(next);
                if (type_group::in(type_group::series, cell::type(target)) && cell::series_node(target) == in_node_) {
                    g_frames[block_].index = at + 2;
                    const uint32_t length = series::length(in_node_);
                    const uint32_t mark = std::min(cell::series_index(target), length);
                    clamp();
                    replace(std::min(mark, pos_), std::max(mark, pos_), nullptr, false);
                    matched = true;
                    return Status::normal;
                }
            }
            push(Kind::remove, at + 1);
            delivered = false;
            return Status::normal;
        }
        case Keyword::insert: {
            bool only;
            const uint32_t element = after_only(only);
            g_frames[block_].index = element + 1;
            Cell value;
            ZUB_PASS(modifier_value(cells_of(rules)[element], value));
            stack::Rooted kept(value);
            clamp();
            replace(pos_, pos_, &kept.cell(), only);
            matched = true;
            return Status::normal;
        }
        case Keyword::change: {
            bool only;
            const uint32_t element = after_only(only);
            const uint32_t value_at = element_end(rules, element);
            need(value_at);
            g_frames[block_].index = element;
            Frame& f = push(Kind::change, element);
            f.only = only;
            f.count = static_cast<int32_t>(value_at);
            delivered = false;
            return Status::normal;
        }
        default: break;
    }
    return Status::normal;
}

// The value insert and change write: a paren's value, a word's value, or the value itself. A path
// there is no value the rules can name.
template <bool kTraced>
Status Engine<kTraced>::modifier_value(const Cell& rule, Cell& value) {
    const TypeId t = cell::type(rule);
    if (t == TypeId::paren) return eval_paren(rule, &value);
    if (t == TypeId::path || t == TypeId::lit_path || t == TypeId::set_path || t == TypeId::get_path)
        error::fire(ErrorId::parse_rule, rule);
    value = t == TypeId::word ? value_of(rule) : rule;
    return Status::normal;
}

// Replaces the input from `from` to `to` with the value (nothing: a removal) the way change and
// insert write it (a block's values spread unless only), leaves the position after what was
// written, and moves the positions held on this input to match.
template <bool kTraced>
void Engine<kTraced>::replace(uint32_t from, uint32_t to, const Cell* value, bool only) {
    const TypeId type = cell::type(input().series);
    const ActionTable& row = registry::actions(type);
    const uint32_t before = series::length(in_node_);
    if (!value) {
        if (to > from) {
            const Cell part = cell::integer(static_cast<int32_t>(to - from));
            (void)row.remove(input_at(from), &part, nullptr);
        }
        pos_ = from;
        moved(from, before - series::length(in_node_), 0);
        return;
    }
    const InsertOptions options{static_cast<int32_t>(to - from), only, 1};
    const Cell after = from == to ? row.insert(input_at(from), *value, InsertOptions{-1, only, 1})
                                  : row.change(input_at(from), *value, options);
    const uint32_t length = series::length(in_node_);
    pos_ = std::min(cell::series_index(after), length);
    const uint32_t written = pos_ - from;
    moved(from, written + before - length, written);
}

// After `removed` units at `at` were replaced by `inserted` ones: positions past the change move
// with the units they stood before; those inside the removed part go to its start.
template <bool kTraced>
void Engine<kTraced>::moved(uint32_t at, uint32_t removed, uint32_t inserted) {
    auto shift = [&](uint32_t p) {
        if (p <= at) return p;
        if (p < at + removed) return at;
        return p - removed + inserted;
    };
    for (size_t i = frame_base_; i < g_frames.size(); ++i) {
        Frame& f = g_frames[i];
        if (f.input != in_node_) continue;
        f.start = shift(f.start);
        f.round = shift(f.round);
    }
    // A /part limit ends at the same unit it ended at before.
    if (input().limit != UINT32_MAX) input().limit = shift(input().limit);
}

// Puts a value where the innermost collect gathers: in a block as one value (its values one by one
// when spread), in text or bytes as insert writes it.
template <bool kTraced>
void Engine<kTraced>::keep_value(Cell value, bool spread) {
    Collect& c = *innermost_collect();
    const uint32_t length = series::length(cell::series_node(c.series));
    Cell at = c.series;
    cell::set_series_index(at, std::min(c.at, length));
    const Cell after = registry::actions(cell::type(at)).insert(at, value, InsertOptions{-1, !spread, 1});
    innermost_collect()->at = cell::series_index(after);
}

// Keeps what the input from `from` to `to` matched: one value or character (an integer for a byte)
// as itself, a longer run as a copy of the input's kind, or with pick each of its values.
template <bool kTraced>
void Engine<kTraced>::keep_part(uint32_t from, uint32_t to, bool pick) {
    const uint32_t length = series::length(in_node_);
    to = std::min(to, length);
    if (from >= to) return;
    if (to - from == 1 || pick) {
        for (uint32_t i = from; i < std::min(to, series::length(in_node_)); ++i) {
            const Cell item = series_value::element_at(input().series, i);
            keep_value(item, false);
        }
        return;
    }
    stack::Rooted part(cell::series(cell::type(input().series), series::copy_part(in_node_, from, to - from)));
    keep_value(part.cell(), false);
}

// Closes the innermost collect: its new block goes to the word (collect set), into the enclosing
// collect when its rule matched, or, with no enclosing collect, becomes what parse returns. A
// target series has its values already; after moves the word past them.
template <bool kTraced>
void Engine<kTraced>::close_collect(bool matched) {
    const Collect c = g_collects.back();
    g_collects.pop_back();
    stack::Rooted kept(c.series);
    switch (c.target) {
        case Target::block:
            if (innermost_collect()) {
                if (matched) keep_value(kept.cell(), false);
            } else g_held[held_base_] = kept.cell();
            break;
        case Target::set: set_word(c.word, kept.cell()); break;
        case Target::into: break;
        case Target::after: {
            Cell at = kept.cell();
            cell::set_series_index(at, std::min(c.at, series::length(cell::series_node(at))));
            set_word(c.word, at);
            break;
        }
    }
}

template Status Engine<false>::modify(Keyword, const Cell&, uint32_t, bool&, bool&);
template Status Engine<false>::modifier_value(const Cell&, Cell&);
template void Engine<false>::replace(uint32_t, uint32_t, const Cell*, bool);
template void Engine<false>::moved(uint32_t, uint32_t, uint32_t);
template void Engine<false>::keep_value(Cell, bool);
template void Engine<false>::keep_part(uint32_t, uint32_t, bool);
template void Engine<false>::close_collect(bool);
template Status Engine<true>::modify(Keyword, const Cell&, uint32_t, bool&, bool&);
template Status Engine<true>::modifier_value(const Cell&, Cell&);
template void Engine<true>::replace(uint32_t, uint32_t, const Cell*, bool);
template void Engine<true>::moved(uint32_t, uint32_t, uint32_t);
template void Engine<true>::keep_value(Cell, bool);
template void Engine<true>::keep_part(uint32_t, uint32_t, bool);
template void Engine<true>::close_collect(bool);

}  // namespace zub::parse::detail
