// The parse trace: the callback parse/trace gives is told of every push, fetch, match, round and
// pop with the rule stack as it stands, and may stop the parse. Only the traced engine calls it.
#include "datatypes/block.h"
#include "datatypes/stack.h"
#include "evaluator/interp.h"
#include "evaluator/parse/internal.h"

namespace zub::parse::detail {

// Tells the callback of the pushes it has not been told of yet, outermost first.
template <bool kTraced>
void Engine<kTraced>::announce_pushes() {
    while (!stopped_ && announced_ < g_frames.size() - frame_base_) {
        ++announced_;
        const Cell rule = frame_rule(frame_base_ + announced_ - 1);
        fire(words::Word::push, true, &rule);
    }
}

// A frame's place in the rules: a block frame's block at its next element; a code frame's block
// at the element it waits on.
template <bool kTraced>
Cell Engine<kTraced>::frame_rule(size_t i) {
    const Frame& f = g_frames[i];
    size_t b = i;
    while (g_frames[b].kind != Kind::block) --b;
    Cell at = g_frames[b].rule;
    cell::set_series_index(at, f.kind == Kind::block ? g_frames[b].index : f.index);
    return at;
}

// Calls the callback with the event, the match flag, the rule at the element (by default the
// innermost block at its next element; the outermost rules once all frames have gone), the input
// at the position, and the rule stack: for each
// frame of this call, its rule block at the element it is at. An answer other than true stops
// the parse.
template <bool kTraced>
bool Engine<kTraced>::fire(words::Word event, bool matched, const Cell* rule) {
    if (stopped_) return false;
    Cell& stack_block = g_held[held_base_ + 1];
    if (cell::is(stack_block, TypeId::none)) stack_block = block::make(16);
    const NodeId stack_node = cell::series_node(stack_block);
    block::clear_from(stack_node, 0);
    for (size_t i = frame_base_; i < g_frames.size(); ++i)
        block::append(cell::series_node(g_held[held_base_ + 1]), frame_rule(i));
    Cell values[5];
    values[0] = words::global(event);
    values[1] = cell::logic(matched);
    if (rule) values[2] = *rule;
    else if (g_frames.size() > frame_base_) {
        values[2] = g_frames[block_].rule;
        cell::set_series_index(values[2], g_frames[block_].index);
    } else values[2] = g_held[held_base_ + 2];
    values[3] = input_at(std::min(pos_, series::length(in_node_)));
    values[4] = g_held[held_base_ + 1];
    Cell* const base = stack::g_top;
    Status status;
    {
        // Errors inside name the callback as where they happened.
        const stack::Call frame(stack::FrameType::native, words::global(words::Word::parse_callback_tag));
        status = interp::call(*callback_, values, 5, cell::none(), interp::Callback::parse);
    }
    if (status != Status::normal) {
        stack::g_top = base;
        exits::refuse_escape(status);
    }
    const Cell answer = stack::g_top > base ? stack::g_top[-1] : cell::unset();
    stack::g_top = base;
    clamp();
    if (!cell::is(answer, TypeId::logic) || !cell::as_logic(answer)) stopped_ = true;
    return !stopped_;
}

// The untraced engine names fire in branches its constant removes; it is made for both.
template void Engine<false>::announce_pushes();
template Cell Engine<false>::frame_rule(size_t);
template bool Engine<false>::fire(words::Word, bool, const Cell*);
template void Engine<true>::announce_pushes();
template Cell Engine<true>::frame_rule(size_t);
template bool Engine<true>::fire(words::Word, bool, const Cell*);

}  // namespace zub::parse::detail
