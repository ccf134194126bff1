// The environment as start-up leaves it: what the language cannot see of its functions.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "boot/boot.h"
#include "boot/session.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/object.h"
#include "evaluator/interp.h"
#include "evaluator/native_args.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

Cell eval(std::string_view text) {
    const NodeId code =
        lexer::load(reinterpret_cast<const std::byte*>(text.data()), static_cast<uint32_t>(text.size()));
    stack::push(cell::series(TypeId::block, code));
    EXPECT_EQ(interp::eval(stack::top_cell(), true), Status::normal);
    return stack::top_cell();
}

class Environment : public RuntimeTest {
  protected:
    void SetUp() override { boot::start(); }
    static Cell global(const char* name) { return *context::get(RuntimeTest::word(name)); }
};

// Library code is reported as one call: every function and routine start-up made carries the
// bit, those inside the system object too, and nothing a program makes afterwards does.
TEST_F(Environment, LibraryCodeCarriesTheSystemBit) {
    for (const char* name : {"probe", "attempt", "to-string", "sum", "clock", "as-color", "block?", "exists?"})
        EXPECT_TRUE(global(name).header & function::kSystem) << name;
    const Cell handler = eval("get in system/options 'on-change*");
    EXPECT_TRUE(handler.header & function::kSystem);
    EXPECT_FALSE(eval("func [a] [a]").header & function::kSystem);
    EXPECT_FALSE(eval("make function! [[a] [a]]").header & function::kSystem);
}

// The option's handler drives the float text's switch, which no language value shows directly.
TEST_F(Environment, FloatPrettyOptionDrivesTheSwitch) {
    EXPECT_TRUE(float_::pretty());
    eval("system/options/float/pretty?: false");
    EXPECT_FALSE(float_::pretty());
    eval("system/options/float/full?: true system/options/float/pretty?: 1");
    EXPECT_TRUE(float_::pretty());
}

// A program's extension adds its routines and its sources after the environment's: the source
// binds the routine by name and its definitions are library code like the environment's.
Status twice(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    return args.done(cell::integer(2 * cell::as_integer(args[0])));
}

constexpr char kExtensionText[] = "Zub [] twice: make-routine 'twice [n [integer!]] doubled: func [n] [twice n]";
const uint32_t kExtensionSize = sizeof kExtensionText - 1;
const embedded::Source kExtensionSources[] = {
    {"9000-test.zub", reinterpret_cast<const unsigned char*>(kExtensionText), &kExtensionSize}};

using Extension = RuntimeTest;

TEST_F(Extension, RunsAfterTheEnvironment) {
    const boot::Extension extension{[] { (void)function::add_routine("twice", twice); }, kExtensionSources, 1};
    boot::start(&extension);
    EXPECT_EQ(cell::as_integer(eval("doubled 21")), 42);
    EXPECT_TRUE(context::get(word("doubled"))->header & function::kSystem);
    EXPECT_TRUE(cell::is(*context::get(word("make-routine")), TypeId::unset));
}

// A C++ exception escaping a routine or native (a fault of the runtime, such as a vector asked
// for a negative length) is a Zub error that a try catches, and the top level reports: never an
// abort of the process.
Status fault(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    switch (cell::as_integer(args[0])) {
        case 1: throw std::length_error("vector::_M_range_insert");
        case 2: throw std::bad_alloc();
        default: throw std::out_of_range("test fault");
    }
}

constexpr char kFaultText[] = "Zub [] fault: make-routine 'fault [n [integer!]]";
const uint32_t kFaultSize = sizeof kFaultText - 1;
const embedded::Source kFaultSources[] = {
    {"9000-fault.zub", reinterpret_cast<const unsigned char*>(kFaultText), &kFaultSize}};

TEST_F(Extension, StrayCppExceptionsBecomeErrors) {
    const boot::Extension extension{[] { (void)function::add_routine("fault", fault); }, kFaultSources, 1};
    boot::start(&extension);
    const struct {
        const char* code;
        const char* answer;
    } cases[] = {
        {"e: try [fault 1] e/id", "no-memory"},
        {"e: try [fault 2] e/id", "no-memory"},
        {"e: try [fault 3] reduce [e/id e/arg1]", "[limit-hit \"test fault\"]"},
        // The stacks are whole afterwards: the program goes on.
        {"b: [1 2] loop 3 [try [fault 1]] append b 3", "[1 2 3]"},
    };
    for (const auto& c : cases) {
        const session::Outcome outcome = session::evaluate(c.code, false);
        EXPECT_TRUE(outcome.ok) << c.code << ": " << outcome.text;
        EXPECT_EQ(outcome.text, c.answer) << c.code;
    }
    const session::Outcome uncaught = session::evaluate("fault 3", false);
    EXPECT_FALSE(uncaught.ok);
    EXPECT_EQ(uncaught.error, ErrorId::limit_hit);
    EXPECT_NE(uncaught.text.find("internal limit reached: \"test fault\""), std::string::npos) << uncaught.text;
}

}  // namespace
}  // namespace zub
