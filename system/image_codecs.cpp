// Each decoder checks the size its header claims against kMaxSide before it allocates, so a
// lying header cannot ask for gigabytes, and turns every library failure into a false answer.
#include "system/image_codecs.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "system/lazy_library.h"

namespace zub::image_codecs {
namespace {

// Each codec's library, opened at its first picture (system/lazy_library.h): a PNG does not load
// libtiff and the dozen libraries it needs.
// clang-format off
#define ZUB_PNG_FUNCTIONS(X)                                                                   \
    X(png_image_begin_read_from_memory) X(png_image_finish_read) X(png_image_free)             \
    X(png_create_write_struct) X(png_create_info_struct) X(png_destroy_write_struct)           \
    X(png_set_longjmp_fn) X(png_set_write_fn) X(png_get_io_ptr) X(png_set_IHDR) X(png_set_bgr) \
    X(png_set_filler) X(png_write_info) X(png_write_row) X(png_write_end)
// The libjpeg names the JPEG code calls through g_jpeg. jpeg_CreateDecompress and
// jpeg_CreateCompress are listed, not jpeg_create_decompress and jpeg_create_compress, because
// jpeglib defines those two as macros that call these with the library version and the struct's
// size.
#define ZUB_JPEG_FUNCTIONS(X)                                                                    \
    X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_CreateCompress) X(jpeg_destroy_decompress) \
    X(jpeg_destroy_compress) X(jpeg_mem_src) X(jpeg_mem_dest) X(jpeg_read_header)                \
    X(jpeg_calc_output_dimensions) X(jpeg_start_decompress) X(jpeg_read_scanlines)               \
    X(jpeg_finish_decompress) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_start_compress)    \
    X(jpeg_write_scanlines) X(jpeg_finish_compress)
// Both the decoder (DGif) and the encoder (EGif) calls are here, along with the colour map helpers
// encode_gif needs. DGifSlurp is not listed, since first_gif_frame reads record by record.
#define ZUB_GIF_FUNCTIONS(X)                                                                       \
    X(DGifOpen) X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetImageDesc) X(DGifGetLine)           \
    X(DGifGetExtension) X(DGifGetExtensionNext) X(DGifExtensionToGCB) X(EGifOpen) X(EGifCloseFile) \
    X(EGifSetGifVersion) X(EGifPutScreenDesc) X(EGifPutExtension) X(EGifGCBToExtension)            \
    X(EGifPutImageDesc) X(EGifPutLine) X(GifMakeMapObject) X(GifFreeMapObject)
// TIFFSetErrorHandler and TIFFSetWarningHandler are listed because decode_tiff and encode_tiff
// install the quiet handler before every open.
#define ZUB_TIFF_FUNCTIONS(X)                                                                          \
    X(TIFFSetErrorHandler) X(TIFFSetWarningHandler) X(TIFFClientOpen) X(TIFFClose) X(TIFFGetField)     \
    X(TIFFGetFieldDefaulted) X(TIFFSetField) X(TIFFIsTiled) X(TIFFNumberOfStrips) X(TIFFNumberOfTiles) \
    X(TIFFGetStrileOffsetWithErr) X(TIFFGetStrileByteCountWithErr) X(TIFFReadRGBAImageOriented)        \
    X(TIFFReadScanline) X(TIFFScanlineSize) X(TIFFDefaultStripSize) X(TIFFWriteScanline)
// One lazy library for each codec that has one; BMP has none, as library_of shows.
ZUB_LAZY_LIBRARY(g_png, ZUB_SONAME_PNG, "PNG images", ZUB_PNG_FUNCTIONS);
ZUB_LAZY_LIBRARY(g_jpeg, ZUB_SONAME_JPEG, "JPEG images", ZUB_JPEG_FUNCTIONS);
ZUB_LAZY_LIBRARY(g_gif, ZUB_SONAME_GIF, "GIF images", ZUB_GIF_FUNCTIONS);
ZUB_LAZY_LIBRARY(g_tiff, ZUB_SONAME_TIFF, "TIFF images", ZUB_TIFF_FUNCTIONS);
// clang-format on

// The library of a format; null for BMP (our own) and unknown data.
lazy_library::Library* library_of(Format format) {
    // A null answer makes unavailable() report nothing, so decode and encode go straight on to
    // decode_bmp or encode_bmp, or to false for unknown data.
    switch (format) {
        case Format::png: return &g_png;
        case Format::jpeg: return &g_jpeg;
        case Format::gif: return &g_gif;
        case Format::tiff: return &g_tiff;
        default: return nullptr;
    }
}

// A prefix test: bytes shorter than the signature never match, so a truncated file is reported as
// unknown.
bool starts_with(std::string_view bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && bytes.substr(0, signature.size()) == signature;
}

// The one size gate used by every decoder and by encode(): both sides must be from 1 to kMaxSide,
// so a zero width or height is refused as well.
bool fits(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

// Null either when the size does not fit, in which case out.pixels is never called, or when the
// Target gives no buffer. Every caller treats null as failure.
uint32_t* allocate(Target& out, uint64_t width, uint64_t height) {
    return fits(width, height) ? out.pixels(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) : nullptr;
}

// ---- PNG -----------------------------------------------------------------------------------------

// DEFLATE writes at most 258 bytes per two bits: no stream grows more than this when inflated.
constexpr uint64_t kDeflateRatio = 1032;

// A big-endian 32-bit read, as PNG stores its numbers. The caller must make sure four bytes exist
// at `at`: bytes 00 00 01 00 read as 256.
uint32_t be32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Whether the compressed pixel data present (the IDAT chunks, cut at the end of the bytes) could
// inflate to the picture the header claims. False too when the chunks do not begin with a header
// libpng would take.
bool png_holds(std::string_view b) {
    // 33 bytes is the signature (8), the first chunk's length and type (8), IHDR's 13 data bytes
    // and its CRC (4). Width sits at 16, height at 20, bit depth at 24 and colour type at 25.
    if (b.size() < 33 || b.substr(12, 4) != "IHDR") return false;
    const uint64_t width = be32(b, 16), height = be32(b, 20);
    const uint32_t depth = static_cast<uint8_t>(b[24]);
    uint32_t channels;
    // Samples per pixel by colour type: grey and palette (one index) have 1, grey with alpha has
    // 2, RGB has 3 and RGBA has 4. Any other type is refused here.
    switch (static_cast<uint8_t>(b[25])) {
        case 0:
        case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return false;
    }
    // Walks the chunks from just after the signature, each one being length, type, data and CRC (n
    // + 12 bytes). An IDAT counts only the bytes actually present, and the walk ends at IEND or
    // when fewer than 8 bytes are left for a chunk header.
    uint64_t compressed = 0;
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint64_t n = be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (type == "IDAT") compressed += std::min<uint64_t>(n, b.size() - at - 8);
        if (type == "IEND") break;
        at += static_cast<size_t>(n) + 12;
    }
    // The size is checked before the row arithmetic below, so the arithmetic only sees sides
    // within kMaxSide.
    if (!fits(width, height)) return false;
    // The rows' bytes without their filter bytes: less than what inflating must give.
    const uint64_t row = (width * depth * channels + 7) / 8;
    // Example: a 1000x1000 RGBA picture at depth 8 has rows of (1000*8*4+7)/8 = 4000 bytes,
    // 4,000,000 in all, so its IDAT data must hold at least 4,000,000/1032, about 3876 bytes. A
    // header claiming that size over 100 bytes of data is refused before anything is allocated.
    return compressed * kDeflateRatio >= row * height;
}

// The cheap check comes first, then libpng's simplified API. begin_read parses the header, the
// output format is set before finish_read, and the image is freed on every path once begin has
// succeeded.
bool decode_png(std::string_view bytes, Target& out) {
    if (!png_holds(bytes)) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_BGRA;  // memory order B, G, R, A: one 0xAARRGGBB per pixel
    // Sized from the width and height as libpng read them, which png_holds has already weighed
    // against the data.
    uint32_t* data = allocate(out, image.width, image.height);
    if (!data) {
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means rows are packed one after another at width * 4 bytes, which is the
    // Target's layout. There is no background and no colour map.
    const bool ok = png_image_finish_read(&image, nullptr, data, 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The write callback. The io pointer is the std::string given to png_set_write_fn, and every piece
// of output is appended to it, so `out` ends up holding the whole file.
void png_append(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// The output is in memory, so there is nothing to flush.
void png_flush_nothing(png_structp) {}

// Rows go straight from the pixels; an opaque picture is written as RGB, its alpha bytes dropped
// on the way, which is a quarter less to compress.
bool encode_png(uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // png_jmpbuf goes through png_set_longjmp_fn. When libpng hits an error in any later call, it
    // jumps back here with a nonzero value, and both structs are destroyed. A null info struct
    // takes the same path.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const size_t n = size_t{width} * height;
    // One pixel with alpha below FF is enough to choose RGBA. An empty scan cannot happen, because
    // encode() has already refused zero sides.
    const bool opaque = std::all_of(pixels, pixels + n, [](uint32_t p) { return (p >> 24) == 0xFF; });
    // png_append only appends, so the string is emptied before the first write.
    out.clear();
    png_set_write_fn(png, &out, png_append, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);  // memory order B, G, R, A
    // With RGB output, the filler tells libpng that each input pixel carries a fourth byte after
    // its colour, which it strips. Rows are therefore still passed as 4 bytes per pixel.
    if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
    // Row y starts y * width words into the pixels and is handed to libpng without a copy.
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + size_t{y} * width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ----------------------------------------------------------------------------------------

struct JpegError {
    // The manager comes first, so the jpeg_error_mgr pointer libjpeg keeps in info->err is also
    // the address of the whole struct. jpeg_fail casts it back to reach `jump`.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's default error_exit, which prints and exits the process. This one
// jumps back to the setjmp in the calling function instead.
[[noreturn]] void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped, not printed.
void jpeg_quiet(j_common_ptr, int) {}

bool decode_jpeg(std::string_view bytes, Target& out) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    // Set before jpeg_create_decompress, so any libjpeg error from here on lands here, and the
    // decompressor is destroyed before answering false.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // A header that is not a full image header, or a size outside fits, ends the decode before any
    // pixels are allocated.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !fits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA;  // the fourth byte comes out as FF: opaque
    // The picture is asked for before decompression starts: a progressive picture's coefficients
    // are all held from then on.
    jpeg_calc_output_dimensions(&info);
    // Sized from the output dimensions, which are what the scanlines below fill.
    uint32_t* data = allocate(out, info.output_width, info.output_height);
    if (!data) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // One scanline at a time goes straight into the picture. output_scanline advances by the rows
    // read, and each row is 4 bytes per pixel because of the BGRA output space.
    while (info.output_scanline < info.output_height) {
        auto* row = reinterpret_cast<JSAMPROW>(data + size_t{info.output_scanline} * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// jpeg_mem_dest has libjpeg allocate `buffer` with malloc and set `size` as it writes. That is why
// it is freed with std::free, on the error path too.
bool encode_jpeg(uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    jpeg_compress_struct info{};
    JpegError error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;  // JPEG has no alpha: it is dropped
    // jpeg_set_defaults picks its settings from in_color_space, so it must come after that field
    // is set.
    jpeg_set_defaults(&info);
    // Quality 90. TRUE forces baseline quantisation tables, whose values are limited to 8 bits.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // JSAMPROW is not const. jpeg_write_scanlines only reads the row, so the const_cast writes
        // nothing into the caller's pixels.
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t{info.next_scanline} * width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `size` is final after jpeg_finish_compress. The bytes are copied out, then libjpeg's buffer
    // is freed.
    out.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return true;
}

// ---- GIF -----------------------------------------------------------------------------------------

struct Reader {
    // A read cursor over the input for gif_read; `at` never passes the end.
    std::string_view bytes;
    size_t at = 0;
};

// Copies up to n bytes, fewer near the end, and returns the count. With 10 bytes left and n = 16,
// it copies 10.
int gif_read(GifFileType* gif, GifByteType* to, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t k = std::min<size_t>(static_cast<size_t>(n), r->bytes.size() - r->at);
    std::memcpy(to, r->bytes.data() + r->at, k);
    r->at += k;
    return static_cast<int>(k);
}

// UserData is the std::string given to EGifOpen. Every byte is appended, so the full count is
// always reported.
int gif_write(GifFileType* gif, const GifByteType* from, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(from), static_cast<size_t>(n));
    return n;
}

// The first frame over the screen's background, transparent where the frame sets no pixel. The
// records are read one by one up to that frame, whose rows are decoded straight into the picture:
// reading the whole file first (DGifSlurp) would hold every frame's raster, sized by the frames'
// own headers, before the picture is even asked for.
bool first_gif_frame(GifFileType* gif, Target& out) {
    // With no graphics control block, no index is transparent, and the frame draws every pixel it
    // covers.
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Reads records until the first image descriptor. Extension records are read and skipped,
    // except a 4-byte graphics control block, whose transparent index is kept (a later one
    // replaces an earlier one). Any other record, such as the trailer, means the file has no
    // frame.
    while (type != IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            // block[0] is the sub-block's length, and a graphics control block has 4 data bytes
            // after it.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) DGifExtensionToGCB(4, block + 1, &control);
            // Drains the extension's remaining sub-blocks so the next record type is read at the
            // right place. The loop ends when giblib sets block to null.
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        } else if (type != IMAGE_DESC_RECORD_TYPE) {
            return false;  // the end, with no frame
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    // A frame's local colour map wins over the screen's global one, and with neither, the frame
    // cannot be coloured.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // The frame's own size is checked as well, because the row buffer below is sized from it.
    if (!map || d.Width <= 0 || d.Height <= 0 || !fits(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)))
        return false;
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return false;
    // The picture takes the logical screen's size, and the frame is placed inside it at Left and
    // Top.
    uint32_t* data = allocate(out, static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight));
    if (!data) return false;
    const size_t width = static_cast<size_t>(gif->SWidth);
    // Zero is fully transparent black, which stays wherever the frame sets no pixel.
    std::fill_n(data, width * static_cast<size_t>(gif->SHeight), 0x00000000);
    std::vector<GifPixelType> row(static_cast<size_t>(d.Width));
    // An interlaced frame stores its rows in four passes: every eighth from 0, every eighth from
    // 4, every fourth from 2, every second from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    // A plain frame is one pass with step 1. For an interlaced frame 10 rows high, the rows arrive
    // as 0, 8 then 4 then 2, 6 then 1, 3, 5, 7, 9: each row read once.
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int y = start; y < d.Height; y += step) {
            if (DGifGetLine(gif, row.data(), d.Width) == GIF_ERROR) return false;
            const int py = d.Top + y;
            // Rows and columns that fall off the screen are still read from the stream, so it
            // stays in step, but they are not stored.
            if (py < 0 || py >= gif->SHeight) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int px = d.Left + x;
                if (px < 0 || px >= gif->SWidth) continue;
                const int index = row[static_cast<size_t>(x)];
                // The transparent index, and an index past the colour map, both leave the pixel
                // transparent.
                if (index == control.TransparentColor || index >= map->ColorCount) continue;
                const GifColorType c = map->Colors[index];
                data[size_t(py) * width + static_cast<size_t>(px)] =
                    0xFF000000 | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
            }
        }
    }
    return true;
}

// DGifOpen reads the header and screen descriptor through gif_read. The file is closed whatever
// the frame's outcome, and the status is not examined.
bool decode_gif(std::string_view bytes, Target& out) {
    Reader reader{bytes};
    int status = 0;
    GifFileType* gif = DGifOpen(&reader, gif_read, &status);
    if (!gif) return false;
    const bool ok = first_gif_frame(gif, out);
    DGifCloseFile(gif, &status);
    return ok;
}

// A palette of the image's own colours when it has at most 255 of them, else a fixed 6x7x6 cube;
// pixels under half opacity take the transparent entry.
bool encode_gif(uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    const size_t n = size_t{width} * height;
    std::vector<GifByteType> raster(n);
    std::unordered_map<uint32_t, int> exact;
    bool transparent = false;
    // The scan stops as soon as a 256th distinct opaque colour is seen, leaving `exact` at 256
    // entries and choosing the cube. Pixels under half opacity are left out of the count.
    for (size_t i = 0; i < n && exact.size() <= 255; ++i) {
        if ((pixels[i] >> 24) < 128) transparent = true;
        else exact.emplace(pixels[i] & 0xFFFFFF, 0);
    }
    std::vector<GifColorType> colours;
    const bool own = exact.size() <= 255;
    if (own) {
        // Indices follow the map's iteration order. That order is arbitrary, but each colour gets
        // its own index from 0 to its count - 1.
        for (auto& [rgb, index] : exact) {
            index = static_cast<int>(colours.size());
            colours.push_back({static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
                               static_cast<GifByteType>(rgb)});
        }
    } else {
        // 6 * 7 * 6 = 252 entries. Red and blue step by 51 over six levels, and green takes seven
        // levels g*255/6: 0, 42, 85, 127, 170, 212, 255.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    colours.push_back({static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6),
                                       static_cast<GifByteType>(b * 51)});
    }
    // The transparent entry follows the palette, so its index is at most 255 (255 own colours) or
    // 252 (the cube), and it fits in a byte.
    const int clear = static_cast<int>(colours.size());
    colours.push_back({0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = pixels[i];
        if ((p >> 24) < 128) {
            raster[i] = static_cast<GifByteType>(clear);
        } else if (own) {
            raster[i] = static_cast<GifByteType>(exact[p & 0xFFFFFF]);
        } else {
            // Rounds each channel to its nearest level, matching the loop order above. Pixel
            // 0xFF80C040 gives r = (128+25)/51 = 3, g = (192*6+127)/255 = 5, b = (64+25)/51 = 1,
            // so index (3*7+5)*6+1 = 157: the cube entry (153, 212, 51).
            const int r = ((p >> 16 & 0xFF) + 25) / 51, g = ((p >> 8 & 0xFF) * 6 + 127) / 255,
                      b = ((p & 0xFF) + 25) / 51;
            raster[i] = static_cast<GifByteType>((r * 7 + g) * 6 + b);
        }
    }
    // giflib's colour maps must be a power of two in size, at least 2. Three entries become 4 and
    // 253 become 256, with the padding filled in black.
    int size = 2;
    while (size < static_cast<int>(colours.size())) size <<= 1;
    colours.resize(static_cast<size_t>(size), GifColorType{0, 0, 0});
    // On success the map is freed at the end of the function, whether writing succeeded or not.
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (!map) return false;
    out.clear();
    int status = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &status);
    bool ok = gif != nullptr;
    if (ok) EGifSetGifVersion(gif, transparent);  // transparency needs the 89a extension
    // The screen and the image descriptors copy the colour map, and closing frees the copies.
    ok = ok && EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, map) == GIF_OK;
    // The graphics control block has to come before the image descriptor it applies to.
    if (ok && transparent) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = clear;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    }
    // A single image covering the whole screen at 0,0, not interlaced, with no local map, so it
    // uses the screen's.
    ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) == GIF_OK;
    // Rows are written in order, width bytes each from the raster, and writing stops at the first
    // failure.
    for (uint32_t y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, raster.data() + size_t{y} * width, static_cast<int>(width)) == GIF_OK;
    // Runs whenever the file was opened. Closing writes the end of the file and frees `gif`, so a
    // failed close makes the result false even when every write passed.
    if (gif && EGifCloseFile(gif, &status) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    return ok;
}

// ---- TIFF ----------------------------------------------------------------------------------------

struct Memory {
    // One handle serves both directions: reading leaves `out` null, and writing leaves `in` empty.
    // `at` is the shared position that libtiff seeks and advances.
    std::string_view in;
    std::string* out;
    toff_t at = 0;
};

// At or past the end there is nothing to read, and 0 is returned. Otherwise it copies what is
// left, up to n bytes.
tsize_t tiff_read(thandle_t h, tdata_t to, tsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (m->at >= m->in.size()) return 0;
    const size_t k = std::min<size_t>(static_cast<size_t>(n), m->in.size() - m->at);
    std::memcpy(to, m->in.data() + m->at, k);
    m->at += k;
    return static_cast<tsize_t>(k);
}
// A read handle refuses to write. Writes may land anywhere libtiff has sought, including before
// the end when it rewrites earlier bytes, and the string is grown to cover at + n, with zeros
// filling any gap.
tsize_t tiff_write(thandle_t h, tdata_t from, tsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (!m->out) return 0;
    if (m->out->size() < m->at + static_cast<size_t>(n)) m->out->resize(m->at + static_cast<size_t>(n));
    std::memcpy(m->out->data() + m->at, from, static_cast<size_t>(n));
    m->at += static_cast<toff_t>(n);
    return n;
}
// The size of the side in use: the output so far when writing, the input when reading.
toff_t tiff_size(thandle_t h) {
    auto* m = static_cast<Memory*>(h);
    return m->out ? m->out->size() : m->in.size();
}
// SEEK_SET counts from 0, SEEK_CUR from the position and SEEK_END from tiff_size. The new position
// is not bounded: a read past the end gets 0 bytes, and a write there grows the output.
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? tiff_size(h) : 0;
    m->at = base + offset;
    return m->at;
}
// The bytes belong to the caller, so closing frees nothing. Mapping answers 0, so libtiff does not
// map the data and reads it through tiff_read.
int tiff_close(thandle_t) { return 0; }
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

// Replaces libtiff's default handlers, which print to stderr, so a bad file only produces a false
// answer.
void tiff_quiet(const char*, const char*, va_list) {}

// Whether the strips or tiles present (their byte counts, cut at the end of the file) could hold
// the picture the header claims, for the schemes that cannot grow data past a known ratio; the
// others are left to the pixel limit.
bool tiff_holds(TIFF* tiff, uint64_t file_size, uint64_t width, uint64_t height, uint64_t bits, uint64_t samples) {
    // A file with no compression tag counts as uncompressed.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    double ratio;
    switch (compression) {
        case COMPRESSION_NONE: ratio = 1; break;
        case COMPRESSION_PACKBITS: ratio = 64; break;  // 2 bytes give at most 128
        case COMPRESSION_LZW: ratio = 4096; break;     // a 9-bit code gives at most 4096 bytes
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE: ratio = static_cast<double>(kDeflateRatio); break;
        // Schemes with no known bound, such as JPEG, pass here and are limited only by fits.
        default: return true;
    }
    // Strips or tiles, whichever the file uses; both are read through the same strile calls.
    const uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t present = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        int failed = 0;
        // A failure to read either table makes the file refused. Each piece's bytes count only up
        // to the end of the file, and a piece that starts past it counts nothing.
        const uint64_t at = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        const uint64_t n = TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        if (failed) return false;
        if (at < file_size) present += std::min(n, file_size - at);
    }
    // Computed in double, so the product of four header values cannot wrap. An uncompressed
    // 100x100 picture at 8 bits x 3 samples needs 100*100*24/8 = 30,000 bytes present, while LZW
    // needs only 30,000/4096, about 8 bytes.
    return static_cast<double>(present) * ratio >=
           static_cast<double>(width * height) * static_cast<double>(bits * samples) / 8;
}

bool decode_tiff(std::string_view bytes, Target& out) {
    // The handlers are global to libtiff and are set before each open. In mode "rm", the m stops
    // libtiff from memory-mapping.
    TIFFSetErrorHandler(tiff_quiet);
    TIFFSetWarningHandler(tiff_quiet);
    Memory m{bytes, nullptr};
    TIFF* tiff = TIFFClientOpen("memory", "rm", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                                tiff_unmap);
    if (!tiff) return false;
    // Width and height stay 0 when their tags are missing, so fits turns the file away.
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // `extra` points into libtiff's own storage and is only valid until TIFFClose, which comes
    // after its last use.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // Read without a default, so only a photometric tag the file really has can choose the plain
    // path.
    const bool has_photometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    // Short-circuiting means tiff_holds only runs for a size within kMaxSide, and allocation only
    // follows both checks.
    uint32_t* data = fits(width, height) && tiff_holds(tiff, bytes.size(), width, height, bits, samples)
                         ? allocate(out, width, height)
                         : nullptr;
    bool ok = data != nullptr;
    // 8-bit RGB or RGB with straight alpha, the form we write, is read as it is: the general reader
    // premultiplies straight alpha, which loses the colour of transparent pixels.
    const bool plain = has_photometric && photometric == PHOTOMETRIC_RGB && bits == 8 &&
                       planar == PLANARCONFIG_CONTIG &&
                       (samples == 3 || (samples == 4 && extra_count == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA));
    // The plain path is taken only when a row is exactly width * samples bytes, for example 2560
    // for a 640-wide RGBA picture. Anything else goes to the general reader.
    if (ok && plain && static_cast<size_t>(TIFFScanlineSize(tiff)) == size_t{width} * samples) {
        std::vector<uint8_t> row(size_t{width} * samples);
        for (uint32_t y = 0; ok && y < height; ++y) {
            // Rows are read in order from 0, and TIFFReadScanline answers 1 on success.
            ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
            for (uint32_t x = 0; ok && x < width; ++x) {
                const uint8_t* p = row.data() + size_t{x} * samples;
                const uint32_t a = samples == 4 ? p[3] : 0xFF;
                // A 3-sample pixel is made opaque.
                data[size_t{y} * width + x] = a << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        }
    } else if (ok) {
        // ABGR in each 32-bit word (R in the low byte), top row first.
        ok = TIFFReadRGBAImageOriented(tiff, width, height, data, ORIENTATION_TOPLEFT, 0) != 0;
        // Swaps R and B to give 0xAARRGGBB: 0x80332211 (R 11, G 22, B 33) becomes 0x80112233. This
        // runs even after a failed read, whose result is false anyway.
        for (size_t i = 0, n = size_t{width} * height; i < n; ++i) {
            const uint32_t p = data[i];
            data[i] = (p & 0xFF00FF00) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
        }
    }
    TIFFClose(tiff);
    return ok;
}

// `out` starts empty, so tiff_write builds the file from offset 0.
bool encode_tiff(uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    TIFFSetErrorHandler(tiff_quiet);
    TIFFSetWarningHandler(tiff_quiet);
    out.clear();
    Memory m{{}, &out};
    TIFF* tiff = TIFFClientOpen("memory", "w", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                                tiff_unmap);
    if (!tiff) return false;
    // Unassociated (straight) alpha, which is the form decode_tiff reads through its plain path,
    // so a picture written here reads back without being premultiplied.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With 0 as the request, TIFFDefaultStripSize picks libtiff's own rows per strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> row(size_t{width} * 4);
    bool ok = true;
    for (uint32_t y = 0; ok && y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t{y} * width + x];
            // Each 0xAARRGGBB word is written as the bytes R, G, B, A.
            row[x * 4] = static_cast<uint8_t>(p >> 16);
            row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(p);
            row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        // TIFFWriteScanline answers -1 on error, and writing stops at the first failure.
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    // Closing writes out the last strip and the directory into `out` through tiff_write and
    // tiff_seek.
    TIFFClose(tiff);
    return ok;
}

// ---- BMP -----------------------------------------------------------------------------------------

uint32_t le(std::string_view b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Writes the low byte first, n bytes of v.
void put_le(std::string& out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The shift and width of a channel mask, for masked 16- and 32-bit pixels.
struct Channel {
    // A zero mask gives a channel that always reads 0.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Scales the channel to 8 bits: a wider channel keeps its top 8 bits, and a narrower one is
    // stretched to 0..255. A 5-bit 31 becomes 255, and 16 becomes 16*255/31 = 131.
    uint32_t of(uint32_t p) const {
        if (!mask) return 0;
        const uint32_t v = (p & mask) >> shift;
        return bits >= 8 ? v >> (bits - 8) : bits ? v * 255 / ((1u << bits) - 1) : 0;
    }
};
// shift is the mask's lowest set bit and bits is the run of set bits from there. 0x03E0 gives
// shift 5 and bits 5.
Channel channel(uint32_t mask) {
    Channel c{mask};
    if (!mask) return c;
    while (!(mask >> c.shift & 1)) ++c.shift;
    while (c.shift + c.bits < 32 && (mask >> (c.shift + c.bits) & 1)) ++c.bits;
    return c;
}

// Uncompressed BMP of 1, 4, 8, 16, 24 or 32 bits per pixel, bottom-up or top-down.
bool decode_bmp(std::string_view b, Target& out) {
    // The first 26 bytes hold the offsets, header size, width and height read next.
    if (b.size() < 26) return false;
    const uint32_t data_at = le(b, 10, 4), header = le(b, 14, 4);
    // A header of at least 40 bytes that fits in the data guarantees at least 54 bytes, enough for
    // the reads at 28, 30 and 46.
    if (header < 40 || 14 + size_t{header} > b.size()) return false;
    const auto width = static_cast<int32_t>(le(b, 18, 4)), raw_height = static_cast<int32_t>(le(b, 22, 4));
    const uint32_t bits = le(b, 28, 2), compression = le(b, 30, 4);
    uint32_t colours = le(b, 46, 4);
    const bool top_down = raw_height < 0;
    // Computed in 64 bits, so negating the most negative int32 cannot overflow.
    const int64_t height = top_down ? -int64_t{raw_height} : raw_height;
    if (width <= 0 || !fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return false;
    // Only the two masked compressions are accepted, and only at 16 or 32 bits. Every other
    // compression is refused.
    const bool masked = compression == 3 || compression == 6;
    if (compression != 0 && !(masked && (bits == 16 || bits == 32))) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    Channel r, g, bl, a;
    if (masked) {
        // The masks follow a 40-byte header, or are part of a larger one.
        if (14 + size_t{40} + 16 > b.size()) return false;
        r = channel(le(b, 54, 4)), g = channel(le(b, 58, 4)), bl = channel(le(b, 62, 4));
        if (header >= 56 || compression == 6) a = channel(le(b, 66, 4));
    } else if (bits == 16) {
        // Unmasked 16-bit pixels are 5 bits each of red, green and blue.
        r = channel(0x7C00), g = channel(0x03E0), bl = channel(0x001F);
    }
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        // A count of 0, or one larger than the bit depth allows, means the full 2^bits entries.
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        const size_t at = 14 + size_t{header};
        if (at + size_t{colours} * 4 > b.size()) return false;
        // Entries are stored B, G, R and a reserved byte. The reserved byte is masked off and
        // every palette colour made opaque.
        for (uint32_t i = 0; i < colours; ++i) palette.push_back(0xFF000000 | (le(b, at + i * 4, 4) & 0xFFFFFF));
    }
    // Each stored line is padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, which
    // become 12.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // All of the pixel lines must lie within the data before anything is allocated. Comparing
    // against the space left after data_at keeps the sum from overflowing.
    if (data_at > b.size() || stride * static_cast<size_t>(height) > b.size() - data_at) return false;
    uint32_t* data = allocate(out, static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    if (!data) return false;
    bool any_alpha = false;
    for (int64_t row = 0; row < height; ++row) {
        // In a bottom-up file, picture row 0 comes from the last stored line.
        const size_t line = data_at + stride * static_cast<size_t>(top_down ? row : height - 1 - row);
        uint32_t* to = data + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p;
            if (bits <= 8) {
                const size_t bit = size_t(x) * bits;
                const uint32_t byte = static_cast<uint8_t>(b[line + bit / 8]);
                // Pixels are packed from the high bits down. At 4 bits, x = 0 is the high nibble
                // and x = 1 the low one (shift 8-4-4 = 0).
                const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past the palette reads as opaque black.
                p = index < palette.size() ? palette[index] : 0xFF000000;
            } else if (bits == 24) {
                p = 0xFF000000 | le(b, line + size_t(x) * 3, 3);
            } else if (bits == 32 && !masked) {
                p = le(b, line + size_t(x) * 4, 4);
                // Notes whether any pixel's fourth byte is nonzero; the pass below uses this.
                any_alpha |= (p >> 24) != 0;
            } else {
                const uint32_t v = le(b, line + size_t(x) * (bits / 8), static_cast<int>(bits / 8));
                // Without an alpha mask the pixel is opaque.
                const uint32_t alpha = a.mask ? a.of(v) : 255;
                p = alpha << 24 | r.of(v) << 16 | g.of(v) << 8 | bl.of(v);
            }
            to[x] = p;
        }
    }
    // Plain 32-bit files mostly leave the fourth byte zero: then it is no alpha.
    if (bits == 32 && !masked && !any_alpha)
        for (size_t i = 0, n = size_t(width) * static_cast<size_t>(height); i < n; ++i) data[i] |= 0xFF000000;
    return true;
}

// 32 bits per pixel, bottom-up, with a header that names the alpha mask so alpha survives.
bool encode_bmp(uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    // The 108-byte header, past the basic 40, carries the four channel masks and a colour space.
    constexpr uint32_t kHeader = 108;  // carries the channel masks
    const uint64_t data = uint64_t{width} * height * 4;
    // The whole file's size must fit the 32-bit size field, so larger pictures are refused.
    if (data + 14 + kHeader > 0xFFFFFFFF) return false;
    out.clear();
    out.reserve(static_cast<size_t>(data) + 14 + kHeader);
    out += "BM";
    put_le(out, static_cast<uint32_t>(data) + 14 + kHeader, 4);
    put_le(out, 0, 4);
    put_le(out, 14 + kHeader, 4);
    put_le(out, kHeader, 4);
    put_le(out, width, 4);
    put_le(out, height, 4);
    put_le(out, 1, 2);
    put_le(out, 32, 2);
    put_le(out, 3, 4);  // bit fields
    put_le(out, static_cast<uint32_t>(data), 4);
    put_le(out, 2835, 4);  // 72 dots per inch
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    // The red, green, blue and alpha masks match the 0xAARRGGBB words, so pixels are written out
    // unchanged.
    put_le(out, 0x00FF0000, 4);
    put_le(out, 0x0000FF00, 4);
    put_le(out, 0x000000FF, 4);
    put_le(out, 0xFF000000, 4);
    put_le(out, 0x73524742, 4);      // "sRGB"
    // 60 header bytes are written by now (40 basic, 16 of masks, 4 of colour space type), and 108
    // - 60 = 48 zero bytes complete the header.
    out.append(kHeader - 60, '\0');  // the colour space's end points and gamma
    // A positive height means bottom-up, so the last picture row goes first. `row-- > 0` visits
    // height - 1 down to 0 without wrapping the unsigned counter.
    for (uint32_t row = height; row-- > 0;)
        for (uint32_t x = 0; x < width; ++x) put_le(out, pixels[size_t{row} * width + x], 4);
    return true;
}

}  // namespace

// Decided only from leading bytes; input shorter than every signature is unknown. BMP needs only
// two matching bytes, so it is the loosest test.
Format format_of(std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG")) return Format::png;
    if (starts_with(bytes, "\xFF\xD8\xFF")) return Format::jpeg;
    if (starts_with(bytes, "BM")) return Format::bmp;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return Format::gif;
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)))
        return Format::tiff;
    return Format::unknown;
}

// Null means the codec can run: BMP, unknown data, or a library that is loaded (or loads now, on
// this first call). Otherwise it is the library's failure text, which lives as long as the library
// object.
const char* unavailable(Format format) {
    lazy_library::Library* const library = library_of(format);
    return library && !lazy_library::load(*library) ? library->failure.c_str() : nullptr;
}

// The library is loaded before any codec call, so a missing library answers false and the codec is
// never called.
bool decode(std::string_view bytes, Target& out) {
    const Format format = format_of(bytes);
    if (unavailable(format)) return false;
    switch (format) {
        case Format::png: return decode_png(bytes, out);
        case Format::jpeg: return decode_jpeg(bytes, out);
        case Format::bmp: return decode_bmp(bytes, out);
        case Format::gif: return decode_gif(bytes, out);
        case Format::tiff: return decode_tiff(bytes, out);
        case Format::unknown: return false;
    }
    // Reached only for a value outside the enum's named cases.
    return false;
}

// Sizes are checked here, so every encoder gets positive sides. `pixels` must hold width * height
// words in 0xAARRGGBB order, as each encoder reads them.
bool encode(Format format, uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    if (!fits(width, height) || unavailable(format)) return false;
    switch (format) {
        case Format::png: return encode_png(width, height, pixels, out);
        case Format::jpeg: return encode_jpeg(width, height, pixels, out);
        case Format::bmp: return encode_bmp(width, height, pixels, out);
        case Format::gif: return encode_gif(width, height, pixels, out);
        case Format::tiff: return encode_tiff(width, height, pixels, out);
        case Format::unknown: return false;
    }
    return false;
}

}  // namespace zub::image_codecs
