// The ZUBBIN reader. Each record is decoded into a cell that already sits in its place (a block's
// cell, an object's value), and a container is put in its place before its contents are read, so
// a reference path met inside a value can reach the value being built (a cycle). The whole read
// holds the collector off: the new series hang from that growing structure only.
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/error_value.h"
#include "datatypes/function.h"
#include "datatypes/hash.h"
#include "datatypes/image.h"
#include "datatypes/locale.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/tuple.h"
#include "datatypes/values_cache.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/depth.h"
#include "runtime/error.h"
#include "runtime/lz.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbol.h"
#include "system/zubbin.h"
#include "system/zubbin_format.h"

namespace zub::zubbin {
namespace {

using format::kFlag;

// Nesting the writer can produce (its levels, each at most a few records deep), and no more: the
// reader recurses once per level.
constexpr uint32_t kMaxDepth = 3 * cycles::kMaxNesting + 16;

// Returns a reference straight into the node's cell buffer with no bounds check, so callers pass
// only an index they have appended or checked against the series length.
Cell& cell_at(NodeId node, uint32_t i) { return memory::buffer(node)->cells()[i]; }

// Accepts only strict UTF-8. The lead byte fixes a length of 1 to 4, each later byte must be a
// 10xxxxxx continuation, and the decoded value must not be overlong, a surrogate or above
// 0x10FFFF. For example, C0 80 decodes to 0 with length 2, which is below least[2] = 0x80, so it
// is rejected.
bool valid_utf8(const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        // Lead byte 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A
        // stray continuation byte or F8 and above gives 0, which fails on the next line.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // The check against n also catches a sequence cut short by the end of the name.
        if (!len || i + len > n) return false;
        // 0x7F >> len keeps only the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3
        // and 0x07 for 4.
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Indexed by length, this is the smallest code point that needs that many bytes. E0 80 80
        // decodes to 0, which is below 0x800, so it is refused as overlong.
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Checks the calendar fields of a packed date word. The month must be 1 to 12 and the day must fit
// the month, with February 29 allowed only in a leap year. The zone field is checked last.
bool valid_date(uint32_t packed) {
    const uint32_t month = (packed >> date::kMonthShift) & 0xF;
    const uint32_t day = (packed >> date::kDayShift) & 0x1F;
    // The shift is done on the signed value, so a negative year keeps its sign (in C++20 a signed
    // right shift is arithmetic).
    const int32_t year = static_cast<int32_t>(packed) >> date::kYearShift;
    if (month < 1 || month > 12 || day < 1) return false;
    constexpr uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1]) return false;
    if (month == 2 && day == 29 && !date::leap_year(year)) return false;
    // The zone bits, with the west flag masked off and shifted down by two, must not exceed
    // kMaxZoneHours.
    return ((packed & date::kZoneMask & ~date::kZoneWest) >> 2) <= date::kMaxZoneHours;
}

// One Reader serves one call of run: it holds the cursor, the bounds, the symbol table views and
// the class mapping that the recursive record readers share.
class Reader {
  public:
    // argument is the value that invalid_data errors carry: none from decode and the source binary
    // from decode_value.
    Reader(const uint8_t* data, size_t size, Mode mode, const Cell& argument)
        : data_(data), size_(size), mode_(mode), argument_(argument) {}
    // Frees the buffer that run got from decompression when the Reader goes out of scope.
    ~Reader() { lz::free_buffer(unpacked_); }
    void run(NodeId target);

  private:
    // data_ and size_ cover the whole input, header included, as given by the caller.
    const uint8_t* data_;
    size_t size_;
    Mode mode_;
    Cell argument_;
    uint8_t* unpacked_ = nullptr;
    // After decompression this is moved to the unpacked bytes, so reported offsets then count
    // within the unpacked data.
    const uint8_t* base_ = nullptr;  // where offsets in errors count from
    const uint8_t* p_ = nullptr;
    // At first the end of the input; from the record area onward, the end of the records, so no
    // record can read into whatever follows.
    const uint8_t* end_ = nullptr;
    const uint8_t* mark_ = nullptr;     // the start of the field being read, for errors
    const uint8_t* records_ = nullptr;  // the record area: classic payloads end on its words
    // Set from the header flag, it selects varints and one-byte type codes (compact) or 4-byte
    // words and 32-bit headers (classic) in every primitive below.
    bool compact_ = true;
    NodeId target_ = 0;
    // The target's length before this read. Start-up word roots count from here, so root 0 is the
    // first cell this load added.
    uint32_t root_base_ = 0;
    // Counts the current nesting of read and owner_record against kMaxDepth.
    uint32_t depth_ = 0;
    // A table of 4-byte offsets, one per symbol index, each pointing into names_.
    const uint8_t* offsets_ = nullptr;
    const uint8_t* names_ = nullptr;
    uint32_t names_size_ = 0;
    // Symbol ids made so far, one per table index; 0 means the name has not yet been turned into a
    // symbol.
    std::vector<symbol::Id> ids_;
    // Maps each class number written in the data to the class id made for it in this read, so
    // objects that share a written class share a new one.
    std::unordered_map<uint32_t, uint32_t> classes_;

    // Reports the start of the field being read rather than the byte where reading stopped.
    [[noreturn]] void fail() { fail_at(mark_); }
    [[noreturn]] void fail_at(const uint8_t* at) {
        // The reported position is 1-based: a fault at the first byte of base_ reports 1.
        error::fire(ErrorId::zb_invalid_record, cell::integer(static_cast<int32_t>(at - base_ + 1)));
    }
    // Used when the input is not this format at all (bad magic, failed decompression, too short),
    // as opposed to a bad record inside it.
    [[noreturn]] void bad_data() { error::fire(ErrorId::invalid_data, argument_); }

    // ---- Input primitives: each checks the bytes left ----
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    // Every primitive goes through here, so no read passes end_; a shortfall is reported at the
    // current cursor.
    void need(size_t n) {
        if (left() < n) fail_at(p_);
    }
    uint8_t u8() {
        need(1);
        return *p_++;
    }
    // Copied with memcpy, so no alignment is needed; the bytes are taken in host byte order.
    uint32_t u32() {
        need(4);
        uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    // Reads 7 bits per byte, low group first, with the high bit meaning that more bytes follow.
    // Bytes 0x96 0x01 give 0x16 | 1 << 7 = 150. At most five bytes are read, and the fifth may
    // hold only the 4 bits left of 32, so any higher bit there fails at the start of the number.
    uint32_t varint() {
        const uint8_t* start = p_;
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const uint8_t b = u8();
            if (i == 4 && (b & 0xF0)) fail_at(start);
            v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        fail_at(start);
    }
    // Maps unsigned back to signed by alternating: 0 gives 0, 1 gives -1, 2 gives 1 and 3 gives
    // -2. For u = 3, (3 >> 1) ^ 0xFFFFFFFF = ~1 = -2.
    int32_t zigzag() {
        const uint32_t u = varint();
        return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    }
    // A count, index or code: a varint in the compact form and a raw 4-byte word in the classic
    // form.
    uint32_t number() { return compact_ ? varint() : u32(); }
    int32_t signed_number() { return compact_ ? zigzag() : static_cast<int32_t>(u32()); }
    // A count of things each taking at least `each` bytes: never more than the bytes left.
    uint32_t count(uint32_t each) {
        // mark_ is set here so a refused count is reported at its own first byte.
        mark_ = p_;
        const uint32_t n = number();
        // Values of 2^31 and above are refused, and so is any count whose items could not fit in
        // the bytes left. With 10 bytes left and each = 4, at most 2 is accepted, which bounds
        // every allocation made from a count.
        if (static_cast<int32_t>(n) < 0 || n > left() / each) fail();
        return n;
    }
    // Returns a pointer to the next n bytes and moves past them. In the classic form, once the
    // record area is set, it then skips forward to the next multiple of 4 counted from records_,
    // stopping at end_. Taking 5 bytes from an aligned position therefore moves the cursor by 8.
    const uint8_t* take(size_t n) {
        need(n);
        const uint8_t* at = p_;
        p_ += n;
        if (!compact_ && records_)
            while ((p_ - records_) % 4 && p_ < end_) ++p_;
        return at;
    }
    // Two 4-byte words, low word first, whose 64 bits are reinterpreted as an IEEE double.
    double read_double() {
        const uint32_t lo = u32(), hi = u32();
        return std::bit_cast<double>(static_cast<uint64_t>(hi) << 32 | lo);
    }

    symbol::Id symbol_at(uint32_t index);
    // Reads a symbol table index and returns its interned symbol, reporting a bad index at the
    // index's own bytes.
    symbol::Id symbol() {
        mark_ = p_;
        return symbol_at(number());
    }

    // ---- Records ----
    void read(NodeId parent, uint32_t i, bool top = false);
    void payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header, const uint8_t* at);
    void store(NodeId parent, uint32_t i, Cell v) { cell_at(parent, i) = v; }
    Cell resolve();
    NodeId context_of_reference(const Cell& x, TypeId owner);
    void word_record(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header, const uint8_t* at);
    void owner_record(NodeId word_parent, uint32_t word_index, TypeId owner, bool events, uint32_t header);
    NodeId context_body(bool function, NodeId parent, uint32_t i, NodeId word_parent, uint32_t word_index);
    void object_body(NodeId parent, uint32_t i, bool events, NodeId word_parent, uint32_t word_index);
    void function_body(NodeId parent, uint32_t i, NodeId word_parent, uint32_t word_index);
    void block_into(NodeId node, uint32_t n);
    NodeId block_payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref);
    void series_payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header);
    NodeId spec_or_body(NodeId parent, uint32_t i);
};

// Each table index becomes a symbol the first time it is met, and the result is kept in ids_, so
// later uses are a single lookup.
symbol::Id Reader::symbol_at(uint32_t index) {
    if (index >= ids_.size()) fail();
    if (ids_[index]) return ids_[index];
    uint32_t offset;
    // The offset table may be unaligned, so each entry is copied out rather than read through a
    // pointer.
    std::memcpy(&offset, offsets_ + size_t{index} * 4, 4);
    // The offset must land inside the names area.
    if (offset >= names_size_) fail();
    const auto* name = names_ + offset;
    // run has already checked that the last byte of the names area is NUL, so strlen stops within
    // the area.
    const size_t n = std::strlen(reinterpret_cast<const char*>(name));  // the area ends in a NUL
    // An empty name, or one that is not valid UTF-8, never becomes a symbol.
    if (n == 0 || !valid_utf8(name, n)) fail();
    ids_[index] = symbol::make(std::string_view(reinterpret_cast<const char*>(name), n));
    return ids_[index];
}

// Steps run in a fixed order: the magic and flags, optional decompression, the root and record
// counts, the symbol tables, then the records. Each top-level record is appended to the target.
void Reader::run(NodeId target) {
    target_ = target;
    root_base_ = series::length(target);
    base_ = data_;
    p_ = data_;
    end_ = data_ + size_;
    // Only the first 6 header bytes are compared to the magic; the flags byte is read from offset
    // 7.
    if (size_ < format::kHeaderSize || std::memcmp(data_, format::kMagic, 6) != 0) bad_data();
    const uint8_t flags = data_[7];
    // The form is set before the flags are validated, so the error for unknown flags below is
    // raised with the form already known.
    compact_ = (flags & kFlagCompact) != 0;
    p_ += format::kHeaderSize;
    // A flag bit this reader does not know fails at the flags byte itself.
    if (flags & ~(kFlagCompact | kFlagCompressed | kFlagSymbols)) fail_at(data_ + 7);
    // The header stays uncompressed; everything after it is replaced by the unpacked bytes, and
    // the cursor, bounds and error base all move to that buffer.
    if (flags & kFlagCompressed) {
        uint32_t produced = 0;
        unpacked_ = lz::decompress(p_, left(), &produced);
        if (!unpacked_) bad_data();
        base_ = p_ = unpacked_;
        end_ = unpacked_ + produced;
    }
    // The classic form needs room for at least two 4-byte counts before reading them.
    if (!compact_ && left() < 8) bad_data();
    mark_ = p_;
    (void)number();  // the root count: the records say how many there are
    // The size in bytes of the record area; each record takes at least one byte.
    const uint32_t records = count(1);
    uint32_t symbols = 0, names = 0;
    if (flags & kFlagSymbols) {
        // Each symbol has a 4-byte offset, and each name byte counts once; the sum is then checked
        // against the bytes left, because each count alone was checked on its own.
        symbols = count(4);
        names = count(1);
        if (size_t{symbols} * 4 + names > left()) fail();
        // records_ is still null here, so take adds no padding after the offset table.
        offsets_ = take(size_t{symbols} * 4);
        mark_ = p_;
        names_ = p_;
        names_size_ = names;
        p_ += names;
        // A names area must end in NUL, so a name at the last offset still has a terminator.
        if (names && names_[names - 1] != 0) fail_at(p_ - 1);
        // Symbols with no names area could never resolve, so the data is refused.
        if (!names && symbols) fail();
    }
    // Every entry starts at 0, meaning not yet made; symbol_at fills entries on demand.
    ids_.assign(symbols, 0);
    if (records > left()) fail_at(p_);
    // From here end_ is the end of the record area, so no record can read past it even if the
    // input holds more bytes.
    end_ = p_ + records;
    records_ = p_;
    // The guard is taken only now, after all header work, and is kept until every record has been
    // placed.
    collector::Guard guard;  // everything read hangs from the target only once it is in place
    while (p_ < end_) {
        // In the classic form, a zero word between top-level records is padding and is skipped
        // rather than read as a record.
        if (!compact_ && left() >= 4 && p_[0] == 0 && p_[1] == 0 && p_[2] == 0 && p_[3] == 0) {
            p_ += 4;  // padding
            continue;
        }
        const uint32_t at = series::length(target);
        // The cell is appended before the record is read, so the record's value already has its
        // place in the target when reference paths inside it index the target.
        block::append(target, cell::none());
        read(target, at, true);
    }
}

// One record into cell i of the parent, prefixes included.
void Reader::read(NodeId parent, uint32_t i, bool top) {
    // Nesting is bounded both by the format's own limit and by the runtime's general depth check.
    if (++depth_ > kMaxDepth) error::fire(ErrorId::too_deep);
    depth::check();
    // Undoes the depth count on every return from this call, whichever branch returns.
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth_};
    bool line = false, ref = false, def = false;
    const uint8_t* at;
    TypeId type;
    bool f = false;
    uint32_t header = 0;
    // Compact prefix bytes (new line, reference, definition) may come in any order and may repeat.
    // at and mark_ follow each byte, so errors point at the byte that decided the type.
    if (compact_) {
        uint8_t b;
        for (;;) {
            at = mark_ = p_;
            b = u8();
            if (b == format::kC0) line = true;
            else if (b == format::kC1) ref = true;
            else if (b == format::kC4) def = true;
            else break;
        }
        // A one-byte integer: the byte minus kShortInteger is the value, so kShortInteger itself
        // reads as 0.
        if (b >= format::kShortInteger && b < format::kC0) {
            // Immediate values cannot be referenced or defined, so those prefixes on them are
            // refused.
            if (ref || def) fail();
            Cell v = cell::integer(b - format::kShortInteger);
            cell::set_new_line(v, line);
            return store(parent, i, v);
        }
        if (b == format::kTrue || b == format::kFalse || b == format::kValueReference) {
            if (ref || def) fail();
            // A value-reference byte copies the cell its path reaches; true and false need no
            // payload.
            Cell v = b == format::kValueReference ? resolve() : cell::logic(b == format::kTrue);
            cell::set_new_line(v, line);
            return store(parent, i, v);
        }
        // Bytes above the last prefix are not type codes.
        if (b > format::kC4) fail();
        // The low 6 bits give the type and the flag bit gives F. A code of 63 means the real type
        // number follows as a varint.
        uint32_t id = b & 63;
        f = (b & kFlag) != 0;
        if (id == 63) id = varint();
        if (id == 0 || id > static_cast<uint32_t>(kTypeCount)) fail_at(at);
        type = static_cast<TypeId>(id);
    } else {
        // Zero headers between classic records are skipped as padding.
        do {
            at = mark_ = p_;
            header = u32();
        } while (header == 0);
        const uint32_t id = header & 0xFF;
        line = (header & format::kClassicNewLine) != 0;
        // A classic reference header is handed back to resolve, which reads and checks the header
        // itself.
        if (id == format::kReference) {
            p_ = at;
            Cell v = resolve();
            cell::set_new_line(v, line);
            return store(parent, i, v);
        }
        if (id == 0 || id > static_cast<uint32_t>(kTypeCount)) fail_at(at);
        type = static_cast<TypeId>(id);
        ref = (header & format::kClassicReference) != 0;
        // In the classic form a definition is the global bit on a word-type header, and it counts
        // as one only in start-up mode.
        def = mode_ == Mode::start_up && (header & format::kClassicGlobal) != 0 && type >= TypeId::word &&
              type <= TypeId::issue;
    }
    if (def) {
        // A definition: the word, then its value, set and taken back off the target.
        if (mode_ != Mode::start_up || !top || ref || type < TypeId::word || type > TypeId::issue) fail_at(at);
        // The global bit is masked off so the word's payload is read as that of a plain word.
        payload(parent, i, type, f, false, header & ~format::kClassicGlobal, at);
        // The value is read into a new cell after the word. Because this is a top-level record, i
        // is the target's last cell, so i + 1 is the cell just appended.
        block::append(parent, cell::none());
        read(parent, i + 1);
        const Cell word = cell_at(parent, i);
        // An issue is read and its value read past, but nothing is set for it.
        if (type != TypeId::issue) (void)context::set_in(word, cell_at(parent, i + 1), word::context_of(word), false);
        // Cutting the target back to i + 1 cells removes the value, leaving only the word in the
        // target.
        series::set_tail(parent, i + 1);
        return;
    }
    payload(parent, i, type, f, ref, header, at);
    // Set after the payload, because payload overwrites the whole cell.
    if (line) cell::set_new_line(cell_at(parent, i), true);
}

void Reader::payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header, const uint8_t* at) {
    const auto t = static_cast<uint32_t>(type);
    // Only series, maps, bitsets, objects, functions and word types may carry the reference
    // prefix.
    const bool referable = type_group::in(type_group::series, type) || type == TypeId::map || type == TypeId::bitset ||
                           type == TypeId::object || type == TypeId::function || word::is_all_word(type);
    if (ref && (!referable || type == TypeId::issue)) fail_at(at);
    switch (type) {
        case TypeId::unset:
        // These types have no payload bytes.
        case TypeId::none: return store(parent, i, cell::make(type));
        case TypeId::datatype: {
            mark_ = p_;
            const uint32_t id = number();
            // The number must be a valid type number, 1 to kTypeCount.
            if (id == 0 || id > static_cast<uint32_t>(kTypeCount)) fail();
            return store(parent, i, cell::datatype_of(static_cast<TypeId>(id)));
        }
        case TypeId::logic: {
            if (compact_) fail_at(at);  // only C2h and C3h
            mark_ = p_;
            const uint32_t v = u32();
            // A classic logic word must be 0 or 1.
            if (v > 1) fail();
            return store(parent, i, cell::logic(v != 0));
        }
        case TypeId::integer: return store(parent, i, cell::integer(signed_number()));
        case TypeId::char_: {
            mark_ = p_;
            const uint32_t cp = number();
            // Any number above the Unicode range is refused; surrogate code points are not checked
            // here.
            if (cp > 0x10FFFF) fail();
            return store(parent, i, cell::character(cp));
        }
        case TypeId::float_:
        case TypeId::time:
        case TypeId::percent: {
            double d;
            mark_ = p_;
            // With F in the compact form the value is stored as a zigzag integer. For a percent it
            // is in hundredths: a stored 25 reads as 0.25.
            if (compact_ && f) {
                const int32_t n = zigzag();
                d = type == TypeId::percent ? n / 100.0 : static_cast<double>(n);
            } else {
                d = read_double();
            }
            // A time has no text for NaN or an infinity, and no hours to give: `to time!` makes none.
            if (type == TypeId::time && !std::isfinite(d)) fail();
            return store(parent, i, cell::floating(d, type));
        }
        case TypeId::pair: {
            const int32_t x = signed_number();
            const int32_t y = signed_number();
            // Both halves keep their signed bits as raw words in the cell.
            return store(parent, i, cell::make(type, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        }
        case TypeId::point2D:
        case TypeId::point3D: {
            // The coordinates are copied as raw 32-bit words; a 2D point leaves the third word 0.
            const uint32_t x = u32(), y = u32();
            const uint32_t z = type == TypeId::point3D ? u32() : 0;
            return store(parent, i, cell::make(type, x, y, z));
        }
        case TypeId::date: {
            mark_ = p_;
            const uint32_t packed = u32();
            const bool timed = (packed & format::kDateHasTime) != 0;
            // In the compact form, F must agree with the time bit of the packed word.
            if (!valid_date(packed) || (compact_ && timed != f)) fail();
            double seconds = 0;
            // The classic form always stores the seconds double; the compact form stores it only
            // for a timed date. An untimed classic date's seconds are read past and then zeroed.
            if (timed || !compact_) seconds = read_double();
            if (!timed) seconds = 0;
            // Seconds must be finite and within three days either way, which is at most 259200.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 3 * 86400.0) fail();
            return store(parent, i, date::make(packed, seconds));
        }
        case TypeId::typeset: {
            uint8_t b[12] = {};
            mark_ = p_;
            // The compact form gives a byte count up to 12, and the bytes not given stay 0; the
            // classic form always holds 12.
            const uint32_t n = compact_ ? u8() : 12;
            if (n > 12) fail();
            std::memcpy(b, take(n), n);
            Cell v = cell::make(type);
            std::memcpy(&v.w1, b, 12);
            return store(parent, i, v);
        }
        case TypeId::tuple: {
            mark_ = p_;
            // The byte count comes from a byte that follows (compact with F), defaults to 3
            // (compact without F), or comes from bits 8 to 15 of the classic header. The classic
            // form always takes 12 bytes.
            const uint32_t n = compact_ ? (f ? u8() : 3) : (header >> 8) & 0xFF;
            if (n < 1 || n > tuple::kMaxBytes) fail();
            const uint8_t* b = take(compact_ ? n : 12);
            return store(parent, i, tuple::make(b, n));
        }
        case TypeId::money: {
            mark_ = p_;
            const uint8_t* b = take(12);
            // The first byte is a currency index, at most kCurrencyCount.
            if (b[0] > locale::kCurrencyCount) fail();
            bool zero = true;
            for (int k = 1; k < 12; ++k) {
                // Each of the other 11 bytes holds two decimal digits, one per nibble, each 0 to
                // 9.
                if ((b[k] >> 4) > 9 || (b[k] & 15) > 9) fail();
                zero = zero && b[k] == 0;
            }
            Cell v = cell::make(type);
            std::memcpy(&v.w1, b, 12);
            const bool negative = compact_ ? f : (header & format::kClassicMoneySign) != 0;
            // The sign is kept only on a non-zero amount, so a negative zero reads as plain zero.
            if (negative && !zero) v.header |= money::kSignFlag;
            return store(parent, i, v);
        }
        case TypeId::word:
        case TypeId::set_word:
        case TypeId::lit_word:
        case TypeId::get_word:
        case TypeId::refinement:
        case TypeId::issue: return word_record(parent, i, type, f, ref, header, at);
        case TypeId::native:
        case TypeId::action: {
            mark_ = p_;
            const uint32_t index = number();
            // The index must name a built-in that this process has.
            const bool known = type == TypeId::native ? native::is_native_index(index) : native::is_action_index(index);
            if (!known) fail();
            // The data's argument block is read past, not used: a built-in takes the arguments its own
            // entry reads, whatever a forged block would claim.
            store(parent, i, cell::none());
            (void)spec_or_body(parent, i);
            const Cell own = type == TypeId::native ? native::g_specs.native_spec(index)
                                                    : native::g_specs.action_spec(static_cast<Slot>(index - 1));
            // The block of the built-in's own spec and its index is put into cell i before it is
            // filled, then replaced there by the value made from it.
            const Cell made = block::make(2);
            store(parent, i, made);
            block::append(cell::series_node(made), own);
            block::append(cell::series_node(made), cell::integer(static_cast<int32_t>(index)));
            return store(parent, i, registry::actions(type).make(type, cell::none(), made));
        }
        case TypeId::op: {
            if (!compact_) {
                // In the classic form, bits 16 to 23 of the header name the source type, which
                // must be native, action or function.
                const uint32_t source = (header >> 16) & 0xFF;
                if (source != static_cast<uint32_t>(TypeId::native) &&
                    source != static_cast<uint32_t>(TypeId::action) &&
                    source != static_cast<uint32_t>(TypeId::function))
                    fail_at(at);
            }
            // The source record is read into the same cell and then wrapped; its type is checked
            // again here, because the compact form names no source type in advance.
            read(parent, i);
            const Cell source = cell_at(parent, i);
            const TypeId s = cell::type(source);
            // An op made from a routine has no encoding, so it raises no_codec rather than the
            // invalid-record error.
            if (s == TypeId::routine) error::fire(ErrorId::no_codec, cell::datatype_of(s));
            if (s != TypeId::native && s != TypeId::action && s != TypeId::function) fail_at(at);
            Cell plain = source;
            // The wrapped source loses its new-line flag; only the op's own cell keeps one.
            cell::clear_new_line(plain);
            return store(parent, i, registry::actions(TypeId::op).make(TypeId::op, cell::none(), plain));
        }
        case TypeId::error: {
            mark_ = p_;
            const uint32_t code = number();
            // Error codes above 100000 are refused.
            if (code > 100000) fail();
            store(parent, i, error_value::make(cell::integer(static_cast<int32_t>(code))));
            // The error's context is in w1, and that context's value block is in w2 of its cell.
            // Each argument and stack slot is then read in place into that block, in order.
            const NodeId values = context::cell_of(cell_at(parent, i).w1).w2;
            for (uint32_t k = error_value::kArg1; k <= error_value::kStack; ++k) read(values, k);
            return;
        }
        case TypeId::object:
            if (ref) {
                const Cell x = resolve();
                // A referenced object shares the resolved object's context; the path must reach
                // something whose context is owned by an object.
                return store(parent, i, context::owner_of(context_of_reference(x, TypeId::object)));
            }
            // The events flag is F in the compact form and the events bit in the classic header.
            return object_body(parent, i, f || (header & format::kClassicEvents), 0, 0);
        case TypeId::function:
            if (ref) {
                const Cell x = resolve();
                return store(parent, i, context::owner_of(context_of_reference(x, TypeId::function)));
            }
            return function_body(parent, i, 0, 0);
        case TypeId::block:
        case TypeId::paren:
        case TypeId::path:
        case TypeId::lit_path:
        case TypeId::set_path:
        case TypeId::get_path:
        case TypeId::hash:
        case TypeId::map:
        case TypeId::string:
        case TypeId::file:
        case TypeId::url:
        case TypeId::tag:
        case TypeId::email:
        case TypeId::ref:
        case TypeId::binary:
        case TypeId::vector:
        case TypeId::image:
        case TypeId::bitset: return series_payload(parent, i, type, f, ref, header);
        case TypeId::routine:
        case TypeId::triple:
        case TypeId::handle:
        case TypeId::port:
        // These types have no encoding here; they raise no_codec rather than the invalid-record
        // error.
        case TypeId::event: error::fire(ErrorId::no_codec, cell::datatype_of(type));
        default: fail_at(at);  // symbol!, context!, series!: never a value of their own
    }
    (void)t;
}

// A reference path: the cell it reaches, copied.
Cell Reader::resolve() {
    const uint8_t* start = p_;
    if (!compact_) {
        mark_ = p_;
        // A classic reference carries its own header, which must name a reference.
        if ((u32() & 0xFF) != format::kReference) fail();
    }
    mark_ = p_;
    const uint32_t n = number();
    // The path may have from 1 to kMaxPath steps, and each step needs at least one byte (four in
    // the classic form).
    if (n < 1 || n > format::kMaxPath || n > left() / (compact_ ? 1 : 4)) fail();
    mark_ = p_;
    uint32_t index = number();
    if (index >= series::length(target_)) fail();
    Cell x = cell_at(target_, index);
    for (uint32_t k = 1; k < n; ++k) {
        mark_ = p_;
        index = number();
        const TypeId t = cell::type(x);
        NodeId cells = 0;
        if (block::is_block_like(t) || t == TypeId::map) {
            cells = cell::series_node(x);
        } else if (t == TypeId::native || t == TypeId::action || (t == TypeId::op && !op::from_function(x))) {
            // Native, action and non-function op values are stepped into through the node in their
            // w2.
            cells = x.w2;
        } else if (t == TypeId::function || (t == TypeId::op && op::from_function(x))) {
            // For a function, step 0 is its argument block (w2) and step 1 is its body (found
            // through w3); any other step fails.
            if (index == 0 && x.w2) {
                x = cell::series(TypeId::block, x.w2);
                continue;
            }
            if (index == 1 && x.w3) {
                x = function::body(x);
                continue;
            }
            fail();
        } else if (t == TypeId::object || t == TypeId::error || (word::is_all_word(t) && t != TypeId::issue)) {
            const NodeId context = x.w1;
            // The global context, or a missing one, cannot be stepped into.
            if (!context || context == context::global()) fail();
            if (context::values_on_stack(context)) {
                x = context::owner_of(context);
                if (!cell::is(x, TypeId::function)) fail();
                // A function's context has no stored values, so the path moves to the owning
                // function. The cursor rewinds so the same index is read again and applied to the
                // function (0 argument block, 1 body).
                --k;  // the same index, now into the function
                p_ = mark_;
                continue;
            }
            // Error argument slots start at kArg1, so step 0 of an error is its first argument.
            const uint32_t at = t == TypeId::error ? index + error_value::kArg1 : index;
            if (at >= context::word_count(context) || at >= series::length(context::cell_of(context).w2)) fail();
            x = *context::value_at(context, at);
            continue;
        } else {
            fail();
        }
        // Block-like values, maps and built-ins need an index below their length.
        if (!cells || index >= series::length(cells)) fail();
        x = cell_at(cells, index);
    }
    (void)start;
    // The copy loses its new-line flag; the caller sets the flag of the record being read.
    cell::clear_new_line(x);
    return x;
}

// The context a reference path names for a word's owner or an object or function record.
NodeId Reader::context_of_reference(const Cell& x, TypeId owner) {
    const TypeId t = cell::type(x);
    NodeId context = 0;
    if (t == TypeId::object || t == TypeId::function) context = x.w1;
    else if (t == TypeId::op && op::from_function(x)) context = x.w1;
    else if (word::is_all_word(t) && t != TypeId::issue) context = x.w1;
    if (!context || context == context::global() || !cell::is(context::owner_of(context), owner)) fail();
    return context;
}

// Reads the symbol, then binds the word: an issue is never bound. In start-up mode the binding
// comes from a root cell and an index; in codec mode it comes from an inline owner record or a
// reference path. The index is then checked against the symbol.
void Reader::word_record(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header, const uint8_t* at) {
    const symbol::Id sym = symbol();
    if (type == TypeId::issue) {
        // An issue is stored with the global context and an unresolved index.
        return store(parent, i, cell::make(TypeId::issue, context::global(), sym, context::kUnresolved));
    }
    int32_t index = -1;
    if (mode_ == Mode::start_up) {
        // The context is a cell of the target already read, counted from where this load began;
        // none (F clear, or root -1 in the classic form) is the global context.
        uint32_t root = 0xFFFFFFFF;
        mark_ = p_;
        // Without F in the compact form, root stays all ones, which means global.
        if (compact_ && f) root = varint(), index = zigzag();
        else if (!compact_) root = u32(), index = static_cast<int32_t>(u32());
        // A global word is added to the global context if it is not there already, and it takes
        // that context's binding.
        if (root == 0xFFFFFFFF) {
            const Cell global = context::add_global_word(sym);
            return store(parent, i, cell::make(type, global.w1, sym, global.w3));
        }
        // The root must be a cell this load has already added; counting from root_base_, root 0 is
        // the first such cell.
        if (root >= series::length(target_) - root_base_) fail();
        const Cell holder = cell_at(target_, root_base_ + root);
        if (!cell::is(holder, TypeId::object) && !cell::is(holder, TypeId::function)) fail();
        // The index is left unresolved until the check at the end of this method.
        store(parent, i, cell::make(type, holder.w1, sym, context::kUnresolved));
    } else {
        // The compact form marks binding with F; the classic form marks an unbound word with the
        // global bit.
        const bool bound = compact_ ? f : (header & format::kClassicGlobal) == 0;
        if (!bound) {
            // An unbound classic word still has an index word, which is read past.
            if (!compact_) (void)u32();
            const Cell global = context::add_global_word(sym);
            return store(parent, i, cell::make(type, global.w1, sym, global.w3));
        }
        // The word is stored with no context, so the owner record below can fill in w1.
        store(parent, i, cell::make(type, 0, sym, context::kUnresolved));
        mark_ = p_;
        index = signed_number();
        if (ref) {
            const Cell x = resolve();
            const TypeId xt = cell::type(x);
            // A function or an op means a function owner; a bound word takes its own context's
            // owner type; anything else is taken as an object.
            const TypeId owner = (xt == TypeId::function || xt == TypeId::op) ? TypeId::function
                                 : word::is_all_word(xt) && x.w1 && x.w1 != context::global()
                                     ? cell::type(context::owner_of(x.w1))
                                     : TypeId::object;
            cell_at(parent, i).w1 = context_of_reference(x, owner);
        } else {
            mark_ = p_;
            uint32_t owner_header = 0;
            TypeId owner;
            bool events = false;
            if (compact_) {
                // The owner type is the low 6 bits of one byte, with the flag bit marking events.
                const uint8_t b = u8();
                owner = static_cast<TypeId>(b & 63);
                events = (b & kFlag) != 0;
            } else {
                owner_header = u32();
                owner = static_cast<TypeId>(owner_header & 0xFF);
                events = (owner_header & format::kClassicEvents) != 0;
            }
            // Only an object or a function can own a bound word.
            if (owner != TypeId::object && owner != TypeId::function) fail();
            // The owner's context is written into this word's cell as soon as it is made, before
            // the owner's values are read, so a path inside the owner that reaches this word finds
            // it bound.
            owner_record(parent, i, owner, events, owner_header);
        }
    }
    // -1 is allowed and means lookup by name; any lower value is refused.
    if (index < -1) fail_at(at);
    // The index must name the word's own symbol there; else the word is looked up by name.
    const NodeId context = cell_at(parent, i).w1;
    const uint32_t n = context::word_count(context);
    int32_t found = -1;
    // The written index is used only if the word there has the same symbol. Otherwise, for example
    // when index 2 holds another name, the word is found by name.
    if (index >= 0 && static_cast<uint32_t>(index) < n &&
        symbol::resolve(word::symbol_of(context::word_at(context, static_cast<uint32_t>(index)))) ==
            symbol::resolve(sym))
        found = index;
    else found = context::find_word(context, sym, true);
    // A word that its context does not hold fails at the start of the record.
    if (found < 0) fail_at(at);
    cell_at(parent, i).w3 = static_cast<uint32_t>(found);
}

// A word's owner, one level down: its context binds the word as soon as it exists.
void Reader::owner_record(NodeId word_parent, uint32_t word_index, TypeId owner, bool events, uint32_t) {
    // Counts as one nesting level, like read, against the same limit.
    if (++depth_ > kMaxDepth) error::fire(ErrorId::too_deep);
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth_};
    // The owner lives in a cell of its own, so the context stays reachable.
    const Cell scratch = block::make(1);
    const NodeId holder = cell::series_node(scratch);
    block::append(holder, cell::none());
    if (owner == TypeId::object) object_body(holder, 0, events, word_parent, word_index);
    else function_body(holder, 0, word_parent, word_index);
}

// A context body: the words (and, for an object, the values). The holder cell goes in place as
// the context's owner before any value is read.
NodeId Reader::context_body(bool function, NodeId parent, uint32_t i, NodeId word_parent, uint32_t word_index) {
    mark_ = p_;
    if (compact_) {
        if ((u8() & 63) != static_cast<uint32_t>(TypeId::context)) fail();
    } else {
        const uint32_t h = u32();
        if ((h & 0xFF) != static_cast<uint32_t>(TypeId::context)) fail();
        p_ -= 4;
    }
    uint32_t flags;
    if (compact_) {
        mark_ = p_;
        flags = u8();
    } else {
        flags = u32() >> 26;
    }
    // Only the low five flag bits may be set.
    if (flags & ~0x1Fu) fail();
    const bool on_stack = (flags & 4) != 0;
    const bool values = (flags & 16) != 0 && !on_stack;
    // A context stores its values off the heap exactly when it belongs to a function. A function's
    // context never reads values; an object's reads them only with bit 16 set.
    if (on_stack != function) fail();
    // Each name takes one byte in the compact form and four in the classic form.
    const uint32_t n = count(compact_ ? 1 : 4);
    const NodeId context =
        function ? context::create(n, true, false, 0, context::Kind::function) : object::make_context(n);
    // The context is set into the cell and given that cell as its owner, and the word that called
    // for it is bound to it, all before any name or value is read.
    cell_at(parent, i).w1 = context;
    context::owner_of(context) = cell_at(parent, i);
    if (word_parent) cell_at(word_parent, word_index).w1 = context;
    for (uint32_t k = 0; k < n; ++k) {
        mark_ = p_;
        const symbol::Id sym = symbol();
        // Each name must be added as the next word; a duplicate returns an earlier index and
        // fails.
        if (context::find_or_add_word(context, sym) != k) fail();  // a name given twice
    }
    if (!function) {
        // Every word has its value in place (unset) before any is read, so paths reach them all.
        const NodeId vals = context::cell_of(context).w2;
        while (series::length(vals) < n) series::append_cell(vals, cell::unset());
        // Without the values flag, every value stays unset.
        if (values)
            for (uint32_t k = 0; k < n; ++k) read(vals, k);
    }
    return context;
}

// Maps the written class number to a class of this read, leaves an object cell with that class in
// place, reads the context into it, and then wraps the context as the final object.
void Reader::object_body(NodeId parent, uint32_t i, bool events, NodeId word_parent, uint32_t word_index) {
    mark_ = p_;
    const int32_t written_class = signed_number();
    // Two event numbers follow the class number and are read past.
    if (events) (void)signed_number(), (void)signed_number();  // the handlers are found by name
    // Objects of one class in the data share one new class, never a class of this process.
    const auto [it, added] = classes_.try_emplace(static_cast<uint32_t>(written_class), 0);
    // The error class number maps to 0, which fails the next check; any other written class gets a
    // new class id the first time it is met.
    if (added) it->second = written_class == static_cast<int32_t>(object::kErrorClass) ? 0 : object::new_class_id();
    if (!it->second) fail();
    // A context-less object cell carrying the class, into whose w1 context_body writes the new
    // context.
    store(parent, i, cell::make(TypeId::object, 0, it->second, 0));
    const NodeId context = context_body(false, parent, i, word_parent, word_index);
    store(parent, i, object::wrap(context, it->second, false));
}

// Reads one record into the given cell; it must be a block, whose node is returned.
NodeId Reader::spec_or_body(NodeId parent, uint32_t i) {
    read(parent, i);
    const Cell b = cell_at(parent, i);
    if (!cell::is(b, TypeId::block)) fail();
    return cell::series_node(b);
}

// The declared lengths of the argument block and the body come first and are checked once both are
// read.
void Reader::function_body(NodeId parent, uint32_t i, NodeId word_parent, uint32_t word_index) {
    const uint32_t spec_length = count(compact_ ? 1 : 4);
    const uint32_t body_length = count(compact_ ? 1 : 4);
    // A stand-in while the argument block and body are read: paths into it reach them (0 the block,
    // 1 the body).
    const NodeId more = memory::alloc_unset_cells(function::kMoreCells);
    // The tail is set to kMoreCells + 1, the same as block_payload does for n cells with n + 1.
    series::set_tail(more, function::kMoreCells + 1);
    // A function cell with no context and no argument block yet, whose w3 is the `more` cells, so
    // path step 1 reaches the body while it is being read.
    store(parent, i, Cell{static_cast<uint32_t>(TypeId::function), 0, 0, more});
    // The context is read before the argument block and body, so words inside them can bind to it.
    const NodeId context = context_body(true, parent, i, word_parent, word_index);
    const NodeId spec = spec_or_body(more, function::kArgCache);
    // Setting w2 on both the cell and the context's owner lets path step 0 reach the argument
    // block while the body is read.
    cell_at(parent, i).w2 = spec;
    context::owner_of(context).w2 = spec;
    const NodeId body = spec_or_body(more, function::kBody);
    // Both lengths must match the counts declared before them.
    if (series::length(spec) != spec_length || series::length(body) != body_length) fail();
    // The function is made again from its argument block and body, so that its arguments and context agree
    // whatever the data says; words of the body find the new context by name.
    const Cell pair = block::make(2);
    // The pair block is held in a cell of `more` while it is filled and passed to function::make.
    store(more, function::kOpSelf, pair);
    block::append(cell::series_node(pair), cell::series(TypeId::block, spec));
    block::append(cell::series_node(pair), cell_at(more, function::kBody));
    const Cell made = function::make(pair);
    store(parent, i, made);
    // What still names the stand-in's context (a reference path, a word bound to it) reaches
    // the function made, never the stand-in.
    context::owner_of(context) = made;
}

// Reads a block-like series or a map: either it shares the series that a reference path reaches,
// or it reads a new series cell by cell. The new node's number is returned, or 0 when the series
// is shared.
NodeId Reader::block_payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref) {
    uint32_t head = 0;
    // Maps have no head. Other block types carry a head in the classic form, and in the compact
    // form only with F.
    if (type != TypeId::map && (f || !compact_)) {
        mark_ = p_;
        head = number();
    }
    if (ref) {
        const Cell x = resolve();
        const TypeId xt = cell::type(x);
        // A map may share only a map, and a hash only a hash; the other block types share any
        // block-like series that is not a hash.
        const bool fits = type == TypeId::map    ? xt == TypeId::map
                          : type == TypeId::hash ? xt == TypeId::hash
                                                 : block::is_block_like(xt) && xt != TypeId::hash;
        if (!fits || head > series::length(cell::series_node(x))) fail();
        Cell v = x;
        // The shared cell takes the requested type, with its own head, over the same node.
        cell::set_type(v, type);
        if (type != TypeId::map) v.w1 = head;
        store(parent, i, v);
        return 0;
    }
    const uint32_t n = count(compact_ ? 1 : 4);
    // A map's cells are key and value pairs, so an odd count is refused.
    if (n > block::kMaxCells || head > n || (type == TypeId::map && n % 2)) fail();
    // At least one cell is allocated, so an empty block still has a buffer; the tail marks n
    // cells.
    const NodeId node = memory::alloc_unset_cells(std::max<uint32_t>(n, 1));
    series::set_tail(node, n + 1);
    // A map is a block while its cells are read, so paths into it step by cell index; it becomes a
    // map only once all pairs are in place.
    store(parent, i, cell::series(type == TypeId::map ? TypeId::block : type, node, head));
    block_into(node, n);
    if (type == TypeId::map) store(parent, i, map::init_cell(node));
    // A hash builds its index only after every cell is in place.
    if (type == TypeId::hash) store(parent, i, hash_block::index(cell::series(TypeId::hash, node, head)));
    return node;
}

void Reader::block_into(NodeId node, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) read(node, k);
}

// Block-like types and maps go to block_payload. Every other series is either shared through a
// reference path or read from raw bytes into a new buffer with its unit width.
void Reader::series_payload(NodeId parent, uint32_t i, TypeId type, bool f, bool ref, uint32_t header) {
    if (block::is_block_like(type) || type == TypeId::map) {
        (void)block_payload(parent, i, type, f, ref);
        return;
    }
    // A bitset has no head.
    const bool headed = type != TypeId::bitset;
    uint32_t head = 0;
    if (headed && (f || !compact_)) {
        mark_ = p_;
        head = number();
    }
    if (ref) {
        const Cell x = resolve();
        const TypeId xt = cell::type(x);
        // Any text type may share any other text type's series; other types share only their own
        // type.
        const bool fits =
            type_group::in(type_group::text_like, type) ? type_group::in(type_group::text_like, xt) : xt == type;
        if (!fits || head > series::length(cell::series_node(x))) fail();
        Cell v = x;
        cell::set_type(v, type);
        if (headed) v.w1 = head;
        if (type_group::in(type_group::text_like, type)) v.w3 = 0;
        return store(parent, i, v);
    }
    mark_ = p_;
    switch (type) {
        case TypeId::bitset:
        case TypeId::binary: {
            const uint32_t n = count(1);
            if (head > n) fail();
            const uint8_t* bytes = take(n);
            // At least one byte is allocated, so an empty binary still has a buffer.
            const NodeId node = memory::alloc_series(std::max<uint32_t>(n, 1), 1, 0);
            SeriesBuffer* b = memory::buffer(node);
            if (n) std::memcpy(b->head_ptr(), bytes, n);
            b->tail += n;
            // The complement flag is F in the compact form and a header bit in the classic form;
            // only a bitset uses it.
            const bool complement = compact_ ? f : (header & format::kClassicComplement) != 0;
            if (type == TypeId::bitset && complement) b->flags |= series_flag::complement;
            return store(parent, i, cell::series(type, node, head));
        }
        case TypeId::image: {
            uint32_t w, h;
            if (compact_) {
                w = varint();
                h = varint();
            } else {
                const uint32_t size = u32();
                // The classic form packs the width into the low 16 bits and the height into the
                // high 16 bits.
                w = size & 0xFFFF, h = size >> 16;
            }
            if (w > image::kMaxSide || h > image::kMaxSide) fail();
            // The pixel count is computed in 64 bits so a large width times height cannot wrap. At
            // 4 bytes per pixel, a 100 by 50 image needs 20000 bytes left.
            const uint64_t n = uint64_t{w} * h;
            if (n > left() / 4 || head > n) fail();
            const uint8_t* bytes = take(static_cast<size_t>(n) * 4);
            Cell img = image::from_pixels(w, h, bytes);
            img.w1 = head;
            return store(parent, i, img);
        }
        case TypeId::vector: {
            uint32_t element, width, n;
            if (compact_) {
                const uint8_t b = u8();
                // The compact byte holds the element type above bit 2 and the log2 of the width in
                // its low 2 bits: 0 gives 1 byte, 1 gives 2, 2 gives 4 and 3 gives 8.
                element = b >> 2;
                width = 1u << (b & 3);
                n = count(1);
            } else {
                width = (header >> 8) & 0xFF;
                n = count(1);
                mark_ = p_;
                element = u32();
            }
            const auto et = static_cast<TypeId>(element);
            const bool floats = et == TypeId::float_ || et == TypeId::percent;
            const bool whole = et == TypeId::char_ || et == TypeId::integer;
            // Floats and percents take 4 or 8 bytes; chars and integers take 1, 2 or 4; every
            // other type or width is refused.
            if (!(floats && (width == 4 || width == 8)) && !(whole && (width == 1 || width == 2 || width == 4))) fail();
            if (n > left() / width || head > n) fail();
            const uint8_t* bytes = take(size_t{n} * width);
            // Characters of four bytes are code points, as a char! record's are.
            if (et == TypeId::char_ && width == 4)
                for (uint32_t k = 0; k < n; ++k)
                    if (series::load_unit(reinterpret_cast<const std::byte*>(bytes) + 4 * k, 4) > 0x10FFFF)
                        fail_at(bytes + 4 * k);
            const NodeId node = series::alloc_with_unit(std::max<uint32_t>(n, 1), width);
            SeriesBuffer* b = memory::buffer(node);
            if (n) std::memcpy(b->head_ptr(), bytes, size_t{n} * width);
            b->tail += n * width;
            // The vector cell holds the head in w1, the node in w2 and the element type in w3.
            return store(parent, i, cell::make(TypeId::vector, head, node, element));
        }
        default: {  // the string family
            uint32_t width, n;
            if (compact_) {
                // The low 2 bits give the log2 of the unit width and the rest give the unit count.
                // l = 41 has low bits 1, so width 2 and n = 41 >> 2 = 10; low bits 3 are refused.
                const uint32_t l = varint();
                if ((l & 3) == 3) fail();
                width = 1u << (l & 3);
                n = l >> 2;
            } else {
                width = (header >> 8) & 0xFF;
                if (width != 1 && width != 2 && width != 4) fail();
                n = u32();
            }
            // Checked before take, so n * width never asks for more bytes than are left.
            if (n > left() / width || head > n) fail();
            const uint8_t* bytes = take(size_t{n} * width);
            // Units of 4 bytes must each be a code point no higher than 0x10FFFF.
            if (width == 4)
                for (uint32_t k = 0; k < n; ++k)
                    if (series::load_unit(reinterpret_cast<const std::byte*>(bytes) + 4 * k, 4) > 0x10FFFF) fail();
            const NodeId node = series::alloc_with_unit(std::max<uint32_t>(n, 1), width);
            SeriesBuffer* b = memory::buffer(node);
            if (n) std::memcpy(b->head_ptr(), bytes, size_t{n} * width);
            b->tail += n * width;
            return store(parent, i, cell::series(type, node, head));
        }
    }
}

}  // namespace

// Reads every top-level record into the target block; invalid_data errors carry none.
void decode(const uint8_t* data, size_t size, NodeId target, Mode mode) {
    Reader reader(data, size, mode, cell::none());
    reader.run(target);
}

// Reads a binary from its head and returns the single value it holds, or a block when it holds
// zero or several.
Cell decode_value(const Cell& binary) {
    if (!cell::is(binary, TypeId::binary)) error::fire(ErrorId::invalid_data, binary);
    const NodeId node = cell::series_node(binary);
    const uint32_t length = series::length(node);
    // The head is clamped to the length, so a head past the tail reads as empty.
    const uint32_t head = std::min(cell::series_index(binary), length);
    // At most 10 bytes after the head are refused before reading.
    if (length - head <= 10) error::fire(ErrorId::invalid_data, binary);
    // A copy: the binary's buffer may move while the values are made.
    const auto* bytes = reinterpret_cast<const uint8_t*>(memory::buffer(node)->head_ptr()) + head;
    const std::vector<uint8_t> data(bytes, bytes + (length - head));
    // Both the binary and the new target block are rooted for the length of the read.
    stack::Rooted kept(binary);
    stack::Rooted target(block::make(1));
    Reader reader(data.data(), data.size(), Mode::codec, binary);
    reader.run(cell::series_node(target.cell()));
    const NodeId values = cell::series_node(target.cell());
    // A lone value is returned without its new-line flag; any other count returns the whole block.
    if (series::length(values) == 1) {
        Cell v = cell_at(values, 0);
        cell::clear_new_line(v);
        return v;
    }
    return target.cell();
}

// Compresses everything after the header and sets the compressed flag in the header copy. The
// input comes back unchanged when it is no more than 127 bytes past the header, or when
// compression gives a negative result.
std::vector<uint8_t> compress(const uint8_t* data, size_t size) {
    // The header, or as much of it as there is, is copied uncompressed.
    std::vector<uint8_t> out(data, data + std::min<size_t>(size, format::kHeaderSize));
    if (size <= format::kHeaderSize + 127) return std::vector<uint8_t>(data, data + size);
    // Compression is given room for only as many bytes as the whole input.
    std::vector<uint8_t> packed(size);
    const int64_t n =
        lz::compress(data + format::kHeaderSize, size - format::kHeaderSize, packed.data(), packed.size());
    if (n < 0) return std::vector<uint8_t>(data, data + size);
    // Byte 7 is the flags byte that run reads.
    out[7] |= kFlagCompressed;
    out.insert(out.end(), packed.begin(), packed.begin() + n);
    return out;
}

}  // namespace zub::zubbin
