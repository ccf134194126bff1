// Fast path: decoded leaf bodies (fast_leaf_bodies.h): the table of decodings, and the decoding
// of a body's statements and of the branches they choose.
#include "evaluator/interp/fast_leaf_bodies.h"

#include "evaluator/interp/fast_pure.h"

namespace zub::interp::detail {

// ---- leaf bodies decoded --------------------------------------------------------------------
// read_statements finds again on every call what each cell of a body is and what each word naming
// an operator or a conditional holds. A body is decoded once instead, as read_statements reads it
// then: its expressions' operands (the call's own words, other words, values written as they are)
// and integer operators, its set-words, returns and conditionals with branches that give or return
// a value. What the decoding took from the cells (a copy of the body and of each branch it reads)
// and from words' values (its facts: that an operator's word holds an operator of that kind, that
// a word after an expression holds none, that a conditional's or return's word holds it) is checked
// again only once context::g_changes has moved, which every change that could undo one counts (a
// native, action or routine called, code run from one, a frameless write to a series, a word set
// to or from a callable). Facts come only from words outside function contexts, whose values
// every call changes. Operands' values are read and checked on every call, as read_statements
// reads them; where one is not what the decoding needs (or an operator overflows),
// read_statements takes the body from the start of that statement, which has set nothing yet.

LeafForm g_leaf_forms[kLeafForms];
uint64_t g_leaf_nodes[64];

namespace {

// Whether a fact still holds.
inline bool fact_holds(const LeafForm& f, const LeafForm::Fact& fact) {
    const Cell& word = f.cells[fact.word];
    switch (fact.kind) {
        case LeafForm::Fact::op: {
            const Cell* const op = op_slot(word);
            return op && static_cast<uint8_t>(op_fast_kind(*op)) == fact.number;
        }
        case LeafForm::Fact::plain: return !op_slot(word);
        case LeafForm::Fact::conditional: return conditional_number(word) == fact.number;
        case LeafForm::Fact::return_: return is_return(slot_of(word));
        case LeafForm::Fact::callee: {
            const Cell* const slot = slot_of(word);
            return slot && std::memcmp(slot, &f.cells[fact.value], sizeof(Cell)) == 0;
        }
    }
    return false;
}

}  // namespace

// Whether what a decoding took from cells and words still holds.
bool leaf_current(const LeafForm& f) {
    for (const Segment& g : f.segments)
        if (!segment_holds(g, f.cells.data())) return false;
    for (const LeafForm::Fact& fact : f.facts)
        if (!fact_holds(f, fact)) return false;
    return true;
}

// Copies the cells of a block from its index to its tail as a segment (or finds the one copied
// already); its place, or kNone when it is too long.
uint32_t add_leaf_segment(LeafForm& f, NodeId node, uint32_t index) {
    for (uint32_t k = 0; k < f.segments.size(); ++k)
        if (f.segments[k].node == node && f.segments[k].index == index) return k;
    SeriesBuffer* const buffer = memory::buffer(node);
    const uint32_t end = buffer->used() / sizeof(Cell);
    if (index > end || end - index > kMaxLeafCells) return LeafForm::kNone;
    const auto first = static_cast<uint32_t>(f.cells.size());
    f.cells.insert(f.cells.end(), buffer->cells() + index, buffer->cells() + end);
    f.segments.push_back({node, index, end - index, first});
    g_leaf_nodes[(node >> 6) & 63] |= uint64_t{1} << (node & 63);
    return static_cast<uint32_t>(f.segments.size() - 1);
}

// Records what a word holds now as a fact; false for a word whose context's values are a call's.
// The call's own words hold no callable as its body is read (its arguments are read in place, its
// locals are none) and the decoded statements set them only to what they read: that one holds no
// operator needs no record.
bool add_fact(LeafForm& f, const Segment& g, uint32_t at, LeafForm::Fact::Kind kind, uint8_t number, uint32_t value) {
    const uint32_t word = g.first + at - g.index;
    if (kind == LeafForm::Fact::plain && f.cells[word].w1 == f.context && f.cells[word].w3 != context::kUnresolved)
        return true;
    if (stack_word(f.cells[word])) return false;
    for (const LeafForm::Fact& fact : f.facts)
        if (fact.kind == kind && fact.word == word && fact.number == number && fact.value == value) return true;
    f.facts.push_back({kind, number, word, value});
    return true;
}

namespace {

// An operand as read_argument reads it: a word (not one holding a callable now, whose call the
// statement leaves to read_statements) or a value written as it is.
bool decode_operand(const Segment& g, const Cell& c, uint32_t at, NodeId context, LeafForm::Operand& out) {
    if (cell::is(c, TypeId::word)) {
        if (const Cell* const slot = slot_of(c); slot && context::names_call(*slot) && c.w1 != context) return false;
        out = c.w3 != context::kUnresolved && c.w1 == context
                  ? LeafForm::Operand{LeafForm::Operand::own, c.w3}
                  : LeafForm::Operand{LeafForm::Operand::word, g.first + at - g.index};
        return true;
    }
    if (!type_group::in(type_traits::g_self_evaluating, cell::type(c)) || !type_group::in(kPlainValue, cell::type(c)))
        return false;
    out = {LeafForm::Operand::literal, g.first + at - g.index};
    return true;
}

// Decodes the expression at `at` of segment `g` as read_argument reads it now: `next` past it.
bool decode_expr(LeafForm& f, const Segment& g, uint32_t at, NodeId context, LeafForm::Expr& e, uint32_t& next) {
    const Cell* const cells = memory::buffer(g.node)->cells();
    const uint32_t end = g.index + g.count;
    if (at >= end || !decode_operand(g, cells[at], at, context, e.first)) return false;
    e.first_op = static_cast<uint32_t>(f.ops.size());
    next = at + 1;
    while (next < end) {
        const Cell* const op = op_slot(cells[next]);
        if (!op) break;
        LeafForm::Op step{op_fast_kind(*op), {}};
        if (step.kind == Fast::none || next + 1 >= end ||
            !decode_operand(g, cells[next + 1], next + 1, context, step.right) ||
            !add_fact(f, g, next, LeafForm::Fact::op, static_cast<uint8_t>(step.kind)))
            return false;
        f.ops.push_back(step);
        next += 2;
    }
    e.ops = static_cast<uint32_t>(f.ops.size()) - e.first_op;
    return next >= end || !cell::is(cells[next], TypeId::word) || add_fact(f, g, next, LeafForm::Fact::plain, 0);
}

// Decodes a conditional's block as read_value or read_return_branch reads it now.
void decode_branch(LeafForm& f, const Cell& block, NodeId context, LeafForm::Branch& b) {
    const uint32_t segment = add_leaf_segment(f, cell::series_node(block), cell::series_index(block));
    if (segment == LeafForm::kNone) return;
    const Segment g = f.segments[segment];
    const Cell* const cells = memory::buffer(g.node)->cells();
    const uint32_t end = g.index + g.count;
    uint32_t at = g.index, next = 0;
    LeafForm::Branch::Kind kind = LeafForm::Branch::value;
    if (at < end && cell::is(cells[at], TypeId::word) && is_return(slot_of(cells[at]))) {
        // `[return x]`: never an odd count of cells, so never read_value's
        if (!add_fact(f, g, at, LeafForm::Fact::return_, 0)) return;
        kind = LeafForm::Branch::return_;
        ++at;
    }
    // A value branch is read_cells': a single operand, or operators after an integer (an odd count).
    if (decode_expr(f, g, at, context, b.expr, next) && next == end) {
        b.kind = kind;
    } else if (g.count % 2 == 0 && (g.count == 0 || !cell::is(cells[g.index], TypeId::word))) {
        b.kind = LeafForm::Branch::walk;  // an even count, and no word to hold return
    }
}

// Decodes the statements of a body from its head, as far as they decode; read_statements takes
// the rest, from the first that does not.
void decode_statements(LeafForm& f, NodeId node, uint32_t head, NodeId context) {
    if (add_leaf_segment(f, node, head) == LeafForm::kNone) return;
    const Segment body = f.segments[0];
    const uint32_t end = body.index + body.count;
    uint32_t at = head;
    while (at < end) {
        const Cell* const cells = memory::buffer(node)->cells();
        const Cell& first = cells[at];
        LeafForm::Statement s;
        s.at = at;
        s.word = at - head;
        uint32_t next = 0;
        if (cell::is(first, TypeId::set_word)) {
            if (first.w3 == context::kUnresolved || first.w1 == 0 ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.kind = first.w1 == context ? LeafForm::Statement::set_own : LeafForm::Statement::set_other;
        } else if (const uint32_t number = conditional_number(first)) {
            if (!add_fact(f, body, at, LeafForm::Fact::conditional, static_cast<uint8_t>(number)) ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.number = static_cast<uint8_t>(number);
            s.blocks = next;
            s.after = next + (number == natives::index_of(natives::Native::either) ? 2 : 1);
            if (s.after > end || !cell::is(cells[next], TypeId::block) || !cell::is(cells[s.after - 1], TypeId::block))
                break;
            // read_choice refuses an operator after the blocks
            if (s.after < end && cell::is(cells[s.after], TypeId::word) &&
                (op_slot(cells[s.after]) || !add_fact(f, body, s.after, LeafForm::Fact::plain, 0)))
                break;
            s.kind = LeafForm::Statement::conditional;
            const Cell blocks[2] = {cells[next], cells[s.after - 1]};
            for (uint32_t k = 0; k < s.after - s.blocks; ++k) decode_branch(f, blocks[k], context, s.branch[k]);
            next = s.after;
        } else if (cell::is(first, TypeId::word) && is_return(slot_of(first))) {
            if (!add_fact(f, body, at, LeafForm::Fact::return_, 0) ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.kind = LeafForm::Statement::return_;
            f.statements.push_back(s);
            f.usable = true;
            return;  // nothing after it is read
        } else {
            // A word holding a conditional or return is taken above; one holding anything else
            // callable fails the read of its value.
            if (!decode_expr(f, body, at, context, s.expr, next)) break;
            s.kind = LeafForm::Statement::value;
        }
        f.statements.push_back(s);
        at = next;
    }
    f.usable = !f.statements.empty();
    if (at < end) {
        LeafForm::Statement rest;
        rest.at = at;
        f.statements.push_back(rest);
    }
}

}  // namespace

// Decodes a function's body afresh: its statements for read_body and, when they decode, the whole
// body for pure runs.
void decode_leaf(LeafForm& f, NodeId node, uint32_t head, NodeId context) {
    ZUB_ASSERT(!g_walk);
    if (f.node != node || f.head != head || f.context != context) f.pure_drops = 0;
    f.node = node;
    f.head = head;
    f.context = context;
    f.runs = context::g_changes;
    f.segments.clear();
    f.cells.clear();
    f.facts.clear();
    f.ops.clear();
    f.statements.clear();
    f.usable = false;
    f.nodes.clear();
    f.lists.clear();
    f.callees.clear();
    f.pure_root = LeafForm::kNone;
    f.pure_entry = false;
    decode_statements(f, node, head, context);
    if (f.usable) decode_pure(f, node, head);
}

}  // namespace zub::interp::detail
