// Fast path: parsed loop rounds. A loop's body (Body, evaluator/interp.h) is read afresh on every
// round; from its second round on, the expressions the walker takes in place are parsed once into
// steps (Code) and run from them while what the parse read still holds (fast_rounds.cpp). The
// Body's own road (entry.cpp: run_value, resume, the destructor) runs a round from the parse and
// takes the walk wherever the parse leaves it; the Body keeps its parse in members declared in
// evaluator/interp.h, and its members that keep the parse current are in fast_rounds.cpp.
#pragma once

#include <vector>

#include "evaluator/interp/fast_integers.h"
#include "evaluator/interp/fast_pure.h"
#include "evaluator/interp/internal.h"

namespace zub::interp {

struct Code {
    // One step of an expression, on the value so far (`acc`).
    struct Step {
        enum Kind : uint8_t {
            word,        // acc = a word's value
            literal,     // acc = a cell's value
            path,        // acc = an object path's field
            push,        // saves acc for a paren's value to come
            op_word,     // acc = acc op a word's value
            op_integer,  // acc = acc op an integer written as it is
            op_path,     // acc = acc op an object path's field
            op_saved,    // acc = the value saved op acc
            set_word,    // a word of a function's or the global context set to acc
            set_field,   // a word of an object's context set to acc
            set_path,    // an object path's field set to acc
            field,       // acc = the field of an object path found for the round
            op_field,    // acc = acc op the field of an object path found for the round
            set_found,   // the field of an object path found for the round set to acc
            call,        // acc = the lean road of the action `arg` on the `context` values saved
            arguments,   // the `arg` steps after it, read in a round checked afresh only
            function,    // acc = the call of the function calls[arg], its `context` arguments
                         // saved by the steps before it (none: read by the call)
            resume,      // after a function's call: where the walker would take the ops from
            end,         // the expression's value is acc; `arg` is the next expression's index
        };
        Kind kind;
        detail::Fast op;
        uint8_t context;  // a word's context, in contexts; a path's place, in paths
        uint32_t arg;     // a word's index in its context, a cell, an integer or an index
    };
    using Segment = detail::Segment;
    static constexpr int32_t kUnknown = -1;  // at: not parsed yet
    static constexpr int32_t kWalked = -2;   // at: an expression the walker takes
    static constexpr uint32_t kContexts = Round::kContexts;

    Cell block = cell::unset();  // the block parsed, from its index; a call in it takes it as position
    NodeId node() const { return cell::series_node(block); }
    uint32_t head() const { return cell::series_index(block); }
    uint32_t users = 0;             // Bodies holding it
    uint32_t parses = 0;            // times parsed afresh, the block having changed
    std::vector<Segment> segments;  // the block first, then parens, each after the one holding it
    std::vector<Cell> cells;        // the copies
    std::vector<int32_t> at;        // by block index from head: its first step, kUnknown or kWalked
    bool single = false;            // the first expression parsed is the whole block
    std::vector<Step> steps;
    std::vector<Cell> contexts;   // a word of each context words are read from or set in
    std::vector<Cell> operators;  // the words naming operators and actions, each with what it held
    std::vector<Cell> plain;      // words just after an expression, which must name no operator
    std::vector<Cell> targets;    // the set-words
    std::vector<uint32_t> paths;  // object paths of two words whose field is found for a round
    // A function called by a statement, as the walker calls it: its word, the position the walker
    // has then (the block or the paren at the call), and where its arguments start.
    struct Call {
        Cell word;
        Cell position;
        NodeId node;
        uint32_t index;
        detail::PureCallee pure{};  // what a pure run of the function needs, found at the first call
        // A method's: `word` is the object path, and this the function it reached at the parse,
        // which the call checks it still reaches. Unset for a word's call.
        Cell held = cell::unset();
    };
    std::vector<Call> calls;
};

enum class Outcome : uint8_t { walk, done, resume, stopped };

}  // namespace zub::interp

namespace zub::interp::detail {

// Runs a round's expressions from block index `i`, as the walker would (fast_rounds.cpp).
[[gnu::hot]] Outcome run_round(Code& code, uint32_t& i, Round& r, Cell& out, bool fresh, bool once = false);

}  // namespace zub::interp::detail
