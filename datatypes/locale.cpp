// The currency list (the fixed codes, then those a script appended to the system object's list),
// and the reads of system/options and system/locale that money! and date!
// make each time they form a value (a script may change them at any time).
#include "datatypes/locale.h"

#include <algorithm>

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace zub::locale {
namespace {

// Each fixed code is three letters and a terminator; a code's number is its position here plus
// one, so the first entry is currency 1.
constexpr char kCurrencies[kCurrencyCount][4] = {
#define ZUB_CURRENCY(code) code,
#include "datatypes/currencies.def"
};

constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Upper-cases ASCII letters only; any other byte passes through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// system/locale/currencies/list when a script has appended codes to it past the fixed ones, else
// none (also before the system object exists).
Cell appended_currencies() {
    const Cell currencies = object::system_field(words::Word::locale, words::Word::currencies);
    if (!cell::is(currencies, TypeId::object)) return cell::none();
    const Cell list = object::select_word(currencies, words::id(words::Word::list));
    // A list of kCurrencyCount entries or fewer has nothing appended, so it answers none just as a
    // missing list does.
    if (!cell::is(list, TypeId::block) || series::length(cell::series_node(list)) <= kCurrencyCount)
        return cell::none();
    return list;
}

// Compares exactly three bytes and upper-cases only a, so c is matched as it stands; callers make
// sure both sides have three characters.
bool same_code(std::string_view a, const char* c) {
    return upper(a[0]) == c[0] && upper(a[1]) == c[1] && upper(a[2]) == c[2];
}

}  // namespace

// Answers a 1-based number: fixed codes come first, then appended words at their list position
// plus one. Codes not three characters long, or found nowhere, give -1.
int32_t currency_index(std::string_view code) {
    if (code.size() != 3) return -1;
    for (uint32_t i = 0; i < kCurrencyCount; ++i)
        if (same_code(code, kCurrencies[i])) return static_cast<int32_t>(i + 1);
    const Cell list = appended_currencies();
    if (cell::is(list, TypeId::none)) return -1;
    const NodeId node = cell::series_node(list);
    // The cap keeps every number this answers within kMaxCurrencies, the range currency_code
    // accepts.
    const uint32_t length = std::min(series::length(node), kMaxCurrencies);
    for (uint32_t i = kCurrencyCount; i < length; ++i) {
        const Cell entry = memory::buffer(node)->cells()[i];
        // A non-word entry is skipped but still takes its slot, so later entries keep numbers
        // equal to their list positions plus one.
        if (!cell::is(entry, TypeId::word)) continue;
        const std::string_view name = symbol::utf8(word::symbol_of(entry));
        if (name.size() == 3 && same_code(code, name.data())) return static_cast<int32_t>(i + 1);
    }
    return -1;
}

std::string_view currency_code(uint32_t index) {
    // Number 0, or a number past the cap, gives an empty view.
    if (index == 0 || index > kMaxCurrencies) return {};
    if (index <= kCurrencyCount) return {kCurrencies[index - 1], 3};
    const Cell list = appended_currencies();
    if (cell::is(list, TypeId::none) || index > series::length(cell::series_node(list))) return {};
    const Cell entry = memory::buffer(cell::series_node(list))->cells()[index - 1];
    return cell::is(entry, TypeId::word) ? symbol::utf8(word::symbol_of(entry)) : std::string_view{};
}

int32_t money_digits() {
    const Cell digits = object::system_field(words::Word::options, words::Word::money_digits);
    // Falls back to two digits when the option is missing or not an integer.
    return cell::is(digits, TypeId::integer) ? cell::as_integer(digits) : 2;
}

MonthText month_abbreviation(uint32_t month) {
    MonthText t{};
    const Cell months = object::system_field(words::Word::locale, words::Word::months);
    if (!cell::is(months, TypeId::block)) {
        // The built-in names wrap every twelve: month 13 reads "Jan".
        for (const char c : kMonths[(month - 1) % 12]) t.chars[t.count++] = static_cast<uint8_t>(c);
        return t;
    }
    const NodeId node = cell::series_node(months);
    // Counts from the block's own position: a block at index 2 gives month 3 the cell at 4.
    const uint32_t at = cell::series_index(months) + month - 1;
    if (at >= series::length(node)) error::fire(ErrorId::invalid_months);
    const Cell name = memory::buffer(node)->cells()[at];
    if (!cell::is(name, TypeId::string)) error::fire(ErrorId::invalid_months);
    const NodeId text = cell::series_node(name);
    const uint32_t length = series::length(text);
    // Copies at most three characters from the string's position; a shorter name gives fewer.
    for (uint32_t i = cell::series_index(name); i < length && t.count < 3; ++i)
        t.chars[t.count++] = string::char_at(text, i);
    return t;
}

}  // namespace zub::locale
