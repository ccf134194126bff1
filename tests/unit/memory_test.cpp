// The memory manager: frame sizes, the big-series bar, nodes, expansion and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zub {
namespace {

// Each test starts from a fresh memory::init and ends with memory::free_all, so the frame lists,
// the big-series list and used_bytes begin empty every time; the used_bytes test relies on this
// when it expects zero before its first allocation.
class Memory : public ::testing::Test {
  protected:
    void SetUp() override { memory::init(); }
    void TearDown() override { memory::free_all(); }

    // Counts series frames by walking the next links from first_series_frame until a null pointer.
    static uint32_t frame_count() {
        uint32_t n = 0;
        for (SeriesFrame* f = memory::record().first_series_frame; f; f = f->next) ++n;
        return n;
    }
};

TEST_F(Memory, FirstFrameIsOneMegabyteLaterOnesTwo) {
    memory::alloc_bytes(100);
    ASSERT_EQ(frame_count(), 1u);
    EXPECT_EQ(memory::record().first_series_frame->size, 0x100000u);
    // Fill past the first frame, then past the second.
    for (int i = 0; i < 4; ++i) memory::alloc_bytes(900000);
    EXPECT_EQ(frame_count(), 3u);
    uint32_t twos = 0;
    // Adds one for each frame whose size is exactly 2 MB, so a third frame of any other size would
    // leave the count at one.
    for (SeriesFrame* f = memory::record().first_series_frame; f; f = f->next) twos += f->size == 0x200000;
    EXPECT_EQ(twos, 2u);
}

// Compaction fills the frames from the first: oldest first, so the frames a program has made
// resident keep its data and the newest, barely touched, are the ones that empty and go back.
TEST_F(Memory, FramesRunInTheOrderMade) {
    std::vector<SeriesFrame*> made;
    // Records current_series_frame only when it differs from the last one recorded, so the vector
    // holds each frame once, in the order the allocations reached it.
    for (int i = 0; i < 8; ++i) {
        memory::alloc_bytes(1500000);
        if (made.empty() || made.back() != memory::record().current_series_frame)
            made.push_back(memory::record().current_series_frame);
    }
    std::vector<SeriesFrame*> listed;
    for (SeriesFrame* f = memory::record().first_series_frame; f; f = f->next) {
        // Checks the back link of every adjacent pair, so the list must be doubly linked in both
        // directions.
        if (f->next) {
            EXPECT_EQ(f->next->prev, f);
        }
        listed.push_back(f);
    }
    // New frames are appended at the tail, which makes the walk from first_series_frame match
    // creation order.
    EXPECT_EQ(listed, made);
    EXPECT_EQ(memory::record().last_series_frame, made.back());
    EXPECT_EQ(memory::record().last_series_frame->next, nullptr);
}

TEST_F(Memory, BigSeriesBar) {
    struct Case {
        uint32_t bytes;
        bool big;
    };
    // The case comments give the need as the bytes plus 24 (2,097,144 − 2,097,120). The bar sits
    // at 2,097,152, so the first case falls 8 under it and the second 8 over. Every size here is a
    // multiple of 16, so size must equal the request exactly.
    const Case cases[] = {
        {2097120, false},  // need 2,097,144: below 2 MB, goes into a frame
        {2097136, true},   // need 2,097,160: a block of its own
        {5000000, true},
    };
    for (const Case& c : cases) {
        const NodeId node = memory::alloc_bytes(c.bytes);
        SeriesBuffer* b = memory::buffer(node);
        EXPECT_EQ((b->flags & series_flag::big) != 0, c.big) << c.bytes;
        EXPECT_EQ(b->size, c.bytes);
    }
    // Buffers flagged big are linked from first_big, so that pointer is non-null once any case
    // went big.
    EXPECT_NE(memory::record().first_big, nullptr);
}

TEST_F(Memory, ZeroCountsGetSixteenBytesExceptCells) {
    EXPECT_EQ(memory::buffer(memory::alloc_bytes(0))->size, 16u);
    struct Case {
        uint32_t unit;
        uint32_t size;
    };
    // A zero count with units of 1, 2 or 4 still gets 16 bytes of capacity, but unit 16 gets 0.
    // The unit is read back through unit(), which must survive in either case.
    for (const Case c : {Case{1, 16}, Case{2, 16}, Case{4, 16}, Case{16, 0}}) {
        SeriesBuffer* b = memory::buffer(memory::alloc_series_flags(0, c.unit));
        EXPECT_EQ(b->size, c.size) << c.unit;
        EXPECT_EQ(b->unit(), c.unit);
    }
}

TEST_F(Memory, NewBufferHeader) {
    const NodeId node = memory::alloc_series(10, 2, 0);
    SeriesBuffer* b = memory::buffer(node);
    EXPECT_EQ(b->size, 32u);  // 20 bytes rounded up to 16
    EXPECT_EQ(b->node, node);
    // The unit sits in the low bits of flags, alongside the live and allocated bits.
    EXPECT_EQ(b->flags, 2u | series_flag::live | series_flag::allocated);
    EXPECT_EQ(b->head, 0u);
    EXPECT_EQ(b->tail, 0u);
    // Data must start on an 8-byte boundary whatever the header's own size.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 8, 0u);
}

// Small series take a fast road while the current frames have room, the general one else (first
// allocation, a full node frame, a full series frame, a large or middle-headed buffer): the headers
// and nodes must be the same either way.
TEST_F(Memory, HeadersAreTheSameOnEveryRoad) {
    struct Case {
        uint32_t count;
        uint32_t unit;
        int32_t offset;
        uint32_t size, head;
    };
    // Size is count × unit rounded up to 16, and the offset is not added to it. Head takes the
    // offset but is capped at size: {5,4,100} needs 20 bytes, rounds to 32, and gets head 32
    // rather than 100. {4097,1,8} rounds to 4112. Through alloc_series a zero count yields size 0,
    // whereas alloc_bytes(0) gets 16.
    const Case cases[] = {
        {3, 1, 0, 16, 0},      {10, 2, 4, 32, 4},     {2, 16, 16, 32, 16},   {5, 4, 100, 32, 32},
        {4096, 1, 0, 4096, 0}, {4097, 1, 8, 4112, 8}, {300, 16, 0, 4800, 0}, {0, 1, 0, 0, 0},
    };
    std::vector<NodeId> nodes;
    // Past a node frame's slots and the first series frame's bytes.
    for (uint32_t round = 0; round < kNodesPerFrame / 4; ++round) {
        for (const Case& c : cases) {
            const NodeId node = memory::alloc_series(c.count, c.unit, c.offset);
            SeriesBuffer* b = memory::buffer(node);
            ASSERT_EQ(b->node, node);
            EXPECT_EQ(b->size, c.size) << c.count << " x " << c.unit;
            EXPECT_EQ(b->head, c.head) << c.count << " x " << c.unit;
            EXPECT_EQ(b->tail, c.head);
            EXPECT_EQ(b->spare, 0u);
            EXPECT_EQ(b->flags, c.unit | series_flag::live | series_flag::allocated);
            nodes.push_back(node);
        }
    }
    EXPECT_NE(memory::record().first_node_frame->next, nullptr);
    EXPECT_GT(frame_count(), 1u);
    // Sorting puts equal ids next to each other, so adjacent_find returning end proves no node id
    // was handed out twice.
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
}

TEST_F(Memory, MiddleHeadStaysOnAUnitBoundary) {
    // With a -1 offset the head goes to the middle, rounded down to a unit. 48 bytes give a
    // midpoint of 24, which becomes 16 for 16-byte units. 64 one-byte units give 32.
    SeriesBuffer* b = memory::buffer(memory::alloc_series(3, 16, -1));  // 48 bytes
    EXPECT_TRUE(b->flags & series_flag::middle);
    EXPECT_EQ(b->head % 16, 0u);
    EXPECT_EQ(b->head, 16u);
    EXPECT_EQ(memory::buffer(memory::alloc_series(64, 1, -1))->head, 32u);
}

TEST_F(Memory, UnsetCellsAndFilledBytesCoverTheWholeCapacity) {
    SeriesBuffer* cells = memory::buffer(memory::alloc_unset_cells(3));
    // The loop runs over size/16, the whole capacity rather than the three cells asked for, so
    // every cell in the buffer must have header 2.
    for (uint32_t i = 0; i < cells->size / 16; ++i) EXPECT_EQ(reinterpret_cast<Cell*>(cells->data())[i].header, 2u);
    SeriesBuffer* bytes = memory::buffer(memory::alloc_bytes_filled(5, 0x7E));
    // The fill byte covers all 16 bytes of capacity, not just the 5 requested.
    for (uint32_t i = 0; i < bytes->size; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes->data()[i]), 0x7E);
}

TEST_F(Memory, NodesAreReusedAndSpreadOverFrames) {
    const NodeId a = memory::alloc_node();
    const NodeId b = memory::alloc_node();
    // Id 0 is never a live node. Elsewhere it marks an abandoned buffer and stands for "no node"
    // in the trim cases.
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    memory::free_node(a);
    // A freed id is handed out again before fresh ones, so the frame's used count stays at 2
    // rather than 3.
    EXPECT_EQ(memory::alloc_node(), a);
    EXPECT_EQ(memory::record().first_node_frame->used, 2u);
    // With 2 in use, kNodesPerFrame more fill the first frame and spill 2 into a new last frame.
    for (uint32_t i = 0; i < kNodesPerFrame; ++i) memory::alloc_node();
    EXPECT_NE(memory::record().first_node_frame->next, nullptr);
    EXPECT_EQ(memory::record().first_node_frame->used, kNodesPerFrame);
    EXPECT_EQ(memory::record().last_node_frame->used, 2u);
}

TEST_F(Memory, ExpandDoublesKeepingUnitFlagsAndLength) {
    // 8 units of 4 bytes make 32 bytes, with the head 8 bytes in. A second argument of 0 asks for
    // doubling, giving 64.
    const NodeId node = memory::alloc_series(8, 4, 8);  // head 8 bytes in
    SeriesBuffer* old = memory::buffer(node);
    old->flags |= series_flag::owned;
    std::memcpy(old->head_ptr(), "abcdefghijkl", 12);
    old->tail = old->head + 12;

    SeriesBuffer* b = memory::expand_series_copy(node, 0);
    EXPECT_EQ(memory::buffer(node), b);
    EXPECT_EQ(b->size, 64u);
    EXPECT_EQ(b->unit(), 4u);
    EXPECT_TRUE(b->flags & series_flag::owned);
    // The copy starts the used units at the data start, so head goes to 0 while the 12-byte length
    // and the owned flag carry over.
    EXPECT_EQ(b->head, 0u);
    EXPECT_EQ(b->used(), 12u);
    EXPECT_EQ(std::memcmp(b->data(), "abcdefghijkl", 12), 0);
    EXPECT_EQ(b->node, node);
    // The old buffer is abandoned for the collector.
    EXPECT_EQ(old->node, 0u);
    EXPECT_FALSE(old->flags & series_flag::live);
}

TEST_F(Memory, TheLastBufferCarvedGrowsWhereItLies) {
    const NodeId node = memory::alloc_bytes(16);
    SeriesBuffer* b = memory::buffer(node);
    std::memcpy(b->data(), "abc", 3);
    b->tail = 3;
    // The second argument is the new total size, not an increment: 64 means 64 bytes.
    SeriesBuffer* grown = memory::expand_series_copy(node, 64);
    EXPECT_EQ(grown, b);  // nothing moved, nothing left for the collector
    EXPECT_EQ(grown->size, 64u);
    EXPECT_EQ(grown->used(), 3u);
    EXPECT_EQ(std::memcmp(grown->data(), "abc", 3), 0);
    // Growing in place moves the frame's alloc pointer to the new end, so nothing sits after the
    // buffer.
    EXPECT_EQ(grown->end_ptr(), memory::record().current_series_frame->alloc);
    // Once another buffer lies after it, it moves.
    const NodeId other = memory::alloc_bytes(16);
    // With other carved right after it, the buffer can no longer extend, so it is copied. The
    // neighbour's header and node must stay intact.
    SeriesBuffer* moved = memory::expand_series_copy(node, 128);
    EXPECT_NE(moved, b);
    EXPECT_EQ(std::memcmp(moved->data(), "abc", 3), 0);
    EXPECT_EQ(memory::buffer(other)->node, other);
    EXPECT_FALSE(b->flags & series_flag::live);
}

TEST_F(Memory, BigSeriesGrowWhereTheyLieLeavingNoOldBlock) {
    // The kernel moves a big series' pages: contents kept from the head, the list of big series
    // still whole around it, and no abandoned copy waiting for a cycle.
    constexpr uint32_t kBytes = 3000000;
    const NodeId first = memory::alloc_bytes(kBytes);
    const NodeId node = memory::alloc_series(kBytes, 1, 16);  // head past the data start
    const NodeId last = memory::alloc_bytes(kBytes);
    SeriesBuffer* b = memory::buffer(node);
    b->head_ptr()[0] = std::byte{7};
    b->data()[kBytes - 1] = std::byte{9};
    b->tail = kBytes;
    const uint64_t system = memory::record().used_bytes;
    const uint64_t heap = collector::g_state.heap;
    // Growing from 3,000,000 to 12,000,000 adds exactly 9,000,000 to the collector's heap. The
    // system count may differ from that by up to a page, because blocks are page-rounded.
    SeriesBuffer* grown = memory::expand_series_copy(node, 4 * uint64_t{kBytes});
    EXPECT_TRUE(grown->flags & series_flag::big);
    EXPECT_EQ(memory::buffer(node), grown);
    EXPECT_EQ(grown->node, node);
    EXPECT_EQ(grown->size, 4 * kBytes);
    EXPECT_EQ(grown->head, 0u);
    // Moving the head to 0 drops the 16 bytes before it: tail 3,000,000 minus head 16 leaves
    // 2,999,984 used. The last byte, written at 2,999,999, therefore lands at 2,999,983.
    EXPECT_EQ(grown->used(), kBytes - 16);
    EXPECT_EQ(grown->data()[0], std::byte{7});
    EXPECT_EQ(grown->data()[kBytes - 17], std::byte{9});
    // The heap grows by the bytes gained, the system blocks by as many, in whole pages.
    EXPECT_EQ(collector::g_state.heap - heap, 3u * kBytes);
    EXPECT_LE(memory::record().used_bytes - system, 3u * kBytes + 4096);
    EXPECT_GE(memory::record().used_bytes - system + 4096, 3u * kBytes);
    uint32_t count = 0;
    // Checks every forward link against the matching back link, and the final node against
    // last_big. The three big series must stay in allocation order, with node's buffer in the
    // middle.
    for (BigSeries* big = memory::record().first_big; big; big = big->next) {
        EXPECT_EQ(big->next ? big->next->prev : memory::record().last_big, big);
        ++count;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(memory::record().first_big->buffer(), memory::buffer(first));
    EXPECT_EQ(memory::record().last_big->buffer(), memory::buffer(last));
    // Shrunk to a size still big, and grown past the huge-page advice size.
    grown = memory::expand_series_copy(node, kBytes);
    EXPECT_EQ(grown->size, kBytes);
    grown = memory::expand_series_copy(node, 8 * uint64_t{kBytes});
    EXPECT_EQ(grown->data()[0], std::byte{7});
    EXPECT_EQ(grown->data()[kBytes - 17], std::byte{9});
    EXPECT_EQ(memory::record().first_big->next->buffer(), grown);
}

TEST_F(Memory, ExpandIntoABigSeriesSetsItsOwnBigFlag) {
    const NodeId node = memory::alloc_bytes(1000);
    SeriesBuffer* b = memory::expand_series_copy(node, 3000000);
    // Crossing the bar while growing sets the big flag on the new buffer. Growing 10 bytes to 64
    // stays in a frame and leaves the flag clear.
    EXPECT_TRUE(b->flags & series_flag::big);
    b = memory::expand_series_copy(memory::alloc_bytes(10), 64);
    EXPECT_FALSE(b->flags & series_flag::big);
}

TEST_F(Memory, ExpandFilledFillsTheGainedCapacity) {
    const NodeId node = memory::alloc_bytes_filled(16, 1);
    SeriesBuffer* b = memory::expand_series_filled(node, 64, 9);
    // The old 16 bytes keep their fill of 1, and only bytes 16 to 63 gained by the growth take the
    // new fill of 9.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t>(b->data()[i]), 1);
    for (uint32_t i = 16; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t>(b->data()[i]), 9);
}

TEST_F(Memory, ExpandingAnEmptyBufferByDoublingIsRefused) {
    const NodeId node = memory::alloc_cells(0);
    // Doubling a zero capacity would give zero again, so the call throws and leaves no_memory as
    // the pending error.
    EXPECT_THROW(memory::expand_series(node, 0), error::Thrown);
    EXPECT_EQ(error::pending().id, ErrorId::no_memory);
}

TEST_F(Memory, CopyKeepsFlagsHeadLengthAndContents) {
    const NodeId node = memory::alloc_series(16, 1, 4);
    SeriesBuffer* b = memory::buffer(node);
    b->flags |= series_flag::owned | series_flag::complement;
    std::memcpy(b->head_ptr(), "hello", 5);
    b->tail = b->head + 5;
    const NodeId copy = memory::copy_series(node);
    SeriesBuffer* c = memory::buffer(copy);
    EXPECT_NE(copy, node);
    // The copy's flags match the source's, including owned and complement. Its size, head offset
    // and length also match, while the node id is a new one.
    EXPECT_EQ(c->flags, memory::buffer(node)->flags);
    EXPECT_EQ(c->size, 16u);
    EXPECT_EQ(c->head, 4u);
    EXPECT_EQ(c->used(), 5u);
    EXPECT_EQ(std::memcmp(c->head_ptr(), "hello", 5), 0);
    EXPECT_EQ(c->node, copy);
}

TEST_F(Memory, UnmanagedSeriesStayUnmanagedWhenExpanded) {
    const NodeId node = memory::alloc_unmanaged_series(4, 16, 0);
    SeriesBuffer* b = memory::buffer(node);
    // A fresh unmanaged buffer has flags equal to its unit plus a fixed set of bits, and expansion
    // must keep the unmanaged bit. 4 cells × 16 bytes = 64, doubled to 128.
    EXPECT_EQ(b->flags, 16u | 0xA0100000u);
    b->tail = 16;
    b = memory::expand_series_copy(node, 0);
    EXPECT_TRUE(b->flags & series_flag::unmanaged);
    EXPECT_EQ(b->size, 128u);
    EXPECT_EQ(b->used(), 16u);
}

// Trimming keeps the used units where they are and what follows the buffer untouched, whichever
// way the room goes back: to the frame's free end, into a dead buffer, or to the system.
TEST_F(Memory, TrimGivesBackTheRoomPastTheTail) {
    struct Case {
        const char* name;
        uint32_t size;    // bytes the buffer is made with
        uint32_t tail;    // bytes used
        bool followed;    // another buffer carved after it
        uint32_t kept;    // its size once trimmed
        uint32_t filler;  // bytes a dead buffer after it takes (0: none)
    };
    // Trimmed sizes round the tail up to 16: 100 → 112, leaving 912 behind. An empty buffer keeps
    // one 16-byte unit. With 48 bytes and a tail of 20, trimming to 32 would leave a 16-byte gap,
    // smaller than a buffer header (dead size + kBufferOverhead = gap), so nothing is given back.
    const Case cases[] = {
        {"last carved", 1024, 100, false, 112, 0},       {"followed", 1024, 100, true, 112, 912},
        {"empty keeps a unit", 1024, 0, true, 16, 1008}, {"gap too small for a header", 48, 20, true, 48, 0},
        {"nothing to give", 64, 64, true, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId node = memory::alloc_bytes(c.size);
        SeriesBuffer* b = memory::buffer(node);
        for (uint32_t i = 0; i < c.tail; ++i) b->data()[i] = static_cast<std::byte>(i);
        b->tail = c.tail;
        const NodeId next = c.followed ? memory::alloc_bytes(16) : 0;
        // Records the neighbour's address before trimming, so the check afterwards proves the trim
        // moved nothing that follows.
        std::byte* const next_at = next ? reinterpret_cast<std::byte*>(memory::buffer(next)) : nullptr;
        const uint64_t used = collector::g_state.used;
        memory::trim_series(node);
        EXPECT_EQ(memory::buffer(node), b);
        EXPECT_EQ(b->size, c.kept);
        EXPECT_EQ(b->used(), c.tail);
        for (uint32_t i = 0; i < c.tail; ++i) ASSERT_EQ(b->data()[i], static_cast<std::byte>(i));
        if (next) {
            EXPECT_EQ(reinterpret_cast<std::byte*>(memory::buffer(next)), next_at);
            EXPECT_EQ(memory::buffer(next)->node, next);
        } else {
            EXPECT_EQ(b->end_ptr(), memory::record().current_series_frame->alloc);
            // With no neighbour, the freed bytes go back to the frame's free end, and the
            // collector's used count falls by exactly size − kept.
            EXPECT_EQ(used - collector::g_state.used, c.size - c.kept);
        }
        if (c.filler) {
            // When the room is followed by another buffer, it becomes a dead buffer with node 0,
            // neither live nor marked, spanning exactly up to the neighbour.
            const auto* dead = reinterpret_cast<const SeriesBuffer*>(b->end_ptr());
            EXPECT_EQ(dead->node, 0u);
            EXPECT_EQ(dead->flags & (series_flag::live | series_flag::marked), 0u);
            EXPECT_EQ(dead->size + kBufferOverhead, c.filler);
            EXPECT_EQ(reinterpret_cast<const std::byte*>(dead) + c.filler, next_at);
        }
        // It grows again as any buffer does.
        b = memory::expand_series_copy(node, 0);
        // The trimmed buffer doubles from its kept size like any other buffer.
        EXPECT_EQ(b->size, 2 * c.kept);
        for (uint32_t i = 0; i < c.tail; ++i) ASSERT_EQ(b->data()[i], static_cast<std::byte>(i));
    }
}

TEST_F(Memory, TrimGivesABigSeriesPagesBackAndLeavesUnmanagedOnesAlone) {
    constexpr uint32_t kBytes = 3000000;
    const NodeId node = memory::alloc_series(kBytes, 1, 16);  // head past the data start
    SeriesBuffer* b = memory::buffer(node);
    b->head_ptr()[0] = std::byte{7};
    b->data()[999] = std::byte{9};
    b->tail = 1000;
    const uint64_t system = memory::record().used_bytes;
    const uint64_t heap = collector::g_state.heap;
    // Trimming a big series also moves its head to 0. 1000 − 16 = 984 bytes stay used, rounded up
    // to 992. The heap falls by 3,000,000 − 992, while the system count may keep up to two pages
    // more than that.
    memory::trim_series(node);
    b = memory::buffer(node);
    EXPECT_TRUE(b->flags & series_flag::big);
    EXPECT_EQ(b->node, node);
    EXPECT_EQ(b->head, 0u);
    EXPECT_EQ(b->size, 992u);
    EXPECT_EQ(b->used(), 984u);
    EXPECT_EQ(b->data()[0], std::byte{7});
    EXPECT_EQ(b->data()[983], std::byte{9});
    EXPECT_EQ(heap - collector::g_state.heap, uint64_t{kBytes} - 992);
    EXPECT_GE(system - memory::record().used_bytes, uint64_t{kBytes} - 4096 * 2);
    EXPECT_EQ(memory::record().first_big->buffer(), b);

    const NodeId unmanaged = memory::alloc_unmanaged_series(64, 16, 0);
    memory::buffer(unmanaged)->tail = 16;
    // Unmanaged buffers are left at full size: 64 cells × 16 = 1024, despite a tail of 16.
    memory::trim_series(unmanaged);
    EXPECT_EQ(memory::buffer(unmanaged)->size, 1024u);
}

TEST_F(Memory, OversizedRequestsRaiseNoMemory) {
    // 0x40000000 units of 16 bytes need 2^34 bytes, and the expansion asks for 2^33. Both throw
    // no_memory, and the failed expansion leaves the buffer at its old 16 bytes.
    EXPECT_THROW(memory::alloc_series(0x40000000, 16, 0), error::Thrown);
    EXPECT_EQ(error::pending().id, ErrorId::no_memory);
    const NodeId node = memory::alloc_bytes(16);
    EXPECT_THROW(memory::expand_series(node, uint64_t{1} << 33), error::Thrown);
    EXPECT_EQ(memory::buffer(node)->size, 16u);  // untouched
}

TEST_F(Memory, UsedBytesFollowSystemBlocks) {
    EXPECT_EQ(memory::record().used_bytes, 0u);
    memory::alloc_bytes(10);
    // One small allocation already counts more than the 1 MB first series frame, and free_all
    // brings the count back to zero.
    EXPECT_GT(memory::record().used_bytes, 0x100000u);
    memory::free_all();
    EXPECT_EQ(memory::record().used_bytes, 0u);
}

TEST_F(Memory, AllocationNeverCollectsWhileTheCollectorIsOff) {
    // After collector::reset, roughly 12 MB of allocations, enough to make several frames and one
    // big series, must run with the cycle count still at zero.
    collector::reset();
    for (int i = 0; i < 6; ++i) memory::alloc_bytes(1500000);
    memory::alloc_bytes(3000000);
    EXPECT_EQ(collector::g_state.cycles, 0u);
}

}  // namespace
}  // namespace zub
