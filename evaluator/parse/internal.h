// What the parse engine's files share: the rule frames and the stacks they live on, the keywords
// and how rule elements are read, and the engine itself, whose steps are defined by concern in
// engine.cpp (the loop and the matching of block and text input), binary.cpp (binary input),
// modify.cpp (collect, keep, remove, insert and change), trace.cpp (the trace callback) and
// rules.cpp (the keywords and the reading of rule elements). Nothing outside evaluator/parse/
// includes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/exits.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/parse/parse.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbol.h"

namespace zub::parse::detail {

enum class Kind : uint8_t {
    block,
    repeat,
    to,
    thru,
    copy,
    set,
    not_,
    ahead,
    into,
    case_,
    collect,
    keep,
    remove,
    change
};

// Cells a frame counts against the stack limit: a block frame is the block and its marker; a
// code frame adds its counter or target word.
constexpr uint32_t frame_cells(Kind kind) { return kind == Kind::block ? 2 : 3; }

struct Frame {
    Kind kind;
    bool repeat_while;  // repeat: a `while` loop, which goes on without advancing
    bool saved_case;    // case: the flag to restore
    bool only;          // keep: `pick` (a run kept value by value); change: `only`
    Cell rule;          // block: the rule block at its head; copy, set: the target word; else none
    uint32_t index;     // block: the next element's index in the rules; code: its element's index
    uint32_t start;     // input position when pushed
    uint32_t round;     // repeat: position at the round's start; to, thru: the position tried
    uint32_t length;    // repeat: input length at the round's start; block: at entry
    int32_t min, max;   // repeat: the counts (max -1 for none)
    int32_t count;      // repeat: rounds matched; change: the index of the new value in the rules
    uint32_t outer;     // block: the frame index of the enclosing block frame
    NodeId input;       // the input series when pushed
};

// Where a collect puts what keep gives it: a new block (returned, added to the enclosing collect,
// or set to a word), or an existing series at a position that moves past each kept value.
enum class Target : uint8_t { block, set, into, after };
struct Collect {
    Cell series;  // the block or target series (at its head)
    Cell word;    // set, after: the word to set at the end
    uint32_t at;  // where the next kept value goes
    Target target;
};

// An entered input: the series with its head at the position to resume at, and its limit.
struct Input {
    Cell series;
    uint32_t limit;
};

// The rule stack, every parse running at once. Every frame counts two cells or more, so it never
// holds more than kStackCells / 2 frames: its room is taken once, a frame never moves (it stays
// where it is while parens and the trace callback run), and a push is a store.
class FrameStack {
  public:
    void init() {
        if (!frames_) frames_ = std::make_unique<Frame[]>(kMost);
        count_ = 0;
    }
    size_t size() const { return count_; }
    Frame& operator[](size_t i) { return frames_[i]; }
    Frame& back() { return frames_[count_ - 1]; }
    void push_back(const Frame& f) { frames_[count_++] = f; }
    void pop_back() { --count_; }
    const Frame* begin() const { return frames_.get(); }
    const Frame* end() const { return frames_.get() + count_; }

  private:
    static constexpr size_t kMost = kStackCells / 2 + 1;
    std::unique_ptr<Frame[]> frames_;
    size_t count_ = 0;
};
extern FrameStack g_frames;
extern std::vector<Input> g_inputs;      // the input stack
extern std::vector<Collect> g_collects;  // open collects, innermost last
extern std::vector<Cell> g_held;         // per call: the collected result and the trace's stack block
extern uint32_t g_rule_cells;            // cells the rule stack counts

// Keyword of each canonical symbol id (Keyword::none_ for other words).
enum class Keyword : uint8_t {
    none_,
    bar,
    skip,
    any,
    some,
    opt,
    while_,
    to,
    thru,
    end,
    break_,
    reject,
    fail,
    not_,
    ahead,
    copy,
    set,
    into,
    if_,
    case_,
    quote,
    none,
    collect,
    keep,
    remove,
    insert,
    change,
};
extern std::vector<Keyword> g_keywords;

inline Keyword keyword_of(const Cell& word) {
    if (!cell::is(word, TypeId::word)) return Keyword::none_;
    const symbol::Id id = symbol::resolve(word::symbol_of(word));
    return id < g_keywords.size() ? g_keywords[id] : Keyword::none_;
}

// The words that qualify a keyword after it (keep pick, insert only, change only, collect after):
// words of their own elsewhere.
extern symbol::Id g_pick, g_only, g_after;
inline bool is_word(const Cell& v, symbol::Id canonical) {
    return cell::is(v, TypeId::word) && symbol::resolve(word::symbol_of(v)) == canonical;
}

// The value of a rule word: no-value when unset. Never allocates but to raise.
Cell value_of(const Cell& word);

using block::cells_of;

// A rule element read for its value: a word that is no keyword gives the value it holds. False
// for a keyword or a word with no value.
inline bool value_of_word(Cell& v) {
    if (!cell::is(v, TypeId::word)) return true;
    if (keyword_of(v) != Keyword::none_) return false;
    const Cell* slot = context::slot_of(v);
    if (!slot) return false;
    v = *slot;
    return true;
}

// Whether a value of the type, other than text, is matched against a block's values without
// running code: as a type or by its value.
inline bool matched_in_block(TypeId t) {
    return t == TypeId::datatype || t == TypeId::typeset || t == TypeId::lit_word || t == TypeId::float_ ||
           t == TypeId::logic || t == TypeId::none;
}

// Whether the rule value is a char, or a text with units from its position: plain as it is.
inline bool literal_text(const Cell& v) {
    const TypeId t = cell::type(v);
    if (t == TypeId::char_) return true;
    if (!type_group::in(type_group::text_like, t)) return false;
    return cell::series_index(v) < memory::buffer(cell::series_node(v))->length();
}

// A repetition count: an integer, or a word whose value is one. An unset word is no count;
// fetched as an element, it raises its error there.
bool count_at(NodeId rules, uint32_t i, int32_t& n);

// The index just past the element at i: its keyword chain and the value or block it ends with. A
// change owes its value after the rest of its chain: counted rather than recursed into, as rules
// may chain any number of changes.
uint32_t element_end(NodeId rules, uint32_t i);

// Where the alternative holding the element at `i` of a rule block (read from `head`, `length` cells
// and `cells` as they stand) ends: the index of its closing bar, or the length where none closes it,
// as passing over the elements one by one (element_end) finds it. Answered from a table of the
// block's alternatives made once it has asked twice (counted as parse-tables, each answer as
// parse-passes); kNoEnd where none answers. Never allocates.
inline constexpr uint32_t kNoEnd = UINT32_MAX;
uint32_t alternative_end(NodeId rules, uint32_t head, uint32_t i, const Cell* cells, uint32_t length);

// Fills the keyword table and the qualifying words in. Once, at start, after the runtime's words.
void init_keywords();

// The engine's registers and steps for one call of parse. Traced, it tells the callback of every
// step; the untraced engine is a build of its own, which carries no test for it.
template <bool kTraced>
class Engine {
  public:
    Engine(bool case_sensitive, const Cell* callback)
        : case_(case_sensitive),
          callback_(callback),
          frame_base_(g_frames.size()),
          input_base_(g_inputs.size()),
          collect_base_(g_collects.size()),
          held_base_(g_held.size()) {
        g_held.push_back(cell::none());  // the collected result
        g_held.push_back(cell::none());  // the trace's stack block
        g_held.push_back(cell::none());  // the rules, for the trace's last event
    }
    ~Engine() {
        // Whichever way the call ends, its frames, inputs and collects go.
        while (g_frames.size() > frame_base_) {
            g_rule_cells -= frame_cells(g_frames.back().kind);
            g_frames.pop_back();
        }
        g_inputs.resize(input_base_);
        g_collects.resize(collect_base_);
        g_held.resize(held_base_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The loop and the steps it takes at every element are inlined where they are called, all in
    // engine.cpp, as they were while the engine was one file: out of line they cost parse-heavy
    // programs 2 to 4% more instructions.
    [[gnu::always_inline]] inline Status run(Cell series, Cell rules, uint32_t limit, Cell& result);

  private:
    bool case_;
    bool stopped_ = false;          // the trace callback asked to stop
    Status exit_ = Status::normal;  // break, return ... of a paren run while a frame closed
    bool tested_ = false;           // the element fetched last was matched against the input
    const Cell* callback_;          // the trace callback, or null
    size_t frame_base_;
    size_t input_base_;
    size_t collect_base_;
    size_t held_base_;
    uint32_t announced_ = 0;    // frames of this call whose push the callback has been told of
    uint32_t block_ = 0;        // the innermost block frame
    uint32_t pos_ = 0;          // the input position
    uint32_t plain_depth_ = 0;  // blocks nested in plain elements being matched (plain_sub)
    static constexpr uint32_t kPlainDepth = 8;
    NodeId in_node_ = 0;
    bool in_block_ = false;   // block input
    bool in_binary_ = false;  // binary input (else text)
    bool in_symbol_ = false;  // symbol input, whose text compares as words do

    Input& input() { return g_inputs.back(); }
    uint32_t tail() { return std::min(series::length(in_node_), input().limit); }
    // The code point at the position in text input, read where it lies; the position must be
    // before the tail.
    uint32_t char_here() {
        SeriesBuffer* in = memory::buffer(in_node_);
        return series::code_point_at(in->head_ptr(), in->unit(), pos_);
    }
    // After code has run, a position past the tail is brought back to it.
    void clamp() { pos_ = std::min(pos_, series::length(in_node_)); }
    void set_input(const Input& entered) {
        in_node_ = cell::series_node(entered.series);
        in_block_ = type_group::in(type_group::block_like, cell::type(entered.series));
        in_binary_ = cell::is(entered.series, TypeId::binary);
        in_symbol_ = cell::is(entered.series, TypeId::symbol);
    }
    Cell input_at(uint32_t position) {
        Cell c = input().series;
        cell::set_series_index(c, position);
        return c;
    }

    void reserve(uint32_t cells) {
        if (g_rule_cells + cells > kStackCells) error::fire(ErrorId::parse_stack);
        g_rule_cells += cells;
    }
    [[gnu::always_inline]] Frame& push(Kind kind, uint32_t element) {
        reserve(frame_cells(kind));
        Frame f{};
        f.kind = kind;
        f.rule = cell::none();
        f.index = element;
        f.start = pos_;
        f.round = pos_;
        f.input = in_node_;
        g_frames.push_back(f);
        return g_frames.back();
    }
    void pop() {
        if constexpr (kTraced) {
            if (g_frames.size() - frame_base_ <= announced_) {
                announced_ = static_cast<uint32_t>(g_frames.size() - frame_base_ - 1);
                fire(words::Word::pop, true);
            }
        }
        g_rule_cells -= frame_cells(g_frames.back().kind);
        g_frames.pop_back();
    }
    void enter_block(const Cell& rules);
    void leave_block() {
        block_ = g_frames.back().outer;
        pop();
    }
    Status eval_paren(const Cell& paren, Cell* value);
    bool match_value(const Cell& rule, bool literal = false);
    [[gnu::always_inline]] inline bool same_char(uint32_t have, uint32_t want) const;
    [[gnu::noinline]] bool same_text(SeriesBuffer* text, uint32_t at, uint32_t n) const;
    [[gnu::always_inline]] inline bool match_text(const Cell& rule);
    // Binary input's matchers stay out of line, off the block and text matching path.
    [[gnu::noinline]] bool match_binary(const Cell& rule, bool literal);
    bool match_bytes(const Cell& rule);
    bool match_token(const Cell& rule);
    void set_word(const Cell& word, Cell value);
    bool unwind_to_loop(bool matched);
    [[gnu::always_inline]] inline bool simple_alternatives(Cell rule, Cell* out, uint32_t& count);
    [[gnu::always_inline]] inline bool search(const Cell* alternatives, uint32_t count, bool thru);
    bool first_characters(const Cell* alternatives, uint32_t count, uint32_t* heads, bool& single);
    [[gnu::always_inline]] inline bool plain_value(Cell& v);
    bool repeat_plain(NodeId rules, uint32_t element, int32_t min, int32_t max, bool& matched);
    [[gnu::always_inline]] inline bool plain_element(NodeId rules, uint32_t i, bool& matched, uint32_t& next);
    [[gnu::always_inline]] inline bool plain_element(NodeId rules, uint32_t i, Keyword kw, bool& matched,
                                                     uint32_t& next);
    [[gnu::always_inline]] inline bool plain_sub(Cell sub, bool& matched);
    bool repeat_sub(NodeId rules, uint32_t element, int32_t min, int32_t max, bool& matched);
    bool plain_capture(NodeId rules, uint32_t i, Keyword kw, bool& matched, uint32_t& next);
    Status plain_block(const Cell& rules, bool& matched, bool& done, bool code = true);
    void guard_loop(NodeId node, uint32_t head);
    void set_matched(bool copy, const Cell& word, uint32_t start);
    Status fetch(bool& matched, bool& delivered);
    [[gnu::noinline]] Status modify(Keyword kw, const Cell& v, uint32_t at, bool& matched, bool& delivered);
    [[gnu::always_inline]] inline bool deliver(bool& matched);
    [[gnu::always_inline]] inline bool next_round(Frame& f, bool& matched);
    Status repeat_block(NodeId rules, uint32_t element, bool& matched, bool& delivered);

    // Modifiers: the value a modifier writes, the changes themselves, and the positions they move.
    Status modifier_value(const Cell& rule, Cell& value);
    void replace(uint32_t from, uint32_t to, const Cell* value, bool only);
    void moved(uint32_t at, uint32_t removed, uint32_t inserted);

    // Collect and keep.
    Collect* innermost_collect() { return g_collects.size() > collect_base_ ? &g_collects.back() : nullptr; }
    void keep_value(Cell value, bool spread);
    void keep_part(uint32_t from, uint32_t to, bool pick);
    void close_collect(bool matched);

    // Trace: tells the callback of an event; false once it asked to stop.
    bool fire(words::Word event, bool matched, const Cell* rule = nullptr);
    void announce_pushes();
    Cell frame_rule(size_t i);
};

}  // namespace zub::parse::detail
