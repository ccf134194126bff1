// Compiling blocks into forms and running them; the model is described in form.h.
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "datatypes/map.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"
#include "evaluator/interp/lean.h"
#include "evaluator/loops.h"

namespace zub::interp::detail {
namespace form {

std::vector<std::unique_ptr<Form>> g_forms;
std::vector<uint32_t> g_free;
uint32_t g_resume_at = 0;
Cell* g_locals = nullptr;

// ---- compiling --------------------------------------------------------------------------------

// The arguments a call of a function takes when they are all evaluated: its plan's, from the cache
// its first call builds, or its spec's before that; -1 for any other function.
inline int32_t evaluated_arity(const Cell& fn) {
    const Cell& cache = function::arg_cache(fn);
    if (!cell::is(cache, TypeId::block)) return plain_arity(fn);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    return plan == Plan::kGeneral ? -1 : static_cast<int32_t>(Plan::arity(plan));
}

// Whether a native or action takes only evaluated arguments (no literal or get-argument), so a
// call of it compiles the same as a call of any other with as many.
inline bool evaluated_only(const Cell& fn) {
    if (!cell::is(fn, TypeId::native) && !cell::is(fn, TypeId::action)) return false;
    const signatures::Shape& shape = shape_of(fn);
    for (uint32_t p = 0; p < shape.fixed; ++p)
        if (shape.param[p].kind != signatures::fetch_evaluated) return false;
    return true;
}

std::vector<uint32_t> g_tops;  // kept from one compiling to the next, with its room

class Compiler {
  public:
    explicit Compiler(Form& f) : f_(f) {}

    // The block's expressions from its index, as a seq node at `at` in the block being compiled.
    uint32_t sequence(const Cell& block, uint32_t at, uint32_t depth);

  private:
    // The expression at `i` with the operators after it (infix): its node, `next` past it; -1
    // where the form cannot go on (its extent is not known here).
    int32_t expression(uint32_t i, bool infix, uint32_t& next, uint32_t depth);
    int32_t operand(uint32_t i, uint32_t& next, uint32_t depth);
    // The call of `fn` at `i`: through the word there, or (`path`) a method through the path there.
    // With an `arity`, a call of a function taking that many evaluated arguments, whatever `fn` is.
    int32_t call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, bool path = false, int32_t arity = -1);
    int32_t branch(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    // The call of what a word of a function's context holds (an argument holding a function): as
    // the call of what it holds now, checked at each call (Node::dynamic). With an `arity`: of the
    // function a set-word before it makes (made_arity), whatever the word holds now.
    int32_t dynamic_call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, int32_t arity = -1);
    int32_t refined(uint32_t i, uint32_t& next, uint32_t depth);
    int32_t loop(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    // A literal block at `at` compiled into the form, as a call's last argument: -1 for anything
    // else, or a word after it (an operator could take the block).
    int32_t block_argument(uint32_t at, uint32_t depth);
    // A block of the form's own (a paren, a branch) compiled into it: its seq, or -1 when it is
    // another form's.
    int32_t inner(const Cell& block, uint32_t at, uint32_t depth);
    int32_t add(Node n) {
        n.block = node_;
        f_.nodes.push_back(n);
        return static_cast<int32_t>(f_.nodes.size() - 1);
    }
    // The op! a word at `i` names when it is one an operator chain takes here; null otherwise.
    const Cell* op_at(uint32_t i) const { return i < end_ ? op_slot(cells_[i]) : nullptr; }
    bool local(const Cell& word);
    // A path of two words claimed by the form, its words kept in the node (Node::two_words).
    void keep_words(Node& n);
    bool claim(NodeId steps);
    bool pick_path(Node& n);
    // The locals the set-words compiled so far set to a function made in place (`f: func [x] [...]`
    // before a loop calling `f`), with the arity of its spec: the reads after them are compiled as
    // calls through them, as the function is made only as the form runs. -1 for another word.
    int32_t made_arity(const Cell& word) const;
    void note_made(const Cell& word, const Node& value);
    struct Made {
        uint32_t slot;
        int32_t arity;
    };
    std::array<Made, 8> made_{};
    uint32_t made_count_ = 0;

    Form& f_;
    std::vector<uint32_t>& tops_ = g_tops;  // the expressions of the seqs being compiled
    NodeId node_ = 0;                       // the block being compiled, its cells (nothing allocates meanwhile) and end
    const Cell* cells_ = nullptr;
    uint32_t end_ = 0;
};

// A word whose value changes unseen by the epoch: one of a function's context, whose values are
// the running call's arguments.
inline bool on_stack(const Cell& word) {
    const NodeId context = word::context_of(word);
    return context && context::values_on_stack(context);
}

// Whether a word of a function's context is read as a local: the first such context met is the
// form's.
bool Compiler::local(const Cell& word) {
    if (!on_stack(word)) return false;
    if (!f_.locals) f_.locals = word::context_of(word);
    return word::context_of(word) == f_.locals && word.w3 != context::kUnresolved;
}

// Whether a path is read as an object's field (Kind::path): words only, the first not naming a
// call (a refinement's path) and the field not holding one (a method's) as far as they hold
// anything yet. Each read checks that it reaches a field holding a value.
bool field_path(const Cell& path) {
    const NodeId node = cell::series_node(path);
    const uint32_t head = cell::series_index(path), end = length_of(node);
    if (end < head + 2) return false;
    for (uint32_t k = head; k < end; ++k)
        if (!cell::is(cells_of(node)[k], TypeId::word)) return false;
    const Cell* first = slot_of(cells_of(node)[head]);
    if (first && context::names_call(*first)) return false;
    const Cell* field = object_path_field(path);
    return !field || type_group::in(kPlainValue, cell::type(*field));
}

// Claims a path's steps, so that a change to the path makes the form stale, as a change to its
// block does: false when another form holds them.
bool Compiler::claim(NodeId steps) {
    SeriesBuffer* const b = memory::buffer(steps);
    if (numbered(b->spare) && b->spare != f_.number) return false;
    b->spare = f_.number;
    b->flags |= series_flag::compiled;
    return true;
}

void Compiler::keep_words(Node& n) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    if (length_of(steps) != head + 2) return;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || !cell::is(cells[1], TypeId::word) || !claim(steps)) return;
    n.two_words = true;
    n.name = cells[0];
    n.symbol = cells[1].w2;
}

constexpr uint32_t kMaxPickSteps = 3;  // the places a pick node takes after its word

// A path of a word then integers or get-words (`b/2`, `b/:i`, `m/:i/:j`), the word not naming a
// call: a pick node, which reads the blocks the word holds in place.
bool Compiler::pick_path(Node& n) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    const uint32_t length = length_of(steps);
    if (length < head + 2 || length > head + 1 + kMaxPickSteps) return false;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || cells[0].w3 == context::kUnresolved) return false;
    const Cell* first = slot_of(cells[0]);
    if (!first || context::names_call(*first)) return false;
    for (uint32_t s = 1; s < length - head; ++s) {
        if (cell::is(cells[s], TypeId::integer)) continue;
        if (!cell::is(cells[s], TypeId::get_word) || cells[s].w3 == context::kUnresolved || !slot_of(cells[s]))
            return false;
        n.by_word = true;
    }
    if (!claim(steps)) return false;
    n.steps = static_cast<uint8_t>(length - head - 1);
    if (n.steps == 1) {
        if (n.by_word) {
            n.path = cells[1];
            cell::set_type(n.path, TypeId::word);
        } else {
            n.index = cell::as_integer(cells[1]);
        }
    }
    n.kind = Kind::pick;
    n.name = cells[0];
    n.local = local(cells[0]);
    return true;
}

const Cell* pick_map(const Node& n, const Cell& map) {
    const Cell* key = slot_of(n.path);
    if (!key) return nullptr;
    const Cell* item = map::lean_value(map, *key);
    return item && type_group::in(kPlainValue, cell::type(*item)) ? item : nullptr;
}

const Cell* pick_steps(const Node& n, const Cell* holder) {
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    for (uint32_t s = 0;; ++s) {
        int32_t k;
        if (cell::is(steps[s], TypeId::integer)) {
            k = cell::as_integer(steps[s]);
        } else {
            const Cell* place = slot_of(steps[s]);
            if (!place || !cell::is(*place, TypeId::integer)) return nullptr;
            k = cell::as_integer(*place);
        }
        const Cell* item = pick_place(*holder, k);
        if (s + 1 == n.steps) return item;
        if (!cell::is(*item, TypeId::block)) return nullptr;
        holder = item;
    }
}

int32_t Compiler::made_arity(const Cell& word) const {
    for (uint32_t k = 0; k < made_count_; ++k)
        if (made_[k].slot == word.w3) return made_[k].arity;
    return -1;
}

void Compiler::note_made(const Cell& word, const Node& value) {
    int32_t arity = -1;
    if (value.kind == Kind::builtin && cell::is(value.value, TypeId::native)) {
        const uint32_t number = native::entry_number(value.value);
        const Node& spec = f_.nodes[f_.kids[value.kid]];
        if (number == natives::index_of(natives::Native::does) || number == natives::index_of(natives::Native::has)) {
            arity = 0;
        } else if ((number == natives::index_of(natives::Native::func) ||
                    number == natives::index_of(natives::Native::function)) &&
                   spec.kind == Kind::value && cell::is(spec.value, TypeId::block)) {
            arity = spec_arity(cell::series_node(spec.value), cell::series_index(spec.value));
        }
    }
    uint32_t k = 0;
    while (k < made_count_ && made_[k].slot != word.w3) ++k;
    if (arity < 0) {
        if (k < made_count_) made_[k] = made_[--made_count_];  // set to something else: read again
        return;
    }
    if (k == made_count_) {
        if (made_count_ == made_.size()) return;
        ++made_count_;
    }
    made_[k] = Made{word.w3, arity};
}

uint32_t Compiler::sequence(const Cell& block, uint32_t at, uint32_t depth) {
    const NodeId saved_node = node_;
    const Cell* const saved_cells = cells_;
    const uint32_t saved_end = end_;
    node_ = cell::series_node(block);
    cells_ = cells_of(node_);
    end_ = length_of(node_);
    // The block's expressions are gathered above those of the blocks holding it, then moved to kids.
    const size_t first = tops_.size();
    uint32_t i = cell::series_index(block);
    while (i < end_) {
        uint32_t next;
        const int32_t n = expression(i, true, next, depth);
        if (n < 0) break;
        tops_.push_back(static_cast<uint32_t>(n));
        i = next;
    }
    const size_t size = tops_.size() - first;
    Node s{Kind::seq};
    s.value = block;
    s.kid = static_cast<uint32_t>(f_.kids.size());
    s.size = static_cast<uint32_t>(size);
    s.pure = size == 1 && i == end_ && f_.nodes[tops_[first]].pure;
    s.whole = i == end_;
    s.stop = i;
    f_.kids.insert(f_.kids.end(), tops_.begin() + static_cast<std::ptrdiff_t>(first), tops_.end());
    tops_.resize(first);
    node_ = saved_node;
    cells_ = saved_cells;
    end_ = saved_end;
    s.src = at;
    s.end = at + 1;
    return static_cast<uint32_t>(add(s));
}

int32_t Compiler::inner(const Cell& block, uint32_t at, uint32_t depth) {
    SeriesBuffer* const b = memory::buffer(cell::series_node(block));
    if (numbered(b->spare) && b->spare != f_.number) return -1;
    b->spare = f_.number;
    b->flags |= series_flag::compiled;
    return static_cast<int32_t>(sequence(block, at, depth + 1));
}

int32_t Compiler::expression(uint32_t i, bool infix, uint32_t& next, uint32_t depth) {
    int32_t left = operand(i, next, depth);
    if (left < 0 || !infix) return left;
    while (const Cell* slot = op_at(next)) {
        const Cell target = op_target(*slot);
        if (on_stack(cells_[next])) return -1;
        if (!cell::is(target, TypeId::native) && !cell::is(target, TypeId::action)) return -1;
        if (shape_of(target).fixed != 2) return -1;
        const uint32_t at = next;
        uint32_t after;
        const int32_t right = operand(at + 1, after, depth + 1);
        if (right < 0) return -1;
        Node n{Kind::op};
        n.fast = fast_kind(target);
        n.pure = n.fast != Fast::none && f_.nodes[left].pure && f_.nodes[right].pure;
        n.src = i;
        n.end = after;
        n.kid = static_cast<uint32_t>(f_.kids.size());
        f_.kids.push_back(static_cast<uint32_t>(left));
        f_.kids.push_back(static_cast<uint32_t>(right));
        n.value = target;
        n.name = cells_[at];
        left = add(n);
        next = after;
    }
    // A word of a function's context after the expression may hold an operator at some call.
    if (next < end_ && cell::is(cells_[next], TypeId::word) && on_stack(cells_[next])) f_.nodes[left].guard = true;
    return left;
}

int32_t Compiler::operand(uint32_t i, uint32_t& next, uint32_t depth) {
    if (i >= end_ || depth > kMaxDepth) return -1;
    const Cell c = cells_[i];
    next = i + 1;
    Node n{Kind::value};
    n.src = i;
    n.end = i + 1;
    n.value = c;
    const TypeId t = cell::type(c);
    n.pure = true;  // a value, or a word's read, unless it turns out to be more below
    if (type_group::in(type_traits::g_self_evaluating, t)) return add(n);
    switch (t) {
        case TypeId::word: {
            const Cell* slot = slot_of(c);
            if (!slot) return -1;
            const Cell v = *slot;
            if (const int32_t arity = made_arity(c); arity >= 0 && !context::names_call(v) && local(c))
                return dynamic_call(i, v, next, depth, arity);
            // A word with no value yet is read as one that will have one (a loop's word, a value set
            // later): a read that finds none, or a call, goes on plainly.
            if (type_group::in(kPlainValue, cell::type(v)) || (cell::is(v, TypeId::unset) && !on_stack(c))) {
                n.kind = local(c) ? Kind::local : Kind::word;
                return add(n);
            }
            if (cell::is(v, TypeId::op) || cell::is(v, TypeId::routine)) return -1;
            if (on_stack(c)) return dynamic_call(i, v, next, depth);
            if (cell::is(v, TypeId::native)) {
                const uint32_t number = native::entry_number(v);
                if (number == kIf || number == kUnless || number == kEither) {
                    if (const int32_t b = branch(i, v, next, depth); b >= 0) return b;
                } else if (number == kWhile || number == kUntil || number == kLoop || number == kRepeat ||
                           number == kForever) {
                    if (const int32_t l = loop(i, v, next, depth); l >= 0) return l;
                }
            }
            return call(i, v, next, depth);
        }
        case TypeId::lit_word: cell::set_type(n.value, TypeId::word); return add(n);
        case TypeId::get_word: n.kind = Kind::get_word; return add(n);
        case TypeId::set_word:
        case TypeId::set_path: {
            n.pure = false;
            uint32_t after;
            const int32_t value = expression(i + 1, true, after, depth + 1);
            if (value < 0) return -1;
            if (t == TypeId::set_word) {
                n.kind = Kind::set_word;
                n.local = local(c);
                if (n.local) note_made(c, f_.nodes[value]);
            } else {
                n.kind = Kind::set_path;
                keep_words(n);
            }
            n.end = next = after;
            n.kid = static_cast<uint32_t>(f_.kids.size());
            f_.kids.push_back(static_cast<uint32_t>(value));
            return add(n);
        }
        case TypeId::paren: {
            const int32_t seq = inner(c, i, depth);
            if (seq >= 0) return seq;
            n.kind = Kind::generic;
            n.pure = false;
            return add(n);
        }
        case TypeId::path:
            if (field_path(c)) {
                n.kind = Kind::path;
                keep_words(n);
                return add(n);
            }
            if (pick_path(n)) return add(n);
            if (const int32_t m = refined(i, next, depth); m >= 0) return m;
            next = i + 1;
            if (const Cell* field = object_path_field(c); field && cell::is(*field, TypeId::function)) {
                if (const int32_t m = call(i, *field, next, depth, true); m >= 0) return m;
                next = i + 1;
            }
            [[fallthrough]];
        case TypeId::get_path:
        case TypeId::lit_path:
            // One cell each; a path may call, so a path is walked too, its end checked as it ends.
            n.kind = Kind::generic;
            n.pure = false;
            return add(n);
        default: return -1;
    }
}

int32_t Compiler::call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, bool path, int32_t arity) {
    Node n{Kind::builtin};
    n.src = i;
    n.value = fn;
    n.name = cells_[i];
    if (path) {
        // A method is named by its field's word, as the walk names its frame.
        if (!cell::is(fn, TypeId::function)) return -1;
        const NodeId steps = cell::series_node(cells_[i]);
        n.path = cells_[i];
        n.name = cells_of(steps)[length_of(steps) - 1];
    }
    std::array<int32_t, 16> args;
    uint32_t count = 0;
    uint32_t at = i + 1;
    if (cell::is(fn, TypeId::function) || arity >= 0) {
        if (arity < 0) arity = evaluated_arity(fn);
        if (arity < 0 || static_cast<uint32_t>(arity) > args.size()) return -1;
        n.kind = Kind::function;
        count = static_cast<uint32_t>(arity);
        for (uint32_t k = 0; k < count; ++k) {
            if ((args[k] = expression(at, true, at, depth + 1)) < 0) return -1;
        }
    } else if (cell::is(fn, TypeId::native) || cell::is(fn, TypeId::action)) {
        const signatures::Shape& shape = shape_of(fn);
        if (shape.fixed > args.size()) return -1;
        count = shape.fixed;
        for (uint32_t p = 0; p < count; ++p) {
            const uint32_t kind = shape.param[p].kind;
            if (kind == signatures::fetch_evaluated) {
                if ((args[p] = expression(at, true, at, depth + 1)) < 0) return -1;
                continue;
            }
            if (at >= end_) return -1;
            Node a{Kind::value};
            a.src = at;
            a.end = at + 1;
            a.value = cells_[at];
            const TypeId t = cell::type(a.value);
            if (kind == signatures::fetch_quoted &&
                (t == TypeId::paren || t == TypeId::get_word || t == TypeId::get_path))
                a.kind = Kind::get_arg;
            args[p] = add(a);
            ++at;
        }
    } else {
        return -1;
    }
    n.count = static_cast<uint8_t>(count);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (uint32_t k = 0; k < count; ++k) f_.kids.push_back(static_cast<uint32_t>(args[k]));
    n.end = next = at;
    n.lean = lean_action(fn) && count <= 3;
    for (uint32_t k = 0; k < count && n.lean; ++k) n.lean = f_.nodes[args[k]].pure;
    // A lean call that only reads is itself read in place, as an argument or operand.
    n.pure = n.lean && kLeanActions[native::entry_number(fn) - 1] == actions::Lean::reads;
    return add(n);
}

// A native's or action's call through a path of refinements (`take/last`, `copy/part`): its
// arguments in the order written, each refinement's after the fixed ones, each evaluated, to be
// laid in its parameter's place as the plain road lays them. -1 for anything else (a refinement
// named twice or not the callable's, a get-word, quoted arguments), which the path call walks.
int32_t Compiler::refined(uint32_t i, uint32_t& next, uint32_t depth) {
    const NodeId steps = cell::series_node(cells_[i]);
    const uint32_t head = cell::series_index(cells_[i]);
    const uint32_t length = length_of(steps);
    if (length < head + 2) return -1;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || cells[0].w3 == context::kUnresolved) return -1;
    const Cell* fn = slot_of(cells[0]);
    if (!fn || (!cell::is(*fn, TypeId::native) && !cell::is(*fn, TypeId::action))) return -1;
    const signatures::Shape& shape = shape_of(*fn);
    std::array<int32_t, kMaxRefinements> refinements;
    refinements.fill(-1);
    std::array<uint32_t, 16> slots;
    uint32_t count = 0;
    for (uint32_t p = 0; p < shape.fixed; ++p) {
        if (shape.param[p].kind != signatures::fetch_evaluated || count == slots.size()) return -1;
        slots[count++] = p;
    }
    for (uint32_t s = 1; s < length - head; ++s) {
        if (!cell::is(cells[s], TypeId::word)) return -1;
        const symbol::Id wanted = symbol::resolve(word::symbol_of(cells[s]));
        uint32_t r = 0;
        while (r < shape.refinements && symbol::resolve(shape.refinement[r].word) != wanted) ++r;
        if (r == shape.refinements || refinements[r] != -1) return -1;
        const signatures::Refinement& ref = shape.refinement[r];
        for (uint32_t k = 0; k < ref.count; ++k) {
            if (shape.param[ref.first + k].kind != signatures::fetch_evaluated || count == slots.size()) return -1;
            slots[count++] = ref.first + k;
        }
        refinements[r] = ref.first;
    }
    if (!claim(steps)) return -1;
    std::array<int32_t, 16> args;
    uint32_t at = i + 1;
    for (uint32_t k = 0; k < count; ++k)
        if ((args[k] = expression(at, true, at, depth + 1)) < 0) return -1;
    Node n{Kind::builtin};
    n.src = i;
    n.end = next = at;
    n.value = *fn;
    n.name = cells[0];
    n.count = static_cast<uint8_t>(count);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (uint32_t k = 0; k < count; ++k) f_.kids.push_back(static_cast<uint32_t>(args[k]));
    n.refs = static_cast<uint32_t>(f_.refs.size()) + 1;
    f_.refs.insert(f_.refs.end(), refinements.begin(), refinements.begin() + shape.refinements);
    f_.refs.insert(f_.refs.end(), slots.begin(), slots.begin() + count);
    return add(n);
}

int32_t Compiler::dynamic_call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, int32_t arity) {
    if (arity < 0 && !cell::is(fn, TypeId::function) && !evaluated_only(fn)) return -1;
    const int32_t n = call(i, fn, next, depth, false, arity);
    if (n >= 0) f_.nodes[n].dynamic = true;
    return n;
}

// if, unless and either whose blocks are written in place: the condition, then the blocks compiled
// into the form. -1 for any other shape, which is an ordinary call.
int32_t Compiler::branch(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const uint32_t blocks = native::entry_number(fn) == kEither ? 2 : 1;
    uint32_t at;
    const int32_t condition = expression(i + 1, true, at, depth + 1);
    if (condition < 0) return -1;
    std::array<int32_t, 2> seqs;
    for (uint32_t k = 0; k < blocks; ++k) {
        if ((seqs[k] = block_argument(at + k, depth)) < 0) return -1;
    }
    Node n{Kind::branch};
    n.src = i;
    n.end = next = at + blocks;
    n.value = fn;
    n.name = cells_[i];
    n.count = static_cast<uint8_t>(blocks + 1);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    f_.kids.push_back(static_cast<uint32_t>(condition));
    for (uint32_t k = 0; k < blocks; ++k) f_.kids.push_back(static_cast<uint32_t>(seqs[k]));
    return add(n);
}

int32_t Compiler::block_argument(uint32_t at, uint32_t depth) {
    if (at >= end_ || !cell::is(cells_[at], TypeId::block) || op_at(at + 1)) return -1;
    return inner(cells_[at], at, depth);
}

// The loops whose blocks are written in place: their arguments, the blocks compiled into the
// form. -1 for any other shape, which is an ordinary call.
int32_t Compiler::loop(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const uint32_t number = native::entry_number(fn);
    std::array<int32_t, 3> args;
    uint32_t count = 0;
    uint32_t at = i + 1;
    if (number == kRepeat) {
        if (at >= end_ || !cell::is(cells_[at], TypeId::word)) return -1;
        Node word{Kind::value};
        word.src = at;
        word.end = at + 1;
        word.value = cells_[at++];
        args[count++] = add(word);
    }
    if (number == kRepeat || number == kLoop) {
        if ((args[count++] = expression(at, true, at, depth + 1)) < 0) return -1;
    }
    for (uint32_t blocks = number == kWhile ? 2 : 1; blocks > 0; --blocks) {
        if ((args[count++] = block_argument(at++, depth)) < 0) return -1;
    }
    Node n{Kind::loop};
    n.src = i;
    n.end = next = at;
    n.value = fn;
    n.name = cells_[i];
    n.count = static_cast<uint8_t>(count);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (uint32_t k = 0; k < count; ++k) f_.kids.push_back(static_cast<uint32_t>(args[k]));
    return add(n);
}

// ---- reading in place ------------------------------------------------------------------------

// Whether a node may have run code, after which the epoch is read again.
inline bool may_run(const Node& n) {
    return n.kind != Kind::value && n.kind != Kind::word && n.kind != Kind::local && n.kind != Kind::get_word &&
           n.kind != Kind::path && n.kind != Kind::pick;
}

// The value a simple operand gives, read in place; false when it must be evaluated (a word
// holding a value that is not given as it is, which raises or calls).
[[gnu::always_inline]] inline bool read_operand(const Node& n, Cell& out) {
    if (n.kind == Kind::value) {
        out = n.value;
        return true;
    }
    if (n.kind == Kind::pick) {
        const Cell* item = read_pick(n, g_locals);
        if (!item) return false;
        out = *item;
        return true;
    }
    const Cell* slot = n.kind == Kind::local && g_locals ? g_locals + n.value.w3
                       : n.kind == Kind::path            ? node_field_value(n)
                                                         : slot_of(n.value);
    if (!slot) return false;
    if (n.kind != Kind::get_word && !type_group::in(kPlainValue, cell::type(*slot))) return false;
    out = *slot;
    return true;
}

// A pure node's value read in place: what evaluating it would give, when that runs nothing (no
// call, no error, no walk): its words hold values a word gives as it is, its operators are
// answered in place, its paren's block is as it was compiled. False otherwise, nothing done:
// reading changed nothing, so evaluating it the general way instead is the same evaluation.
//
// Readers of operators by their operands' kinds: a value and a local read inline, any other
// through its own reader.
enum class Operand : uint8_t { value, local, word, path, other };

template <Operand kind>
[[gnu::always_inline]] inline bool read_as(const Node& n, Cell& out) {
    if constexpr (kind == Operand::value) {
        out = n.value;
        return true;
    } else if constexpr (kind == Operand::local) {
        if (!g_locals) [[unlikely]]
            return read_operand(n, out);
        const Cell& v = g_locals[n.value.w3];
        if (!type_group::in(kPlainValue, cell::type(v))) return false;
        out = v;
        return true;
    } else if constexpr (kind == Operand::word || kind == Operand::path) {
        const Cell* slot = kind == Operand::word ? slot_of(n.value) : node_field_value(n);
        if (!slot || !type_group::in(kPlainValue, cell::type(*slot))) return false;
        out = *slot;
        return true;
    } else {
        return n.read(n, out);
    }
}

template <Operand left, Operand right>
bool read_op(const Node& n, Cell& out) {
    Cell r;
    return read_as<left>(*n.child[0], out) && read_as<right>(*n.child[1], r) && number_result(n.fast, out, r);
}

inline Operand operand_kind(const Node& n) {
    switch (n.kind) {
        case Kind::value: return Operand::value;
        case Kind::local: return Operand::local;
        case Kind::word: return Operand::word;
        case Kind::path: return Operand::path;
        default: return Operand::other;
    }
}

template <Operand left>
Reader op_reader(Operand right) {
    switch (right) {
        case Operand::value: return read_op<left, Operand::value>;
        case Operand::local: return read_op<left, Operand::local>;
        case Operand::word: return read_op<left, Operand::word>;
        case Operand::path: return read_op<left, Operand::path>;
        default: return read_op<left, Operand::other>;
    }
}

// Whether the word after a guarded node holds an operator now, which takes the node's value.
inline bool operator_after(const Node& n) {
    return n.end < length_of(n.block) && op_slot(cells_of(n.block)[n.end]) != nullptr;
}

// A lean call that only reads (Node::lean, Lean::reads), read in place.
bool read_lean(const Node& n, Cell& out) {
    Cell args[3];
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !a.read(a, args[p])) return false;
    }
    return actions::lean(static_cast<Slot>(native::entry_number(n.value) - 1), args, out);
}

bool read_seq(const Node& n, Cell& out) {
    return length_of(cell::series_node(n.value)) == n.stop && n.child[0]->read(*n.child[0], out);
}

// The reader of a pure node, its children's made first.
Reader reader(Node& n) {
    switch (n.kind) {
        case Kind::op: {
            for (uint32_t k = 0; k < 2; ++k) {
                Node& c = const_cast<Node&>(*n.child[k]);
                if (!c.read) c.read = reader(c);
            }
            const Operand right = operand_kind(*n.child[1]);
            switch (operand_kind(*n.child[0])) {
                case Operand::value: return op_reader<Operand::value>(right);
                case Operand::local: return op_reader<Operand::local>(right);
                case Operand::word: return op_reader<Operand::word>(right);
                case Operand::path: return op_reader<Operand::path>(right);
                default: return op_reader<Operand::other>(right);
            }
        }
        case Kind::seq: {
            Node& c = const_cast<Node&>(*n.child[0]);
            if (!c.read) c.read = reader(c);
            return read_seq;
        }
        case Kind::builtin:
            for (uint32_t k = 0; k < n.count; ++k) {
                Node& c = const_cast<Node&>(*n.child[k]);
                if (!c.read) c.read = reader(c);
            }
            return read_lean;
        default: return read_operand;
    }
}

// Compiles the block from its index as it now stands into `f`.
void compile(Form& f, const Cell& block) {
    f.nodes.clear();
    f.kids.clear();
    f.links.clear();
    f.leaves.clear();
    f.outer.clear();
    f.refs.clear();
    f.block = cell::series_node(block);
    f.head = cell::series_index(block);
    f.length = length_of(f.block);
    f.epoch = context::g_epoch;
    f.locals = 0;
    // Room for the nodes of most blocks at once (an operand or an operator a cell, a seq a block):
    // growing the vector a node at a time cost more than compiling a small body.
    g_tops.clear();
    const uint32_t cells = f.length > f.head ? f.length - f.head : 0;  // an index past the tail has none
    f.nodes.reserve(cells + 8);
    f.kids.reserve(cells + 8);
    Compiler c(f);
    f.root = c.sequence(block, f.head, 0);
    f.empty = f.nodes[f.root].size == 0;
    // The nodes no longer move: children are reached by pointer from here on.
    f.links.resize(f.kids.size());
    for (size_t k = 0; k < f.kids.size(); ++k) f.links[k] = &f.nodes[f.kids[k]];
    for (Node& n : f.nodes) {
        n.child = f.links.data() + n.kid;
        n.runs = may_run(n);
        if (n.pure) n.read = reader(n);
        if (n.kind == Kind::seq)
            for (uint32_t k = 0; k < n.size; ++k) f.nodes[f.kids[n.kid + k]].seq = &n;
    }
    mark_closed(f);
}

// ---- running ----------------------------------------------------------------------------------

Status run(const Form& f, const Node& n);

// run with the commonest leaves taken here, ahead of the jump through run's switch: a value, a
// local holding one, and what reads in place.
[[gnu::always_inline]] inline Status eval_node(const Form& f, const Node& n) {
    if (n.kind == Kind::local && g_locals) {
        const Cell& v = g_locals[n.value.w3];
        if (type_group::in(kPlainValue, cell::type(v))) [[likely]] {
            stack::push(v);
            return Status::normal;
        }
    } else if (n.kind == Kind::value) {
        stack::push(n.value);
        return Status::normal;
    } else if (n.pure) {
        if (Cell v; n.read(n, v)) {
            stack::push(v);
            return Status::normal;
        }
    }
    return run(f, n);
}

// Walks one expression from the node's first cell, no operators: what the node stands for.
[[gnu::noinline]] Status walk_node(const Node& n) {
    Source s{n.block, n.src};
    ZUB_PASS(expression(s, false));
    if (s.index == n.end) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

// The same for a read that met a call (a word or field that names one now): what follows goes on
// plainly, as the call may have changed what the form took as settled while the epoch, which a
// read does not check, moved.
[[gnu::noinline]] Status walk_read(const Node& n) {
    Source s{n.block, n.src};
    ZUB_PASS(expression(s, false));
    g_resume_at = s.index;
    return Status::resume;
}

// After an expression in a place that takes its operators (a block's, an argument's, a
// set-word's): when it went on plainly, or ran code that changed what words name, or a word after
// it may hold an operator, the operators after it are taken plainly, and Status::resume then says
// where the expression ends (g_resume_at).
[[gnu::always_inline]] inline Status after_infix(const Form& f, const Node& a, Status st) {
    if (st == Status::normal) [[likely]] {
        if ((!a.runs || f.epoch == context::g_epoch) && !a.guard) [[likely]]
            return Status::normal;
        g_resume_at = a.end;
    } else if (st != Status::resume) {
        return st;
    }
    Source s{a.block, g_resume_at};
    ZUB_PASS(operators(s));
    if (s.index == a.end && st == Status::normal && f.epoch == context::g_epoch) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

// The operators after an operand from `at` on in `block`, plainly, the operand's value on top.
[[gnu::noinline]] Status resume_operators(NodeId block, uint32_t at) {
    Source s{block, at};
    ZUB_PASS(operators(s));
    g_resume_at = s.index;
    return Status::resume;
}

// A builtin's call from argument `p` on, by the plain road's fetch, its frame marked and the
// arguments before `p` on the stack.
[[gnu::noinline]] Status resume_builtin(const Node& n, uint32_t p, uint32_t at, Cell* start) {
    const signatures::Shape& shape = shape_of(n.value);
    Source s{n.block, at};
    for (; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        const Status st = fetch(s, param.kind, param.types, n.name, param.word, false, false);
        if (st != Status::normal) return abandon(start, st);
    }
    for (p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    ZUB_PASS(enter_builtin(n.value, start));
    g_resume_at = s.index;
    return Status::resume;
}

// A lean call: an action whose arguments are read in place, decided by its lean road, which raises
// nothing, runs no code and makes nothing anyone could see; no frame, nothing pushed but its value.
// False, nothing done, where an argument or the road says no.
[[gnu::always_inline]] inline bool lean_builtin(const Node& n) {
    Cell args[3];
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        if (!a.pure || (a.guard && operator_after(a)) || !a.read(a, args[p])) return false;
    }
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    Cell out;
    if (!actions::lean(slot, args, out)) return false;
    stack::push(out);
    return true;
}

// A native's or action's call begun as the plain road begins it: the depth checked, the callable
// pushed, its frame marked over its arguments to come. Where its result goes.
inline Cell* begin_call(const Node& n) {
    depth::check();
    Cell* const start = stack::push(n.value);
    mark_call(n.value, n.name, start + 1);
    return start;
}

// A call through a path of refinements from argument `p` on, by the plain road's fetch, its frame
// marked and the arguments before `p` laid out: each refinement's argument fetched above them,
// then put in its parameter's place.
[[gnu::noinline]] Status resume_refined(const Form& f, const Node& n, uint32_t p, uint32_t at, Cell* start) {
    const signatures::Shape& shape = shape_of(n.value);
    const int32_t* const refinements = f.refs.data() + n.refs - 1;
    const int32_t* const slots = refinements + shape.refinements;
    Source s{n.block, at};
    for (; p < n.count; ++p) {
        if (p == shape.fixed)
            for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
        const signatures::Param& param = shape.param[slots[p]];
        const Status st = fetch(s, signatures::fetch_evaluated, param.types, n.name, param.word, false, false);
        if (st != Status::normal) return abandon(start, st);
        if (p >= shape.fixed) g_args[slots[p]] = *--g_top;
    }
    if (n.count == shape.fixed)
        for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
    ZUB_PASS(enter_builtin(n.value, start, refinements));
    g_resume_at = s.index;
    return Status::resume;
}

// A call through a path of refinements: fixed arguments pushed, the rest of the parameters none,
// then each refinement's argument fetched above them and put in its place, as the plain road
// fetches a path's refinements.
[[gnu::noinline]] Status run_refined(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    const int32_t* const refinements = f.refs.data() + n.refs - 1;
    const int32_t* const slots = refinements + shape.refinements;
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        if (p == shape.fixed)
            for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[slots[p]];
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal && st != Status::resume) [[unlikely]]
            return abandon(start, st);
        check(n.name, g_top[-1], param.mask, param.word);
        if (p >= shape.fixed) g_args[slots[p]] = *--g_top;
        if (st == Status::resume) [[unlikely]]
            return resume_refined(f, n, p + 1, g_resume_at, start);
    }
    if (n.count == shape.fixed)
        for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
    return enter_builtin(n.value, start, refinements);
}

[[gnu::noinline]] Status run_builtin(const Form& f, const Node& n) {
    if (n.refs) return run_refined(f, n);
    if (n.lean && lean_builtin(n)) return Status::normal;
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[p];
        if (a.kind == Kind::get_arg) {
            Source s{a.block, a.src};
            const Status st = fetch_other(s, 2, param.types, n.name, param.word, false, false);
            if (st != Status::normal) return abandon(start, st);
            continue;
        }
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check(n.name, g_top[-1], param.mask, param.word);
            return resume_builtin(n, p + 1, g_resume_at, start);
        }
        check(n.name, g_top[-1], param.mask, param.word);
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    return enter_builtin(n.value, start);
}

// The types a function's argument takes, checked as the plain road checks them.
inline void check_argument(const Node& n, int32_t plan, uint32_t k) {
    const ArgWord word{function::context_of(n.value), k};
    if (Plan::default_types(plan)) {
        if (cell::is(g_top[-1], TypeId::unset)) expect_arg(n.name, g_top[-1], word);
    } else {
        check(n.name, g_top[-1], cells_of(cell::series_node(function::arg_cache(n.value)))[k], word);
    }
}

// Counts a run of a form for its length and sets its locals, however it ends.
class Running {
  public:
    explicit Running(Form& f) : f_(f), saved_(g_locals) {
        ++f_.running;
        g_locals = f.locals ? context::entry_of(f.locals).values : nullptr;
    }
    ~Running() {
        --f_.running;
        g_locals = saved_;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    Form& f_;
    Cell* saved_;
};

Form* find(const Cell& block, bool first);

// The body's form when it has one to run as it stands, compiling nothing.
inline Form* current_form(const Cell& body) {
    const NodeId node = cell::series_node(body);
    const uint32_t number = memory::buffer(node)->spare;
    if (!numbered(number)) return nullptr;
    Form* const f = g_forms[number - 1].get();
    if (f->epoch != context::g_epoch || f->block != node || f->head != cell::series_index(body) ||
        f->length != length_of(node) || f->empty)
        return nullptr;
    return f;
}

// The form a function node's callee runs its body by: the one its last call found while that is
// current (a form runs only at its own epoch) and still the body's (forms are kept for other blocks
// once theirs is freed), else the body's own; null while the body has none. A body is compiled by
// enter_function, once the call's values are in place: the compiler reads what the words of the
// function's context hold.
[[gnu::always_inline]] inline Form* callee_form(const Node& n, const Cell& body) {
    Form* c = n.callee;
    if (c && c->epoch == context::g_epoch && c->block == cell::series_node(body)) [[likely]]
        return c;
    return n.callee = current_form(body);
}

Status run_expressions(const Form& f, const Node& seq);

// Whether a call of `fn`, its values laid out at the arguments base, runs closed: a function of the
// program's (the library's report errors at the program's call) whose form reads its own values,
// all of them values a word gives as it is.
inline bool closed_entry(const Form& callee, const Cell& fn, uint32_t arity) {
    if ((fn.header & function::kSystem) || (callee.locals && callee.locals != function::context_of(fn))) return false;
    for (uint32_t k = 0; k < arity; ++k)
        if (!type_group::in(kPlainValue, cell::type(g_args[k]))) return false;
    return callee.outer.empty() || outer_plain(callee);
}

// A function's body over its arguments laid out, and the call left: by the body's form when it has
// one, as run_body would run it.
inline Status enter_function(const Node& n, int32_t plan, Cell* start, stack::Frame* frame) {
    if (const uint32_t locals = Plan::locals(plan)) function::push_refinement_defaults(locals);
    const Cell& body = function::more_at(n.value, function::kBody);
    const bool formed = cell::is(body, TypeId::block) && !trace::g_active;
    Form* callee = formed ? callee_form(n, body) : nullptr;
    if (callee && callee->closed && closed_entry(*callee, n.value, Plan::arity(plan))) {
        frame->flags |= stack::frame_flag::body;
        run_closed(*callee, g_args, *start);
        stack::unwind();  // its frame restores nothing: no values were moved
        g_top = start + 1;
        return Status::normal;
    }
    enter_values(frame, function::context_of(n.value));
    if (formed && !callee && !n.unformed) [[unlikely]]
        callee = n.callee = find(body, true);
    Status st;
    if (callee) [[likely]] {
        frame->flags |= stack::frame_flag::body;
        safe_point();
        try {
            Running running(*callee);
            st = run_expressions(*callee, callee->nodes[callee->root]);
        } catch (const LibraryThrown&) {
            leave_body(frame);
        }
        if (st == Status::normal) [[likely]] {
            cell::copy(*start, g_top[-1]);  // the body's value, the call's
            stack::unwind();
            g_top = start + 1;
            return Status::normal;
        }
        st = body_result(st);
    } else {
        st = n.unformed ? run_body<false, false>(frame, body) : run_body(frame, body);
    }
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

}  // namespace form

// A function's call the plain road makes, run closed when its body's form is closed: as a call
// node's, with no node to keep the form in.
bool call_body_closed(const Cell& fn, int32_t plan, Cell* start, stack::Frame* frame, bool laid) {
    using namespace form;
    // Only a form the body has: one compiled here would read the words of the function's context
    // before the call's values are in place.
    const Cell body = function::more_at(fn, function::kBody);
    if (trace::g_active || Plan::arity(plan) + Plan::locals(plan) > kMaxValues) return false;
    const Form* const callee = current_form(body);
    if (!callee || !closed_entry(*callee, fn, Plan::arity(plan))) return false;
    if (const uint32_t locals = Plan::locals(plan); locals && !laid) function::push_refinement_defaults(locals);
    frame->flags |= stack::frame_flag::body;
    run_closed(*callee, g_args, *start);
    stack::unwind();  // its frame restores nothing: no values were moved
    g_top = start + 1;
    return true;
}

namespace form {

// A function's call from argument `k` on, by the plain road's fetch.
[[gnu::noinline]] Status resume_function(const Node& n, uint32_t k, uint32_t at, Cell* start, stack::Frame* frame) {
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    const NodeId context = function::context_of(n.value);
    Source s{n.block, at};
    for (; k < n.count; ++k) {
        // A copy, read again for each argument: evaluating one may move the cache.
        const Cell types =
            Plan::default_types(plan) ? g_default_types : cells_of(cell::series_node(function::arg_cache(n.value)))[k];
        const Status st = fetch(s, signatures::fetch_evaluated, types, n.name, ArgWord{context, k}, false, false);
        if (st != Status::normal) return abandon(start, st);
    }
    ZUB_PASS(enter_function(n, plan, start, frame));
    g_resume_at = s.index;
    return Status::resume;
}

// The callee of a function node when its calls run closed: a program's function whose form is
// closed and reads its own values, and no more values than a closed call keeps.
inline const Form* closed_callee(const Node& n, int32_t plan) {
    if (trace::g_active || Plan::arity(plan) + Plan::locals(plan) > kMaxValues) return nullptr;
    const Cell body = function::more_at(n.value, function::kBody);
    if (!cell::is(body, TypeId::block)) return nullptr;
    const Form* callee = callee_form(n, body);
    if (!callee || !callee->closed || (n.value.header & function::kSystem)) return nullptr;
    if (callee->locals && callee->locals != function::context_of(n.value)) return nullptr;
    return callee->outer.empty() || outer_plain(*callee) ? callee : nullptr;
}

// The arguments of a function node's call, its frame marked, then its body.
[[gnu::always_inline]] inline Status call_framed(const Form& f, const Node& n, int32_t plan, Cell* start,
                                                 stack::Frame* frame) {
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check_argument(n, plan, k);
            return resume_function(n, k + 1, g_resume_at, start, frame);
        }
        check_argument(n, plan, k);
    }
    return enter_function(n, plan, start, frame);
}

// A method's node: whether its path still reaches the function it was compiled for.
inline bool same_method(const Node& n) {
    if (cell::is(n.path, TypeId::none)) [[likely]]
        return true;
    const Cell* field = object_path_field(n.path);
    return field && std::memcmp(field, &n.value, sizeof(Cell)) == 0;
}

// A function's first call, which builds its argument cache as the walk's does, its frame marked
// first (a function made in a loop is called so once each).
[[gnu::noinline]] Status first_call(const Form& f, const Node& n) {
    if (!same_method(n)) return walk_node(n);
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_plain_function(n.name, start + 1);
    const auto plan = static_cast<int32_t>(function::cache_plan(build_cache(n.value)));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n.count) {
        abandon(start, Status::normal);  // nothing ran: the walk makes the call again
        return walk_node(n);
    }
    return call_framed(f, n, plan, start, frame);
}

[[gnu::noinline]] Status run_call(const Form& f, const Node& n) {
    // The plan the node was compiled for, from the cache its first call builds.
    const Cell& cache = function::arg_cache(n.value);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (!cell::is(cache, TypeId::block) || plan == Plan::kGeneral || Plan::arity(plan) != n.count) [[unlikely]]
        return cell::is(cache, TypeId::block) ? walk_node(n) : first_call(f, n);
    if (!same_method(n)) [[unlikely]]
        return walk_node(n);
    if (const Form* callee = closed_callee(n, plan)) {
        // Its arguments read in place, it runs closed from here, its frame pending like those of
        // the calls it makes.
        Cell own[kMaxValues];
        uint32_t k = 0;
        for (; k < n.count; ++k) {
            const Node& a = *n.child[k];
            if (!a.pure || (a.guard && operator_after(a)) || !a.read(a, own[k]) ||
                !type_group::in(kPlainValue, cell::type(own[k])))
                break;
        }
        if (k == n.count) {
            Cell v;
            call_closed(n, *callee, plan, own, v);
            stack::push(v);
            return Status::normal;
        }
    }
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_plain_function(n.name, start + 1);
    return call_framed(f, n, plan, start, frame);
}

// The slot a word node reads: a local's in the running call's values.
[[gnu::always_inline]] inline const Cell* word_slot(const Node& n) {
    if (n.kind == Kind::local && g_locals) [[likely]]
        return g_locals + n.value.w3;
    return lookup(n.value);
}

// The operator's call, as the plain road makes it: its frame, the right operand fetched in it.
[[gnu::noinline]] Status op_call(const Form& f, const Node& n, Cell* start) {
    const Node& right = *n.child[1];
    depth::check();
    const signatures::Shape& shape = shape_of(n.value);
    mark_call(n.value, n.name, start);
    check(n.name, g_args[0], shape.param[0].mask, shape.param[0].word);
    const Status st = eval_node(f, right);
    if (st != Status::normal && st != Status::resume) return abandon(start, st);
    check(n.name, g_args[1], shape.param[1].mask, shape.param[1].word);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if (number_result(n.fast, g_args[0], g_args[1])) {
        finish(start);
    } else {
        ZUB_PASS(enter_builtin(n.value, start));
    }
    if (st == Status::resume) return resume_operators(n.block, g_resume_at);
    if (right.runs && f.epoch != context::g_epoch) [[unlikely]]
        return resume_operators(n.block, n.end);
    return Status::normal;
}

Status run_op(const Form& f, const Node& n) {
    const Node& left = *n.child[0];
    const Node& right = *n.child[1];
    if (const Status st = eval_node(f, left); st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return st;
        return resume_operators(n.block, g_resume_at);
    }
    if (left.runs && f.epoch != context::g_epoch) [[unlikely]]
        return resume_operators(n.block, left.end);
    Cell* const start = g_top - 1;
    if (right.pure) {
        Cell r;
        if (right.read(right, r) && number_result(n.fast, *start, r)) return Status::normal;
    }
    return op_call(f, n, start);
}

Status run_set_word(const Form& f, const Node& n) {
    Cell* const start = g_top;
    const Node& value = *n.child[0];
    if (n.local && g_locals && value.pure && !value.guard) {
        // A value read in place, set where nothing could see it meanwhile.
        if (Cell v; value.read(value, v)) {
            g_locals[n.value.w3] = v;
            stack::push(v);
            return Status::normal;
        }
    }
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal && st != Status::resume) {
        g_top = start;
        return st;
    }
    if (n.local && g_locals) g_locals[n.value.w3] = *start;  // a call's values: no handler to tell, nothing counted
    else context::store_any(n.value, *start);
    g_top = start + 1;
    return st;
}

// A set-path: its value read in place and stored to a field where no handler is told, with no
// frame; else its frame marked before the value's expression, as the walk marks it.
[[gnu::noinline]] Status run_set_path(const Form& f, const Node& n) {
    Cell* const start = g_top;
    const Node& value = *n.child[0];
    if (Cell v; value.pure && value.read(value, v)) {
        stack::push(v);
        const object::Field* field = node_field(n);
        if (field && object::store_field(*field, *start)) return Status::normal;
        mark_set_path(start);
        Source s{n.block, n.end};
        return store_set_path(n.value, s, start);
    }
    mark_set_path(start);
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal && st != Status::resume) return abandon(start, st);
    Source s{n.block, st == Status::resume ? g_resume_at : n.end};
    ZUB_PASS(store_set_path(n.value, s, start));
    if (st == Status::normal) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

Status run_seq(const Form& f, const Node& n);

// if, unless or either: the native's frame with the condition and the blocks as its arguments,
// then the chosen block run as the native would run it, its value the call's.
[[gnu::noinline]] Status run_branch(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    const Node& condition = *n.child[0];
    Status st = after_infix(f, condition, eval_node(f, condition));
    if (st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return abandon(start, st);
        check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
        return resume_builtin(n, 1, g_resume_at, start);
    }
    check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
    for (uint32_t k = 1; k < n.count; ++k) stack::push(n.child[k]->value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const uint32_t number = native::entry_number(n.value);
    uint32_t chosen;
    if (number == kEither) {
        chosen = cell::truthy_checked(g_args[0]) ? 1 : 2;
    } else if (cell::truthy(g_args[0]) == (number == kIf)) {
        chosen = 1;
    } else {
        g_args[0] = cell::none();
        finish(start);
        return Status::normal;
    }
    st = run_seq(f, *n.child[chosen]);
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = g_top[-1];
    finish(start);
    return Status::normal;
}

// The form of the function a dynamic node calls once it changed kFresh times: a site that is
// passed ever new functions (made by a `func` in a loop, called once or twice each) would compile
// each body for a call or two, which costs more than walking them. So there a body is compiled at
// its third call, walked before (Node::unformed).
constexpr uint8_t kFresh = 4;
[[gnu::noinline]] void late_callee(const Node& n) {
    const Cell body = function::more_at(n.value, function::kBody);
    if (!cell::is(body, TypeId::block) || (n.callee = current_form(body))) {
        n.unformed = false;
        return;
    }
    // Its calls counted on its block while it has no form (the spare's states before a number).
    SeriesBuffer* const b = memory::buffer(cell::series_node(body));
    if (b->spare == 0) b->spare = kSeen;
    else if (b->spare == kSeen) b->spare = kSeenTwice;
    else n.unformed = false;  // its third call: compiled as it begins (enter_function)
}

// A call of what a word of a function's context holds: the callable it was compiled for, or one that
// takes as many evaluated arguments (kept for the calls after: an inline cache of one); anything
// else is walked.
[[gnu::noinline]] Status run_dynamic(const Form& f, const Node& n) {
    const Cell* slot = word::context_of(n.name) == f.locals && g_locals ? g_locals + n.name.w3 : lookup(n.name);
    if (std::memcmp(slot, &n.value, sizeof(Cell)) != 0) {
        const Cell fn = *slot;
        bool same;
        if (n.kind == Kind::function) {
            if (!cell::is(fn, TypeId::function) ||
                (fn.header & function::kSystem) != (n.value.header & function::kSystem))
                return walk_node(n);
            same = evaluated_arity(fn) == static_cast<int32_t>(n.count);
        } else {
            same = evaluated_only(fn) && shape_of(fn).fixed == n.count;
        }
        if (!same) return walk_node(n);
        n.value = fn;
        n.callee = nullptr;
        n.unformed = false;
        if (n.kind == Kind::function) {
            if (n.changes < kFresh) ++n.changes;
            else n.unformed = true;
        }
    }
    if (n.unformed) [[unlikely]]
        late_callee(n);
    return n.kind == Kind::function ? run_call(f, n) : run_builtin(f, n);
}

// A round of a loop node's block once its form is stale: by the form the block then has of its own
// (taken over, kept in `own` for the rounds after), or walked, as the native's rounds would be.
[[gnu::noinline]] Status stale_round(const Node& seq, Form*& own) {
    if (!own || own->epoch != context::g_epoch) own = find(seq.value);
    if (!own) return run_block<Road::plain, true, false>(seq.value, true);
    depth::check();
    safe_point();
    return run_form(*own, true);
}

// A round of a loop node's block, its value in `value`: by its seq while the form stands.
Status loop_round(const Form& f, const Node& seq, Cell& value, Form*& own) {
    const Status st = f.epoch == context::g_epoch ? run_seq(f, seq) : stale_round(seq, own);
    if (st == Status::normal) cell::copy(value, g_top[-1]);
    return st;
}

// while, until, loop, repeat or forever: the native's frame with its arguments, then its rounds as
// the native makes them, each block run by its seq.
[[gnu::noinline]] Status run_loop(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[p];
        if (a.kind == Kind::seq || param.kind != signatures::fetch_evaluated) {
            stack::push(a.value);  // a block, or repeat's word, taken as it is
        } else if (const Status st = after_infix(f, a, eval_node(f, a)); st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check(n.name, g_top[-1], param.mask, param.word);
            return resume_builtin(n, p + 1, g_resume_at, start);
        }
        check(n.name, g_top[-1], param.mask, param.word);
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const Node& body = *n.child[n.count - 1];
    Form* own_body = nullptr;
    Form* own_test = nullptr;
    // Rounds run closed while what their blocks read was found plain and only closed rounds ran.
    std::optional<ClosedRounds> closed;
    bool plain_body = false;
    bool plain_test = false;
    // A block runs by the loop's form while it stands, else by the form it takes over (own).
    const auto closed_round = [&](const Node& seq, Form*& own, bool& plain, Cell& value) {
        const Form* form = &f;
        const Node* block = &seq;
        if (f.epoch != context::g_epoch) {
            if (!own || own->epoch != context::g_epoch) {
                plain = false;
                own = find(seq.value);
                if (!own || (own->locals && own->locals != f.locals)) return false;
            }
            form = own;
            block = &own->nodes[own->root];
        }
        if ((!plain || block->rechecks) &&
            (block->closed_expression == kNotClosed || !ClosedRounds::ready(*form, *block, plain)))
            return false;
        if (!closed) closed.emplace();
        closed->round(*block, value);
        return true;
    };
    const auto run_body = [&](Cell& value) {
        if (closed_round(body, own_body, plain_body, value)) return Status::normal;
        plain_body = plain_test = false;
        return loop_round(f, body, value, own_body);
    };
    Cell value = cell::unset();
    Status st = Status::normal;
    switch (native::entry_number(n.value)) {
        case kWhile: {
            const Node& test = *n.child[0];
            // The common condition, a comparison read in place, runs nothing.
            const auto condition = [&](Cell& truth) {
                if ((test.pure && f.epoch == context::g_epoch && test.read(test, truth)) ||
                    closed_round(test, own_test, plain_test, truth))
                    return Status::normal;
                plain_body = plain_test = false;
                return loop_round(f, test, truth, own_test);
            };
            st = loops::while_rounds(condition, run_body);
            break;
        }
        case kUntil: st = loops::until_rounds(run_body, value); break;
        case kForever: st = loops::rounds(run_body, value, [] { return true; }); break;
        case kLoop: {
            const int32_t count = loops::count_of(g_args[0]);
            if (count <= 0) {
                value = cell::none();
                break;
            }
            int32_t i = 0;
            st = loops::rounds(run_body, value, [&] { return i++ < count; });
            break;
        }
        default: {  // repeat
            const int32_t count = loops::count_of(g_args[1]);
            if (count <= 0) {
                value = cell::none();
                break;
            }
            int32_t i = 0;
            loops::LoopWord word(g_args[0]);
            st = loops::rounds(run_body, value, [&] {
                if (++i > count) return false;
                word.store(cell::integer(i));
                if (!word.direct()) plain_body = false;  // a handler ran
                return true;
            });
        }
    }
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = value;
    finish(start);
    return Status::normal;
}

[[gnu::hot]] Status run(const Form& f, const Node& n) {
    switch (n.kind) {
        case Kind::value: stack::push(n.value); return Status::normal;
        case Kind::word:
        case Kind::local: {
            const Cell* slot = word_slot(n);
            if (type_group::in(kPlainValue, cell::type(*slot))) [[likely]] {
                stack::push(*slot);
                return Status::normal;
            }
            // It names a call now, or holds no value; a word compiled before it named one (as a
            // program's words are, their function's body compiled at its first call) makes its
            // form compile again, the call known.
            if (n.kind == Kind::word) f.epoch = 0;
            return walk_read(n);
        }
        case Kind::get_word: stack::push(*lookup(n.value)); return Status::normal;
        case Kind::set_word: return run_set_word(f, n);
        case Kind::path:
            if (const Cell* field = node_field_value(n); field && type_group::in(kPlainValue, cell::type(*field)))
                [[likely]] {
                stack::push(*field);
                return Status::normal;
            }
            f.epoch = 0;  // no longer such a field, or one holding a call: compiled again
            return walk_read(n);
        case Kind::pick:  // a read that met something else: a call, another type, an error
            return walk_node(n);
        case Kind::set_path: return run_set_path(f, n);
        case Kind::builtin:
            if (n.dynamic) [[unlikely]]
                return run_dynamic(f, n);
            return run_builtin(f, n);
        case Kind::function:
            if (n.dynamic) [[unlikely]]
                return run_dynamic(f, n);
            return run_call(f, n);
        case Kind::op: return run_op(f, n);
        case Kind::branch: return run_branch(f, n);
        case Kind::loop: return run_loop(f, n);
        case Kind::seq: return run_seq(f, n);
        case Kind::get_arg:  // only ever an argument, fetched by its call
        case Kind::generic: return walk_node(n);
    }
    return Status::normal;
}

// A block's expressions by their nodes, from the seq's: the result pushed. The rest of the block
// (what was not compiled, or all after a guard failed) is evaluated plainly.
[[gnu::hot]] Status run_expressions(const Form& f, const Node& seq) {
    PositionScope scope;
    Cell* const base = g_top;
    cell::copy(g_position, seq.value);
    const NodeId block = cell::series_node(seq.value);
    uint32_t at = cell::series_index(seq.value);
    const uint32_t count = seq.size;
    for (uint32_t k = 0; k < count; ++k) {
        const Node& e = *seq.child[k];
        set_position_index(e.src);
        const Status st = e.closed_expression != kNotClosed && run_closed_expression(f, e)
                              ? Status::normal
                              : after_infix(f, e, eval_node(f, e));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) {
                g_top = base;
                return st;
            }
            at = g_resume_at;
            goto rest;
        }
        at = e.end;
        if (k + 1 == count) break;
        g_top = base;
        safe_point();
    }
    // A block compiled to its end ends with its last node unless it changed, which made the form
    // stale.
    if (!seq.whole || (f.epoch != context::g_epoch && at < length_of(block))) {
    rest:
        Source s{block, at};
        if (g_top != base) {
            // An operator after the value so far (cells added while it ran) takes it.
            const Status st = operators(s);
            if (st != Status::normal) {
                g_top = base;
                return st;
            }
        }
        while (!s.at_end()) {
            g_top = base;
            safe_point();
            set_position_index(s.index);
            const Status st = expression(s, true);
            if (st != Status::normal) {
                g_top = base;
                return st;
            }
        }
    }
    if (g_top == base) stack::push(cell::unset());
    return Status::normal;
}

// A paren's or a branch's block, as run_block runs it: the depth checked, a safe point first.
Status run_seq(const Form& f, const Node& n) {
    depth::check();
    safe_point();
    return run_expressions(f, n);
}

// ---- keeping forms -----------------------------------------------------------------------------

// The form of a freed block goes with it (the collector's call); a block the form only claimed
// leaves it. The form is kept, emptied, for the next block compiled: its vectors keep their room,
// so the bodies of functions made again and again (a `func` in a loop) compile with no allocation,
// and a block still claiming its number finds a stale form, never a freed one.
void release(NodeId node, uint32_t number) {
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return;
    Form& f = *g_forms[number - 1];
    if (f.block != node) return;
    f.block = 0;
    f.epoch = 0;
    f.closed = false;
    g_free.push_back(number);
}

// A compiled block changed: the form holding it is stale, and what any form took as settled may
// not hold.
void changed(NodeId node) {
    const uint32_t number = memory::buffer(node)->spare;
    if (numbered(number) && number <= g_forms.size() && g_forms[number - 1]) g_forms[number - 1]->epoch = 0;
    ++context::g_epoch;
}

// The block's form, compiled at its second evaluation (at its first: `first`); null while it has
// none to run, or one that compiled none of its expressions (a block that begins with a call of a
// routine): the walk runs that block without the form's costs.
Form* find(const Cell& block, bool first) {
    const NodeId node = cell::series_node(block);
    SeriesBuffer* const b = memory::buffer(node);
    const uint32_t number = b->spare;
    if (number == 0 && !first) {
        b->spare = kSeen;
        return nullptr;
    }
    Form* f = nullptr;
    if (numbered(number)) {
        f = g_forms[number - 1].get();
        if (f->epoch == context::g_epoch && f->head == cell::series_index(block) && f->length == length_of(node) &&
            f->block == node) [[likely]]
            return f->empty ? nullptr : f;
        if (f->block != node) {
            // A block another form claimed is walked while that form stands; once it is stale, the
            // block is taken over by a form of its own.
            if (f->epoch == context::g_epoch) return nullptr;
            f = nullptr;
        } else if (f->head != cell::series_index(block) || f->running) {
            return nullptr;  // another head, or stale while a run of it is under way: walked
        }
    }
    if (!f) {
        uint32_t fresh;
        if (!g_free.empty()) {
            fresh = g_free.back();
            g_free.pop_back();
        } else {
            g_forms.push_back(nullptr);
            fresh = static_cast<uint32_t>(g_forms.size());
        }
        if (!g_forms[fresh - 1]) g_forms[fresh - 1] = std::make_unique<Form>();
        f = g_forms[fresh - 1].get();
        f->number = fresh;
        b->spare = fresh;
        b->flags |= series_flag::compiled;
    }
    compile(*f, block);
    return f->empty ? nullptr : f;
}

}  // namespace form

// A block's expressions by its form: run_block's road when the block has one.
bool run_form_closed(form::Form& f, Cell& value, bool& plain) {
    const form::Node& root = f.nodes[f.root];
    if (root.closed_expression == form::kNotClosed) return plain = false;
    form::Running running(f);
    if (form::ClosedRounds::native_round(f, root, value, plain)) return true;
    return plain = false;
}

bool run_form_next(const Cell& block, uint32_t& index, Status& st) {
    const NodeId node = cell::series_node(block);
    form::Form* f;
    if (index == cell::series_index(block)) {
        // The block's evaluation begins: counted, so a block evaluated so twice is compiled.
        f = form::find(block);
        if (!f) return false;
        f->next = 0;
    } else {
        // Within it: the form standing for the block, as find would give it, compiling nothing.
        const uint32_t number = memory::buffer(node)->spare;
        if (number == 0 || number == form::kSeen || number > form::g_forms.size()) return false;
        f = form::g_forms[number - 1].get();
        if (!f || f->block != node || f->epoch != context::g_epoch || f->head != cell::series_index(block) ||
            f->length != length_of(node))
            return false;
    }
    const form::Node& root = f->nodes[f->root];
    uint32_t k = f->next;
    if (k >= root.size || root.child[k]->src != index) {
        for (k = 0; k < root.size && root.child[k]->src != index; ++k) {
        }
        if (k == root.size) return false;
    }
    const form::Node& e = *root.child[k];
    f->next = k + 1;
    form::Running running(*f);
    st = form::after_infix(*f, e, form::eval_node(*f, e));
    if (st == Status::normal) {
        index = e.end;
    } else if (st == Status::resume) {
        index = form::g_resume_at;
        st = Status::normal;
    }
    return true;
}

[[gnu::hot]] Status run_form(form::Form& f, bool keep) {
    form::Running running(f);
    ZUB_PASS(form::run_expressions(f, f.nodes[f.root]));
    if (!keep) {
        cell::copy(*g_args, g_top[-1]);
        g_top = g_args + 1;
    }
    return Status::normal;
}

}  // namespace zub::interp::detail
