// The routines behind the image codecs: one encoder per format and one decoder for every format,
// bound by name when the codec objects are built.
#include <cstdio>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/function.h"
#include "datatypes/image.h"
#include "datatypes/object.h"
#include "datatypes/words.h"
#include "environment/routines.h"
#include "evaluator/native_args.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace zub::routines {
namespace {

using native_args::Args;
using native_args::Plain;

template <int32_t format>
Status encode_image(const int32_t* r) {
    const Args<Plain::routine> args(r);
    return args.done(image::encode(args[0], format));
}

// The whole file, or false when it cannot be read.
bool read_whole(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // Sized from the end once, then read in one piece (a file that grows meanwhile is read on).
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) out.reserve(static_cast<size_t>(size));
        std::rewind(f);
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The largest picture a decoder may make, in pixels: system/options/max-image-pixels (0 refuses
// every picture, none leaves the image type's own limit; object::limit_of), kDefaultMaxPixels while
// the system object is not there yet.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 27;

uint64_t max_pixels() { return object::option_limit(words::Word::max_image_pixels, kDefaultMaxPixels); }

// check-option-limit: the options object's guard on its limits; raises for a value the readers
// would refuse, so a bad one is refused where it is set.
Status check_option_limit(const int32_t* r) {
    const Args<Plain::routine> args(r);
    (void)object::limit_of(args[0]);
    return args.done(cell::unset());
}

// A binary! is decoded from its bytes (none for data of no known format); a file! is read first,
// and one that cannot be read, or holds no image, is access cannot-open. A picture larger than
// max_pixels is script size-limit before it is decoded.
Status decode_image(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell data = args[0];
    const uint64_t limit = max_pixels();
    if (cell::is(data, TypeId::binary)) return args.done(image::load_binary(binary::bytes_of(data), limit));
    if (!cell::is(data, TypeId::file)) error::fire(ErrorId::invalid_arg, data);
    Cell name = data;
    const unicode::Converted path = unicode::string_to_utf8(name);
    std::string bytes;
    if (!read_whole(reinterpret_cast<const char*>(path.data), bytes) || !image::known_format(bytes))
        error::fire(ErrorId::cannot_open, data);
    return args.done(image::load_binary(bytes, limit));
}

}  // namespace

void register_image_routines() {
    (void)function::add_routine("image-encode-bmp", encode_image<0>);
    (void)function::add_routine("image-encode-png", encode_image<1>);
    (void)function::add_routine("image-encode-gif", encode_image<2>);
    (void)function::add_routine("image-encode-jpeg", encode_image<3>);
    (void)function::add_routine("image-encode-tiff", encode_image<4>);
    (void)function::add_routine("image-decode", decode_image);
    (void)function::add_routine("check-option-limit", check_option_limit);
}

}  // namespace zub::routines
