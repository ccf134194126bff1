// Fast path: decoded leaf bodies. The body of a leaf function (fast_leaf.h) decoded once into its
// statements, operands and operators, and checked again only once context::g_changes has moved;
// each call runs the decoding (run_leaf) on its own values. The decoding also holds what a pure run
// of the body reads (fast_pure.h), and the copied cells (Segment) the parsed rounds check theirs by.
// Entered from read_body (fast_leaf.cpp).
#pragma once

#include <cstring>
#include <vector>

#include "evaluator/interp/fast_conditionals.h"
#include "evaluator/interp/fast_integers.h"
#include "evaluator/interp/fast_leaf.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// A frameless call's values, on the stack from `values`: its context's values are moved there
// only when something reads them through the context (read_statements, a walk); a decoded body
// reads its own words straight from them.
struct CallValues {
    NodeId context;
    Cell* values;
    uint32_t saved = 0;  // where the context's values were, once moved
    bool moved = false;
    void move() {
        if (!moved) saved = move_values(context, values);
        moved = true;
    }
};

// Cells a parse or a decoding read, `count` from `index` to the series' tail, copied at `first`.
struct Segment {
    NodeId node;
    uint32_t index;
    uint32_t count;
    uint32_t first;
};

// Whether a segment's cells are still the ones copied at `copies`.
inline bool segment_holds(const Segment& g, const Cell* copies) {
    SeriesBuffer* const buffer = memory::buffer(g.node);
    return buffer->used() == (g.index + g.count) * sizeof(Cell) &&
           std::memcmp(buffer->cells() + g.index, copies + g.first, g.count * sizeof(Cell)) == 0;
}

// A step of a pure run (fast_pure.h).
struct PureNode {
    enum Kind : uint8_t { own, word, literal, op, call, block, conditional, set_own, set_other, return_ };
    Kind kind;
    uint8_t number = 0;  // op: its Fast kind; conditional: if, unless or either
    uint16_t count = 0;  // block: its statements
    uint32_t a = 0;      // own: the value's index; word, literal: its cell; op: the left operand
                         // (an operand reference, see kPureOwn);
                         // call: its first argument in `lists`; block: its first statement there;
                         // conditional: the condition; set_own, set_other, return_: the value
    uint32_t b = 0;      // op: the right operand; call: the callee; conditional: the first branch;
                         // set_own: the value's index; set_other: the set-word's cell
    uint32_t c = 0;      // conditional: the second branch, kNone for if and unless; call: the
                         // frames the walk marks from the caller's function frame to the
                         // callee's, that one included
};

// An operator's operands are references: a node's index, or one of these tags and the call's own
// word's index, a value's cell or another word's cell, read without a node between.
constexpr uint32_t kPureOwn = 1u << 30;
constexpr uint32_t kPureLiteral = 2u << 30;
constexpr uint32_t kPureWord = 3u << 30;

// A function a pure run calls: where its body's form is found, and its call's values.
struct LeafForm;
struct PureCallee {
    LeafForm* form;  // its place in the table of decoded bodies
    NodeId node;
    uint32_t head;
    NodeId context;
    uint16_t arity;
    uint16_t locals;
};

struct LeafForm {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Operand {
        enum Kind : uint8_t { own, word, literal };
        Kind kind = literal;
        uint32_t arg = 0;  // own: the word's index in the call's values; else its cell, in `cells`
    };
    struct Op {
        Fast kind;
        Operand right;
    };
    // An operand and the operators after it, ops[first_op] on.
    struct Expr {
        Operand first;
        uint32_t first_op = 0;
        uint32_t ops = 0;
    };
    struct Branch {
        // walk: one neither read_value nor read_return_branch reads, whatever its words hold
        enum Kind : uint8_t { other, value, return_, walk };
        Kind kind = other;
        Expr expr;
    };
    struct Statement {
        enum Kind : uint8_t { value, set_own, set_other, return_, conditional, other };
        Kind kind = other;
        uint8_t number = 0;  // a conditional's
        uint32_t at = 0;     // its first cell in the body
        uint32_t word = 0;   // its set-word, in `cells`
        Expr expr;           // its value, or a conditional's condition
        uint32_t blocks = 0, after = 0;
        Branch branch[2];
    };
    // What a word's value was found to be: an operator of a kind, no operator, a conditional
    // (`number`) or return.
    struct Fact {
        enum Kind : uint8_t { op, plain, conditional, return_, callee };
        Kind kind;
        uint8_t number;      // an operator's Fast kind, a conditional's number
        uint32_t word;       // in `cells`
        uint32_t value = 0;  // callee: the function the word holds, in `cells`
    };
    NodeId node = 0;
    uint32_t head = 0;
    NodeId context = 0;   // the function's, whose words are read from the call's values
    uint32_t runs = 0;    // stack::g_runs when the cells and facts were last found to hold
    uint32_t parses = 0;  // decodings of this body, its cells or facts having changed
    bool usable = false;  // its first statement decodes
    std::vector<Segment> segments;
    std::vector<Cell> cells;
    std::vector<Fact> facts;
    std::vector<Op> ops;
    std::vector<Statement> statements;
    // The body as a pure run reads it: its first node, kNone when it is not so read.
    uint32_t pure_root = kNone;
    bool pure_entry = false;  // it calls functions: its outermost call makes the run
    uint32_t pure_drops = 0;  // runs dropped, over every decoding of this body
    std::vector<PureNode> nodes;
    std::vector<uint32_t> lists;  // the statements of blocks, the arguments of calls
    std::vector<PureCallee> callees;
};

constexpr uint32_t kLeafForms = 256;  // a direct-mapped table, by body
constexpr uint32_t kMaxLeafCells = 64;
constexpr uint32_t kMaxLeafParses = 8;  // a body changed this often is read as it is from then on
extern LeafForm g_leaf_forms[kLeafForms];

// The series decoded bodies read, by node (a node sharing a bit with one only costs a check):
// a frameless write to one of them counts in stack::g_runs.
extern uint64_t g_leaf_nodes[64];
inline bool leaf_node(NodeId node) { return (g_leaf_nodes[(node >> 6) & 63] >> (node & 63)) & 1; }

inline LeafForm& leaf_place(NodeId node, uint32_t head) {
    return g_leaf_forms[((node * 0x9E3779B1u) ^ (head * 0x85EBCA6Bu)) >> 24];
}

// Whether a word's context keeps its values on the stack, as a function's does.
inline bool stack_word(const Cell& word) {
    return word.w1 != 0 && word.w3 != context::kUnresolved && context::values_on_stack(word.w1);
}

// Whether what a decoding took from cells and words still holds; a block's cells copied as a
// segment of a decoding; a word's value recorded as a fact; a body decoded afresh
// (fast_leaf_bodies.cpp).
bool leaf_current(const LeafForm& f);
uint32_t add_leaf_segment(LeafForm& f, NodeId node, uint32_t index);
bool add_fact(LeafForm& f, const Segment& g, uint32_t at, LeafForm::Fact::Kind kind, uint8_t number,
              uint32_t value = 0);
void decode_leaf(LeafForm& f, NodeId node, uint32_t head, NodeId context);

// An operand's value: null where its word has none to read.
// Tests in order rather than a jump table, which predicts the few kinds of a body worse.
[[gnu::always_inline]] inline const Cell* leaf_operand(const LeafForm& f, LeafForm::Operand o, const Cell* values) {
    if (o.kind == LeafForm::Operand::own) return values + o.arg;
    if (o.kind == LeafForm::Operand::literal) return &f.cells[o.arg];
    return slot_of(f.cells[o.arg]);
}

// A decoded expression's value in `out`, as read_argument gives it; false, `out` left alone, where
// read_argument would not read it as it was decoded.
[[gnu::always_inline]] inline bool eval_leaf(const LeafForm& f, const LeafForm::Expr& e, const Cell* values,
                                             Cell& out) {
    const Cell* const first = leaf_operand(f, e.first, values);
    if (!first || !type_group::in(kPlainValue, cell::type(*first))) return false;
    if (e.ops == 0) {
        cell::copy(out, *first);
        return true;
    }
    if (!cell::is(*first, TypeId::integer)) return false;
    int32_t value = cell::as_integer(*first);
    bool logic = false;
    for (const LeafForm::Op *op = f.ops.data() + e.first_op, *last = op + e.ops; op != last; ++op) {
        const Cell* const right = leaf_operand(f, op->right, values);
        if (!right || !cell::is(*right, TypeId::integer) ||
            !chain_integer(op->kind, value, cell::as_integer(*right), logic))
            return false;
    }
    cell::copy(out, logic ? cell::logic(value != 0) : cell::integer(value));
    return true;
}

// read_statements over a decoded body whose cells and facts hold, for the call `call`.
[[gnu::always_inline]] inline bool run_leaf(const LeafForm& f, const Cell* cells, uint32_t end, CallValues& call,
                                            Cell& out, Stop& stop) {
    Cell* const values = call.values;
    using Statement = LeafForm::Statement;
    using Branch = LeafForm::Branch;
    Cell value = cell::unset();
    for (const Statement& s : f.statements) {
        Cell read;
        switch (s.kind) {
            case Statement::value:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(value, read);
                continue;
            case Statement::set_own:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(values[f.cells[s.word].w3], read);
                cell::copy(value, read);
                continue;
            case Statement::set_other: {
                // A set over a callable changes facts: read_statements makes it and counts it.
                const Cell& word = f.cells[s.word];
                const Cell* const old = slot_of(word);
                if (!eval_leaf(f, s.expr, values, read) || (old && context::names_call(*old)) ||
                    !context::store_direct(word.w1, word.w3, read))
                    break;
                ++stack::g_runs;  // as read_statements counts a set outside the call's context
                cell::copy(value, read);
                continue;
            }
            case Statement::return_:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(out, read);
                return true;
            case Statement::conditional: {
                if (!eval_leaf(f, s.expr, values, read)) break;
                Choice& c = stop.choice;
                cell::copy(c.condition, read);
                c.blocks = s.blocks;
                c.after = s.after;
                if (s.number == natives::index_of(natives::Native::either))
                    c.chosen = cell::truthy(read) ? s.blocks : s.blocks + 1;
                else
                    c.chosen =
                        cell::truthy(read) == (s.number == natives::index_of(natives::Native::if_)) ? s.blocks : 0;
                if (!c.chosen) {
                    cell::copy(value, cell::none());
                    continue;
                }
                const Branch& b = s.branch[c.chosen - c.blocks];
                if (b.kind == Branch::value && eval_leaf(f, b.expr, values, read)) {
                    cell::copy(value, read);
                    continue;
                }
                if (b.kind == Branch::return_ && eval_leaf(f, b.expr, values, read)) {
                    cell::copy(out, read);
                    return true;
                }
                // The branch as read_statements reads it.
                call.move();
                if (b.kind != Branch::walk) {
                    if (read_value(cells[c.chosen], value)) continue;
                    if (read_return_branch(cells[c.chosen], out)) return true;
                }
                stop.at = s.at;
                stop.branch = true;
                return false;
            }
            case Statement::other: break;
        }
        stop.at = s.at;
        call.move();
        return read_statements(cells, end, call.context, value, out, stop);
    }
    cell::copy(out, value);
    return true;
}

}  // namespace zub::interp::detail
