// The Linux layer: the clock under set time zones, daylight saving included, and the date!
// packing of its readings; environment variables; the current directory; how long a sleep lasts.
#include "platform/os.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "datatypes/date.h"

namespace zub {
namespace {

using platform::Clock;

// Sets TZ for one test and puts the old value back.
class ZoneScope {
  public:
    // The old TZ is copied out before setenv, which may change the storage getenv pointed to;
    // tzset makes the local-time functions read the new zone.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // If TZ was unset before, it is unset again rather than set to an empty string; tzset runs
    // again so later calls see the restored zone.
    ~ZoneScope() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // An empty optional records that TZ was not set when the scope began.
    std::optional<std::string> old_;
};

struct Unpacked {
    int32_t year;
    uint32_t month, day;
    bool west;
    uint32_t hours, quarters;
};
// Splits a packed date as the tests expect it: year in the bits from 17 up, month in 4 bits at 12,
// day in 5 bits at 7, the west flag at bit 6, hours in 4 bits at 2, and quarter hours in the low 2
// bits. The signed shift gives -44 back for year -44.
Unpacked unpack(uint32_t date) {
    return {static_cast<int32_t>(date) >> 17,
            date >> 12 & 0xF,
            date >> 7 & 0x1F,
            (date & 0x40) != 0,
            date >> 2 & 0xF,
            date & 3};
}

// The date! a clock reading becomes.
date::Stamp stamp_of(const Clock& c) { return date::stamp(c.year, c.month, c.day, c.offset_minutes, c.seconds); }

// zone_bits takes the offset's magnitude in whole hours and whole quarter hours and records the
// sign in the west flag. For example, -225 minutes is 3 h 45 min, so hours is 3, quarters is 3 and
// west is set.
TEST(Date, ZoneBitsTakeHoursAndQuartersFromTheOffsetsMagnitude) {
    struct Case {
        int32_t minutes;
        bool west;
        uint32_t hours, quarters;
    };
    const Case cases[] = {
        {0, false, 0, 0},    {60, false, 1, 0},       {-210, true, 3, 2},
        {345, false, 5, 3},  {-225, true, 3, 3},  // UTC-3:45: the quarter is three, not one (no -45 + 60 mix-up)
        {-15, true, 0, 1},   {-60, true, 1, 0},       {840, false, 14, 0},
        {-720, true, 12, 0}, {20 * 60, false, 15, 0},  // beyond the four bits: held at 15 rather than wrapped
    };
    for (const Case& c : cases) {
        const uint32_t zone = date::zone_bits(c.minutes);
        const Unpacked u = unpack(zone);
        EXPECT_EQ(u.west, c.west) << c.minutes;
        EXPECT_EQ(u.hours, c.hours) << c.minutes;
        EXPECT_EQ(u.quarters, c.quarters) << c.minutes;
        // Offsets held at 15 hours cannot round-trip, so the seconds are compared only below that.
        if (c.hours < 15) {
            // zone_seconds reverses the split with the sign: -225 minutes comes back as -13500
            // seconds.
            EXPECT_EQ(date::zone_seconds(zone), c.minutes * 60) << c.minutes;
        }
    }
}

TEST(Date, PackedDateHoldsYearMonthDayAndZone) {
    const Unpacked u = unpack(date::pack(2024, 2, 29, date::zone_bits(-330)));
    EXPECT_EQ(u.year, 2024);
    EXPECT_EQ(u.month, 2u);
    EXPECT_EQ(u.day, 29u);
    EXPECT_TRUE(u.west);
    EXPECT_EQ(u.hours, 5u);
    EXPECT_EQ(u.quarters, 2u);
    // Bit 16 is the has-time flag, and pack leaves it clear.
    EXPECT_EQ(date::pack(2024, 2, 29, 0) & 0x10000u, 0u);  // no has-time
    EXPECT_EQ(unpack(date::pack(-44, 3, 15, 0)).year, -44);
}

// The clock at fixed instants, as now reads it: the local date and zone of the instant, and the
// local time of day less the offset.
TEST(Os, ClockAtAnInstantFollowsTheZoneAndDaylightSaving) {
    // seconds is the local time of day less the offset, so it can reach 86400 or more. In the
    // winter case, 22:00 local is 79200, and adding 5 h (18000) gives 97200.
    struct Case {
        const char* tz;
        int64_t instant;  // seconds since 1970 UTC
        int32_t year;
        uint32_t month, day;
        bool west;
        uint32_t hours, quarters;
        double seconds;
    };
    constexpr int64_t kJuly1Noon2021 = 1625140800;    // 2021-07-01 12:00 UTC
    constexpr int64_t kJan15At3h2021 = 1610679600;    // 2021-01-15 03:00 UTC
    constexpr int64_t kNewYear2021 = 1609459200;      // 2021-01-01 00:00 UTC
    constexpr int64_t kMarch14At7h2021 = 1615705200;  // 2021-03-14 07:00 UTC, 3:00 EDT just begun
    const Case cases[] = {
        // Summer: daylight time, UTC-4; 08:00 local.
        {"EST5EDT,M3.2.0,M11.1.0", kJuly1Noon2021, 2021, 7, 1, true, 4, 0, 43200},
        // Winter: UTC-5, and the local date is the day before; 22:00 + 5 h stored.
        {"EST5EDT,M3.2.0,M11.1.0", kJan15At3h2021, 2021, 1, 14, true, 5, 0, 97200},
        // The hour after the switch to daylight time.
        {"EST5EDT,M3.2.0,M11.1.0", kMarch14At7h2021, 2021, 3, 14, true, 4, 0, 25200},
        {"<+0545>-5:45", kNewYear2021, 2021, 1, 1, false, 5, 3, 0},
        {"<-0330>3:30", kNewYear2021, 2020, 12, 31, true, 3, 2, 86400},
        {"<-0345>3:45", kNewYear2021, 2020, 12, 31, true, 3, 3, 86400},
        {"UTC0", kJuly1Noon2021, 2021, 7, 1, false, 0, 0, 43200},
    };
    // Each iteration sets its own zone, and that zone is restored when the loop body ends.
    for (const Case& c : cases) {
        const ZoneScope zone(c.tz);
        // The arguments are the instant, nanoseconds, a UTC flag and a precise flag, as the UTC
        // test below shows.
        const Clock clock = platform::clock_at(c.instant, 0, false, false);
        const date::Stamp stamp = stamp_of(clock);
        const Unpacked u = unpack(stamp.packed);
        EXPECT_EQ(u.year, c.year) << c.tz << " " << c.instant;
        EXPECT_EQ(u.month, c.month) << c.tz << " " << c.instant;
        EXPECT_EQ(u.day, c.day) << c.tz << " " << c.instant;
        EXPECT_EQ(u.west, c.west) << c.tz << " " << c.instant;
        EXPECT_EQ(u.hours, c.hours) << c.tz << " " << c.instant;
        EXPECT_EQ(u.quarters, c.quarters) << c.tz << " " << c.instant;
        EXPECT_EQ(stamp.seconds, c.seconds) << c.tz << " " << c.instant;
        // The stored seconds are always universal time of day, give or take whole days.
        EXPECT_EQ(std::fmod(stamp.seconds + 86400.0, 86400.0), static_cast<double>(c.instant % 86400)) << c.tz;
    }
}

// A zone of UTC-3:30 is set, so a UTC reading that still carried a zone would show up here.
TEST(Os, UtcClockHasNoZoneAndPreciseKeepsTheFraction) {
    const ZoneScope zone("<-0330>3:30");
    const date::Stamp utc = stamp_of(platform::clock_at(1609459200 + 3661, 250'000'000, true, true));
    const Unpacked u = unpack(utc.packed);
    EXPECT_EQ(u.year, 2021);
    EXPECT_EQ(u.month, 1u);
    EXPECT_EQ(u.day, 1u);
    // The west flag, hours and quarters are all zero, so the reading has no zone.
    EXPECT_EQ(utc.packed & 0x7F, 0u);
    EXPECT_EQ(utc.seconds, 3661.25);
    EXPECT_EQ(stamp_of(platform::clock_at(1609459200 + 3661, 250'000'000, true, false)).seconds, 3661.0);
    // A local reading at 2021-01-01 00:00 UTC is 20:30 on Dec 31 (73800); adding 3.5 h gives
    // 86400, and the precise flag keeps the .5.
    EXPECT_EQ(stamp_of(platform::clock_at(1609459200, 500'000'000, false, true)).seconds, 86400.5);
}

TEST(Os, ClockNowAgreesWithTheSystem) {
    const ZoneScope zone("UTC0");
    // get_time gives seconds into the current day, whole unless precise is asked for.
    const double whole = platform::get_time(false);
    EXPECT_EQ(whole, std::floor(whole));
    EXPECT_GE(whole, 0.0);
    EXPECT_LT(whole, 86400.0);
    const double precise = platform::get_time(true);
    EXPECT_GE(precise, 0.0);
    EXPECT_LT(precise, 86400.0);
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    const Clock today = platform::clock_now(true, false);
    // The year is taken from gmtime because UTC0 is set and clock_now is asked for UTC.
    EXPECT_EQ(today.year, parts.tm_year + 1900);
    EXPECT_EQ(today.offset_minutes, 0);
    // Without the precise flag, the fraction is dropped.
    EXPECT_EQ(today.seconds, std::floor(today.seconds));
}

TEST(Os, SleepLastsWholeMillisecondsAndAtLeastOne) {
    struct Case {
        double seconds;
        int64_t ms;
    };
    // Values are truncated to whole milliseconds (1.9999 gives 1999). Anything below 1 ms,
    // including zero, negative values and NaN, gives 1, and huge values or infinity are held at
    // 10^15.
    const Case cases[] = {
        {0.0004, 1},
        {2.5, 2500},
        {0.0, 1},
        {-3.0, 1},
        {0.0019, 1},
        {1.9999, 1999},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {-std::numeric_limits<double>::infinity(), 1},
        {1e300, 1'000'000'000'000'000},
        {std::numeric_limits<double>::infinity(), 1'000'000'000'000'000},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::sleep_milliseconds(c.seconds), c.ms) << c.seconds;
    const auto start = std::chrono::steady_clock::now();
    // A steady clock measures the sleep, so changes to the wall clock cannot affect the check.
    platform::sleep(0.02);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Os, EnvironmentRoundTrip) {
    // The pid suffix keeps the name apart from variables set by other processes.
    const std::string name = "ZUB_OS_TEST_" + std::to_string(::getpid());
    std::string value;
    EXPECT_FALSE(platform::get_env(name, value));
    // The value holds UTF-8 and an equals sign, and both must survive the round trip.
    const std::string_view first = "caf\xC3\xA9 = 1";
    ASSERT_TRUE(platform::set_env(name, &first));
    ASSERT_TRUE(platform::get_env(name, value));
    EXPECT_EQ(value, first);
    const std::string_view empty;
    // An empty value still counts as set, unlike removal with nullptr below.
    ASSERT_TRUE(platform::set_env(name, &empty));
    ASSERT_TRUE(platform::get_env(name, value));
    EXPECT_EQ(value, "");

    bool seen = false;
    // The lambda captures nothing, so it can be passed as a plain function; its state travels
    // through the void pointer instead.
    struct Seen {
        const std::string* name;
        bool* seen;
    } context{&name, &seen};
    ASSERT_TRUE(platform::set_env(name, &first));
    platform::list_env(
        [](std::string_view n, std::string_view v, void* data) {
            auto* c = static_cast<Seen*>(data);
            // Only the entry with the test's name sets the flag, so other variables listed later
            // cannot clear it.
            if (n == *c->name) *c->seen = v == "caf\xC3\xA9 = 1";
        },
        &context);
    EXPECT_TRUE(seen);

    ASSERT_TRUE(platform::set_env(name, nullptr));
    EXPECT_FALSE(platform::get_env(name, value));
    // Removing a variable that is not there still reports success.
    EXPECT_TRUE(platform::set_env(name, nullptr));  // removing what is not there
}

TEST(Os, NamesThatCannotBeVariablesAreRefused) {
    const std::string name = "ZUB_OS_EQ_" + std::to_string(::getpid());
    // The value is set directly, so only get_env's handling of the name is tested.
    ASSERT_EQ(::setenv(name.c_str(), "B=C", 1), 0);
    std::string value;
    // getenv would find "<name>=B=C" for the name "<name>=B" and answer "C".
    EXPECT_FALSE(platform::get_env(name + "=B", value));
    const std::string_view x = "x";
    // The explicit length keeps the embedded NUL in the string.
    const std::string with_nul("AB\0C", 4);
    for (const std::string& bad : {std::string(), name + "=B", with_nul}) {
        EXPECT_FALSE(platform::env_name_ok(bad));
        EXPECT_FALSE(platform::set_env(bad, &x));
        EXPECT_FALSE(platform::get_env(bad, value));
    }
    const std::string_view value_with_nul("a\0b", 3);
    // A value with a NUL is refused whole, so the old value stays in place, as checked next.
    EXPECT_FALSE(platform::set_env(name, &value_with_nul));
    ASSERT_TRUE(platform::get_env(name, value));
    EXPECT_EQ(value, "B=C");  // left as it was, not cut at the NUL
    ::unsetenv(name.c_str());
    // AB is the part of with_nul before the NUL; the refused set must not have created it.
    EXPECT_FALSE(platform::get_env("AB", value));
}

TEST(Os, CurrentDirectoryRoundTrip) {
    std::string start;
    ASSERT_TRUE(platform::get_current_dir(start));
    EXPECT_EQ(std::filesystem::path(start), std::filesystem::current_path());
    // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer that std::string::data
    // gives.
    std::string scratch = (std::filesystem::temp_directory_path() / "zub-os-XXXXXX").string();
    ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
    ASSERT_TRUE(platform::set_current_dir(scratch));
    std::string now;
    ASSERT_TRUE(platform::get_current_dir(now));
    // canonical resolves any symbolic links in the temporary directory's path before comparing.
    EXPECT_EQ(std::filesystem::path(now), std::filesystem::canonical(scratch));
    EXPECT_FALSE(platform::set_current_dir(scratch + "/missing"));
    // A path with an embedded NUL is refused rather than cut short to "/".
    EXPECT_FALSE(platform::set_current_dir(std::string("/\0tmp", 5)));
    ASSERT_TRUE(platform::get_current_dir(now));
    EXPECT_EQ(std::filesystem::path(now), std::filesystem::canonical(scratch));
    // The start directory is restored before removing scratch, and remove succeeds because scratch
    // is still empty.
    ASSERT_TRUE(platform::set_current_dir(start));
    std::filesystem::remove(scratch);
}

}  // namespace
}  // namespace zub
