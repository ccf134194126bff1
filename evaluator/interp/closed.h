// The closed tier's own parts, shared by its files: closed.cpp runs closed nodes by their execs,
// closed_judge.cpp judges which bodies, expressions and rounds run closed, closed_frames.cpp makes
// the frames a closed run left pending. Only they include it.
#pragma once

#include <cstring>

#include "evaluator/interp/form.h"
#include "runtime/depth.h"

namespace zub::interp::detail::form {
namespace tier {

// The calls in progress, outermost first, their frames unmade.
extern const Node* g_pending[stack::kFrames];
extern uint32_t g_count;
// The frames the walk would have below the running body's root, made or not: a node's call is
// marked at g_base + its above.
extern uint32_t g_base;
// The node in progress where something may look, and whether its own frame is then marked; null
// for the call noted last, itself.
extern const Node* g_at;
extern bool g_at_own;
// Where the closed run in progress began: the frames over it in its form were marked by the
// walk's own road. Null for a closed body's run, whose form is all its own. `g_floor_expression`:
// the floor is an expression of its seq, which gives the position; a call's is the form's own.
extern const Node* g_floor;
extern bool g_floor_expression;
// A closed run is in progress and its frames are not made.
extern bool g_active;
// Closed runs begun and not ended, the made ones included (an operator's call within one may run
// code that begins another).
extern uint32_t g_open;
// A return's value is on its way to its call: the seqs and branches it passes end at once.
extern bool g_returning;

// A run of a body that picks (Form::restarts) is in progress: a pick it cannot take gives it up.
extern bool g_restartable;

// Names the node in progress before something that may look at frames.
[[gnu::always_inline]] inline void at(const Node& n, bool own) {
    g_at = &n;
    g_at_own = own;
}

// Values travel between execs in a vector register, as one 16-byte unit: loaded and stored whole,
// so a value stored to a call's values is read back without a stall.
[[gnu::always_inline]] inline Value load(const Cell& c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c));
}
[[gnu::always_inline]] inline void store(Cell& c, Value v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(&c), v); }
// A call's few values copied a unit at a time: the string copy (rep movs) the compiler makes of a
// copy of a bounded count costs more to start than such a copy takes. Each value passes through an
// empty asm, so the loop is not taken for one.
[[gnu::always_inline]] inline void copy_values(const Cell* from, uint32_t count, Cell* to) {
    for (uint32_t k = 0; k < count; ++k) {
        Value v = load(from[k]);
        asm("" : "+x"(v));
        store(to[k], v);
    }
}
[[gnu::always_inline]] inline Value value_of(const Cell& made) { return std::bit_cast<Value>(made); }
[[gnu::always_inline]] inline Cell cell_of(Value v) { return std::bit_cast<Cell>(v); }
[[gnu::always_inline]] inline uint32_t type_id(Value v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFF; }
template <int lane>
[[gnu::always_inline]] inline uint32_t word(Value v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, lane)));
}

// Keeps the field a closed run's path of two words reaches, found as its values are checked: the
// object stays the one its first word holds (objects_kept), so only a move of buffers loses it.
inline void keep_field(const Node& n, const object::Field& field) {
    n.keep->slot = field.value;
    n.keep->word = field.word;
    n.keep->moves = memory::g_moves;
}
// Thrown to give a run up. `made`: as it made more than the collector lets it (after_made), which
// uses no try of the body's or round's: a run is given up so at most once a cycle the collector
// asked for, and the call made again the plain way collects what it dropped.
// `later`: at a method whose body has no form yet (live_method), which the call made again the
// plain way goes on to compile: a try of its own (Form::later_left).
struct Restart {
    bool made = false;
    bool later = false;
};

constexpr uint32_t kMaxComputed = 3;  // the arguments of a computing call a closed run makes

constexpr uint32_t kMaxLean = 3;  // the arguments of a lean call a closed run makes

// The frames below the running code, as the walk counts them.
inline uint32_t frames_now() { return static_cast<uint32_t>(stack::g_frame_top - stack::g_frames); }

// Whether a function node calls a routine.
inline bool routine_node(const Node& n) { return n.kind == Kind::function && cell::is(n.value, TypeId::routine); }

// Where expression `e` of its seq lies: the position the walk has while it runs.
inline Cell site_of(const Node& e) {
    Cell site = seq_block(e);
    cell::set_series_index(site, e.src);
    return site;
}

// The expression of its seq that `m` is part of (closed_frames.cpp): none past the floor when
// `floor` is a call's.
const Node* expression_of(const Node& m, const Node* floor);

// Across the tier's files: the execs (closed.cpp) and the judges (closed_judge.cpp).
Exec exec_of(const Node& n);
Value exec_lean_read(const Node& n, Cell* values);
// A lean read's exec in a body whose run may give up: exec_lean_read, by the map's roads for
// select and find.
Exec lean_read_exec(const Node& n);
// The exec of a poke or swap that logs its cells (Node::logs_cells), set as its round is judged.
Exec logged_write_exec(const Node& n);
// The exec of a node of a closed body that makes a value (copy, reduce): its run given up past the
// collector's growth (after_made); any other node's exec as it is.
Exec metered_exec(const Node& n);
// The exec of a set of a word outside the call in a body whose run may give up: logged (note_undo).
Exec set_outer_logged(const Node& n);
bool computing_routine(const Node& n);
bool computing_call(const Node& n);
bool allocating_call(const Node& n);
bool lean_call(const Node& n);
bool converts(const Node& n);
bool kept_read(const Node& n);
// Whether a node is a lean call of poke or swap, which a round that may give up makes with the
// cells it changes logged (exec_poke_logged), to be put back where the round is given up.
bool logged_write(const Node& n);
// Whether a node is a set-path of a pick's places (`b/:i: v`, `b/(i + 1): v`), which only a round
// that may give up makes, by a poke's lean road with the cell logged (exec_set_pick).
inline bool pick_set(const Node& n) { return n.kind == Kind::set_path && n.steps > 0; }
constexpr uint32_t kMaxCells = 16;  // the cells a round's changes log (restart_round keeps within it)
bool closed_unit(const Form& f, Unit& u, const Node& e, bool whole);
// Whether a closed body's method node (Node::live) calls function `fn` closed now, judged as it is
// called: the node then keeps it as the function it calls. `later`: not yet, as its body has no
// form so far (a copy walked before it is compiled).
bool live_callee(const Node& n, const Cell& fn, bool& later);
bool leaves_plain(const Form& f, const Unit& u);

}  // namespace tier
}  // namespace zub::interp::detail::form
