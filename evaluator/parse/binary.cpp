// The parse engine's matching over binary input: a rule's bytes (a text's or a formed value's UTF-8),
// a charset's byte, and a datatype's or typeset's token as the lexer scans it. Kept apart from the
// block and text matching, which never comes here.
#include <string>

#include "datatypes/binary.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "evaluator/parse/internal.h"
#include "runtime/unicode.h"

namespace zub::parse::detail {
namespace {

// Appends the UTF-8 of a text value from its head.
void put_text(std::string& out, const Cell& text) {
    SeriesBuffer* b = memory::buffer(cell::series_node(text));
    const uint32_t unit = b->unit();
    const uint32_t length = b->used() / unit;
    const std::byte* data = b->head_ptr();
    for (uint32_t i = std::min(cell::series_index(text), length); i < length; ++i) {
        std::byte bytes[4];
        const uint32_t n = unicode::encode_utf8(series::code_point_at(data, unit, i), bytes);
        out.append(reinterpret_cast<const char*>(bytes), n);
    }
}

inline uint8_t fold_byte(uint8_t b) { return b >= 'A' && b <= 'Z' ? b + 0x20 : b; }

}  // namespace

// Matches a rule against the bytes at the position: a binary by its bytes, a char or a text by
// its UTF-8, any other value by the UTF-8 of its formed text. ASCII letters match either case
// unless the case flag is on.
template <bool kTraced>
bool Engine<kTraced>::match_bytes(const Cell& rule) {
    const uint32_t end = tail();
    if (pos_ > end) return false;
    static std::string pattern;  // kept between calls: its room is reused
    pattern.clear();
    const TypeId t = cell::type(rule);
    if (t == TypeId::binary) pattern.append(binary::bytes_of(rule));
    else if (t == TypeId::char_) {
        std::byte bytes[4];
        pattern.append(reinterpret_cast<const char*>(bytes), unicode::encode_utf8(cell::as_char(rule), bytes));
    } else if (string::is_text(t)) put_text(pattern, rule);
    else {
        stack::Rooted text(string::make(16));
        string::append_formed(cell::series_node(text.cell()), rule);
        put_text(pattern, text.cell());
    }
    if (pattern.size() > end - pos_) return false;
    const auto* at = reinterpret_cast<const uint8_t*>(memory::buffer(in_node_)->head_ptr()) + pos_;
    const auto* want = reinterpret_cast<const uint8_t*>(pattern.data());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (at[i] != want[i] && (case_ || fold_byte(at[i]) != fold_byte(want[i]))) return false;
    }
    pos_ += static_cast<uint32_t>(pattern.size());
    return true;
}

// Matches one rule value against binary input: a bitset one byte whose value is in it, a datatype
// or typeset one token, anything else its bytes.
template <bool kTraced>
bool Engine<kTraced>::match_binary(const Cell& rule, bool literal) {
    const TypeId t = cell::type(rule);
    if (!literal) {
        if (t == TypeId::bitset) {
            if (pos_ >= tail() || !string::head_in_bitset(input_at(pos_), rule)) return false;
            ++pos_;
            return true;
        }
        if (t == TypeId::datatype || t == TypeId::typeset) return match_token(rule);
    }
    return match_bytes(rule);
}

// A datatype or typeset rule over binary input: the one token the lexer scans from the bytes at
// the position (blanks before it skipped), by its type; the position moves past it. The bytes go
// to the lexer a window at a time, widened while the token may run past the window, so a long
// input is never copied whole for one token.
template <bool kTraced>
bool Engine<kTraced>::match_token(const Cell& rule) {
    const uint32_t end = tail();
    if (pos_ >= end) return false;
    lexer::Options options;
    options.one = true;
    options.load = false;
    lexer::Result r{};
    for (uint32_t window = 64;; window *= 2) {
        const uint32_t n = std::min(window, end - pos_);
        r = lexer::transcode_value(input_at(pos_), static_cast<int32_t>(n), options);
        const auto type = static_cast<int32_t>(r.type);
        const bool cut = type < 0 || r.type == TypeId::error || r.consumed >= n;
        if (!cut || n == end - pos_ || window >= (1u << 30)) break;
    }
    clamp();
    const auto type = static_cast<int32_t>(r.type);
    if (type <= 0 || type >= static_cast<int32_t>(kTypeIdLimit) || r.type == TypeId::error) return false;
    const bool matched =
        cell::is(rule, TypeId::datatype) ? r.type == cell::datatype_type(rule) : typeset::contains(rule, r.type);
    if (matched) pos_ = std::min(pos_ + r.consumed, end);
    return matched;
}

template bool Engine<false>::match_bytes(const Cell&);
template bool Engine<false>::match_binary(const Cell&, bool);
template bool Engine<false>::match_token(const Cell&);
template bool Engine<true>::match_bytes(const Cell&);
template bool Engine<true>::match_binary(const Cell&, bool);
template bool Engine<true>::match_token(const Cell&);

}  // namespace zub::parse::detail
