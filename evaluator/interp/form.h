// Compiled forms. A block evaluated a second time (a function's body at its first call) is
// compiled: its expressions, as the words in it stand, become a tree of nodes kept with the block
// (its buffer's spare word holds the form's number, and series_flag::compiled tells the block's
// changes to the form). Each node does what the walk does
// for its cells, with what the compiler found settled taken as read: which callable a word names
// (and so how many arguments it takes), where an expression ends, which words are operators. The
// blocks of parens and of the branches of if, unless and either are compiled into the form of the
// block holding them (it claims them: their spare words hold its number too).
//
// Guards. What a form takes as settled holds while its epoch stands: the global one
// (context::g_epoch) counts the sets of a word to or from an operator; a form is made stale on its
// own (made_stale) as one of its blocks changes, a slot it calls through is given another value
// (context::watch), a read meets a call, or a form it calls closed goes stale. A form
// is run only when its epoch is the current one, and checks it again after every node that may
// have run code. A word read checks that its value is still one a word gives as it is (a word of a
// function's context changes with every call, unseen by the epoch).
//
// Fallback. A guard that fails mid-way does not undo anything: the evaluation goes on in place by
// the plain road, from the cell the form had reached, with the stacks as the walk would have them
// there (every node pushes its result and marks its frame as the walk does). A node that went on
// that way returns Status::resume and leaves where its expression ended in g_resume_at; its
// parents finish their own expressions the same way and pass it up to the loop over its block's
// expressions, which evaluates the rest of that block plainly.
//
// Closed runs (closed.cpp). A function body whose nodes only read and set its own values, answer
// operators, branch and call closed functions can run nothing that looks at frames or changes what
// the form took as settled; so its calls run closed: values in registers, no frame, no position.
// The one thing that could see what was left unmade is an error, and an error raised in a closed
// run makes the frames and the position the walk would have had (make_frames) before it is
// recorded.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "datatypes/map.h"
#include "evaluator/interp/counters.h"
#include "evaluator/interp/internal.h"
#include "evaluator/interp/operators.h"

namespace zub::interp::detail::form {

// The kinds of nodes, with what each kind's node holds and how it runs: node_kinds.def.
enum class Kind : uint8_t {
#define ZUB_NODE(kind, ...) kind,
#include "evaluator/interp/node_kinds.def"
};

struct Form;

struct Node;
// How a pure node's value is read in place: a reader made for its kind and operands (reader).
using Reader = bool (*)(const Node& n, Cell& out);
// How a closed node runs in a closed run: an exec made for its kind and operands, over the running
// call's values, its value returned (closed.cpp).
using Value = __m128i;  // a value as a closed run passes it: a cell in a vector register
using Exec = Value (*)(const Node& n, Cell* values);

constexpr uint32_t kMaxPickSteps = 3;  // the places a pick node takes after its word

// Why a generic node hands its expression to the plain road, each counted (walked-...).
enum class Walked : uint8_t {
    other,  // a get-path, a lit-path, a path through another value
    held,   // a paren or a path another form holds
    later,  // a path of words through a word that held nothing as the form compiled
    steps,  // a path with steps a node does not take (parens, get-words) among its words
};

// What closed runs find of a node they run, kept beside its form (Form::keeps) for the kinds that
// keep (node_kinds.def), as no other tier reads it.
struct Keep {
    // A path of two words, a word, a get-word or a set-word of a word outside the call: the value
    // slot (and an object field's word) found as the run's values were checked, while no buffer
    // has moved since (memory::g_moves at `moves`); a pick at places words give: the value found
    // there.
    Cell* slot = nullptr;
    Cell* word = nullptr;
    Cell text = cell::none();  // a pick from a string: the character found, which `slot` points to
    uint32_t moves = ~0u;
    int32_t plan = 0;  // function: its callee's plan (Plan), 0 until judged
    // A pick of a local's block at more places than one, each an integer written or a get-word's
    // value: each place's integer, or where bit s of `slots` is set its word's slot in the call's
    // values, or where bit s of `words` is set none (a word outside the call, read through its
    // binding). Read off the path's cells, which the form claims, as its exec is chosen
    // (local_steps).
    std::array<int32_t, kMaxPickSteps> places{};
    uint8_t slots = 0;
    uint8_t words = 0;
    // Such a pick's places a word outside the call gives: that word's slot, found once while no
    // buffer has moved since (`moves`), where its values lie apart from any call's (a global's, an
    // object's); null where it is looked up at each pick.
    std::array<const Cell*, kMaxPickSteps> given{};
    // A closed body's path through one of its values to a field (exec_path_local), or a method so
    // (live_method): the index the field was last found at, where objects made from one prototype
    // have it.
    uint32_t field = ~0u;
    // A `self` node's: the object whose slot `slot` is, found while no buffer has moved since
    // (`self_moves`); its `moves` stays unmatched, so every read asks (self_slot).
    NodeId owner = 0;
    uint32_t self_moves = ~0u;
    // A call through one of the call's values (Node::through): the form that runs the body of the
    // function there, as through_plain found it when the run began, and that body.
    const Form* through = nullptr;
    NodeId through_body = 0;
    // A closed body's set of a word outside its call: the run that may give up (its number) in which
    // it last logged the word's old value (note_undo), which then needs no other entry.
    uint64_t logged = ~uint64_t{0};
};

// A switch's cases by what switch compares of them (a word's type and symbol, an integer's number,
// a string's text folded): a slot of the table (Compiler::switch_table) a node reads in place of
// the native's scan (switch_hashed). Slot 0 holds the mask (and in `at` whether every string case
// is in it), the slots follow it. The node holds where its table begins, not a pointer: its
// form is its cases block's claimer, and a Node is kept small (each compile counts their room).
struct SwitchSlot {
    uint32_t hash = 0;
    uint32_t at = 0;   // the case's index in the cases block + 1; 0: an empty slot
    uint32_t seq = 0;  // the switch node's child that is its block's seq; 0: no block follows it
};

struct Node {
    Kind kind;
    Fast fast = Fast::none;   // op: the integer operator it answers in place
    uint8_t count = 0;        // builtin, function, branch: the arguments compiled
    bool pure = false;        // its value can be read without running anything (read)
    bool guard = false;       // a word of a function's context follows: it may hold an operator
    bool runs = false;        // it may run code (may_run), after which the epoch is read again
    bool whole = false;       // seq: its block compiled to its end
    bool local = false;       // set_word, pick, path: (its first) word of the form's function context
    bool lean = false;        // builtin: an action with a lean road, its arguments pure
    bool two_words = false;   // path, set_path: a path of two words, claimed by the form
    bool dynamic = false;     // builtin, function: through a word of a function's context (run_dynamic)
    bool by_word = false;     // pick: a place is a get-word's value (one step: `path`, not `index`)
    uint8_t steps = 0;        // pick: the places after its word, each picked in the one before
    bool closed = false;      // it can run in a closed run (mark_closed)
    bool returns = false;     // in a closed run: a return, or a seq or branch holding one
    bool tested : 1 = false;  // its value is only tested for truth: a lean call's road (lean_road)
    // function, dynamic: through a word of its form's own values that nothing else in the body names
    // (Form::through), its callee read from that value at each closed call (exec_call_through).
    bool through : 1 = false;
    // pick: its one place a word written, the part of a date, time, pair or tuple the path reads
    // (`d/year`): `by_word` too, its `path` that word unresolved, so a block's read (where the word
    // selects) and a map's fall to the path with no test of their own.
    bool named : 1 = false;
    // pick: its one place a get-word of the form's function context, which a closed run that picks
    // as it goes reads in the running call's values, as it reads the word where `local` says so.
    bool place_local : 1 = false;
    // path: of a closed body, through one of its call's values: read as the body runs
    // (exec_path_local), where a closed expression's or round's read is found as it starts; function,
    // a method so (`index`): its callee judged as it is called (exec_method_live).
    bool live : 1 = false;
    // word, set_word: of a form copies of one method share (Form::self), a field of the object the
    // form was compiled for, read in the running copy's object (self_context).
    bool self : 1 = false;
    // A block a loop runs whose picks are read as they run, no change made before them but to the
    // call's values (those copied as it starts, with `saves`) and to cells its pokes, swaps and
    // set-paths log (`logs_cells`): a round given up at a pick a closed run cannot take is run
    // again the plain way (restart_round). Known as it is judged.
    mutable bool gives_up : 1 = false;
    mutable bool saves : 1 = false;
    // builtin, a poke or swap in such a block before which it changes nothing the round cannot put
    // back, and set_path, of a pick's places: made with the cells it changes logged (restart_round,
    // exec_poke_logged); seq, such a block: its rounds keep the log.
    mutable bool logs_cells : 1 = false;
    // In a loop's closed round: a break with no value, or a seq or branch holding one as a block's
    // expression, which ends the round and the loop (mark_closed).
    bool breaks : 1 = false;
    // builtin, not return: each argument a value, a local or a pure node, read in place before its
    // frame is marked (run_read), a lean call's after its road says no; a dynamic node's so
    // whatever native or action of its arity it calls now.
    bool reads_args : 1 = false;
    // builtin: a call of set whose words are written in place (a block or a lit-word), its stores
    // made by the node where nothing can raise (set_in_place).
    bool sets : 1 = false;
    Walked why = Walked::other;          // generic: why it is walked, counted as it is
    Reader read = nullptr;               // pure: its reader
    mutable Exec exec = nullptr;         // a node of the kinds a closed run takes: its exec
    const Node* parent = nullptr;        // the node holding it, null for a form's root
    uint16_t above = 0;                  // the frames the walk marks over it within its form
    uint16_t follower = 0;               // guard: a local after it, its slot + 1 (operator_after)
    NodeId block = 0;                    // the block its cells are in
    uint32_t src = 0;                    // the index of its first cell
    uint32_t end = 0;                    // the index past its last cell
    uint32_t kid = 0;                    // its first child in Form::kids
    uint32_t size = 0;                   // seq: its expressions
    uint32_t stop = 0;                   // seq: the index in its block where compiling stopped
    uint32_t table = 0;                  // switch: 1 + where its cases' table begins in Form::switches
    const Node* const* child = nullptr;  // its children, once compiled: Form::links from kid
    // value, word, get_word, set_word, get_arg: the cell; calls: the callable (a dynamic call's: the
    // one it called last); seq: its block
    mutable Cell value = cell::none();
    Cell name = cell::none();  // calls, op: the word called through (a method's: its field's)
    Cell path = cell::none();  // function: the path a method is called through
    // two_words: the field's word's symbol (name: the first word); a method through one of the call's
    // values (`index`): its field's.
    uint32_t symbol = 0;
    // pick: its place (name: the word holding the block); function, a method through a path of two
    // words whose first is one of the call's values: that value's slot + 1 (Compiler::local_method).
    int32_t index = 0;
    mutable object::Field* field = nullptr;  // two_words: the field it reached last (node_field)
    mutable Form* callee = nullptr;          // function: its body's form when last called (callee_form)
    const Node* seq = nullptr;               // an expression of a seq: that seq
    Keep* keep = nullptr;                    // of a kind that keeps (node_kinds.def): its Keep, beside the form
    uint32_t refs = 0;                       // builtin through a path of refinements: 1 + where they lie in Form::refs
    // A dynamic function node: the changes of what it calls, counted to kFresh; and whether what it
    // calls now is walked, having no form yet (run_dynamic). A lean node, a builtin never dynamic,
    // counts in `changes` its road's refusals in a row instead (lean_worth): a byte of its own
    // would make every node 8 bytes larger.
    mutable uint8_t changes = 0;
    mutable bool unformed = false;
    // A seq's expression, or a block a loop runs: whether it runs closed (closed_unit), not known
    // yet, yes or kNotClosed; and whether it picks at places words give, read anew each round, so
    // each of a loop's rounds checks its values again. The rest of what the closed tier finds of it
    // is its Unit, beside the form: these two are read before every run of it.
    mutable uint8_t closed_expression = 0;
    mutable bool rechecks = false;
};

// What the closed tier finds of a seq's expression, or of a block a loop runs, it judges as a unit
// that may run closed (closed_unit): kept beside the form's nodes, by node number (Form::unit), as
// no other tier reads it, but for what is read before each run (Node::closed_expression,
// Node::rechecks).
struct Unit {
    // The tries at knowing whether it runs closed (Node::closed_expression); once it is known to,
    // of a round that gives up, the rounds it may give up yet.
    uint8_t tries = 0;
    bool sets = false;  // it sets the call's values
    // Some of the words giving its picks' places, or naming series its lean calls change, are not
    // its call's own (words_kept).
    bool loose = false;
    bool ruled = false;  // it makes ruled sets (ruled_set), so its callees are looked through
    // Where the nodes checked as it starts lie in its form's list (Form::leaves), the reads of the
    // call's values first (to `locals`), the picks at places words give last (from `picks`).
    uint32_t first = 0;
    uint32_t locals = 0;
    uint32_t picks = 0;
    uint32_t end = 0;
    // A local after the expression, as a word there may hold an operator at some call (Node::guard,
    // follower): its slot + 1, checked as the expression starts; 0 for none.
    uint16_t follower = 0;
    // Of a round that gives up, the call's values it may set before its last pick (a bit for
    // each): the ones copied as it starts and put back where it gives up (Node::saves).
    uint16_t saved = 0;
};

// The children of a node: how many its kind holds (node_kinds.def).
namespace children {
inline uint32_t none(const Node&) { return 0; }
inline uint32_t one(const Node&) { return 1; }
inline uint32_t two(const Node&) { return 2; }
inline uint32_t count(const Node& n) { return n.count; }
inline uint32_t size(const Node& n) { return n.size; }
}  // namespace children
#define ZUB_NODE(kind, children_, ...) \
    case Kind::kind: return children::children_(n);
inline uint32_t child_count(const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return 0;
}

// Whether the frame of `parent` stands while its child `c` runs, as the walk marks it: a call's
// and a branch's over all they hold, an operator's over its right operand only (it is marked once
// the left one is known).
namespace covering {
inline bool none(const Node&, const Node&) { return false; }
inline bool all(const Node&, const Node&) { return true; }
inline bool right(const Node& parent, const Node& c) { return &c == parent.child[1]; }
}  // namespace covering
#define ZUB_NODE(kind, children_, covers_, ...) \
    case Kind::kind: return covering::covers_(parent, c);
inline bool covers(const Node& parent, const Node& c) {
    switch (parent.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return false;
}

// Whether a node may have run code, after which the epoch is read again.
#define ZUB_NODE(kind, children_, covers_, runs, ...) \
    case Kind::kind: return runs;
inline bool may_run(const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return true;
}

// Whether closed runs keep what they find of a node beside its form (Keep).
#define ZUB_NODE(kind, children_, covers_, runs_, reader_, runner_, exec_, keeps) \
    case Kind::kind: return keeps;
inline bool keeps(const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return false;
}

struct Form {
    NodeId block = 0;
    uint32_t head = 0;
    uint32_t number = 0;  // its place in g_forms, + 1
    // Counts its compilations and releases: a slot's watch (context::watch) names the compilation
    // that made it.
    uint32_t generation = 0;
    uint32_t length = 0;  // the block's cells when compiled
    // context::g_epoch when compiled; 0 once one of its blocks changed, or a run found a word or path
    // naming a call it compiled as a read
    mutable uint32_t epoch = 0;
    uint32_t root = 0;  // the seq of the block
    // The root's node, once compiling ends: reached at each call, where indexing the nodes
    // multiplies by a Node's size.
    const Node* top = nullptr;
    NodeId locals = 0;  // the function context whose words are local nodes, or 0
    std::vector<Node> nodes;
    std::vector<uint32_t> kids;
    std::vector<const Node*> links;  // kids as the nodes they number, made once compiling ends
    uint32_t running = 0;            // runs in progress: a stale form is compiled again only when none is
    // The times it was handed to a run since it was compiled: by find, as a node's callee, or as a
    // closed caller's callee when judged.
    mutable uint32_t found = 0;
    // Its block's changes that came, one after another, before it was found twice since compiled:
    // at kChurn its block is walked (a spec bound by `make` at every round of a loop).
    mutable uint8_t churn = 0;
    bool closed = false;  // a function's body its calls run closed (mark_closed)
    // A kept body's block (series_flag::kept_body) whose nodes may hand out what the body bound to
    // its call's object (lets_out): each run counts in g_let_out.
    bool lets_out = false;
    // A closed body that picks from blocks or makes lean calls that only read: the value at a
    // place may be one a closed run cannot take (a function the path would call), so its run may
    // be given up and made again the plain way. Such a body changes nothing outside its call, and
    // is run closed only from code that is not (or by itself): tries left before its calls stop
    // trying.
    bool restarts = false;
    // Such a body that sets words outside its call: its runs log them (note_undo).
    bool logs = false;
    mutable uint8_t restarts_left = 0;
    // Its runs given up at a method whose body had no form yet, before they take restarts' tries.
    mutable uint8_t later_left = 0;
    // Its runs given up in a row for what they made (Restart::made) before it is no longer tried: a
    // recursion making values at each call gave up at every level below the one made plainly, each
    // time thousands of calls deep, and ran for minutes where the walk stops at the depth limit.
    mutable uint8_t made_left = 0;
    // A body not closed as a callee of it had not been called or compiled yet when it was judged:
    // the judgements left to make again at its later calls (judge_again), as a function is
    // compiled at its first call, before the functions it calls are.
    mutable uint8_t judge_later = 0;
    bool empty = false;  // none of its block's expressions compiled: it is walked
    // A function's body that is one call of a routine on values read in place (its words, others'):
    // a library function's calls hand them to the routine straight (run_direct).
    bool direct = false;
    // Of such a body, whether the routine's arguments are only the call's own values and values
    // written in it (`cut series dlm`): a library function's call lays them out for the routine
    // from its own frame, no run of the form begun (run_wrapper).
    bool passes = false;
    // Of such a body, the function whose calls had its argument checks settled last (run_wrapper),
    // the routine's argument cache they were settled against, and the arguments whose check holds
    // for any call of it (a bit each): a value written whose type the routine takes, a value of the
    // call whose function's types the routine takes and no word calls, no operator after it. Kept
    // while the form stands: compiling it again clears them.
    mutable Cell wrapped = cell::none();
    mutable NodeId wrapped_types = 0;
    mutable uint32_t wrapped_settled = 0;
    // A closed body that is one lean read of the call's arguments and values written in it (first:
    // `pick s 1`): its read, which a call from code that is not closed makes with no run begun
    // (read_inline); null for any other body.
    const Node* inline_read = nullptr;
    mutable std::vector<const Node*> leaves;  // the closed expressions' nodes checked as they start
    mutable std::vector<Unit> units;          // by node number: what the closed tier found of each
    std::vector<Keep> keeps;                  // the nodes' that keep, each reached by Node::keep
    Unit& unit(const Node& n) const { return units[static_cast<size_t>(&n - nodes.data())]; }
    // A closed body's words outside its function's context, read or set: checked as each of its
    // calls begins (outer_plain), from code that does not run closed or as a closed run starts.
    std::vector<const Node*> outer;
    // Its dynamic calls through words of its own values that its body names only as their calls'
    // heads (an argument holding the function to call): a closed run takes the function each holds
    // as the run begins (through_plain), and nothing in the run can set them.
    std::vector<const Node*> through;
    // The compilations of forms that call it closed as it stands (depend_on): made stale with it.
    mutable std::vector<context::Watch> dependents;
    // Calls through paths of refinements: for each, the refinements array its native or action
    // takes (each used one's first parameter, -1 for the rest), then the parameter each of its
    // arguments goes to, in the order written.
    std::vector<int32_t> refs;
    // The tables of its switches' cases (Node::table), each its mask's slot and its slots.
    std::vector<SwitchSlot> switches;
    // The paths it claimed that only field paths read, their words after the first by name: a bind
    // moving only those words leaves it standing (path_follows, found at the first such bind).
    std::vector<NodeId> named_paths;
    // The paths (their steps) read as fields that met another value (a pair, a map, a call): read
    // through their type's path from its next compilation on. Kept across compilations, as such a
    // path's first word, a local the body sets, holds nothing yet as the call begins.
    mutable std::vector<NodeId> no_fields;
    // The paths (their steps) read as fields that met a method (its count of arguments) or a part
    // of a date, time, pair or tuple (kPart): compiled so from the next compilation on where their
    // first word holds nothing then (a local the body sets later holds nothing yet as the call
    // begins). Kept across compilations, as no_fields.
    struct LatePath {
        static constexpr int32_t kPart = -1;
        NodeId steps;
        int32_t arity;
    };
    mutable std::vector<LatePath> late_paths;
    mutable uint32_t next = 0;  // run_form_next: the root's expression after the last it ran
    // A closed form of a method body's copy that other copies of that body run (vetted by
    // share_form): the object its copy was bound to, whose fields its `self` nodes read, and the
    // body all of them were copied from; 0 for any other form.
    NodeId self = 0;
    NodeId family = 0;
    // A form of a body func made again that cannot run closed for each copy: the source of the
    // copies it moves between, run at each for the copy called (family_form); 0 for any other.
    NodeId travels = 0;
    // The argument list of the function it was compiled for, as it was then: that function may be
    // gone while the form serves the others, which must have been made from such a list.
    std::vector<Cell> list;
};

constexpr uint32_t kSeen = 0xFFFFFFFF;       // a buffer's spare once its block was evaluated once
constexpr uint32_t kSeenTwice = 0xFFFFFFFE;  // and twice, where that is counted (late_callee)
// A method's body copied for another object (function::kCopiedBody), or a block in it: its spare
// counts the evaluations walked, from kCopied, until kCopyWalks (then kSeen), and it is compiled at
// its next, or once a loop knows it will run it more often than that (find). A compile costs about
// five walked evaluations of the block (a form that runs closed saves most of one at each after),
// so a copy is walked four times: over the programs of bench/lang this made the fewest
// instructions of 2, 4, 6, 8 and 16.
constexpr uint32_t kCopied = function::kCopiedBody;
constexpr uint32_t kCopyWalks = 4;
inline bool copied(uint32_t spare) { return spare >= kCopied && spare < kSeenTwice; }
// One walked evaluation of a copied block counted on its buffer's spare.
inline void count_copy_walk(SeriesBuffer& b) { b.spare = b.spare + 1 - kCopied < kCopyWalks ? b.spare + 1 : kSeen; }
// Whether a buffer's spare holds a form's number.
inline bool numbered(uint32_t spare) { return spare != 0 && spare < kCopied; }

// Whether form `f` stands for block `node` from `head` as the block is now: made at the current
// epoch and not made stale since (a change to one of its blocks makes it so), for that block, head
// and length. A form is kept for another block once its own is freed, so a form kept elsewhere (a
// node's callee, a block's spare word) is checked so before it is run.
[[gnu::always_inline]] inline bool current(const Form& f, NodeId node, uint32_t head) {
    return f.epoch == context::g_epoch && f.block == node && f.head == head && f.length == length_of(node);
}
[[gnu::always_inline]] inline bool current(const Form& f, const Cell& block) {
    return current(f, cell::series_node(block), cell::series_index(block));
}
// The same for a form found current for block `node` before (a node's callee): the block's head
// stays, and a change of its length makes the form stale, so only its epoch or the form's being
// made anew for another block ends it.
[[gnu::always_inline]] inline bool still_current(const Form& f, NodeId node) {
    return f.epoch == context::g_epoch && f.block == node;
}

// Where a call that may run closed is made from, which is what the rule (call_runs_closed) takes
// of it.
enum class From : uint8_t {
    // Code that is not closed, the call's values laid out.
    laid,
    // A function node that reads its arguments in place.
    node,
    // A closed run, judging its calls as its body or expression is judged: a callee other than the
    // body judged (`self`, whose own calls, a recursion, run as it does) is current; a body's has no
    // words outside its call to check (its caller's check covers only its own). A callee that
    // restarts (a given-up run is made again from code not closed) is taken by a body only, which
    // then restarts too: the callee changes nothing outside its call, so giving up the caller's run
    // gives up its run with it. An expression or a round never takes one.
    closed,
    // A loop's round that gives up, judging a call of its block: as `closed`, and a callee that
    // restarts is taken too, the round giving up with it (restart_round).
    round,
    // A closed body's call of a method through one of its values, judged as it is made: as
    // `closed`, and a copy's share of another copy's form is taken, its words outside the call
    // checked there (live_method), as one copy at a time is what a run so judged calls.
    live,
};

// The object a copy of a method's body (function `fn`'s) runs form `f` for, `f` compiled for
// another copy and found alike (share_form); 0 where `fn`'s body does not run by `f` so.
NodeId shared_object(const Form& f, const Cell& fn);

// The rule of whether a call of function `fn` runs closed by `callee`, its body's form: the form is
// closed and reads the values of `fn`'s own context (a form compiled in another function's reads
// others). What the call's values and the callee's outer words are is checked where they are known
// (closed_values, outer_plain). A library function's body runs closed as a program's: an error it
// raises in library code is reported at the program's call of it where its run leaves it
// (leave_closed_body, and a closed run's exec_call_library), as the walk's leave_body reports it.
[[gnu::always_inline]] inline bool call_runs_closed(const Form& callee, const Cell& fn, From from,
                                                    const Form* self = nullptr) {
    if (callee.locals && callee.locals != function::context_of(fn) && !(callee.family && shared_object(callee, fn)))
        return false;
    if (from != From::closed && from != From::round && from != From::live) return callee.closed;
    // A body calling through its own values takes the functions they hold as its run begins from
    // code that is not closed: a closed call could pass it none.
    if (!callee.through.empty()) return false;
    if (&callee == self) return true;
    const bool restarts = callee.restarts && (callee.restarts_left == 0 || (!self && from != From::round));
    return callee.closed && !restarts && callee.epoch == context::g_epoch && (!self || callee.outer.empty());
}
constexpr uint8_t kChurn = 3;        // changes of a block before each second run that leave it walked
constexpr uint32_t kMaxDepth = 64;   // nested expressions a form takes; deeper ones are walked
constexpr uint8_t kJudgeLater = 4;   // judgements of a body made again as its callees come (judge_again)
constexpr uint8_t kMaxRestarts = 8;  // runs of a body that picks given up before it is no longer tried
constexpr uint8_t kMaxLater = 64;    // and those given up at a method not compiled yet, before they count
constexpr uint8_t kMaxMade = 8;      // and those given up in a row for what they made

extern std::vector<std::unique_ptr<Form>> g_forms;  // by number - 1; kept once made, emptied when freed
extern uint32_t g_resume_at;                        // where an expression a node resumed plainly ended
// The values of the running call of the innermost form's function context (Form::locals); null
// when no call of it runs. Set by each form's run, put back as it ends.
extern Cell* g_locals;

// While a copy of a method's body runs the form another copy compiled (Form::self): that form's
// object, whose fields its `self` nodes name, and the running copy's object, read in its place.
// Both 0 otherwise: set only for a closed run, by the one that begins it (Instance).
extern NodeId g_self_from;
extern NodeId g_self_to;
// The form so run and the copy's body, whose blocks an error's position names (copy_site).
extern const Form* g_self_form;
extern NodeId g_self_body;
// The running copy's object's values, found as the run began, while no buffer has moved since.
extern Cell* g_self_values;
extern uint32_t g_self_moves;
extern bool g_self_settable;  // its values stored straight: no handler to tell (settable_slot)
[[gnu::always_inline]] inline NodeId self_context(const Node& n) {
    return n.value.w1 == g_self_from ? g_self_to : n.value.w1;
}
// The object of a family of copies bound to none (a `func`'s copies of one body): never a context.
constexpr NodeId kNoObject = ~0u;
struct Instance {
    NodeId from = g_self_from, to = g_self_to, body = g_self_body;
    const Form* form = g_self_form;
    Cell* values = g_self_values;
    uint32_t moves = g_self_moves;
    bool settable = g_self_settable;
    // Form `f` run for the copy `copy` (a body) of the object `object`; none where `object` is 0.
    Instance(const Form& f, NodeId copy, NodeId object);
    // Form `f` run for a call of function `fn`, judged its callee: its copy's object where `f` serves
    // it shared; for a function's copy (no object) only its body, where it is not the form's own.
    Instance(const Form& f, const Cell& fn)
        : Instance(f, cell::series_node(function::held_body(fn)),  // made as its callee was judged
                   f.self != kNoObject                    ? shared_object(f, fn)
                   : function::context_of(fn) != f.locals ? kNoObject
                                                          : 0) {}
    ~Instance() {
        g_self_from = from;
        g_self_to = to;
        g_self_form = form;
        g_self_body = body;
        g_self_values = values;
        g_self_moves = moves;
        g_self_settable = settable;
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};
// The block of the seq holding expression `e`, which an error's position names: where its form runs
// for a copy of its body (Instance), the copy's block in its place (copy_site).
Cell copy_site(const Node& e);
inline Cell seq_block(const Node& e) {
    if (g_self_form) [[unlikely]]
        return copy_site(e);
    return e.seq->value;
}
// The slot of a `self` node's field in the running copy's object (self_context), kept in its Keep
// while that object and the buffers stay; its field's word in `word`. Null where it has no values.
[[gnu::always_inline]] inline Cell* self_slot(const Node& n) {
    if (n.value.w1 == g_self_from && g_self_moves == memory::g_moves) [[likely]]
        return g_self_values + n.value.w3;
    const NodeId context = self_context(n);
    Keep& k = *n.keep;
    if (k.owner == context && k.self_moves == memory::g_moves) [[likely]]
        return k.slot;
    const context::ValuesEntry& e = context::entry_of(context);
    if (!e.values) return nullptr;
    k.slot = e.values + n.value.w3;
    k.word = e.object && !e.stack ? &context::word_at(context, n.value.w3) : nullptr;
    k.owner = context;
    k.self_moves = e.stack ? ~0u : memory::g_moves;
    return k.slot;
}
inline Instance::Instance(const Form& f, NodeId copy, NodeId object) {
    g_self_from = object == kNoObject ? kNoObject : object ? f.self : 0;  // a function's copies read no object
    g_self_to = object;
    g_self_form = object ? &f : nullptr;
    g_self_body = object ? copy : 0;
    g_self_moves = ~0u;
    if (!object || object == kNoObject) return;
    const context::ValuesEntry& e = context::entry_of(object);
    if (!e.values || e.stack) return;
    g_self_values = e.values;
    g_self_moves = memory::g_moves;
    g_self_settable = context::stores_direct(e, object);
}
// The form another copy of the body of function `fn` compiled, where it serves this copy too:
// the object the copy is bound to then in `object`. Null where there is none, or it does not.
const Form* share_form(const Cell& fn, NodeId& object);

constexpr uint32_t kIf = natives::index_of(natives::Native::if_);
constexpr uint32_t kUnless = natives::index_of(natives::Native::unless);
constexpr uint32_t kEither = natives::index_of(natives::Native::either);
constexpr uint32_t kWhile = natives::index_of(natives::Native::while_);
constexpr uint32_t kUntil = natives::index_of(natives::Native::until);
constexpr uint32_t kLoop = natives::index_of(natives::Native::loop);
constexpr uint32_t kRepeat = natives::index_of(natives::Native::repeat);
constexpr uint32_t kForever = natives::index_of(natives::Native::forever);
constexpr uint32_t kReturnNative = natives::index_of(natives::Native::return_);
constexpr uint32_t kBreakNative = natives::index_of(natives::Native::break_);
constexpr uint32_t kSetNative = natives::index_of(natives::Native::set);
constexpr uint32_t kCase = natives::index_of(natives::Native::case_);
constexpr uint32_t kReduce = natives::index_of(natives::Native::reduce);
constexpr uint32_t kAny = natives::index_of(natives::Native::any);
constexpr uint32_t kAll = natives::index_of(natives::Native::all);
constexpr uint32_t kNot = natives::index_of(natives::Native::not_);

// any or all whose block's expressions all read in place, up to the one that decides: its value in
// `out`, with no frame, as nothing ran that could see one (an `if` taking no branch gives none so),
// while there is room for one. False, nothing done, where an expression does not read in place.
// An any or all node of expressions that are all pure is pure, read so.
bool any_all_read(const Node& seq, bool any, Cell& out);

// A comparison of two string! values answered in place, the result in `left`, as the comparison
// natives answer it. False, nothing done, for an operator that is no comparison.
bool text_result(Fast kind, Cell& left, const Cell& right);

// The float quotient of two integers that do not divide, as divide gives it; false for a zero
// divisor and an overflow, which raise.
inline bool inexact_quotient(Cell& left, const Cell& right) {
    const int32_t a = cell::as_integer(left), b = cell::as_integer(right);
    if (b == 0 || (b == -1 && a == INT32_MIN)) return false;
    left = cell::floating(static_cast<double>(a) / static_cast<double>(b));
    return true;
}

// An operator of logic between two logic values, as and~, or~ and xor~ give it; false for any other.
inline bool logic_result(Fast kind, Cell& left, const Cell& right) {
    const bool a = cell::truthy(left), b = cell::truthy(right);
    switch (kind) {
        case Fast::and_: left = cell::logic(a && b); return true;
        case Fast::or_: left = cell::logic(a || b); return true;
        case Fast::xor_: left = cell::logic(a != b); return true;
        default: return false;
    }
}

// A comparison of two characters, the result in `left`, their code points compared (comparison):
// inline, as the action's call through its table would cost a character loop's round several
// times over. False for any other operator.
inline bool char_result(Fast kind, Cell& left, const Cell& right) {
    int32_t r;
    if (!comparison(kind)) return false;
    integer_op(kind, cell::as_integer(left), cell::as_integer(right), r);
    left = cell::logic(r != 0);
    return true;
}

// An operator between numbers answered in place, the result in `left`: between integers as
// integer_result answers (an inexact quotient a float); add, subtract, multiply, divide and the
// orderings with a float on either side (and a float or an integer on the other) as the float
// actions compute them; comparisons of two strings (text_result, as the comparison natives
// compare them) or two characters (char_result); and, or and xor of two logic values. False for anything else.
[[gnu::always_inline]] inline bool operator_result(Fast kind, Cell& left, const Cell& right) {
    const TypeId a = cell::type(left), b = cell::type(right);
    if (a == TypeId::integer && b == TypeId::integer) {
        if (integer_result(kind, cell::as_integer(left), cell::as_integer(right), left)) return true;
        return kind == Fast::divide && inexact_quotient(left, right);
    }
    if ((a != TypeId::float_ && a != TypeId::integer) || (b != TypeId::float_ && b != TypeId::integer)) {
        if (a == TypeId::logic && b == TypeId::logic) return logic_result(kind, left, right);
        if (a == TypeId::char_ && b == TypeId::char_) return char_result(kind, left, right);
        return a == b && a == TypeId::string && text_result(kind, left, right);
    }
    if (!float_operator(kind)) return false;
    const double x = a == TypeId::integer ? cell::as_integer(left) : cell::as_float(left);
    const double y = b == TypeId::integer ? cell::as_integer(right) : cell::as_float(right);
    left = float_result(kind, x, y);
    return true;
}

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

// The seq a switch node holds for block `body` of its cases block; null where it holds none (the
// block changed since the form was compiled, which made it stale).
// A switch node's choice for `value` by its table of cases: the child that is the chosen block's
// seq, 0 for none (no case is the value, or none has a block after it), -1 where the table cannot
// say (no table, a value of another type, text beyond ASCII) and the native's scan decides.
int32_t switch_hashed(const Node& n, const Cell& value);

inline const Node* case_seq(const Node& n, const Cell& body) {
    const uint32_t end = n.refs ? n.size - 1 : n.size;  // the default's seq last
    for (uint32_t k = n.count; k < end; ++k) {
        const Cell& held = n.child[k]->value;
        if (cell::series_node(held) == cell::series_node(body) && cell::series_index(held) == cell::series_index(body))
            return n.child[k];
    }
    return nullptr;
}

// Whether the word after a guarded node holds an operator now, which takes the node's value. A
// local's slot is read in the running call's values (g_locals), as the word is as compiled while
// the form stands, which it does while its nodes run.
inline bool operator_after(const Node& n) {
    if (n.follower && g_locals) [[likely]]
        return cell::is(g_locals[n.follower - 1], TypeId::op);
    return n.end < length_of(n.block) && op_slot(cells_of(n.block)[n.end]) != nullptr;
}

// A lean call's road (Node::lean): the action's, or for a value only tested, its road for a truth.
[[gnu::always_inline]] inline bool lean_road(const Node& n, const Cell* args, Cell& out) {
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    return n.tested ? actions::lean_truth(slot, args, out) : actions::lean(slot, args, out);
}

// Whether a lean node's road is worth trying: a road that refused the node's last kLeanRefusals
// calls in a row (`to string! x`, a series another road takes) is skipped, the call made as usual,
// as each refusal costs the reads and the road again; tried again once every 256 calls, so a node
// whose values change kind finds its road again. Skipping changes nothing but the cost: a road
// answers as the call would, or says no with nothing done. The refusals, then the calls skipped
// up to the wrap, are counted in Node::changes.
inline constexpr uint8_t kLeanRefusals = 4;
// Out of line, as roads that answer never come here: the skipped calls counted up to the wrap.
[[gnu::cold]] [[gnu::noinline]] inline bool lean_skips(const Node& n) {
    if (++n.changes == 0) {
        n.changes = kLeanRefusals - 1;
        return false;
    }
    ++g_counters.lean_skipped;
    return true;
}
[[gnu::always_inline]] inline bool lean_worth(const Node& n) { return n.changes < kLeanRefusals || !lean_skips(n); }
// A lean road's answer noted: a refusal counted toward skipping it, an answer clearing the count.
[[gnu::cold]] [[gnu::noinline]] inline bool lean_refusal(const Node& n) {
    ++g_counters.lean_refused;
    if (n.changes < kLeanRefusals) ++n.changes;
    return false;
}
[[gnu::always_inline]] inline bool lean_noted(const Node& n, bool answered) {
    if (!answered) [[unlikely]]
        return lean_refusal(n);
    n.changes = 0;
    return true;
}

// select and find whose series is a map (a table looked up by its keys, the commonest of them in
// loops): the map's own roads, with no dispatch over every action's; any other series by its
// action's road, as lean_road takes it. The readers and closed execs of such calls are made of
// them (lean_reader, lean_exec); put's closed exec is exec_map_put.
inline bool map_select_road(const Cell* a, Cell& out) {
    if (cell::is(a[0], TypeId::map)) [[likely]]
        return map::lean_select(a[0], a[1], out);
    return actions::lean(Slot::select, a, out);
}
template <bool truth>
inline bool map_find_road(const Cell* a, Cell& out) {
    if (cell::is(a[0], TypeId::map)) [[likely]]
        return map::lean_find(a[0], a[1], truth, out);
    return truth ? actions::lean_truth(Slot::find, a, out) : actions::lean(Slot::find, a, out);
}

// Closed runs (closed.cpp). Marks the nodes of a form just compiled that a closed run takes, and
// the form closed when its body is one; its calls' callees were compiled before it, or are itself.
void mark_closed(Form& f);
// Judges a body that was not closed, a callee of it not called yet, again (Form::judge_later).
[[gnu::cold]] [[gnu::noinline]] void judge_again(const Form& f);
// A body's form about to be called: judged again first where a callee of it was not there yet.
[[gnu::always_inline]] inline void judge_pending(const Form& f) {
    if (f.judge_later) [[unlikely]]  // none left once it is closed (mark_closed)
        judge_again(f);
}
// Whether a body's form that is not closed is closed once judged again (judge_pending): asked
// where a call has found it not closed, so a closed one costs nothing more.
[[gnu::always_inline]] inline bool closed_once_judged(const Form& f) {
    if (!f.judge_later) [[likely]]
        return false;
    judge_again(f);
    return f.closed;
}
// The field a path or set-path node reaches through an object, as object_chain finds it: for a
// path of two words the form claimed, from the words kept in the node and the field it reached
// last, while that entry stands. Null where object_chain gives none.
// The field of `object` a path node of two words names, the last it reached kept in the node.
[[gnu::always_inline]] inline object::Field* field_in(const Node& n, const Cell& object) {
    if (!cell::is(object, TypeId::object)) return nullptr;
    object::Field* f = n.field;
    const NodeId context = object.w1;
    if (f && f->context == context && f->symbol == n.symbol && f->moves == memory::g_moves) [[likely]]
        return f;
    return n.field = object::field_of(context, n.symbol);
}
[[gnu::always_inline]] inline object::Field* node_field(const Node& n) {
    if (!n.two_words) return object_chain(n.value);
    const Cell* object = slot_of(n.name);
    return object ? field_in(n, *object) : nullptr;
}

inline const Cell g_none_cell = cell::none();

// A block's value at place `k` as a path step picks it, counted from the block's index (1 the
// first, -1 the one before it; none at 0 and past either end).
[[gnu::always_inline]] inline const Cell* pick_place(const Cell& block, int32_t k) {
    const NodeId node = cell::series_node(block);
    const int64_t at = int64_t{cell::series_index(block)} + (k > 0 ? k - 1 : k);
    if (k == 0 || at < 0 || at >= int64_t{length_of(node)}) return &g_none_cell;
    return cells_of(node) + at;
}

// The same through the places of a pick node of more than one: null where one before the last
// gives no block.
const Cell* pick_steps(const Node& n, const Cell* holder);

// A character a pick node read from a string (pick_other), until the next such read: one thread
// evaluates, and each reader takes the value before it reads another.
extern Cell g_picked;

// The value a pick node of one place reads from what its word holds but a block: from a map, for
// a key a word gives or written, as the path selects it; from a string, its character at a place
// after its index; from a date, time, pair or tuple, its part (scalar_part); the last two made in
// g_picked. Null where only the path can tell.
const Cell* pick_other(const Node& n, const Cell& holder);

// The value a pick node reads, as the path gives it: the value at each place of the block the one
// before gave, when the word holds a block and each place is an integer (or the value for a key a
// word gives, from a map; a character of a string, in g_picked). Null where the path does
// something else (a value it calls, another type).
[[gnu::always_inline]] inline const Cell* read_pick(const Node& n, const Cell* values) {
    const Cell* holder = values && n.local ? values + n.name.w3 : slot_of(n.name);
    if (!holder) return nullptr;
    if (!cell::is(*holder, TypeId::block)) [[unlikely]]
        return n.steps == 1 ? pick_other(n, *holder) : nullptr;
    const Cell* item;
    if (n.steps == 1) [[likely]] {
        int32_t k = n.index;
        if (n.by_word) {
            const Cell* place = slot_of(n.path);
            if (!place || !cell::is(*place, TypeId::integer)) return nullptr;
            k = cell::as_integer(*place);
        }
        item = pick_place(*holder, k);
    } else if (!(item = pick_steps(n, holder))) {
        return nullptr;
    }
    return type_group::in(kPlainValue, cell::type(*item)) ? item : nullptr;
}

// read_pick's value kept for a closed run's rounds (Keep::slot): a character read from a string
// moved into the node's Keep, as g_picked serves the next read.
[[gnu::always_inline]] inline Cell* kept_pick(const Node& n, const Cell* value) {
    if (value != &g_picked) [[likely]]
        return const_cast<Cell*>(value);
    n.keep->text = g_picked;
    return &n.keep->text;
}

// What the word of a pick_at node (or a set-path of a pick's places) holds: a local's in the
// running call's values.
[[gnu::always_inline]] inline const Cell* pick_holder(const Node& n) {
    return n.local && g_locals ? g_locals + n.name.w3 : slot_of(n.name);
}

// The place a step of such a path gives, read in place: an integer written, a get-word's value, or
// the read of the paren's seq `paren` points to, moved past it. False where it cannot be read.
[[gnu::always_inline]] inline bool read_place(const Cell& step, const Node* const*& paren, Cell& place) {
    if (cell::is(step, TypeId::get_word)) {
        const Cell* slot = slot_of(step);
        if (!slot) return false;
        place = *slot;
        return true;
    }
    if (cell::is(step, TypeId::paren)) {
        const Node& p = **paren++;
        return p.pure && p.read(p, place);
    }
    place = step;
    return true;
}

// The value one place of a pick_at node's path gives from `holder`: a block's at an integer place,
// a map's for any key but unset (at a place before the last, a key it holds a value for), an
// object's field at a word. Null where the path does something else.
const Cell* pick_at_step(const Cell& holder, const Cell& place, bool last);

// The value slot of the field a path node reads, as object_path_field gives it.
[[gnu::always_inline]] inline const Cell* node_field_value(const Node& n) {
    const object::Field* field = node_field(n);
    return field && !cell::is(*field->value, TypeId::unset) ? field->value : nullptr;
}

// Whether a function's body has a form that is closed, current or not, or is to be judged again
// (Form::judge_later): the plain road's quick look before it asks call_body_closed.
[[gnu::always_inline]] inline bool closed_body(const Cell& body) {
    if (!cell::is(body, TypeId::block)) return false;
    const SeriesBuffer* const b = memory::buffer(cell::series_node(body));
    // A method's copy may run by the form of another copy of its body (share_form).
    if (!numbered(b->spare)) return b->flags & series_flag::copied;
    const Form& f = *g_forms[b->spare - 1];
    return f.closed || f.judge_later;
}

// The values a closed run reads: those a word gives as it is, but ports, whose actors (Zub code)
// an action or an operator given one runs.
inline constexpr uint64_t kClosedValue = kPlainValue & ~type_group::bit(TypeId::port);

constexpr uint32_t kMaxValues = 16;  // a closed callee's arguments and /local slots, at most

// A function node's call of a closed callee (its form and plan), made from code that is not
// closed, its arguments' values (values a word gives as it is) in `own`, room for its /local slots
// after them: the call's value; a body that is one read is read with no run (read_inline).
// False, nothing changed, when the callee's run was given up (Form::restarts).
bool call_closed(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out);
// A call of a callee whose body is one lean read (Form::inline_read), its `count` arguments' values
// in `own` (values a word gives as it is), read by the action's lean road with no run: nothing
// there raises, runs code or looks at frames. False, nothing done, where a value's type (the
// function's or the action's), the road or its answer would not do, or at a limit of frames (the
// call made stops where the walk's stops): the call is then made as usual.
bool read_inline(const Form& callee, const Cell& fn, int32_t plan, const Cell* own, uint32_t count, Cell& out);
// A function node's reader (compiled pure where its callee's body was one such read): its call
// read as run_call would make it closed, its arguments read in place, no frame marked; false,
// nothing done, where the callee is no longer one read or a value or the road would not do.
bool read_inline_call(const Node& n, Cell& out);
// Whether a closed body's words outside its function's context (Form::outer) are as a closed run
// takes them: each it reads holds a value a word gives as it is, each it sets one that is neither
// an object nor a callable, in a context whose values it stores straight (no handler to tell). Its
// sets store only such values, so they stay so while it runs.
bool outer_plain(const Form& f);
// The same for a call of function `fn` by `f`: where `fn`'s body is a copy `f` serves
// (shared_object), the words of that copy's object.
bool outer_plain(const Form& f, const Cell& fn);
// Whether the functions a body calls through its own values (Form::through), the first `count` of
// them laid out at `values`, each run closed from a closed run as they are now.
bool through_plain(const Form& f, const Cell* values, uint32_t count);
// Form `f` runs closed calls of `callee` as it stands: what makes the callee stale (made_stale)
// makes `f` stale too.
void depend_on(const Form& f, const Form& callee);
// Makes a form stale, and the forms that call it closed: the one way a form is made so but by the
// epoch.
void made_stale(const Form& f);
// A path of `f` read as a field that met another value: not read so again (Form::no_fields).
void no_field(const Form& f, const Cell& path);
// A path of `f` read as a field that met a method or a part of a value: compiled as such from the
// next compilation on (Form::late_paths). False where it met something else.
bool late_path(const Form& f, const Cell& path);
// A closed form's run over a call's values (its arguments, then its /local slots, `count` in all),
// all of them values a word gives as it is: the body's value. False, the values as they were, when
// the run was given up (Form::restarts).
bool run_closed(const Form& f, Cell* values, uint32_t count, Cell& out);
// The same over `own`, the caller's copy of the values (kMaxValues cells), which a run given up
// may leave changed: no second copy.
bool run_closed_own(const Form& f, Cell* own, Cell& out);
// A form's expression that reads values, answers operators and calls closed functions, run as a
// closed run does, over the running call's values (g_locals): true with its value pushed, false,
// nothing done, when it is not such an expression or a value it reads is not one a word gives as
// it is.
bool run_closed_expression(const Form& f, const Node& e);
// What a closed run keeps, saved where one begins within other code (closed.cpp).
// The flags lie apart: kept side by side, their copies were merged into one wider load of what
// was just stored a byte at a time, which stalls.
struct ClosedState {
    uint32_t count, base;
    const Node* at;
    bool at_own;
    const Node* floor;
    bool floor_expression;
    Cell* args;
    bool active;
    Cell position;
#if ZUB_ASSERTS_ON
    uint32_t open;  // the closed runs open as it was saved: put back only when they are so again
#endif
};

namespace tier {
// A break ended the round in progress, its way out the same as a return's (g_returning).
extern bool g_broke;
// The note of a break cleared, the loop's value unset as a break without one leaves it.
[[gnu::cold]] Status broke_out();
}  // namespace tier

// A loop's rounds whose blocks run as closed expressions: what closed runs keep is saved as the
// first such round begins and put back as the loop ends. Between rounds no closed run is in
// progress, so the loop's own work and safe points see the frames the walk has.
class ClosedRounds {
  public:
    ClosedRounds();
    ~ClosedRounds();
    ClosedRounds(const ClosedRounds&) = delete;
    ClosedRounds& operator=(const ClosedRounds&) = delete;

    // Whether block `seq` runs so now: its nodes are such, and every value it reads is one a word
    // gives as it is. `plain`: the loop's note that they were when it last looked and that only
    // closed rounds ran since (a loop's own word is set to integers only).
    static bool ready(const Form& f, const Node& seq, bool& plain);
    // A round of block `seq`, ready: its value in `out`.
    void round(const Node& seq, Cell& out);
    // The same of a block that gives up (Node::gives_up), of form `f`: false where the round was
    // given up, the call's values as they were.
    [[gnu::noinline]] static bool round_giving_up(const Form& f, const Node& seq, Cell& out);
    // A round of block `seq` that a loop native runs, after its safe point, when it runs so now
    // (ready, `plain` as the native keeps it): true with its value in `out`, false with nothing
    // done.
    static bool native_round(const Form& f, const Node& seq, Cell& out, bool& plain);
    // After a round that ran so: Status::break_ where a break ended it (the loop's value unset, as
    // a break without one leaves it), else normal; the note cleared.
    static Status ended() { return tier::g_broke ? tier::broke_out() : Status::normal; }

  private:
    bool within_;  // begun within another closed run, whose state is saved
    ClosedState saved_;
};
constexpr uint8_t kNotClosed = 2;  // Node::closed_expression once it is known not to be one

// The frames and the position of the closed run in progress, made (stack::g_make_frames, and the
// error hook).
void make_frames();
// The same before an error is recorded: the calls' frames made note where they were made.
void make_frames_for_error();

}  // namespace zub::interp::detail::form
