// Errors raised inside library code, on every road a library function's body runs: the error is
// reported at the program's call into the library (where, near, the calls down from it), however
// deep in the library it was raised, and also when a library guard caught it and raised it again.
// Library wrappers (a body that only hands the call's values to a routine, run from the call)
// check what their routines refuse.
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
lib-cut: lib-cut-typed: lib-mod: none
make object! [
    cut: make-routine 'split-values [series [any-string!] dlm [string! char! bitset!]]
    set 'lib-cut func [series dlm] [cut series dlm]
    set 'lib-cut-typed func [series [string! integer!] dlm [string! block!]] [cut series dlm]
    ints: make-routine 'mod-integers [a [any-type!] b [any-type!]]
    set 'lib-mod func [a b] [ints a b]
]
)";
const uint32_t kLibrarySize = sizeof kLibraryText - 1;
const embedded::Source kLibrarySources[] = {
    {"9000-library.zub", reinterpret_cast<const unsigned char*>(kLibraryText), &kLibrarySize}};

using LibraryErrors = RuntimeTest;

struct Case {
    const char* code;
    const char* answer;
};

// Each program's value as the console molds it.
void expect_answers(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const session::Outcome outcome = session::evaluate(c.code, false);
        EXPECT_TRUE(outcome.ok) << c.code << ": " << outcome.text;
        EXPECT_EQ(outcome.text, c.answer) << c.code;
    }
}

TEST_F(LibraryErrors, ReportedAtTheProgramsCall) {
    const boot::Extension extension{nullptr, kLibrarySources, 1};
    boot::start(&extension);
    expect_answers({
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
    });
    // Uncaught, the report names the call too.
    const session::Outcome uncaught = session::evaluate("lib-deep 1", false);
    EXPECT_FALSE(uncaught.ok);
    EXPECT_NE(uncaught.text.find("*** Where: lib-deep\n*** Near : lib-deep 1"), std::string::npos) << uncaught.text;
}

// lib-cut lets in values its routine refuses, lib-cut-typed types it refuses: the calls after the
// first, whose checks it settled, still hand the routine none of them. lib-mod's second value may
// be an operator, which its body's `ints a b` applies to a: looked for in the wrapper's own values.
TEST_F(LibraryErrors, WrappersCheckWhatTheirRoutinesRefuse) {
    const boot::Extension extension{nullptr, kLibrarySources, 1};
    boot::start(&extension);
    expect_answers({
        {"f: func [s d] [lib-cut s d] reduce [f \"a,b\" \",\" f \"c,d\" #\",\"]", "[[\"a\" \"b\"] [\"c\" \"d\"]]"},
        {"f: func [s d] [lib-cut s d] out: copy [] foreach v [\"a,b\" 1 \"c\"] [append/only out try [f v \",\"]] "
         "reduce [out/1 out/2/id out/3]",
         "[[\"a\" \"b\"] expect-arg [\"c\"]]"},
        {"f: func [s d] [lib-cut s d] out: copy [] foreach d [\",\" [x] #\",\"] [append/only out try [f \"a,b\" d]] "
         "reduce [out/1 out/2/id out/3]",
         "[[\"a\" \"b\"] expect-arg [\"a\" \"b\"]]"},
        {"f: func [s d] [lib-cut-typed s d] out: copy [] foreach v [\"a,b\" 1 \"c\"] [append/only out try [f v \",\"]] "
         "reduce [out/1 out/2/id out/3]",
         "[[\"a\" \"b\"] expect-arg [\"c\"]]"},
        {"f: func [s d] [lib-cut-typed s d] out: copy [] foreach d [\",\" [x]] [append/only out try [f \"a,b\" d]] "
         "reduce [out/1 out/2/id]",
         "[[\"a\" \"b\"] expect-arg]"},
        {"g: func [x y /local z] [z: 0 lib-mod x :y] reduce [g 7 3 g 7 2 select try [g 7 :+] (quote id)]",
         "[1 1 no-arg]"},
        // The operator in another slot of the caller's values than of the wrapper's.
        {"g: func [y x] [lib-mod x :y] reduce [g 3 7 select try [g :+ 7] (quote id) g 3 8]", "[1 no-arg 2]"},
    });
}

}  // namespace
}  // namespace zub
