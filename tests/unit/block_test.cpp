// block! internals: the indent level mold receives, how soon mold stops past a limit, growth and
// size limits, owner notification, clone, the room make reserves, and the primitives. What the
// language reaches is in tests/lang/block.zub.
#include <functional>
#include <tuple>
#include <vector>

#include "datatypes/ownership.h"
#include "datatypes/typeset.h"
#include "evaluator/actions.h"
#include "tests/unit/block_fixture.h"

namespace zub {
namespace {

// Fixture for block! internals, adding word cells a, b and c, builders for nested and self-holding
// blocks, and a default InsertOptions on top of the mold, form and error helpers of BlockTest.
class Block : public BlockTest {
  protected:
    Cell a() { return word("a"); }
    Cell b() { return word("b"); }
    Cell c() { return word("c"); }

    // A block nested `depth` times around an empty one.
    static Cell nested(uint32_t depth) {
        // Starts from an empty block and wraps it once per step: depth 0 gives [], depth 2 gives
        // [[[]]].
        Cell inner = block_of({});
        for (uint32_t k = 0; k < depth; ++k) inner = block_of({inner});
        return inner;
    }
    // A block holding itself after its other values.
    static Cell holding_itself(std::initializer_list<Cell> cells, TypeId type = TypeId::block) {
        const Cell blk = block_of(cells, type);
        // Appends the block's own cell to its node (w2), so a deep walk over it meets itself; the
        // Clone test relies on this to see no_cycle.
        series::append_cell(blk.w2, blk);
        return blk;
    }
    // The third field is the repeat count, as the size-limit test shows; 1 adds the value once.
    static InsertOptions plain() { return InsertOptions{-1, false, 1}; }
};

// ---- mold and form -------------------------------------------------------------------------------

TEST_F(Block, MoldIndentFollowsTheLevelReceived) {
    const Cell blk = block_of({nl(a())});
    // Level 2 puts the closing bracket at 8 spaces and the value on its new line at 12, so each
    // level is worth 4 spaces and contents sit one level deeper than their brackets.
    EXPECT_EQ(mold(blk, MoldFlags{false, false, false, 2}), "[\n            a\n        ]");
}

TEST_F(Block, MoldStopsSoonAfterTheLimit) {
    // 100000 integers with a budget of 10: output under 20 characters shows mold and form stop
    // writing soon after the budget runs out rather than walking the whole block, while the
    // fixture still checks the returned budget matches what was written.
    const NodeId node = memory::alloc_cells(100000);
    for (int32_t k = 0; k < 100000; ++k) series::append_cell(node, i(k));
    const Cell big = cell::series(TypeId::block, node);
    EXPECT_LT(mold(big, {}, 10).size(), 20u);
    EXPECT_LT(form(big, 10).size(), 20u);
}

// ---- compare -------------------------------------------------------------------------------------

// The word equalities, which no comparison native uses.
TEST_F(Block, CompareByWord) {
    // A path and a lit-path with the same words compare equal under op_equal_word, and the same
    // holds the other way round under op_equal_canonical.
    EXPECT_EQ(
        row(TypeId::path).compare(block_of({a()}, TypeId::path), block_of({a()}, TypeId::lit_path), op_equal_word), 0);
    EXPECT_EQ(row(TypeId::lit_path)
                  .compare(block_of({a()}, TypeId::lit_path), block_of({a()}, TypeId::path), op_equal_canonical),
              0);
}

// ---- append, insert, change ----------------------------------------------------------------------

TEST_F(Block, AppendGrowsByDoubling) {
    const Cell blk = block::make(1);
    // Starting from room for one cell, doubling reaches 5000 cells in about 13 moves (2^13 is
    // 8192), well under the bound of 20.
    uint32_t moves = 0;  // growth by doubling moves the buffer a logarithmic number of times
    for (int32_t k = 0; k < 5000; ++k) {
        const SeriesBuffer* before = memory::buffer(blk.w2);
        row(blk).append(blk, i(k), plain());
        moves += memory::buffer(blk.w2) != before;
    }
    EXPECT_LT(moves, 20u);
    ASSERT_EQ(block::length(blk), 5000u);
    for (uint32_t k = 0; k < 5000; ++k) ASSERT_EQ(cell::as_integer(block::abs_at(blk, k)), static_cast<int32_t>(k));
    // Doubling never leaves more than twice the needed room: at most 10000 cells for 5000 values.
    EXPECT_LE(memory::buffer(blk.w2)->size, 2u * 5000 * sizeof(Cell));

    const Cell many = block::make(1);
    // A repeat count of 1000 appends the same value 1000 times in one call.
    row(many).append(many, i(7), InsertOptions{-1, false, 1000});
    ASSERT_EQ(block::length(many), 1000u);
    for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(cell::as_integer(block::abs_at(many, k)), 7);
}

TEST_F(Block, SizesBeyondTheLimitAreRefusedUntouched) {
    const Cell blk = block_of({i(1)});
    const Cell pair = block_of({i(1), i(2)});
    struct Case {
        Cell value;
        int32_t dup;
    };
    // Each count times the value's cell count passes the block size limit; the last overflows 32
    // bits when doubled for the pair.
    const Case cases[] = {
        {i(0), 0x10000000},  // 2^28 cells
        {pair, 0x40000000},  // 2^31 cells: past 32 bits
        {pair, 0x7FFFFFFF},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(raised([&] { row(blk).append(blk, k.value, InsertOptions{-1, false, k.dup}); }), ErrorId::no_memory);
        EXPECT_EQ(raised([&] { row(blk).insert(blk, k.value, InsertOptions{-1, false, k.dup}); }), ErrorId::no_memory);
        EXPECT_EQ(raised([&] { row(blk).change(blk, k.value, InsertOptions{-1, false, k.dup}); }), ErrorId::no_memory);
        // Every refused append, insert and change must leave the block exactly as it was.
        EXPECT_EQ(whole(blk), "[1]");
    }
}

// ---- owner notification --------------------------------------------------------------------------

struct Notice {
    std::string action;
    int32_t index, part;
};
// Every notification in the order it arrives, cleared by SetUp and before each case.
std::vector<Notice> g_notices;
// Optional hook run inside the handler, letting a test change the block while an action is under
// way.
std::function<void(const std::string&)> g_on_notice;

class OwnedBlock : public Block {
  protected:
    void SetUp() override {
        Block::SetUp();
        ownership::init();
        g_notices.clear();
        g_on_notice = nullptr;
        // Records the action word's symbol text (from w2) with the index and part the action
        // reports, then runs the hook if one is set.
        ownership::set_notify([](const Cell&, const Cell&, const Cell&, Cell action, int32_t index, int32_t part) {
            const std::string word(symbol::utf8(action.w2));
            g_notices.push_back({word, index, part});
            if (g_on_notice) g_on_notice(word);
        });
    }
    void TearDown() override {
        // Unregisters the handler first so that nothing run during teardown is recorded into the
        // shared globals.
        ownership::set_notify(nullptr);
        g_on_notice = nullptr;
        Block::TearDown();
    }
    static Cell owned(Cell blk) {
        // Giving the block an owner is what makes its modifying actions call the notify handler.
        ownership::set(blk, cell::make(TypeId::object, 78, 0, 1), word("field"));
        return blk;
    }
    // Renders the log as "action index part;" entries, in arrival order.
    static std::string notices() {
        std::string s;
        for (const Notice& n : g_notices)
            s += n.action + " " + std::to_string(n.index) + " " + std::to_string(n.part) + ";";
        return s;
    }
};

TEST_F(OwnedBlock, ModifyingActionsNotifyBeforeAndAfter) {
    struct Case {
        std::function<void(Cell)> act;
        const char* notices;
    };
    // Each action notifies once before and once after. Traced on [1 none 3]: appending [a b]
    // reports index 3 (the tail) and part 2 (two cells); change with a part of 1 reports 1
    // beforehand and 2 afterwards, the two cells actually written.
    const Case cases[] = {
        {[&](Cell t) {
             row(t).append(t, block_of({a(), b()}), plain());
         },
         "append 3 2;appended 3 2;"},
        {[&](Cell t) {
             row(t).insert(at(t, 1), a(), InsertOptions{-1, false, 3});
         },
         "insert 1 3;inserted 1 3;"},
        {[&](Cell t) {
             row(t).change(at(t, 1), block_of({a(), b()}), InsertOptions{1, false, 1});
         },
         "change 1 1;changed 1 2;"},
        {[&](Cell t) { row(t).swap(at(t, 2), block_of({a()})); }, "swap 2 1;swaped 2 1;"},
        {[&](Cell t) { row(t).trim(at(t, 1), TrimOptions{}); }, "trim 1 0;trimmed 1 0;"},
    };
    for (const Case& k : cases) {
        g_notices.clear();
        // A fresh owned block per case keeps every case starting from [1 none 3].
        k.act(owned(block_of({i(1), cell::none(), i(3)})));
        EXPECT_EQ(notices(), k.notices);
    }
}

TEST_F(OwnedBlock, AHandlerThatEmptiesTheBlockFirst) {
    struct Case {
        const char* before;
        std::function<Cell(Cell)> act;
        const char* whole;
        uint32_t index;  // of the result
    };
    // The handler empties the block when the before-notice arrives, so each action must recheck
    // its position afterwards. Inserting 9 at index 2 then lands at the emptied tail, giving [9]
    // with a result at index 1, just past the inserted value.
    const Case cases[] = {
        {"insert", [&](Cell t) { return row(t).insert(at(t, 2), i(9), plain()); }, "[9]", 1},
        {"append", [&](Cell t) { return row(t).append(t, i(9), plain()); }, "[9]", 0},
        {"append", [&](Cell t) { return row(t).append(t, t, plain()); }, "[]", 0},  // the value went too
        {"insert", [&](Cell t) { return row(t).insert(t, at(t, 1), plain()); }, "[]", 0},
        {"change",
         [&](Cell t) {
             return row(t).change(at(t, 1), block_of({a(), b()}), plain());
         },
         "[a b]", 2},
        {"swap", [&](Cell t) { return row(t).swap(t, block_of({a()})); }, "[]", 0},
        {"trim", [&](Cell t) { return row(t).trim(at(t, 1), TrimOptions{}); }, "[]", 1},
    };
    for (const Case& k : cases) {
        const Cell target = owned(block_of({i(1), cell::none(), i(3)}));
        const std::string before = k.before;
        // Clears from index 0 so the whole buffer goes, whatever head the action was given.
        g_on_notice = [&](const std::string& action) {
            if (action == before) block::clear(at(target, 0));
        };
        const Cell result = k.act(target);
        EXPECT_EQ(whole(target), k.whole) << k.before;
        // The result's w1 is its head index, compared with the expected position for each case.
        EXPECT_EQ(result.w1, k.index) << k.before;
    }
}

// ---- copy, clone, take ---------------------------------------------------------------------------

// A copy keeps the type and the new-line marker of the value it copies.
TEST_F(Block, CopyKeepsTypeAndMarker) {
    // Checked for paren, path and set-path so a copy cannot fall back to block!.
    for (TypeId t : {TypeId::paren, TypeId::path, TypeId::set_path}) {
        const Cell src = nl(block_of({a(), b()}, t));
        const Cell copy = row(src).copy(src, CopyOptions{});
        EXPECT_EQ(cell::type(copy), t);
        EXPECT_TRUE(cell::new_line(copy));
        EXPECT_EQ(mold(copy), mold(src));
    }
}

TEST_F(Block, Clone) {
    const Cell inner = block_of({i(1)});
    const Cell paren = block_of({inner}, TypeId::paren);
    // The head is at index 1, so clones start at the inner block and leave out the leading 0.
    const Cell blk = at(block_of({i(0), inner, paren}), 1);
    // A shallow clone shares the inner block's node; with the second argument true nested blocks
    // get new nodes but the paren keeps its own; with the third also true the paren and the block
    // inside it are copied as well.
    const Cell shallow = block::clone(blk, false, false);
    EXPECT_EQ(mold(shallow), "[[1] ([1])]");
    EXPECT_EQ(block::abs_at(shallow, 0).w2, inner.w2);
    const Cell deep = block::clone(blk, true, false);
    EXPECT_NE(block::abs_at(deep, 0).w2, inner.w2);
    EXPECT_EQ(block::abs_at(deep, 1).w2, paren.w2);
    const Cell all = block::clone(blk, true, true);
    EXPECT_NE(block::abs_at(all, 1).w2, paren.w2);
    EXPECT_NE(block::abs_at(block::abs_at(all, 1), 0).w2, inner.w2);
    EXPECT_EQ(mold(all), "[[1] ([1])]");

    // Even an empty clone gets room for at least one cell.
    const Cell empty = block::clone(block_of({}), false, false);
    EXPECT_GE(memory::buffer(empty.w2)->size, sizeof(Cell));
    const Cell self = holding_itself({});
    // Deep-cloning a block that holds itself raises no_cycle instead of recursing forever.
    EXPECT_EQ(raised([&] { block::clone(self, true, false); }), ErrorId::no_cycle);
}

// ---- trim, swap ----------------------------------------------------------------------------------

// The swap native refuses a non-series before the action does.
TEST_F(Block, SwapRefusesAValue) {
    const Cell x = block_of({i(1), i(2)});
    EXPECT_EQ(raised([&] { row(x).swap(x, i(3)); }), ErrorId::invalid_arg);
    // The pending error carries the refused integer 3 in its first argument's w2.
    EXPECT_EQ(error::pending().args[0].w2, 3u);
}

// ---- make and to ---------------------------------------------------------------------------------

TEST_F(Block, MakeReservesRoom) {
    const Cell src = block_of({a(), b()});
    struct Case {
        TypeId type;
        Cell spec;
        uint32_t room;
    };
    // Room is measured as buffer bytes over cell size. An integer spec reserves that many cells,
    // with at least 1 for 0 or -5; 3.9 gives 3; a series spec reserves its length from its head,
    // so src gives 2, src at 1 gives 1, and src at 8 (past its tail) still gives the minimum of 1.
    const Case cases[] = {
        {TypeId::block, i(10), 10},     {TypeId::block, i(0), 1},
        {TypeId::block, i(-5), 1},      {TypeId::block, cell::floating(3.9), 3},
        {TypeId::block, src, 2},        {TypeId::block, at(src, 1), 1},
        {TypeId::block, at(src, 8), 1}, {TypeId::block, block_of({a()}, TypeId::path), 1},
        {TypeId::paren, src, 2},
    };
    for (const Case& k : cases) {
        const Cell made = row(k.type).make(k.type, datatype(k.type), k.spec);
        EXPECT_GE(memory::buffer(made.w2)->size / sizeof(Cell), k.room);
    }
}

// ---- primitives ----------------------------------------------------------------------------------

TEST_F(Block, Primitives) {
    const Cell blk = block_of({a(), i(1), b(), i(2)});
    EXPECT_EQ(block::length(blk), 4u);
    // A head past the tail reads as length 0, and head_index clamps 9 to the tail, 4.
    EXPECT_EQ(block::length(at(blk, 9)), 0u);
    EXPECT_EQ(block::head_index(at(blk, 9)), 4u);
    EXPECT_TRUE(block::at_tail(at(blk, 4)));
    EXPECT_EQ(block::next(at(blk, 3)).w1, 4u);
    // next at the tail stays at the tail.
    EXPECT_EQ(block::next(at(blk, 4)).w1, 4u);
    EXPECT_EQ(block::tail(blk) - block::head(blk), 4);

    // select matches word b against B and returns the value after it; 2 has no following value,
    // and a search from head 1 never sees the a at 0.
    EXPECT_EQ(cell::as_integer(block::select(blk, word("B"))), 2);
    EXPECT_TRUE(cell::is(block::select(blk, i(2)), TypeId::none));  // last
    EXPECT_TRUE(cell::is(block::select(at(blk, 1), a()), TypeId::none));
    EXPECT_EQ(cell::as_integer(block::select_word(blk, word("B"), false)), 2);
    // With the third argument true the lookup of B no longer finds b.
    EXPECT_TRUE(cell::is(block::select_word(blk, word("B"), true), TypeId::none));

    block::clear(blk);
    block::append(blk.w2, i(1));
    EXPECT_EQ(mold(blk), "[1]");
    block::append(blk.w2, a());
    // Appends blk's own contents, [1 a], doubling it.
    block::append_block(blk.w2, blk);
    EXPECT_EQ(mold(blk), "[1 a 1 a]");
    block::clear_from(blk.w2, 3);
    EXPECT_EQ(mold(blk), "[1 a 1]");
    // Truncating at 5, past the length of 3, changes nothing.
    block::clear_from(blk.w2, 5);
    EXPECT_EQ(mold(blk), "[1 a 1]");
    // clear removes from the head onward, so clearing at index 1 keeps only the first cell.
    block::clear(at(blk, 1));
    EXPECT_EQ(mold(blk), "[1]");

    // With these flags the value goes in at the head and the result points just past it, at index
    // 1; the next call appends at the tail instead.
    Cell pos = block::insert_value(blk, i(0), false, true);
    EXPECT_EQ(pos.w1, 1u);
    EXPECT_EQ(mold(blk), "[0 1]");
    block::insert_value(blk, b(), true, false);
    EXPECT_EQ(mold(blk), "[0 1 b]");
}

TEST_F(Block, MakingHelpersKeepTheNewBlockReachable) {
    const Cell parent = block_of({i(1)});
    // The new paren is appended to the parent, so it stays reachable through the parent; it molds
    // as () because it starts empty.
    const Cell made = block::make_in(parent.w2, 3, TypeId::paren);
    EXPECT_EQ(mold(parent), "[1 ()]");
    EXPECT_EQ(block::abs_at(parent, 1).w2, made.w2);
    // The new path is kept reachable on the stack; the pop restores the stack depth that TearDown
    // checks.
    Cell* pushed = block::push_new(0, TypeId::path);
    EXPECT_EQ(cell::type(*pushed), TypeId::path);
    EXPECT_EQ(stack::index_of(stack::g_top), 1u);
    stack::pop(1);
    EXPECT_EQ(raised([] { block::make(block::kMaxCells + 1); }), ErrorId::no_memory);
}

}  // namespace
}  // namespace zub
