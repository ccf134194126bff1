// The C++ halves of library functions that programs call in loops: routines that the library's
// own functions (replace, rejoin, collect, split, extract, pad, sum, average, repend, mod,
// empty?, dirize, clean-path, split-path) call for their work, bound where those functions are
// defined in environment/.
#pragma once

namespace zub::library_routines {

// Registers every routine by name. Once per start, with the other routines.
void register_routines();

}  // namespace zub::library_routines
