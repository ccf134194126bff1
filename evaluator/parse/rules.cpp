// The parse dialect's keywords and how the engine reads rule elements: a word's keyword, a rule
// word's value, a repetition count, and where an element ends.
#include <cstring>

#include "evaluator/interp/counters.h"
#include "evaluator/parse/internal.h"

namespace zub::parse::detail {

using words::Word;

std::vector<Keyword> g_keywords;
symbol::Id g_pick, g_only, g_after;

// The value of a rule word: no-value when unset. Never allocates but to raise.
Cell value_of(const Cell& word) {
    const Cell value = *context::get(word);
    if (cell::is(value, TypeId::unset)) error::fire(ErrorId::no_value, word);
    return value;
}

// A repetition count: an integer, or a word whose value is one. An unset word is no count;
// fetched as an element, it raises its error there.
bool count_at(NodeId rules, uint32_t i, int32_t& n) {
    if (i >= series::length(rules)) return false;
    Cell v = cells_of(rules)[i];
    if (!value_of_word(v) || !cell::is(v, TypeId::integer)) return false;
    n = cell::as_integer(v);
    return true;
}

// The index just past the element at i: its keyword chain and the value or block it ends with. A
// change owes its value after the rest of its chain: counted rather than recursed into, as rules
// may chain any number of changes.
uint32_t element_end(NodeId rules, uint32_t i) {
    // Reading rules allocates nothing: the cells stay where they are while the chain is walked.
    const Cell* cells = cells_of(rules);
    const uint32_t length = series::length(rules);
    const auto count = [&](uint32_t at) {
        if (at >= length) return false;
        Cell c = cells[at];
        return value_of_word(c) && cell::is(c, TypeId::integer);
    };
    uint32_t owed = 0;
    for (;;) {
        if (i >= length) return length;
        const auto end = [&](uint32_t at) { return std::min(at + owed, length); };
        const Cell& v = cells[i];
        // Most elements are one value: only a word or an integer can begin a chain. A keyword is
        // never a count (count_at reads no keyword), so the word's keyword is read first, once.
        const Keyword kw = keyword_of(v);
        if (kw == Keyword::none_) {
            if (!cell::is(v, TypeId::word) && !cell::is(v, TypeId::integer)) return end(i + 1);
            if (count(i)) {
                ++i;
                if (count(i)) ++i;
                continue;
            }
        }
        ++i;
        switch (kw) {
            case Keyword::any:
            case Keyword::some:
            case Keyword::opt:
            case Keyword::while_:
            case Keyword::not_:
            case Keyword::ahead:
            case Keyword::to:
            case Keyword::thru: continue;
            case Keyword::remove: continue;
            case Keyword::copy:
            case Keyword::set:
            case Keyword::case_: ++i; continue;
            case Keyword::keep:
                if (i < length && is_word(cells[i], g_pick)) ++i;
                continue;
            case Keyword::collect:
                if (i < length && (keyword_of(cells[i]) == Keyword::set || keyword_of(cells[i]) == Keyword::into ||
                                   is_word(cells[i], g_after)))
                    i += 2;
                continue;
            case Keyword::change:
                if (i < length && is_word(cells[i], g_only)) ++i;
                ++owed;
                continue;
            case Keyword::insert:
                if (i < length && is_word(cells[i], g_only)) ++i;
                [[fallthrough]];
            case Keyword::into:
            case Keyword::quote:
            case Keyword::if_: return end(i + 1);
            default: return end(i);
        }
    }
}

namespace {

// A rule block's alternatives: for each element that a pass over the block from its head starts
// at, the offset of the bar closing its alternative (or of the block's end), and the cells read.
// Passing over elements reads no cell past the bar it stops at, and no word's value that could move
// it: a count word read as one or not, the next element starts at the same cell, unless a change
// owes its value past that chain (blocks holding change are not tabled). So an answer holds while
// the cells from the element to its bar are the ones read: compared at each use, they are the
// table's guard, whatever wrote to the block since.
constexpr uint32_t kTableCells = 128;  // longer blocks are passed over element by element
constexpr uint8_t kUnknown = 0xFF;     // no pass over the block starts at this cell
constexpr uint8_t kOpen = 0xFE;        // while making: an element whose bar is not yet read
enum State : uint8_t { kSeen, kMade, kRefused };
struct Alternatives {
    NodeId node = 0;
    uint32_t head = 0;
    uint32_t length = 0;  // cells from head when made
    State state = kSeen;
    uint8_t ends[kTableCells];
    Cell cells[kTableCells];
};
constexpr uint32_t kTables = 32;
Alternatives g_alternatives[kTables];

// Reads the block's alternatives into the table; false for a block too long or holding change.
bool make_table(Alternatives& a, NodeId rules, uint32_t head, const Cell* cells, uint32_t length) {
    if (head > length || length - head >= kTableCells) return false;
    for (uint32_t k = head; k < length; ++k)
        if (keyword_of(cells[k]) == Keyword::change) return false;
    const uint32_t n = length - head;
    std::memset(a.ends, kUnknown, n);
    std::memcpy(a.cells, cells + head, size_t{n} * sizeof(Cell));
    a.length = n;
    uint32_t open = 0;  // the first cell of the alternative being read, from head
    const auto close = [&](uint32_t bar) {
        for (uint32_t k = open; k < bar; ++k)
            if (a.ends[k] == kOpen) a.ends[k] = static_cast<uint8_t>(bar);
        open = bar + 1;
    };
    for (uint32_t i = head; i < length;) {
        const Cell& e = cells[i];
        if (keyword_of(e) == Keyword::bar) {
            close(i - head);
            a.ends[i - head] = static_cast<uint8_t>(i - head);
            ++i;
            continue;
        }
        a.ends[i - head] = kOpen;
        i = cell::is(e, TypeId::word) || cell::is(e, TypeId::integer) ? element_end(rules, i) : i + 1;
    }
    close(n);
    ++interp::detail::form::g_counters.parse_tables;
    return true;
}

}  // namespace

uint32_t alternative_end(NodeId rules, uint32_t head, uint32_t i, const Cell* cells, uint32_t length) {
    Alternatives& a = g_alternatives[rules % kTables];
    if (a.node != rules || a.head != head) {
        a.node = rules;
        a.head = head;
        a.state = kSeen;
        return kNoEnd;
    }
    if (a.state == kSeen) a.state = make_table(a, rules, head, cells, length) ? kMade : kRefused;
    const uint32_t at = i - head;  // i is no less than head
    if (a.state != kMade || at >= a.length || a.ends[at] == kUnknown) return kNoEnd;
    const uint32_t end = a.ends[at];
    // The cells the pass reads: up to its bar, or to the end, which must be where it was.
    const bool last = end == a.length;
    const uint32_t read = last ? end : end + 1;
    if ((last ? length != head + a.length : length < head + read) ||
        std::memcmp(cells + i, a.cells + at, size_t{read - at} * sizeof(Cell)) != 0) {
        a.state = kSeen;  // changed: read again at the next miss
        return kNoEnd;
    }
    ++interp::detail::form::g_counters.parse_passes;
    return head + end;
}

void init_keywords() {
    struct Named {
        Word word;
        Keyword keyword;
    };
    constexpr Named kNamed[] = {
        {Word::bar, Keyword::bar},         {Word::skip, Keyword::skip},     {Word::any, Keyword::any},
        {Word::some, Keyword::some},       {Word::opt, Keyword::opt},       {Word::while_, Keyword::while_},
        {Word::to, Keyword::to},           {Word::thru, Keyword::thru},     {Word::end, Keyword::end},
        {Word::break_, Keyword::break_},   {Word::reject, Keyword::reject}, {Word::fail, Keyword::fail},
        {Word::not_, Keyword::not_},       {Word::ahead, Keyword::ahead},   {Word::copy, Keyword::copy},
        {Word::set, Keyword::set},         {Word::into, Keyword::into},     {Word::if_, Keyword::if_},
        {Word::case_, Keyword::case_},     {Word::quote, Keyword::quote},   {Word::none, Keyword::none},
        {Word::collect, Keyword::collect}, {Word::keep, Keyword::keep},     {Word::remove, Keyword::remove},
        {Word::insert, Keyword::insert},   {Word::change, Keyword::change},
    };
    g_keywords.clear();
    for (const Named& n : kNamed) {
        const symbol::Id id = symbol::resolve(words::id(n.word));
        if (id >= g_keywords.size()) g_keywords.resize(id + 1, Keyword::none_);
        g_keywords[id] = n.keyword;
    }
    g_pick = symbol::resolve(words::id(Word::pick));
    g_only = symbol::resolve(words::id(Word::only));
    g_after = symbol::resolve(words::id(Word::after));
}

}  // namespace zub::parse::detail
