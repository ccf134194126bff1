// Shared libraries opened when first used. A program that never fetches a URL, takes a digest,
// decodes an image or edits a line at a terminal does not pay the dynamic loader for libcurl,
// libcrypto, the codecs or libedit, nor for the forty libraries they need, at start-up.
//
// A file that calls such a library lists the functions it calls in an X-macro and declares them
// with ZUB_LAZY_LIBRARY in the namespace its code lives in: a pointer of each function's own name
// and type, which hides the library's declaration, so that the calls stay written as plain calls
// (and the header macros that expand to calls reach the pointers too). Nothing of the library is
// linked, so a call the list misses fails the link. Before its first call the file loads the
// library (`load` or `require`), which fills every pointer or reports why it cannot.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shared_library.h"

namespace zub::lazy_library {

struct Library {
    const char* file;    // its soname, as the loader looks it up
    const char* serves;  // what it is for, as the error names it: "HTTP", "PNG images"
    // Fills the pointers from the opened library; the name of a function it lacks, or null.
    const char* (*bind)(void* library);
    std::atomic<bool> ready{false};
    std::once_flag once{};
    std::string failure{};  // why it cannot be used, when it cannot
};

// Opens and binds the library the first time it is asked for; true when its functions can be
// called, else library.failure says why (asked again, the answer is the same). Raises nothing.
bool load_slow(Library& library);
inline bool load(Library& library) { return library.ready.load(std::memory_order_acquire) || load_slow(library); }

// As load, raising internal/not-here with the failure when the library cannot be used.
[[noreturn]] void fire_unavailable(std::string_view failure);
inline void require(Library& library) {
    if (!load(library)) fire_unavailable(library.failure);
}

}  // namespace zub::lazy_library

#define ZUB_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define ZUB_LAZY_BIND(name) \
    if (!(name = reinterpret_cast<decltype(name)>(::zub::platform::library_symbol(library, #name)))) return #name;
// Declares the pointers of FUNCTIONS (an X-macro over the function names) and the Library `var`
// that fills them.
#define ZUB_LAZY_LIBRARY(var, file, serves, FUNCTIONS)   \
    FUNCTIONS(ZUB_LAZY_POINTER)                          \
    ::zub::lazy_library::Library var {                   \
        file, serves, [](void* library) -> const char* { \
            FUNCTIONS(ZUB_LAZY_BIND)                     \
            return nullptr;                              \
        }                                                \
    }
