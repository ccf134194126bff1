// string!: units and widening, the text primitives, make and to, form and mold, and comparison
// with the sort comparators. Positional actions come from series!; searching and editing text
// build on the primitives here. Loops over text are instantiated per unit width, so each loads
// and stores its units directly.
#include "datatypes/string.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "datatypes/mold.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/string_units.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/type_traits.h"

namespace zub {

namespace string {
namespace {

// The limit passed to form actions when the output is not to be cut short, as string_to and
// append_formed do.
constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
constexpr uint64_t kMaxBytes = 0xFFFFFF00u;  // the largest data area a buffer may have
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The caret escapes of mold, indexed by code point below 5Fh; 0 means none.
constexpr std::array<char, 0x5F> kEscapes = [] {
    // Value-initialised, so every entry starts at 0, meaning no escape. Each control code p below
    // 20h maps to the character 40h + p, so 01h molds as "^A". Tab and line feed are then given
    // "^-" and "^/", and the quote and caret escape as "^\"" and "^^".
    std::array<char, 0x5F> table{};
    for (int p = 0; p < 0x20; ++p) table[p] = static_cast<char>(0x40 + p);
    table[0x09] = '-';
    table[0x0A] = '/';
    table[0x22] = '"';
    table[0x5E] = '^';
    return table;
}();

using units::fold;
using units::load;
using units::store;
using units::Unit;
using units::with_unit;

// The budget left after n characters, held at the bottom of the 32-bit range.
int32_t spend(int32_t limit, uint64_t n) {
    // Caps n at 2^40 so the 64-bit subtraction cannot overflow, then clamps at the least int32.
    // Example: limit 10 and n 25 give -15; limit -2147483000 and n 1000 clamp to -2147483648. A
    // result of zero or below means the budget is spent.
    const int64_t left = int64_t{limit} - static_cast<int64_t>(std::min<uint64_t>(n, uint64_t{1} << 40));
    return static_cast<int32_t>(std::max<int64_t>(left, std::numeric_limits<int32_t>::min()));
}

// Callers compute sizes in 64 bits and pass them here before narrowing, so a size over kMaxBytes
// raises no_memory instead of wrapping to a small 32-bit count.
uint32_t checked_bytes(uint64_t bytes) {
    if (bytes > kMaxBytes) error::fire(ErrorId::no_memory);
    return static_cast<uint32_t>(bytes);
}

// The head of a series value clipped to its buffer: a head past the tail reads as the tail.
uint32_t head_of(const Cell& value, uint32_t length) {
    // The index is read as signed: a negative head counts as 0, and one past the tail counts as
    // the tail. Example: index 7 in a 5-unit buffer gives 5, so length() reports 0 units.
    const auto head = static_cast<int32_t>(cell::series_index(value));
    return head < 0 ? 0 : std::min(static_cast<uint32_t>(head), length);
}

// The text a value stands for, from a unit index of a buffer.
struct Text {
    NodeId node;
    uint32_t index;   // first unit
    uint32_t length;  // units from there to the tail
};

// A symbol! stands for its name, decoded into a string the first time it is needed; that string
// is not kept anywhere, so `hold` keeps the collector off while the caller uses it.
Text text_of(const Cell& value, std::optional<collector::Guard>& hold) {
    NodeId node;
    uint32_t index = 0;
    // A symbol! with no decoded string in w2 has its name's UTF-8 bytes in w3. They are decoded
    // into a new string, with the collector held off first. A caller reading two symbols passes
    // the same `hold`, so one guard covers both.
    if (cell::is(value, TypeId::symbol)) {
        node = value.w2;
        if (!node) {
            if (!hold) hold.emplace();
            const NodeId bytes = value.w3;
            node = unicode::load_utf8(unicode::series_input(bytes, 0, memory::buffer(bytes)->used()));
        }
    } else {
        node = cell::series_node(value);
        index = cell::series_index(value);
    }
    // The head is clipped as in head_of, so the returned length is what is left from the clipped
    // head to the tail.
    const uint32_t length = series::length(node);
    const auto head = static_cast<int32_t>(index);
    index = head < 0 ? 0 : std::min(static_cast<uint32_t>(head), length);
    return {node, index, length - index};
}

// Widens the buffer when the code point does not fit its unit; returns the unit.
uint32_t fit_unit(NodeId node, uint32_t needed, uint64_t extra) {
    // The buffer is only ever widened to the unit asked for, never narrowed. Callers pass as
    // `extra` the bytes they are about to add: append_char passes 4, and overwrite_char passes
    // four per unit it will add.
    const uint32_t unit = unit_of(node);
    if (needed <= unit) return unit;
    unicode::widen(node, needed, extra);
    return needed;
}

// Appends a code point, widening the buffer only when it does not fit.
void append_fitting(NodeId node, uint32_t cp) {
    // reserve_tail makes room for one unit of the chosen width at the tail, and store_unit writes
    // the code point there at that width.
    const uint32_t unit = fit_unit(node, in_place_unit(cp), 4);
    series::store_unit(series::reserve_tail(node, unit), unit, cp);
}

// Keeps a value being built reachable by the collector, on the evaluation stack, for a scope.
class Rooted {
  public:
    // Unlike stack::Rooted, it checks no nesting order. The destructor drops the top back to the
    // slot only when the top is still above it; a top already at or below the slot is left where
    // it is.
    explicit Rooted(Cell value) : slot_(stack::push(value)) {}
    ~Rooted() {
        if (stack::g_top > slot_) stack::g_top = slot_;
    }
    Rooted(const Rooted&) = delete;
    Rooted& operator=(const Rooted&) = delete;

  private:
    Cell* slot_;
};

// ---- Mold ---------------------------------------------------------------------------------------

// Mold runs twice over the text: once to measure (characters, widest code point kept as it is),
// then, after the output has grown once to the exact size, to write with no allocation between.

struct Measure {
    // Counts every character written, with escapes counted once per ASCII character. `widest` is
    // taken only over code points written as they are, since escapes are pure ASCII and fit any
    // unit.
    uint64_t chars = 0;
    uint32_t widest = 0;
    void ascii(const char*, uint32_t n) { chars += n; }
    void raw(uint32_t cp) {
        ++chars;
        widest = std::max(widest, cp);
    }
};

template <uint32_t U>
struct Emit {
    // The write cursor. The caller reserves the exact room beforehand (string_mold reserves the
    // measured count in the output's unit), so writing neither checks bounds nor allocates.
    std::byte* at;
    void ascii(const char* text, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) store<U>(at, i, static_cast<uint8_t>(text[i]));
        at += size_t{n} * U;
    }
    void raw(uint32_t cp) {
        store<U>(at, 0, cp);
        at += U;
    }
};

template <typename Sink>
inline void escape_char(uint32_t cp, bool all, Sink& sink) {
    // A lone surrogate has no UTF-8 form, so it is written by number to load back as itself.
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // Order matters: 1Eh is caught here before the table, whose entry for it is 40h + 1Eh, the
    // caret, which would mold it as "^^", the caret's own escape. Also sent by number are
    // surrogates, 80h through 9Fh, and, with `all`, every code point from 80h up; 85h gives
    // "^(85)". Twelve chars hold the longest form: "^(", eight digits and ")".
    if (cp == 0x1E || surrogate || (cp >= 0x80 && (cp <= 0x9F || all))) {
        char text[12] = {'^', '('};
        const Hex hex = int_to_hex(static_cast<int32_t>(cp), true);
        std::memcpy(text + 2, hex.text, hex.length);
        text[2 + hex.length] = ')';
        sink.ascii(text, hex.length + 3u);
    } else if (cp < kEscapes.size() && kEscapes[cp]) {
        const char text[2] = {'^', kEscapes[cp]};
        sink.ascii(text, 2);
    } else if (cp == 0x7F) {
        sink.ascii("^~", 2);
    } else {
        sink.raw(cp);
    }
}

template <uint32_t U>
int64_t find_close(const std::byte* data, uint32_t from, uint32_t end) {
    // Depth counts from `from`, and a "}" at depth 0 is skipped rather than closing anything.
    // Returns the index of the "}" that brings the first group back to depth 0, or -1 when it
    // never closes. Example: "a{b{c}}d" from 0 returns 6.
    uint32_t depth = 0;
    for (uint32_t i = from; i < end; ++i) {
        const uint32_t cp = load<U>(data, i);
        if (cp == '{') {
            ++depth;
        } else if (cp == '}' && depth > 0 && --depth == 0) {
            return i;
        }
    }
    return -1;
}

template <uint32_t U, typename Sink>
void mold_text(const std::byte* data, uint32_t from, uint32_t end, bool braces, bool all, Sink& sink) {
    // In the quoted form every character goes through escape_char, so a quote inside becomes "^\""
    // and a line feed becomes "^/".
    if (!braces) {
        sink.ascii("\"", 1);
        for (uint32_t i = from; i < end; ++i) escape_char(load<U>(data, i), all, sink);
        sink.ascii("\"", 1);
        return;
    }
    sink.ascii("{", 1);
    uint32_t depth = 0;
    bool balanced = true;
    // Every "{" inside a group already found to close also closes, so it needs no look-ahead:
    // this keeps deeply nested text linear.
    int64_t closes_at = -1;
    for (uint32_t i = from; i < end; ++i) {
        const uint32_t cp = load<U>(data, i);
        switch (cp) {
            case '{':
                // A scan runs only for a "{" past the last close found. A group that never closes
                // turns `balanced` off for the rest of the text, so every later "{" is escaped
                // with no more scans. Example: "a{b" molds as "{a^{b}".
                if (balanced && int64_t{i} > closes_at) {
                    closes_at = find_close<U>(data, i, end);
                    balanced = closes_at >= 0;
                }
                if (balanced) {
                    ++depth;
                    sink.ascii("{", 1);
                } else {
                    sink.ascii("^{", 2);
                }
                break;
            case '}':
                // A "}" with no literal "{" open is escaped, so the braces of the output stay
                // balanced.
                if (depth == 0) {
                    sink.ascii("^}", 2);
                } else {
                    --depth;
                    sink.ascii("}", 1);
                }
                break;
            // Inside braces a quote needs no escape.
            case '"': sink.ascii("\"", 1); break;
            case '^': sink.ascii("^^", 2); break;
            default: escape_char(cp, all, sink);
        }
    }
    sink.ascii("}", 1);
}

template <uint32_t U>
QuoteScan scan_units(const std::byte* data, uint32_t from, uint32_t end) {
    // string_mold reads these counts to choose between quotes and braces.
    QuoteScan scan{0, 0};
    for (uint32_t i = from; i < end; ++i) {
        const uint32_t cp = load<U>(data, i);
        scan.quotes += cp == '"';
        scan.line_feeds += cp == '\n';
    }
    return scan;
}

// ---- Comparison ---------------------------------------------------------------------------------

template <uint32_t A, uint32_t B>
int32_t compare_units(const std::byte* a, const std::byte* b, uint32_t n, bool folded) {
    // Units of two widths are compared as code points. Folding runs only on units that differ, so
    // equal units cost no fold. Returns 0 when the first n units match, leaving the lengths to the
    // caller.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x = load<A>(a, i), y = load<B>(b, i);
        if (x == y) continue;
        if (folded) {
            x = fold(x);
            y = fold(y);
            if (x == y) continue;
        }
        return x < y ? -1 : 1;
    }
    return 0;
}

template <uint32_t U>
uint32_t sort_fold(uint32_t cp) {
    // In narrow text only A to Z are lowered, by adding 20h; wider units go through
    // unicode::to_lower.
    if constexpr (U == 1) return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    return unicode::to_lower(cp);
}

// The units a sort compares: the whole record, or the one unit at the compared offset.
struct UnitRange {
    uint32_t first, end;
};
UnitRange compared_units(const SortOrder& order) {
    // The sort flags keep a count above count_shift. With the records flag, units 0 to count-1 of
    // each record are compared; without it, only the unit at offset count. Example: count 3
    // without records compares unit 3 alone.
    const uint32_t n = order.flags >> sort_flag::count_shift;
    return order.flags & sort_flag::records ? UnitRange{0, n} : UnitRange{n, n + 1};
}

template <uint32_t U>
int compare_unit_records(const void* a, const void* b, void* context, void*) {
    // Matches sort::Compare, with the SortOrder as context. The reverse flag flips the sign of the
    // first difference, so equal records stay 0 either way.
    const auto& order = *static_cast<const SortOrder*>(context);
    const auto* p = static_cast<const std::byte*>(a);
    const auto* q = static_cast<const std::byte*>(b);
    const auto [first, end] = compared_units(order);
    for (uint32_t i = first; i < end; ++i) {
        uint32_t x = load<U>(p, i), y = load<U>(q, i);
        if (!order.case_sensitive) {
            x = sort_fold<U>(x);
            y = sort_fold<U>(y);
        }
        if (x != y) {
            const int sign = x < y ? -1 : 1;
            return order.flags & sort_flag::reverse ? -sign : sign;
        }
    }
    return 0;
}

template <typename F>
int compare_float_records(const void* a, const void* b, void* context, void*) {
    const auto& order = *static_cast<const SortOrder*>(context);
    const auto* p = static_cast<const std::byte*>(a);
    const auto* q = static_cast<const std::byte*>(b);
    const auto [first, end] = compared_units(order);
    for (uint32_t i = first; i < end; ++i) {
        F x, y;
        // memcpy reads each value without assuming the record's bytes are aligned for F.
        std::memcpy(&x, p + size_t{i} * sizeof(F), sizeof(F));
        std::memcpy(&y, q + size_t{i} * sizeof(F), sizeof(F));
        // NaN goes after every number, so the order stays consistent for the sort.
        const int sign = x < y ? -1 : x > y ? 1 : std::isnan(x) == std::isnan(y) ? 0 : std::isnan(x) ? 1 : -1;
        // Example: a NaN x and y of 1.0 are neither less nor greater, and only x is NaN, so sign
        // is 1. Two NaNs give 0, and the next value decides.
        if (sign) return order.flags & sort_flag::reverse ? -sign : sign;
    }
    return 0;
}

}  // namespace

// ---- Units --------------------------------------------------------------------------------------

uint32_t unit_of(NodeId node) {
    // Units are 1, 2 or 4 bytes and any other value is fatal, so every caller may size by the
    // result.
    const uint32_t unit = memory::buffer(node)->unit();
    if (unit != 1 && unit != 2 && unit != 4) fatal::raise(fatal::Code::no_switch);
    return unit;
}

void copy_units(const std::byte* from, uint32_t from_unit, std::byte* to, uint32_t to_unit, uint32_t count) {
    // Only widening pairs are handled. Any other pair, equal widths included, is fatal, so callers
    // copy equal widths themselves (concatenate_at uses memcpy). The Unit tags give each pair's
    // loop fixed widths.
    const auto copy = [&](auto f, auto t) {
        constexpr uint32_t F = decltype(f)::value, T = decltype(t)::value;
        for (uint32_t i = 0; i < count; ++i) store<T>(to, i, load<F>(from, i));
    };
    if (from_unit == 1 && to_unit == 2) return copy(Unit<1>{}, Unit<2>{});
    if (from_unit == 1 && to_unit == 4) return copy(Unit<1>{}, Unit<4>{});
    if (from_unit == 2 && to_unit == 4) return copy(Unit<2>{}, Unit<4>{});
    fatal::raise(fatal::Code::no_case);
}

// ---- Reading ------------------------------------------------------------------------------------

uint32_t length(const Cell& value) {
    // Counts the units from the clipped head to the tail.
    const uint32_t length = series::length(cell::series_node(value));
    return length - head_of(value, length);
}

uint32_t char_at(NodeId node, uint32_t index) {
    const SeriesBuffer* b = memory::buffer(node);
    const uint32_t unit = unit_of(node);
    // The index counts units, so the used bytes are divided by the unit; an index at or past the
    // tail is fatal.
    if (index >= b->used() / unit) fatal::raise(fatal::Code::assertion);
    return series::code_point_at(memory::buffer(node)->head_ptr(), unit, index);
}

int32_t find_char(const Cell& value, uint32_t cp) {
    const NodeId node = cell::series_node(value);
    const uint32_t length = series::length(node);
    const uint32_t head = head_of(value, length);
    const std::byte* data = memory::buffer(node)->head_ptr();
    // Returns the offset from the head, not the buffer index: a head at 2 and a match at index 5
    // give 3.
    if (unit_of(node) == 1) {
        // Narrow text, the usual: its units are bytes, and a code point past FFh is in none.
        if (cp > 0xFF || head >= length) return -1;
        const void* found = std::memchr(data + head, static_cast<int>(cp), length - head);
        return found ? static_cast<int32_t>(static_cast<const std::byte*>(found) - (data + head)) : -1;
    }
    return with_unit(unit_of(node), [&](auto u) -> int32_t {
        for (uint32_t i = head; i < length; ++i)
            if (load<decltype(u)::value>(data, i) == cp) return static_cast<int32_t>(i - head);
        return -1;
    });
}

uint32_t folded(uint32_t cp) { return fold(cp); }

uint32_t next_head(NodeId node, uint32_t from, uint32_t end, const uint32_t* heads, uint32_t count,
                   bool case_sensitive) {
    // Returns the buffer index of the first unit from `from` that matches any head, or the clipped
    // end when none does. When case is ignored, each unit is folded but the heads are not, so the
    // heads must come already folded.
    end = std::min(end, series::length(node));
    const std::byte* data = memory::buffer(node)->head_ptr();
    if (count == 1 && heads[0] < 0x80 && unit_of(node) == 1 && from < end) {
        // One ASCII head in narrow text, parse's usual `to " "`: a byte of 80h and over folds to
        // no ASCII character, so only the head and, folded, its other case can match.
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const uint32_t head = heads[0];
        if (case_sensitive || head < 'a' || head > 'z') {
            const void* found = std::memchr(bytes + from, static_cast<int>(head), end - from);
            return found ? static_cast<uint32_t>(static_cast<const uint8_t*>(found) - bytes) : end;
        }
        // OR-ing 20h maps A to Z onto a to z, and no other byte lands on a lowercase letter. So
        // only the head's two cases match: head "q" (71h) finds "Q" (51h).
        for (uint32_t i = from; i < end; ++i)
            if ((bytes[i] | 0x20u) == head) return i;
        return end;
    }
    // The general path handles any unit width and any count of heads, comparing each unit against
    // every head in turn.
    return with_unit(unit_of(node), [&](auto u) -> uint32_t {
        for (uint32_t i = from; i < end; ++i) {
            uint32_t cp = load<decltype(u)::value>(data, i);
            if (!case_sensitive) cp = fold(cp);
            for (uint32_t k = 0; k < count; ++k)
                if (cp == heads[k]) return i;
        }
        return end;
    });
}

bool match_literal(const Cell& value, std::string_view bytes) {
    const NodeId node = cell::series_node(value);
    const uint32_t length = series::length(node);
    const uint32_t head = head_of(value, length);
    // Each byte is compared as a code point from 0 to FFh, with no case folding. Fewer units left
    // than bytes means no match.
    if (bytes.size() > length - head) return false;
    const uint32_t unit = unit_of(node);
    const std::byte* data = memory::buffer(node)->head_ptr();
    for (size_t i = 0; i < bytes.size(); ++i)
        if (series::code_point_at(data, unit, head + static_cast<uint32_t>(i)) != static_cast<uint8_t>(bytes[i]))
            return false;
    return true;
}

bool tag_form(const Cell& value) {
    const NodeId node = cell::series_node(value);
    const uint32_t length = series::length(node);
    const uint32_t head = head_of(value, length);
    // Text that is empty from the head is no tag. The head unit must be "<" and the buffer's last
    // unit ">", so "<" alone fails: both tests read the same unit.
    if (head == length) return false;
    return char_at(node, head) == '<' && char_at(node, length - 1) == '>';
}

bool head_in_bitset(const Cell& value, const Cell& bitset) {
    const NodeId node = cell::series_node(value);
    const uint32_t length = series::length(node);
    const uint32_t head = head_of(value, length);
    if (head == length) return false;
    const uint32_t cp = char_at(node, head);
    const SeriesBuffer* bits = memory::buffer(cell::series_node(bitset));
    // Bits run highest first within a byte: "A" (41h) is in byte 8, with mask 80h >> 1 = 40h. A
    // code point past the bitset's bytes counts as in the set only when the set is a complement.
    const uint32_t byte = cp >> 3;
    if (byte >= bits->used()) return (bits->flags & series_flag::complement) != 0;
    const auto b = static_cast<uint8_t>(memory::buffer(cell::series_node(bitset))->head_ptr()[byte]);
    return (b & (0x80 >> (cp & 7))) != 0;
}

// ---- Making and shaping -------------------------------------------------------------------------

Cell make(uint32_t capacity, TypeId type) {
    // The new value is always narrow and never has capacity 0.
    return cell::series(type, series::alloc_with_unit(std::max<uint32_t>(capacity, 1), 1));
}

void rs_reset(NodeId node) {
    // Empties the buffer and sets its unit back to 1, keeping the other flags, so the next append
    // starts narrow.
    SeriesBuffer* b = memory::buffer(node);
    b->tail = b->head;
    b->flags = (b->flags & ~series_flag::unit_mask) | 1;
}

void truncate(NodeId node, uint32_t n) {
    // n counts units. The buffer is only ever shortened; an n at or past the length leaves it
    // alone.
    const uint32_t unit = unit_of(node);
    SeriesBuffer* b = memory::buffer(node);
    if (n < b->used() / unit) b->tail = b->head + n * unit;
}

void remove_part(NodeId node, uint32_t index, uint32_t n) {
    const uint32_t unit = unit_of(node);
    const uint32_t length = series::length(node);
    // An index at or past the tail removes nothing, and n is clipped to what is left: length 10,
    // index 8 and n 5 remove 2 units.
    if (index >= length) return;
    n = std::min(n, length - index);
    series::remove_bytes(node, index * unit, n * unit);
}

// ---- Writing ------------------------------------------------------------------------------------

void append_char(NodeId node, uint32_t cp) {
    // The extra 4 bytes are the room one more unit of any width needs.
    const uint32_t unit = fit_unit(node, append_unit(cp), 4);
    series::store_unit(series::reserve_tail(node, unit), unit, cp);
}

void poke_char(NodeId node, uint32_t index, uint32_t cp) {
    if (index >= series::length(node)) fatal::raise(fatal::Code::assertion);
    // Nothing grows, so no extra bytes are asked for. The offset is taken with the unit in effect
    // after any widening.
    const uint32_t unit = fit_unit(node, in_place_unit(cp), 0);
    series::store_unit(memory::buffer(node)->head_ptr() + size_t{index} * unit, unit, cp);
}

void overwrite_char(NodeId node, uint32_t index, uint32_t cp) {
    const uint32_t length = series::length(node);
    // Writing past the tail grows the text to index + 1, with the gap filled with 0. Example:
    // length 3 and index 5 grow it by 3; units 3 and 4 become 0 and unit 5 takes the code point.
    const uint64_t grow = index >= length ? uint64_t{index} - length + 1 : 0;
    const uint32_t unit = fit_unit(node, in_place_unit(cp), grow * 4);
    if (grow) {
        std::byte* gap = series::reserve_tail(node, checked_bytes(grow * unit));
        std::memset(gap, 0, (grow - 1) * unit);
    }
    series::store_unit(memory::buffer(node)->head_ptr() + size_t{index} * unit, unit, cp);
}

void insert_char(NodeId node, uint32_t index, uint32_t cp) {
    // An index past the tail is clipped to it, so the character is appended.
    fit_unit(node, in_place_unit(cp), 4);
    series::insert_unit(node, cp, std::min(index, series::length(node)));
}

void append_literal(NodeId node, std::string_view bytes) {
    // The widest byte decides the unit. A narrow result copies the bytes straight in; a wider one
    // stores each byte as a unit.
    uint8_t widest = 0;
    for (const char c : bytes) widest = std::max(widest, static_cast<uint8_t>(c));
    const uint32_t unit = fit_unit(node, append_unit(widest), bytes.size() * 2);
    if (unit == 1) {
        series::append_bytes(node, bytes.data(), checked_bytes(bytes.size()));
        return;
    }
    std::byte* at = series::reserve_tail(node, checked_bytes(uint64_t{bytes.size()} * unit));
    for (size_t i = 0; i < bytes.size(); ++i) series::store_unit(at + i * unit, unit, static_cast<uint8_t>(bytes[i]));
}

void append_utf8(NodeId node, std::string_view utf8) {
    // Called only for its check of the target's unit, which is fatal when it is not 1, 2 or 4; the
    // decoding is then given `node` as its target.
    unit_of(node);
    unicode::load_utf8(unicode::bytes_input(utf8.data(), checked_bytes(utf8.size())), node);
}

uint32_t concatenate_at(NodeId target, uint32_t index, Cell source, int32_t part, Concat mode) {
    std::optional<collector::Guard> hold;
    Text from = text_of(source, hold);
    // A negative part takes the whole text from the head. The result is the count of units
    // written, 0 when there is nothing to write.
    const uint32_t count = part < 0 ? from.length : std::min(from.length, static_cast<uint32_t>(part));
    if (count == 0) return 0;
    if (from.node == target) {
        // Growing the target would move the source under our feet: read a copy instead.
        if (!hold) hold.emplace();
        from = {series::copy_part(target, from.index, count), 0, count};
    }
    const uint32_t su = unit_of(from.node);
    uint32_t tu = unit_of(target);
    const uint32_t length = series::length(target);
    // Append ignores the index and writes at the tail; insert and overwrite clip it to the tail.
    // Overwrite grows the text only past its end: length 5, at 3 and count 4 give end 7 and growth
    // of 2. Insert and append always grow by count.
    const uint32_t at = mode == Concat::append ? length : std::min(index, length);
    const uint64_t end = uint64_t{at} + count;
    const uint64_t grow = mode == Concat::overwrite ? (end > length ? end - length : 0) : count;
    // A wider source widens the target first, so from here the target's unit is at least the
    // source's and copy_units only ever widens.
    if (su > tu) {
        unicode::widen(target, su, grow * su);
        tu = su;
    }
    if (grow) {
        checked_bytes((uint64_t{length} + grow) * tu);
        series::reserve_tail(target, static_cast<uint32_t>(grow * tu));
    }
    // Read after growing, since growing may move the target's data.
    std::byte* to = memory::buffer(target)->head_ptr() + size_t{at} * tu;
    // Insert moves the old tail up by count units, into the space just reserved, to open the gap.
    if (mode == Concat::insert && at < length) std::memmove(to + size_t{count} * tu, to, size_t{length - at} * tu);
    const std::byte* data = memory::buffer(from.node)->head_ptr() + size_t{from.index} * su;
    if (su == tu) {
        std::memcpy(to, data, size_t{count} * su);
    } else {
        copy_units(data, su, to, tu, count);
    }
    return count;
}

uint32_t concatenate(Cell target, Cell source, int32_t part, Concat mode) {
    const NodeId node = cell::series_node(target);
    // The target's clipped head is the position for insert and overwrite; append ignores it.
    return concatenate_at(node, head_of(target, series::length(node)), source, part, mode);
}

void append_formed(NodeId out, Cell value) {
    const TypeId type = cell::type(value);
    // A char is appended as its code point, a tag inside angle brackets, and other text types as
    // they are. Everything else goes through its type's form action with no limit.
    switch (type) {
        case TypeId::char_: append_char(out, value.w2); return;
        case TypeId::tag:
            append_literal(out, "<");
            concatenate_at(out, 0, value, -1, Concat::append);
            append_literal(out, ">");
            return;
        default:
            if (is_text(type)) {
                concatenate_at(out, 0, value, -1, Concat::append);
            } else {
                registry::actions(type).form(value, out, kNoLimit);
            }
    }
}

// ---- Loading ------------------------------------------------------------------------------------

Cell load(unicode::Input input, Encoding encoding, TypeId type) {
    // Only UTF-8 and UTF-16LE are read; any other encoding value prints a message and reports a
    // fatal error.
    switch (encoding) {
        case Encoding::utf8: return cell::series(type, unicode::load_utf8(input));
        case Encoding::utf16le: return cell::series(type, unicode::load_utf16(input));
    }
    std::fputs("*** Loading Error: input encoding unsupported\n", stderr);
    fatal::report(0);
}

Cell from_utf8(std::string_view utf8, bool ascii) {
    // With `ascii` set, the bytes are taken as narrow units with no decoding, so the caller must
    // pass only ASCII. Empty input still gets a buffer of capacity 1.
    if (!ascii) return load(unicode::bytes_input(utf8.data(), checked_bytes(utf8.size())), Encoding::utf8);
    const auto size = checked_bytes(utf8.size());
    const NodeId node = memory::alloc_series(size ? size : 1, 1, 0);
    SeriesBuffer* b = memory::buffer(node);
    b->tail = b->head + size;
    std::memcpy(b->head_ptr(), utf8.data(), size);
    return cell::series(TypeId::string, node);
}

Cell load_in(NodeId block, unicode::Input input, Encoding encoding, TypeId type) {
    collector::Guard hold;  // the new string is in no block until it is appended
    const Cell value = load(input, encoding, type);
    // Once appended, the block holds the string, so the guard can end with the call.
    series::append_cell(block, value);
    return value;
}

// ---- Hexadecimal text ---------------------------------------------------------------------------

void byte_to_hex(uint8_t byte, char* out) {
    // Writes the high nibble first, in uppercase, with no terminator: A5h gives "A5".
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 15];
}

bool url_keeps_byte(uint8_t byte, bool strict) {
    // Letters and digits are always kept. Strict mode keeps only "-._~" beside them; otherwise the
    // listed reserved characters are kept as well.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    const std::string_view kept = strict ? "-._~" : "-._~!#$&'()*+,/:=?@";
    return kept.find(static_cast<char>(byte)) != std::string_view::npos;
}

Hex int_to_hex(int32_t value, bool minimal) {
    Hex hex{};
    auto bits = static_cast<uint32_t>(value);
    // Digits fill the eight-char buffer from the right. When not minimal, the result is padded to
    // eight, so 255 gives "000000FF". When minimal, zero gives "00"; otherwise the digits alone
    // move to the front, so 1Eh gives "1E" and 5 gives "5".
    int i = 8;
    while (bits) {
        hex.text[--i] = kHexDigits[bits & 15];
        bits >>= 4;
    }
    if (!minimal) {
        while (i > 0) hex.text[--i] = value < 0 ? 'F' : '0';
        hex.length = 8;
        return hex;
    }
    if (i == 8) {
        hex.text[0] = hex.text[1] = '0';
        hex.length = 2;
        return hex;
    }
    hex.length = static_cast<uint8_t>(8 - i);
    std::memmove(hex.text, hex.text + i, hex.length);
    return hex;
}

// ---- Mold helpers -------------------------------------------------------------------------------

QuoteScan scan_quotes(NodeId node, uint32_t from, uint32_t end) {
    // `end` is clipped to the tail.
    end = std::min(end, series::length(node));
    const std::byte* data = memory::buffer(node)->head_ptr();
    return with_unit(unit_of(node), [&](auto u) { return scan_units<decltype(u)::value>(data, from, end); });
}

int64_t brace_balance(NodeId node, uint32_t from, uint32_t end) {
    end = std::min(end, series::length(node));
    const std::byte* data = memory::buffer(node)->head_ptr();
    // Returns the index of the "}" closing the first group from `from`, or -1: "a{b}c" from 0
    // gives 3.
    return with_unit(unit_of(node), [&](auto u) { return find_close<decltype(u)::value>(data, from, end); });
}

uint32_t append_escaped_char(NodeId out, uint32_t cp, bool all) {
    // Collects escape_char's output instead of writing it; twelve chars hold the longest escape.
    struct Collect {
        char text[12];
        uint32_t n = 0;
        bool raw_char = false;
        void ascii(const char* s, uint32_t k) {
            std::memcpy(text + n, s, k);
            n += k;
        }
        void raw(uint32_t) { raw_char = true; }
    } escaped;
    escape_char(cp, all, escaped);
    // With no escape, the code point itself is appended, widening the output if needed, and counts
    // as 1. Otherwise the escape's ASCII is appended and its length returned: tab gives "^-" and
    // 2.
    if (escaped.raw_char) {
        append_fitting(out, cp);
        return 1;
    }
    // Called only for its check of the output's unit.
    unit_of(out);
    series::append_ascii(out, {escaped.text, escaped.n});
    return escaped.n;
}

// ---- Comparison ---------------------------------------------------------------------------------

namespace {

// The key of a text located in its buffer.
inline TextKey key_at(const Text& text) {
    const uint32_t unit = unit_of(text.node);
    // Points at the text's first unit and carries the count of units left to the tail.
    return {memory::buffer(text.node)->head_ptr() + size_t{text.index} * unit, text.length, unit};
}

[[gnu::always_inline]] inline TextKey key_of(const Cell& value) { return text_key(value); }

// The first differing code point's order, then the lengths': narrow texts, the usual pair, first.
[[gnu::always_inline]] inline int32_t order_keys(const TextKey& a, const TextKey& b, bool folded) {
    // Code points are compared over the shorter length first, then the shorter text comes first:
    // "ab" sorts before "abc". A narrow pair skips the double dispatch.
    const uint32_t n = std::min(a.length, b.length);
    const int32_t order =
        a.unit == 1 && b.unit == 1 ? compare_units<1, 1>(a.data, b.data, n, folded) : with_unit(a.unit, [&](auto ua) {
            return with_unit(b.unit, [&](auto ub) {
                constexpr uint32_t A = decltype(ua)::value;
                constexpr uint32_t B = decltype(ub)::value;
                return compare_units<A, B>(a.data, b.data, n, folded);
            });
        });
    if (order) return order;
    return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
}

}  // namespace

int32_t compare_chars(const Cell& a, const Cell& b, int32_t op, bool prefix) {
    const bool symbols = cell::is(a, TypeId::symbol) || cell::is(b, TypeId::symbol);
    // Symbols have no series position, so they are never at the same place. op_same asks for
    // identity alone: 0 when both values share node and index, -1 otherwise.
    const bool same_place =
        !symbols && cell::series_node(a) == cell::series_node(b) && cell::series_index(a) == cell::series_index(b);
    if (op == op_same) return same_place ? 0 : -1;
    const bool equality = op <= op_strict_equal || op == op_find;
    if (same_place && equality) return 0;
    // Every op except strict equality and case-sensitive sort ignores case.
    const bool folded = op != op_strict_equal && op != op_sort_case;
    TextKey x, y;
    // A symbol's name is decoded into a string no one holds: the collector is kept off meanwhile.
    std::optional<collector::Guard> hold;
    if (symbols) [[unlikely]] {
        const Text tx = text_of(a, hold);
        const Text ty = text_of(b, hold);
        x = key_at(tx);
        y = key_at(ty);
    } else {
        x = key_of(a);
        y = key_of(b);
    }
    if (prefix) {
        // b is the pattern. An empty pattern gives 0, but 1 under op_find; a pattern longer than a
        // gives 1; otherwise only the pattern's length of a is compared.
        if (y.length == 0) return op == op_find ? 1 : 0;
        if (y.length > x.length) return 1;
        x.length = y.length;  // only the pattern's length is compared
    } else if (equality && x.length != y.length) {
        return 1;
    }
    return order_keys(x, y, folded);
}

sort::Compare unit_comparator(uint32_t unit) {
    // Picks the record comparator for the buffer's unit; other widths are fatal.
    switch (unit) {
        case 1: return compare_unit_records<1>;
        case 2: return compare_unit_records<2>;
        case 4: return compare_unit_records<4>;
        default: fatal::raise(fatal::Code::no_switch);
    }
}

// Out of line: equal_units, whose narrow loop is the hot one, calls it only for wide texts.
[[gnu::noinline]] int32_t compare_keys(const TextKey& a, const TextKey& b, bool case_sensitive) {
    return order_keys(a, b, !case_sensitive);
}

bool equal_units(const TextKey& a, const TextKey& b, bool case_sensitive) {
    // The narrow loop reads a.length units from both keys, so b must hold at least as many. Wide
    // keys go through compare_keys, which also compares lengths.
    if (a.unit == 1 && b.unit == 1) {
        // The common case, narrow text: a pair of bytes differing only by case is folded.
        const auto* x = reinterpret_cast<const uint8_t*>(a.data);
        const auto* y = reinterpret_cast<const uint8_t*>(b.data);
        for (uint32_t i = 0; i < a.length; ++i)
            if (x[i] != y[i] && (case_sensitive || fold(x[i]) != fold(y[i]))) return false;
        return true;
    }
    return compare_keys(a, b, case_sensitive) == 0;
}

int32_t match_at_head(const Cell& value, const Cell& pattern, bool case_sensitive) {
    // Returns how many units matched at the head: 1 for a char, or the pattern's length for text.
    // A miss, or a pattern of any other type, gives -1. Text that is empty from the head matches
    // no char.
    const TypeId type = cell::type(pattern);
    if (type == TypeId::char_) {
        const NodeId node = cell::series_node(value);
        const uint32_t length = series::length(node);
        const uint32_t head = head_of(value, length);
        if (head == length) return -1;
        uint32_t x = char_at(node, head), y = pattern.w2;
        if (!case_sensitive) {
            x = fold(x);
            y = fold(y);
        }
        return x == y ? 1 : -1;
    }
    if (!is_text(type)) return -1;
    if (!cell::is(value, TypeId::symbol)) {
        // The common case, text against text: the pattern's units against as many at the head,
        // with no order to find (parse matches a literal so at every step).
        TextKey x = key_of(value);
        const TextKey y = key_of(pattern);
        if (y.length > x.length) return -1;
        x.length = y.length;
        return equal_keys(x, y, case_sensitive) ? static_cast<int32_t>(y.length) : -1;
    }
    // A symbol value goes through compare_chars as a prefix test, case-sensitive only when asked.
    const int32_t op = case_sensitive ? op_strict_equal : op_equal;
    if (compare_chars(value, pattern, op, true) != 0) return -1;
    return static_cast<int32_t>(length(pattern));
}

sort::Compare float_comparator(uint32_t width) {
    // Width 4 reads records as float and 8 as double; other widths are fatal.
    switch (width) {
        case 4: return compare_float_records<float>;
        case 8: return compare_float_records<double>;
        default: fatal::raise(fatal::Code::no_switch);
    }
}

}  // namespace string

// ---- Actions ------------------------------------------------------------------------------------

namespace {

using string::Concat;

Cell string_make(TypeId type, Cell proto, Cell spec) {
    // A number spec gives an empty narrow value of that capacity (at least 1 unit); a negative one
    // is out of range. Money is refused for binary!; every other spec goes through the requested
    // type's to.
    switch (cell::type(spec)) {
        case TypeId::integer:
        case TypeId::float_: {
            const int32_t capacity = cell::to_int32_checked(spec);
            if (capacity < 0) error::fire(ErrorId::out_of_range, spec);
            return string::make(static_cast<uint32_t>(capacity), type);
        }
        case TypeId::money:
            if (type == TypeId::binary) error::fire(ErrorId::bad_make_arg, cell::datatype_of(type), spec);
            [[fallthrough]];
        default:
            // The requested type's own conversion: binary! has one, the text types inherit ours.
            return registry::actions(type).to(type, proto, spec);
    }
}

Cell text_copy(TypeId type, const Cell& spec) {
    // Copies from the clipped head to the tail into a new series of `type`, so one text type
    // converts to another.
    const NodeId node = cell::series_node(spec);
    const uint32_t length = series::length(node);
    const uint32_t head = string::head_of(spec, length);
    return cell::series(type, series::copy_part(node, head, length - head));
}

Cell string_to(TypeId type, Cell, Cell spec) {
    if (type == TypeId::binary) error::fire(ErrorId::not_done);  // binary! converts by its own to
    const TypeId from = cell::type(spec);
    // none! is refused. Block-like specs are formed element by element with nothing between the
    // elements, and the result is rooted so the collector keeps it while they are formed.
    switch (from) {
        case TypeId::none: error::fire(ErrorId::bad_to_arg, cell::datatype_of(type), spec);
        case TypeId::block:
        case TypeId::paren:
        case TypeId::hash: {
            const Cell result = string::make(16, type);
            string::Rooted root(result);
            const NodeId block = cell::series_node(spec);
            // Forming may move the block's buffer: each cell is read afresh, by value.
            for (uint32_t i = string::head_of(spec, series::length(block)); i < series::length(block); ++i)
                string::append_formed(cell::series_node(result), memory::buffer(block)->cells()[i]);
            return result;
        }
        case TypeId::refinement: {
            const Cell result = string::make(16, type);
            string::Rooted root(result);
            // Only string! gets the leading slash; other text types get the bare name.
            if (type == TypeId::string) string::append_literal(cell::series_node(result), "/");
            word::emit_name(spec, cell::series_node(result), string::kNoLimit);
            return result;
        }
        case TypeId::binary: {
            const NodeId node = cell::series_node(spec);
            const uint32_t length = series::length(node);
            const uint32_t head = string::head_of(spec, length);
            // A binary! is decoded as UTF-8 from its head.
            return cell::series(type, unicode::load_utf8(unicode::series_input(node, head, length - head)));
        }
        default: {
            // Other text types are copied; any other value is formed into a new text.
            if (string::is_text(from)) return text_copy(type, spec);
            const Cell result = string::make(16, type);
            string::Rooted root(result);
            registry::actions(from).form(spec, cell::series_node(result), string::kNoLimit);
            return result;
        }
    }
}

int32_t string_form(Cell value, NodeId out, int32_t limit) {
    const uint32_t length = string::length(value);
    // Appends at most limit units, and nothing when the limit is 0 or less, then returns the rest
    // of the budget: limit 3 and length 10 append 3 and return -7.
    if (limit > 0) string::concatenate_at(out, 0, value, std::min<int64_t>(length, limit), Concat::append);
    return string::spend(limit, length);
}

int32_t string_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    const NodeId node = cell::series_node(value);
    const uint32_t length = series::length(node);
    const uint32_t from = string::head_of(value, length);
    // Only limit units from the head are molded: limit 20 with 100 units left molds units from to
    // from+19, and a negative limit molds none.
    const uint32_t end = from + static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, length - from));
    uint32_t unit = string::unit_of(node);

    const string::QuoteScan scan = string::scan_quotes(node, from, end);
    // Braces are used for more than two line feeds, any quote, or 50 or more units from the head.
    // The scan covers only the limited range, but the length test uses the whole text.
    const bool braces = scan.line_feeds > 2 || scan.quotes > 0 || length - from >= 50;

    string::Measure size;
    string::with_unit(unit, [&](auto u) {
        string::mold_text<decltype(u)::value>(memory::buffer(node)->head_ptr(), from, end, braces, flags.all, size);
    });
    // After measuring, the output is widened to fit the widest raw code point, then grown once by
    // the exact count, so the writing pass never allocates.
    const uint32_t out_unit = string::fit_unit(out, string::in_place_unit(size.widest), size.chars * 4);
    string::checked_bytes(memory::buffer(out)->used() + size.chars * out_unit);
    std::byte* at = series::reserve_tail(out, static_cast<uint32_t>(size.chars * out_unit));
    // The value may be the output itself, so its unit and data are read again after growing.
    unit = string::unit_of(node);
    const std::byte* data = memory::buffer(node)->head_ptr();
    string::with_unit(unit, [&](auto u) {
        string::with_unit(out_unit, [&](auto o) {
            string::Emit<decltype(o)::value> emit{at};
            string::mold_text<decltype(u)::value>(data, from, end, braces, flags.all, emit);
        });
    });
    return string::spend(limit, size.chars);
}

int32_t string_compare(Cell a, Cell b, int32_t op) {
    const TypeId ta = cell::type(a), tb = cell::type(b);
    // Values of differing types compare only when both are text and the op is equal or not-equal:
    // a string! and a file! can be equal, but they are not ordered.
    if (ta != tb && !(string::is_text(ta) && string::is_text(tb) && (op == op_equal || op == op_not_equal)))
        return kNotComparable;
    return string::compare_chars(a, b, op);
}

}  // namespace

// The action table of string!, found through registry::actions by type.
extern const ActionTable string_actions = {
    .make = string_make,
    .to = string_to,
    .form = string_form,
    .mold = string_mold,
    .eval_path = string::eval_path,
    .compare = string_compare,
    .append = string::append,
    .change = string::change,
    .find = string::find,
    .insert = string::insert,
    .select = string::select,
    .sort = string::sort,
    .swap = string::swap,
    .trim = string::trim,
};

// The text family: the string's node and its conversion buffer; hashed case-folded, so that values
// equal under any case rule meet in one probe sequence.
constexpr type_traits::Traits kTextTraits = {
    .refs = {type_traits::Ref::none, type_traits::Ref::bytes, type_traits::Ref::bytes},
    .hash = type_traits::hash_text,
    .same_words = type_traits::kW1 | type_traits::kW2,
    .copies = true,
};
// Every text type takes its own copy of the same traits, so all of them hash alike.
extern const type_traits::Traits string_traits = kTextTraits;
// Their action tables: file! and url! in url.cpp, tag!, email! and ref! in tag.cpp.
extern const type_traits::Traits url_traits = kTextTraits;
extern const type_traits::Traits file_traits = kTextTraits;
extern const type_traits::Traits tag_traits = kTextTraits;
extern const type_traits::Traits email_traits = kTextTraits;
extern const type_traits::Traits ref_traits = kTextTraits;

}  // namespace zub
