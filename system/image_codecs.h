// The image file formats: PNG, JPEG, GIF and TIFF through Debian's libpng, libjpeg-turbo,
// giflib and libtiff, each opened at its first use, BMP our own. Pixels are 32-bit values
// 0xAARRGGBB with straight (not premultiplied) alpha, AA the opacity, rows packed top to bottom.
// Nothing here touches the collected heap: callers copy pixels in and out.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace zub::image_codecs {

// The codes the image codecs pass to the encoder.
enum class Format : int32_t { bmp = 0, png = 1, gif = 2, jpeg = 3, tiff = 4, unknown = -1 };

// The format whose signature the bytes begin with.
Format format_of(std::string_view bytes);

// Sides above this are refused by every decoder before anything is allocated.
inline constexpr uint32_t kMaxSide = 0xFFFF;

// Where a decoder puts a picture: asked once, for width x height pixels (each side 1 to kMaxSide),
// which the decoder then writes whole. A decoder asks before it decodes any pixel data, and only
// once the data present could hold that many pixels, so a lying header costs nothing. Null
// refuses the picture (too large for the caller, or no memory); the decoder then frees what it
// holds and answers false. It must not throw: the libraries' state would leak.
class Target {
  public:
    virtual uint32_t* pixels(uint32_t width, uint32_t height) noexcept = 0;

  protected:
    ~Target() = default;
};

// A target of its own memory, refusing pictures of more than `limit` pixels.
struct Pixels final : Target {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t limit = UINT64_MAX;
    std::vector<uint32_t> data;
    uint32_t* pixels(uint32_t w, uint32_t h) noexcept override {
        if (uint64_t{w} * h > limit) return nullptr;
        try {
            data.resize(size_t{w} * h);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        width = w, height = h;
        return data.data();
    }
};

// Why the format's codec cannot be used (its library cannot be opened, the library named), or
// null when it can. A codec's library is opened when first asked for, here or by the calls below.
const char* unavailable(Format format);

// Decodes the first frame of the data into the target. False for data that is truncated,
// corrupt, of an unknown format or larger than kMaxSide on a side; the target's pixels are then
// undefined.
bool decode(std::string_view bytes, Target& out);

// Encodes width x height pixels (both at least 1) in the format, replacing `out`. False when the
// library refuses them.
bool encode(Format format, uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out);

}  // namespace zub::image_codecs
