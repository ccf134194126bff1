// The side table of source lines: a block loaded as code keeps each cell's line through the
// collector's moves, its copies share them, and a node freed and made again answers nothing.
#include "runtime/source_lines.h"

#include <string_view>

#include "datatypes/block.h"
#include "datatypes/lexer/lexer.h"
#include "runtime/collector.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

class SourceLines : public RuntimeTest {
  protected:
    static NodeId load(std::string_view text, uint32_t file) {
        return lexer::load_code(reinterpret_cast<const std::byte*>(text.data()), static_cast<uint32_t>(text.size()),
                                file);
    }
    static uint32_t line(NodeId block, uint32_t index) { return source_lines::place_of(block, index).line; }
    // The block held by cell `index` of `block`.
    static NodeId inner(NodeId block, uint32_t index) {
        return cell::series_node(memory::buffer(block)->cells()[index]);
    }
};

TEST_F(SourceLines, CellsKeepTheirLinesAsBlocksMove) {
    const uint32_t file = source_lines::file_number("/tmp/a.zub");
    EXPECT_EQ(source_lines::file_number("/tmp/a.zub"), file);
    EXPECT_EQ(source_lines::file_name(file), "/tmp/a.zub");
    const NodeId code = load("a: 1\n\nf: func [x] [\n  x + 1\n]", file);
    stack::push(cell::series(TypeId::block, code));
    for (int i = 0; i < 200; ++i) (void)block::push_new(100);  // garbage below: the code slides down
    stack::pop(200);
    collector::do_cycle();
    EXPECT_EQ(line(code, 0), 1u);  // a:
    EXPECT_EQ(line(code, 2), 3u);  // f:
    EXPECT_EQ(line(code, 4), 3u);  // [x]
    EXPECT_EQ(source_lines::place_of(code, 5).file, file);
    EXPECT_EQ(line(inner(code, 5), 0), 4u);  // x of the body
    EXPECT_EQ(line(code, 6), 0u);            // past the end
    stack::pop(1);
}

TEST_F(SourceLines, CopiesShareTheLinesAChangedBlockLosesThem) {
    const NodeId code = load("[\n1\n2\n3\n]", 0);
    stack::push(cell::series(TypeId::block, code));
    const NodeId body = inner(code, 0);
    const Cell whole = *stack::push(block::clone(cell::series(TypeId::block, body), true, true));
    EXPECT_EQ(line(cell::series_node(whole), 2), 4u);
    const Cell rest = *stack::push(block::clone(cell::series(TypeId::block, body, 1), false, false));
    EXPECT_EQ(line(cell::series_node(rest), 0), 3u);  // the copy from the second cell on
    block::append(body, cell::integer(4));
    EXPECT_EQ(line(body, 0), 0u);  // its cells may have moved: no line is better than a wrong one
    EXPECT_EQ(line(cell::series_node(whole), 0), 2u);
    stack::pop(3);
}

TEST_F(SourceLines, AFreedNodeMadeAgainAnswersNothing) {
    const NodeId code = load("x\ny", 0);
    EXPECT_EQ(line(code, 1), 2u);
    collector::do_cycle();  // nothing holds it
    NodeId again = 0;
    for (int i = 0; i < 100000 && again != code; ++i) {
        again = memory::alloc_cells(2);
        stack::push(cell::series(TypeId::block, again));
    }
    ASSERT_EQ(again, code);
    EXPECT_EQ(line(code, 1), 0u);
    stack::g_top = stack::g_cells;
}

TEST_F(SourceLines, TextOfOneLineWithoutAFileKeepsNone) {
    EXPECT_EQ(line(load("f: func [] [1 / 0] f\n\n", 0), 0), 0u);
    EXPECT_EQ(line(load("f: func [] [1 / 0] f", source_lines::file_number("b.zub")), 0), 1u);
}

}  // namespace
}  // namespace zub
