/*
 * Interns each spelling of the word table, then each datatype name, keeping the symbol ids and
 * type words in arrays. global(Word) caches a word's global cell per global context.
 */
#include "datatypes/words.h"

#include <string_view>

#include "datatypes/context.h"
#include "datatypes/registry.h"

namespace zub::words {

symbol::Id g_ids[kWordCount];

namespace {

constexpr std::string_view kSpellings[] = {
#define ZUB_WORD(name, spelling) spelling,
#include "datatypes/words.def"
};

Cell g_type_words[kTypeIdLimit];

struct Found {
    Cell word;
    uint32_t made;  // context::g_global_made when found; 0 never
};
Found g_found[kWordCount];

}  // namespace

void build() {
    for (uint32_t i = 0; i < kWordCount; ++i) g_ids[i] = symbol::make(kSpellings[i]);
    // Type ids run from 1 to kTypeCount, so slot 0 of g_type_words is never filled here.
    for (uint32_t id = 1; id <= static_cast<uint32_t>(kTypeCount); ++id)
        g_type_words[id] = global(symbol::make(registry::name(static_cast<TypeId>(id))));
}

Cell global(symbol::Id symbol) { return context::add_global_word(symbol); }

Cell global(Word w) {
    Found& f = g_found[static_cast<uint32_t>(w)];
    // A changed context::g_global_made means a new global context, so the stale cell is bound
    // again.
    if (f.made != context::g_global_made) [[unlikely]]
        f = {global(id(w)), context::g_global_made};
    return f.word;
}

Cell type_word(TypeId type) { return g_type_words[static_cast<uint8_t>(type)]; }

}  // namespace zub::words
