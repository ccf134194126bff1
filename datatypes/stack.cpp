// Frames are fixed records in one array; marking and unwinding are a few stores each. A function
// frame remembers where its context's values were, so popping it, by any road, puts them back.
#include "datatypes/stack.h"

#include <algorithm>

#include "datatypes/context.h"
#include "datatypes/evaluation.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/depth.h"
#include "runtime/error.h"

namespace zub::stack {

// One fixed array backs the value stack. g_top is the next free cell and g_args the current
// argument base; init resets both and restore sets them together.
Cell g_cells[kCells];
Cell* g_top = g_cells;
Cell* g_args = g_cells;
Frame g_frames[kFrames];
// Points one past the innermost open frame, so g_frames itself means no frames are open.
Frame* g_frame_top = g_frames;
#if ZUB_ASSERTS_ON
Rooted* g_innermost_rooted = nullptr;
#endif

// Body and anonymous tag frames are skipped by traces and by call_word.
bool is_internal(const Frame& f) {
    return f.symbol == words::id(words::Word::body_tag) || f.symbol == words::id(words::Word::anon_tag);
}

void frame_overflow() { overflow(); }

namespace {

// Records where an error value was made, keyed by frame index. The next trace capture attaches it
// to a matching entry and then empties the list.
struct MadeSite {
    uint32_t frame;
    source_lines::Place place;
    bool library;
};
MadeSite g_made[error::kTraceDepth];
uint32_t g_made_count = 0;

// Registered with the collector in init, this keeps every cell below g_top alive, as well as both
// contexts of each open frame.
void keep_roots() {
    collector::keep_roots(g_cells, g_top);
    for (const Frame* f = g_frames; f < g_frame_top; ++f) {
        collector::keep_root_cells(f->word_context);
        collector::keep_root_cells(f->function_context);
    }
}

}  // namespace

// The calls are copied now: by the time a guard looks at the error, their frames are reused.
void capture_calls(error::Pending& p) {
    capture_calls_below(p, g_frame_top);
    p.in_library = function::is_library_code(evaluation::position());
}

void capture_calls_below(error::Pending& p, const Frame* top) {
    p.where = 0;
    p.trace_count = 0;
    p.trace_functions = 0;
    p.trace_noted = 0;
    p.trace_library = 0;
    p.trace_system = 0;
    // The walk goes from the innermost frame outwards and keeps at most kTraceDepth entries. Bit k
    // of each mask describes entry k, so entry 0 is the innermost non-internal frame, and it
    // becomes where.
    for (const Frame* f = top; f > g_frames && p.trace_count < error::kTraceDepth;) {
        --f;
        if (is_internal(*f)) continue;
        if (f->type == FrameType::function) {
            p.trace_functions |= 1u << p.trace_count;
            if (f->function_context && (context::owner_of(f->function_context).header & function::kSystem))
                p.trace_system |= 1u << p.trace_count;
        }
        p.trace_frames[p.trace_count] = static_cast<uint32_t>(f - g_frames);
        p.trace_sites[p.trace_count] = {};
        // Every made site for this frame is applied. If several match, the last one sets the
        // place, while the library bits accumulate.
        for (uint32_t m = 0; m < g_made_count; ++m) {
            if (g_made[m].frame != p.trace_frames[p.trace_count]) continue;
            p.trace_sites[p.trace_count] = g_made[m].place;
            p.trace_noted |= 1u << p.trace_count;
            if (g_made[m].library) p.trace_library |= 1u << p.trace_count;
        }
        p.trace[p.trace_count++] = f->symbol;
    }
    // One capture consumes all made sites, whether or not any frame matched them.
    g_made_count = 0;
    if (p.trace_count) p.where = p.trace[0];
}

void note_made_site(const Frame* frame, const Cell& position) {
    // Once the list holds kTraceDepth sites, later ones are dropped.
    if (g_made_count == error::kTraceDepth) return;
    g_made[g_made_count++] = {static_cast<uint32_t>(frame - g_frames), source_lines::place_at(position),
                              function::is_library_code(position)};
}

void note_call_site(const Frame* frame, const Cell& position) {
    error::Pending& p = error::pending_slot();
    const auto index = static_cast<uint32_t>(frame - g_frames);
    // Only a frame already in the pending trace gets a call site, and only the first matching
    // entry is updated.
    for (uint32_t k = 0; k < p.trace_count; ++k) {
        if (p.trace_frames[k] != index) continue;
        p.trace_sites[k] = source_lines::place_at(position);
        p.trace_noted |= 1u << k;
        if (function::is_library_code(position)) p.trace_library |= 1u << k;
        return;
    }
}

void init() {
    g_top = g_args = g_cells;
    g_frame_top = g_frames;
    // The number of function frames follows from the usable native stack divided by
    // kStackPerFrame, kept between kFrameSlack and kFunctionFrames.
    g_function_frames =
        static_cast<uint32_t>(std::clamp<size_t>(depth::g_usable / kStackPerFrame, kFrameSlack, kFunctionFrames));
    collector::add_root_walker(keep_roots);
#if ZUB_ASSERTS_ON
    g_innermost_rooted = nullptr;
#endif
}

void overflow() {
    // Frees up to five cells before raising; with five or fewer in use, the stack is emptied.
    g_top = index_of(g_top) > 5 ? g_top - 5 : g_cells;
    cycles::reset();
    error::fire(ErrorId::stack_overflow);
}

// Each frame is popped through restore_context, innermost first, so the context values it saved
// are put back.
void unwind_frames_to(Frame* frame) {
    while (g_frame_top > frame) restore_context(*--g_frame_top);
}

void restore(const Saved& saved) {
    // Frames are unwound before the cell pointers are reset.
    unwind_frames_to(saved.frame_top);
    g_top = saved.top;
    g_args = saved.args;
}

// This hook, when set, runs before call_word and interpreted read the frames.
void (*g_make_frames)() = nullptr;

Cell call_word() {
    if (g_make_frames) g_make_frames();
    // Only the innermost non-internal frame is looked at. If its symbol is found in its word
    // context, the bound word is returned; otherwise the global word is. With no such frame, the
    // answer is the not-found tag's global word.
    for (Frame* f = g_frame_top; f > g_frames;) {
        --f;
        if (is_internal(*f)) continue;
        if (f->word_context) {
            const int32_t index = context::find_word(f->word_context, f->symbol, true);
            if (index >= 0) {
                Cell word = context::word_at(f->word_context, static_cast<uint32_t>(index));
                word::set_symbol(word, f->symbol);
                return word;
            }
        }
        return words::global(f->symbol);
    }
    return words::global(words::id(words::Word::not_found_tag));
}

bool interpreted(bool only_one) {
    if (g_make_frames) g_make_frames();
    // With only_one, just the innermost frame is checked, internal ones included. Otherwise any
    // frame flagged interpreted answers true.
    for (Frame* f = g_frame_top; f > g_frames;) {
        --f;
        if (f->flags & frame_flag::interpreted) return true;
        if (only_one) return false;
    }
    return false;
}

}  // namespace zub::stack
