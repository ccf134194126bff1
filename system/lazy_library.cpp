/*
 * Opens and binds a library at most once, keeps the reason when it cannot, and raises that reason
 * as an error on request.
 */
#include "system/lazy_library.h"

#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "runtime/error.h"

namespace zub::lazy_library {

bool load_slow(Library& library) {
    // One attempt only, even across threads: a failure is kept and never retried.
    std::call_once(library.once, [&library] {
        std::string reason;
        void* const opened = platform::open_library(library.file, reason);
        if (!opened) {
            library.failure = std::string(library.serves) + " (" + reason + ")";
            return;
        }
        if (const char* missing = library.bind(opened)) {
            library.failure = std::string(library.serves) + " (" + library.file + " has no " + missing + ")";
            return;
        }
        // The release pairs with the acquire in load, so a caller that sees ready also sees every
        // bound pointer.
        library.ready.store(true, std::memory_order_release);
    });
    return library.ready.load(std::memory_order_acquire);
}

void fire_unavailable(std::string_view failure) {
    stack::Rooted text(string::from_utf8(failure, false));
    error::fire(ErrorId::not_here, text.cell());
}

}  // namespace zub::lazy_library
