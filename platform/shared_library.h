// Shared libraries opened at run time (dlopen), for the facilities a program may never use: HTTP,
// digests, image codecs, line editing. Raises nothing: the caller decides what a failure means.
#pragma once

#include <string>

namespace zub::platform {

// Opens the library by its file name (a soname such as "libcurl.so.4", looked up as the loader
// looks up a program's own libraries), binding its functions now. Null when it cannot be opened,
// with the loader's message in `reason`. A library is opened once however often it is asked for.
void* open_library(const char* name, std::string& reason);

// The address of the function or variable `name` in the library or the libraries it needs; null
// when none of them has it.
void* library_symbol(void* library, const char* name);

}  // namespace zub::platform
