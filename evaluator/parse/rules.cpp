// The parse dialect's keywords and how the engine reads rule elements: a word's keyword, a rule
// word's value, a repetition count, and where an element ends.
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
