// Compiling blocks into forms and keeping them; the model is described in form.h.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "datatypes/date.h"
#include "datatypes/map.h"
#include "datatypes/pair.h"
#include "datatypes/time.h"
#include "datatypes/tuple.h"
#include "datatypes/words.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"
#include "evaluator/interp/lean.h"
#include "evaluator/lean_roads.h"
#include "evaluator/loops.h"

namespace zub::interp::detail {
namespace form {

std::vector<std::unique_ptr<Form>> g_forms;
std::vector<uint32_t> g_free;
bool let_go(NodeId node, uint32_t number);
bool stale_holder(NodeId node, uint32_t number);
// The forms let go of their blocks (let_go), by block: freed with it.
std::unordered_multimap<NodeId, uint32_t> g_orphans;
uint32_t g_resume_at = 0;
Cell* g_locals = nullptr;
NodeId g_self_from = 0;
NodeId g_self_to = 0;
const Form* g_self_form = nullptr;
NodeId g_self_body = 0;
Cell* g_self_values = nullptr;
uint32_t g_self_moves = ~0u;
bool g_self_settable = false;

// ---- compiling --------------------------------------------------------------------------------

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
    int32_t late_path(Node& n, uint32_t& next, uint32_t depth);
    bool part_node(Node& n);
    int32_t loop(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    int32_t reduce(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    // switch (`fallback`: switch/default through a path, its refinement named by the path at `i`)
    // with its blocks written in place.
    int32_t choose(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, bool fallback);
    // case with its block written in place.
    int32_t cases(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    // The table of a switch's cases (Node::table): 1 + where it begins in Form::switches, or
    // 0 where the native's scan does as well. `first_seq`: the child that is its first block's seq.
    uint32_t switch_table(const Cell& cases, uint32_t first_seq);
    // The node of a construct called through the word at `i`, ending at `end`: its children, the
    // first `count` of them its arguments.
    int32_t construct(Kind kind, uint32_t i, uint32_t end, const Cell& fn, std::span<const int32_t> kids,
                      uint32_t count);
    int32_t refined_function(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    int32_t refined_call(Kind kind, uint32_t i, const Cell& fn, const Cell& name, uint32_t count,
                         std::initializer_list<std::span<const int32_t>> refs, uint32_t& next, uint32_t depth);
    // A literal block at `at` compiled into the form, as a call's last argument: -1 for anything
    // else, or a word after it (an operator could take the block).
    int32_t block_argument(uint32_t at, uint32_t depth);
    // A block of the form's own (a paren, a branch) compiled into it: its seq, or -1 when it is
    // another form's.
    int32_t inner(const Cell& block, uint32_t at, uint32_t depth, bool paren = false);
    int32_t add(Node n) {
        n.block = node_;
        f_.nodes.push_back(n);
        return static_cast<int32_t>(f_.nodes.size() - 1);
    }
    // The op! a word at `i` names when it is one an operator chain takes here; null otherwise.
    const Cell* op_at(uint32_t i) const { return i < end_ ? op_slot(cells_[i]) : nullptr; }
    bool local(const Cell& word);
    // Whether a call through a word outside a call's values is compiled as settled: its slot then
    // watched, so a store of another value over the callable makes the form stale. A slot rebound so
    // before is called through checked at each call (a dynamic node) instead.
    bool settled(const Cell& word);
    // A path of two words claimed by the form, its words kept in the node (Node::two_words).
    void keep_words(Node& n);
    void local_method(Node& n);
    bool claim(NodeId node, bool path = false);
    bool claim_text(NodeId text, bool& shared);
    bool pick_path(Node& n, uint32_t depth);
    bool named_part(Node& n, const Cell& first);
    bool paren_places(Node& n, uint32_t depth);
    bool paren_set_path(const Cell& path);
    bool pick_set_path(Node& n);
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

    // Compiling within another block (a block written in place), the one before put back at its end.
    struct Within {
        Compiler& c;
        const NodeId node;
        const Cell* const cells;
        const uint32_t end;
        Within(Compiler& compiler, NodeId block) : c(compiler), node(c.node_), cells(c.cells_), end(c.end_) {
            c.node_ = block;
            c.cells_ = cells_of(block);
            c.end_ = length_of(block);
        }
        ~Within() {
            c.node_ = node;
            c.cells_ = cells;
            c.end_ = end;
        }
    };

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

bool Compiler::settled(const Cell& word) {
    if (word.w1 == 0 || word.w3 == context::kUnresolved) return true;
    return context::watch(word.w1, word.w3, {f_.number, f_.generation}) == 0;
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
    // A first word holding something other than an object now (a map, a block, an error) is read
    // through its type's path action: as a field path each read would miss and compile again.
    if (first && !cell::is(*first, TypeId::object) && !cell::is(*first, TypeId::none) &&
        !cell::is(*first, TypeId::unset))
        return false;
    const Cell* field = object_path_field(path);
    return !field || type_group::in(kPlainValue, cell::type(*field));
}

// Claims a path's steps (`path`), or a block, so that a change to it makes the form stale, as a
// change to its block does: false when another form holds them. A path's steps are taken from a
// stale form too while a run of it is under way: its loops' rounds go by the forms their blocks
// have of their own (stale_round), compiled then, whose paths are then read by their nodes.
bool Compiler::claim(NodeId node, bool path) {
    SeriesBuffer* const b = memory::buffer(node);
    if (numbered(b->spare) && b->spare != f_.number && !let_go(node, b->spare) &&
        !(path && stale_holder(node, b->spare)))
        return false;
    b->spare = f_.number;
    b->flags = (b->flags | series_flag::compiled) & ~series_flag::shared;
    return true;
}

// Claims a switch case's text for the form's table of cases. A text another form's table holds
// and that form stands: this form is made stale with it (depend_on), as a change of the text makes
// it stale. The copies of a method share their bodies' texts (only blocks are copied), as do the
// functions made from one body, so each copy's switch has its table, not only the first compiled.
// `shared` set where it is so. False where the holder is stale and running: it tells no one of a
// change.
bool Compiler::claim_text(NodeId text, bool& shared) {
    if (claim(text)) return true;
    const Form& holder = *g_forms[memory::buffer(text)->spare - 1];  // claim found it there
    if (holder.epoch != context::g_epoch) return false;
    depend_on(f_, holder);
    shared = true;
    return true;
}

// Whether form `number`, which holds a path's steps or a paren, no longer stands (a run of it may
// be under way) and is not the paren's own.
bool stale_holder(NodeId node, uint32_t number) {
    if (number > g_forms.size() || !g_forms[number - 1]) return true;
    const Form& holder = *g_forms[number - 1];
    return holder.epoch != context::g_epoch && holder.block != node;
}

// Whether a block that form `number` holds may be claimed by another: when that form does not
// stand (stale, or freed) or is the block's own, and no run of it is under way. A block's own form
// is let go: a loop's block in a copied method's body, walked at its first calls, is compiled on
// its own before the body is.
bool let_go(NodeId node, uint32_t number) {
    if (number > g_forms.size() || !g_forms[number - 1]) return true;
    const Form& holder = *g_forms[number - 1];
    if (holder.running || (holder.block != node && holder.epoch == context::g_epoch)) return false;
    if (holder.block == node) {
        // Made stale, and freed with its block: a run of it begun by code that keeps it (a loop
        // native's Body, each_expression) may still hold it, so it is not compiled for another.
        made_stale(holder);
        g_orphans.emplace(node, number);
    }
    return true;
}

// A method called through a path of two words whose first is one of the call's values (`a/area`):
// its steps claimed, its value's slot + 1 in `index` and its field's symbol in `symbol`, so a closed
// body can call it, judged as it is called (exec_method_live). Not taken from a stale form under
// way as other paths are (claim): a loop's own form that took it met its callee with another plan
// and called it the general way from then on (exec_call), a tenth dearer.
void Compiler::local_method(Node& n) {
    const NodeId steps = cell::series_node(n.path);
    const uint32_t head = cell::series_index(n.path);
    if (length_of(steps) != head + 2) return;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || !cell::is(cells[1], TypeId::word) || !local(cells[0]) ||
        cells[0].w3 >= kMaxValues || !claim(steps))
        return;
    n.index = static_cast<int32_t>(cells[0].w3) + 1;
    n.symbol = cells[1].w2;
}

void Compiler::keep_words(Node& n) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    if (length_of(steps) != head + 2) return;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || !cell::is(cells[1], TypeId::word) || !claim(steps, true)) return;
    n.two_words = true;
    n.name = cells[0];
    n.symbol = cells[1].w2;
}

// Whether a word's slot holds none or nothing: a local the body sets later.
bool holds_nothing(const Cell* slot) {
    return slot && (cell::is(*slot, TypeId::none) || cell::is(*slot, TypeId::unset));
}

// Why a path no node takes is walked: another form holds its steps, steps other than words after
// its first word, a first word holding no object yet (a local the body sets later), or another
// value.
Walked walked_why(const Cell& path, uint32_t number) {
    const NodeId node = cell::series_node(path);
    const uint32_t head = cell::series_index(path), end = length_of(node);
    if (const uint32_t holder = memory::buffer(node)->spare; numbered(holder) && holder != number) return Walked::held;
    if (head >= end || !cell::is(cells_of(node)[head], TypeId::word)) return Walked::other;
    for (uint32_t k = head + 1; k < end; ++k)
        if (!cell::is(cells_of(node)[k], TypeId::word)) return Walked::steps;
    const Cell* first = slot_of(cells_of(node)[head]);
    return !first || holds_nothing(first) ? Walked::later : Walked::other;
}

// A path a run met calling a method or reading a part (Form::late_paths) whose first word holds
// nothing now: a method node of that many arguments, which adopts what the path reaches at each
// call (adopt_method), or a pick of the part.
int32_t Compiler::late_path(Node& n, uint32_t& next, uint32_t depth) {
    const NodeId steps = cell::series_node(n.value);
    const auto late = std::ranges::find(f_.late_paths, steps, &Form::LatePath::steps);
    if (late == f_.late_paths.end() || !holds_nothing(slot_of(cells_of(steps)[cell::series_index(n.value)]))) return -1;
    if (late->arity != Form::LatePath::kPart) return call(n.src, cell::none(), next, depth, true, late->arity);
    return part_node(n) ? add(n) : -1;
}

// Whether the steps of a path after its first, `count` of them, are places a pick node takes:
// integers, get-words bound to a value slot and, where `parens` is given, parens, counted there;
// where `words` is given, words too (an object's fields a pick_at node reads), counted there.
bool pick_places(const Cell* steps, uint32_t count, uint32_t* parens, uint32_t* words = nullptr) {
    for (uint32_t s = 0; s < count; ++s) {
        if (cell::is(steps[s], TypeId::integer)) continue;
        if (parens && cell::is(steps[s], TypeId::paren)) {
            ++*parens;
            continue;
        }
        if (words && cell::is(steps[s], TypeId::word)) {
            ++*words;
            continue;
        }
        if (!cell::is(steps[s], TypeId::get_word) || steps[s].w3 == context::kUnresolved || !slot_of(steps[s]))
            return false;
    }
    return true;
}

// A path of a word then integers or get-words (`b/2`, `b/:i`, `m/:i/:j`), the word not naming a
// call: a pick node, which reads the blocks the word holds in place. With parens or words among its
// places (`b/(i + 1)`, `m/:i/(j + 1)`, `o/lines/1`): a pick_at node, each paren's seq its child, in
// the path's order.
bool Compiler::pick_path(Node& n, uint32_t depth) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    const uint32_t length = length_of(steps);
    if (length < head + 2 || length > head + 1 + kMaxPickSteps) return false;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || cells[0].w3 == context::kUnresolved) return false;
    const Cell* first = slot_of(cells[0]);
    if (!first || context::names_call(*first)) return false;
    if (length == head + 2 && cell::is(cells[1], TypeId::word)) return named_part(n, *first);
    // Words among the places (`m/:k/sold`, `o/lines/1`): a pick_at node, which reads fields on its
    // way (pick_at_step), with or without parens.
    uint32_t parens = 0, words = 0;
    if (!pick_places(cells + 1, length - head - 1, &parens, &words)) return false;
    if (!claim(steps, true)) return false;
    if (parens > 0 || words > 0) return paren_places(n, depth);
    n.steps = static_cast<uint8_t>(length - head - 1);
    for (uint32_t s = 1; s < length - head; ++s) n.by_word |= cell::is(cells[s], TypeId::get_word);
    if (n.steps == 1) {
        if (n.by_word) {
            n.path = cells[1];
            cell::set_type(n.path, TypeId::word);
            n.place_local = local(n.path);
        } else {
            n.index = cell::as_integer(cells[1]);
        }
    }
    n.kind = Kind::pick;
    n.name = cells[0];
    n.local = local(cells[0]);
    return true;
}

// Whether a value has parts a path of two words names (`d/year`, `p/x`): a date, time, pair or tuple.
bool has_parts(const Cell& v) {
    switch (cell::type(v)) {
        case TypeId::date:
        case TypeId::time:
        case TypeId::pair:
        case TypeId::tuple: return true;
        default: return false;
    }
}

// A path of a word holding a date, time, pair or tuple as it is compiled, and a word (`d/year`,
// `p/x`): a pick node of that word's part. Any other holder (an object's field or method, a block's
// select) is left to the other shapes of a path; so is a map's, whose lookup by a word's spelling
// costs as much read in place as walked, and twice where a closed round's check reads it first.
bool Compiler::named_part(Node& n, const Cell& first) { return has_parts(first) && part_node(n); }

// A pick of the part a path of two words names (named_part).
bool Compiler::part_node(Node& n) {
    const NodeId steps = cell::series_node(n.value);
    const Cell* cells = cells_of(steps) + cell::series_index(n.value);
    if (length_of(steps) != cell::series_index(n.value) + 2 || !cell::is(cells[1], TypeId::word) || !claim(steps, true))
        return false;
    n.kind = Kind::pick;
    n.steps = 1;
    n.named = true;
    n.by_word = true;
    n.path = cells[1];
    n.path.w3 = context::kUnresolved;
    n.name = cells[0];
    n.local = local(cells[0]);
    return true;
}

// Whether a set-path is of a pick node's shape with parens among its places (`b/(i + 1): v`),
// which its node then runs: claimed, as a change to it would pair its parens with other seqs.
bool Compiler::paren_set_path(const Cell& path) {
    const NodeId steps = cell::series_node(path);
    const uint32_t head = cell::series_index(path);
    const uint32_t length = length_of(steps);
    if (length < head + 2 || length > head + 1 + kMaxPickSteps) return false;
    const Cell* cells = cells_of(steps) + head;
    uint32_t parens = 0;
    return cell::is(cells[0], TypeId::word) && cells[0].w3 != context::kUnresolved &&
           pick_places(cells + 1, length - head - 1, &parens) && parens > 0 && claim(steps, true);
}

// Whether a set-path is of a pick node's shape with no parens (`b/:i: v`, `m/2/:j: v`): its places
// then counted in `steps` and its word kept, as a paren set-path's, so a closed round that gives up
// can store it (exec_set_pick). Claimed, as a change to a place would leave it stale.
bool Compiler::pick_set_path(Node& n) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    const uint32_t length = length_of(steps);
    if (length < head + 2 || length > head + 1 + kMaxPickSteps) return false;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word) || cells[0].w3 == context::kUnresolved ||
        !pick_places(cells + 1, length - head - 1, nullptr) || !claim(steps, true))
        return false;
    n.steps = static_cast<uint8_t>(length - head - 1);
    n.name = cells[0];
    n.local = local(n.name);
    return true;
}

// The parens of a path of a pick node's shape compiled, their seqs the node's children after
// those it holds (`n.count` of them): it then reads its places, and its word, as a pick_at node.
// A set-path (its value its first child) keeps its kind.
bool Compiler::paren_places(Node& n, uint32_t depth) {
    const NodeId steps = cell::series_node(n.value);
    const uint32_t head = cell::series_index(n.value);
    const uint32_t count = length_of(steps) - head - 1;
    std::array<int32_t, kMaxPickSteps> seqs;
    uint32_t parens = 0;
    for (uint32_t s = 1; s <= count; ++s) {
        const Cell step = cells_of(steps)[head + s];  // a copy: compiling may add nodes, never cells
        if (!cell::is(step, TypeId::paren)) continue;
        if ((seqs[parens++] = inner(step, n.src, depth, true)) < 0) return false;
    }
    const uint32_t first = n.count;
    std::array<uint32_t, 1 + kMaxPickSteps> kids;
    for (uint32_t k = 0; k < first; ++k) kids[k] = f_.kids[n.kid + k];
    for (uint32_t k = 0; k < parens; ++k) kids[first + k] = static_cast<uint32_t>(seqs[k]);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    f_.kids.insert(f_.kids.end(), kids.begin(), kids.begin() + first + parens);
    n.count = static_cast<uint8_t>(first + parens);
    n.steps = static_cast<uint8_t>(count);
    n.name = cells_of(steps)[head];
    n.local = local(n.name);
    if (n.kind == Kind::set_path) return true;
    n.kind = Kind::pick_at;
    for (uint32_t k = 0; k < parens; ++k) n.pure &= f_.nodes[static_cast<uint32_t>(seqs[k])].pure;
    return true;
}

Cell g_picked = cell::none();

// The part of a value held by value that a path step reads (a date's year, a pair's x, a tuple's
// byte), in `out`; false where the path raises or the value has no parts.
bool scalar_part(const Cell& holder, const Cell& element, Cell& out) {
    switch (cell::type(holder)) {
        case TypeId::date: return date::read_part(holder, element, out);
        case TypeId::time: return time::read_part(holder, element, out);
        case TypeId::pair: return pair::read_part(holder, element, out);
        case TypeId::tuple: return tuple::read_part(holder, element, out);
        default: return false;
    }
}

const Cell* pick_other(const Node& n, const Cell& holder) {
    const Cell* place = n.by_word ? slot_of(n.path) : nullptr;
    if (n.by_word && !place) {
        if (!n.named) return nullptr;
        place = &n.path;  // a part's word, unresolved
    }
    if (cell::is(holder, TypeId::map)) {
        if (!n.by_word || n.named) return nullptr;
        const Cell* item = map::lean_value(holder, *place);
        return item && type_group::in(kPlainValue, cell::type(*item)) ? item : nullptr;
    }
    if (!cell::is(holder, TypeId::string)) {
        const Cell element = place ? *place : cell::integer(n.index);
        return scalar_part(holder, element, g_picked) ? &g_picked : nullptr;
    }
    if (n.named) return nullptr;
    // A string's path step at an integer picks as `pick` does, whose lean road takes places after
    // the index.
    const Cell args[2] = {holder, place ? *place : cell::integer(n.index)};
    return actions::lean_pick_road(args, g_picked) ? &g_picked : nullptr;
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
    } else if (value.kind == Kind::get_word) {
        // `f: :g`: the program's function the word holds now; each call checks what f holds.
        const Cell* held = slot_of(value.value);
        if (held && cell::is(*held, TypeId::function) && !(held->header & function::kSystem))
            arity = evaluated_arity(*held);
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
    Node s{Kind::seq};
    {
        const Within within(*this, cell::series_node(block));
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
        s.value = block;
        s.kid = static_cast<uint32_t>(f_.kids.size());
        s.size = static_cast<uint32_t>(size);
        s.pure = size == 1 && i == end_ && f_.nodes[tops_[first]].pure;
        s.whole = i == end_;
        s.stop = i;
        f_.kids.insert(f_.kids.end(), tops_.begin() + static_cast<std::ptrdiff_t>(first), tops_.end());
        tops_.resize(first);
    }
    s.src = at;
    s.end = at + 1;
    return static_cast<uint32_t>(add(s));
}

int32_t Compiler::inner(const Cell& block, uint32_t at, uint32_t depth, bool paren) {
    const NodeId node = cell::series_node(block);
    SeriesBuffer* const b = memory::buffer(node);
    // A paren is taken as a path's steps are (claim): a stale holder runs it as a block.
    if (numbered(b->spare) && b->spare != f_.number && !let_go(node, b->spare) &&
        !(paren && stale_holder(node, b->spare)))
        return -1;
    b->spare = f_.number;
    b->flags = (b->flags | series_flag::compiled) & ~series_flag::shared;
    return static_cast<int32_t>(sequence(block, at, depth + 1));
}

int32_t Compiler::expression(uint32_t i, bool infix, uint32_t& next, uint32_t depth) {
    int32_t left = operand(i, next, depth);
    if (left < 0 || !infix) return left;
    while (const Cell* slot = op_at(next)) {
        const Cell target = op_target(*slot);
        if (on_stack(cells_[next])) return -1;
        // A shift routine's operator is answered in place too; any other routine's ends the form.
        const Fast routine = routine_fast(target);
        if (routine == Fast::none && !cell::is(target, TypeId::native) && !cell::is(target, TypeId::action)) return -1;
        if (routine == Fast::none && shape_of(target).fixed != 2) return -1;
        const uint32_t at = next;
        uint32_t after;
        const int32_t right = operand(at + 1, after, depth + 1);
        if (right < 0) return -1;
        Node n{Kind::op};
        n.fast = routine == Fast::none ? fast_kind(target) : routine;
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
    if (next < end_ && cell::is(cells_[next], TypeId::word) && on_stack(cells_[next])) {
        f_.nodes[left].guard = true;
        if (f_.locals && word::context_of(cells_[next]) == f_.locals && cells_[next].w3 < 0xFFFF)
            f_.nodes[left].follower = static_cast<uint16_t>(cells_[next].w3 + 1);
    }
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
            if (cell::is(v, TypeId::op)) return -1;
            if (on_stack(c) || !settled(c)) return dynamic_call(i, v, next, depth);
            int32_t compiled = -1;
            switch (role_of(v)) {
                case Role::branch: compiled = branch(i, v, next, depth); break;
                case Role::loop: compiled = loop(i, v, next, depth); break;
                case Role::reduce: compiled = reduce(i, v, next, depth); break;
                case Role::choose:
                    compiled =
                        native::entry_number(v) == kCase ? cases(i, v, next, depth) : choose(i, v, next, depth, false);
                    break;
                default: break;
            }
            if (compiled >= 0) return compiled;
            const int32_t m = call(i, v, next, depth);
            // not's argument is only tested for truth: its value goes nowhere else.
            if (m >= 0 && cell::is(v, TypeId::native) && native::entry_number(v) == kNot)
                f_.nodes[f_.kids[f_.nodes[m].kid]].tested = true;
            return m;
        }
        case TypeId::lit_word: cell::set_type(n.value, TypeId::word); return add(n);
        case TypeId::get_word:
            n.kind = Kind::get_word;
            (void)local(n.value);  // a word of the call's values names the form's as a read does
            return add(n);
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
            if (t == TypeId::set_path) n.count = 1;
            // Its parens then run by their seqs (a set-path whose parens did not compile runs them
            // as blocks).
            if (t == TypeId::set_path && !n.two_words) {
                if (paren_set_path(c)) (void)paren_places(n, depth);
                else (void)pick_set_path(n);
            }
            return add(n);
        }
        case TypeId::paren: {
            const int32_t seq = inner(c, i, depth, true);
            if (seq >= 0) return seq;
            n.kind = Kind::generic;
            n.why = Walked::held;
            n.pure = false;
            return add(n);
        }
        case TypeId::path:
            if (const int32_t m = late_path(n, next, depth); m >= 0) return m;
            next = i + 1;
            if (field_path(c) && !std::ranges::count(f_.no_fields, cell::series_node(c))) {
                n.kind = Kind::path;
                keep_words(n);
                n.local = n.two_words && local(n.name);  // a field of an object one of the call's values holds
                return add(n);
            }
            if (pick_path(n, depth)) return add(n);
            if (const int32_t m = refined(i, next, depth); m >= 0) return m;
            next = i + 1;
            if (const Cell* field = object_path_field(c); field && cell::is(*field, TypeId::function)) {
                if (const int32_t m = call(i, *field, next, depth, true); m >= 0) return m;
                next = i + 1;
            }
            n.why = walked_why(c, f_.number);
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

// Whether a builtin's arguments all read in place (run_builtin's read_call): values, locals and
// pure nodes, none taken as written.
bool reads_arguments(const std::vector<Node>& nodes, const int32_t* args, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        const Node& a = nodes[static_cast<uint32_t>(args[k])];
        if (a.kind != Kind::value && a.kind != Kind::local && !a.pure) return false;
    }
    return true;
}

namespace {

// Whether function `fn`'s body has a form standing that is one lean read of its call's values
// (Form::inline_read: `first`, `last`). Compiling only: nothing counted as found.
bool reads_inline(const Cell& fn) {
    if (!cell::is(fn, TypeId::function)) return false;
    const Cell body = function::body(fn);
    if (!cell::is(body, TypeId::block)) return false;
    const NodeId node = cell::series_node(body);
    const uint32_t number = memory::buffer(node)->spare;
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return false;
    const Form& callee = *g_forms[number - 1];
    return callee.inline_read && current(callee, node, cell::series_index(body));
}

}  // namespace

int32_t Compiler::call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, bool path, int32_t arity) {
    Node n{Kind::builtin};
    n.src = i;
    n.value = fn;
    n.name = cells_[i];
    if (path) {
        // A method is named by its field's word, as the walk names its frame. One whose object
        // comes later (late_call) holds none until its first call adopts what the path reaches.
        if (!cell::is(fn, TypeId::function) && (arity < 0 || !cell::is(fn, TypeId::none))) return -1;
        const NodeId steps = cell::series_node(cells_[i]);
        n.path = cells_[i];
        n.name = cells_of(steps)[length_of(steps) - 1];
        local_method(n);
    }
    std::array<int32_t, 16> args;
    uint32_t count = 0;
    uint32_t at = i + 1;
    if (cell::is(fn, TypeId::function) || cell::is(fn, TypeId::routine) || arity >= 0) {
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
    // return's in place is tried first (run_builtin); a lean call's road before its arguments are
    // laid out (run_read). A lean call's arguments are pure, so they read in place.
    n.reads_args = n.kind == Kind::builtin &&
                   !(cell::is(fn, TypeId::native) && native::entry_number(fn) == kReturnNative) &&
                   (n.lean || reads_arguments(f_.nodes, args.data(), count));
    // A lean call that only reads is itself read in place, as an argument or operand.
    n.pure = n.lean && kLeanActions[native::entry_number(fn) - 1] == actions::Lean::reads;
    // So is a call of a function whose body is one read of its values (`last s`), its arguments
    // read in place (read_inline_call).
    if (n.kind == Kind::function && !path && count <= kMaxValues && reads_inline(fn)) {
        n.pure = true;
        for (uint32_t k = 0; k < count && n.pure; ++k) n.pure = f_.nodes[args[k]].pure;
    }
    // set's words written in place: its stores may be made by the node (set_in_place).
    if (n.kind == Kind::builtin && cell::is(fn, TypeId::native) && native::entry_number(fn) == kSetNative) {
        const Node& words = f_.nodes[static_cast<uint32_t>(args[0])];
        n.sets =
            words.kind == Kind::value && (cell::is(words.value, TypeId::block) || cell::is(words.value, TypeId::word));
    }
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
    if (!fn || !context::names_call(*fn) || on_stack(cells[0]) || !settled(cells[0])) return -1;
    if (cell::is(*fn, TypeId::function)) return refined_function(i, *fn, next, depth);
    if (!cell::is(*fn, TypeId::native) && !cell::is(*fn, TypeId::action)) return -1;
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
    if (!claim(steps, true)) return -1;
    if (role_of(*fn) == Role::choose && native::entry_number(*fn) != kCase && count == shape.fixed + 1u)
        if (const int32_t m = choose(i, *fn, next, depth, true); m >= 0) return m;
    std::array<int32_t, 16> places;
    for (uint32_t k = 0; k < count; ++k) places[k] = static_cast<int32_t>(slots[k]);
    return refined_call(Kind::builtin, i, *fn, cells[0], count,
                        {std::span<const int32_t>(refinements.data(), shape.refinements),
                         std::span<const int32_t>(places.data(), count)},
                        next, depth);
}

// A call through a path of refinements, its arguments compiled from after the path: the node,
// with what its run reads appended to Form::refs.
int32_t Compiler::refined_call(Kind kind, uint32_t i, const Cell& fn, const Cell& name, uint32_t count,
                               std::initializer_list<std::span<const int32_t>> refs, uint32_t& next, uint32_t depth) {
    std::array<int32_t, 16> args;
    if (count > args.size()) return -1;
    uint32_t at = i + 1;
    for (uint32_t k = 0; k < count; ++k)
        if ((args[k] = expression(at, true, at, depth + 1)) < 0) return -1;
    Node n{kind};
    n.src = i;
    n.end = next = at;
    n.value = fn;
    n.name = name;
    n.count = static_cast<uint8_t>(count);
    n.reads_args = kind == Kind::builtin && reads_arguments(f_.nodes, args.data(), count);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (uint32_t k = 0; k < count; ++k) f_.kids.push_back(static_cast<uint32_t>(args[k]));
    n.refs = static_cast<uint32_t>(f_.refs.size()) + 1;
    for (const std::span<const int32_t> part : refs) f_.refs.insert(f_.refs.end(), part.begin(), part.end());
    return add(n);
}

// A function's call through a path of its refinements (`replace/all`, `f/only`), all its arguments
// evaluated: a function node whose Form::refs hold how many refinements the path names, each one's
// slot, then for each argument after the fixed ones its slot and its entry in the argument cache,
// in the order written. Slots and entries are read from its argument block as the cache is built
// from it.
int32_t Compiler::refined_function(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const NodeId steps = cell::series_node(cells_[i]);
    const uint32_t head = cell::series_index(cells_[i]);
    const uint32_t length = length_of(steps);
    const NodeId spec = function::spec_of(fn);
    const int32_t arity = spec_arity(spec, 0);
    if (arity < 0) return -1;
    struct Item {  // an entry of the cache: a refinement or an argument, where its value goes
        symbol::Id word;
        bool refinement;
        uint32_t slot, entry;
    };
    std::array<Item, 32> items;
    uint32_t count = 0, slot = 0, entry = 0;
    for (uint32_t k = 0; k < length_of(spec); ++k) {
        const Cell item = cells_of(spec)[k];
        const TypeId t = cell::type(item);
        if (t == TypeId::set_word) {
            ++entry;
            continue;
        }
        if (t != TypeId::word && t != TypeId::get_word && t != TypeId::lit_word && t != TypeId::refinement) continue;
        if (t == TypeId::refinement &&
            symbol::resolve(word::symbol_of(item)) == symbol::resolve(words::id(words::Word::local)))
            break;
        if (count == items.size()) return -1;
        // A refinement's argument that is not evaluated (no entry here) gives the call no node.
        const bool evaluated = t == TypeId::word || t == TypeId::refinement;
        items[count++] = {symbol::resolve(word::symbol_of(item)), t == TypeId::refinement, slot++,
                          evaluated ? entry : ~0u};
        ++entry;
    }
    std::array<int32_t, 16> used;  // refinement slots, then per argument after the fixed ones its slot and entry
    std::array<int32_t, 32> places;
    uint32_t refinements = 0, places_count = 0;
    for (uint32_t s = 1; s < length - head; ++s) {
        const Cell step = cells_of(steps)[head + s];
        if (!cell::is(step, TypeId::word)) return -1;
        const symbol::Id wanted = symbol::resolve(word::symbol_of(step));
        uint32_t r = 0;
        while (r < count && !(items[r].refinement && items[r].word == wanted)) ++r;
        if (r == count || refinements == used.size()) return -1;
        for (uint32_t u = 0; u < refinements; ++u)
            if (used[u] == static_cast<int32_t>(items[r].slot)) return -1;
        used[refinements++] = static_cast<int32_t>(items[r].slot);
        for (uint32_t a = r + 1; a < count && !items[a].refinement; ++a) {
            if (items[a].entry == ~0u || places_count + 2 > places.size()) return -1;
            places[places_count++] = static_cast<int32_t>(items[a].slot);
            places[places_count++] = static_cast<int32_t>(items[a].entry);
        }
    }
    if (!claim(steps, true)) return -1;
    const auto named = static_cast<int32_t>(refinements);
    return refined_call(Kind::function, i, fn, cells_of(steps)[head], static_cast<uint32_t>(arity) + places_count / 2,
                        {std::span<const int32_t>(&named, 1), std::span<const int32_t>(used.data(), refinements),
                         std::span<const int32_t>(places.data(), places_count)},
                        next, depth);
}

int32_t Compiler::dynamic_call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, int32_t arity) {
    if (arity < 0 && !cell::is(fn, TypeId::function) && !evaluated_only(fn)) return -1;
    const int32_t n = call(i, fn, next, depth, false, arity);
    if (n < 0) return n;
    // What it calls is checked at each call: never read in place by the lean road of the action it
    // called first, which a read would take without looking.
    Node& node = f_.nodes[n];
    node.dynamic = true;
    node.lean = node.pure = false;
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
    f_.nodes[condition].tested = true;  // the branch only tests its value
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

// reduce, any or all with its block written in place, compiled into the form. -1 for any other
// shape.
int32_t Compiler::reduce(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const int32_t seq = block_argument(i + 1, depth);
    if (seq < 0) return -1;
    next = i + 2;
    const int32_t n = construct(Kind::reduce, i, next, fn, std::span<const int32_t>(&seq, 1), 1);
    // any or all of expressions that all read in place reads in place (any_all_read).
    if (n >= 0 && native::entry_number(fn) != kReduce) {
        const Node& s = f_.nodes[static_cast<uint32_t>(seq)];
        bool pure = true;
        for (uint32_t k = 0; k < s.size && pure; ++k) pure = f_.nodes[f_.kids[s.kid + k]].pure;
        f_.nodes[static_cast<uint32_t>(n)].pure = pure;
    }
    return n;
}

int32_t Compiler::construct(Kind kind, uint32_t i, uint32_t end, const Cell& fn, std::span<const int32_t> kids,
                            uint32_t count) {
    Node n{kind};
    n.src = i;
    n.end = end;
    n.value = fn;
    n.name = cells_[i];
    n.count = static_cast<uint8_t>(count);
    n.size = static_cast<uint32_t>(kids.size());
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (const int32_t k : kids) f_.kids.push_back(static_cast<uint32_t>(k));
    return add(n);
}

constexpr uint32_t kMaxCases = 32;  // the case blocks a switch node takes

// switch whose cases block (and default block) are written in place: the value's expression and
// the blocks as a call of the native lays them out (through switch/default, its refinement's slot
// and the default's in Form::refs, as a path's call is laid out), then the cases block's blocks and
// the default block compiled into the form. -1 for any other shape, which is an ordinary call.
int32_t Compiler::choose(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth, bool fallback) {
    const uint32_t blocks = fallback ? 2 : 1;
    std::array<int32_t, 3 + kMaxCases> kids;
    uint32_t at;
    if ((kids[0] = expression(i + 1, true, at, depth + 1)) < 0) return -1;
    if (at + blocks > end_ || op_at(at + blocks)) return -1;
    for (uint32_t k = 0; k < blocks; ++k) {
        if (!cell::is(cells_[at + k], TypeId::block)) return -1;
        Node b{Kind::value};
        b.src = at + k;
        b.end = at + k + 1;
        b.value = cells_[at + k];
        b.pure = true;
        kids[1 + k] = add(b);
    }
    const Cell cases = cells_[at];
    if (!claim(cell::series_node(cases))) return -1;
    // The case blocks are compiled where they lie, in the cases block.
    uint32_t count = 1 + blocks;
    {
        const Within within(*this, cell::series_node(cases));
        for (uint32_t k = cell::series_index(cases); k < end_; ++k) {
            if (!cell::is(cells_[k], TypeId::block)) continue;
            if (count == kids.size() - 1 || (kids[count++] = inner(cells_[k], k, depth)) < 0) return -1;
        }
    }
    if (fallback && (kids[count++] = inner(cells_[at + 1], at + 1, depth)) < 0) return -1;
    next = at + blocks;
    const uint32_t table = switch_table(cases, 1 + blocks);
    const int32_t m = construct(Kind::switch_, i, next, fn, std::span<const int32_t>(kids.data(), count), 1 + blocks);
    f_.nodes[m].table = table;
    if (fallback) {
        Node& n = f_.nodes[m];
        n.name = cells_of(cell::series_node(cells_[i]))[cell::series_index(cells_[i])];
        const int32_t slot = static_cast<int32_t>(shape_of(fn).refinement[0].first);
        n.refs = static_cast<uint32_t>(f_.refs.size()) + 1;
        f_.refs.insert(f_.refs.end(), {slot, 0, 1, slot});
    }
    return m;
}

namespace {

constexpr uint32_t kHashedCases = 4;    // fewer cases are scanned as fast as hashed
constexpr uint32_t kMaxHashed = 64;     // more are scanned: a table of them would be a large node
constexpr uint32_t kStringsHashed = 1;  // the mask slot's `at`: every string case is in the table

inline uint8_t fold_ascii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c; }

// The hash of narrow text folded as switch compares ASCII (FNV-1a); false for text beyond ASCII,
// which switch folds by the Unicode tables.
bool folded_hash(const uint8_t* bytes, uint32_t length, uint32_t& hash) {
    uint32_t h = 2166136261u;
    uint8_t high = 0;
    for (uint32_t i = 0; i < length; ++i) {
        high |= bytes[i];
        h = (h ^ fold_ascii(bytes[i])) * 16777619u;
    }
    hash = h;
    return high < 0x80;
}

// Narrow text from a string's head, where its head lies in the buffer: false for any other.
bool narrow_text(const Cell& text, const uint8_t*& bytes, uint32_t& length) {
    SeriesBuffer* const b = memory::buffer(cell::series_node(text));
    const auto from = static_cast<int32_t>(cell::series_index(text));
    if (b->unit() != 1 || from < 0) return false;
    length = static_cast<uint32_t>(from) < b->used() ? b->used() - static_cast<uint32_t>(from) : 0;
    bytes = reinterpret_cast<const uint8_t*>(b->head_ptr()) + (length ? static_cast<uint32_t>(from) : 0);
    return true;
}

bool same_folded(const uint8_t* a, const uint8_t* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

// An integer or a char, which switch tells apart by its number or code point alone.
bool numeric(TypeId type) { return type == TypeId::integer || type == TypeId::char_; }

// A word (not an issue, which switch compares as text), an integer or a char: what switch tells
// apart by its type and its symbol, number or code point, as a table keys it.
bool keyed(TypeId type) { return numeric(type) || (word::is_all_word(type) && type != TypeId::issue); }

uint32_t key_hash(const Cell& value) {
    const TypeId type = cell::type(value);
    const uint32_t key = numeric(type) ? value.w2 : symbol::resolve(value.w2);
    return (key * 0x9E3779B1u) ^ static_cast<uint32_t>(type);
}

// Whether a case is the value as switch compares them: a word by its type and symbol, an integer
// or a char by its number, a string by its text folded (the value narrow ASCII, its hash `hash`).
bool same_case(const Cell& item, const Cell& value, const uint8_t* bytes, uint32_t length) {
    const TypeId type = cell::type(value);
    if (cell::type(item) != type) return false;
    if (numeric(type)) return item.w2 == value.w2;
    if (type != TypeId::string) return symbol::resolve(item.w2) == symbol::resolve(value.w2);
    const uint8_t* text;
    uint32_t text_length;
    return narrow_text(item, text, text_length) && text_length == length && same_folded(text, bytes, length);
}

}  // namespace

uint32_t Compiler::switch_table(const Cell& cases, uint32_t first_seq) {
    struct Case {
        uint32_t hash, at, seq;
    };
    std::array<Case, kMaxHashed> found;
    uint32_t count = 0, pending = 0, seq = first_seq;
    bool strings = true;  // every string case narrow ASCII text
    const NodeId node = cell::series_node(cases);
    const uint32_t end = length_of(node);
    for (uint32_t k = cell::series_index(cases); k < end; ++k) {
        const Cell item = cells_of(node)[k];
        const TypeId type = cell::type(item);
        if (type == TypeId::block) {
            for (; pending < count; ++pending) found[pending].seq = seq;
            ++seq;
            continue;
        }
        const uint8_t* bytes = nullptr;
        uint32_t length = 0, hash;
        if (type == TypeId::string) {
            if (!narrow_text(item, bytes, length) || !folded_hash(bytes, length, hash)) {
                strings = false;
                continue;
            }
        } else if (keyed(type)) {
            hash = key_hash(item);
        } else {
            continue;  // compared otherwise by the native, and only with values of its type
        }
        if (count == kMaxHashed) return 0;
        // A case met before keeps its first place, as the scan finds it first.
        const auto again = [&](const Case& c) {
            return c.hash == hash && same_case(cells_of(node)[c.at], item, bytes, length);
        };
        if (std::none_of(found.begin(), found.begin() + count, again)) found[count++] = {hash, k, 0};
    }
    for (; pending < count; ++pending) found[pending].seq = 0;  // no block after it: none chosen
    if (count < kHashedCases) return 0;
    // Each string claimed, so a change to one makes the form stale as a change of the block does
    // (claim_text).
    bool shared = false;
    for (uint32_t c = 0; c < count; ++c) {
        const Cell& item = cells_of(node)[found[c].at];
        if (cell::is(item, TypeId::string) && !claim_text(cell::series_node(item), shared)) return 0;
    }
    uint32_t slots = 8;
    while (slots < 2 * count) slots *= 2;
    const auto begin = static_cast<uint32_t>(f_.switches.size());
    f_.switches.resize(begin + 1 + slots);
    SwitchSlot* const table = f_.switches.data() + begin;
    table[0] = {slots - 1, strings ? kStringsHashed : 0, 0};
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t k = found[c].hash & (slots - 1);
        while (table[1 + k].at != 0) k = (k + 1) & (slots - 1);
        table[1 + k] = {found[c].hash, found[c].at + 1, found[c].seq};
    }
    ++g_counters.switch_tables;
    if (shared) ++g_counters.switch_shared;
    return begin + 1;
}

int32_t switch_hashed(const Node& n, const Cell& value) {
    if (!n.table) return -1;
    // The node's form claimed its cases block, which no other form claims while it stands.
    SeriesBuffer* const b = memory::buffer(cell::series_node(n.child[1]->value));
    ZUB_ASSERT(numbered(b->spare) && b->spare <= g_forms.size() && g_forms[b->spare - 1]->epoch == context::g_epoch);
    const SwitchSlot* const table = g_forms[b->spare - 1]->switches.data() + (n.table - 1);
    const uint8_t* bytes = nullptr;
    uint32_t length = 0, hash;
    if (cell::is(value, TypeId::string)) {
        if (!(table[0].at & kStringsHashed) || !narrow_text(value, bytes, length) || !folded_hash(bytes, length, hash))
            [[unlikely]] {
            ++g_counters.switch_scans;
            return -1;
        }
    } else if (keyed(cell::type(value))) {
        hash = key_hash(value);
    } else {
        return -1;
    }
    const uint32_t mask = table[0].hash;
    const Cell* const cases = b->cells();
    for (uint32_t k = hash & mask;; k = (k + 1) & mask) {
        const SwitchSlot& s = table[1 + k];
        if (s.at == 0) return 0;
        // A string case's text as claimed: the form stands, so it is unchanged; read all the same.
        if (s.hash == hash && same_case(cases[s.at - 1], value, bytes, length)) return static_cast<int32_t>(s.seq);
    }
}

// case whose block is written in place: the block as the native's argument, then each condition
// compiled where it lies in the block and the block after it into the form. -1 for any other
// shape (a body that is no block, a condition without one), which is an ordinary call.
int32_t Compiler::cases(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const uint32_t at = i + 1;
    if (at >= end_ || !cell::is(cells_[at], TypeId::block) || op_at(at + 1)) return -1;
    const Cell block = cells_[at];
    if (!claim(cell::series_node(block))) return -1;
    std::array<int32_t, 1 + 2 * kMaxCases> kids;
    Node b{Kind::value};
    b.src = at;
    b.end = at + 1;
    b.value = block;
    b.pure = true;
    kids[0] = add(b);
    uint32_t count = 1;
    {
        const Within within(*this, cell::series_node(block));
        for (uint32_t k = cell::series_index(block); k < end_;) {
            uint32_t after;
            if (count + 2 > kids.size() || (kids[count++] = expression(k, true, after, depth + 1)) < 0) return -1;
            if (after >= end_ || !cell::is(cells_[after], TypeId::block)) return -1;
            if ((kids[count++] = inner(cells_[after], after, depth)) < 0) return -1;
            k = after + 1;
        }
    }
    next = at + 1;
    return construct(Kind::case_, i, next, fn, std::span<const int32_t>(kids.data(), count), 1);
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

// Made for its operator too where that is one of the commonest (Fast::none: any other, read by
// operator_result's switch), so two integers, as a loop's condition and counters mostly are,
// take one instruction's answer.
template <Operand left, Operand right, Fast op>
bool read_op(const Node& n, Cell& out) {
    Cell r;
    if (!read_as<left>(*n.child[0], out) || !read_as<right>(*n.child[1], r)) return false;
    if constexpr (op != Fast::none) {
        if (cell::is(out, TypeId::integer) && cell::is(r, TypeId::integer)) [[likely]] {
            int32_t v;
            switch (integer_op(op, cell::as_integer(out), cell::as_integer(r), v)) {
                case IntegerOp::integer: out = cell::integer(v); return true;
                case IntegerOp::logic: out = cell::logic(v != 0); return true;
                case IntegerOp::none: break;  // an overflow: the action promotes it
            }
        }
    }
    return operator_result(n.fast, out, r);
}

template <Operand left, Operand right>
Reader op_reader_of(Fast op) {
    switch (op) {
        case Fast::add: return read_op<left, right, Fast::add>;
        case Fast::subtract: return read_op<left, right, Fast::subtract>;
        case Fast::multiply: return read_op<left, right, Fast::multiply>;
        case Fast::lesser: return read_op<left, right, Fast::lesser>;
        case Fast::greater: return read_op<left, right, Fast::greater>;
        case Fast::lesser_or_equal: return read_op<left, right, Fast::lesser_or_equal>;
        case Fast::greater_or_equal: return read_op<left, right, Fast::greater_or_equal>;
        case Fast::equal: return read_op<left, right, Fast::equal>;
        case Fast::not_equal: return read_op<left, right, Fast::not_equal>;
        default: return read_op<left, right, Fast::none>;
    }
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
Reader op_reader(Operand right, Fast op) {
    switch (right) {
        case Operand::value: return op_reader_of<left, Operand::value>(op);
        case Operand::local: return op_reader_of<left, Operand::local>(op);
        case Operand::word: return op_reader_of<left, Operand::word>(op);
        case Operand::path: return op_reader_of<left, Operand::path>(op);
        default: return op_reader_of<left, Operand::other>(op);
    }
}

// A lean call that only reads (Node::lean, Lean::reads), read in place.
bool read_lean(const Node& n, Cell& out) {
    if (!lean_worth(n)) return false;
    Cell args[3];
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !a.read(a, args[p])) return false;
    }
    return lean_noted(n, lean_road(n, args, out));
}

// The same of select and find by the map's roads (map_select_road, map_find_road).
template <uint32_t count, bool (*road)(const Cell*, Cell&)>
bool read_lean_of(const Node& n, Cell& out) {
    if (!lean_worth(n)) return false;
    Cell args[count];
    for (uint32_t p = 0; p < count; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !a.read(a, args[p])) return false;
    }
    return lean_noted(n, road(args, out));
}

// A lean read's reader: by the map's roads for select and find, and by its own road for the
// commonest reads of a series (as the closed execs take them, lean_exec), with no dispatch over
// every action's.
Reader lean_reader(const Node& n) {
    using namespace actions::roads;
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    if (slot == Slot::select && n.count == 2) return read_lean_of<2, map_select_road>;
    if (slot == Slot::find && n.count == 2)
        return n.tested ? read_lean_of<2, map_find_road<true>> : read_lean_of<2, map_find_road<false>>;
    if (slot == Slot::pick && n.count == 2) return read_lean_of<2, lean_pick>;
    if (slot == Slot::length_q && n.count == 1) return read_lean_of<1, lean_length>;
    if (slot == Slot::at && n.count == 2) return read_lean_of<2, lean_position<Slot::at>>;
    if (slot == Slot::skip && n.count == 2) return read_lean_of<2, lean_position<Slot::skip>>;
    return read_lean;
}

bool read_seq(const Node& n, Cell& out) {
    return length_of(cell::series_node(n.value)) == n.stop && n.child[0]->read(*n.child[0], out);
}

bool any_all_read(const Node& seq, bool any, Cell& out) {
    if (length_of(cell::series_node(seq.value)) != seq.stop || stack::g_frame_top >= stack::g_frames + stack::kFrames)
        [[unlikely]]
        return false;
    Cell last = cell::none();
    for (uint32_t k = 0; k < seq.size; ++k) {
        const Node& e = *seq.child[k];
        if (!e.pure || (e.guard && operator_after(e)) || !e.read(e, last)) return false;
        if (cell::truthy(last) == any) {
            out = any ? last : cell::none();
            return true;
        }
    }
    out = any ? cell::none() : last;
    return true;
}

bool read_any_all(const Node& n, Cell& out) {
    // A local after it holding an operator takes its block, not its value (runners::reduce).
    if (n.guard && operator_after(n)) [[unlikely]]
        return false;
    return any_all_read(*n.child[0], native::entry_number(n.value) == kAny, out);
}

const Cell* pick_at_step(const Cell& holder, const Cell& place, bool last) {
    if (cell::is(holder, TypeId::block) && cell::is(place, TypeId::integer)) [[likely]]
        return pick_place(holder, cell::as_integer(place));
    if (cell::is(holder, TypeId::map) && !cell::is(place, TypeId::unset)) {
        // A key the map lacks gives none at the last place; before it, the path's own road raises.
        const Cell* value = map::lean_value(holder, place);
        return last || (value && !cell::is(*value, TypeId::none)) ? value : nullptr;
    }
    // A word step of an object: its field, as a field path reads it (object_chain).
    if (cell::is(holder, TypeId::object) && cell::is(place, TypeId::word)) {
        const object::Field* field = object::field_of(holder.w1, place.w2);
        return field && !cell::is(*field->value, TypeId::unset) ? field->value : nullptr;
    }
    return nullptr;
}

// A pick_at node's value read in place, as its path gives it: its word's block (or map, at the
// last place), each place an integer (any key of a map) written, a get-word's value or its paren's
// read; false where the path does something else (a value it calls, another type, an error).
bool read_pick_at(const Node& n, Cell& out) {
    const Cell* holder = pick_holder(n);
    if (!holder) return false;
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    const Node* const* paren = n.child;
    for (uint32_t s = 0; s < n.steps; ++s) {
        Cell place;
        if (!read_place(steps[s], paren, place)) return false;
        if (!(holder = pick_at_step(*holder, place, s + 1 == n.steps))) return false;
    }
    if (!type_group::in(kPlainValue, cell::type(*holder))) return false;
    out = *holder;
    return true;
}

Reader reader(Node& n);

// A node's children's readers, made where they are not yet.
void children_read(const Node& n, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        Node& c = const_cast<Node&>(*n.child[k]);
        if (!c.read) c.read = reader(c);
    }
}

// The reader of a pure node of each reader kind (node_kinds.def), its children's made first.
namespace readers {
Reader operand(Node&) { return read_operand; }
Reader op(Node& n) {
    children_read(n, 2);
    const Operand right = operand_kind(*n.child[1]);
    switch (operand_kind(*n.child[0])) {
        case Operand::value: return op_reader<Operand::value>(right, n.fast);
        case Operand::local: return op_reader<Operand::local>(right, n.fast);
        case Operand::word: return op_reader<Operand::word>(right, n.fast);
        case Operand::path: return op_reader<Operand::path>(right, n.fast);
        default: return op_reader<Operand::other>(right, n.fast);
    }
}
Reader seq(Node& n) {
    children_read(n, 1);
    return read_seq;
}
Reader pick_at(Node& n) {
    children_read(n, n.count);
    return read_pick_at;
}
Reader lean(Node& n) {
    children_read(n, n.count);
    return lean_reader(n);
}
Reader any_all(Node& n) {
    children_read(*n.child[0], n.child[0]->size);
    return read_any_all;
}
Reader call(Node& n) {
    children_read(n, n.count);
    return read_inline_call;
}
Reader none(Node&) { return nullptr; }  // never pure
}  // namespace readers

#define ZUB_NODE(kind, children, covers, runs, reader_, ...) \
    case Kind::kind: return readers::reader_(n);
Reader reader(Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return nullptr;
}

// Whether a body is one call of a routine whose arguments are all read in place (Form::direct).
bool direct_body(const Form& f) {
    const Node& root = *f.top;
    if (!root.whole || root.size != 1) return false;
    const Node& e = *root.child[0];
    if (e.kind != Kind::function || !cell::is(e.value, TypeId::routine) || e.dynamic || e.refs) return false;
    for (uint32_t k = 0; k < e.count; ++k)
        if (!e.child[k]->pure) return false;
    return true;
}

// Whether a direct body's routine takes only the call's own values, by words or get-words, and
// values written in it (Form::passes).
bool passes_values(const Form& f) {
    const Node& e = *f.top->child[0];
    for (uint32_t k = 0; k < e.count; ++k) {
        const Node& a = *e.child[k];
        if (a.kind != Kind::local && a.kind != Kind::value &&
            (a.kind != Kind::get_word || !f.locals || word::context_of(a.value) != f.locals))
            return false;
    }
    return f.locals && e.count <= kMaxValues;
}

// Compiles the block from its index as it now stands into `f`.
// Gives each node that keeps its Keep. The reads of one word outside the call share one, and so do
// its sets (kept apart from the reads: a set's slot is judged settable as it is kept), so a closed
// run checks each word once as it starts, however often its body names it; so do the paths of two
// words reaching one field (`b/mass`), and the set-paths of one, apart from its reads.
void share_keeps(Form& f) {
    constexpr size_t kShared = 64;  // words looked through, at most: past them each node keeps its own
    struct Key {
        uint64_t word;
        uint32_t field;  // a path's symbol, 0 for a word
        bool operator==(const Key&) const = default;
    };
    static std::vector<std::pair<Key, Keep*>> shared;
    shared.clear();
    Keep* next = f.keeps.data();
    for (Node& n : f.nodes) {
        if (!keeps(n)) continue;
        const bool path = (n.kind == Kind::path || n.kind == Kind::set_path) && n.two_words;
        if (!path && n.kind != Kind::word && (n.kind != Kind::set_word || n.local)) {
            n.keep = next++;
            continue;
        }
        const Cell& word = path ? n.name : n.value;
        const bool set = n.kind == Kind::set_word || n.kind == Kind::set_path;
        const Key key{uint64_t{word.w1} << 32 | uint64_t{word.w3} << 1 | set, path ? n.symbol : 0};
        const auto found = std::find_if(shared.begin(), shared.end(), [key](const auto& e) { return e.first == key; });
        if (found != shared.end()) {
            n.keep = found->second;
        } else {
            n.keep = next++;
            if (shared.size() < kShared) shared.emplace_back(key, n.keep);
        }
    }
}

// ---- kept bodies ------------------------------------------------------------------------------

symbol::Id g_kept_words[2] = {0, 0};  // set_kept_words
NodeId g_kept_collect = 0;            // set_kept_collect: the library collect's more-series

// A word of any kind naming what a kept body binds to its call's object.
bool names_kept(const Cell& c) {
    if (!type_group::in(type_group::all_word, cell::type(c)) || cell::is(c, TypeId::issue)) return false;
    const symbol::Id s = symbol::resolve(word::symbol_of(c));
    return s == g_kept_words[0] || s == g_kept_words[1] || s == symbol::resolve(words::id(words::Word::self));
}

// Whether argument `k` of a native is a block it only evaluates, handing none of its cells out:
// a branch's, a loop's body (not foreach's series, whose items it sets words to).
bool evaluates_only(const Cell& fn, uint32_t k) {
    if (!cell::is(fn, TypeId::native)) return false;
    const uint32_t number = native::entry_number(fn);
    if (number == kIf || number == kUnless || number == kLoop) return k == 1;
    if (number == kEither) return k == 1 || k == 2;
    if (number == kWhile) return k <= 1;
    if (number == kUntil || number == kForever || number == kAny || number == kAll || number == kCase) return k == 0;
    if (number == kRepeat || number == natives::index_of(natives::Native::foreach) ||
        number == natives::index_of(natives::Native::remove_each))
        return k == 2;
    return number == natives::index_of(natives::Native::forall) && k == 1;
}

// Whether a kept body's form may hand out what the body bound to its call's object: a lit-word or
// get-word naming one of its words, `self`, or a block holding such a word given as a value to
// anything but a native that only evaluates it. Compiling only.
bool lets_out(const Form& f) {
    std::vector<bool> evaluated(f.nodes.size(), false);
    for (const Node& n : f.nodes) {
        if (n.kind == Kind::builtin) {
            for (uint32_t k = 0; k < n.count; ++k)
                if (evaluates_only(n.value, k)) evaluated[f.kids[n.kid + k]] = true;
        } else if (n.kind == Kind::function && n.count > 0 && cell::is(n.value, TypeId::function) &&
                   function::more_of(n.value) == g_kept_collect) {
            evaluated[f.kids[n.kid]] = true;
        } else if (n.kind == Kind::case_ && n.size > 0) {
            evaluated[f.kids[n.kid]] = true;
        }
    }
    for (size_t i = 0; i < f.nodes.size(); ++i) {
        const Node& n = f.nodes[i];
        if ((n.kind == Kind::get_word || n.kind == Kind::value) && names_kept(n.value)) return true;
        if (n.kind == Kind::value && type_group::in(type_group::series, cell::type(n.value)) && !evaluated[i] &&
            (memory::buffer(cell::series_node(n.value))->flags & series_flag::kept_body))
            return true;
    }
    return false;
}

void compile(Form& f, const Cell& block) {
    f.nodes.clear();
    f.kids.clear();
    f.links.clear();
    f.keeps.clear();
    f.leaves.clear();
    f.outer.clear();
    f.through.clear();
    f.dependents.clear();  // stale already: made so with it
    f.refs.clear();
    f.switches.clear();
    f.named_paths.clear();
    f.block = cell::series_node(block);
    f.head = cell::series_index(block);
    f.length = length_of(f.block);
    f.epoch = context::g_epoch;
    f.found = 0;
    ++f.generation;
    f.locals = 0;
    f.self = 0;
    f.family = 0;
    f.travels = 0;
    // Room for the nodes of most blocks at once (an operand or an operator a cell, a seq a block):
    // growing the vector a node at a time cost more than compiling a small body.
    g_tops.clear();
    const uint32_t cells = f.length > f.head ? f.length - f.head : 0;  // an index past the tail has none
    f.nodes.reserve(cells + 8);
    f.kids.reserve(cells + 8);
    Compiler c(f);
    f.root = c.sequence(block, f.head, 0);
    f.empty = f.nodes[f.root].size == 0;
    ++g_counters.compiles;
    if (f.empty) ++g_counters.empty;
    else if (!f.nodes[f.root].whole) ++g_counters.partial;
    // The nodes no longer move: children are reached by pointer from here on.
    f.top = &f.nodes[f.root];
    f.links.resize(f.kids.size());
    for (size_t k = 0; k < f.kids.size(); ++k) f.links[k] = &f.nodes[f.kids[k]];
    for (Node& n : f.nodes) {
        // Each node's cells lie in its block (the root's are the block itself).
        ZUB_ASSERT(&n == &f.nodes[f.root] || (n.src < n.end && n.end <= length_of(n.block)));
        n.child = f.links.data() + n.kid;
        n.runs = may_run(n);
        if (n.pure) n.read = reader(n);
        if (n.kind == Kind::seq)
            for (uint32_t k = 0; k < n.size; ++k) f.nodes[f.kids[n.kid + k]].seq = &n;
    }
    f.units.assign(f.nodes.size(), Unit{});
    f.keeps.assign(static_cast<size_t>(std::count_if(f.nodes.begin(), f.nodes.end(), keeps)), Keep{});
    share_keeps(f);
    f.judge_later = kJudgeLater;
    f.lets_out = (memory::buffer(f.block)->flags & series_flag::kept_body) && lets_out(f);
    mark_closed(f);
    f.direct = direct_body(f);
    f.passes = f.direct && passes_values(f);
    f.wrapped = cell::none();
    f.wrapped_types = 0;
    f.wrapped_settled = 0;
    // A form lives as long as its block, which only a cycle finds dead: its room counts as
    // allocation, so blocks made and compiled in a loop (a body copied at every call) bring the
    // cycle that frees their forms as the series they take would. Uncounted, a program held
    // thousands of dead blocks' forms between cycles: 230 MB where the series took 8.
    collector::note_use(sizeof(Form) + f.nodes.capacity() * sizeof(Node) + f.kids.capacity() * sizeof(uint32_t) +
                        f.links.capacity() * sizeof(const Node*) + f.units.capacity() * sizeof(Unit) +
                        f.keeps.capacity() * sizeof(Keep) + f.switches.capacity() * sizeof(SwitchSlot));
}

// ---- copies of a method's body sharing one form ------------------------------------------------
//
// Each object made from a prototype has its own copy of each method, bound to it: a form compiled
// for each was as many forms as objects (17 KB each), and each copy was walked before its own.
// The form of the first copy compiled serves the others where it runs closed and holds nothing of
// its copy but its object's fields read or set by word (`self` nodes) and the call's values: a
// copy alike it cell for cell, its words bound to its own object and function where the form's
// are bound to the form's, runs it closed, the running copy's object read in place of the form's
// (Instance). A copy is compared once for each compilation of the form; a change to a copy, or a
// bind of its words, takes it out (unshare).

namespace {

struct Copy {
    NodeId node = 0;      // the copy's body; 0 for a free record
    NodeId source = 0;    // the body every copy comes from: a copy's copy names its source's
    NodeId object = 0;    // the object it was bound to; kNoObject for a function's copy bound to none
    uint32_t number = 0;  // the form it was last compared with, and that form's compilation
    uint32_t generation = 0;
    uint32_t vetting = 0;  // g_vetting then
    bool alike = false;    // found alike then
};
// Moved by a change to a block in a copy found alike (which copy it is in is not known there): every
// copy is compared again at its next call.
uint32_t g_vetting = 1;
// The records, each at a slot its copy's function names too (the spare word of its more series's
// buffer, slot + 1), so a call finds it with no lookup; by the copy's body, its slot.
std::vector<Copy> g_records;
std::vector<uint32_t> g_free_records;
// The slots by the copies' bodies: an open table (linear probing, entries moved back on erase, so no
// marks of erased ones) as a func in a loop adds a copy at each function made and the collector
// drops one: a node allocated for each, in a map, cost more than the record.
class CopyIndex {
  public:
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // The slot of the copy `node`, or null.
    [[nodiscard]] const uint32_t* find(NodeId node) const {
        if (count_ == 0) return nullptr;
        for (size_t i = home(node);; i = (i + 1) & mask()) {
            if (entries_[i].node == node) return &entries_[i].slot;
            if (entries_[i].node == 0) return nullptr;
        }
    }
    // Sets the slot of `node` (a body, never 0), which holds none.
    void insert(NodeId node, uint32_t slot) {
        if ((count_ + 1) * 2 > entries_.size()) grow();
        size_t i = home(node);
        while (entries_[i].node != 0) i = (i + 1) & mask();
        entries_[i] = Entry{node, slot};
        ++count_;
    }
    // Drops `node`'s entry, giving its slot; none where it has none.
    std::optional<uint32_t> erase(NodeId node) {
        if (count_ == 0) return std::nullopt;
        size_t i = home(node);
        while (entries_[i].node != node) {
            if (entries_[i].node == 0) return std::nullopt;
            i = (i + 1) & mask();
        }
        const uint32_t slot = entries_[i].slot;
        // Each entry after it in the run moves back into the hole unless its home lies past the hole.
        for (size_t j = (i + 1) & mask(); entries_[j].node != 0; j = (j + 1) & mask()) {
            const size_t h = home(entries_[j].node);
            if (((j - h) & mask()) >= ((j - i) & mask())) {
                entries_[i] = entries_[j];
                i = j;
            }
        }
        entries_[i] = Entry{};
        --count_;
        return slot;
    }

  private:
    struct Entry {
        NodeId node = 0;
        uint32_t slot = 0;
    };
    [[nodiscard]] size_t mask() const { return entries_.size() - 1; }
    [[nodiscard]] size_t home(NodeId node) const { return (uint64_t{node} * 0x9E3779B97F4A7C15ull >> 32) & mask(); }
    void grow() {
        std::vector<Entry> old(std::max<size_t>(64, entries_.size() * 2));
        old.swap(entries_);
        count_ = 0;
        for (const Entry& e : old)
            if (e.node != 0) insert(e.node, e.slot);
    }
    std::vector<Entry> entries_;  // a power of two long, at most half full
    uint32_t count_ = 0;
};
CopyIndex g_copies;
// The copies looked up lately by their body, by its node's low bits: a round through objects asks
// for each object's several times a call.
struct Recent {
    NodeId node = 0;
    uint32_t slot = 0;
};
constexpr uint32_t kRecent = 64;
std::array<Recent, kRecent> g_recent;
Copy* copy_of(NodeId node) {
    Recent& r = g_recent[node % kRecent];
    if (node != r.node) {
        const uint32_t* const slot = g_copies.find(node);
        if (!slot) return nullptr;
        r = Recent{node, *slot};
    }
    return &g_records[r.slot];
}
// The record of the copy `node`, the body of function `fn`: at the slot the function names, where
// it is that copy's (a function made otherwise names none, or another's).
Copy* copy_of(const Cell& fn, NodeId node) {
    const uint32_t slot = memory::buffer(function::more_of(fn))->spare;
    if (slot != 0 && slot <= g_records.size() && g_records[slot - 1].node == node) [[likely]]
        return &g_records[slot - 1];
    return copy_of(node);
}
// The copy last found run by a form (shared_object): a call asks for it as it is judged, as its
// words outside the call are checked and as it runs. Forgotten as any copy is taken out (unshare)
// or freed; tied to the form's compilation and to g_vetting.
struct LastShared {
    NodeId node = 0;
    const Form* form = nullptr;
    uint32_t generation = 0;
    uint32_t vetting = 0;
    NodeId object = 0;
};
LastShared g_last_shared;
std::unordered_map<NodeId, uint32_t> g_families;  // by source: the form its copies share
// By source: the form that moves to whichever of its copies is called (move_form), of families of
// functions func made whose form cannot run closed for them all.
std::unordered_map<NodeId, uint32_t> g_movers;
// What the copies of a source did before one of them had a form: the walks of all of them, as each
// copy counts its own; and whether one compiled could not serve the others.
struct Source {
    uint32_t walks = 0;
    bool unshareable = false;
};
std::unordered_map<NodeId, Source> g_sources;
constexpr size_t kMaxSources = 4096;

// The contexts a copy's words are bound to in place of the form's block's: its object's for the
// form's object, its function's for the form's function. Every other word is bound as the form's.
struct Likeness {
    NodeId object_from, object_to, locals_from, locals_to;
};

// Whether series `copy` holds what series `held` does cell for cell, its words bound alike: its
// blocks (and parens and paths) in `paired`, each with the one it is alike.
using Pairs = std::vector<std::pair<NodeId, NodeId>>;
bool alike(NodeId held, NodeId copy, const Likeness& like, Pairs& paired, uint32_t depth) {
    if (held == copy) return true;
    SeriesBuffer* const a = memory::buffer(held);
    SeriesBuffer* const b = memory::buffer(copy);
    if (depth > kMaxDepth || a->unit() != sizeof(Cell) || b->unit() != sizeof(Cell) || a->used() != b->used())
        return false;
    paired.emplace_back(held, copy);
    for (uint32_t i = 0, n = a->length(); i < n; ++i) {
        const Cell& x = a->cells()[i];
        const Cell& y = b->cells()[i];
        if (x.header != y.header) return false;
        const TypeId t = cell::type(x);
        if (word::is_all_word(t)) {
            if (x.w2 != y.w2 || x.w3 != y.w3) return false;
            if (x.w1 != y.w1 && !(x.w1 == like.object_from && y.w1 == like.object_to) &&
                !(x.w1 == like.locals_from && y.w1 == like.locals_to))
                return false;
        } else if (type_group::in(type_group::block_like, t)) {
            if (x.w1 != y.w1 || cell::series_index(x) != cell::series_index(y) ||
                !alike(cell::series_node(x), cell::series_node(y), like, paired, depth + 1))
                return false;
        } else if (std::memcmp(&x, &y, sizeof(Cell)) != 0) {
            return false;
        }
    }
    return true;
}

// Whether argument list `list` holds the cells `held` does and no block (a type block's words are
// read as a call checks them).
bool same_list(const std::vector<Cell>& held, NodeId list) {
    SeriesBuffer* const b = memory::buffer(list);
    if (b->unit() != sizeof(Cell) || b->length() != held.size()) return false;
    for (uint32_t i = 0, n = b->length(); i < n; ++i)
        if (cell::is(held[i], TypeId::block) || std::memcmp(&held[i], &b->cells()[i], sizeof(Cell)) != 0) return false;
    return true;
}

// The blocks of a copy found alike a form's block, each with the form's one it stands for.
void pair_blocks(NodeId held, NodeId copy, Pairs& paired, uint32_t depth) {
    paired.emplace_back(held, copy);
    SeriesBuffer* const a = memory::buffer(held);
    SeriesBuffer* const b = memory::buffer(copy);
    for (uint32_t i = 0, n = std::min(a->length(), b->length()); i < n && depth < kMaxDepth; ++i) {
        const Cell& x = a->cells()[i];
        const Cell& y = b->cells()[i];
        if (type_group::in(type_group::block_like, cell::type(x)) &&
            type_group::in(type_group::block_like, cell::type(y)))
            pair_blocks(cell::series_node(x), cell::series_node(y), paired, depth + 1);
    }
}

// Whether form `f`, compiled for a copy bound to `object`, can serve the other copies: closed, run
// by none of the roads that read its copy's cells or slots beyond its words (restarts, calls
// through its values, switch tables, library roads), and holding nothing of the copy but words
// read or set (its object's fields, others' words) and the call's values, its blocks compiled in
// place. A call through a word of the object is left out: its slot is watched for the form's copy.
bool shareable(const Form& f, NodeId object) {
    if (!f.closed || f.empty || f.restarts || f.logs || f.lets_out || f.direct || f.inline_read || !f.through.empty() ||
        !f.switches.empty() || !f.refs.empty())
        return false;
    for (const Node& n : f.nodes) {
        switch (n.kind) {
            case Kind::word:
            case Kind::set_word:
                // The function's own words are read in the call's values (local) or not at all here.
                if (!n.local && n.value.w1 == f.locals) return false;
                if (n.kind == Kind::set_word && !n.local && n.child[0]->kind == Kind::get_word) return false;
                break;
            case Kind::value:
                if (type_group::in(type_group::block_like, cell::type(n.value)) ||
                    word::is_all_word(cell::type(n.value)))
                    return false;
                break;
            case Kind::builtin:
            case Kind::function:
                if (n.dynamic || n.refs || n.through || !cell::is(n.path, TypeId::none)) return false;
                break;
            case Kind::local:
            case Kind::op:
            case Kind::seq:
            case Kind::branch: break;
            default: return false;
        }
        if (word::is_all_word(cell::type(n.name)) && (n.name.w1 == object || n.name.w1 == f.locals)) return false;
    }
    return true;
}

// Whether form `f` can move from the copy it serves to another copy found alike (move_form): all it
// holds of its copy is its blocks and its function's words, which a move maps, and no node keeps
// what a move cannot map (a switch's texts, a word of the function's context read or called
// through its slot, a kept body's words).
bool movable(const Form& f) {
    if (f.empty || f.lets_out || f.direct || f.inline_read || !f.switches.empty() || !f.refs.empty()) return false;
    for (const Node& n : f.nodes) {
        if (n.kind == Kind::switch_) return false;
        if (n.kind == Kind::local || n.local || n.dynamic) continue;  // read in the running call's values
        const auto held = [&f](const Cell& c) { return word::is_all_word(cell::type(c)) && c.w1 == f.locals; };
        if (held(n.value) || held(n.name) || held(n.path)) return false;
    }
    return true;
}

}  // namespace

namespace {

// What a function's body made by func holds, as a number: its cells, words with their bindings,
// blocks in it in turn. Functions made from one body written in a block that is itself made again
// (a func in the body of a func made in a loop, or a body made by compose) are a family by it
// across the blocks they were made from; the copies are still compared cell for cell (alike).
uint32_t body_key(NodeId node, uint32_t depth) {
    SeriesBuffer* const b = memory::buffer(node);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ b->length();
    if (b->unit() != sizeof(Cell)) return static_cast<uint32_t>(h);
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0xFF51AFD7ED558CCDull; };
    for (uint32_t i = 0, n = b->length(); i < n; ++i) {
        const Cell& c = b->cells()[i];
        mix(c.header);
        if (type_group::in(type_group::block_like, cell::type(c))) {
            mix(cell::series_index(c));
            if (depth < kMaxDepth) mix(body_key(cell::series_node(c), depth + 1));
        } else {
            mix((uint64_t{c.w1} << 32) | c.w2);
            mix(c.w3);
        }
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The key of each body functions were made from lately, by its node's low bits: a func in a loop
// makes many from one. Only a hint, as the key is: a body changed since is still compared.
struct Keyed {
    NodeId node = 0;
    uint32_t key = 0;
};
std::array<Keyed, kRecent> g_keyed;
uint32_t key_of(NodeId source) {
    Keyed& k = g_keyed[source % kRecent];
    if (k.node != source) k = Keyed{source, body_key(source, 0)};
    return k.key;
}

}  // namespace

void body_copied(NodeId source, NodeId copy, NodeId object, NodeId more) {
    const uint32_t* const s = g_copies.find(source);
    // A method's copies are a family by the prototype's body; a function's made again by what the
    // body it was made from holds.
    const NodeId first = s ? g_records[*s].source : object ? source : key_of(source);
    if (g_copies.find(copy)) forget_copy(copy);
    uint32_t slot;
    if (!g_free_records.empty()) {
        slot = g_free_records.back();
        g_free_records.pop_back();
    } else {
        slot = static_cast<uint32_t>(g_records.size());
        g_records.emplace_back();
    }
    g_records[slot] = Copy{copy, first, object ? object : kNoObject};
    g_copies.insert(copy, slot);
    memory::buffer(more)->spare = slot + 1;
    // Their changes and their ends are told (changed, release): what is kept of them goes with them.
    memory::buffer(copy)->flags |= series_flag::compiled;
    if (object) memory::buffer(source)->flags |= series_flag::compiled;
}

// A copy's form just compiled: where it can serve the other copies, theirs from now on.
void found_family(Form& f) {
    const uint32_t* const found = g_copies.find(f.block);
    if (!found) {
        ++g_counters.compiled_copies;  // a block in a copy, or a collect's
        return;
    }
    const Copy* const c = &g_records[*found];
    if (c->object != kNoObject) ++g_counters.compiled_copies;  // a function func made is not a method's copy
    if (!shareable(f, c->object)) {
        g_sources[c->source].unshareable = true;
        // A function's copies (bound to no object) take this form in turn instead, moved to each.
        if (c->object == kNoObject && f.locals && movable(f)) {
            const Cell& owner = context::owner_of(f.locals);
            if (context::kind_of(f.locals) != context::Kind::function || !cell::is(owner, TypeId::function)) return;
            f.list.assign(cells_of(owner.w2), cells_of(owner.w2) + length_of(owner.w2));
            f.travels = c->source;
            g_movers[c->source] = f.number;
        }
        return;
    }
    // A form reading no field of its object is left to each copy: one with some is never a closed
    // callee of a closed body (its words outside the call are checked as a run begins), so one copy
    // at a time runs it (Instance).
    const NodeId object = c->object;
    if (object != kNoObject &&
        std::none_of(f.nodes.begin(), f.nodes.end(), [object](const Node& n) { return n.value.w1 == object; }))
        return;
    // A function's copies read no object: no node of the form is a `self` one. Its runs for other
    // copies, which place their errors in those copies' blocks (Instance), begin once one is found
    // alike (share_form): a function made once runs its form as any.
    f.list.clear();
    if (f.locals) {
        // A function's context, which the form's words keep, holds its function, and so its list.
        const Cell& owner = context::owner_of(f.locals);
        if (context::kind_of(f.locals) != context::Kind::function || !cell::is(owner, TypeId::function)) return;
        f.list.assign(cells_of(owner.w2), cells_of(owner.w2) + length_of(owner.w2));
    }
    f.self = object == kNoObject ? 0 : object;
    f.family = c->source;
    if (f.self)
        for (Node& n : f.nodes) {
            if ((n.kind == Kind::word || n.kind == Kind::set_word) && !n.local && n.value.w1 == f.self) {
                n.self = true;
                n.keep->moves = ~0u;  // found for this copy as the form was judged: read anew at each run
            }
        }
    g_families[f.family] = f.number;
}

void forget_copy(NodeId node) {
    if (Recent& r = g_recent[node % kRecent]; r.node == node) r = Recent{};
    if (g_last_shared.node == node) g_last_shared = LastShared{};
    if (const std::optional<uint32_t> c = g_copies.erase(node)) {
        g_records[*c] = Copy{};
        g_free_records.push_back(*c);
    }
    g_sources.erase(node);
    g_families.erase(node);
    g_movers.erase(node);
}

bool family_due(NodeId node) {
    if (g_copies.empty()) return false;
    const Copy* const c = copy_of(node);
    if (!c) return false;
    // Functions' families are keyed by what their bodies hold, and end with no block: what is kept
    // of them is a hint, dropped past a bound.
    if (g_sources.size() > kMaxSources) [[unlikely]]
        g_sources.clear();
    Source& s = g_sources[c->source];
    if (s.unshareable) return false;
    if (const auto family = g_families.find(c->source); family != g_families.end()) {
        const Form& f = *g_forms[family->second - 1];
        if (f.family == c->source && f.epoch == context::g_epoch) return false;  // runs it closed, or walks
    }
    return ++s.walks > kCopyWalks;
}

// A copy that changed, or whose words were bound again: compared again before another run by the
// form, which is made stale with the closed callers that took the copy as run by it. A block in a
// copy is not known here as whose: every copy is compared again, every such form made stale.
void unshare(NodeId node) {
    memory::buffer(node)->flags &= ~series_flag::shared;
    g_last_shared = LastShared{};
    const auto stale = [](uint32_t number) {
        if (number && number <= g_forms.size() && g_forms[number - 1] && g_forms[number - 1]->epoch != 0)
            made_stale(*g_forms[number - 1]);
    };
    if (Copy* const c = copy_of(node)) {
        if (c->alike) stale(c->number);
        c->alike = false;
        c->number = 0;
    } else {
        ++g_vetting;
        for (const auto& [source, number] : g_families) stale(number);
    }
    ++g_counters.unshared_copies;
}

namespace {

// Whether copy `copy` (function `fn`'s body `node`) holds what form `f`'s block does, compared once
// with each compilation of the form and after any change to a copy compared (g_vetting).
bool vetted(const Form& f, Copy& copy, const Cell& fn, NodeId node) {
    if (copy.number == f.number && copy.generation == f.generation && copy.vetting == g_vetting) return copy.alike;
    static Pairs paired;  // compared without running code or allocating
    paired.clear();
    const bool own = g_copies.find(f.block) != nullptr;
    copy.number = f.number;
    copy.generation = f.generation;
    copy.vetting = g_vetting;
    // A copy made from another argument list may take its values otherwise: only one made
    // from the form's own list (a prototype's copies share it, as do func's from one list).
    copy.alike = own && (!f.locals || same_list(f.list, fn.w2)) &&
                 alike(f.block, node, Likeness{f.self, copy.object, f.locals, function::context_of(fn)}, paired, 0);
    if (!copy.alike) {
        ++g_counters.unlike_copies;
        return false;
    }
    // Its changes and binds are told, and take it out (unshare).
    for (const auto& p : paired) memory::buffer(p.second)->flags |= series_flag::compiled | series_flag::shared;
    ++g_counters.shared_copies;
    return true;
}

}  // namespace

const Form* share_form(const Cell& fn, NodeId& object) {
    const Cell& body = function::held_body(fn);  // a pending body was never found alike
    if (!cell::is(body, TypeId::block)) return nullptr;
    const NodeId node = cell::series_node(body);
    SeriesBuffer* const b = memory::buffer(node);
    if (!(b->flags & series_flag::copied) || g_families.empty()) [[likely]]
        return nullptr;
    if (numbered(b->spare) && b->spare <= g_forms.size() && g_forms[b->spare - 1] &&
        g_forms[b->spare - 1]->block == node)
        return nullptr;  // a form of its own
    Copy* const c = copy_of(fn, node);
    if (!c) return nullptr;
    Copy& copy = *c;
    if (copy.alike && copy.vetting == g_vetting && copy.number <= g_forms.size() && g_forms[copy.number - 1]) {
        // Found alike the form's compilation that serves it now: its calls after the first.
        const Form& f = *g_forms[copy.number - 1];
        if (f.generation == copy.generation && f.family == copy.source && f.epoch == context::g_epoch &&
            f.block != node && f.head == cell::series_index(body) && !f.running) [[likely]] {
            object = copy.object;
            return &f;
        }
    }
    const auto family = g_families.find(copy.source);
    if (family == g_families.end()) return nullptr;
    Form& f = *g_forms[family->second - 1];
    if (f.family != copy.source || f.block == node || f.epoch != context::g_epoch ||
        f.head != cell::series_index(body) || f.running)
        return nullptr;
    if (!vetted(f, copy, fn, node)) return nullptr;
    if (!f.self) f.self = kNoObject;
    object = copy.object;
    return &f;
}

namespace {

// Form `f`'s callers that run it closed go stale, and theirs: what they judged was of it (as it
// went stale, or moved to another copy). Through a list of its own: callers call others, and may
// call back.
void stale_callers(const Form& f) {
    std::vector<context::Watch> callers;
    callers.swap(f.dependents);
    while (!callers.empty()) {
        const context::Watch w = callers.back();
        callers.pop_back();
        if (!watcher_live(w)) continue;
        const Form& caller = *g_forms[w.watcher - 1];
        if (caller.epoch == 0) continue;
        caller.epoch = 0;
        ++g_counters.stale_callee;
        callers.insert(callers.end(), caller.dependents.begin(), caller.dependents.end());
        caller.dependents.clear();
    }
}

// Moves form `f` from the copy it serves to `copy`, found alike, whose function's context is
// `locals`: the one place where what a form holds of its copy is mapped to another's. Each block of
// the copy it served (its own, those it claimed, those its nodes hand on as values, a path's steps)
// becomes the one lying in its place in `copy`, each word of that copy's function its function's;
// the blocks it claimed are claimed in `copy`, and the copy it left is one compared alike, so a
// change to it is told (unshare). False, nothing moved, where a block of `copy` has a form of its own.
bool move_form(Form& f, NodeId copy, NodeId locals) {
    static Pairs paired;  // moves allocate nothing once the room is made
    paired.clear();
    pair_blocks(f.block, copy, paired, 0);
    for (auto p = paired.begin(); p != paired.end(); ++p) {
        if (memory::buffer(p->first)->spare == f.number && numbered(memory::buffer(p->second)->spare) &&
            memory::buffer(p->second)->spare != f.number)
            return false;
        // A block held at two places where the copy holds two: no one block to map it to.
        if (std::any_of(paired.begin(), p,
                        [&p](const auto& q) { return q.first == p->first && q.second != p->second; }))
            return false;
    }
    const NodeId from = f.block;
    const NodeId from_locals = f.locals;
    const auto map = [](NodeId node) {
        for (const auto& [held, to] : paired)
            if (held == node) return to;
        return node;
    };
    const auto map_cell = [&](Cell& c) {
        if (type_group::in(type_group::block_like, cell::type(c))) c.w2 = map(c.w2);
        else if (word::is_all_word(cell::type(c)) && c.w1 == from_locals) c.w1 = locals;
    };
    stale_callers(f);
    for (Node& n : f.nodes) {
        n.block = map(n.block);
        map_cell(n.value);
        map_cell(n.name);
        map_cell(n.path);
        if (n.keep) n.keep->moves = n.keep->self_moves = ~0u;  // slots found for the copy it served
    }
    for (NodeId& steps : f.named_paths) steps = map(steps);
    for (NodeId& steps : f.no_fields) steps = map(steps);
    for (Form::LatePath& late : f.late_paths) late.steps = map(late.steps);
    for (const auto& [held, to] : paired) {
        SeriesBuffer* const h = memory::buffer(held);
        if (h->spare == f.number) {
            h->spare = kSeen;
            memory::buffer(to)->spare = f.number;
        }
        h->flags |= series_flag::compiled | series_flag::shared;
        memory::buffer(to)->flags |= series_flag::compiled;
    }
    f.block = copy;
    f.locals = locals;
    f.next = 0;
    // The copy left holds what the form was made of (a change would have made it stale).
    if (Copy* const c = copy_of(from)) {
        c->number = f.number;
        c->generation = f.generation;
        c->vetting = g_vetting;
        c->alike = true;
    }
    ++g_counters.moved_forms;
    return true;
}

}  // namespace

Form* family_form(const Cell& fn) {
    const Cell& body = function::held_body(fn);
    if (!cell::is(body, TypeId::block)) return nullptr;
    const NodeId node = cell::series_node(body);
    SeriesBuffer* const b = memory::buffer(node);
    if (!(b->flags & series_flag::copied) || g_movers.empty() || numbered(b->spare)) return nullptr;
    Copy* const c = copy_of(fn, node);
    if (!c) return nullptr;
    const auto mover = g_movers.find(c->source);
    if (mover == g_movers.end()) return nullptr;
    Form& f = *g_forms[mover->second - 1];
    // A run of it under way holds its copy's blocks (a copy calling another): this one is walked.
    if (f.travels != c->source || f.block == node || f.epoch != context::g_epoch ||
        f.head != cell::series_index(body) || f.running || !vetted(f, *c, fn, node) ||
        !move_form(f, node, function::context_of(fn)))
        return nullptr;
    ++f.found;
    return &f;
}

Cell copy_site(const Node& e) {
    Cell site = e.seq->value;
    const Form& f = *g_self_form;
    if (&e < f.nodes.data() || &e >= f.nodes.data() + f.nodes.size()) return site;
    // The copy was found alike: its blocks lie where the form's do.
    Pairs paired;
    pair_blocks(f.block, g_self_body, paired, 0);
    for (const auto& [held, copy] : paired)
        if (held == cell::series_node(site)) site.w2 = copy;
    return site;
}

NodeId shared_object(const Form& f, const Cell& fn) {
    const Cell& body = function::held_body(fn);  // a pending body was never found alike
    if (!cell::is(body, TypeId::block)) return 0;
    const NodeId node = cell::series_node(body);
    // The flag first: a copy's block compiled or claimed by a form of its own loses it with no
    // unshare, and the remembered copy must not outlive it.
    if (node == f.block || !(memory::buffer(node)->flags & series_flag::shared)) return 0;
    const LastShared& last = g_last_shared;
    if (node == last.node && &f == last.form && f.generation == last.generation && g_vetting == last.vetting)
        return last.object;
    const Copy* const c = copy_of(fn, node);
    if (!c || !c->alike || c->number != f.number || c->generation != f.generation || c->vetting != g_vetting ||
        f.family != c->source)
        return 0;
    g_last_shared = LastShared{node, &f, f.generation, g_vetting, c->object};
    return c->object;
}

// ---- keeping forms -----------------------------------------------------------------------------

// The form of a freed block goes with it (the collector's call); a block the form only claimed
// leaves it. The form is kept, emptied, for the next block compiled: its vectors keep their room,
// so the bodies of functions made again and again (a `func` in a loop) compile with no allocation,
// and a block still claiming its number finds a stale form, never a freed one.
void release(NodeId node, uint32_t number) {
    if (!g_copies.empty()) [[unlikely]]
        forget_copy(node);
    if (!g_orphans.empty()) [[unlikely]] {
        // The block's own forms another form's claim let go (let_go).
        for (auto o = g_orphans.find(node); o != g_orphans.end(); o = g_orphans.find(node)) {
            const uint32_t orphan = o->second;
            g_orphans.erase(o);
            release(node, orphan);
        }
    }
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return;
    Form& f = *g_forms[number - 1];
    if (f.block != node) return;
    f.block = 0;
    f.no_fields.clear();
    f.late_paths.clear();
    if (const auto family = g_families.find(f.family); family != g_families.end() && family->second == f.number)
        g_families.erase(family);
    if (const auto mover = g_movers.find(f.travels); mover != g_movers.end() && mover->second == f.number) {
        g_movers.erase(mover);
        // Its family's next copies compile another to move, not walked each as one unshareable.
        if (const auto source = g_sources.find(f.travels); source != g_sources.end()) source->second = Source{};
    }
    f.travels = 0;
    made_stale(f);
    ++f.generation;
    f.closed = false;
    g_free.push_back(number);
}

// A form's watch of a word's slot (context::watch): whether the compilation that made it stands,
// and making that compilation stale as the slot's callable is replaced.
bool watcher_live(const context::Watch& w) {
    return w.watcher <= g_forms.size() && g_forms[w.watcher - 1]->generation == w.generation;
}
bool stale_watcher(const context::Watch& w) {
    if (!watcher_live(w)) return false;
    Form& f = *g_forms[w.watcher - 1];
    if (f.epoch != 0) {
        made_stale(f);
        ++g_counters.stale_rebound;
    }
    return true;
}

void depend_on(const Form& f, const Form& callee) {
    if (&callee == &f) return;
    std::vector<context::Watch>& list = callee.dependents;
    if (!list.empty() && list.back().watcher == f.number && list.back().generation == f.generation) return;
    // Compilations that no longer stand are passed over as the list would grow.
    if (list.size() == list.capacity() && list.size() >= 8)
        std::erase_if(list, [](const context::Watch& old) { return !watcher_live(old); });
    list.push_back({f.number, f.generation});
}

void no_field(const Form& f, const Cell& path) {
    constexpr size_t kMaxNoFields = 16;  // a block's own paths: more only where it keeps changing
    // A path's first cell; none where its steps were cut since it compiled.
    const auto first = [](const Cell& p) {
        const NodeId steps = cell::series_node(p);
        return cell::series_index(p) < length_of(steps) ? cells_of(steps)[cell::series_index(p)] : cell::none();
    };
    const Cell word = first(path);
    if (!word::is_all_word(cell::type(word))) return;
    // The form's other field paths through the same word go with it: the rest of this run is
    // walked, and each would be met at a run of its own.
    for (const Node& n : f.nodes) {
        if (n.kind != Kind::path) continue;
        const Cell other = first(n.value);
        const NodeId steps = cell::series_node(n.value);
        if (other.w1 != word.w1 || other.w2 != word.w2 || other.w3 != word.w3 || std::ranges::count(f.no_fields, steps))
            continue;
        if (f.no_fields.size() == kMaxNoFields) f.no_fields.erase(f.no_fields.begin());
        f.no_fields.push_back(steps);
    }
}

namespace {

void note_late(const Form& f, NodeId steps, int32_t arity) {
    constexpr size_t kMaxLate = 16;  // a block's own paths: more only where it keeps changing
    if (const auto late = std::ranges::find(f.late_paths, steps, &Form::LatePath::steps); late != f.late_paths.end()) {
        late->arity = arity;
        return;
    }
    if (f.late_paths.size() == kMaxLate) f.late_paths.erase(f.late_paths.begin());
    f.late_paths.push_back({steps, arity});
    ++g_counters.late_paths;
}

}  // namespace

bool late_path(const Form& f, const Cell& path) {
    if (const Cell* field = object_path_field(path); field && cell::is(*field, TypeId::function)) {
        const int32_t arity = evaluated_arity(field[0]);
        if (arity < 0 || arity > 16) return false;  // no more than a call node lays out
        note_late(f, cell::series_node(path), arity);
        return true;
    }
    const NodeId steps = cell::series_node(path);
    const uint32_t head = cell::series_index(path);
    if (length_of(steps) != head + 2) return false;
    const Cell word = cells_of(steps)[head];
    const Cell* first = slot_of(word);
    if (!first) return false;
    if (!has_parts(*first)) return false;
    // The form's other field paths of two words through the same word read parts of it too.
    for (const Node& n : f.nodes) {
        if (n.kind != Kind::path || !n.two_words) continue;
        const Cell other = n.name;
        if (other.w1 == word.w1 && other.w2 == word.w2 && other.w3 == word.w3)
            note_late(f, cell::series_node(n.value), Form::LatePath::kPart);
    }
    note_late(f, steps, Form::LatePath::kPart);
    return true;
}

void made_stale(const Form& f) {
    if (f.epoch == 0) return;  // its callers were made stale with it
    f.epoch = 0;
    stale_callers(f);
}

// A compiled block changed: the form holding it (its own or its claimer) is stale, and with it the
// forms that call it closed. No other form took anything of the block as settled: the blocks a
// form runs in place are claimed, the bodies it calls are checked current at each call or are its
// callees' (made_stale), and a read of a block's contents is made at each run.
void changed(NodeId node) {
    // A copy found alike may be a form's block too (a moving form's, or a block in it compiled on
    // its own): that form goes stale with it.
    if (memory::buffer(node)->flags & series_flag::shared) [[unlikely]]
        unshare(node);
    const uint32_t number = memory::buffer(node)->spare;
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return;
    const Form& f = *g_forms[number - 1];
    if (f.epoch == 0) return;  // a change is told before and after
    if (f.epoch == context::g_epoch) ++g_counters.stale_block;
    // A form changed before it ran twice, again and again, costs more to compile than it saves.
    if (f.found < 2) {
        if (f.churn < kChurn) ++f.churn;
    } else {
        f.churn = 0;
    }
    made_stale(f);
}

namespace {

// Whether a node is one whose only cell kept of its block is its word (`value`), read or set
// through it at each run: a word, get-word, set-word or a lit-word given as a value.
bool keeps_only_its_word(const Node& n) {
    return n.kind == Kind::word || n.kind == Kind::get_word || n.kind == Kind::set_word ||
           (n.kind == Kind::value && word::is_all_word(cell::type(n.value)));
}

// Whether a word node's word holds an operator in context `to`: the form read it as a value of its
// own, where the walk takes it as the operator between the values around it. (A word set to or from
// an operator moves the epoch; the values an object is made with do not.)
bool operator_in(const Node& n, NodeId to) {
    if (n.kind != Kind::word || n.value.w3 == context::kUnresolved) return false;
    if (n.value.w3 >= context::word_count(to)) return true;
    const Cell* value = context::value_at(to, n.value.w3);
    return !value || cell::is(*value, TypeId::op);
}

// Whether a node keeps a word bound to context `from` in a cell of its own.
bool keeps_word_of(const Node& n, NodeId from) {
    const auto bound = [from](const Cell& c) { return word::is_all_word(cell::type(c)) && c.w1 == from; };
    return bound(n.value) || bound(n.name) || bound(n.path);
}

// Whether a cell is a path of any kind whose steps are in series `node`.
bool path_in(const Cell& c, NodeId node) {
    constexpr uint64_t kPaths = type_group::bit(TypeId::path) | type_group::bit(TypeId::set_path) |
                                type_group::bit(TypeId::get_path) | type_group::bit(TypeId::lit_path);
    return (kPaths >> static_cast<uint8_t>(cell::type(c)) & 1) && cell::series_node(c) == node;
}

// Whether a node is a field path or set-path of two words whose steps are series `node`.
bool two_word_field(const Node& n, NodeId node) {
    return (n.kind == Kind::path || n.kind == Kind::set_path) && n.two_words && !n.local && path_in(n.value, node);
}

// Whether a path form `f` claimed, bound again with the block holding it to context `to` (`make
// v! [x: a/x]`, x a field of v!), leaves the form standing: every word of it that moved is a plain
// word after its first, which its nodes read by name (field paths: Kind::path), never by binding.
// A path its first word moved in, a get-word place (a pick's), or one any other node reads is left
// to rebound's own walk. Which paths only field paths read is found once a compilation
// (Form::named_paths).
bool path_follows(Form& f, NodeId node, NodeId to) {
    const Cell* const cells = cells_of(node);
    for (uint32_t k = 0, n = length_of(node); k < n; ++k) {
        const Cell& c = cells[k];
        if (!word::is_all_word(cell::type(c)) || c.w1 != to) continue;
        if (k == 0 || !cell::is(c, TypeId::word)) return false;
    }
    if (std::find(f.named_paths.begin(), f.named_paths.end(), node) != f.named_paths.end()) return true;
    bool read = false;
    for (const Node& n : f.nodes) {
        if (n.block == node) return false;
        if (!path_in(n.value, node) && !path_in(n.path, node)) continue;
        if (n.kind != Kind::path || cell::series_index(n.value) != 0) return false;
        read = true;
    }
    if (read) f.named_paths.push_back(node);
    return read;
}

}  // namespace

// A compiled block bound again, every word of it that moved gone from context `from` to `to` at
// the index it had (a block `make` binds to each object a loop makes from one prototype). Its form
// follows them where all it keeps of `from` is the words of this block's word, get-word, set-word
// and lit-word nodes: those read their word's binding at each run, and nothing else of them was
// taken as settled but their values' kinds, which each read checks. The nodes whose words moved
// take `to`; a word the bind found no place for stays bound as it was, and so does its node, and
// so do the nodes of the form's other blocks, each told of its own bind. Any other hold on `from`
// (a call through one of its words, whose slot the form watches; a path of this series; the
// function context of the form's locals; a word that holds an operator in `to`) makes the form
// stale, as any change does.
void rebound(NodeId node, NodeId from, NodeId to) {
    if (memory::buffer(node)->flags & series_flag::shared) [[unlikely]] {
        changed(node);
        return;
    }
    const uint32_t number = memory::buffer(node)->spare;
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return;
    Form& f = *g_forms[number - 1];
    if (f.epoch == 0) return;
    if (node != f.block && f.epoch == context::g_epoch && from != 0 && !f.running && path_follows(f, node, to)) {
        ++g_counters.followed_binds;
        return;
    }
    static std::vector<Node*> moving;  // bind never runs code, so no other call is under way
    moving.clear();
    bool follows = f.epoch == context::g_epoch && from != 0 && from != f.locals && !f.running;
    for (auto n = f.nodes.begin(); follows && n != f.nodes.end(); ++n) {
        if (n->value.w1 != from && n->name.w1 != from && n->path.w1 != from) continue;  // most nodes
        if (!keeps_word_of(*n, from)) continue;
        // A node of another block keeps that block's words, which this bind did not move (a make
        // block's branch is bound on its own, before or after its holder), unless it is, or calls
        // through, a path whose steps are this series (a call through `keep/only` keeps `keep`).
        if (n->block != node && !path_in(n->value, node) && !path_in(n->path, node) &&
            !path_in(cells_of(n->block)[n->src], node))
            continue;
        // A field path of two words (`c/y` of a field c) reads its first word's slot at each run and
        // checks the field it reached against the object it finds there: it follows as a word does.
        const bool field = two_word_field(*n, node);
        follows = field || (n->block == node && keeps_only_its_word(*n));
        // A word of the block the bind found no place for stays bound as it was, and so does its node.
        if (follows && cells_of(node)[field ? cell::series_index(n->value) : n->src].w1 != to) continue;
        follows = follows && !operator_in(*n, to);
        moving.push_back(&*n);
    }
    if (!follows) {
        changed(node);
        return;
    }
    for (Node* n : moving) {
        (two_word_field(*n, node) ? n->name : n->value).w1 = to;
        if (n->keep) *n->keep = Keep{};  // the slot it found is the old context's
    }
    ++g_counters.followed_binds;
}

// The block's form, compiled at its second evaluation (at its first: `first`; a copied method's
// blocks later: kCopyWalks); null while it has none to run, or one that compiled none of its
// expressions (a block that begins with a call of a routine): the walk runs that block without the
// form's costs.
Form* find(const Cell& block, bool first, uint32_t ahead) {
    const NodeId node = cell::series_node(block);
    SeriesBuffer* const b = memory::buffer(node);
    const uint32_t number = b->spare;
    if (number == 0 && !first) {
        b->spare = kSeen;
        return nullptr;
    }
    if (copied(number) && number - kCopied + ahead <= kCopyWalks && !family_due(node)) [[unlikely]] {
        // A method's body copied for another object, or a block in it: walked until its form is
        // worth compiling, as an object made in a loop has its methods called a few times.
        count_copy_walk(*b);
        ++g_counters.walked_copies;
        return nullptr;
    }
    Form* f = nullptr;
    if (numbered(number)) {
        f = g_forms[number - 1].get();
        // Every change of a compiled block reaches its form (changed): one standing knows its length.
        ZUB_ASSERT(f->block != node || f->epoch != context::g_epoch || f->length == length_of(node));
        if (current(*f, node, cell::series_index(block))) [[likely]] {
            ++f->found;
            if (f->lets_out) [[unlikely]]
                ++g_let_out;
            return f->empty ? nullptr : f;
        }
        if (f->block != node) {
            // A block another form claimed is walked while that form stands; once it is stale, the
            // block is taken over by a form of its own.
            if (f->epoch == context::g_epoch) return nullptr;
            f = nullptr;
            ++g_counters.takeovers;
        } else if (f->head != cell::series_index(block) || f->running) {
            return nullptr;  // another head, or stale while a run of it is under way: walked
        } else if (f->churn >= kChurn) {
            ++g_counters.churned;  // changed at every evaluation: walked
            return nullptr;
        } else {
            ++g_counters.recompiles;
            if (f->epoch != 0) ++g_counters.stale_epoch;  // nothing of its own made it stale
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
        f->churn = 0;
        b->spare = fresh;
        b->flags = (b->flags | series_flag::compiled) & ~series_flag::shared;
    }
    compile(*f, block);
    if (b->flags & series_flag::copied) [[unlikely]]
        found_family(*f);
    if (f->lets_out) ++g_let_out;
    return f->empty ? nullptr : f;
}

}  // namespace form

}  // namespace zub::interp::detail

namespace zub::interp {

uint64_t g_let_out = 0;

void set_kept_words(symbol::Id keep, symbol::Id collected) {
    detail::form::g_kept_words[0] = symbol::resolve(keep);
    detail::form::g_kept_words[1] = symbol::resolve(collected);
}

void set_kept_collect(const Cell& collect) { detail::form::g_kept_collect = function::more_of(collect); }

void count_kept_body(KeptBody road) {
    auto& c = detail::form::g_counters;
    switch (road) {
        case KeptBody::kept: ++c.kept_bodies; break;
        case KeptBody::bound_again: ++c.bound_again; break;
        case KeptBody::copied: ++c.copied_bodies; break;
        case KeptBody::fresh: ++c.fresh_bodies; break;
        case KeptBody::compared: ++c.compared_bodies; break;
    }
}

}  // namespace zub::interp
