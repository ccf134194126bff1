// Fast path: parsed loop rounds (fast_rounds.h): a body's expressions parsed into steps, the
// checks that the parse still holds, the run of a round's steps, and the Body's use of them.
#include "evaluator/interp/fast_rounds.h"

#include <algorithm>
#include <optional>

#include "evaluator/interp/fast_calls.h"
#include "evaluator/interp/fast_lean.h"

namespace zub::interp::detail {

// ---- rounds read from a parsed copy ------------------------------------------------------------
// A loop's body is read afresh on every round. From its second round on, the expressions in it
// that the walker itself takes in place (an operand and integer operators after it, a call of an
// action whose lean road decides it; a set-word or an object path set to one) are parsed once into
// steps, and so is a statement that begins with a function's call (or with a paren that is one)
// with operators after it.
// A copy of the block's cells, and of the parens those expressions read, tells whether the parse
// still holds; the words naming operators and callables are checked to hold what they held, and
// the contexts the words are in are found once for the round. All of it is checked again once
// anything has run since (stack::g_runs) and found again once a buffer has moved. An expression
// read in place runs nothing, raises nothing and allocates nothing: when one finds anything else
// as it runs (another kind of value, an overflow, a road that says no), the walker takes the round
// from that expression's start, as if it had never been read. A function's call is made as the
// walker makes it; should code have run in it, or should what follows find another value, the
// walker takes the rest of the statement from the call's value. Once an expression is walked, or
// a lean road changes a series the parse read, the walker goes on to the round's end.

namespace {

constexpr uint32_t kCodes = 256;           // a direct-mapped table of parsed blocks
constexpr uint32_t kMaxParsedCells = 256;  // longer blocks (and parens) are walked
constexpr uint32_t kMaxParses = 8;         // a block changed this often is walked from then on
constexpr uint32_t kMaxParenDepth = 4;
Code g_codes[kCodes];

inline Code& code_place(NodeId node, uint32_t head) {
    return g_codes[((node * 0x9E3779B1u) ^ (head * 0x85EBCA6Bu)) >> 24];
}

inline bool same_cell(const Cell& a, const Cell& b) {
    return a.header == b.header && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}
inline bool same_slot(const Cell& a, const Cell& b) { return a.w1 == b.w1 && a.w3 == b.w3; }

}  // namespace

// Finds the round's contexts; false when a word has no slot to read.
bool find_contexts(const Code& code, Round& r) {
    r.moves = memory::g_moves;
    const Cell* const words = code.contexts.data();
    for (uint32_t k = 0, n = static_cast<uint32_t>(code.contexts.size()); k < n; ++k) {
        Cell* const slot = slot_of(words[k]);
        if (!slot) return false;
        r.values[k] = slot - words[k].w3;
    }
    for (uint32_t k = 0, n = static_cast<uint32_t>(code.paths.size()); k < n; ++k) {
        const object::Field* f = object_chain(code.cells[code.paths[k]]);
        r.fields[k] = f ? f->value : nullptr;
        r.field_words[k] = f && f->settable && f->owner->w3 == 0 ? f->word : nullptr;
    }
    return true;
}

namespace {

// Whether every series the parse read still holds what it held (the block first, so a paren's
// node is only looked at while the block still holds the paren), the operators' words the ops
// parsed and the words after expressions no op; then the round's contexts.
bool current(const Code& code, Round& r) {
    for (const Code::Segment& seg : code.segments)
        if (!segment_holds(seg, code.cells.data())) return false;
    const Cell* const ops = code.operators.data();
    for (size_t k = 0, n = code.operators.size(); k < n; k += 2) {
        const Cell* const slot = slot_of(ops[k]);
        if (!slot || !same_cell(*slot, ops[k + 1])) return false;
    }
    for (const Cell& word : code.plain)
        if (op_slot(word)) return false;
    r.runs = stack::g_runs;
    return find_contexts(code, r);
}

// Copies a series from `index` to its tail as a segment; its first cell's place in cells, or
// nothing when it is too long.
std::optional<uint32_t> add_segment(Code& code, NodeId node, uint32_t index) {
    SeriesBuffer* const buffer = memory::buffer(node);
    const uint32_t tail = buffer->used() / sizeof(Cell);
    const uint32_t count = tail > index ? tail - index : 0;
    if (count > kMaxParsedCells || code.cells.size() + count > 4 * kMaxParsedCells) return std::nullopt;
    const auto first = static_cast<uint32_t>(code.cells.size());
    code.segments.push_back({node, index, count, first});
    // A block whose index lies past its tail (shortened under a loop) copies nothing.
    code.cells.insert(code.cells.end(), buffer->cells() + index, buffer->cells() + index + count);
    return first;
}

// Starts the parse of a block afresh: its copy, nothing parsed.
void reset(Code& code, const Cell& block) {
    code.block = block;
    code.segments.clear();
    code.cells.clear();
    code.steps.clear();
    code.contexts.clear();
    code.operators.clear();
    code.plain.clear();
    code.targets.clear();
    code.paths.clear();
    code.calls.clear();
    code.at.clear();
    code.single = false;
    if (add_segment(code, code.node(), code.head())) code.at.assign(code.segments[0].count, Code::kUnknown);
}

// The place of a word's context in contexts, added when new; -1 when there are too many.
int32_t context_place(Code& code, const Cell& word) {
    for (uint32_t k = 0; k < code.contexts.size(); ++k)
        if (code.contexts[k].w1 == word.w1) return static_cast<int32_t>(k);
    if (code.contexts.size() == Code::kContexts) return -1;
    code.contexts.push_back(word);
    return static_cast<int32_t>(code.contexts.size() - 1);
}

// Whether a set-word of the parse sets the word: an operator's word set in a round would change
// what the round has checked once.
bool is_target(const Code& code, const Cell& word) {
    for (const Cell& t : code.targets)
        if (same_slot(t, word)) return true;
    return false;
}

// Whether the word names an operator or a callable the round checks once: a set-word may not set it.
bool is_checked(const Code& code, const Cell& word) {
    for (size_t k = 0; k < code.operators.size(); k += 2)
        if (same_slot(code.operators[k], word)) return true;
    return false;
}

// The place in paths of an object path of two words whose field may be found once for a round:
// its object's word set by no set-word of the round, in a context no set-path can reach (not an
// object's); -1 for any other path, read afresh at every use. The path's own cells are copied
// too: another object's word put in it must be judged again.
int32_t path_place(Code& code, uint32_t c) {
    const Cell path = code.cells[c];
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(path));
    const uint32_t head = cell::series_index(path);
    if (buffer->used() / sizeof(Cell) != head + 2 || code.paths.size() == Round::kPaths) return -1;
    const Cell word = buffer->cells()[head];
    if (!cell::is(word, TypeId::word) || word.w3 == context::kUnresolved || word.w1 == 0 ||
        context::entry_of(word.w1).object || is_target(code, word) || !add_segment(code, cell::series_node(path), head))
        return -1;
    code.paths.push_back(c);
    return static_cast<int32_t>(code.paths.size() - 1);
}

// Whether a set-word would set the object word of a path found for a round.
bool sets_path_object(const Code& code, const Cell& word) {
    for (const uint32_t c : code.paths) {
        const Cell path = code.cells[c];
        if (same_slot(memory::buffer(cell::series_node(path))->cells()[cell::series_index(path)], word)) return true;
    }
    return false;
}

bool parse_expression(Code& code, uint32_t from, uint32_t end, uint32_t depth, uint32_t& next, bool argument,
                      const Cell* position = nullptr);

// Whether a word read as an operator or an action could be set by a set-word or set-path of the
// round, which checks what it holds once.
bool settable_in_round(const Code& code, const Cell& word) {
    return context::entry_of(word.w1).object || is_target(code, word);
}

// The steps of a call of the action an operand's word holds, as the walker takes it in place
// (lean_call, read_lean_call): its arguments from `c + 1`, `next` past them. Nested as an
// argument, only an action that reads.
bool parse_call(Code& code, uint32_t c, const Cell* slot, uint32_t end, uint32_t depth, bool argument, uint32_t& next) {
    using Step = Code::Step;
    const Cell word = code.cells[c];
    const uint32_t number = native::entry_number(*slot);
    const actions::Lean kind = kLeanActions[number - 1];
    const uint32_t n = g_action_shapes[number - 1].fixed;
    if (kind == actions::Lean::none || (argument && kind != actions::Lean::reads) || n == 0 || n > 3 ||
        depth >= kMaxParenDepth || settable_in_round(code, word))
        return false;
    const Cell action = *slot;
    next = c + 1;
    for (uint32_t k = 0; k < n; ++k) {
        if (!parse_expression(code, next, end, depth + 1, next, true)) return false;
        code.steps.push_back({Step::push, Fast::none, 0, 0});
    }
    code.operators.push_back(word);
    code.operators.push_back(action);
    code.steps.push_back({Step::call, Fast::none, static_cast<uint8_t>(n), number - 1});
    return true;
}

// The steps of a call of the function an operand's word holds, a statement's first value (or the
// first of a paren that is): its arguments read as the walker will read them, then the call, which
// reads them itself from `position`'s series. Only a function whose calls leaf_call tries (default
// types, no refinements), so its arguments are read as leaf_call and fetch read them.
// A method, a function reached through an object path (`method`), is checked as it is called: the
// call finds what the path reaches then, whatever changed the path, its objects or their fields.
bool parse_function(Code& code, uint32_t c, const Cell* slot, uint32_t end, uint32_t depth, const Cell& position,
                    uint32_t& next, bool method = false) {
    const Cell word = code.cells[c];
    const Cell fn = *slot;
    const int32_t plan = leaf_plan(function::arg_cache(fn));
    if (!plan || (!method && settable_in_round(code, word))) return false;
    next = c + 1;
    // The arguments' steps tell that they are what leaf_call and fetch read, which only code run
    // since the round was checked could change. Up to three arguments (what `saved` holds a level)
    // are kept for a pure run of the call, their steps run every round; more are only checked, in a
    // round checked afresh.
    const uint32_t n = Plan::arity(plan);
    const bool kept = n <= 3;
    const size_t skip = code.steps.size();
    if (!kept) code.steps.push_back({Code::Step::arguments, Fast::none, 0, 0});
    for (uint32_t k = 0; k < n; ++k) {
        if (!parse_expression(code, next, end, depth + 1, next, true)) return false;
        if (kept) code.steps.push_back({Code::Step::push, Fast::none, 0, 0});
    }
    if (!kept) code.steps[skip].arg = static_cast<uint32_t>(code.steps.size() - skip - 1);
    if (!method) {
        code.operators.push_back(word);
        code.operators.push_back(fn);
    }
    const Code::Segment* seg = &code.segments.back();
    while (c < seg->first || c >= seg->first + seg->count) --seg;
    code.calls.push_back(
        {word, position, seg->node, seg->index + (c - seg->first) + 1, {}, method ? fn : cell::unset()});
    code.steps.push_back({Code::Step::function, Fast::none, static_cast<uint8_t>(kept ? n : 0),
                          static_cast<uint32_t>(code.calls.size() - 1)});
    return true;
}

// The steps of the operand at `c` (in cells), applied by `op` to the value so far unless it is
// the first (Fast::none), as the walker would read it now, `next` past it; false for one it
// evaluates. An argument's first operand is a value, a word or path holding one, or an action
// that reads (read_argument's).
bool parse_operand(Code& code, uint32_t c, uint32_t end, Fast op, uint32_t depth, bool argument, uint32_t& next,
                   const Cell* position) {
    using Step = Code::Step;
    const Cell v = code.cells[c];
    const bool first = op == Fast::none;
    next = c + 1;
    switch (cell::type(v)) {
        case TypeId::word: {
            if (first && !plain_operand(v)) {
                const Cell* const slot = slot_of(v);
                if (slot && position && cell::is(*slot, TypeId::function))
                    return parse_function(code, c, slot, end, depth, *position, next);
                return slot && cell::is(*slot, TypeId::action) && parse_call(code, c, slot, end, depth, argument, next);
            }
            const int32_t k = plain_operand(v) ? context_place(code, v) : -1;
            if (k < 0) return false;
            code.steps.push_back({first ? Step::word : Step::op_word, op, static_cast<uint8_t>(k), v.w3});
            return true;
        }
        case TypeId::path: {
            if (first && position) {
                const Cell* const field = object_path_field(v);
                if (field && cell::is(*field, TypeId::function))
                    return parse_function(code, c, field, end, depth, *position, next, true);
            }
            if (!plain_operand(v)) return false;
            const int32_t k = path_place(code, c);
            if (k < 0) code.steps.push_back({first ? Step::path : Step::op_path, op, 0, c});
            else code.steps.push_back({first ? Step::field : Step::op_field, op, static_cast<uint8_t>(k), c});
            return true;
        }
        case TypeId::paren: {
            if (depth >= kMaxParenDepth || (first && argument)) return false;
            const auto at = add_segment(code, cell::series_node(v), cell::series_index(v));
            if (!at) return false;
            const uint32_t paren_end = *at + code.segments.back().count;
            if (!first) code.steps.push_back({Step::push, op, 0, 0});
            uint32_t inner;
            // A paren first in a statement may call a function, at the paren's position.
            const Cell paren = v;
            if (!parse_expression(code, *at, paren_end, depth + 1, inner, false,
                                  position && first ? &paren : nullptr) ||
                inner != paren_end)
                return false;
            if (!first) code.steps.push_back({Step::op_saved, op, 0, 0});
            return true;
        }
        case TypeId::integer:
            if (!first) {
                code.steps.push_back({Step::op_integer, op, 0, v.w2});
                return true;
            }
            [[fallthrough]];
        default:
            code.steps.push_back({Step::literal, op, 0, c});
            return first && type_group::in(type_traits::g_self_evaluating, cell::type(v));
    }
}

// The steps of an operand and the integer operators after it, from `from` up to `end` (in
// cells), `next` past them; false when the walker must take it.
bool parse_expression(Code& code, uint32_t from, uint32_t end, uint32_t depth, uint32_t& next, bool argument,
                      const Cell* position) {
    uint32_t k;
    const size_t calls = code.calls.size();
    if (from >= end || !parse_operand(code, from, end, Fast::none, depth, argument, k, position)) return false;
    // After a function's call, whatever the walker must take is taken from the operator it stands at.
    const bool called = depth == 0 && code.calls.size() > calls;
    for (; k < end; k += 2) {
        if (called)
            code.steps.push_back({Code::Step::resume, Fast::none, 0, code.head() + (k - code.segments[0].first)});
        const Cell word = code.cells[k];
        const Cell* const op = op_slot(word);
        if (!op) break;
        const Fast kind = op_fast_kind(*op);
        const Cell held = *op;
        uint32_t after;
        if (kind == Fast::none || k + 1 >= end || settable_in_round(code, word) ||
            !parse_operand(code, k + 1, end, kind, depth, argument, after, nullptr))
            return false;
        code.operators.push_back(word);
        code.operators.push_back(held);
    }
    if (k < end && cell::is(code.cells[k], TypeId::word)) code.plain.push_back(code.cells[k]);
    if (called) code.steps.push_back({Code::Step::resume, Fast::none, 0, code.head() + (k - code.segments[0].first)});
    next = k;
    return true;
}

// Parses the body's expression at block index `i`: its first step, or kWalked.
int32_t parse_at(Code& code, uint32_t i) {
    ZUB_ASSERT(!g_walk);
    using Step = Code::Step;
    int32_t& at = code.at[i - code.head()];
    const uint32_t c = code.segments[0].first + (i - code.head());
    const uint32_t end = code.segments[0].first + code.segments[0].count;
    const Cell v = code.cells[c];
    const auto first = static_cast<int32_t>(code.steps.size());
    const size_t sizes[] = {code.segments.size(), code.cells.size(), code.contexts.size(), code.operators.size(),
                            code.plain.size(),    code.paths.size(), code.calls.size()};
    // What a parse that fails added would only cost every round a check.
    const auto walked = [&] {
        code.steps.resize(first);
        code.segments.resize(sizes[0]);
        code.cells.resize(sizes[1]);
        code.contexts.resize(sizes[2]);
        code.operators.resize(sizes[3]);
        code.plain.resize(sizes[4]);
        code.paths.resize(sizes[5]);
        code.calls.resize(sizes[6]);
        return at = Code::kWalked;
    };
    Step set{Step::end, Fast::none, 0, 0};
    if (cell::is(v, TypeId::set_word)) {
        if (v.w3 == context::kUnresolved || v.w1 == 0 || is_target(code, v) || sets_path_object(code, v) ||
            is_checked(code, v))
            return walked();
        const int32_t k = context_place(code, v);
        if (k < 0) return walked();
        set = {context::entry_of(v.w1).object ? Step::set_field : Step::set_word, Fast::none, static_cast<uint8_t>(k),
               v.w3};
    } else if (cell::is(v, TypeId::set_path)) {
        const object::Field* field = object_chain(v);
        if (!field || !field->settable) return walked();
        const int32_t k = path_place(code, c);
        set = k < 0 ? Step{Step::set_path, Fast::none, 0, c}
                    : Step{Step::set_found, Fast::none, static_cast<uint8_t>(k), c};
    }
    uint32_t next;
    // A function called here has the block as the walker's position, at this expression.
    Cell position = code.block;
    cell::set_series_index(position, i);
    // After a call, the walker may take what follows: a set-word it sets as it would. A statement
    // with no operator after its call gains nothing from a parse (a resume step stands before each
    // operator and at the end), unless the call is made as a pure run.
    if (!parse_expression(code, set.kind == Step::end ? c : c + 1, end, 0, next, false, &position)) return walked();
    if (code.calls.size() > sizes[6]) {
        const auto resumes = std::count_if(code.steps.begin() + first, code.steps.end(),
                                           [](const Step& step) { return step.kind == Step::resume; });
        const bool pure = std::all_of(
            code.calls.begin() + static_cast<ptrdiff_t>(sizes[6]), code.calls.end(), [](const Code::Call& call) {
                return pure_ready(cell::is(call.held, TypeId::unset) ? *slot_of(call.word) : call.held);
            });
        if ((set.kind != Step::end && set.kind != Step::set_word) || (resumes < 2 && !pure)) return walked();
    }
    if (set.kind == Step::set_word || set.kind == Step::set_field) code.targets.push_back(v);
    if (set.kind != Step::end) code.steps.push_back(set);
    code.steps.push_back({Step::end, Fast::none, 0, i + (next - c)});
    if (i == code.head()) code.single = next == end && code.calls.size() == sizes[6];
    return at = first;
}

// object_path_field out of line for the rounds' path steps: copies inlined there cost the common
// steps registers (callgrind: 3 instructions a round).
[[gnu::noinline]] const Cell* round_path_field(const Cell& path) { return object_path_field(path); }

// A function's call as the walker makes it (or as a pure run, which nothing can tell from it), its
// value in `out`. Out of line: the calls' machinery would cost the loop of steps registers.
// `args`: the `count` arguments' values the round's steps read, or none (count 0).
[[gnu::hot]] [[gnu::noinline]] Status call_function(Code::Call& site, const Cell* args, uint32_t count, Cell& out) {
    const bool method = !cell::is(site.held, TypeId::unset);
    const Cell fn = method ? site.held : *slot_of(site.word);  // as checked for the round, or by the step
    Source source{site.node, site.index};
    if (count ? pure_call_values(fn, site.pure, args, out) : pure_call_read(fn, site.pure, source, out))
        return Status::normal;
    const Cell word = site.word;  // `site` is left alone from here: the parse may grow while the call runs
    cell::copy(g_position, site.position);
    Cell* const top = g_top;
    ZUB_PASS(method ? method_call(word, source, &fn) : call_plain(fn, word, source, false));
    out = g_top[-1];
    g_top = top;
    return Status::normal;
}

}  // namespace

// Runs a round's expressions from block index `i`, as the walker would, each parsed when first
// met. done: the last one's value in `out`. walk: `i` is the expression the walker takes from (one
// it must take, or all after a change to what the parse read). resume: a function called by the
// expression at r.start has given `out`, and the walker takes the rest of it from `i`. stopped:
// that call's status, r.status, ends the round. `fresh`: the round's parse has just been checked;
// `once`: the first expression only.
// The value so far is `acc`; while it is an integer, `number` too, read from where the value came
// from, so integer operators run on it in registers; an operator's integer result is kept there
// alone (`computed`), and made a cell (in one store) only where one is stored. A value read as it
// is stays its cell, the marks in its header with it.
[[gnu::hot]] Outcome run_round(Code& code, uint32_t& i, Round& r, Cell& out, bool fresh, bool once) {
    ZUB_ASSERT(!g_walk);
    using Step = Code::Step;
    Cell saved[16];  // parse depth 4, three saved at most a level
    uint32_t depth = 0;
    Cell acc;
    int32_t number = 0;
    bool integer = false;   // acc is an integer: `number`
    bool computed = false;  // and is `number` alone, its cell not made yet
    const auto made = [&]() -> const Cell& {
        if (computed) {
            acc = cell::integer(number);
            computed = false;
        }
        return acc;
    };
    // acc set, by a call's result or by take.
    const auto taken = [&] {
        integer = cell::is(acc, TypeId::integer);
        number = cell::as_integer(acc);
        computed = false;
    };
    const auto take = [&](const Cell& v) {
        acc = v;
        taken();
    };
    bool called = false;  // the expression has called a function
    bool stale = false;   // and code ran in it: what the round found or checked no longer holds
    uint32_t resume_at = 0;
    const uint32_t end = code.head() + code.segments[0].count;
    const Step* s;
    const Cell* right;  // an operator's right operand
    int32_t b;          // and its integer
    Cell value;
    int32_t result;
    // Each step goes on to the next through a jump of its own (threaded dispatch), which the
    // processor predicts by the step it follows. In the order of Step::Kind.
    static const void* const kSteps[] = {&&word,       &&literal,  &&path,     &&push,      &&op_word,
                                         &&op_integer, &&op_path,  &&op_saved, &&set_word,  &&set_field,
                                         &&set_path,   &&field,    &&op_field, &&set_found, &&call,
                                         &&arguments,  &&function, &&resume,   &&end_step};
    static_assert(std::size(kSteps) == Step::end + 1 && Step::word == 0 && Step::literal == 1 && Step::path == 2 &&
                  Step::push == 3 && Step::op_word == 4 && Step::op_integer == 5 && Step::op_path == 6 &&
                  Step::op_saved == 7 && Step::set_word == 8 && Step::set_field == 9 && Step::set_path == 10 &&
                  Step::field == 11 && Step::op_field == 12 && Step::set_found == 13 && Step::call == 14 &&
                  Step::arguments == 15 && Step::function == 16 && Step::resume == 17);
#define ZUB_STEP() goto* kSteps[s->kind]
#define ZUB_NEXT_STEP() \
    do {                \
        ++s;            \
        ZUB_STEP();     \
    } while (false)
next:
    if (const int32_t first = code.at[i - code.head()]; first >= 0) [[likely]] {
        s = code.steps.data() + first;
    } else {
        // A new parse may add contexts, found as the round's.
        if (first == Code::kWalked || parse_at(code, i) < 0 || !find_contexts(code, r)) return Outcome::walk;
        s = code.steps.data() + code.at[i - code.head()];
    }
    ZUB_STEP();
word : {
    const Cell& v = r.values[s->context][s->arg];
    if (!type_group::in(kPlainValue, cell::type(v))) goto fail;
    take(v);
    ZUB_NEXT_STEP();
}
literal:
    take(code.cells[s->arg]);
    ZUB_NEXT_STEP();
path:
    right = round_path_field(code.cells[s->arg]);
    if (!right || !type_group::in(kPlainValue, cell::type(*right))) goto fail;
    take(*right);
    ZUB_NEXT_STEP();
push:
    saved[depth++] = made();
    ZUB_NEXT_STEP();
op_word:
    right = r.values[s->context] + s->arg;
    goto operand;
op_integer:
    b = static_cast<int32_t>(s->arg);
    goto integers;
op_path:
    if (!(right = round_path_field(code.cells[s->arg]))) goto fail;
    goto operand;
field:
    right = r.fields[s->context];
    if (!right || !type_group::in(kPlainValue, cell::type(*right))) goto fail;
    take(*right);
    ZUB_NEXT_STEP();
op_field:
    if (!(right = r.fields[s->context])) goto fail;
    goto operand;
set_found : {
    Cell* const word = r.field_words[s->context];
    if (!word) goto fail;
    word->header |= cell_flag::word_set;
    if (context::names_call(*r.fields[s->context])) ++context::g_changes;
    *r.fields[s->context] = made();
    ZUB_NEXT_STEP();
}
op_saved:
    value = made();
    take(saved[--depth]);
    right = &value;
    goto operand;
set_word : {
    Cell& slot = r.values[s->context][s->arg];
    if (context::names_call(slot)) ++context::g_changes;
    slot = made();
    ZUB_NEXT_STEP();
}
set_field:
    if (!context::store_direct(code.contexts[s->context].w1, s->arg, made())) goto fail;
    ZUB_NEXT_STEP();
set_path : {
    const object::Field* field = object_chain(code.cells[s->arg]);
    if (!field || !object::store_field(*field, made())) goto fail;
    ZUB_NEXT_STEP();
}
call : {
    depth -= s->context;
    const auto slot = static_cast<Slot>(s->arg);
    depth::check();
    computed = false;
    if (!actions::lean(slot, saved + depth, acc)) goto fail;
    taken();
    if (kLeanActions[s->arg] == actions::Lean::writes) {
        // A change to a series the parse read: the round's walker reads it again.
        const NodeId changed = cell::series_node(saved[depth]);
        for (const Code::Segment& seg : code.segments)
            if (seg.node == changed) ++stack::g_runs;
        if (leaf_node(changed)) ++context::g_changes;  // one a decoded body read
    } else if (context::names_call(acc)) {
        // A callable read from a series may be set to a word by a step that does not count it.
        ++context::g_changes;
    }
    ZUB_NEXT_STEP();
}
function : {
    // The call may run a loop over this block, whose parse then grows: steps are found again by
    // their place.
    const size_t at = s - code.steps.data();
    if (const Code::Call& call = code.calls[s->arg]; !cell::is(call.held, TypeId::unset)) {
        // A method: the path must reach the function it reached at the parse, else the walker
        // takes the statement, nothing of it done yet (its arguments only read).
        const Cell* const field = round_path_field(call.word);
        if (!field || !same_cell(*field, call.held)) goto fail;
    }
    computed = false;
    depth -= s->context;
    if ((r.status = call_function(code.calls[s->arg], saved + depth, s->context, acc)) != Status::normal)
        return Outcome::stopped;
    taken();
    if (context::names_call(acc)) ++context::g_changes;  // as the call step counts it
    s = code.steps.data() + at;
    called = true;
    stale = r.runs != stack::g_runs || (r.moves != memory::g_moves && !find_contexts(code, r));
    ZUB_NEXT_STEP();
}
arguments:
    if (!fresh) s += s->arg;
    ZUB_NEXT_STEP();
resume:
    resume_at = s->arg;
    if (stale) goto fail;
    ZUB_NEXT_STEP();
end_step:
    i = s->arg;
    if (i >= end || once) {
        out = made();
        return Outcome::done;
    }
    safe_point();
    // After a change to the block or a paren, the walker takes the rest of the round.
    if (r.runs != stack::g_runs || (r.moves != memory::g_moves && !find_contexts(code, r))) return Outcome::walk;
    depth = 0;
    called = false;
    goto next;
operand:
    if (!cell::is(*right, TypeId::integer)) goto fail;
    b = cell::as_integer(*right);
integers:
    if (!integer) goto fail;
    switch (integer_op(s->op, number, b, result)) {
        case IntegerOp::integer:
            number = result;
            computed = true;
            break;
        case IntegerOp::logic:
            acc = cell::logic(result != 0);
            integer = computed = false;
            break;
        case IntegerOp::none:
            // The operands as they were: the walker takes the expression again from its start, or
            // from a called function's value, which the value so far is not.
            goto fail;
    }
    ZUB_NEXT_STEP();
#undef ZUB_NEXT_STEP
#undef ZUB_STEP
fail:
    // Nothing done since the expression's start, unless it called a function: then the walker takes
    // it on from the value the call gave.
    if (!called) return Outcome::walk;
    r.start = i;
    i = resume_at;
    out = made();
    return Outcome::resume;
}

namespace {

// A round of a word's integer value and an integer operator (a loop's condition, `i < n`), taken
// without the steps' machinery: true with its value in `out`; false, nothing done, for any other
// round or where run_round would not read it (another type, an overflow).
[[gnu::always_inline]] inline bool compare_round(const Code& code, uint32_t i, const Round& r, Cell& out) {
    using Step = Code::Step;
    const int32_t first = code.at[i - code.head()];
    if (first < 0) return false;
    const Step* const s = code.steps.data() + first;
    if (s[0].kind != Step::word || (s[1].kind != Step::op_word && s[1].kind != Step::op_integer) ||
        s[2].kind != Step::end || s[2].arg < code.head() + code.segments[0].count)
        return false;
    const Cell& left = r.values[s[0].context][s[0].arg];
    if (!cell::is(left, TypeId::integer)) return false;
    int32_t b;
    if (s[1].kind == Step::op_integer) {
        b = static_cast<int32_t>(s[1].arg);
    } else {
        const Cell& right = r.values[s[1].context][s[1].arg];
        if (!cell::is(right, TypeId::integer)) return false;
        b = cell::as_integer(right);
    }
    return integer_result(s[1].op, cell::as_integer(left), b, out);
}

}  // namespace

}  // namespace zub::interp::detail

namespace zub::interp {

using namespace detail;

// Makes code_ the block's parse, current, from the second round on, with the round's contexts:
// taken from the table (made afresh when the block changed and no other loop is using it), or
// code_ left null for the walker. Checked again once anything has run since.
bool Body::ready() {
    if (code_ && round_.runs == stack::g_runs) [[likely]]
        return round_.moves == memory::g_moves || find_contexts(*code_, round_);
    return prepare();
}

bool Body::prepare() {
    if (!code_) {
        if (general_ || ++rounds_ < 2) return false;
        const NodeId node = cell::series_node(block_);
        const uint32_t head = cell::series_index(block_);
        Code& code = code_place(node, head);
        if (code.node() != node || code.head() != head) {
            if (code.users != 0) return false;
            reset(code, block_);
            code.parses = 0;
        }
        if (code.parses > kMaxParses) return false;
        ++code.users;
        code_ = &code;
    }
    // A round the walker takes from its start gains nothing from a check.
    if (code_->at.empty() || code_->at[0] == Code::kWalked) {
        walked_ = true;
        return false;
    }
    if (current(*code_, round_)) return true;
    if (code_->users == 1 && ++code_->parses <= kMaxParses) {
        reset(*code_, block_);
        round_.runs = stack::g_runs;
        return !code_->at.empty() && find_contexts(*code_, round_);
    }
    --code_->users;
    code_ = nullptr;
    rounds_ = 0;
    return false;
}

// The round from the parse while it holds, once it is checked: run_round's outcome.
Outcome Body::run_parsed(uint32_t& i, Cell& value) {
    return ready() ? run_round(*code_, i, round_, value, true) : Outcome::walk;
}

bool Body::read(Cell& out) {
    if (trace::g_active || g_compiled) return false;  // the compiled road runs the block's form
    if (!ready()) return !general_ && read_value(block_, out);
    uint32_t i = cell::series_index(block_);
    if (code_->at[0] == Code::kUnknown && parse_at(*code_, i) >= 0 && !find_contexts(*code_, round_)) return false;
    // Only a block of one expression that calls no function: a set made by a first expression
    // would be made again by the walk of the whole block.
    if (!code_->single) return false;
    if (compare_round(*code_, i, round_, out)) return true;
    return run_round(*code_, i, round_, out, true, true) == Outcome::done;
}

}  // namespace zub::interp
