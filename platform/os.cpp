// The clock through clock_gettime and localtime_r, whose tm_gmtoff is the offset in force at the
// instant asked about, so daylight saving needs no rule of ours. Environment through getenv and
// setenv, the directory through getcwd and chdir, sleeping through nanosleep.
#include "platform/os.h"

#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

// Answers the wall clock as a broken-down date in UTC or local time, or as seconds since UTC
// midnight, from one clock_gettime reading. Reads, sets and lists the process environment,
// refusing names with '=' or NUL. Gets and changes the working directory, and sleeps for a clamped
// number of milliseconds. A nonzero g_interrupt cuts a sleep short once a signal interrupts it.
extern char** environ;

namespace zub::platform {
namespace {

// Upper clamp for sleep_milliseconds, so converting the truncated double to int64_t stays in
// range.
constexpr int64_t kMaxSleepMilliseconds = 1'000'000'000'000'000;  // about 31,700 years

timespec clock_reading() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Seconds since midnight of the broken-down time: 13:05:30 gives 47130.
double time_of_day(const std::tm& t) { return t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec; }

}  // namespace

// ---- Clock --------------------------------------------------------------------------------------

Clock clock_at(int64_t unix_seconds, uint32_t nanoseconds, bool utc, bool precise) {
    const auto t = static_cast<time_t>(unix_seconds);
    // Without `precise` the nanoseconds are dropped and the time is whole seconds.
    const double fraction = precise ? nanoseconds / 1e9 : 0.0;
    std::tm parts{};
    if (utc) {
        ::gmtime_r(&t, &parts);
    } else {
        // localtime_r does not look at TZ again by itself; set-env may have changed it.
        ::tzset();
        ::localtime_r(&t, &parts);
    }
    // tm_year counts from 1900 and tm_mon from 0. tm_gmtoff is in seconds east, so 3600 gives a
    // zone of 60 minutes; UTC always reports 0.
    return {parts.tm_year + 1900, static_cast<uint32_t>(parts.tm_mon + 1), static_cast<uint32_t>(parts.tm_mday),
            utc ? 0 : static_cast<int32_t>(parts.tm_gmtoff / 60), time_of_day(parts) + fraction};
}

Clock clock_now(bool utc, bool precise) {
    const timespec now = clock_reading();
    return clock_at(now.tv_sec, static_cast<uint32_t>(now.tv_nsec), utc, precise);
}

double get_time(bool precise) {
    const timespec now = clock_reading();
    // UTC time of day, whatever the zone: tv_sec 90061 gives 3661, which is 01:01:01.
    const double seconds = static_cast<double>(now.tv_sec % 86400);
    return precise ? seconds + now.tv_nsec / 1e9 : seconds;
}

// ---- Environment --------------------------------------------------------------------------------

bool env_name_ok(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool get_env(std::string_view name, std::string& value) {
    // getenv("A=B") would find the entry "A=B=C" and answer "C".
    if (!env_name_ok(name)) return false;
    const char* found = std::getenv(std::string(name).c_str());
    if (found == nullptr) return false;
    value.assign(found);
    return true;
}

bool set_env(std::string_view name, const std::string_view* value) {
    if (!env_name_ok(name)) return false;
    const std::string key(name);
    // A null value removes the variable rather than setting it empty.
    if (value == nullptr) return ::unsetenv(key.c_str()) == 0;
    // A NUL would silently cut the value short in setenv, so it is refused.
    if (value->find('\0') != std::string_view::npos) return false;
    return ::setenv(key.c_str(), std::string(*value).c_str(), 1) == 0;
}

void list_env(EnvVisitor visit, void* context) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The search starts at index 1, so a leading '=' stays in the name. An entry without '='
        // is passed whole as the name with an empty value.
        const size_t equals = text.size() > 1 ? text.find('=', 1) : std::string_view::npos;
        if (equals == std::string_view::npos) {
            visit(text, {}, context);
        } else {
            visit(text.substr(0, equals), text.substr(equals + 1), context);
        }
    }
}

// ---- Current directory --------------------------------------------------------------------------

bool get_current_dir(std::string& path) {
    // getcwd fails with ERANGE on a short buffer, so the buffer doubles from 256 until it fits,
    // giving up past 1 MiB.
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.data()));
            path = std::move(buffer);
            return true;
        }
        if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool set_current_dir(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    return ::chdir(std::string(path).c_str()) == 0;
}

// ---- Sleeping -----------------------------------------------------------------------------------

int64_t sleep_milliseconds(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    // Any request under 1 ms, including negatives and NaN, sleeps 1 ms.
    if (!(ms >= 1.0)) return 1;  // NaN too
    if (ms >= static_cast<double>(kMaxSleepMilliseconds)) return kMaxSleepMilliseconds;
    return static_cast<int64_t>(ms);
}

volatile std::sig_atomic_t g_interrupt = 0;
void (*g_event_pass)() = nullptr;

void sleep(double seconds) {
    const int64_t ms = sleep_milliseconds(seconds);
    // 2500 ms becomes 2 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    // nanosleep writes the time left back into `left`, so each retry after a signal sleeps only
    // the remainder. The loop stops early once g_interrupt is set.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR && !g_interrupt) {
    }
}

}  // namespace zub::platform
