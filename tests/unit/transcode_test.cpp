// transcode over binary! sources, which the language cannot write yet: the byte-order mark, byte
// positions for /next and /part, and the limit that must match the source's type.
#include <cstring>

#include "datatypes/stack.h"
#include "evaluator/natives.h"
#include "runtime/error.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

class Transcode : public RuntimeTest {
  protected:
    enum Refinement { kNext, kOne, kPrescan, kScan, kPart, kInto, kTrace, kCount };

    // Copies `text` up to its first NUL into a new byte node, so a source can never hold a zero
    // byte; `index` sets where the binary! value starts.
    static Cell bytes(const char* text, uint32_t index = 0) {
        const auto n = static_cast<uint32_t>(std::strlen(text));
        const NodeId node = memory::alloc_bytes(n);
        series::append_bytes(node, text, n);
        return cell::series(TypeId::binary, node, index);
    }

    // Calls transcode with the refinements listed; /part takes `part`.
    static Cell run(Cell source, std::initializer_list<Refinement> present, Cell part = cell::none()) {
        // The native runs inside its own call frame, and its refinement flags and pushed arguments
        // are read from it.
        stack::Call call(stack::FrameType::native, word("transcode"));
        int32_t refinements[kCount];
        // A refinement stays -1 when absent; present ones get 0, and /part gets 1.
        for (int32_t& r : refinements) r = -1;
        for (Refinement r : present) refinements[r] = r == kPart ? 1 : 0;
        // Four argument cells are pushed whatever the refinements: the source, the /part argument
        // (none when unused), and two none cells.
        stack::push(source);
        stack::push(part);
        stack::push(cell::none());
        stack::push(cell::none());
        (void)natives::call(natives::index_of(natives::Native::transcode), refinements, true);
        // The native's result is read back from the first argument slot.
        return stack::args()[0];
    }

    // Counts `i` from the block's own index, not from the head of its buffer.
    static Cell at(const Cell& block, uint32_t i) {
        return memory::buffer(cell::series_node(block))->cells()[cell::series_index(block) + i];
    }
    // Counts only what lies from the block's position to its tail.
    static uint32_t length(const Cell& block) {
        return series::length(cell::series_node(block)) - cell::series_index(block);
    }
};

TEST_F(Transcode, BinaryTextLoadsAndSkipsAByteOrderMark) {
    // The same three values are expected with and without the leading UTF-8 byte-order mark.
    for (const char* text : {"1 22 333",
                             "\xEF\xBB\xBF"
                             "1 22 333"}) {
        const Cell r = run(bytes(text), {});
        ASSERT_TRUE(cell::is(r, TypeId::block));
        ASSERT_EQ(length(r), 3u);
        EXPECT_EQ(cell::as_integer(at(r, 2)), 333);
    }
}

TEST_F(Transcode, NextOnBinaryGivesTheRestAtTheByteAfterTheValue) {
    const Cell source = bytes(
        "\xEF\xBB\xBF"
        "42 x");
    const Cell r = run(source, {kNext});
    ASSERT_EQ(length(r), 2u);
    EXPECT_EQ(cell::as_integer(at(r, 0)), 42);
    const Cell rest = at(r, 1);
    EXPECT_TRUE(cell::is(rest, TypeId::binary));
    EXPECT_EQ(cell::series_node(rest), cell::series_node(source));
    // Three mark bytes plus "42" give 5, so the rest starts at the space after the value, in the
    // source's own node.
    EXPECT_EQ(cell::series_index(rest), 5u);
}

TEST_F(Transcode, PartOnBinaryTakesALengthOrAPositionOfTheSameSeries) {
    const Cell source = bytes("1 2 3");
    // "1 2 3" cut at 3 bytes is "1 2", which gives two values; a negative length gives none.
    EXPECT_EQ(length(run(source, {kPart}, cell::integer(3))), 2u);
    EXPECT_EQ(length(run(source, {kPart}, cell::integer(-1))), 0u);
    Cell position = source;
    // w1 of the copy is set to 1 and one value is expected, so the end falls right after "1".
    position.w1 = 1;
    EXPECT_EQ(length(run(source, {kPart}, position)), 1u);

    // A binary of another series raises invalid_refine_arg, and a string! as the limit raises
    // not_same_type.
    EXPECT_EQ(raised([&] { run(source, {kPart}, bytes("1 2 3", 3)); }), ErrorId::invalid_refine_arg);
    const NodeId text = memory::alloc_bytes(4);
    EXPECT_EQ(raised([&] { run(source, {kPart}, cell::series(TypeId::string, text)); }), ErrorId::not_same_type);
}

TEST_F(Transcode, ScanOfBinaryGivesATypeAndNoneWhenEmpty) {
    EXPECT_TRUE(cell::is(run(bytes(""), {kScan}), TypeId::none));
    EXPECT_TRUE(cell::is(run(bytes("\xEF\xBB\xBF"), {kScan}), TypeId::none));
    const Cell t = run(bytes("1.5"), {kScan});
    ASSERT_TRUE(cell::is(t, TypeId::datatype));
    EXPECT_EQ(t.w1, static_cast<uint32_t>(TypeId::float_));
    // Under /prescan an unclosed block gives a cell whose w1 is the error type's id.
    const Cell bad = run(bytes("[a"), {kPrescan});
    EXPECT_EQ(bad.w1, static_cast<uint32_t>(TypeId::error));
}

TEST_F(Transcode, BadBytesRaiseASyntaxError) {
    // The cases are an unclosed block, a stray close, an unterminated string and a byte that is
    // not valid UTF-8.
    for (const char* text : {"[a", "a)", "\"abc", "\xFF"}) {
        EXPECT_EQ(error::category_of(raised([&] { run(bytes(text), {}); })), ErrorCategory::syntax) << text;
    }
}

}  // namespace
}  // namespace zub
