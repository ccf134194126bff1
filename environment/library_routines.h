// The C++ halves of library functions that programs call in loops: routines that the library's
// own functions (replace, rejoin, collect, split, extract, pad, sum, repend) call for their work,
// bound in environment/0090-library.zub and 0100-math.zub.
#pragma once

namespace zub::library_routines {

// Registers every routine by name. Once per start, with the other routines.
void register_routines();

}  // namespace zub::library_routines
