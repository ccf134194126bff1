// Fast path: pure runs (fast_pure.h): a body's decoding for them, the sets a run makes and puts
// back, and the run of its steps.
#include "evaluator/interp/fast_pure.h"

#include "system/platform/os.h"

#include "evaluator/interp/fast_conditionals.h"
#include "evaluator/interp/fast_integers.h"

namespace zub::interp::detail {

// ---- pure runs ---------------------------------------------------------------------------------
// A decoded body whose every step is one a decoded body reads (operands, integer operators,
// set-words, conditionals, returns, parens) or a call of a function whose body is so decoded, its
// arguments such steps, is run whole from its outermost call: the calls within are made in C++ on
// values of their own, with no frame, no walk and no move of a context's values. Nothing in such
// a run can be seen before it ends: it raises nothing, allocates nothing and runs no code, and
// what it sets outside its calls' own words is kept to be put back. Where a step finds anything
// else (another type, an overflow, a callee whose decoding no longer holds or is not there, a
// depth past what the walk could reach), the run is dropped as if never made and the outermost
// call takes the road it takes without one. The calls under that road make no run of their own
// (g_pure_fence), so a drop deep in a recursion costs one run more, not one per level.

stack::Frame* g_pure_fence = kPureFenceOpen;
const stack::Frame* g_pure_top = stack::g_frames;
uint32_t g_pure_set_count = 0;
bool g_pure_set_object = false;

namespace {

constexpr uint32_t kMaxPureNodes = 256;   // a body decoded for pure runs, at most
constexpr uint32_t kMaxPureNesting = 16;  // blocks and calls within one another, as decoded

constexpr const stack::Frame* kPureLimit = stack::g_frames + stack::kFunctionFrames;

// The decoding of one body for pure runs: `nesting` bounds the blocks and calls within one another.
struct PureDecoder {
    LeafForm& f;
    uint32_t nesting = 0;
    uint32_t frames = 0;  // the frames the walk has marked above the function's own at this point

    uint32_t add(const PureNode& n) {
        f.nodes.push_back(n);
        return static_cast<uint32_t>(f.nodes.size() - 1);
    }
    // A node as an operator's operand reference.
    uint32_t operand(uint32_t n) const {
        const PureNode& node = f.nodes[n];
        if (node.kind == PureNode::own) return kPureOwn | node.a;
        if (node.kind == PureNode::literal) return kPureLiteral | node.a;
        if (node.kind == PureNode::word) return kPureWord | node.a;
        return n;
    }
    uint32_t block(NodeId node, uint32_t index, bool returns);
    uint32_t expr(const Segment& g, uint32_t at, bool infix, bool returns, uint32_t& next);
    uint32_t term(const Segment& g, uint32_t at, bool returns, uint32_t& next);
    uint32_t call(const Segment& g, uint32_t at, const Cell& fn, uint32_t& next);
    uint32_t conditional(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next);
    uint32_t conditional_in_frame(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next);
    bool plain_after(const Segment& g, uint32_t at);
};

// Whether the cell at `at` (past the segment's end or not) is not an operator's word, recorded
// as a fact when it is a word.
bool PureDecoder::plain_after(const Segment& g, uint32_t at) {
    if (at >= g.index + g.count) return true;
    const Cell& c = memory::buffer(g.node)->cells()[at];
    if (!cell::is(c, TypeId::word)) return true;
    return !op_slot(c) && add_fact(f, g, at, LeafForm::Fact::plain, 0);
}

// A block's statements from `index` to its tail; `returns`: a return may be among them.
uint32_t PureDecoder::block(NodeId node, uint32_t index, bool returns) {
    const uint32_t segment = add_leaf_segment(f, node, index);
    if (segment == kNo || nesting >= kMaxPureNesting) return kNo;
    const Segment g = f.segments[segment];
    if (g.count == 0) return kNo;  // its value would be unset
    ++nesting;
    std::vector<uint32_t> statements;
    const uint32_t end = g.index + g.count;
    for (uint32_t at = g.index, next = 0; at < end; at = next) {
        const Cell& c = memory::buffer(g.node)->cells()[at];
        uint32_t n = kNo;
        if (cell::is(c, TypeId::set_word)) {
            // The call's own word, or one outside every call's values: a global or an object's.
            const bool own = c.w1 == f.context;
            const uint32_t value = c.w3 != context::kUnresolved && c.w1 != 0 && (own || !stack_word(c))
                                       ? expr(g, at + 1, true, returns, next)
                                       : kNo;
            if (value != kNo)
                n = add(
                    {own ? PureNode::set_own : PureNode::set_other, 0, 0, value, own ? c.w3 : g.first + at - g.index});
        } else if (cell::is(c, TypeId::word) && is_return(slot_of(c))) {
            ++frames;  // return's frame, while its value is taken
            const uint32_t value =
                returns && add_fact(f, g, at, LeafForm::Fact::return_, 0) ? expr(g, at + 1, true, false, next) : kNo;
            --frames;
            if (value != kNo) n = add({PureNode::return_, 0, 0, value});
            next = end;  // nothing after a return is reached
        } else {
            n = expr(g, at, true, returns, next);
        }
        if (n == kNo || f.nodes.size() > kMaxPureNodes) {
            --nesting;
            return kNo;
        }
        statements.push_back(n);
    }
    --nesting;
    if (statements.empty() || statements.size() > 0xFFFF) return kNo;
    if (statements.size() == 1) return statements[0];  // its value is its one statement's
    const auto first = static_cast<uint32_t>(f.lists.size());
    f.lists.insert(f.lists.end(), statements.begin(), statements.end());
    return add({PureNode::block, 0, static_cast<uint16_t>(statements.size()), first});
}

// An expression as the walk reads it: a term and, when `infix`, the operators after it, every one
// an integer operator.
uint32_t PureDecoder::expr(const Segment& g, uint32_t at, bool infix, bool returns, uint32_t& next) {
    uint32_t n = term(g, at, returns, next);
    if (n == kNo || !infix) return n;
    const uint32_t end = g.index + g.count;
    while (next < end) {
        const Cell* const op = op_slot(memory::buffer(g.node)->cells()[next]);
        if (!op) break;
        const Fast kind = op_fast_kind(*op);
        if (kind == Fast::none || !add_fact(f, g, next, LeafForm::Fact::op, static_cast<uint8_t>(kind))) return kNo;
        ++frames;  // the walk fetches the right operand under the operator's frame
        const uint32_t right = term(g, next + 1, false, next);
        --frames;
        if (right == kNo) return kNo;
        n = add({PureNode::op, static_cast<uint8_t>(kind), 0, operand(n), operand(right)});
    }
    return plain_after(g, next) ? n : kNo;
}

// One term: an operand, a paren, a call of a function or a conditional.
uint32_t PureDecoder::term(const Segment& g, uint32_t at, bool returns, uint32_t& next) {
    if (at >= g.index + g.count) return kNo;
    const Cell c = memory::buffer(g.node)->cells()[at];
    const uint32_t cell_at = g.first + at - g.index;
    next = at + 1;
    if (cell::is(c, TypeId::word)) {
        // The call's own words hold no callable: every run's entry checks its arguments, and the
        // values a run sets are ones it read.
        if (c.w1 == f.context && c.w3 != context::kUnresolved) return add({PureNode::own, 0, 0, c.w3});
        const Cell* const slot = slot_of(c);
        if (!slot || stack_word(c)) return kNo;
        if (type_group::in(kPlainValue, cell::type(*slot))) return add({PureNode::word, 0, 0, cell_at});
        if (const uint32_t number = conditional_number(c)) {
            if (!add_fact(f, g, at, LeafForm::Fact::conditional, static_cast<uint8_t>(number))) return kNo;
            return conditional(g, at + 1, number, returns, next);
        }
        if (cell::is(*slot, TypeId::function)) {
            const uint32_t value = static_cast<uint32_t>(f.cells.size());
            f.cells.push_back(*slot);
            if (!add_fact(f, g, at, LeafForm::Fact::callee, 0, value)) return kNo;
            return call(g, at + 1, *slot, next);
        }
        return kNo;
    }
    if (cell::is(c, TypeId::paren)) return block(cell::series_node(c), cell::series_index(c), false);
    if (!type_group::in(type_traits::g_self_evaluating, cell::type(c)) || !type_group::in(kPlainValue, cell::type(c)))
        return kNo;
    return add({PureNode::literal, 0, 0, cell_at});
}

// A call of `fn`, its arguments from `at`: a function taking only evaluated arguments of the
// default types, its body one a leaf call reads.
uint32_t PureDecoder::call(const Segment& g, uint32_t at, const Cell& fn, uint32_t& next) {
    PureCallee callee;
    if (!pure_callee(fn, callee) || nesting >= kMaxPureNesting) return kNo;
    ++nesting;
    ++frames;  // the walk marks the callee's frame, then fetches its arguments
    std::vector<uint32_t> args;
    next = at;
    for (uint32_t k = 0; k < callee.arity; ++k) {
        const uint32_t arg = expr(g, next, true, false, next);
        if (arg == kNo) {
            --nesting;
            --frames;
            return kNo;
        }
        args.push_back(arg);
    }
    --nesting;
    --frames;
    const auto first = static_cast<uint32_t>(f.lists.size());
    f.lists.insert(f.lists.end(), args.begin(), args.end());
    f.callees.push_back(callee);
    f.pure_entry = true;
    return add({PureNode::call, 0, 0, first, static_cast<uint32_t>(f.callees.size() - 1), frames + 1});
}

// if, unless or either: its condition from `at`, then its blocks written as they are, no operator
// after them.
uint32_t PureDecoder::conditional(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next) {
    // The walk takes the condition and the branch under the conditional's frame.
    ++frames;
    const uint32_t n = conditional_in_frame(g, at, number, returns, next);
    --frames;
    return n;
}

uint32_t PureDecoder::conditional_in_frame(const Segment& g, uint32_t at, uint32_t number, bool returns,
                                           uint32_t& next) {
    const uint32_t condition = expr(g, at, true, false, next);
    if (condition == kNo) return kNo;
    const uint32_t count = number == natives::index_of(natives::Native::either) ? 2 : 1;
    const uint32_t end = g.index + g.count;
    if (next + count > end) return kNo;
    uint32_t branches[2] = {kNo, kNo};
    for (uint32_t k = 0; k < count; ++k) {
        const Cell c = memory::buffer(g.node)->cells()[next + k];
        if (!cell::is(c, TypeId::block)) return kNo;
        branches[k] = block(cell::series_node(c), cell::series_index(c), returns);
        if (branches[k] == kNo) return kNo;
    }
    next += count;
    if (!plain_after(g, next)) return kNo;
    return add({PureNode::conditional, static_cast<uint8_t>(number), 0, condition, branches[0], branches[1]});
}

}  // namespace

void decode_pure(LeafForm& f, NodeId node, uint32_t head) {
    const size_t segments = f.segments.size(), cells = f.cells.size(), facts = f.facts.size();
    PureDecoder d{f};
    f.pure_root = d.block(node, head, true);
    if (f.pure_root == kNo || f.pure_drops > kMaxPureDrops) {
        // Nothing of a failed decoding is kept: its copies and facts would only cost checks.
        f.segments.resize(segments);
        f.cells.resize(cells);
        f.facts.resize(facts);
        f.nodes.clear();
        f.lists.clear();
        f.callees.clear();
        f.pure_root = kNo;
        f.pure_entry = false;
    }
}

namespace {

// The sets a run made outside its calls' values, each with what it replaced, so a dropped run
// leaves them as they were.
struct PureSet {
    Cell* slot;
    Cell old;
    uint32_t* mark;  // an object's word's header, whose set mark the set made; null for others
    uint32_t old_mark;
};
constexpr uint32_t kMaxPureSets = 16;
PureSet g_pure_sets[kMaxPureSets];

// Sets a word outside the run's calls' values as store_direct would (written out here: the run
// keeps the set mark's place to put it back), the set kept for undoing: false, nothing done, where
// store_direct would not (no values, an object with handlers), where the word holds a callable now
// (a set that changes what a decoded body takes as settled) or the run has made too many sets.
bool pure_set(const Cell& word, const Cell& value) {
    const context::ValuesEntry& e = context::entry_of(word.w1);
    if (!e.values || e.stack || g_pure_set_count == kMaxPureSets) return false;
    uint32_t* mark = nullptr;
    if (e.object) {
        if ((e.cell->header & cell_flag::stack_values) || context::owner_of(word.w1).w3 != 0) return false;
        mark = &context::word_at(word.w1, word.w3).header;
    }
    Cell& slot = e.values[word.w3];
    if (context::names_call(slot)) return false;
    if (cell::is(slot, TypeId::object) || cell::is(value, TypeId::object)) g_pure_set_object = true;
    g_pure_sets[g_pure_set_count++] = {&slot, slot, mark, mark ? *mark : 0};
    if (mark) *mark |= cell_flag::word_set;
    cell::copy(slot, value);
    return true;
}

}  // namespace

// Puts back what a dropped run's sets replaced, the last first.
void undo_pure_sets() {
    g_pure_set_object = false;
    while (g_pure_set_count) {
        const PureSet& set = g_pure_sets[--g_pure_set_count];
        cell::copy(*set.slot, set.old);
        if (set.mark) *set.mark = set.old_mark;
    }
}

namespace {

const Cell g_no_value = cell::unset();  // what a word without a value to read gives an operator

// An operand reference's value when it is not a node (null for a node); unset for a word without a
// value to read, which no operator takes.
[[gnu::always_inline]] inline const Cell* pure_operand(const LeafForm& f, uint32_t ref, const Cell* values) {
    if (ref < kPureOwn) return nullptr;
    if (ref < kPureLiteral) return values + (ref - kPureOwn);
    if (ref < kPureWord) return &f.cells[ref - kPureLiteral];
    const Cell* const slot = slot_of(f.cells[ref - kPureWord]);
    return slot ? slot : &g_no_value;
}

PureEnd pure_call(const LeafForm& f, const PureNode& node, Cell* values, Cell& out);

// An integer operator's value, its operands' values at `l` and `r`.
[[gnu::always_inline]] inline PureEnd pure_integer(const PureNode& node, const Cell& l, const Cell& r, Cell& out) {
    return cell::is(l, TypeId::integer) && cell::is(r, TypeId::integer) &&
                   integer_result(static_cast<Fast>(node.number), cell::as_integer(l), cell::as_integer(r), out)
               ? PureEnd::value
               : PureEnd::dropped;
}

constexpr uint32_t kMaxPureChain = 8;

// An operator whose operands are operand references, or whose left one is such an operator, and so
// on down (`a + b * c`): the chain from left to right in registers, no step for each. False, with
// nothing read, for any other operator. Out of line: the one-operator case, the commonest, is
// taken where the value is asked for.
[[gnu::noinline]] bool pure_chain(const LeafForm& f, const PureNode& top, const Cell* values, Cell& out, PureEnd& end) {
    const PureNode* spine[kMaxPureChain];
    uint32_t k = 0;
    for (const PureNode* n = &top;;) {
        if (n->b < kPureOwn || k == kMaxPureChain) return false;
        spine[k++] = n;
        if (n->a >= kPureOwn) break;
        n = &f.nodes[n->a];
        if (n->kind != PureNode::op) return false;
    }
    end = PureEnd::dropped;
    const Cell* const first = pure_operand(f, spine[k - 1]->a, values);
    if (!cell::is(*first, TypeId::integer)) return true;
    int32_t value = cell::as_integer(*first);
    bool logic = false;
    while (k--) {
        const Cell* const right = pure_operand(f, spine[k]->b, values);
        if (!cell::is(*right, TypeId::integer) ||
            !chain_integer(static_cast<Fast>(spine[k]->number), value, cell::as_integer(*right), logic))
            return true;
    }
    cell::copy(out, logic ? cell::logic(value != 0) : cell::integer(value));
    end = PureEnd::value;
    return true;
}

// A step's value. The commonest steps are taken in place: the call's own words, values written as
// they are, a chain of operators between those, a call.
[[gnu::always_inline]] inline PureEnd pure_value(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::own) {
        cell::copy(out, values[node.a]);
        return PureEnd::value;
    }
    if (node.kind == PureNode::literal) {
        cell::copy(out, f.cells[node.a]);
        return PureEnd::value;
    }
    if (node.kind == PureNode::op) {
        const Cell* const l = pure_operand(f, node.a, values);
        const Cell* const r = pure_operand(f, node.b, values);
        if (l && r) return pure_integer(node, *l, *r, out);
        if (PureEnd end; !l && r && pure_chain(f, node, values, out, end)) return end;
    } else if (node.kind == PureNode::call) {
        return pure_call(f, node, values, out);
    }
    return pure_step(f, n, values, out);
}

// A call within a pure run: its arguments, then its callee's body on values of their own.
[[gnu::noinline]] PureEnd pure_call(const LeafForm& f, const PureNode& node, Cell* values, Cell& out) {
    const PureCallee& callee = f.callees[node.b];
    Cell own[kPureValues];
    for (uint32_t k = 0; k < callee.arity; ++k)
        if (pure_value(f, f.lists[node.a + k], values, own[k]) != PureEnd::value) return PureEnd::dropped;
    pure_locals(own, callee.arity, callee.locals);
    LeafForm& g = *callee.form;
    if (g.node != callee.node || g.head != callee.head || g.context != callee.context || !g.usable ||
        g.pure_root == kNo)
        return PureEnd::dropped;
    if (g.runs != context::g_changes) {
        if (!leaf_current(g)) return PureEnd::dropped;
        g.runs = context::g_changes;
    }
    const stack::Frame* const caller = g_pure_top;
    const stack::Frame* const top = caller + node.c;
    // An interrupt drops the run: the walk then makes the calls, and halts at its next safe point.
    if (top > kPureLimit || depth::stack_pointer() < depth::g_limit || platform::g_interrupt) return PureEnd::dropped;
    g_pure_top = top;
    const PureEnd end = pure_step(g, g.pure_root, own, out);
    g_pure_top = caller;
    return end == PureEnd::dropped ? end : PureEnd::value;
}

// A set of the call's own word to its value.
[[gnu::always_inline]] inline PureEnd pure_set_own(const LeafForm& f, const PureNode& node, Cell* values, Cell& out) {
    if (const PureEnd end = pure_value(f, node.a, values, out); end != PureEnd::value) return end;
    cell::copy(values[node.b], out);
    return PureEnd::value;
}

// A conditional's condition, as the truth it gives: a comparison between operands read in place
// taken without the logic! value between.
[[gnu::always_inline]] inline bool pure_condition(const LeafForm& f, uint32_t n, Cell* values, bool& truth) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::op) {
        const Cell* const l = pure_operand(f, node.a, values);
        const Cell* const r = pure_operand(f, node.b, values);
        if (l && r && cell::is(*l, TypeId::integer) && cell::is(*r, TypeId::integer)) {
            int32_t result;
            const IntegerOp kind =
                integer_op(static_cast<Fast>(node.number), cell::as_integer(*l), cell::as_integer(*r), result);
            if (kind == IntegerOp::none) return false;
            truth = kind == IntegerOp::integer || result != 0;  // every integer is true
            return true;
        }
    }
    Cell condition;
    if (pure_value(f, n, values, condition) != PureEnd::value) return false;
    truth = cell::truthy(condition);
    return true;
}

// A conditional's branch: none when the condition chooses none, as if/unless give.
[[gnu::always_inline]] inline uint32_t pure_branch(const PureNode& node, bool truth) {
    if (node.number == natives::index_of(natives::Native::either)) return truth ? node.b : node.c;
    return truth == (node.number == natives::index_of(natives::Native::if_)) ? node.b : kNo;
}

// A statement of a block before its last. A conditional is taken in place, and so is its branch
// when it only returns a value (a guard: `if n < 0 [return 0]`).
[[gnu::always_inline]] inline PureEnd pure_statement(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::set_own) return pure_set_own(f, node, values, out);
    if (node.kind != PureNode::conditional) return pure_value(f, n, values, out);
    bool truth;
    if (!pure_condition(f, node.a, values, truth)) return PureEnd::dropped;
    const uint32_t branch = pure_branch(node, truth);
    if (branch == kNo) {
        cell::copy(out, cell::none());
        return PureEnd::value;
    }
    const PureNode& taken = f.nodes[branch];
    if (taken.kind == PureNode::return_)
        return pure_value(f, taken.a, values, out) == PureEnd::value ? PureEnd::returned : PureEnd::dropped;
    return pure_step(f, branch, values, out);
}

}  // namespace

// Any step; the last statement of a block and a conditional's branch are taken in the same loop.
PureEnd pure_step(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    for (;;) {
        const PureNode& node = f.nodes[n];
        switch (node.kind) {
            case PureNode::own: cell::copy(out, values[node.a]); return PureEnd::value;
            case PureNode::literal: cell::copy(out, f.cells[node.a]); return PureEnd::value;
            case PureNode::word: {
                const Cell* const slot = slot_of(f.cells[node.a]);
                if (!slot || !type_group::in(kPlainValue, cell::type(*slot))) return PureEnd::dropped;
                cell::copy(out, *slot);
                return PureEnd::value;
            }
            case PureNode::op: {
                Cell left, right;
                const Cell* l = pure_operand(f, node.a, values);
                if (!l) {
                    if (const PureEnd end = pure_value(f, node.a, values, left); end != PureEnd::value) return end;
                    l = &left;
                }
                const Cell* r = pure_operand(f, node.b, values);
                if (!r) {
                    if (!cell::is(*l, TypeId::integer)) return PureEnd::dropped;
                    // The left operand's value as the walk took it, before the right one is
                    // evaluated: a call or a paren there may set the word it was read from.
                    if (l != &left) {
                        cell::copy(left, *l);
                        l = &left;
                    }
                    if (pure_value(f, node.b, values, right) != PureEnd::value) return PureEnd::dropped;
                    r = &right;
                }
                return pure_integer(node, *l, *r, out);
            }
            case PureNode::call: return pure_call(f, node, values, out);
            case PureNode::block:
                for (uint32_t k = 0; k + 1 < node.count; ++k)
                    if (const PureEnd end = pure_statement(f, f.lists[node.a + k], values, out); end != PureEnd::value)
                        return end;
                n = f.lists[node.a + node.count - 1];
                continue;
            case PureNode::conditional: {
                bool truth;
                if (!pure_condition(f, node.a, values, truth)) return PureEnd::dropped;
                n = pure_branch(node, truth);
                if (n == kNo) {
                    cell::copy(out, cell::none());
                    return PureEnd::value;
                }
                continue;
            }
            case PureNode::set_own: return pure_set_own(f, node, values, out);
            case PureNode::set_other: {
                if (const PureEnd end = pure_value(f, node.a, values, out); end != PureEnd::value) return end;
                return pure_set(f.cells[node.b], out) ? PureEnd::value : PureEnd::dropped;
            }
            case PureNode::return_:
                return pure_value(f, node.a, values, out) == PureEnd::value ? PureEnd::returned : PureEnd::dropped;
        }
        return PureEnd::dropped;
    }
}

// The outermost call of a pure run, its values (arguments and locals) at `values` up to the
// stack's top: true with the call's result; false, nothing changed, when the run is dropped.
[[gnu::noinline]] bool pure_run(LeafForm& f, const Cell* values, Cell& out) {
    const auto count = static_cast<uint32_t>(g_top - values);
    Cell own[kPureValues];
    return count <= kPureValues && pure_own(values, count, own) && pure_outermost(f, own, out);
}

// Where a pure call of `fn` finds its body's form: false when `fn` is not a function whose calls
// leaf_call tries (its arguments' cache not built yet, refinements, types), or takes too many values.
bool pure_callee(const Cell& fn, PureCallee& out) {
    const int32_t plan = cell::is(fn, TypeId::function) ? leaf_plan(function::arg_cache(fn)) : 0;
    if (!plan || Plan::arity(plan) + Plan::locals(plan) > kPureValues) return false;
    const Cell body = function::more_at(fn, function::kBody);
    if (!cell::is(body, TypeId::block)) return false;
    const NodeId node = cell::series_node(body);
    const uint32_t head = cell::series_index(body);
    out = {&leaf_place(node, head),
           node,
           head,
           function::context_of(fn),
           static_cast<uint16_t>(Plan::arity(plan)),
           static_cast<uint16_t>(Plan::locals(plan))};
    return true;
}

// Whether calls of `fn` are made as pure runs now: its body decoded for them (here, when no call of
// it has decoded it yet), the decoding current.
bool pure_ready(const Cell& fn) {
    PureCallee site;
    if (!pure_callee(fn, site)) return false;
    LeafForm& f = *site.form;
    if (f.node != site.node || f.head != site.head || f.context != site.context) {
        f.parses = 0;
        decode_leaf(f, site.node, site.head, site.context);
    }
    return f.usable && f.pure_root != kNo && f.pure_drops <= kMaxPureDrops &&
           (f.runs == context::g_changes || leaf_current(f));
}

}  // namespace zub::interp::detail
