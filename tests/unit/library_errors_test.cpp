// Errors raised inside library code, on every road a library function's body runs: the error is
// reported at the program's call into the library (where, near, the calls down from it), however
// deep in the library it was raised, and also when a library guard caught it and raised it again.
#include <gtest/gtest.h>

#include "boot/boot.h"
#include "boot/session.h"
#include "datatypes/function.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

// Library functions of a test's own, made at start-up as the environment's are. lib-branch's body
// opens with a conditional: once called, its calls read it without a frame, then walk the branch.
constexpr char kLibraryText[] = R"(Zub []
lib-branch: func [x] [either x [1 + "a"] [0]]
lib-plain: func [x /local y] [y: x y + "a"]
lib-deep: func [x] [lib-plain lib-branch false]
lib-again: func [x /local e] [e: try [lib-branch x] do e]
lib-run: func [code] [do code]
lib-call: func [f] [f 1]
)";
const uint32_t kLibrarySize = sizeof kLibraryText - 1;
const embedded::Source kLibrarySources[] = {
    {"9000-library.zub", reinterpret_cast<const unsigned char*>(kLibraryText), &kLibrarySize}};

using LibraryErrors = RuntimeTest;

TEST_F(LibraryErrors, ReportedAtTheProgramsCall) {
    const boot::Extension extension{nullptr, kLibrarySources, 1};
    boot::start(&extension);
    const struct {
        const char* code;
        const char* answer;
    } cases[] = {
        {"e: try [lib-branch true] reduce [e/where e/near select e 'stack]",
         "[lib-branch [lib-branch true] [lib-branch]]"},
        {"loop 2 [lib-branch false] e: try [lib-branch true] reduce [e/where e/near select e 'stack]",
         "[lib-branch [lib-branch true] [lib-branch]]"},
        {"e: try [x: 1 lib-plain 2] reduce [e/where e/near select e 'stack]", "[lib-plain [lib-plain 2] [lib-plain]]"},
        {"e: try [lib-deep 1] reduce [e/where e/near select e 'stack]", "[lib-deep [lib-deep 1] [lib-deep]]"},
        {"e: try [lib-again true] reduce [e/where e/near select e 'stack]", "[lib-again [lib-again true] [lib-again]]"},
        {"f: func [n] [lib-branch n] e: try [f true] reduce [e/where e/near select e 'stack]",
         "[lib-branch [lib-branch n] [f lib-branch]]"},
        // The program's code that the library runs or calls is the program's.
        {"e: try [lib-run [1 + none]] reduce [e/where e/near select e 'stack]", "[+ [1 + none] [lib-run]]"},
        {"e: try [lib-call func [n] [n + none]] reduce [e/where e/near select e 'stack]",
         "[+ [n + none] [lib-call f]]"},
        {"e: try [lib-run [lib-plain 1]] reduce [e/where e/near select e 'stack]",
         "[lib-plain [lib-plain 1] [lib-run lib-plain]]"},
    };
    for (const auto& c : cases) {
        const session::Outcome outcome = session::evaluate(c.code, false);
        EXPECT_TRUE(outcome.ok) << c.code << ": " << outcome.text;
        EXPECT_EQ(outcome.text, c.answer) << c.code;
    }
    // Uncaught, the report names the call too.
    const session::Outcome uncaught = session::evaluate("lib-deep 1", false);
    EXPECT_FALSE(uncaught.ok);
    EXPECT_NE(uncaught.text.find("*** Where: lib-deep\n*** Near : lib-deep 1"), std::string::npos) << uncaught.text;
}

}  // namespace
}  // namespace zub
