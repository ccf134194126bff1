// What a loop does around its rounds, shared by the loop natives and the loops of compiled forms,
// which run the same rounds by other means: the natives through interp::Body, a form by its nodes.
// A round is given as `run(Cell& value)`, the body's value in `value`, the stack as it found it.
//
// A loop marks a loop frame (the target of break and continue) above its arguments and evaluates
// its body with the result pushed above that frame, so its own arguments stay in place.
#pragma once

#include "datatypes/context.h"
#include "datatypes/exits.h"
#include "datatypes/stack.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zub::loops {

extern Cell g_body;  // the word <body>, naming loop frames

// The word a loop sets each round. A word of a global or function context is set straight into
// the slot found the first time, while no buffer has moved: a function's values stay in place
// while a loop runs in its call (calls from the body put them back as they found them). Any other
// word is set as set sets it, an object's handler told.
class LoopWord {
  public:
    LoopWord() = default;
    explicit LoopWord(const Cell& word) : word_(word) {}

    // Whether this is the loop word `word`, bound as it is.
    bool names(const Cell& word) const {
        return word.header == word_.header && word.w1 == word_.w1 && word.w2 == word_.w2 && word.w3 == word_.w3;
    }

    // May collect (an object's handler runs).
    void store(const Cell& value) {
        if (slot_ && moves_ == memory::g_moves) [[likely]]
            return put(value);
        context::store(word_, value);
        keep();
    }

    // A count stored over the count before it, as repeat stores its rounds: an integer over an
    // integer has nothing for the store rule to do. Anything else the slot holds (the body set the
    // word) takes the whole road.
    void store_count(int32_t count) {
        const Cell value = cell::integer(count);
        if (slot_ && moves_ == memory::g_moves && cell::is(*slot_, TypeId::integer)) [[likely]] {
            cell::copy(*slot_, value);
            return;
        }
        store(value);
    }

    // A value stored over one of its own type where a closed round checked no more of the word's
    // value than that type, straight into the slot: nothing for the store rule to do, and nothing
    // the round checked changes. So of a scalar (a character over a character, as foreach over a
    // string stores them), and of a block or string whose changes tell no one
    // (series_flag::watched, which a round that changes the series through the word checks as
    // well): picks through the word are checked every round all the same. True when stored so.
    // May collect (an object's handler runs).
    bool store_settled(const Cell& value) {
        constexpr uint64_t scalars = type_group::bit(TypeId::char_) | type_group::bit(TypeId::integer) |
                                     type_group::bit(TypeId::float_) | type_group::bit(TypeId::logic);
        constexpr uint64_t series = type_group::bit(TypeId::string) | type_group::bit(TypeId::block);
        if (slot_ && moves_ == memory::g_moves) [[likely]] {
            const TypeId type = cell::type(value);
            const bool same = cell::type(*slot_) == type &&
                              (type_group::in(scalars, type) ||
                               (type_group::in(series, type) &&
                                !(memory::buffer(cell::series_node(value))->flags & series_flag::watched)));
            put(value);
            return same;
        }
        store(value);
        return false;
    }

    // Whether the last store went straight into the slot: no handler ran for it.
    bool direct() const { return slot_ != nullptr; }

  private:
    // Into the slot found, by the store rule, as context::store stores: a round may put another
    // function in.
    void put(const Cell& value) {
        if (stack_) cell::copy(*slot_, value);
        else context::assign(word_.w1, word_.w3, *slot_, value);
    }

    void keep() {
        slot_ = nullptr;
        if (word_.w3 == context::kUnresolved || word_.w1 == 0) return;
        const context::ValuesEntry& e = context::entry_of(word_.w1);
        if (!e.values || e.object) return;
        slot_ = e.values + word_.w3;
        stack_ = e.stack;
        moves_ = memory::g_moves;
    }

    Cell word_{};           // the loop word
    Cell* slot_ = nullptr;  // its value's slot, or null to look it up
    uint32_t moves_ = 0;    // memory::g_moves when the slot was found
    bool stack_ = false;    // the slot is a call's value: nothing settled watches it
};

// A count of loop and repeat: a float counts its whole part.
inline int32_t count_of(Cell& count) {
    const int32_t n = cell::to_int32_checked(count);
    count = cell::integer(n);
    return n;
}

// How a round ended for the loop: it goes on, or a break ended it.
enum class Round { go_on, broke };

// One round above the loop frame, from `base`: `value` receives the body's value (or the
// break's); continue goes on; other exits pass on.
template <typename Run>
[[gnu::always_inline]] inline Status round(Run& run, Cell* base, Cell& value, Round& outcome) {
    stack::g_top = base;
    Cell result;
    const Status st = run(result);
    outcome = Round::go_on;
    switch (st) {
        case Status::normal: cell::copy(value, result); break;
        case Status::continue_: break;
        case Status::break_:
            value = exits::value();
            outcome = Round::broke;
            break;
        default: return st;
    }
    stack::g_top = base;
    return Status::normal;
}

// Rounds under a loop frame while `next` (which sets up each round) says so; `value` gets the last
// body value, or the break's.
template <typename Run, typename Next>
Status rounds(Run run, Cell& value, Next next) {
    stack::Call loop(stack::FrameType::loop, g_body);
    Cell* const base = stack::args();
    while (next()) {
        Round outcome;
        ZUB_PASS(round(run, base, value, outcome));
        if (outcome == Round::broke) break;
    }
    return Status::normal;
}

// while: `test(truth)` evaluates the condition, `run` the body.
template <typename Test, typename Run>
Status while_rounds(Test test, Run run) {
    stack::Call loop(stack::FrameType::loop, g_body);
    Cell* const base = stack::args();
    for (;;) {
        stack::g_top = base;
        Cell truth;
        const Status st = test(truth);
        if (st == Status::break_ || st == Status::continue_) error::fire(ErrorId::while_cond);
        ZUB_PASS(st);
        if (!cell::truthy_checked(truth)) break;
        Cell value;
        Round outcome;
        ZUB_PASS(round(run, base, value, outcome));
        if (outcome == Round::broke) break;
    }
    return Status::normal;
}

// until: rounds of `run` until the body's value is true; `value` gets it, or the break's.
template <typename Run>
Status until_rounds(Run run, Cell& value) {
    stack::Call loop(stack::FrameType::loop, g_body);
    Cell* const base = stack::args();
    for (;;) {
        stack::g_top = base;
        Cell result;
        const Status st = run(result);
        if (st == Status::break_) {
            value = exits::value();
            break;
        }
        if (st == Status::continue_) continue;
        ZUB_PASS(st);
        value = result;
        if (cell::truthy_checked(value)) break;
    }
    return Status::normal;
}

}  // namespace zub::loops
