// dlopen(3) and dlsym(3). RTLD_NOW: a library short of a function fails here, at its first use,
// not later in the middle of a call. RTLD_GLOBAL: its names join the program's scope, as a linked
// library's do; GTK finds types by their functions' names there (GtkBuilder's font chooser looks up
// pango_font_family_get_type), and its own modules bind to what is loaded.
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace zub::platform {

void* open_library(const char* name, std::string& reason) {
    void* const library = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* const message = ::dlerror();
        reason = message ? message : name;
    }
    return library;
}

void* library_symbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace zub::platform
