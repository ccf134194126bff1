// image!: make, to, the text form, pixel access by index and by coordinate, the size and plane
// fields, navigation, comparison, change and copy of rectangles. Decoding and encoding are the
// image codecs' (system/image_codecs.h); this file turns their pixel arrays into values.
#include "datatypes/image.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/binary.h"
#include "datatypes/mold.h"
#include "datatypes/pair.h"
#include "datatypes/series_value.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/type_traits.h"

namespace zub {
namespace image {

namespace {

// Every channel full in the packed pixel word: opacity 255 with red, green and blue at 255, the
// colour make gives new pixels.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// Packs the size as the height in the high 16 bits and the width in the low 16: 3 by 2 gives
// 0x00020003.
inline uint32_t size_word(uint32_t w, uint32_t h) { return h << 16 | w; }

}  // namespace

// A pixel word holds opacity in bits 24-31 and red, green and blue below it. The tuple's fourth
// byte is transparency, 255 minus opacity: 0xFF102030 gives 16.32.48.0.
Cell pixel_tuple(uint32_t pixel) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                              static_cast<uint8_t>(pixel), static_cast<uint8_t>(255 - (pixel >> 24))};
    return tuple::make(bytes, 4);
}

// The inverse of pixel_tuple. A fourth tuple byte is turned back into opacity, and a three-byte
// tuple is fully opaque, so 255.0.0 gives 0xFFFF0000.
uint32_t tuple_pixel(const Cell& value) {
    uint8_t b[tuple::kMaxBytes];
    tuple::bytes(value, b);
    const uint32_t opacity = tuple::count(value) >= 4 ? 255u - b[3] : 255u;
    return opacity << 24 | uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
}

namespace {

// A new image whose pixels are left for the caller to write.
Cell make_unfilled(int64_t w, int64_t h) {
    // The error reports the asked size, each side capped at INT32_MAX so that it fits a pair.
    if (w > kMaxSide || h > kMaxSide)
        error::fire(ErrorId::out_of_range, pair::make(static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX)),
                                                      static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX))));
    // Negative sides become 0, which gives an empty image rather than an error.
    const auto width = static_cast<uint32_t>(std::max<int64_t>(w, 0));
    const auto height = static_cast<uint32_t>(std::max<int64_t>(h, 0));
    const uint64_t count = uint64_t{width} * height;
    // Byte counts past 0x7FFFFFFF are refused before anything is allocated. The count is 64-bit,
    // so the product of two 32-bit sides cannot wrap here.
    if (count * 4 > 0x7FFFFFFF) error::fire(ErrorId::no_memory);
    // At least one 4-byte element is allocated, so an empty image still owns a series node.
    const NodeId node = memory::alloc_series(static_cast<uint32_t>(std::max<uint64_t>(count, 1)), 4, 0);
    SeriesBuffer* b = memory::buffer(node);
    // The tail marks all w*h pixels as used at once; their contents are left for the caller.
    b->tail = b->head + static_cast<uint32_t>(count * 4);
    // The head word starts at 0, and the packed size goes into the cell beside the node.
    return cell::make(TypeId::image, 0, node, size_word(width, height));
}

// Decoded pixels go straight into a new image, which the decoder asks for once it knows the size.
// A picture past the limit is refused, and so is one the heap cannot hold: the error waits until
// the decoder has let go of what it holds.
struct ImageTarget {
    // The most pixels the decoder may ask for; load_binary sets it from max_pixels.
    uint64_t limit = 0;
    Cell value = cell::none();
    uint32_t width = 0, height = 0;  // what the decoder asked for
    bool too_large = false;
    // An error raised while making the image. pixels is noexcept, so it answers the decoder with
    // null instead of throwing through it, and load_binary rethrows this after decode returns.
    std::exception_ptr failed;
    // The plain function pointer handed to the decoder, with the target as its context.
    static uint32_t* room(void* context, uint32_t w, uint32_t h) noexcept {
        return static_cast<ImageTarget*>(context)->pixels(w, h);
    }
    // Records the size first so that a refusal can report it. Answers null past the limit or on
    // failure, else the new image's pixel array for the decoder to fill.
    uint32_t* pixels(uint32_t w, uint32_t h) noexcept {
        width = w, height = h;
        if (uint64_t{w} * h > limit) {
            too_large = true;
            return nullptr;
        }
        try {
            value = make_unfilled(w, h);
        } catch (...) {
            failed = std::current_exception();
            return nullptr;
        }
        return image::pixels(value);
    }
};

}  // namespace

// A new image with every pixel opaque white; negative sides give an empty one.
Cell make(int64_t w, int64_t h) {
    const Cell value = make_unfilled(w, h);
    std::fill_n(pixels(value), pixel_count(value), kOpaqueWhite);
    return value;
}

// Copies w*h packed pixels from source into a new image; when either side is 0 the source is not
// read.
Cell from_pixels(uint32_t w, uint32_t h, const void* source) {
    const Cell value = make_unfilled(w, h);
    if (w && h) std::memcpy(pixels(value), source, size_t{w} * h * 4);
    return value;
}

uint32_t* pixels(const Cell& value) {
    return reinterpret_cast<uint32_t*>(memory::buffer(cell::series_node(value))->head_ptr());
}

// Nearest-neighbour scaling: output row y reads source row y*sh/h and column x reads x*sw/w, both
// rounded down. With sh 4 and h 2, source rows 0 and 2 are taken. An empty source gives a white
// image of the new size.
Cell resized(Cell value, uint32_t w, uint32_t h) {
    const uint32_t sw = width(value), sh = height(value);
    if (sw == 0 || sh == 0) return make(w, h);
    // Allocated before either pixel pointer is taken, since allocating may move the source's
    // buffer.
    const Cell out = make_unfilled(w, h);
    const uint32_t* from = pixels(value);  // read after the allocation
    uint32_t* to = pixels(out);
    for (uint32_t y = 0; y < h; ++y) {
        const size_t row = size_t(uint64_t{y} * sh / h) * sw;
        for (uint32_t x = 0; x < w; ++x) to[size_t{y} * w + x] = from[row + uint64_t{x} * sw / w];
    }
    return out;
}

// Output row y is source row h - 1 - y. Both pixel pointers are fetched again for each row.
Cell flipped_vertical(Cell value) {
    const uint32_t w = width(value), h = height(value);
    const Cell out = make_unfilled(w, h);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(pixels(out) + size_t{y} * w, pixels(value) + size_t{h - 1 - y} * w, size_t{w} * 4);
    return out;
}

// The image codecs in use; known_format, load_binary and encode all go through it.
Codecs g_codecs{};

bool known_format(std::string_view bytes) { return g_codecs.known(bytes); }

// Answers none for bytes that no codec recognises, else the decoded image or an error.
Cell load_binary(std::string_view bytes, uint64_t max_pixels) {
    if (!known_format(bytes)) return cell::none();
    // The bytes may lie in a binary!: making the image allocates a new series but moves none.
    ImageTarget target;
    target.limit = max_pixels;
    // A successful decode answers the image made by ImageTarget::pixels.
    if (g_codecs.decode(bytes, ImageTarget::room, &target)) return target.value;
    // A failure while making the image is raised first. Then comes an over-limit size, with the
    // width and height the decoder asked for, and any other failure is raised as bad-media.
    if (target.failed) std::rethrow_exception(target.failed);
    if (target.too_large)
        error::fire(ErrorId::size_limit,
                    pair::make(static_cast<int32_t>(target.width), static_cast<int32_t>(target.height)));
    error::fire(ErrorId::bad_media);
}

// The format must be 0 through 4 and the image must have pixels. The encoded bytes come back as a
// new binary!.
Cell encode(Cell value, int32_t format) {
    if (pixel_count(value) == 0) error::fire(ErrorId::bad_media);
    if (format < 0 || format > 4) error::fire(ErrorId::invalid_arg, cell::integer(format));
    // The encoder allocates nothing in the collected heap, so the pixels stay where they are.
    std::string out;
    if (!g_codecs.encode(format, width(value), height(value), pixels(value), out)) error::fire(ErrorId::bad_media);
    return binary::from_bytes(out);
}

// Null unless a GUI library sets it; image_to then asks it to capture a face object.
Cell (*g_face_capture)(Cell) = nullptr;

}  // namespace image

namespace {

using image::height;
using image::pixel_count;
using image::pixels;
using image::width;

// The head is a pixel index kept in w1. set_head stores it truncated to 32 bits, so callers clamp
// it first.
int64_t head_of(const Cell& value) { return series_value::raw_head(value); }
void set_head(Cell& value, int64_t head) { value.w1 = static_cast<uint32_t>(head); }

// Tells the series' owner of a change. Callers send the action before writing and its past form
// (poked, changed) after.
void notify(const Cell& value, words::Word action, int64_t index, int64_t part) {
    series_value::notify_owner(value, action, index, part);
}

// The pixel index a position names: an integer n counts from the head (n >= 1: head + n - 1,
// else head + n), a pair x by y from the top-left pixel past the head. -1 for any other value.
int64_t pixel_index(const Cell& value, const Cell& position) {
    // Integer positions are 1-based from the head, and 0 and negatives count back: at head 5, both
    // 1 and 0 name pixel 5, and -1 names pixel 4.
    if (cell::is(position, TypeId::integer)) {
        const int64_t n = cell::as_integer(position);
        return head_of(value) + (n >= 1 ? n - 1 : n);
    }
    // Pairs are 1-based column by row, offset by the head. With width 10 and head 0, 2x3 names (3
    // - 1) * 10 + 2 - 1 = 21.
    if (cell::is(position, TypeId::pair))
        return head_of(value) + (int64_t{pair::y(position)} - 1) * width(value) + pair::x(position) - 1;
    return -1;
}

// The bounds are the whole pixel array, not only the part after the head.
bool inside(const Cell& value, int64_t index) { return index >= 0 && index < int64_t{pixel_count(value)}; }

// Positions out of range pick none.
Cell pick_at(const Cell& value, const Cell& position) {
    const int64_t i = pixel_index(value, position);
    return inside(value, i) ? image::pixel_tuple(pixels(value)[i]) : cell::none();
}

// Only tuples are written, and a position off the image is out-of-range.
Cell poke_at(const Cell& value, const Cell& position, const Cell& tuple) {
    if (!cell::is(tuple, TypeId::tuple)) error::fire(ErrorId::invalid_arg, tuple);
    int64_t i = pixel_index(value, position);
    if (!inside(value, i)) error::fire(ErrorId::out_of_range, position);
    notify(value, words::Word::poke, i, 1);
    // The position is resolved and checked again after the poke notice, which may run an owner's
    // handler, so the write uses the image as it stands then.
    i = pixel_index(value, position);
    if (!inside(value, i)) error::fire(ErrorId::out_of_range, position);
    pixels(value)[i] = image::tuple_pixel(tuple);
    notify(value, words::Word::poked, i, 1);
    return tuple;
}

// ---- planes ---------------------------------------------------------------------------------------

enum Plane { kAlpha = 0, kRgb = 1, kArgb = 2 };

// Copies one plane of every pixel, from the image start, into a new binary!: 1 byte per pixel for
// alpha, 3 for rgb and 4 for argb. A 2x2 image's rgb is 12 bytes.
Cell extract_bytes(const Cell& value, Plane kind) {
    const uint32_t n = pixel_count(value);
    const uint32_t per = kind == kAlpha ? 1 : kind == kRgb ? 3 : 4;
    const Cell out = binary::make(n * per);
    SeriesBuffer* b = memory::buffer(cell::series_node(out));
    auto* to = reinterpret_cast<uint8_t*>(b->tail_ptr());
    const uint32_t* from = pixels(value);  // read after the allocation
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = from[i];
        switch (kind) {
            // Alpha bytes are transparency, 255 minus opacity, as in tuples.
            case kAlpha: *to++ = static_cast<uint8_t>(255 - (p >> 24)); break;
            case kRgb:
                *to++ = static_cast<uint8_t>(p >> 16);
                *to++ = static_cast<uint8_t>(p >> 8);
                *to++ = static_cast<uint8_t>(p);
                break;
            // The pixel word as it lies in memory, so its byte order is the host's.
            case kArgb: std::memcpy(to, &p, 4), to += 4; break;
        }
    }
    // The bytes were written straight past the tail, so the tail is moved over them last.
    b->tail += n * per;
    return out;
}

// Writes one plane of every pixel, with change and changed notices around the write. An
// unsupported source raises invalid-arg before any notice is sent.
void set_bytes(const Cell& value, const Cell& source, Plane kind) {
    const uint32_t n = pixel_count(value);
    if (cell::is(source, TypeId::binary)) {
        notify(value, words::Word::change, 0, n);
        const std::string_view bytes = binary::bytes_of(source);
        uint32_t* p = pixels(value);
        const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
        switch (kind) {
            // An argb binary is copied as raw pixel words, as far as the shorter of the two.
            case kArgb: std::memcpy(p, in, std::min<size_t>(bytes.size(), size_t{n} * 4)); break;
            case kRgb:
                // Only whole byte triples are taken. Opacity is kept, and pixels past the data
                // keep their colour.
                for (uint32_t i = 0; i < n && size_t{i} * 3 + 3 <= bytes.size(); ++i, in += 3)
                    p[i] = (p[i] & 0xFF000000) | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
                break;
            case kAlpha:
                // Each alpha byte is a transparency, stored as opacity 255 minus it; the colours
                // are kept.
                for (uint32_t i = 0; i < n && i < bytes.size(); ++i)
                    p[i] = (p[i] & 0x00FFFFFF) | uint32_t(255 - in[i]) << 24;
                break;
        }
    } else if (cell::is(source, TypeId::tuple) || cell::is(source, TypeId::integer)) {
        notify(value, words::Word::change, 0, n);
        uint32_t* p = pixels(value);
        if (kind == kAlpha) {
            // An integer gives the transparency as its low byte. A tuple gives its fourth byte,
            // which is 0 when the tuple has three.
            const uint32_t t = cell::is(source, TypeId::integer)
                                   ? static_cast<uint32_t>(cell::as_integer(source)) & 0xFF
                                   : (255 - (image::tuple_pixel(source) >> 24));
            for (uint32_t i = 0; i < n; ++i) p[i] = (p[i] & 0x00FFFFFF) | (255 - t) << 24;
        } else {
            // An integer colour uses its low 24 bits as red, green and blue, so 0xFF0000 is red;
            // opacity is kept.
            const uint32_t colour = cell::is(source, TypeId::integer)
                                        ? static_cast<uint32_t>(cell::as_integer(source)) & 0xFFFFFF
                                        : image::tuple_pixel(source) & 0xFFFFFF;
            for (uint32_t i = 0; i < n; ++i) p[i] = (p[i] & 0xFF000000) | colour;
        }
    } else {
        error::fire(ErrorId::invalid_arg, source);
    }
    notify(value, words::Word::changed, 0, n);
}

// A new image from a fill colour, or from RGB bytes and alpha bytes (as transparency); white and
// opaque where they run out.
Cell make_bitmap(const Cell& size, const Cell* fill, const Cell* rgb, const Cell* alpha) {
    // Starts from opaque white, so pixels that the byte data does not reach stay white.
    const Cell value = image::make(pair::x(size), pair::y(size));
    const uint32_t n = pixel_count(value);
    uint32_t* p = pixels(value);
    // A fill tuple paints every pixel and ends the work there; any alpha bytes are not applied.
    if (fill) {
        std::fill_n(p, n, image::tuple_pixel(*fill));
        return value;
    }
    if (rgb) {
        const std::string_view bytes = binary::bytes_of(*rgb);
        const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
        const size_t whole = bytes.size() / 3;
        // RGB bytes set whole triples, fully opaque; a trailing partial triple is ignored.
        for (uint32_t i = 0; i < n && i < whole; ++i, in += 3)
            p[i] = 0xFF000000 | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    }
    if (alpha) {
        const std::string_view bytes = binary::bytes_of(*alpha);
        const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
        // Alpha bytes are applied after the colours, as transparencies.
        for (uint32_t i = 0; i < n && i < bytes.size(); ++i) p[i] = (p[i] & 0x00FFFFFF) | uint32_t(255 - in[i]) << 24;
    }
    return value;
}

// ---- rectangles ------------------------------------------------------------------------------------

// A new image of the rectangle at column x, row y, cut to the source.
Cell copy_region(const Cell& value, int64_t x, int64_t y, int64_t w, int64_t h) {
    // A start outside the source gives a 0x0 image. Width and height are cut to the source's right
    // and bottom edges: x 8 with w 5 in a width of 10 gives w 2, and a negative size gives 0.
    const int64_t sw = width(value), sh = height(value);
    if (x < 0 || y < 0 || x >= sw || y >= sh) return image::make(0, 0);
    w = std::clamp<int64_t>(w, 0, sw - x);
    h = std::clamp<int64_t>(h, 0, sh - y);
    const Cell out = image::make(w, h);
    const uint32_t* from = pixels(value);
    uint32_t* to = pixels(out);
    for (int64_t row = 0; row < h; ++row) std::memcpy(to + row * w, from + (y + row) * sw + x, size_t(w) * 4);
    return out;
}

// Copies a source image into the target with its top-left corner at column x, row y, cut to
// both images.
void blit(const Cell& target, const Cell& source, int64_t x, int64_t y) {
    // The copied part is cut where the source passes the target's right or bottom edge. Nothing is
    // copied when that leaves no width or height.
    const int64_t tw = width(target), th = height(target), sw = width(source), sh = height(source);
    const int64_t w = std::min(sw, tw - x), h = std::min(sh, th - y);
    if (w <= 0 || h <= 0) return;
    // The same node may be both: rows are moved, not copied.
    for (int64_t row = 0; row < h; ++row)
        std::memmove(pixels(target) + (y + row) * tw + x, pixels(source) + row * sw, size_t(w) * 4);
}

// ---- actions --------------------------------------------------------------------------------------

Cell image_to(TypeId, Cell, Cell spec);

// A pair makes a white image of that size, and a spec that is not a block converts as to does. A
// block holds a size pair, then either a fill tuple or RGB bytes, then alpha bytes; items past the
// third are ignored.
Cell image_make(TypeId type, Cell proto, Cell spec) {
    if (cell::is(spec, TypeId::pair)) return image::make(pair::x(spec), pair::y(spec));
    if (!cell::is(spec, TypeId::block)) return image_to(type, proto, spec);
    const NodeId node = cell::series_node(spec);
    const uint32_t at = cell::series_index(spec), end = series_value::buffer_length(spec);
    // An empty block copies the prototype when the prototype is an image.
    if (at >= end) {
        if (cell::is(proto, TypeId::image)) return image_to(type, proto, proto);
        error::fire(ErrorId::invalid_arg, spec);
    }
    // Items are read from the buffer at each call, not held.
    auto item = [&](uint32_t k) { return memory::buffer(node)->cells()[at + k]; };
    const Cell size = item(0);
    if (!cell::is(size, TypeId::pair)) error::fire(ErrorId::invalid_arg, size);
    const uint32_t count = end - at;
    const Cell second = count > 1 ? item(1) : cell::none();
    const Cell third = count > 2 ? item(2) : cell::none();
    // A second item must be binary or tuple, and a third must be binary. With a fill tuple, the
    // third item is checked but not used.
    if (count > 1 && !cell::is(second, TypeId::binary) && !cell::is(second, TypeId::tuple))
        error::fire(ErrorId::invalid_arg, second);
    if (count > 2 && !cell::is(third, TypeId::binary)) error::fire(ErrorId::invalid_arg, third);
    const bool fill = cell::is(second, TypeId::tuple);
    return make_bitmap(size, fill ? &second : nullptr, count > 1 && !fill ? &second : nullptr,
                       count > 2 ? &third : nullptr);
}

// An image converts to a full copy from its first pixel, whatever its head.
Cell image_to(TypeId, Cell, Cell spec) {
    if (cell::is(spec, TypeId::image)) return copy_region(spec, 0, 0, width(spec), height(spec));
    // A face is captured by the GUI library, when it is there and the face is shown.
    if (cell::is(spec, TypeId::object) && image::g_face_capture) {
        const Cell captured = image::g_face_capture(spec);
        // Anything the capture answers that is not an image falls through to the bad-to-arg error.
        if (cell::is(captured, TypeId::image)) return captured;
    }
    error::fire(ErrorId::bad_to_arg, cell::datatype_of(TypeId::image), spec);
}

// Writes the red, green and blue bytes as six hex digits, two per byte; the opacity byte is left
// out.
void hex_pixel(uint32_t p, char* out) {
    string::byte_to_hex(static_cast<uint8_t>(p >> 16), out);
    string::byte_to_hex(static_cast<uint8_t>(p >> 8), out + 2);
    string::byte_to_hex(static_cast<uint8_t>(p), out + 4);
}

// Pixels per line in the molded colour and alpha data, unless flat.
constexpr uint32_t kPixelsPerLine = 10;
constexpr uint32_t kOneLine = 30;  // pixels filling more bytes than this begin on a line of their own

// Molds as make image! [WxH #{colours} #{alpha}], with the alpha part only when some pixel is not
// fully opaque. The size is that of the whole image, but only pixels from the head on are written.
// Each emit returns the remaining limit, and a limit at 0 or below stops the mold early.
int32_t image_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    if (!flags.only) limit = mold::emit(out, "make image! [", limit);
    const uint32_t w = width(value), h = height(value);
    limit = mold::emit(out, std::to_string(w) + "x" + std::to_string(h), limit);
    const uint32_t total = pixel_count(value);
    // The head is clamped to the pixel count, so a head past the tail writes no pixels.
    const auto head = static_cast<uint32_t>(std::min<int64_t>(head_of(value), total));
    const uint32_t count = total - head;
    if (total == 0) {
        limit = mold::emit(out, " #{}", limit);
        return flags.only ? limit : mold::emit(out, "]", limit);
    }
    // 4 bytes per pixel against kOneLine: 8 pixels make 32 bytes and start on their own line,
    // while 7 make 28 and stay inline.
    const bool lines = count * 4 > kOneLine && !flags.flat;
    limit = mold::emit(out, " #{", limit);
    if (lines) {
        limit = mold::emit(out, "\n", limit);
        limit = mold::indent(out, flags.indent + 1, limit);
    }
    bool transparent = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (limit <= 0) return limit;
        // Read through pixels() each time, rather than through a pointer held from before the
        // loop.
        const uint32_t p = pixels(value)[head + i];  // emitting may move the pixels
        transparent |= (p >> 24) != 0xFF;
        char digits[6];
        hex_pixel(p, digits);
        limit = mold::emit(out, {digits, 6}, limit);
        // Breaks after every tenth pixel, unless flat.
        if ((i + 1) % kPixelsPerLine == 0 && !flags.flat) {
            limit = mold::emit(out, "\n", limit);
            limit = mold::indent(out, flags.indent + 1, limit);
        }
    }
    // Closes the data on its own line, unless the last pixel's break already ended it.
    if (lines && count % kPixelsPerLine != 0) {
        limit = mold::emit(out, "\n", limit);
        limit = mold::indent(out, flags.indent, limit);
    }
    limit = mold::emit(out, "}", limit);
    // The alpha data holds each pixel's transparency, 255 minus opacity, as two hex digits apiece.
    // A fully opaque image has no alpha data.
    if (transparent) {
        limit = mold::emit(out, " #{", limit);
        if (!flags.flat) {
            limit = mold::emit(out, "\n", limit);
            limit = mold::indent(out, flags.indent + 1, limit);
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (limit <= 0) return limit;
            char digits[2];
            string::byte_to_hex(static_cast<uint8_t>(255 - (pixels(value)[head + i] >> 24)), digits);
            limit = mold::emit(out, {digits, 2}, limit);
            // Breaks only between pixels, never after the last.
            if ((i + 1) % kPixelsPerLine == 0 && i + 1 < count && !flags.flat) {
                limit = mold::emit(out, "\n", limit);
                limit = mold::indent(out, flags.indent + 1, limit);
            }
        }
        if (!flags.flat) {
            limit = mold::emit(out, "\n", limit);
            limit = mold::indent(out, flags.indent, limit);
        }
        limit = mold::emit(out, "}", limit);
    }
    return flags.only ? limit : mold::emit(out, "]", limit);
}

// Form gives the same text as mold with default flags.
int32_t image_form(Cell value, NodeId out, int32_t limit) { return image_mold(value, out, MoldFlags{}, limit); }

// Images compare only with images. Sameness means the same node and the same head. The other
// unordered ops compare pixel counts first, then the raw pixel words of the whole buffers byte by
// byte, ignoring heads and width, so 2x2 and 4x1 images with the same pixels are equal.
int32_t image_compare(Cell a, Cell b, int32_t op) {
    if (!cell::is(b, TypeId::image)) return kNotComparable;
    const bool same = a.w2 == b.w2 && head_of(a) == head_of(b);
    if (op == op_same) return same ? 0 : -1;
    if (!unordered_op(op)) return kNotComparable;
    if (same) return 0;
    const uint32_t n = pixel_count(a), m = pixel_count(b);
    if (n != m) return n < m ? -1 : 1;
    const int c = std::memcmp(pixels(a), pixels(b), size_t{n} * 4);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// True only for a word whose resolved symbol matches that of w.
bool word_is(const Cell& element, words::Word w) {
    return cell::is(element, TypeId::word) &&
           symbol::resolve(word::symbol_of(element)) == symbol::resolve(words::id(w));
}

// Integer and pair steps pick or poke a pixel. size answers width by height and cannot be set.
// rgb, alpha and argb read a plane as a new binary!, or set it from a binary, tuple or integer,
// and the path then answers the value set.
Cell image_eval_path(Cell parent, Cell element, const PathStep& step) {
    if (cell::is(element, TypeId::integer) || cell::is(element, TypeId::pair)) {
        if (step.set_value) return poke_at(parent, element, *step.set_value);
        return pick_at(parent, element);
    }
    if (word_is(element, words::Word::size)) {
        if (step.set_value) error::fire(ErrorId::invalid_path, step.path, element);
        return pair::make(static_cast<int32_t>(width(parent)), static_cast<int32_t>(height(parent)));
    }
    const Plane kind = word_is(element, words::Word::rgb)     ? kRgb
                       : word_is(element, words::Word::alpha) ? kAlpha
                       : word_is(element, words::Word::argb)  ? kArgb
                                                              : Plane(-1);
    if (kind == Plane(-1)) error::fire(ErrorId::invalid_path, step.path, element);
    if (!step.set_value) return extract_bytes(parent, kind);
    set_bytes(parent, *step.set_value, kind);
    return *step.set_value;
}

// A pair moves the head to the pixel it names, counted from the current head and clamped to 0
// through the pixel count: with width 4 and head 0, 1x2 gives 4. Other positions go through the
// series rule.
Cell image_at(Cell value, Cell position) {
    if (cell::is(position, TypeId::pair)) {
        const int64_t i = pixel_index(value, position);
        set_head(value, std::clamp<int64_t>(i, 0, pixel_count(value)));
        return value;
    }
    set_head(value, series_value::position(value, position, true));
    return value;
}

// A pair skips x columns and y rows from the head. The offsets are 0-based, unlike at: at head 5
// with width 4, 1x1 gives 10, clamped in the same way.
Cell image_skip(Cell value, Cell offset) {
    if (cell::is(offset, TypeId::pair)) {
        const int64_t i = head_of(value) + int64_t{pair::y(offset)} * width(value) + pair::x(offset);
        set_head(value, std::clamp<int64_t>(i, 0, pixel_count(value)));
        return value;
    }
    set_head(value, series_value::position(value, offset, false));
    return value;
}

// Stops at the tail rather than passing it.
Cell image_next(Cell value) {
    if (head_of(value) < pixel_count(value)) set_head(value, head_of(value) + 1);
    return value;
}

Cell image_tail(Cell value) {
    set_head(value, pixel_count(value));
    return value;
}

// The test is >=, so a head past the count also counts as the tail.
bool image_tail_q(Cell value) { return head_of(value) >= pixel_count(value); }

// Length is the whole pixel count, whatever the head.
int32_t image_length_q(Cell value) { return static_cast<int32_t>(pixel_count(value)); }

// Only integer and pair positions are taken; the second argument is not used.
Cell image_pick(Cell value, int32_t, Cell index) {
    if (!cell::is(index, TypeId::integer) && !cell::is(index, TypeId::pair)) error::fire(ErrorId::invalid_arg, index);
    return pick_at(value, index);
}

Cell image_poke(Cell value, int32_t, Cell index, Cell tuple) {
    if (!cell::is(index, TypeId::integer) && !cell::is(index, TypeId::pair)) error::fire(ErrorId::invalid_arg, index);
    return poke_at(value, index, tuple);
}

// Neither /part nor a /dup other than 1 is supported. A tuple overwrites the pixel at the head and
// moves the head one on. An image is copied in as a rectangle whose top-left corner is the head's
// column and row, and the head is left where it was.
Cell image_change(Cell target, Cell value, const InsertOptions& options) {
    if (options.part >= 0 || options.dup != 1) error::fire(ErrorId::not_done);
    const int64_t head = head_of(target);
    if (cell::is(value, TypeId::tuple)) {
        // Changing past the last pixel with a tuple is out-of-range, reported 1-based.
        if (head >= pixel_count(target))
            error::fire(ErrorId::out_of_range, cell::integer(static_cast<int32_t>(head + 1)));
        notify(target, words::Word::change, head, 1);
        if (head < pixel_count(target)) pixels(target)[head] = image::tuple_pixel(value);
        notify(target, words::Word::changed, head, 1);
        set_head(target, head + 1);
        return target;
    }
    if (!cell::is(value, TypeId::image)) error::fire(ErrorId::invalid_arg, value);
    // At the tail, an image change leaves the target as it is.
    if (head >= pixel_count(target)) return target;
    // The notices span the source's whole pixel count, even where blit cuts the rectangle shorter.
    notify(target, words::Word::change, head, pixel_count(value));
    const uint32_t w = width(target);
    // The head gives column head % w and row head / w: with width 10, head 23 is column 3, row 2.
    if (w && head < pixel_count(target)) blit(target, value, head % w, head / w);
    notify(target, words::Word::changed, head, pixel_count(value));
    return target;
}

// Copies are rectangles. Without /part, the head's column and row start a rectangle that runs to
// the right and bottom edges: a 4x4 image at head 5 copies 3x3 from 1x1.
Cell image_copy(Cell value, const CopyOptions& options) {
    const int64_t w = width(value), h = height(value), head = head_of(value);
    if (w == 0 || h == 0) return image::make(0, 0);
    const int64_t x = head % w, y = head / w;
    if (!options.part) {
        if (head == 0) return copy_region(value, 0, 0, w, h);
        return copy_region(value, x, y, w - x, h - y);
    }
    const Cell& part = *options.part;
    if (cell::is(part, TypeId::pair)) {
        const int64_t pw = pair::x(part), ph = pair::y(part);
        // A positive pair is the size of a rectangle at the head, cut to the image. A negative
        // pair is the size of one ending at the head, cut at the top and left: head at column 3,
        // row 2 with -2x-1 copies 2x1 from 1x1.
        if (pw >= 1 && ph >= 1 && head < w * h) return copy_region(value, x, y, pw, ph);
        if (pw < 0 && ph < 0 && head > 0 && head <= w * h) {
            // The rectangle of that size that ends at the head.
            const int64_t x0 = std::max<int64_t>(0, x + pw), y0 = std::max<int64_t>(0, y + ph);
            return copy_region(value, x0, y0, x - x0, y - y0);
        }
        return image::make(0, 0);
    }
    // Another position of the same image names the opposite corner. With width 10, heads 12 and 35
    // are 2x1 and 5x3, which gives 3x2 from column 2, row 1.
    if (cell::is(part, TypeId::image)) {
        // A /part taken from a different image raises invalid-refine-arg.
        if (part.w2 != value.w2) error::fire(ErrorId::invalid_refine_arg, words::global(words::Word::part), part);
        const int64_t a = std::min(head, head_of(part)), b = std::max(head, head_of(part));
        const int64_t x0 = a % w, y0 = a / w, x1 = b % w, y1 = b / w;
        return copy_region(value, std::min(x0, x1), y0, std::abs(x1 - x0), y1 - y0);
    }
    // An integer /part raises not-done, and any other type raises invalid-refine-arg.
    if (cell::is(part, TypeId::integer)) error::fire(ErrorId::not_done);
    error::fire(ErrorId::invalid_refine_arg, words::global(words::Word::part), part);
}

}  // namespace

// The image! series actions that are not supported go to the shared unsupported handlers.
extern const ActionTable image_actions = {
    .make = image_make,
    .random = unsupported::random,
    .reflect = unsupported::reflect,
    .to = image_to,
    .form = image_form,
    .mold = image_mold,
    .eval_path = image_eval_path,
    .compare = image_compare,
    .append = unsupported::append,
    .at = image_at,
    .change = image_change,
    .clear = unsupported::clear,
    .copy = image_copy,
    .find = unsupported::find,
    .insert = unsupported::insert,
    .length_q = image_length_q,
    .move = unsupported::move,
    .next = image_next,
    .pick = image_pick,
    .poke = image_poke,
    .put = unsupported::put,
    .remove = unsupported::remove,
    .reverse = unsupported::reverse,
    .select = unsupported::select,
    .sort = unsupported::sort,
    .skip = image_skip,
    .swap = unsupported::swap,
    .tail = image_tail,
    .tail_q = image_tail_q,
    .take = unsupported::take,
    .trim = unsupported::trim,
};

// Only w2 refers to collected data, as bytes. Hashing and identity read w1 and w2 alone, that is,
// the head and the node.
extern const type_traits::Traits image_traits = {
    .refs = {type_traits::Ref::none, type_traits::Ref::bytes, type_traits::Ref::none},
    .hash = type_traits::hash_w1_w2,
    .same_words = type_traits::kW1 | type_traits::kW2,
    .key_words = type_traits::kW1 | type_traits::kW2,
    .copies = true,
};

}  // namespace zub
