// The ZUBBIN writer: one recursive walk over the value that appends records to a C++ byte buffer
// (it never allocates language memory, so nothing can move under it), the symbols it meets in a
// table of first use, and the path of every series and context it writes, so that a second
// meeting writes a reference instead. The sections are put together at the end.
#include "system/zubbin.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/context.h"
#include "datatypes/error_value.h"
#include "datatypes/function.h"
#include "datatypes/image.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "runtime/cycles.h"
#include "runtime/depth.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbol.h"
#include "system/zubbin_format.h"

namespace zub::zubbin {
namespace {

using format::kC0;
using format::kC1;
using format::kFlag;

// Writes one value as ZUBBIN records into out_, one record per value. It gathers the symbol table
// and the path of every series and context on the way. front() is asked for only after the walk,
// since it needs the records' size and every name met.
class Writer {
  public:
    // compact_ picks the form for the whole run. The compact form uses one-byte headers, varints
    // and zigzag numbers. The classic form uses little-endian 32-bit words, with bytes padded to a
    // word.
    explicit Writer(bool compact) : compact_(compact) {}

    // Every value at a level goes through here, so index_ always names the place the next sibling
    // will take in a recorded path.
    void value(const Cell& v) {
        record(v);
        ++index_;
    }

    // Built from names_, names_bytes_ and out_.size(), so it is valid only once every record has
    // been written.
    std::vector<uint8_t> front() const;
    const std::vector<uint8_t>& records() const { return out_; }

  private:
    bool compact_;
    std::vector<uint8_t> out_;
    // descend() pushes index_ here and ascend() pops it back, so path_ plus index_ is the position
    // of the value being written.
    std::vector<uint32_t> path_;  // the indexes of the enclosing levels
    uint32_t index_ = 0;          // the place of the next value at the current level
    // Where each series or context was first written: a slice of the path store.
    struct Saved {
        uint32_t at, length;
    };
    // Keyed by node, so a series or context met twice, or in a cycle, is written in full only at
    // its first place.
    std::unordered_map<NodeId, Saved> seen_;
    std::vector<uint32_t> store_;
    // Holding index + 1 lets 0 mean "not yet in the table" in a vector filled with zeros.
    std::vector<uint32_t> symbol_index_;  // by symbol id: its index in the table + 1, or 0
    std::vector<std::string_view> names_;
    // Counts each name's bytes plus one for its terminating zero, e.g. "ab" adds 3.
    size_t names_bytes_ = 0;

    // ---- Output primitives ----
    void byte(uint8_t b) { out_.push_back(b); }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // Little-endian whatever the host order: 0x01020304 becomes 04 03 02 01.
    void u32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    // Seven bits per byte, low bits first, high bit set on all but the last. 300 becomes 0xAC
    // 0x02, and 0..127 take one byte.
    void varint(uint32_t v) {
        while (v >= 0x80) {
            byte(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<uint8_t>(v));
    }
    // Folds the sign into the low bit so small negatives stay short: 0→0, -1→1, 1→2, -2→3.
    void zigzag(int32_t v) { varint((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
    // A count or index: a varint in the compact form, a word in the classic one.
    void number(uint32_t v) { compact_ ? varint(v) : u32(v); }
    // Pads the record buffer, not the final output, to a multiple of four.
    void pad4() {
        while (out_.size() % 4) byte(0);
    }
    // Bytes padded to a word in the classic form.
    void raw(const void* p, size_t n) {
        bytes(p, n);
        if (!compact_) pad4();
    }

    // Names are numbered in order of first use and the 0-based index is returned: the first symbol
    // met gets 0, and meeting it again returns 0 without adding a name. The vector grows to at
    // least symbol::count() + 1 so most ids need only one resize.
    uint32_t symbol(symbol::Id id) {
        if (id >= symbol_index_.size()) symbol_index_.resize(std::max<size_t>(id + 1, symbol::count() + 1), 0);
        uint32_t& at = symbol_index_[id];
        if (!at) {
            names_.push_back(symbol::utf8(id));
            names_bytes_ += names_.back().size() + 1;
            at = static_cast<uint32_t>(names_.size());
        }
        return at - 1;
    }

    // ---- Paths ----
    void descend() {
        // Refuses nesting past cycles::kMaxNesting with too_deep. Otherwise it saves the current
        // place and starts the new level at index 0.
        if (path_.size() >= cycles::kMaxNesting) error::fire(ErrorId::too_deep);
        path_.push_back(index_);
        index_ = 0;
    }
    // Restores the enclosing level's index. The caller's value() then advances it past the whole
    // nested value.
    void ascend() {
        index_ = path_.back();
        path_.pop_back();
    }
    // Remembers the node at the current position; false when it was written before.
    bool seen(NodeId node) const { return seen_.contains(node); }
    // On a first meeting it appends path_ and then index_ to store_. With path_ {2, 0} and index_
    // 3, the slice is 2, 0, 3 of length 3. The slice start is taken from store_.size() before the
    // append, so it points at these entries.
    bool first_meeting(NodeId node) {
        const auto [it, added] = seen_.try_emplace(node, Saved{static_cast<uint32_t>(store_.size()), 0});
        if (!added) return false;
        store_.insert(store_.end(), path_.begin(), path_.end());
        store_.push_back(index_);
        it->second.length = static_cast<uint32_t>(path_.size()) + 1;
        return true;
    }
    // Writes the saved path: its length, then each index. The classic form puts a kReference word
    // first.
    void reference(NodeId node) {
        const Saved s = seen_.at(node);
        if (!compact_) u32(format::kReference);
        number(s.length);
        for (uint32_t i = 0; i < s.length; ++i) number(store_[s.at + i]);
    }

    // ---- Records ----
    void header(uint32_t type, uint32_t flags, bool f) {
        // The compact form keeps only the type and the single flag bit f. The classic form keeps
        // the type ORed with the full flags word and ignores f.
        if (compact_) byte(static_cast<uint8_t>(type | (f ? kFlag : 0)));
        else u32(type | flags);
    }
    // Raises no_codec with the datatype of the refused type as its argument.
    [[noreturn]] void refuse(TypeId type) { error::fire(ErrorId::no_codec, cell::datatype_of(type)); }

    void record(const Cell& v);
    void word(const Cell& v, uint32_t line);
    void series_record(const Cell& v, uint32_t line);
    void block_record(NodeId node, uint32_t head, TypeId type, uint32_t line, bool remember);
    void context_body(NodeId context);
    void object_body(const Cell& object, uint32_t line, bool type_byte = true);
    void function_body(const Cell& fn, uint32_t line, bool type_byte = true);
    // Low 32 bits first, matching u32's byte order.
    void double_payload(double d) {
        const auto bits = std::bit_cast<uint64_t>(d);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    void align_double() {
        // In the classic form every write is whole words, so out_ is already a multiple of four.
        // One zero word brings it to a multiple of eight before the header.
        if (!compact_ && out_.size() % 8) u32(0);  // a padding word, skipped by the reader
    }
};

// The short forms of numbers: a float or time that is a whole number in range, a percent whose
// hundredfold is; negative zero keeps its sign in the full double.
bool short_float(double d, int32_t& n) {
    // Accepts only whole numbers in a range a little inside int32: 3.0 gives 3, while 2.5, -0.0,
    // infinities and NaN fail. NaN fails because every comparison with it is false.
    if (!(d >= -2147483000.0 && d <= 2147483000.0) || d != std::trunc(d) || (std::signbit(d) && d == 0.0)) return false;
    n = static_cast<int32_t>(d);
    return true;
}
// The hundredfold is rounded and must divide back to exactly d. 0.25 gives 25, while 0.125 rounds
// to 13 and 0.13 != 0.125, so it keeps the full double. The range keeps the hundredfold within
// int32.
bool short_percent(double d, int32_t& n) {
    if (!(d >= -21474836.0 && d <= 21474836.0) || (d == 0.0 && std::signbit(d))) return false;
    const double hundred = std::round(d * 100.0);  // half away from zero
    if (hundred / 100.0 != d) return false;
    n = static_cast<int32_t>(hundred);
    return true;
}

// depth::check guards the native stack, since objects, blocks and words recurse back into here.
void Writer::record(const Cell& v) {
    depth::check();
    const TypeId type = cell::type(v);
    const auto t = static_cast<uint32_t>(type);
    // A new-line marker is a kC0 byte before the record in the compact form. In the classic form
    // it is a flag ORed into the header word.
    const uint32_t line = cell::new_line(v) ? format::kClassicNewLine : 0;
    if (line && compact_) byte(kC0);
    switch (type) {
        case TypeId::unset:
        case TypeId::none: header(t, line, false); return;
        case TypeId::datatype:
            header(t, line, false);
            number(v.w1);
            return;
        case TypeId::logic:
            // The compact form spends one byte on both type and value. The classic form writes a
            // type word, then 0 or 1.
            if (compact_) byte(cell::as_logic(v) ? format::kTrue : format::kFalse);
            else u32(t | line), u32(cell::as_logic(v) ? 1 : 0);
            return;
        case TypeId::integer: {
            // Compact integers 0..63 fit one byte at kShortInteger + n, so 5 is one byte. Others
            // take a type byte and a zigzag varint: -1 is the type byte then 0x01.
            const int32_t n = cell::as_integer(v);
            if (!compact_) u32(t | line), u32(static_cast<uint32_t>(n));
            else if (n >= 0 && n <= 63) byte(static_cast<uint8_t>(format::kShortInteger + n));
            else byte(static_cast<uint8_t>(t)), zigzag(n);
            return;
        }
        case TypeId::char_:
            header(t, line, false);
            number(cell::as_char(v));
            return;
        case TypeId::float_:
        case TypeId::time:
        case TypeId::percent: {
            const double d = cell::as_float(v);
            // The reader refuses such a time (arithmetic can make one): refused here, not saved
            // as data that cannot be loaded.
            if (type == TypeId::time && !std::isfinite(d)) error::fire(ErrorId::out_of_range, v);
            int32_t n = 0;
            // The short form signals itself with the header flag, and the line flag is already
            // carried by the kC0 prefix.
            if (compact_ && (type == TypeId::percent ? short_percent(d, n) : short_float(d, n))) {
                header(t, 0, true);
                zigzag(n);
                return;
            }
            align_double();
            header(t, line, false);
            double_payload(d);
            return;
        }
        case TypeId::pair:
            header(t, line, false);
            // Only the compact form zigzags the coordinates. The classic form writes both words as
            // they are.
            if (compact_) zigzag(static_cast<int32_t>(v.w2)), zigzag(static_cast<int32_t>(v.w3));
            else u32(v.w2), u32(v.w3);
            return;
        case TypeId::point2D:
        case TypeId::point3D:
            header(t, line, false);
            u32(v.w1), u32(v.w2);
            if (type == TypeId::point3D) u32(v.w3);
            return;
        case TypeId::date: {
            // The compact form writes w2 and w3 only when kDateHasTime is set, and tells so by the
            // header flag. The classic form always writes all three words.
            const bool timed = (v.w1 & format::kDateHasTime) != 0;
            if (compact_) {
                header(t, 0, timed);
                u32(v.w1);
                if (timed) u32(v.w2), u32(v.w3);
            } else {
                header(t, line, false);
                u32(v.w1), u32(v.w2), u32(v.w3);
            }
            return;
        }
        case TypeId::typeset: {
            uint8_t b[12];
            // The twelve bytes start at w1. The compact form drops trailing zero bytes and writes
            // the kept count: a set whose last nonzero byte is the second keeps 2, and an empty
            // set writes 0.
            std::memcpy(b, &v.w1, 12);
            header(t, line, false);
            if (!compact_) return raw(b, 12);
            uint8_t n = 12;
            while (n && b[n - 1] == 0) --n;
            byte(n);
            bytes(b, n);
            return;
        }
        case TypeId::tuple: {
            // The classic form puts the count in header bits 8 and up and always writes twelve
            // bytes. The compact form treats three as the default and writes a count byte only
            // when the flag says otherwise.
            const uint32_t n = tuple::count(v);
            uint8_t b[tuple::kMaxBytes];
            tuple::bytes(v, b);
            if (!compact_) {
                header(t, line | n << 8, false);
                return raw(b, 12);
            }
            header(t, 0, n != 3);
            if (n != 3) byte(static_cast<uint8_t>(n));
            bytes(b, n);
            return;
        }
        case TypeId::money: {
            // The sign travels in the header, as kClassicMoneySign or the compact flag. The twelve
            // bytes from w1 follow in both forms.
            header(t, money::negative(v) ? format::kClassicMoneySign | line : line, money::negative(v));
            raw(&v.w1, 12);
            return;
        }
        case TypeId::issue:
            header(t, line, false);
            number(symbol(word::symbol_of(v)));
            return;
        case TypeId::word:
        case TypeId::set_word:
        case TypeId::lit_word:
        case TypeId::get_word:
        case TypeId::refinement: return word(v, line);
        case TypeId::native:
        case TypeId::action:
            header(t, line, false);
            // The built-in is named by its entry number. Its argument block follows as a plain
            // block, never remembered as a place.
            number(native::entry_number(v));
            // The argument block's cells are addressed as the built-in's own: the block is no place of its own.
            block_record(cell::series_node(v), 0, TypeId::block, 0, false);
            return;
        case TypeId::op: {
            // Routines cannot be written. The classic header also carries the target's type in
            // bits 16 and up. The target follows at the op's own position, since index_ is not
            // advanced for it.
            const Cell source = op::target(v);
            if (cell::is(source, TypeId::routine)) refuse(TypeId::routine);
            if (compact_) byte(static_cast<uint8_t>(t));
            else u32(t | line | static_cast<uint32_t>(cell::type(source)) << 16);
            record(source);
            return;
        }
        case TypeId::error: {
            header(t, line, false);
            const Cell code = error_value::field(v, error_value::kCode);
            // A code that is not an integer is written as 0. The fields from kArg1 through kStack
            // then follow one level down.
            number(cell::is(code, TypeId::integer) ? static_cast<uint32_t>(cell::as_integer(code)) : 0);
            descend();
            for (uint32_t i = error_value::kArg1; i <= error_value::kStack; ++i) value(error_value::field(v, i));
            ascend();
            return;
        }
        case TypeId::object: {
            // An object is remembered by its context node. A second meeting writes a reference,
            // with a kC1 prefix in the compact form.
            const NodeId context = v.w1;
            if (!first_meeting(context)) {
                if (compact_) byte(kC1);
                header(t, line | format::kClassicReference, false);
                return reference(context);
            }
            return object_body(v, line);
        }
        case TypeId::function: {
            // A function is likewise keyed on its context, so reaching it through a bound word and
            // directly leads to one body.
            const NodeId context = function::context_of(v);
            if (!first_meeting(context)) {
                if (compact_) byte(kC1);
                header(t, line | format::kClassicReference, false);
                return reference(context);
            }
            return function_body(v, line);
        }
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
        case TypeId::bitset: return series_record(v, line);
        // Any type not listed above is refused with no_codec rather than written in part.
        default: refuse(type);  // routine!, triple!, handle!, port!, event!, internals
    }
}

// A word bound to an object or function context is written with its index in that context. On its
// first meeting the owner is written inline after it; otherwise a reference follows.
void Writer::word(const Cell& v, uint32_t line) {
    const auto t = static_cast<uint32_t>(cell::type(v));
    const symbol::Id sym = word::symbol_of(v);
    const NodeId context = word::context_of(v);
    // Only a binding to an object or a function says more than the global word would; any other
    // context (global, a loop's, a bind's to a block) loads back as the global word.
    TypeId owner = TypeId::none;
    int32_t index = -1;
    if (context && context != context::global()) {
        owner = cell::type(context::owner_of(context));
        // An unresolved binding is looked up by symbol. A failed search gives a negative index,
        // and the word then falls back to the global form.
        index = v.w3 == context::kUnresolved ? context::find_word(context, sym, true) : static_cast<int32_t>(v.w3);
    }
    if ((owner != TypeId::object && owner != TypeId::function) || index < 0) {
        header(t, line | format::kClassicGlobal, false);
        number(symbol(sym));
        // The classic global form keeps a fixed layout with an all-ones index word.
        if (!compact_) u32(0xFFFFFFFF);
        return;
    }
    // Asked before first_meeting below, which would otherwise mark the context as seen at this
    // very word.
    const bool seen = this->seen(context);
    if (seen && compact_) byte(kC1);
    header(t, line | (seen ? format::kClassicReference : 0), true);
    number(symbol(sym));
    compact_ ? zigzag(index) : u32(static_cast<uint32_t>(index));
    if (seen) return reference(context);
    // The owner is written here, its insides one level down, as if they were inside the word.
    (void)first_meeting(context);
    const Cell owner_cell = context::owner_of(context);
    // Only the compact form writes the owner's type byte here, flagged when an object has events.
    // object_body and function_body are then told not to write it again.
    if (compact_)
        byte(static_cast<uint8_t>(static_cast<uint32_t>(owner) |
                                  (owner_cell.w3 && owner == TypeId::object ? kFlag : 0)));
    if (owner == TypeId::object) object_body(owner_cell, 0, false);
    else function_body(owner_cell, 0, false);
}

// Any nonzero w3 counts as events; the two handler slots are written as zeros. The context itself
// goes one level below the object's header.
void Writer::object_body(const Cell& object, uint32_t line, bool type_byte) {
    const bool events = object.w3 != 0;
    if (compact_) {
        if (type_byte) byte(static_cast<uint8_t>(static_cast<uint32_t>(TypeId::object) | (events ? kFlag : 0)));
        zigzag(static_cast<int32_t>(object.w2));
        if (events) zigzag(0), zigzag(0);  // the handlers are found again by name when read
    } else {
        u32(static_cast<uint32_t>(TypeId::object) | line | (events ? format::kClassicEvents : 0));
        u32(object.w2);
        if (events) u32(0), u32(0);
    }
    descend();
    context_body(object.w1);
    ascend();
}

// The classic form always writes the header, whatever type_byte says. The spec and body lengths
// come first; a body that is not a block counts as 0 and is written as an empty block that is not
// remembered.
void Writer::function_body(const Cell& fn, uint32_t line, bool type_byte) {
    const Cell body = function::body(fn);
    const NodeId body_node = cell::is(body, TypeId::block) ? cell::series_node(body) : 0;
    if (type_byte || !compact_) header(static_cast<uint32_t>(TypeId::function), line, false);
    number(series::length(function::spec_of(fn)));
    number(body_node ? series::length(body_node) : 0);
    context_body(function::context_of(fn));
    descend();
    // Spec and body are remembered, so other values sharing those blocks become references. They
    // sit one level down at indexes 0 and 1.
    block_record(function::spec_of(fn), 0, TypeId::block, 0, true);
    ++index_;
    if (body_node) block_record(body_node, cell::series_index(body), TypeId::block, 0, true);
    else block_record(0, 0, TypeId::block, 0, false);
    ascend();
}

// Writes the words as symbol indexes, then the values only when the context keeps its own values
// and any of them is set.
void Writer::context_body(NodeId context) {
    const Cell& c = context::cell_of(context);
    const bool on_stack = (c.header & cell_flag::stack_values) != 0;
    const uint32_t n = context::word_count(context);
    bool values = false;
    if (!on_stack)
        for (uint32_t i = 0; i < n && !values; ++i) values = !cell::is(*context::value_at(context, i), TypeId::unset);
    const uint32_t kind = (c.header & cell_flag::context_kind) >> context::kKindShift;
    // Kind in the low bits, 4 for values on the stack, 8 for an object context, 16 for values
    // present. Kind 1 in an object context with values gives 25.
    const uint32_t flags =
        kind | (on_stack ? 4 : 0) | (c.header & cell_flag::object_context ? 8 : 0) | (values ? 16 : 0);
    if (compact_) {
        byte(static_cast<uint8_t>(TypeId::context));
        byte(static_cast<uint8_t>(flags));
    } else {
        u32(static_cast<uint32_t>(TypeId::context) | flags << 26);
    }
    number(n);
    for (uint32_t i = 0; i < n; ++i) number(symbol(word::symbol_of(context::word_at(context, i))));
    if (!values) return;
    for (uint32_t i = 0; i < n; ++i) value(*context::value_at(context, i));
}

// With remember false the block is always written in full and claims no place. A node of 0 writes
// an empty block without touching any buffer.
void Writer::block_record(NodeId node, uint32_t head, TypeId type, uint32_t line, bool remember) {
    const auto t = static_cast<uint32_t>(type);
    if (remember && !first_meeting(node)) {
        if (compact_) byte(kC1);
        // A remembered block met again still writes its own head, since two values can share a
        // series at different heads. The compact form writes the head only when nonzero, as the
        // flag says.
        header(t, line | format::kClassicReference, head != 0);
        if (compact_ && head) varint(head);
        if (!compact_) u32(head);
        return reference(node);
    }
    const uint32_t n = node ? series::length(node) : 0;
    header(t, line, head != 0);
    if (compact_) {
        if (head) varint(head);
        varint(n);
    } else {
        u32(head), u32(n);
    }
    descend();
    // The cells are re-read by index: nothing here allocates, but the path stays correct anyway.
    for (uint32_t i = 0; i < n; ++i) value(memory::buffer(node)->cells()[i]);
    ascend();
}

// The head is clamped to the length. Maps and bitsets have no head, and block-like types go to
// block_record.
void Writer::series_record(const Cell& v, uint32_t line) {
    const TypeId type = cell::type(v);
    const auto t = static_cast<uint32_t>(type);
    const NodeId node = cell::series_node(v);
    const uint32_t length = series::length(node);
    const bool headed = type != TypeId::map && type != TypeId::bitset;
    const uint32_t head = headed ? std::min(cell::series_index(v), length) : 0;
    if (type_group::in(type_group::block_like, type)) return block_record(node, head, type, line, true);
    if (!first_meeting(node)) {
        if (compact_) byte(kC1);
        header(t, line | format::kClassicReference, head != 0);
        if (head || !compact_) {
            // An unheaded type writes no head even in the classic form.
            if (headed) number(head);
        }
        return reference(node);
    }
    const SeriesBuffer* b = memory::buffer(node);
    const uint32_t unit = b->unit();
    switch (type) {
        case TypeId::map: {
            uint32_t live = 0;
            // Live pairs are counted first because the count goes before them. A pair counts as
            // removed when its value cell's header is zero: six cells with one removed pair write
            // 4.
            for (uint32_t i = 0; i + 1 < length; i += 2) live += memory::buffer(node)->cells()[i + 1].header != 0;
            header(t, line, false);
            number(live * 2);
            descend();
            for (uint32_t i = 0; i + 1 < length; i += 2) {
                if (memory::buffer(node)->cells()[i + 1].header == 0) continue;  // a removed entry
                value(memory::buffer(node)->cells()[i]);
                value(memory::buffer(node)->cells()[i + 1]);
            }
            ascend();
            return;
        }
        case TypeId::bitset: {
            // A complemented bitset is marked by a header flag and otherwise written as its stored
            // bytes.
            const bool complement = (b->flags & series_flag::complement) != 0;
            header(t, line | (complement ? format::kClassicComplement : 0), complement);
            number(length);
            raw(memory::buffer(node)->head_ptr(), length);
            return;
        }
        case TypeId::binary:
            // Header bits 8 and up hold the unit, 1 for bytes, in the classic form. The head is
            // written only when nonzero in the compact form.
            header(t, line | 1u << 8, head != 0);
            if (head || !compact_) number(head);
            number(length);
            raw(memory::buffer(node)->head_ptr(), length);
            return;
        case TypeId::image: {
            header(t, line, head != 0);
            if (head || !compact_) number(head);
            // The compact form writes width and height. The classic form writes w3 as it is.
            // Pixels are four bytes each.
            if (compact_) varint(image::width(v)), varint(image::height(v));
            else u32(v.w3);
            raw(memory::buffer(node)->head_ptr(), size_t{length} * 4);
            return;
        }
        case TypeId::vector: {
            // The compact form packs w3 and the unit's power of two into one byte: unit 8 with w3
            // of 1 gives 4 + 3 = 7.
            header(t, line | unit << 8, head != 0);
            if (head || !compact_) number(head);
            const uint32_t log = std::countr_zero(unit);
            if (compact_) {
                byte(static_cast<uint8_t>(v.w3 * 4 + log));
                varint(length);
            } else {
                u32(length), u32(v.w3);
            }
            raw(memory::buffer(node)->head_ptr(), size_t{length} * unit);
            return;
        }
        default: {  // the string family
            header(t, line | unit << 8, head != 0);
            if (head || !compact_) number(head);
            // The length and the unit's power of two share one varint. Ten characters of unit 2
            // give 10 * 4 + 1 = 41.
            if (compact_) varint(length * 4 + static_cast<uint32_t>(std::countr_zero(unit)));
            else u32(length);
            raw(memory::buffer(node)->head_ptr(), size_t{length} * unit);
            return;
        }
    }
}

// The header and the symbol table, which go before the records.
std::vector<uint8_t> Writer::front() const {
    // Sized for the widest case, words everywhere, and cut to the bytes used at the end. Each
    // name's offset is always a 32-bit word, even in the compact form.
    std::vector<uint8_t> r(format::kHeaderSize + 20 + 4 * names_.size() + names_bytes_);
    size_t at = 0;
    const bool symbols = !names_.empty();
    std::memcpy(r.data(), format::kMagic, 6);
    r[6] = format::kVersion;
    // The flags byte says which form the records use and whether a symbol table follows.
    r[7] = static_cast<uint8_t>((compact_ ? kFlagCompact : 0) | (symbols ? kFlagSymbols : 0));
    at = format::kHeaderSize;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at++] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put = [&](uint32_t v) {
        if (!compact_) return put32(v);
        while (v >= 0x80) r[at++] = static_cast<uint8_t>(v | 0x80), v >>= 7;
        r[at++] = static_cast<uint8_t>(v);
    };
    // A 1 is written, then the records' byte length, in the same number form as the records.
    put(1);
    put(static_cast<uint32_t>(out_.size()));
    if (symbols) {
        put(static_cast<uint32_t>(names_.size()));
        put(static_cast<uint32_t>(names_bytes_));
        uint32_t offset = 0;
        // Offsets count from the first name, with each zero byte included. For names "a" and "bc"
        // they are 0 and 2, followed by the bytes "a\0bc\0".
        for (const std::string_view name : names_) {
            put32(offset);
            offset += static_cast<uint32_t>(name.size()) + 1;
        }
        for (const std::string_view name : names_) {
            std::memcpy(r.data() + at, name.data(), name.size());
            at += name.size();
            r[at++] = 0;
        }
    }
    r.resize(at);
    return r;
}

}  // namespace

// The walk allocates no language memory. The only allocation is the result binary, made after the
// walk and sized to front plus records.
Cell encode(const Cell& value, bool compact) {
    Writer writer(compact);
    writer.value(value);
    const std::vector<uint8_t> front = writer.front();
    const std::vector<uint8_t>& records = writer.records();
    const size_t total = front.size() + records.size();
    // Refuses totals past 0x7FFFFFF0 with no_memory before the size is narrowed to 32 bits.
    if (total > 0x7FFFFFF0) error::fire(ErrorId::no_memory);
    const Cell result = binary::make(static_cast<uint32_t>(total));
    SeriesBuffer* b = memory::buffer(cell::series_node(result));
    std::memcpy(b->tail_ptr(), front.data(), front.size());
    if (!records.empty()) std::memcpy(b->tail_ptr() + front.size(), records.data(), records.size());
    // The bytes were copied past the tail, so the tail is moved afterwards to take them in.
    b->tail += static_cast<uint32_t>(total);
    return result;
}

// Yields the same bytes as encode in a std::vector. It allocates no binary and has no size check.
std::vector<uint8_t> encode_bytes(const Cell& value, bool compact) {
    Writer writer(compact);
    writer.value(value);
    std::vector<uint8_t> data = writer.front();
    data.insert(data.end(), writer.records().begin(), writer.records().end());
    return data;
}

}  // namespace zub::zubbin
