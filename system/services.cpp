// The datatypes name what they need from the system services in tables of their own
// (registry::provide, image::g_codecs); this fills them in.
#include "system/services.h"

#include "datatypes/actions.h"
#include "datatypes/image.h"
#include "datatypes/registry.h"
#include "system/files.h"
#include "system/image_codecs.h"
#include "system/lazy_library.h"
#include "system/url_io.h"

namespace zub::services {
namespace {

// A file's second name must be a file too: a url or a port names nothing a file can move to.
Cell file_rename(Cell from, Cell to) {
    if (!cell::is(to, TypeId::file)) raise_expect_arg(Slot::rename, to, 1);
    return files::rename(from, to);
}

// The datatypes' room for decoded pixels, as the codecs ask for it.
struct Room final : image_codecs::Target {
    image::PixelRoom room;
    void* context;
    Room(image::PixelRoom r, void* c) : room(r), context(c) {}
    uint32_t* pixels(uint32_t width, uint32_t height) noexcept override { return room(context, width, height); }
};

bool known(std::string_view bytes) { return image_codecs::format_of(bytes) != image_codecs::Format::unknown; }

// A codec whose library cannot be opened is an error naming it, not corrupt data.
void require_codec(image_codecs::Format format) {
    if (const char* failure = image_codecs::unavailable(format)) lazy_library::fire_unavailable(failure);
}

bool decode(std::string_view bytes, image::PixelRoom room, void* context) {
    require_codec(image_codecs::format_of(bytes));
    Room target(room, context);
    return image_codecs::decode(bytes, target);
}

bool encode(int32_t format, uint32_t width, uint32_t height, const uint32_t* pixels, std::string& out) {
    require_codec(static_cast<image_codecs::Format>(format));
    return image_codecs::encode(static_cast<image_codecs::Format>(format), width, height, pixels, out);
}

}  // namespace

void install() {
    image::g_codecs = {known, decode, encode};
    registry::provide(TypeId::url, {.open = url_io::open, .read = url_io::read, .write = url_io::write});
    registry::provide(TypeId::file, {.delete_ = files::remove,
                                     .query = files::query,
                                     .read = files::read,
                                     .rename = file_rename,
                                     .write = files::write});
}

}  // namespace zub::services
