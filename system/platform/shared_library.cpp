// dlopen(3) and dlsym(3). RTLD_NOW: a library short of a function fails here, at its first use,
// not later in the middle of a call; RTLD_LOCAL keeps its names out of the program's scope.
#include "system/platform/shared_library.h"

#include <dlfcn.h>

namespace zub::platform {

void* open_library(const char* name, std::string& reason) {
    void* const library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* const message = ::dlerror();
        reason = message ? message : name;
    }
    return library;
}

void* library_symbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace zub::platform
