// The callable values: native!, action! and op! made from the tables, function! specs, their
// locals, construction, reflection and text, and routine! with its registry.
#include "datatypes/function.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/lexer/lexer.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/unicode.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

// Native, Op and Routine derive from this fixture, so every test below starts with the datatype
// words set.
class Function : public RuntimeTest {
  protected:
    // The environment gives the datatype words their values; type blocks need them.
    void SetUp() override {
        RuntimeTest::SetUp();
        // Ids run from 1 through kTypeCount inclusive. Each type's word gets a datatype cell of
        // its own id, and id 0 gets no word.
        for (int id = 1; id <= kTypeCount; ++id) {
            const TypeId type = static_cast<TypeId>(id);
            context::set(words::type_word(type), cell::make(TypeId::datatype, static_cast<uint32_t>(type)));
        }
    }
    // The values of a text, as a block at its head.
    static Cell load(const std::string& text) {
        return cell::series(TypeId::block, lexer::load(reinterpret_cast<const std::byte*>(text.data()),
                                                       static_cast<uint32_t>(text.size())));
    }
    static std::string text(Cell s) {
        const unicode::Converted c = unicode::string_to_utf8(s);
        return std::string(reinterpret_cast<const char*>(c.data), c.size);
    }
    // With only true the outer brackets are left out, which lets the CollectLocals checks compare
    // a spec with a bare word list. Output is capped at 1 << 20.
    static std::string mold(Cell value, bool only = false) {
        const NodeId out = series::alloc_with_unit(16, 1);
        registry::actions(cell::type(value)).mold(value, out, MoldFlags{only, false, true, 0}, 1 << 20);
        return text(cell::series(TypeId::string, out));
    }
    static std::string form(Cell value) {
        const NodeId out = series::alloc_with_unit(16, 1);
        registry::actions(cell::type(value)).form(value, out, 1 << 20);
        return text(cell::series(TypeId::string, out));
    }
    // A datatype cell of the same type goes with the spec to that type's make action.
    static Cell make(TypeId type, Cell spec) {
        return registry::actions(type).make(type, cell::make(TypeId::datatype, static_cast<uint32_t>(type)), spec);
    }
    // Each part is wrapped in brackets, so func("a", "a") loads [a] [a]: one block holding the
    // spec and body blocks.
    static Cell func(const std::string& spec, const std::string& body) {
        return make(TypeId::function, load("[" + spec + "] [" + body + "]"));
    }
    static Cell reflect(Cell value, const char* field) {
        return registry::actions(cell::type(value)).reflect(value, symbol::make(field));
    }
    // The error id a call raises, or "none".
    template <typename Call>
    static std::string error_of(Call call) {
        try {
            call();
        } catch (const Thrown&) {
            return std::string(error::id_word(error::pending().id));
        }
        return "none";
    }
};

// The trace flags a spec gives the function; what specs may hold is in tests/lang/evaluator/calls.zub.
TEST_F(Function, SpecTraceFlags) {
    struct Case {
        const char* spec;
        uint32_t flags;
    };
    // Both words in the leading block set both bits. An unknown word there gives no bits and no
    // error, and a spec with no leading block gives 0.
    const Case cases[] = {
        {"[trace] a", cell_flag::function_trace},
        {"[no-trace] a", cell_flag::function_no_trace},
        {"[trace no-trace] a", cell_flag::function_trace | cell_flag::function_no_trace},
        {"[foo] a", 0},
        {"a [integer!] \"doc\" b", 0},
    };
    for (const Case& c : cases) {
        uint32_t flags = 0;
        // flags is assigned inside the call, so if validate_spec throws, flags stays 0 and the
        // error id shows instead of none.
        EXPECT_EQ(error_of([&] { flags = function::validate_spec(load(c.spec)); }), "none") << c.spec;
        EXPECT_EQ(flags, c.flags) << c.spec;
    }
}

TEST_F(Function, CollectLocals) {
    struct Case {
        const char* spec;
        const char* body;
        const char* result;
    };
    // Set-words at any depth, parens included, are collected, and so are the loop words of foreach
    // and repeat. Words already in the spec, the word local, a get-word after remove-each and
    // names after /extern are not collected.
    const Case cases[] = {
        {"", "x: 1 foreach [k v] data [] repeat i 3 []", "x k v i"},
        {"a", "x: 1 foreach [k v] data [] repeat i 3 []", "a /local x k v i"},
        {"x", "x: 1 y: 2 y: 3", "x /local y"},        // each word once, none of the function spec's
        {"a /local b", "b: 1 c: 2", "a /local b c"},  // the existing /local grows
        {"a", "a: 1", "a"},                           // nothing collected, nothing added
        {"a", "local: 1", "a"},
        {"a", "foreach w s [] remove-each :v s [] (z: 1)", "a /local w z"},
        {"a", "foreach [:k 'v] s [[y: 1]]", "a /local k v y"},
        {"a /extern y", "x: 1 y: 2", "a /local x"},             // the /extern section goes
        {"a /extern y /local z", "x: 1 y: 2", "a /local z x"},  // ... its locals stay
        {"a /extern y \"doc\" [b] :c", "c: y: 1", "a"},
    };
    for (const Case& c : cases) {
        const Cell spec = load(c.spec);
        // collect_locals edits the spec block in place, and molding it without brackets shows the
        // result.
        function::collect_locals(spec, load(c.body));
        std::string got = mold(spec, true);
        // An empty spec grows a /local section from nothing, so the expected text gains /local in
        // front. The first case molds as /local x k v i.
        if (std::string(c.spec).empty()) {
            EXPECT_EQ(got, std::string("/local ") + c.result) << c.body;
        } else {
            EXPECT_EQ(got, c.result) << c.spec << " | " << c.body;
        }
    }
    // A value after /extern that is not a word is refused with bad-func-extern.
    EXPECT_EQ(error_of([&] { function::collect_locals(load("a /extern 1"), load("")); }), "bad-func-extern");
}

TEST_F(Function, CountLocalSlots) {
    const Cell spec = load("a /r b /local c d");
    // Here the count for the spec is 3. For a one-word spec without /local, the result is -1 when
    // the third argument is true and 0 when it is false.
    EXPECT_EQ(function::count_local_slots(spec.w2, 0, true), 3);
    EXPECT_EQ(function::count_local_slots(load("a").w2, 0, true), -1);
    EXPECT_EQ(function::count_local_slots(load("a").w2, 0, false), 0);
}

TEST_F(Function, RefinementDefaults) {
    // Stack positions are taken before and after the push, so the checks hold whatever the fixture
    // left on the stack.
    const uint32_t before = stack::index_of(stack::g_top);
    function::push_refinement_defaults(3);
    ASSERT_EQ(stack::index_of(stack::g_top), before + 3);
    // The first pushed default is logic false and the third is none; the second is not checked.
    EXPECT_TRUE(cell::is(stack::at(before), TypeId::logic) && !cell::as_logic(stack::at(before)));
    EXPECT_TRUE(cell::is(stack::at(before + 2), TypeId::none));
}

TEST_F(Function, MakeValidatesAndBuilds) {
    const Cell f = func("a [integer!] /local b", "b: a + 1");
    ASSERT_TRUE(cell::is(f, TypeId::function));
    // The mold puts the spec and body blocks side by side with no space between them, while form
    // gives only a placeholder.
    EXPECT_EQ(mold(f), "func [a [integer!] /local b][b: a + 1]");
    EXPECT_EQ(form(f), "?function?");
    // The context holds the function spec's names and the function as owner; the body is bound to it.
    const NodeId context = function::context_of(f);
    EXPECT_EQ(context::word_count(context), 3u);  // a, local, b: /local takes a slot too
    // The owner slot holds the function itself, matched by w3.
    EXPECT_EQ(context::owner_of(context).w3, f.w3);
    const Cell body = function::more_at(f, function::kBody);
    // The body's first cell, b:, points at the function context, so binding happened at make.
    EXPECT_EQ(memory::buffer(body.w2)->cells()[0].w1, context);
    // A function made from text has no native code, so kCode stays unset.
    EXPECT_TRUE(cell::is(function::more_at(f, function::kCode), TypeId::unset));

    // Each of these is refused with bad-func-def: a block of one part, a body that is not a block,
    // a spec that is not a block, and a value that is not a block at all.
    const char* bad[] = {"[a]", "[[a] 1]", "[a [b]]", "1"};
    for (const char* value : bad) {
        // "1" is passed as a bare integer rather than loaded, since loading it would give a block.
        const Cell v = std::string(value) == "1" ? cell::integer(1) : load(value);
        EXPECT_EQ(error_of([&] { make(TypeId::function, v); }), "bad-func-def") << value;
    }
    // A name repeated in the spec is refused as dup-vars.
    EXPECT_EQ(error_of([&] { func("a a", ""); }), "dup-vars");
    EXPECT_EQ(error_of([&] { func("[trace] a", ""); }), "none");
    EXPECT_TRUE(func("[trace] a", "").header & cell_flag::function_trace);
}

TEST_F(Function, BodyIsCopiedDeeplyAndTheSpecFromItsHead) {
    const Cell source = load("[a b] [a [b]]");
    const Cell spec = block::abs_at(source, 0);
    Cell body = block::abs_at(source, 1);
    const Cell f = make(TypeId::function, source);
    // The body is copied: the function's node differs from the caller's, and changing the caller's
    // block after make leaves the mold as it was.
    EXPECT_NE(function::more_at(f, function::kBody).w2, body.w2);
    memory::buffer(body.w2)->cells()[0] = cell::integer(9);  // the caller's block changes later
    EXPECT_EQ(mold(f), "func [a b][a [b]]");
    // f.w2 names the function's spec, which also differs from the caller's spec block.
    EXPECT_NE(f.w2, spec.w2);  // its own spec: the caller's block may change too

    Cell tail_spec = load("x a b");
    // w1 is the block's position, so this spec value starts past x. Yet push copies from the head,
    // as the mold below shows.
    tail_spec.w1 = 1;
    (void)function::push(tail_spec, cell::none(), 0, 0, 0, function::kSystem);
    const Cell g = stack::top_cell();
    stack::pop(1);
    EXPECT_NE(g.w2, tail_spec.w2);
    EXPECT_EQ(mold(g), "func [x a b] none");  // a copy from the head; no body molds as none
    // The flags argument kSystem lands in the header.
    EXPECT_TRUE(g.header & function::kSystem);
}

TEST_F(Function, Reflect) {
    const Cell f = func("a /r b", "a");
    // Reflection gives the spec and body as written. words lists the argument words with the
    // refinement as a plain word, each bound to the context at its slot, so b is at index 2.
    EXPECT_EQ(mold(reflect(f, "spec")), "[a /r b]");
    EXPECT_EQ(mold(reflect(f, "body")), "[a]");
    const Cell words = reflect(f, "words");
    EXPECT_EQ(mold(words), "[a r b]");
    EXPECT_EQ(memory::buffer(words.w2)->cells()[2].w1, function::context_of(f));
    EXPECT_EQ(memory::buffer(words.w2)->cells()[2].w3, 2u);
    // A function's values cannot be reflected; asking for them raises not-done.
    EXPECT_EQ(error_of([&] { reflect(f, "values"); }), "not-done");
}

TEST_F(Function, FunctionsEqualOnlyThemselves) {
    const Cell f = func("a", "a"), g = func("a", "a");
    const CompareFn compare = registry::actions(TypeId::function).compare;
    // Equality is identity: two functions with the same spec and body differ. Another type is not
    // comparable, and neither is any ordering.
    EXPECT_EQ(compare(f, f, op_equal), 0);
    EXPECT_NE(compare(f, g, op_equal), 0);
    EXPECT_EQ(compare(f, cell::integer(1), op_equal), kNotComparable);
    EXPECT_EQ(compare(f, g, op_lesser), kNotComparable);
}

class Native : public Function {};

TEST_F(Native, MakeTakesASpecAndAFilledIndex) {
    struct Case {
        TypeId type;
        const char* spec;
        const char* error;
    };
    // The accepted native indexes run out at 1 and 108, while 0, 109, 121 and -1 are refused.
    // Actions are accepted at 62 and refused at 63 and 0. The value must be a spec block followed
    // by exactly one integer.
    const Case cases[] = {
        {TypeId::native, "[[a] 1]", "none"},
        {TypeId::native, "[[a] 108]", "none"},
        {TypeId::native, "[[a] 0]", "bad-make-arg"},
        {TypeId::native, "[[a] 109]", "bad-make-arg"},
        {TypeId::native, "[[a] 121]", "bad-make-arg"},
        {TypeId::native, "[[a] -1]", "bad-make-arg"},
        {TypeId::native, "[[a]]", "bad-make-arg"},
        {TypeId::native, "[[a] 1 2]", "bad-make-arg"},
        {TypeId::native, "[[a] \"1\"]", "bad-make-arg"},
        {TypeId::native, "[a 1]", "bad-make-arg"},
        {TypeId::action, "[[a] 62]", "none"},
        {TypeId::action, "[[a] 63]", "bad-make-arg"},
        {TypeId::action, "[[a] 0]", "bad-make-arg"},
    };
    // Each case text loads as a block holding one block, so abs_at 0 takes the block that make
    // receives.
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { make(c.type, block::abs_at(load(c.spec), 0)); }), c.error) << c.spec;
    // A value that is not a block is refused the same way.
    EXPECT_EQ(error_of([&] { make(TypeId::native, cell::integer(1)); }), "bad-make-arg");
}

TEST_F(Native, ReflectMoldFormAndCompare) {
    const Cell n = make(TypeId::native, block::abs_at(load("[[\"doc\" a [block!]] 84]"), 0));
    // A native's body is its table index, 84 here, and its words cannot be reflected.
    EXPECT_EQ(cell::as_integer(reflect(n, "body")), 84);
    EXPECT_EQ(mold(reflect(n, "spec")), "[\"doc\" a [block!]]");
    EXPECT_EQ(error_of([&] { reflect(n, "words"); }), "not-done");
    // The mold leaves the index out and shows only the spec.
    EXPECT_EQ(mold(n), "make native! [[\"doc\" a [block!]]]");
    EXPECT_EQ(form(n), "?native?");
    const Cell a = make(TypeId::action, block::abs_at(load("[[a] 11]"), 0));
    EXPECT_EQ(mold(a), "make action! [[a]]");
    EXPECT_EQ(form(a), "?action?");
    EXPECT_EQ(cell::as_integer(reflect(a, "body")), 11);  // inherited from native!

    const Cell same = make(TypeId::native, block::abs_at(load("[[b] 84]"), 0));
    const Cell other = make(TypeId::native, block::abs_at(load("[[a] 85]"), 0));
    const CompareFn compare = registry::actions(TypeId::native).compare;
    // Natives compare by index alone: a different spec with index 84 is equal, and index 85 gives
    // -1. Other types and orderings are not comparable.
    EXPECT_EQ(compare(n, same, op_equal), 0);
    EXPECT_EQ(compare(n, other, op_equal), -1);
    EXPECT_EQ(compare(n, a, op_equal), kNotComparable);
    EXPECT_EQ(compare(n, other, op_greater), kNotComparable);
}

// An op! can be made from the built-in table's specs: a two-argument native and action.
TEST_F(Native, OpFromTheBuiltInSpecs) {
    const Cell spec_of_equal = natives::spec(natives::index_of(natives::Native::equal_q));
    // A native cell built by hand from the table, with its index in w1 and the table's spec node
    // in w2.
    const Cell equal = cell::make(TypeId::native, natives::index_of(natives::Native::equal_q), spec_of_equal.w2, 0);
    const Cell op = make(TypeId::op, equal);
    // The header's low byte holds the op type, and bits 16 to 23 keep the type the op was made
    // from.
    EXPECT_EQ(op.header & 0xFF, static_cast<uint32_t>(TypeId::op));
    EXPECT_EQ((op.header >> 16) & 0xFF, static_cast<uint32_t>(TypeId::native));
    // The op reflects the native's index as its body, 25 here.
    EXPECT_EQ(cell::as_integer(reflect(op, "body")), 25);
    EXPECT_EQ(form(op), "?op?");
    EXPECT_EQ(mold(op).substr(0, 11), "make op! [[");
    // The add action is built by hand from its index 11 and the action spec of Slot::add.
    const Cell add = cell::make(TypeId::action, 11, natives::action_spec(Slot::add).w2, 0);
    EXPECT_EQ(error_of([&] { make(TypeId::op, add); }), "none");
    const Cell if_ = cell::make(TypeId::native, 1, natives::spec(1).w2, 0);
    EXPECT_EQ(error_of([&] { make(TypeId::op, if_); }), "none");  // cond and then-blk: two
    // This native's spec is refused with bad-op-spec, unlike the two-argument specs above.
    const Cell either = cell::make(TypeId::native, 3, natives::spec(3).w2, 0);
    EXPECT_EQ(error_of([&] { make(TypeId::op, either); }), "bad-op-spec");
}

class Op : public Function {};

TEST_F(Op, MakeCountsTwoArguments) {
    struct Case {
        const char* spec;
        const char* error;
    };
    // An op needs exactly two arguments, so a refinement or a third argument is refused. The first
    // argument must be a plain word, while the second may be a get-word or lit-word. Docs, types,
    // return: and /local are allowed.
    const Case cases[] = {
        {"a b", "none"},
        {"a b /local c", "none"},
        {"a b /only", "bad-op-spec"},
        {"a b c", "bad-op-spec"},
        {"a", "bad-op-spec"},
        {":a b", "bad-op-spec"},
        {"'a b", "bad-op-spec"},
        {"a :b", "none"},
        {"a 'b", "none"},
        {"\"doc\" a [integer!] \"x\" b [integer!] return: [integer!]", "none"},
        {"a b /extern c", "none"},
    };
    for (const Case& c : cases) {
        Cell f;
        if (std::string(c.spec).find("/extern") != std::string::npos) {
            (void)function::push(load(c.spec), cell::none(), 0, 0, 0, 0);  // not a spec make accepts
            // push leaves the new function on the stack. It is copied out and popped so the stack
            // returns to where it was.
            f = stack::top_cell();
            stack::pop(1);
        } else {
            f = func(c.spec, "");
        }
        EXPECT_EQ(error_of([&] { make(TypeId::op, f); }), c.error) << c.spec;
    }
    // A non-function value is refused with invalid-type, and the pending error's first argument
    // carries the refused type, integer.
    EXPECT_EQ(error_of([&] { make(TypeId::op, cell::integer(1)); }), "invalid-type");
    EXPECT_EQ(static_cast<TypeId>(error::pending().args[0].w1), TypeId::integer);
}

TEST_F(Op, FromAFunctionKeepsTheFunction) {
    const Cell f = func("a b", "a + b");
    const Cell op = make(TypeId::op, f);
    // The type bits record function as the source.
    EXPECT_EQ((op.header >> 16) & 0xFF, static_cast<uint32_t>(TypeId::function));
    // Making the op leaves, in f's own kOpSelf slot, a cell whose w3 matches f's.
    EXPECT_EQ(function::more_at(f, function::kOpSelf).w3, f.w3);
    EXPECT_EQ(mold(reflect(op, "body")), "[a + b]");
    EXPECT_EQ(mold(reflect(op, "spec")), "[a b]");
    // The op reflects and molds through the function it wraps.
    EXPECT_EQ(mold(op), "make op! func [a b][a + b]");
    // Two ops made from the same function compare equal; one made from a different function does
    // not.
    EXPECT_EQ(registry::actions(TypeId::op).compare(op, make(TypeId::op, f), op_equal), 0);
    EXPECT_NE(registry::actions(TypeId::op).compare(op, make(TypeId::op, func("a b", "")), op_equal), 0);
}

class Routine : public Function {
  protected:
    // Writes 42 into the first argument slot and returns normal; the pointer it is given is not
    // read.
    static Status answer(const int32_t*) {
        *stack::args() = cell::integer(42);
        return Status::normal;
    }
    // The registry is cleared after each test so that indexes from one test do not carry into the
    // next.
    void TearDown() override {
        function::reset_routines();
        Function::TearDown();
    }
};

TEST_F(Routine, RegistryByName) {
    const uint32_t a = function::add_routine("answer", answer);
    EXPECT_EQ(function::find_routine("answer"), a);
    // An unknown name gives 0. routine_entry of 0, or of an index past the last one added, gives
    // nullptr.
    EXPECT_EQ(function::find_routine("question"), 0u);
    EXPECT_EQ(function::add_routine("answer", answer), a);  // again: same index
    EXPECT_EQ(function::routine_entry(a), answer);
    EXPECT_EQ(function::routine_entry(0), nullptr);
    EXPECT_EQ(function::routine_entry(a + 1), nullptr);
}

TEST_F(Routine, PushKeepsArityFlagAndCode) {
    const uint32_t code = function::add_routine("answer", answer);
    (void)function::push_routine(load("a [integer!] b /local c"), cell::none(), code, 0, true);
    // push_routine leaves the routine on the stack, where it is read and then popped.
    const Cell r = stack::top_cell();
    stack::pop(1);
    EXPECT_TRUE(cell::is(r, TypeId::routine));
    // The arity is packed in the header under kArityMask and shifted down by kArityShift.
    const auto arity = [](const Cell& c) { return (c.header & function::kArityMask) >> function::kArityShift; };
    EXPECT_EQ(arity(r), 3u);  // every word! of the function spec
    EXPECT_TRUE(r.header & function::kRoutineFlag);
    // kCode holds the registry index the routine was pushed with, and kCode2 stays unset.
    EXPECT_EQ(cell::as_integer(function::more_at(r, function::kCode)), static_cast<int32_t>(code));
    EXPECT_TRUE(cell::is(function::more_at(r, function::kCode2), TypeId::unset));
    EXPECT_EQ(mold(r), "routine [a [integer!] b /local c] none");
    EXPECT_EQ(form(r), "?routine?");
    EXPECT_EQ(mold(reflect(r, "spec")), "[a [integer!] b /local c]");  // inherited from function!
    // A routine cannot be made from a spec-and-body block: make refuses with expect-arg.
    EXPECT_EQ(error_of([&] { make(TypeId::routine, load("[a] [b]")); }), "expect-arg");
    const Cell op = make(TypeId::op, r);
    EXPECT_EQ((op.header >> 16) & 0xFF, static_cast<uint32_t>(TypeId::routine));
    EXPECT_EQ(arity(op), 3u);  // the arity bits survive the retyping
}

}  // namespace
}  // namespace zub

namespace zub {
namespace {

// A collection keeps what a function value reaches (spec, body, context) and the built-in specs.
TEST_F(Function, CollectionKeepsFunctionsAndTheBuiltInSpecs) {
    (void)function::push(load("a /local b"), load("b: a [nested]"), 0, 0, 0, 0);
    // These loads are referenced by nothing, which leaves garbage for the cycle to reclaim.
    for (int i = 0; i < 1000; ++i) (void)load("garbage [1 2 3] \"text\"");
    // The collector is enabled just around one forced cycle and switched off again afterwards.
    collector::g_state.enabled = true;
    collector::do_cycle();
    collector::g_state.enabled = false;
    // The function pushed earlier is still on the stack, and its spec, body and nested block read
    // back whole.
    EXPECT_EQ(mold(stack::top_cell()), "func [a /local b][b: a [nested]]");
    // The built-in spec table survives too: the doc string of native 8 still reads back.
    EXPECT_EQ(mold(natives::spec(8), true).substr(0, 30), "\"Evaluates the body a number o");
    EXPECT_EQ(natives::shape(107).fixed, 2);
}

}  // namespace
}  // namespace zub
