// The room an http body takes as it arrives, which the language cannot see: fed in the pieces a
// transfer hands over, a body refused past its cap has never held more room than the cap.
#include "system/http.h"

#include <gtest/gtest.h>

#include <string>

namespace zub {
namespace {

TEST(HttpBody, RoomNeverPassesTheCap) {
    const std::string piece(16384, 'x');
    // caps just past a doubling of the room, at one and far from it, and a piece larger than a cap
    for (const size_t limit : {size_t{1} << 20, (size_t{1} << 20) + 1, size_t{1000000}, size_t{100}}) {
        http::Response r;
        r.limit = limit;
        size_t taken = 0;
        while (http::take(r, piece)) taken += piece.size();
        EXPECT_TRUE(r.too_long) << limit;
        EXPECT_EQ(r.body.size(), taken) << limit;
        EXPECT_EQ(taken, limit / piece.size() * piece.size()) << limit;
        EXPECT_LE(r.body.room(), limit) << limit;
        // what room is left still takes the bytes that fit it, to the cap exactly
        const size_t rest = limit - taken;
        EXPECT_TRUE(http::take(r, std::string_view(piece).substr(0, rest))) << limit;
        EXPECT_EQ(r.body.size(), limit) << limit;
        EXPECT_LE(r.body.room(), limit) << limit;
        EXPECT_FALSE(http::take(r, "x")) << limit;
    }
}

}  // namespace
}  // namespace zub
