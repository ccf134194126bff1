// The frames a closed run left pending, made as the walk would have them where something looks at
// them (make_frames): the calls noted, and those the forms say stand over them.
#include "evaluator/interp/closed.h"

namespace zub::interp::detail::form {

using namespace tier;

namespace tier {

// Set while the frames are made for an error: each call's frame then notes where it was made.
bool g_for_error = false;

// The frames the walk has standing over node `m` in its form, outermost first, `m`'s own last when
// `own`, each marked. They end below `prior`, the call noted before, when `m` is in its arguments
// (marked already), and at the floor, when the run began within `m`'s form (past it, the walk
// marked them).
void mark_over(const Node& m, bool own, const Node* prior, const Node* floor) {
    const Node* over[kMaxDepth * 4];
    uint32_t count = 0;
    if (own) over[count++] = &m;
    for (const Node* c = &m; c != floor && c->parent && c->parent != prior; c = c->parent)
        if (covers(*c->parent, *c) && count < std::size(over)) over[count++] = c->parent;
    while (count) {
        const Node& n = *over[--count];
        const bool function = n.kind == Kind::function && !routine_node(n);
        stack::Frame* frame = stack::mark(function ? stack::FrameType::function : stack::FrameType::native, n.name,
                                          stack::frame_flag::interpreted);
        if (function) frame->flags |= stack::frame_flag::body;
        if (function && g_for_error) [[unlikely]] {
            if (const Node* e = expression_of(n, floor)) stack::note_made_site(frame, site_of(*e));
        }
    }
}

// The expression of its seq that `m` is part of, where the run is: none past the floor when
// `floor` (a call begun from a form: its arguments' position is the form's own).
const Node* expression_of(const Node& m, const Node* floor) {
    for (const Node* c = &m; c; c = c->parent) {
        if (c == floor && !g_floor_expression) return nullptr;
        if (c->seq) return c;
        if (c == floor) return nullptr;
    }
    return nullptr;
}

}  // namespace tier

void make_frames_for_error() {
    g_for_error = true;
    make_frames();
    g_for_error = false;
}

void make_frames() {
    if (!g_active) return;
    g_active = false;
    Cell* const args = g_args;  // a call in progress (an operator's) reads its arguments there still
    for (uint32_t k = 0; k < g_count; ++k)
        mark_over(*g_pending[k], true, k ? g_pending[k - 1] : nullptr, k ? nullptr : g_floor);
    // The node in progress, unless it is the last call noted (none named: its arguments' check).
    const Node* const last = g_count ? g_pending[g_count - 1] : nullptr;
    if (g_at) mark_over(*g_at, g_at_own, last, last ? nullptr : g_floor);
    const Node* const here = g_at ? g_at : last;
    const bool first = g_at ? !last : g_count == 1;  // in the form the run began in, at its floor
    g_count = 0;
    g_args = args;
    if (const Node* e = here ? expression_of(*here, first ? g_floor : nullptr) : nullptr) {
        cell::copy(g_position, seq_block(*e));
        set_position_index(e->src);
    }
}

}  // namespace zub::interp::detail::form
