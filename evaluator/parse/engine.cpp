// The parse engine: one loop over an explicit stack of rule frames. A block frame walks a rule
// block element by element; a code frame (a repetition, to, thru, copy, set, not, ahead, into,
// case, collect, keep, remove, change) waits for the one element after its keyword and decides,
// when that element ends, whether to run it again or to hand its own result down. Nothing recurses
// in C++ but the parens and the trace callback, which run as code.
//
// Parens may change the input (and the rules) while frames hold positions in them, so every
// position is checked against the tail as it stands before anything is read there. The engine's
// own changes (remove, insert, change) move the positions its frames hold on that input instead.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/exits.h"
#include "datatypes/series_value.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/interp/counters.h"
#include "evaluator/parse/internal.h"
#include "runtime/collector.h"

namespace zub::parse {
namespace detail {

FrameStack g_frames;
std::vector<Input> g_inputs;
std::vector<Collect> g_collects;
std::vector<Cell> g_held;
uint32_t g_rule_cells = 0;

namespace {

// Rule blocks plain_sub found needing a frame (code in them), by their node: passed over from then
// on, until another such block takes their place here or a cycle of the collector, which may free
// them and give their nodes to other blocks, forgets them all. Only a hint, which no change need
// keep true: a block passed over goes the frame's way, as it went before plain_sub, which matches
// any block; what it saves is matching the plain part of a block with code twice.
struct Framed {
    NodeId node;
    uint32_t head;
};
constexpr uint32_t kFramed = 64;
Framed g_framed[kFramed];

void keep_roots() {
    std::fill(std::begin(g_framed), std::end(g_framed), Framed{});
    for (const Frame& f : g_frames) collector::keep_root(f.rule);
    for (const Input& i : g_inputs) collector::keep_root(i.series);
    for (const Collect& c : g_collects) {
        collector::keep_root(c.series);
        collector::keep_root(c.word);
    }
    for (const Cell& c : g_held) collector::keep_root(c);
}

}  // namespace

// The same block entered again at the same place in the same input, unchanged since, can only
// loop for ever. (A rule that removed what it matched comes back to the same place in a shorter
// input: that one ends.)
template <bool kTraced>
void Engine<kTraced>::guard_loop(NodeId node, uint32_t head) {
    const uint32_t length = series::length(in_node_);
    if (g_frames.size() > frame_base_) {
        for (uint32_t i = block_;;) {
            const Frame& f = g_frames[i];
            if (cell::series_node(f.rule) == node && cell::series_index(f.rule) == head && f.start == pos_ &&
                f.input == in_node_ && f.length == length)
                error::fire(ErrorId::parse_infinite, cell::series(TypeId::block, node, head));
            if (i == frame_base_) break;
            i = f.outer;
        }
    }
}

template <bool kTraced>
void Engine<kTraced>::enter_block(const Cell& rules) {
    const NodeId node = cell::series_node(rules);
    const uint32_t head = cell::series_index(rules);
    guard_loop(node, head);
    const uint32_t length = series::length(in_node_);
    const uint32_t outer = block_;
    Frame& f = push(Kind::block, head);
    f.rule = cell::series(TypeId::block, node, head);
    f.outer = outer;
    f.length = length;
    block_ = static_cast<uint32_t>(g_frames.size() - 1);
}

template <bool kTraced>
Status Engine<kTraced>::eval_paren(const Cell& paren, Cell* value) {
    stack::Rooted code(paren);
    const Status st = interp::eval(code.cell(), true);
    if (st == Status::normal && value) *value = stack::top_cell();
    clamp();
    return st;
}

template <bool kTraced>
void Engine<kTraced>::set_word(const Cell& word, Cell value) {
    stack::Rooted kept(value);
    context::store(word, kept.cell());
}

[[gnu::noinline]] bool folded_equal(uint32_t have, uint32_t want);

// Whether two code points match: equal, or (unless the case flag is on) equal once folded, as
// match_at_head folds them.
template <bool kTraced>
bool Engine<kTraced>::same_char(uint32_t have, uint32_t want) const {
    if (have == want) return true;
    if (case_) return false;
    if ((have | want) < 0x80) {
        // ASCII folds only letters, each to its other case.
        const uint32_t lower = have | 0x20;
        return lower == (want | 0x20) && lower >= 'a' && lower <= 'z';
    }
    return folded_equal(have, want);
}

// Beyond ASCII, out of line: the matchers calling same_char stay small where text is ASCII.
bool folded_equal(uint32_t have, uint32_t want) { return string::folded(have) == string::folded(want); }

// Whether the n units of the text buffer from `at` match the input's from the position (which
// holds as many), code point by code point as same_char matches them.
template <bool kTraced>
bool Engine<kTraced>::same_text(SeriesBuffer* text, uint32_t at, uint32_t n) const {
    SeriesBuffer* in = memory::buffer(in_node_);
    const uint32_t unit = in->unit(), text_unit = text->unit();
    // Both narrow: the same bytes are the same code points, the usual match; else compared one by
    // one, folded.
    if (unit == 1 && text_unit == 1) {
        if (series::same_bytes(in->head_ptr() + pos_, text->head_ptr() + at, n)) return true;
        if (case_) return false;
    }
    for (uint32_t k = 0; k < n; ++k)
        if (!same_char(series::code_point_at(in->head_ptr(), unit, pos_ + k),
                       series::code_point_at(text->head_ptr(), text_unit, at + k)))
            return false;
    return true;
}

// Matches a text rule at the position: the rule's own text for chars and texts, else its formed
// text. Case-folded unless the case flag is on.
template <bool kTraced>
bool Engine<kTraced>::match_text(const Cell& rule) {
    const uint32_t end = tail();
    if (pos_ > end) return false;
    const TypeId t = cell::type(rule);
    if (!in_symbol_) {
        // A char, or a text, against the units at the position: the code points compared where
        // they lie, as match_at_head folds them.
        if (t == TypeId::char_) {
            if (pos_ >= end || !same_char(char_here(), rule.w2)) return false;
            ++pos_;
            return true;
        }
        if (string::is_text(t)) {
            // A text with units from its position (the rest, empty, go the long way).
            SeriesBuffer* b = memory::buffer(cell::series_node(rule));
            const uint32_t at = cell::series_index(rule), length = b->length();
            if (at < length) {
                const uint32_t n = length - at;
                if (n > end - pos_) return false;
                if (n == 1 ? !same_char(char_here(), series::code_point_at(b->head_ptr(), b->unit(), at))
                           : !same_text(b, at, n))
                    return false;
                pos_ += n;
                return true;
            }
        }
    }
    int32_t n;
    if (t == TypeId::char_ || string::is_text(t)) {
        if (t == TypeId::char_ && pos_ >= end) return false;
        n = string::match_at_head(input_at(pos_), rule, case_);
    } else {
        stack::Rooted text(string::make(16));
        string::append_formed(cell::series_node(text.cell()), rule);
        n = string::match_at_head(input_at(pos_), text.cell(), case_);
    }
    if (n < 0 || pos_ + static_cast<uint32_t>(n) > end) return false;
    pos_ += static_cast<uint32_t>(n);
    return true;
}

// Matches one rule value at the position and moves past what it matched. A literal (after quote)
// is compared as it is: no datatype, typeset or lit-word reading.
template <bool kTraced>
bool Engine<kTraced>::match_value(const Cell& rule, bool literal) {
    const TypeId t = cell::type(rule);
    if (!in_block_) {
        if (!in_binary_) {
            if (!literal) {
                if (t == TypeId::bitset) {
                    // One character whose code point is in the set.
                    if (pos_ >= tail() || !bitset::test(rule, char_here())) return false;
                    ++pos_;
                    return true;
                }
                if (t == TypeId::datatype || t == TypeId::typeset) error::fire(ErrorId::parse_unsupported);
            }
            return match_text(rule);
        }
        return match_binary(rule, literal);
    }
    if (pos_ >= tail()) return false;
    const Cell item = cells_of(in_node_)[pos_];
    bool matched;
    if (literal) matched = actions::compare_direct(item, rule, case_ ? op_strict_equal : op_find) == 0;
    else if (t == TypeId::datatype) matched = cell::type(item) == cell::datatype_type(rule);
    else if (t == TypeId::typeset) matched = typeset::contains(rule, cell::type(item));
    else if (t == TypeId::lit_word) {
        // A lit-word stands for the word itself: it matches a word! of the same name.
        const symbol::Id a = word::symbol_of(item), b = word::symbol_of(rule);
        matched = cell::is(item, TypeId::word) && (case_ ? a == b : symbol::resolve(a) == symbol::resolve(b));
    } else matched = actions::compare_direct(item, rule, case_ ? op_strict_equal : op_find) == 0;
    if (matched) ++pos_;
    return matched;
}

// Whether the rule after to or thru is one plain value, or a block of plain values separated by
// bars (words read for their values): then the search runs as a loop over positions, without a
// frame per position.
template <bool kTraced>
bool Engine<kTraced>::simple_alternatives(Cell rule, Cell* out, uint32_t& count) {
    constexpr uint32_t kMost = 8;
    auto plain = [&](Cell v, Cell& into) {
        if (!value_of_word(v)) return false;
        const TypeId t = cell::type(v);
        const bool text = t == TypeId::char_ || string::is_text(t);
        if (!(in_block_ ? text || matched_in_block(t) : text || (in_binary_ && t == TypeId::binary))) return false;
        into = v;
        return true;
    };
    count = 0;
    if (!cell::is(rule, TypeId::block)) return plain(rule, out[count++]);
    const NodeId node = cell::series_node(rule);
    const uint32_t length = series::length(node);
    for (uint32_t i = cell::series_index(rule); i < length; i += 2) {
        if (count == kMost || !plain(cells_of(node)[i], out[count++])) return false;
        if (i + 1 < length && keyword_of(cells_of(node)[i + 1]) != Keyword::bar) return false;
        if (i + 1 == length - 1) return false;  // a bar that ends the block is an error, raised the slow way
    }
    return count > 0;
}

// Whether the rule value is plain: a charset, a char or a text (in a block, what
// simple_alternatives takes), written in place or through a word, whose value `v` becomes.
// Matching one moves on and runs no code, so no frame need wait for it. Never while tracing,
// which reports every round.
template <bool kTraced>
bool Engine<kTraced>::plain_value(Cell& v) {
    if constexpr (kTraced) return false;
    if (in_binary_ || !value_of_word(v)) return false;
    const TypeId t = cell::type(v);
    // An empty text matches without moving: a repetition's frame ends such a loop.
    const bool text = t == TypeId::char_ || (string::is_text(t) && string::length(v) > 0);
    if (in_block_) return text || matched_in_block(t);
    return text || t == TypeId::bitset;
}

// A repetition of the plain value at `element`, matched in one loop. False, nothing done, for any
// other element.
template <bool kTraced>
bool Engine<kTraced>::repeat_plain(NodeId rules, uint32_t element, int32_t min, int32_t max, bool& matched) {
    if (element >= series::length(rules)) return false;
    Cell v = cells_of(rules)[element];
    if (!plain_value(v)) return false;
    const uint32_t start = pos_;
    int32_t count = 0;
    if (!in_block_ && cell::is(v, TypeId::bitset)) {
        // `some digit`, `any letter-digit`: the set tested against each unit where it lies, the
        // input read once. Nothing here allocates or runs code, so the buffer stays put.
        SeriesBuffer* in = memory::buffer(in_node_);
        const std::byte* data = in->head_ptr();
        const uint32_t unit = in->unit(), end = tail();
        while ((max < 0 || count < max) && pos_ < end && bitset::test(v, series::code_point_at(data, unit, pos_))) {
            ++pos_;
            ++count;
        }
    } else
        while ((max < 0 || count < max) && match_value(v)) ++count;
    matched = count >= min;
    if (!matched) pos_ = start;
    return true;
}

// The element at `i` when it runs no code, needs no frame and raises nothing: a plain value, any,
// some, opt or while of one, a block of plain elements or any, some or opt of one, skip, end,
// none, or to or thru of end or of plain values. Matched
// where it stands, `next` set past it. False, nothing done, for any other element (and always
// while tracing).
template <bool kTraced>
bool Engine<kTraced>::plain_element(NodeId rules, uint32_t i, bool& matched, uint32_t& next) {
    if (i >= series::length(rules)) return false;
    return plain_element(rules, i, keyword_of(cells_of(rules)[i]), matched, next);
}

// The same for an element within the rules whose keyword the caller has read (`kw`).
template <bool kTraced>
bool Engine<kTraced>::plain_element(NodeId rules, uint32_t i, Keyword kw, bool& matched, uint32_t& next) {
    if constexpr (kTraced) return false;
    const uint32_t length = series::length(rules);
    Cell v = cells_of(rules)[i];
    switch (kw) {
        case Keyword::none_: {
            if (plain_value(v)) matched = match_value(v);
            else if (!plain_sub(v, matched)) return false;
            next = i + 1;
            return true;
        }
        case Keyword::any:
        case Keyword::some:
        case Keyword::opt:
        case Keyword::while_: {
            const int32_t min = kw == Keyword::some ? 1 : 0, max = kw == Keyword::opt ? 1 : -1;
            // A while of a block goes on without advancing (its code may stop it): not taken here.
            if (!repeat_plain(rules, i + 1, min, max, matched) &&
                (kw == Keyword::while_ || !repeat_sub(rules, i + 1, min, max, matched)))
                return false;
            next = i + 2;
            return true;
        }
        case Keyword::skip:
            matched = pos_ < tail();
            if (matched) ++pos_;
            break;
        case Keyword::end: matched = pos_ >= tail(); break;
        case Keyword::none: matched = true; break;
        case Keyword::to:
        case Keyword::thru: {
            if (i + 1 >= length) return false;
            const Cell target = cells_of(rules)[i + 1];
            if (keyword_of(target) == Keyword::end) {
                pos_ = std::max(pos_, tail());
                matched = true;
            } else {
                Cell plain[8];
                uint32_t count;
                if (!simple_alternatives(target, plain, count)) return false;
                matched = search(plain, count, kw == Keyword::thru);
            }
            next = i + 2;
            return true;
        }
        default: return false;
    }
    next = i + 1;
    return true;
}

// A rule element that is a block (written there or a word's value) whose elements are all plain:
// matched with no frame (plain_block's `code` false). False, the position as it was, for any other
// element. Nested so only a few levels deep: a rule holding itself goes the frame's way, where
// an endless one is caught. The blocks nested so count against the stack limit as their frames
// would (plain_block), so rules nested past it fail as they do entered.
template <bool kTraced>
bool Engine<kTraced>::plain_sub(Cell sub, bool& matched) {
    if (plain_depth_ >= kPlainDepth || !value_of_word(sub) || !cell::is(sub, TypeId::block)) return false;
    const NodeId node = cell::series_node(sub);
    const uint32_t head = cell::series_index(sub);
    Framed& framed = g_framed[node % kFramed];
    if (framed.node == node && framed.head == head) {
        ++interp::detail::form::g_counters.parse_framed;
        return false;
    }
    // An error raised within ends the engine: the depth needs no putting back then.
    ++plain_depth_;
    bool done = false;
    const Status st = plain_block(sub, matched, done, false);
    --plain_depth_;
    if (st == Status::normal && done) {
        ++interp::detail::form::g_counters.parse_plain;
        return true;
    }
    framed = Framed{node, head};
    ++interp::detail::form::g_counters.parse_framed;
    return false;
}

// any, some or opt of a block of plain elements (plain_sub), its rounds taken here as a repeat
// frame takes them: a round that fails leaves the position where it began, and one that matched
// without moving ends the loop once the minimum is reached (nothing here changes the input). False,
// the position as it was, where a round's block is not plain.
template <bool kTraced>
bool Engine<kTraced>::repeat_sub(NodeId rules, uint32_t element, int32_t min, int32_t max, bool& matched) {
    if (element >= series::length(rules)) return false;
    const Cell sub = cells_of(rules)[element];
    const uint32_t start = pos_;
    int32_t count = 0;
    while (max < 0 || count < max) {
        const uint32_t round = pos_;
        bool m = false;
        if (!plain_sub(sub, m)) {
            pos_ = start;
            return false;
        }
        if (!m) {
            pos_ = round;
            break;
        }
        ++count;
        if (pos_ == round && count >= min) break;
    }
    matched = count >= min;
    if (!matched) pos_ = start;
    return true;
}

// copy or set of a word to a plain element (a block of them too), where it stands: the word set
// as the copy frame sets it once its element matched. False, nothing done, for anything else.
template <bool kTraced>
bool Engine<kTraced>::plain_capture(NodeId rules, uint32_t i, Keyword kw, bool& matched, uint32_t& next) {
    if (kw != Keyword::copy && kw != Keyword::set) return false;
    if (i + 2 >= series::length(rules)) return false;
    const Cell word = cells_of(rules)[i + 1];
    if (!cell::is(word, TypeId::word)) return false;
    const uint32_t start = pos_;
    if (!plain_element(rules, i + 2, matched, next)) return false;
    if (matched) set_matched(kw == Keyword::copy, word, start);
    return true;
}

// A block of rules matched with no frame while its elements are plain (plain_element): each
// alternative in turn from the position. A plain element changes nothing but the position, so an
// alternative that fails leaves nothing to undo. With `code`, parens and copy or set of a plain
// element (plain_capture) are taken too, run where they stand as the block's frame would run them
// (their values decide nothing): the block held on the stack while they run, and first checked
// for an endless loop as entering it checks. At the first element that is not plain, or a bar out
// of place, the block is entered as usual and goes on from that element, the position where the
// elements before it left it: the frame holds what it would hold had it matched them itself, and
// raises what it raises; without `code`, the position is put back and nothing entered. `done`:
// the block was matched here (`matched` its result).
template <bool kTraced>
Status Engine<kTraced>::plain_block(const Cell& rules, bool& matched, bool& done, bool code) {
    if constexpr (kTraced) {
        enter_block(rules);
        done = false;
        return Status::normal;
    }
    // Where the block's frame would not fit, it fails as it would entered (with the frames of the
    // blocks it is nested in, matched so too).
    if (g_rule_cells + frame_cells(Kind::block) * (plain_depth_ + 1) > kStackCells) error::fire(ErrorId::parse_stack);
    const NodeId node = cell::series_node(rules);
    const uint32_t start = pos_;
    const stack::Rooted held(rules);  // code a paren runs may drop the block
    bool checked = false;
    uint32_t i = cell::series_index(rules);
    const bool text = !in_block_ && !in_binary_ && !in_symbol_;
    done = true;
    for (;;) {
        bool ok = true;
        for (;;) {
            const uint32_t length = series::length(node);
            if (i >= length) {
                matched = true;
                return Status::normal;
            }
            const Cell& e = cells_of(node)[i];
            Keyword kw = Keyword::none_;
            if (cell::is(e, TypeId::word)) {
                kw = keyword_of(e);
                if (kw == Keyword::bar) {
                    if (i + 1 >= length) break;
                    matched = true;
                    return Status::normal;
                }
            } else if (text && cell::is(e, TypeId::char_)) {
                // A char written in the rules, against text: compared where it stands, as
                // match_text compares it.
                ++i;
                ok = pos_ < tail() && same_char(char_here(), e.w2);
                if (!ok) break;
                ++pos_;
                continue;
            } else if (text && literal_text(e)) {
                // A text written in the rules: matched where it stands, as plain_element would
                // match it, with nothing to read first; one of a single code point compared as a
                // char is (`["+" | "-"]`).
                ++i;
                SeriesBuffer* b = memory::buffer(cell::series_node(e));
                const uint32_t at = cell::series_index(e);
                if (b->length() - at == 1) {
                    ok = pos_ < tail() && same_char(char_here(), series::code_point_at(b->head_ptr(), b->unit(), at));
                    if (!ok) break;
                    ++pos_;
                    continue;
                }
                if (!match_text(e)) {
                    ok = false;
                    break;
                }
                continue;
            }
            if (plain_element(node, i, kw, ok, i)) {
                if (!ok) break;
                continue;
            }
            if (!code) break;
            if (!checked) {
                const uint32_t at = pos_;
                pos_ = start;
                guard_loop(node, cell::series_index(rules));
                pos_ = at;
                checked = true;
            }
            if (cell::is(e, TypeId::paren)) {
                const Cell paren = e;
                ++i;
                ZUB_PASS(eval_paren(paren, nullptr));
                continue;
            }
            if (!plain_capture(node, i, kw, ok, i)) break;
            if (!ok) break;
        }
        if (ok) break;  // an element that needs the frame
        // The next alternative, as a frame would find it.
        const uint32_t length = series::length(node);
        for (const Cell* cells = cells_of(node); i < length;) {
            // A value that is no word or count is an element of its own.
            const Cell& e = cells[i];
            if (!cell::is(e, TypeId::word) && !cell::is(e, TypeId::integer)) {
                ++i;
                continue;
            }
            if (keyword_of(e) == Keyword::bar) break;
            // An element of keywords and counts: its alternative's end from the block's table
            // where one answers, else read element by element.
            const uint32_t end = alternative_end(node, cell::series_index(rules), i, cells, length);
            i = end != kNoEnd ? end : element_end(node, i);
        }
        pos_ = start;
        if (i >= length) {
            matched = false;
            return Status::normal;
        }
        if (i + 1 >= length) break;  // a bar that ends the block: the frame fetches it and fails
        ++i;
    }
    const uint32_t at = pos_;
    pos_ = start;
    done = false;
    if (!code) return Status::normal;
    enter_block(rules);
    g_frames[block_].index = i;
    pos_ = at;
    return Status::normal;
}

// What copy or set of `word` keeps once its element matched from `start` on: the input copied, or
// the value there (none for an empty match). Made from the input as it is and stored before
// anything else allocates.
template <bool kTraced>
void Engine<kTraced>::set_matched(bool copy, const Cell& word, uint32_t start) {
    const uint32_t length = series::length(in_node_);
    const uint32_t from = std::min(start, length), to = std::max(from, std::min(pos_, length));
    Cell value = cell::none();
    if (copy) value = cell::series(cell::type(input().series), series::copy_part(in_node_, from, to - from));
    else if (to > from) value = series_value::element_at(input().series, from);
    set_word(word, value);
}

// to and thru over plain values: the first position where one of them matches. Plain values are
// matched without forming anything, so this never allocates. In text, where every value begins
// with a character, only the positions holding one of those first characters are tried; where
// every value is that one character, the position found is the match.
template <bool kTraced>
bool Engine<kTraced>::search(const Cell* alternatives, uint32_t count, bool thru) {
    const uint32_t from = pos_;
    uint32_t heads[8];
    bool single = false;
    const bool scan = first_characters(alternatives, count, heads, single);
    for (uint32_t at = from; at <= tail(); ++at) {
        if (scan) {
            if ((at = string::next_head(in_node_, at, tail(), heads, count, case_)) == tail()) break;
            if (single) {
                pos_ = thru ? at + 1 : at;
                return true;
            }
        }
        for (uint32_t k = 0; k < count; ++k) {
            pos_ = at;
            // Text input takes chars and texts only (simple_alternatives): matched as text, with
            // none of match_value's questions about the input and the rule's kind.
            if (scan ? match_text(alternatives[k]) : match_value(alternatives[k])) {
                if (!thru) pos_ = at;
                return true;
            }
        }
    }
    pos_ = from;
    return false;
}

// The first character of each plain value searched for in text (folded unless case counts), when
// each has one; `single` when each is that one character alone (a char, or a text of one).
template <bool kTraced>
bool Engine<kTraced>::first_characters(const Cell* alternatives, uint32_t count, uint32_t* heads, bool& single) {
    if (in_block_ || in_binary_) return false;
    single = !in_symbol_;
    for (uint32_t k = 0; k < count; ++k) {
        const Cell& v = alternatives[k];
        uint32_t cp;
        if (cell::is(v, TypeId::char_)) {
            cp = v.w2;
        } else {
            // Read where it lies, as match_text reads it (a text with no units from its position
            // matches anywhere, the end too).
            SeriesBuffer* b = memory::buffer(cell::series_node(v));
            const uint32_t at = cell::series_index(v), length = b->length();
            if (at >= length) return false;
            cp = series::code_point_at(b->head_ptr(), b->unit(), at);
            single = single && length - at == 1;
        }
        if (!case_) cp = cp < 0x80 ? (cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp) : string::folded(cp);
        heads[k] = cp;
    }
    return true;
}

// break and reject: drops the frames above the innermost loop of this call (a block frame when
// there is none) and answers whether one was found.
template <bool kTraced>
bool Engine<kTraced>::unwind_to_loop(bool matched) {
    size_t i = g_frames.size();
    while (i > frame_base_ + 1 && g_frames[i - 1].kind != Kind::repeat) --i;
    if (i <= frame_base_ + 1) i = block_ + 1;  // no loop: leave the innermost block
    while (g_frames.size() > i) {
        Frame& f = g_frames.back();
        if (f.kind == Kind::block) {
            leave_block();
            continue;
        }
        if (f.kind == Kind::into) {
            g_inputs.pop_back();
            set_input(input());
            pos_ = f.start;
        } else if (f.kind == Kind::case_) case_ = f.saved_case;
        else if (f.kind == Kind::collect) {
            // A collect left this way still hands on what it gathered.
            pop();
            close_collect(matched);
            continue;
        }
        pop();
    }
    return g_frames.back().kind == Kind::repeat;
}

// Fetches and runs the next element of the innermost block. Sets `delivered` when the element
// ended at once with `matched`; else it pushed frames and the loop fetches again.
template <bool kTraced>
Status Engine<kTraced>::fetch(bool& matched, bool& delivered) {
    delivered = true;
    if constexpr (kTraced) {
        tested_ = false;
        announce_pushes();
        if (stopped_) return Status::normal;
    }
    Frame& b = g_frames[block_];
    const NodeId rules = cell::series_node(b.rule);
    const bool waiting = g_frames.size() - 1 != block_;  // a code frame waits for this element
    const uint32_t length = series::length(rules);
    if (b.index >= length) {
        // The rules changed under a keyword that waits for its element.
        if (waiting) error::fire(ErrorId::parse_end, cell::none());
        leave_block();
        matched = true;
        return Status::normal;
    }
    const uint32_t at = b.index++;
    if constexpr (kTraced) {
        Cell rule = b.rule;
        cell::set_series_index(rule, at);
        if (!fire(words::Word::fetch, matched, &rule)) return Status::normal;
        if (at >= series::length(rules)) error::fire(ErrorId::parse_end, cell::none());
    }
    Cell v = cells_of(rules)[at];
    const Keyword kw = keyword_of(v);
    if (kw != Keyword::none_) {
        // The keyword's following element, which must be there.
        auto need = [&](uint32_t i) {
            if (i >= series::length(rules)) error::fire(ErrorId::parse_end, v);
        };
        switch (kw) {
            case Keyword::bar:
                if (waiting) error::fire(ErrorId::parse_rule, v);
                need(at + 1);
                // Everything before the bar matched: the block has matched.
                leave_block();
                matched = true;
                return Status::normal;
            case Keyword::skip:
                if constexpr (kTraced) tested_ = true;
                matched = pos_ < tail();
                if (matched) ++pos_;
                return Status::normal;
            case Keyword::end:
                if constexpr (kTraced) tested_ = true;
                matched = pos_ >= tail();
                return Status::normal;
            case Keyword::none: matched = true; return Status::normal;
            case Keyword::fail: matched = false; return Status::normal;
            case Keyword::any:
            case Keyword::some:
            case Keyword::opt:
            case Keyword::while_: {
                need(at + 1);
                const int32_t min = kw == Keyword::some ? 1 : 0, max = kw == Keyword::opt ? 1 : -1;
                if (repeat_plain(rules, at + 1, min, max, matched)) {
                    g_frames[block_].index = at + 2;
                    return Status::normal;
                }
                Frame& f = push(Kind::repeat, at + 1);
                f.min = min;
                f.max = max;
                f.repeat_while = kw == Keyword::while_;
                f.length = series::length(in_node_);
                return repeat_block(rules, at + 1, matched, delivered);
            }
            case Keyword::to:
            case Keyword::thru: {
                need(at + 1);
                if (keyword_of(cells_of(rules)[at + 1]) == Keyword::end) {
                    g_frames[block_].index = at + 2;
                    pos_ = std::max(pos_, tail());
                    matched = true;
                    return Status::normal;
                }
                Cell plain[8];
                uint32_t count;
                if (simple_alternatives(cells_of(rules)[at + 1], plain, count)) {
                    g_frames[block_].index = at + 2;
                    if constexpr (kTraced) tested_ = true;
                    matched = search(plain, count, kw == Keyword::thru);
                    return Status::normal;
                }
                push(kw == Keyword::to ? Kind::to : Kind::thru, at + 1);
                delivered = false;
                return Status::normal;
            }
            case Keyword::not_:
            case Keyword::ahead:
                need(at + 1);
                push(kw == Keyword::not_ ? Kind::not_ : Kind::ahead, at + 1);
                delivered = false;
                return Status::normal;
            case Keyword::copy:
            case Keyword::set: {
                need(at + 1);
                const Cell target = cells_of(rules)[at + 1];
                if (!cell::is(target, TypeId::word)) error::fire(ErrorId::parse_end, v);
                need(at + 2);
                g_frames[block_].index = at + 2;
                uint32_t next;
                if (const uint32_t start = pos_; plain_element(rules, at + 2, matched, next)) {
                    g_frames[block_].index = next;
                    if (matched) set_matched(kw == Keyword::copy, target, start);
                    return Status::normal;
                }
                Frame& f = push(kw == Keyword::copy ? Kind::copy : Kind::set, at + 2);
                f.rule = target;
                delivered = false;
                if constexpr (!kTraced) {
                    // A block, fetched here as the loop would fetch it next: matched at once,
                    // its result goes to the frame just pushed.
                    if (Cell sub = cells_of(rules)[at + 2]; value_of_word(sub) && cell::is(sub, TypeId::block)) {
                        g_frames[block_].index = at + 3;
                        ZUB_PASS(plain_block(sub, matched, delivered));
                    }
                }
                return Status::normal;
            }
            case Keyword::case_: {
                need(at + 1);
                const Cell flag = cells_of(rules)[at + 1];
                if (!cell::is(flag, TypeId::word)) error::fire(ErrorId::parse_end, v);
                need(at + 2);
                const bool on = cell::truthy(value_of(flag));
                g_frames[block_].index = at + 2;
                Frame& f = push(Kind::case_, at + 2);
                f.saved_case = case_;
                case_ = on;
                delivered = false;
                return Status::normal;
            }
            case Keyword::quote: {
                need(at + 1);
                g_frames[block_].index = at + 2;
                if constexpr (kTraced) tested_ = true;
                matched = match_value(cells_of(rules)[at + 1], true);
                return Status::normal;
            }
            case Keyword::if_: {
                need(at + 1);
                const Cell paren = cells_of(rules)[at + 1];
                if (!cell::is(paren, TypeId::paren)) error::fire(ErrorId::parse_end, v);
                g_frames[block_].index = at + 2;
                Cell value;
                ZUB_PASS(eval_paren(paren, &value));
                matched = cell::truthy(value);
                return Status::normal;
            }
            case Keyword::into: {
                need(at + 1);
                Cell sub = cells_of(rules)[at + 1];
                if (cell::is(sub, TypeId::word)) sub = value_of(sub);
                if (!cell::is(sub, TypeId::block)) error::fire(ErrorId::parse_end, v);
                if (!in_block_) error::fire(ErrorId::parse_block, input_at(pos_));
                g_frames[block_].index = at + 2;
                if (pos_ >= tail()) {
                    matched = false;
                    return Status::normal;
                }
                const Cell item = cells_of(in_node_)[pos_];
                const TypeId t = cell::type(item);
                if (t != TypeId::binary && !type_group::in(type_group::block_like | type_group::text_like, t)) {
                    matched = false;
                    return Status::normal;
                }
                if (g_inputs.size() >= kStackCells) error::fire(ErrorId::parse_stack);
                push(Kind::into, at + 1);
                input().series = input_at(pos_);
                g_inputs.push_back(Input{item, UINT32_MAX});
                set_input(input());
                pos_ = std::min(cell::series_index(item), series::length(in_node_));
                enter_block(sub);
                delivered = false;
                return Status::normal;
            }
            case Keyword::break_:
            case Keyword::reject: {
                const bool loop = unwind_to_loop(kw == Keyword::break_);
                Frame& f = g_frames.back();
                if (loop) {
                    // The loop ends here: counted as matched after break, failed after reject.
                    g_frames[block_].index = element_end(cell::series_node(g_frames[block_].rule), f.index);
                    if (kw == Keyword::reject) pos_ = f.start;
                    pop();
                    matched = kw == Keyword::break_;
                } else {
                    if (kw == Keyword::reject) pos_ = f.start;
                    leave_block();
                    matched = kw == Keyword::break_;
                }
                return Status::normal;
            }
            case Keyword::collect:
            case Keyword::keep:
            case Keyword::remove:
            case Keyword::insert:
            case Keyword::change: return modify(kw, v, at, matched, delivered);
            case Keyword::none_: break;
        }
    }

    switch (cell::type(v)) {
        case TypeId::word:
            v = value_of(v);
            if (word::is_all_word(cell::type(v))) error::fire(ErrorId::parse_rule, cells_of(rules)[at]);
            if (cell::is(v, TypeId::block)) {
                return plain_block(v, matched, delivered);
            }
            if (!cell::is(v, TypeId::integer)) {
                if constexpr (kTraced) tested_ = true;
                matched = match_value(v);
                return Status::normal;
            }
            [[fallthrough]];
        case TypeId::integer: {
            int32_t min = cell::as_integer(v), max = min;
            if (count_at(rules, at + 1, max)) ++g_frames[block_].index;
            const uint32_t element = g_frames[block_].index;
            if (element >= series::length(rules)) error::fire(ErrorId::parse_rule, cells_of(rules)[at]);
            if (min < 0) error::fire(ErrorId::out_of_range, cell::integer(min));
            if (max < 0) error::fire(ErrorId::out_of_range, cell::integer(max));
            if (max < min) error::fire(ErrorId::parse_rule, cell::integer(max));
            if (max == 0) {
                g_frames[block_].index = element_end(rules, element);
                matched = true;
                return Status::normal;
            }
            if (repeat_plain(rules, element, min, max, matched)) {
                g_frames[block_].index = element + 1;
                return Status::normal;
            }
            Frame& f = push(Kind::repeat, element);
            f.min = min;
            f.max = max;
            f.length = series::length(in_node_);
            return repeat_block(rules, element, matched, delivered);
        }
        case TypeId::block: return plain_block(v, matched, delivered);
        case TypeId::paren:
            ZUB_PASS(eval_paren(v, nullptr));
            matched = true;
            if constexpr (kTraced) fire(words::Word::paren, true);
            return Status::normal;
        case TypeId::set_word: set_word(v, input_at(std::min(pos_, series::length(in_node_)))); break;
        case TypeId::get_word: {
            const Cell target = value_of(v);
            if (!cell::is(target, cell::type(input().series)) || cell::series_node(target) != in_node_)
                error::fire(ErrorId::parse_invalid_ref, v);
            pos_ = std::min(cell::series_index(target), series::length(in_node_));
            break;
        }
        case TypeId::path:
        case TypeId::lit_path:
        case TypeId::set_path:
        case TypeId::get_path: error::fire(ErrorId::parse_rule, v);
        default:
            if constexpr (kTraced) tested_ = true;
            matched = match_value(v);
            return Status::normal;
    }
    matched = true;
    return Status::normal;
}

// A round of the repetition `f` ended, `matched` its result: true when another round follows, `f`
// ready for it; else false, `matched` the repetition's result and the position where it leaves it.
template <bool kTraced>
bool Engine<kTraced>::next_round(Frame& f, bool& matched) {
    if (matched) {
        ++f.count;
        const uint32_t length = series::length(in_node_);
        const bool moved = pos_ != f.round || length > f.length;
        // A round that neither moved nor made the input longer would match the same way again, or
        // go on shortening the input where it stands: once the minimum is reached, the loop ends (a
        // while loop goes on: its rule may stop through code).
        const bool done = (f.max >= 0 && f.count >= f.max) || (!moved && !f.repeat_while && f.count >= f.min);
        if (!done) {
            f.round = pos_;
            f.length = length;
            return true;
        }
    } else pos_ = f.round;
    matched = f.count >= f.min;
    if (!matched) pos_ = f.start;
    return false;
}

// The rounds of the repetition just pushed, whose element at `element` is a block (written there
// or a word's value): run here, one after the other, while the block is matched with no frame,
// each round reading the element anew as fetch would. `delivered` once the repetition ended, its
// frame gone (`matched` its result); else the loop goes on from where a round stopped: the block's
// frame entered, or the element left for fetch to read (and raise what it raises).
template <bool kTraced>
Status Engine<kTraced>::repeat_block(NodeId rules, uint32_t element, bool& matched, bool& delivered) {
    delivered = false;
    if constexpr (kTraced) return Status::normal;
    const size_t repeat = g_frames.size() - 1;
    for (;;) {
        if (element >= series::length(rules)) return Status::normal;
        Cell sub = cells_of(rules)[element];
        if (!value_of_word(sub) || !cell::is(sub, TypeId::block)) return Status::normal;
        g_frames[block_].index = element + 1;
        ZUB_PASS(plain_block(sub, matched, delivered));
        if (!delivered) return Status::normal;
        if (!next_round(g_frames[repeat], matched)) {
            pop();
            return Status::normal;
        }
        delivered = false;
        g_frames[block_].index = element;
    }
}

// Hands an element's result to the frame that waits for it. Returns true when the loop should
// fetch next, false when the outermost block has ended (matched then holds its result).
template <bool kTraced>
bool Engine<kTraced>::deliver(bool& matched) {
    for (;;) {
        if (g_frames.size() == frame_base_ || (kTraced && stopped_)) return false;
        Frame& f = g_frames.back();
        switch (f.kind) {
            case Kind::block: {
                if (matched) return true;
                // Try the next alternative from the block's start; with none left the block fails.
                const NodeId rules = cell::series_node(f.rule);
                for (uint32_t i = f.index; i < series::length(rules); i = element_end(rules, i)) {
                    if (keyword_of(cells_of(rules)[i]) == Keyword::bar) {
                        if (i + 1 >= series::length(rules)) error::fire(ErrorId::parse_end, cells_of(rules)[i]);
                        f.index = i + 1;
                        pos_ = f.start;
                        return true;
                    }
                }
                pos_ = f.start;
                leave_block();
                continue;
            }
            case Kind::repeat: {
                if (kTraced && !fire(words::Word::iterate, matched)) return false;
                if (next_round(f, matched)) {
                    g_frames[block_].index = f.index;
                    return true;
                }
                pop();
                continue;
            }
            case Kind::to:
            case Kind::thru:
                if (matched) {
                    if (f.kind == Kind::to) pos_ = f.round;
                    pop();
                    continue;
                }
                if (f.round >= tail()) {
                    pos_ = f.start;
                    pop();
                    continue;
                }
                pos_ = ++f.round;
                g_frames[block_].index = f.index;
                return true;
            case Kind::copy:
            case Kind::set:
                if (matched) {
                    // The frame goes first: its pop may run the trace callback, which may collect
                    // or change the input, and the value must be made from the input as it is
                    // then and stored before anything else allocates.
                    const uint32_t start = f.start;
                    const bool copy = f.kind == Kind::copy;
                    const Cell word = f.rule;
                    pop();
                    set_matched(copy, word, start);
                } else pop();
                continue;
            case Kind::not_:
                matched = !matched;
                pos_ = f.start;
                pop();
                continue;
            case Kind::ahead:
                pos_ = f.start;
                pop();
                continue;
            case Kind::into: {
                matched = matched && pos_ >= tail();
                g_inputs.pop_back();
                set_input(input());
                const uint32_t at = f.start;
                pos_ = matched ? at + 1 : at;
                clamp();
                pop();
                continue;
            }
            case Kind::case_:
                case_ = f.saved_case;
                pop();
                continue;
            case Kind::collect:
                pop();
                close_collect(matched);
                continue;
            case Kind::keep: {
                const uint32_t from = f.start;
                const bool pick = f.only;
                pop();
                if (matched) keep_part(from, pos_, pick);
                continue;
            }
            case Kind::remove: {
                const uint32_t from = f.start;
                pop();
                if (matched) {
                    clamp();
                    replace(std::min(from, pos_), pos_, nullptr, false);
                }
                continue;
            }
            case Kind::change: {
                const uint32_t from = f.start, value_at = static_cast<uint32_t>(f.count);
                const bool only = f.only;
                pop();
                // The new value follows the rule: the block goes on after it either way.
                g_frames[block_].index = value_at + 1;
                if (matched) {
                    const NodeId rules = cell::series_node(g_frames[block_].rule);
                    if (value_at >= series::length(rules)) error::fire(ErrorId::parse_end, cell::none());
                    Cell value;
                    const Status st = modifier_value(cells_of(rules)[value_at], value);
                    if (st != Status::normal) {
                        exit_ = st;
                        return false;
                    }
                    stack::Rooted kept(value);
                    clamp();
                    replace(std::min(from, pos_), pos_, &kept.cell(), only);
                }
                continue;
            }
        }
    }
}

template <bool kTraced>
Status Engine<kTraced>::run(Cell series, Cell rules, uint32_t limit, Cell& result) {
    if (g_inputs.size() >= kStackCells) error::fire(ErrorId::parse_stack);
    g_inputs.push_back(Input{series, limit});
    set_input(input());
    pos_ = std::min(cell::series_index(series), series::length(in_node_));
    block_ = static_cast<uint32_t>(frame_base_);
    g_held[held_base_ + 2] = rules;
    // The rules are taken as a block element is: where they are plain, matched here with no frame
    // (a line split into fields by copy and to); else entered at the first element that needs one.
    bool matched = true, done;
    ZUB_PASS(plain_block(rules, matched, done));
    if (!done) {
        for (;;) {
            bool delivered;
            ZUB_PASS(fetch(matched, delivered));
            if (!delivered) continue;
            if (kTraced && tested_ && !fire(words::Word::match, matched)) break;
            if (!deliver(matched)) break;
        }
    }
    if (exit_ != Status::normal) return exit_;
    // A stop asked by the trace callback answers the match flag as it stood.
    if (stopped_) {
        result = cell::logic(matched);
        return Status::normal;
    }
    matched = matched && pos_ >= tail();
    if constexpr (kTraced) fire(words::Word::end, matched);
    // An outermost collect with no target gives its block instead.
    result = cell::is(g_held[held_base_], TypeId::none) ? cell::logic(matched) : g_held[held_base_];
    return Status::normal;
}

// The steps the other files call; the rest are made where process() needs them.
template Status Engine<false>::eval_paren(const Cell&, Cell*);
template Status Engine<true>::eval_paren(const Cell&, Cell*);
template void Engine<false>::set_word(const Cell&, Cell);
template void Engine<true>::set_word(const Cell&, Cell);

}  // namespace detail

using namespace detail;

void init() {
    collector::add_root_walker(keep_roots);
    g_frames.init();
    g_collects.clear();
    g_held.clear();
    g_inputs.clear();
    g_rule_cells = 0;
    init_keywords();
}

Status process(Cell input, Cell rules, bool case_sensitive, uint32_t limit, const Cell* callback, Cell& result) {
    if (callback) {
        Engine<true> engine(case_sensitive, callback);
        return engine.run(input, rules, limit, result);
    }
    Engine<false> engine(case_sensitive, callback);
    return engine.run(input, rules, limit, result);
}

}  // namespace zub::parse
