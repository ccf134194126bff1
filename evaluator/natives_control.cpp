// Conditionals and loops. A loop marks a loop frame (the target of break and continue) above its
// arguments and evaluates its body with the result pushed above that frame, so the native's own
// arguments stay in place; the result goes to the native's result cell when the loop ends.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/registry.h"
#include "datatypes/series_value.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/loops.h"
#include "evaluator/native_args.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/type_traits.h"

namespace zub::loops {
Cell g_body = cell::unset();
}  // namespace zub::loops

namespace zub::natives {
namespace {

using stack::g_top;

using loops::g_body;

using native_args::Args;

// ---- conditionals ------------------------------------------------------------------------------

}  // namespace

Status if_entry(const int32_t* refinements) {
    const Args<Native::if_> args(refinements);
    if (!cell::truthy(args[0])) return args.done(cell::none());
    return interp::eval(args[1], false);
}

Status unless_entry(const int32_t* refinements) {
    const Args<Native::unless> args(refinements);
    if (cell::truthy(args[0])) return args.done(cell::none());
    return interp::eval(args[1], false);
}

Status either_entry(const int32_t* refinements) {
    const Args<Native::either> args(refinements);
    return interp::eval(cell::truthy_checked(args[0]) ? args[1] : args[2], false);
}

// any and all: one expression at a time, each result pushed above the arguments.
Status any_entry(const int32_t* refinements) {
    const Args<Native::any> args(refinements);
    Cell found = cell::none();
    ZUB_PASS(interp::each_expression(args[0], [&] {
        if (cell::truthy(g_top[-1])) found = g_top[-1];
        g_top = args.cells() + 1;
        return cell::is(found, TypeId::none);
    }));
    return args.done(found);
}

Status all_entry(const int32_t* refinements) {
    const Args<Native::all> args(refinements);
    // The last value, read before anything else runs: it decides, or the next one replaces it.
    Cell last = cell::none();
    ZUB_PASS(interp::each_expression(args[0], [&] {
        last = g_top[-1];
        g_top = args.cells() + 1;
        if (cell::truthy(last)) return true;
        last = cell::none();
        return false;
    }));
    return args.done(last);
}

namespace {

// The first block at or after a position, or none.
bool block_after(NodeId cases, uint32_t from, Cell& found) {
    for (uint32_t i = from; i < series::length(cases); ++i) {
        const Cell item = memory::buffer(cases)->cells()[i];
        if (cell::is(item, TypeId::block)) {
            found = item;
            return true;
        }
    }
    return false;
}

// A case's body that is one value evaluating to itself, as lookup tables' bodies are: that value,
// which evaluating the body would give; null for any other body, and while tracing, which reports
// the evaluation.
const Cell* lone_value(const Cell& body) {
    if (trace::g_active) return nullptr;
    SeriesBuffer* const b = memory::buffer(cell::series_node(body));
    const uint32_t at = cell::series_index(body);
    if (at + 1 != b->used() / sizeof(Cell)) return nullptr;
    const Cell* const value = b->cells() + at;
    return type_group::in(type_traits::g_self_evaluating, cell::type(*value)) ? value : nullptr;
}

// A string's case: the value located once and each candidate string compared with it as equal?
// compares them, lengths first. Nothing here allocates, so the keys stay where they point.
bool switch_text(const Cell& value, NodeId node, uint32_t from, Cell& body) {
    const string::TextKey key = string::text_key(value);
    SeriesBuffer* const b = memory::buffer(node);
    const Cell* const items = b->cells();
    const uint32_t n = b->used() / sizeof(Cell);
    for (uint32_t i = from; i < n; ++i) {
        if (!cell::is(items[i], TypeId::string)) continue;
        // Lengths first, read here: most candidates differ in length, and need no key of their own.
        const SeriesBuffer* const c = memory::buffer(cell::series_node(items[i]));
        const uint32_t length = c->used() >> (c->unit() >> 1);  // units of 1, 2 or 4 bytes
        const auto head = static_cast<int32_t>(cell::series_index(items[i]));
        if (length - std::min(head < 0 ? 0 : static_cast<uint32_t>(head), length) != key.length) continue;
        if (string::equal_keys(string::text_key(items[i]), key, false)) return block_after(node, i + 1, body);
    }
    return false;
}

}  // namespace

bool switch_case(const Cell& value, const Cell& cases, Cell& body) {
    const NodeId node = cell::series_node(cases);
    if (cell::is(value, TypeId::string)) return switch_text(value, node, cell::series_index(cases), body);
    if (!cell::is(value, TypeId::block)) {
        const TypeId type = cell::type(value);
        // Words, integers and chars, the usual cases, are told apart here as their comparison
        // would: a char equals only a char of its code point.
        const bool by_symbol = word::is_all_word(type) && type != TypeId::issue;
        const bool by_number = type == TypeId::integer || type == TypeId::char_;
        const symbol::Id symbol = by_symbol ? symbol::resolve(value.w2) : 0;
        for (uint32_t i = cell::series_index(cases); i < series::length(node); ++i) {
            SeriesBuffer* const b = memory::buffer(node);
            const Cell* const items = b->cells();
            const uint32_t n = b->used() / sizeof(Cell);
            // Scanned in place up to the next candidate: nothing here allocates.
            while (i < n && (cell::type(items[i]) != type || (by_symbol && symbol::resolve(items[i].w2) != symbol) ||
                             (by_number && items[i].w2 != value.w2)))
                ++i;
            if (i >= n) break;
            if (!by_symbol && !by_number && !actions::compare(items[i], value, op_equal)) continue;
            return block_after(node, i + 1, body);
        }
    }
    return false;
}

Status switch_entry(const int32_t* refinements) {
    const Args<Native::switch_> args(refinements);
    if (Cell body; switch_case(args[0], args[1], body)) {
        if (const Cell* const value = lone_value(body)) return args.done(Cell{*value});
        return interp::eval(body, false);
    }
    if (const Cell* fallback = args.arg<"default">()) return interp::eval(*fallback, false);
    return args.done(cell::none());
}

Status case_entry(const int32_t* refinements) {
    const Args<Native::case_> args(refinements);
    return case_from(refinements, cell::series_index(args[0]), false);
}

Status case_from(const int32_t* refinements, uint32_t index, bool evaluated) {
    const Args<Native::case_> args(refinements);
    const Cell cases = args[0];
    const bool all = args.has<"all">();
    bool taken = false;
    Cell last = cell::none();
    const auto length = [&] { return series::length(cell::series_node(cases)); };
    while (evaluated || index < length()) {
        if (all) taken = false;
        if (!evaluated) ZUB_PASS(interp::eval_next(cases, index));
        evaluated = false;
        if (index >= length()) error::fire(ErrorId::need_value, words::global(symbol::make("case")));
        const bool truth = cell::truthy_checked(g_top[-1]);
        g_top = args.cells() + 1;
        if (!truth) {
            ++index;
            continue;
        }
        const Cell next = memory::buffer(cell::series_node(cases))->cells()[index];
        if (cell::is(next, TypeId::block)) {
            ++index;
            if (const Cell* const value = lone_value(next)) stack::push(*value);
            else ZUB_PASS(interp::eval(next, true));
        } else {
            ZUB_PASS(interp::eval_next(cases, index));
        }
        last = g_top[-1];
        g_top = args.cells() + 1;
        taken = true;
        if (!all) break;
    }
    return args.done(taken ? last : cell::none());
}

namespace {

// ---- loops -------------------------------------------------------------------------------------

using loops::count_of;
using loops::LoopWord;
using loops::Round;

// A round of a native loop: its body by a Body.
Status round(interp::Body& body, Cell* base, Cell& value, Round& outcome) {
    auto run = [&](Cell& result) { return body.run_value(result); };
    return loops::round(run, base, value, outcome);
}

// Rounds of the body under a loop frame while `next` (which sets up each round) says so.
// `settled()`: the set-up stored only numbers, straight into their words.
// `count`: the rounds `next` will allow, where that is known (0 where not).
template <typename Next, typename Settled>
Status rounds(const Cell& block, Cell& value, Next next, Settled settled, uint32_t count = 0) {
    interp::Body body(block, count);
    return loops::rounds([&](Cell& result) { return body.run_value(result, settled()); }, value, next);
}
template <typename Next>
Status rounds(const Cell& block, Cell& value, Next next, uint32_t count = 0) {
    return rounds(
        block, value, next, [] { return false; }, count);
}

}  // namespace

Status while_entry(const int32_t* refinements) {
    const Args<Native::while_> args(refinements);
    interp::Body test(args[0]), code(args[1]);
    ZUB_PASS(loops::while_rounds([&](Cell& truth) { return test.run_value(truth); },
                                 [&](Cell& value) { return code.run_value(value); }));
    return args.done(cell::unset());
}

Status until_entry(const int32_t* refinements) {
    const Args<Native::until> args(refinements);
    Cell value = cell::unset();
    interp::Body body(args[0]);
    // Between rounds only the body's value is tested.
    ZUB_PASS(loops::until_rounds([&](Cell& result) { return body.run_value(result, true); }, value));
    return args.done(value);
}

Status loop_entry(const int32_t* refinements) {
    const Args<Native::loop> args(refinements);
    const int32_t n = count_of(args[0]);
    const Cell body = args[1];
    if (n <= 0) return args.done(cell::none());
    Cell value = cell::unset();
    int32_t i = 0;
    ZUB_PASS(rounds(
        body, value, [&] { return i++ < n; }, [] { return true; }, static_cast<uint32_t>(n)));
    return args.done(value);
}

Status repeat_entry(const int32_t* refinements) {
    const Args<Native::repeat> args(refinements);
    const Cell word = args[0];
    const int32_t n = count_of(args[1]);
    const Cell body = args[2];
    if (n <= 0) return args.done(cell::none());
    Cell value = cell::unset();
    int32_t i = 0;
    LoopWord loop_word(word);
    ZUB_PASS(rounds(
        body, value,
        [&] {
            if (++i > n) return false;
            loop_word.store_count(i);
            return true;
        },
        [&] { return loop_word.direct(); }, static_cast<uint32_t>(n)));
    return args.done(value);
}

Status forever_entry(const int32_t* refinements) {
    const Args<Native::forever> args(refinements);
    const Cell body = args[0];
    Cell value = cell::unset();
    ZUB_PASS(rounds(
        body, value, [] { return true; }, [] { return true; }));
    return args.done(value);
}

namespace {

// Whether a series value has an element at its index.
bool more(const Cell& series) { return cell::series_index(series) < series_value::buffer_length(series); }

// The element i places after the position, as pick gives it: none past the tail.
Cell element(const Cell& series, uint32_t i) {
    const uint32_t at = cell::series_index(series) + i;
    return at < series_value::buffer_length(series) ? series_value::element_at(series, at) : cell::none();
}

// The value at the position, for one loop word; false at the tail. Inlined into each round.
[[gnu::always_inline]] inline bool first_value(const Cell& series, Cell& value) {
    // Over a block, the common loop, the element is the cell, read in place.
    SeriesBuffer* const b = memory::buffer(cell::series_node(series));
    if (b->unit() == sizeof(Cell)) {
        const uint32_t at = cell::series_index(series);
        if (at >= b->used() / sizeof(Cell)) return false;
        cell::copy(value, b->cells()[at]);
        return true;
    }
    // Over text of one byte a character, the next common one, the character read in place.
    if (b->unit() == 1 && type_group::in(type_group::text_like, cell::type(series))) {
        const uint32_t at = cell::series_index(series);
        if (at >= b->used()) return false;
        value = cell::character(static_cast<uint8_t>(b->head_ptr()[at]));
        return true;
    }
    if (!more(series)) return false;
    value = element(series, 0);
    return true;
}

// A loop word of a block of them: any word but a refinement or issue.
void check_loop_word(const Cell& item) {
    if (!type_group::in(type_group::all_word, cell::type(item)) || cell::is(item, TypeId::refinement) ||
        cell::is(item, TypeId::issue))
        error::fire(ErrorId::invalid_arg, item);
}

// Sets the loop words to the next values; false at the tail.
bool set_words(const Cell& words, const Cell& series, uint32_t count) {
    if (cell::is(words, TypeId::word)) {
        Cell value;
        if (!first_value(series, value)) return false;
        context::store(words, value);
        return true;
    }
    if (!more(series)) return false;
    const NodeId list = cell::series_node(words);
    for (uint32_t i = 0; i < count; ++i) {
        const Cell item = memory::buffer(list)->cells()[cell::series_index(words) + i];
        check_loop_word(item);
        context::store(item, element(series, i));
    }
    return true;
}

// The most words a foreach over a block keeps the slots of, as it keeps one word's.
constexpr uint32_t kKeptWords = 4;

// set_words for at most kKeptWords words, each stored through its LoopWord: `settled` tells
// whether each was stored over a value of its type (LoopWord::store_settled). The words are read
// again each round, as the body may change their block; a word not the one kept is kept anew.
bool set_kept_words(const Cell& words, const Cell& series, uint32_t count, LoopWord* kept, bool& settled) {
    if (!more(series)) return false;
    const NodeId list = cell::series_node(words);
    settled = true;
    for (uint32_t i = 0; i < count; ++i) {
        const Cell item = memory::buffer(list)->cells()[cell::series_index(words) + i];
        check_loop_word(item);
        if (!kept[i].names(item)) kept[i] = LoopWord(item);
        settled = kept[i].store_settled(element(series, i)) && settled;
    }
    return true;
}

// The number of words a foreach or remove-each sets per round.
uint32_t word_count(const Cell& words, const Cell& series) {
    if (cell::is(words, TypeId::word)) {
        if (cell::is(series, TypeId::map)) error::fire(ErrorId::invalid_arg, words);
        return 1;
    }
    const uint32_t n = block::length(words);
    if (n == 0) error::fire(ErrorId::invalid_arg, words);
    return n;
}

// foreach over a map: two words, given the key and the value of each live entry in turn.
Status foreach_map(const Args<Native::foreach>& args) {
    const Cell words = args[0];
    if (word_count(words, args[1]) != 2) error::fire(ErrorId::invalid_arg, words);
    const Cell key_word = block::abs_at(words, block::head_index(words));
    const Cell value_word = block::abs_at(words, block::head_index(words) + 1);
    check_loop_word(key_word);
    check_loop_word(value_word);
    // The cursor lives on the stack, a copy of the map whose head index walks its entry block.
    Cell* const cursor = stack::push(args[1]);
    cell::set_series_index(*cursor, 0);
    const Cell body = args[2];
    Cell value = cell::unset();
    // Each word stored over one of its type leaves the round settled, as one word over a block.
    LoopWord key_loop(key_word), value_loop(value_word);
    bool settled = false;
    ZUB_PASS(rounds(
        body, value,
        [&] {
            Cell key, item;
            if (!map::next_entry(*cursor, key, item)) return false;
            // The map holds both: nothing to root. Both words are stored whatever the first gives.
            const bool key_same = key_loop.store_settled(map::given_key(key));
            settled = value_loop.store_settled(item) && key_same;
            return true;
        },
        [&] { return settled; }));
    return args.done(value);
}

}  // namespace

Status foreach_entry(const int32_t* refinements) {
    const Args<Native::foreach> args(refinements);
    const Cell words = args[0];
    if (cell::is(args[1], TypeId::map)) return foreach_map(args);
    const uint32_t count = word_count(words, args[1]);
    // The position lives on the stack, advanced in place.
    Cell* const position = stack::push(args[1]);
    const Cell body = args[2];
    Cell value = cell::unset();
    // The rounds as the series stands: the body may change it, which only makes the count a guess.
    const uint32_t length = series_value::buffer_length(*position);
    const uint32_t at = cell::series_index(*position);
    const uint32_t known = at < length ? (length - at + count - 1) / count : 0;
    if (cell::is(words, TypeId::word)) {
        LoopWord loop_word(words);
        bool settled = false;  // the item stored over one of its type, nothing checked of it changed
        ZUB_PASS(rounds(
            body, value,
            [&] {
                Cell item;
                if (!first_value(*position, item)) return false;
                settled = loop_word.store_settled(item);
                cell::set_series_index(*position, cell::series_index(*position) + 1);
                return true;
            },
            [&] { return settled; }, known));
        return args.done(value);
    }
    if (count <= kKeptWords) {
        LoopWord kept[kKeptWords];
        bool settled = false;
        ZUB_PASS(rounds(
            body, value,
            [&] {
                if (!set_kept_words(words, *position, count, kept, settled)) return false;
                cell::set_series_index(*position, cell::series_index(*position) + count);
                return true;
            },
            [&] { return settled; }, known));
        return args.done(value);
    }
    ZUB_PASS(rounds(
        body, value,
        [&] {
            if (!set_words(words, *position, count)) return false;
            cell::set_series_index(*position, cell::series_index(*position) + count);
            return true;
        },
        known));
    return args.done(value);
}

Status forall_entry(const int32_t* refinements) {
    const Args<Native::forall> args(refinements);
    const Cell word = args[0];
    const Cell start = *context::get(word);
    if (!type_group::in(type_group::series, cell::type(start)))
        error::fire(ErrorId::expect_arg, stack::call_word(), cell::datatype_of(start),
                    words::global(symbol::make("word")));
    stack::push(start);
    Cell value = cell::unset();
    bool broke = false;
    {
        stack::Call loop(stack::FrameType::loop, g_body);
        Cell* const base = stack::args();
        interp::Body body(args[1]);
        while (more(*context::get(word))) {
            Round outcome;
            ZUB_PASS(round(body, base, value, outcome));
            if (outcome == Round::broke) {
                broke = true;
                break;
            }
            Cell now = *context::get(word);
            if (cell::type(now) != cell::type(start) || cell::series_node(now) != cell::series_node(start))
                error::fire(ErrorId::bad_loop_series, now);
            cell::set_series_index(now, cell::series_index(now) + 1);
            context::store(word, now);
            if (!more(now)) break;
        }
    }
    if (!broke) context::store(word, start);
    return args.done(value);
}

Status remove_each_entry(const int32_t* refinements) {
    const Args<Native::remove_each> args(refinements);
    const Cell words = args[0];
    const uint32_t count = word_count(words, args[1]);
    Cell* const position = stack::push(args[1]);
    {
        stack::Call loop(stack::FrameType::loop, g_body);
        Cell* const base = stack::args();
        interp::Body body(args[2]);
        while (set_words(words, *position, count)) {
            cell::set_series_index(*position, cell::series_index(*position) + count);
            g_top = base;
            const Status st = body.run();
            if (st == Status::break_) break;
            if (st == Status::continue_) continue;
            ZUB_PASS(st);
            if (!cell::truthy(g_top[-1])) continue;
            // Remove the values just visited; the position becomes what remove leaves.
            Cell at = *position;
            cell::set_series_index(at, cell::series_index(at) - count);
            const Cell part = cell::integer(static_cast<int32_t>(count));
            const Cell left = registry::actions(cell::type(at)).remove(at, count == 1 ? nullptr : &part, nullptr);
            cell::set_series_index(*position, cell::series_index(left));
            if (count == 1 && cell::series_index(*position) == cell::series_index(at) + 1)
                cell::set_series_index(*position, cell::series_index(at));
        }
    }
    return args.done(args[1]);
}

namespace groups {

void control() { g_body = words::global(words::id(words::Word::body_tag)); }

}  // namespace groups
}  // namespace zub::natives
