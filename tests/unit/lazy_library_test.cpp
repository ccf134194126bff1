// Libraries opened at first use: the pointers that stand in for a library's functions are filled
// once and call it; a library that cannot be opened, or lacks a function, says which in the
// error, each time it is asked for.
#include "system/lazy_library.h"

#include <cstdlib>
#include <cstring>

#include "runtime/unicode.h"
#include "runtime_fixture.h"

namespace zub {
namespace {

// Two functions of the C library, standing in for a library's as the programs' files declare them.
#define LIBC_FUNCTIONS(X) X(strlen) X(atoi)
ZUB_LAZY_LIBRARY(g_libc, "libc.so.6", "the C library", LIBC_FUNCTIONS);

lazy_library::Library g_absent{"libzub-absent.so.0", "absent things", [](void*) -> const char* { return nullptr; }};
lazy_library::Library g_short{
    "libc.so.6", "short things", [](void* library) -> const char* {
        return platform::library_symbol(library, "zub_no_such_function") ? nullptr : "zub_no_such_function";
    }};

TEST(LazyLibrary, PointersCallTheLibraryOnceLoaded) {
    EXPECT_EQ(strlen, nullptr);  // nothing bound before the first use
    ASSERT_TRUE(lazy_library::load(g_libc));
    EXPECT_EQ(strlen("four"), 4u);  // the pointer, not the declaration it hides
    EXPECT_EQ(atoi("42"), 42);
    const auto bound = strlen;
    ASSERT_TRUE(lazy_library::load(g_libc));
    EXPECT_EQ(strlen, bound);
    EXPECT_TRUE(g_libc.failure.empty());
}

TEST(LazyLibrary, FailuresNameTheLibraryAndWhatItServes) {
    const struct {
        lazy_library::Library* library;
        const char* named[2];
    } cases[] = {
        {&g_absent, {"absent things", "libzub-absent.so.0"}},
        {&g_short, {"short things", "libc.so.6 has no zub_no_such_function"}},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round) {  // asked again, the same answer
            EXPECT_FALSE(lazy_library::load(*c.library));
            for (const char* part : c.named) EXPECT_NE(c.library->failure.find(part), std::string::npos) << part;
        }
    }
}

class LazyLibraryErrors : public RuntimeTest {};

TEST_F(LazyLibraryErrors, RequireRaisesNotHereWithTheFailure) {
    EXPECT_EQ(raised([] { lazy_library::require(g_absent); }), ErrorId::not_here);
    Cell arg = error::pending().args[0];
    ASSERT_TRUE(cell::is(arg, TypeId::string));
    const unicode::Converted text = unicode::string_to_utf8(arg);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data), text.size), g_absent.failure);
}

}  // namespace
}  // namespace zub
