// Memory statistics: the totals (node slots at 4 bytes, heap blocks with 16-byte headers) and the
// shape of the statistics block.
#include <gtest/gtest.h>

#include "datatypes/stack.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/stats.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

// Sums, over the chain of series frames, the bytes between each frame's data start and its alloc
// pointer, which is the part of every frame carved out so far; the tests add this to their
// expectations instead of fixing a figure.
uint64_t carved() {
    uint64_t n = 0;
    for (SeriesFrame* f = memory::record().first_series_frame; f; f = f->next) n += f->alloc - f->data();
    return n;
}

// Without the runtime: the figures of the memory manager alone.
class StatsBare : public ::testing::Test {
  protected:
    // Only the memory manager is started, so the totals hold nothing but what each test allocates.
    void SetUp() override { memory::init(); }
    void TearDown() override { memory::free_all(); }
};

// The 100 allocations of 10 bytes count 4 bytes each for their nodes, 400 in all, plus the carved
// bytes; the big series then adds one more node (404 in all) and its whole block.
TEST_F(StatsBare, UsedCountsFourBytesANodeTheCarvedBytesAndBigSeries) {
    EXPECT_EQ(stats::used(), 0.0);
    for (int i = 0; i < 100; ++i) memory::alloc_bytes(10);
    EXPECT_EQ(stats::used(), 400.0 + static_cast<double>(carved()));
    memory::alloc_bytes(3 << 20);  // a big series: its whole block
    // The big series is the only one allocated, so first_big is the block just made.
    EXPECT_EQ(stats::used(),
              404.0 + static_cast<double>(carved()) + static_cast<double>(memory::record().first_big->size));
}

// 2147483647 is the largest 32-bit signed integer; one more becomes a float.
TEST_F(StatsBare, NumbersAboveThirtyOneBitsAreFloats) {
    struct Case {
        double count;
        TypeId type;
    };
    const Case cases[] = {{0, TypeId::integer}, {2147483647.0, TypeId::integer}, {2147483648.0, TypeId::float_}};
    for (const Case& c : cases) EXPECT_EQ(cell::type(stats::number(c.count)), c.type) << c.count;
    EXPECT_EQ(cell::as_integer(stats::number(2147483647.0)), 2147483647);
}

class Stats : public RuntimeTest {};

// The block is pushed on the stack before the collector is switched on with eager set, so any
// allocation inside fill would have collected and raised the cycle count.
TEST_F(Stats, InfoBlockHasTheFiveItemsInShape) {
    memory::alloc_bytes(3 << 20);  // one big series
    const Cell* out = stack::push(cell::series(TypeId::block, memory::alloc_cells(5)));
    collector::enable(true);
    collector::g_state.eager = true;  // even where allocation would collect at once
    const uint32_t cycles = collector::g_state.cycles;
    stats::fill(out->w2);
    EXPECT_EQ(collector::g_state.cycles, cycles);  // the walk never collects
    ASSERT_EQ(series::length(out->w2), 5u);
    const Cell* items = memory::buffer(out->w2)->cells();
    // Items 0 to 2 are blocks: node frames, series frames and the sizes of big series; item 3 is
    // the memory record's used_bytes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cell::is(items[i], TypeId::block)) << i;
    EXPECT_TRUE(cell::is(items[3], TypeId::integer));
    EXPECT_TRUE(cell::is(items[4], TypeId::integer));
    EXPECT_EQ(cell::as_integer(items[3]), static_cast<int32_t>(memory::record().used_bytes));

    // Node frames and series frames: [free used total] per frame, free + used = total.
    for (int kind = 0; kind < 2; ++kind) {
        // kind 0 reads the node frames and kind 1 the series frames.
        const NodeId frames = items[kind].w2;
        ASSERT_GE(series::length(frames), 1u);
        for (uint32_t i = 0; i < series::length(frames); ++i) {
            const Cell frame = memory::buffer(frames)->cells()[i];
            EXPECT_TRUE(cell::new_line(frame));
            ASSERT_EQ(series::length(frame.w2), 3u);
            const Cell* n = memory::buffer(frame.w2)->cells();
            EXPECT_EQ(cell::as_integer(n[0]) + cell::as_integer(n[1]), cell::as_integer(n[2]));
        }
    }
    // The total of the first node frame is expected to be 10000.
    EXPECT_EQ(cell::as_integer(memory::buffer(memory::buffer(items[0].w2)->cells()[0].w2)->cells()[2]), 10000);
    // It has one entry, the size of the single big series allocated at the start of the test.
    ASSERT_EQ(series::length(items[2].w2), 1u);
    EXPECT_EQ(cell::as_integer(memory::buffer(items[2].w2)->cells()[0]),
              static_cast<int32_t>(memory::record().first_big->size));
}

// recycle /on and /off set the switch, /on winning over /off; plain recycle collects either way.
TEST_F(Stats, RecycleSwitchesAndCollects) {
    const uint32_t recycle = natives::index_of(natives::Native::recycle);
    struct Case {
        int32_t on, off;
        bool enabled;
    };
    // A refinement value is -1 when absent and 0 when given; with both given the collector ends up
    // on.
    const Case cases[] = {{0, -1, true}, {-1, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        // Each call opens a native frame and pushes one none as the argument slot, which the
        // native replaces with its result, unset after a switch.
        stack::Call call(stack::FrameType::native, word("recycle"));
        stack::push(cell::none());
        const int32_t refinements[] = {c.on, c.off};
        ASSERT_EQ(natives::entry(recycle)(refinements), Status::normal);
        EXPECT_EQ(collector::enabled(), c.enabled);
        EXPECT_TRUE(cell::is(*stack::args(), TypeId::unset));
    }
    // The collector is turned off first, so the count rising by one shows that plain recycle
    // collects whatever the switch says.
    collector::enable(false);
    const uint32_t cycles = collector::g_state.cycles;
    stack::Call call(stack::FrameType::native, word("recycle"));
    stack::push(cell::none());
    const int32_t none[] = {-1, -1};
    ASSERT_EQ(natives::entry(recycle)(none), Status::normal);
    EXPECT_EQ(collector::g_state.cycles, cycles + 1);
    EXPECT_TRUE(cell::is(*stack::args(), TypeId::integer));
    // The result is the used figure taken after the collection.
    EXPECT_EQ(cell::as_integer(*stack::args()), static_cast<int32_t>(stats::used()));
}

}  // namespace
}  // namespace zub
