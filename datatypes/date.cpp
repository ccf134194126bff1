// date!: the calendar arithmetic on day numbers that every operation rests on, normalisation of
// the time of day across midnight, addition and subtraction, the path fields read and written,
// the text form, make and to, comparison by instant, and random dates.
#include "datatypes/date.h"

#include <cmath>

#include "datatypes/actions.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/locale.h"
#include "datatypes/mold.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "datatypes/time.h"
#include "datatypes/words.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/symbol.h"
#include "runtime/type_traits.h"

namespace zub {
namespace date {
namespace {

// C++ division truncates toward zero, so one is taken off when a remainder is left and the signs
// differ. For example, floor_div(-1, 7) is 0 - 1 = -1, and floor_mod(-1, 7) is then -1 + 7 = 6.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// A calendar date split from a day number: the year may be negative, the month is 1 to 12 and the
// day is 1 to 31.
struct Civil {
    int64_t year;
    uint32_t month, day;
};

// Divisions are floored, so the proleptic calendar runs the same way before year 0.
Civil civil(int64_t n) {
    // An era is 400 Gregorian years of 146097 days, counted from day 0 (1 March of year 0). doe is
    // the day within its era, 0 to 146096.
    const int64_t era = floor_div(n, 146097);
    const int64_t doe = n - era * 146097;
    // Turns the day of the era into a year of the era, 0 to 399, by removing the leap days. It
    // takes one day off every 1460 days, adds one back every 36524 and takes one off at 146096.
    // Because the years start in March, each leap day is the last day of its year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each five months hold 153 days. Trace doy 306: mp =
    // 1532/153 = 10, which is January, and day = 306 - 1532/5 + 1 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    // mp 10 and 11 are January and February, which belong to the next civil year. Day 0 traces to
    // era 0, mp 0, 1 March of year 0.
    return {yoe + era * 400 + (month <= 2), month, day};
}

// The zone bits of signed hours and minutes: hours 0 to 15, minutes cut to quarters; a zone of
// zero carries no sign.
uint32_t zone_of(int32_t hours, int32_t minutes, bool negative) {
    // Only magnitudes are packed, and the sign comes in separately. This lets a zone such as
    // -0:30, with zero hours and negative minutes, still be west.
    const uint32_t h = static_cast<uint32_t>(hours < 0 ? -hours : hours),
                   m = static_cast<uint32_t>(minutes < 0 ? -minutes : minutes);
    // Hours keep 4 bits and minutes become quarters in 2 bits. For example, 5 hours 30 minutes
    // gives 5 << 2 | 2 = 22, and 59 minutes gives 3 quarters.
    const uint32_t bits = (h & 0xF) << 2 | (m / 15 & 3);
    // A signless zero keeps a UTC date's packed word the same whether the input was +0 or -0.
    return bits == 0 ? 0 : bits | (negative ? kZoneWest : 0);
}

}  // namespace

// Truncating % still gives 0 for negative multiples, so year -4 counts as leap.
bool leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The inverse of civil. Months outside 1 to 12 move the year first: month 0 of 2000 becomes month
// 12 of 1999, and month 13 becomes January of the next year.
int64_t to_days(int64_t year, int64_t month, int64_t day) {
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    // Years start on 1 March, so January and February are counted in the year before.
    const int64_t y = year - (month <= 2);
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // The day of a March-based year. March gives 0 and January gives (1530 + 2) / 5 = 306. The day
    // is added linearly, so day 0 is the last day of the month before and day 32 runs into the
    // next month.
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // For 1 January 1970: y is 1969, era 4 and yoe 369, so 584388 + 134685 + 92 - 3 + 306 =
    // 719468. That is kEpochDay.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

int64_t days_of(uint32_t packed) { return to_days(year(packed), month(packed), day(packed)); }

// An out-of-range year is first clamped to int32 so the error can carry it as an integer cell.
Cell from_days(int64_t n, uint32_t zone_bits, bool with_time, double seconds) {
    const Civil c = civil(n);
    if (c.year < kMinYear || c.year > kMaxYear) {
        const int64_t y = c.year < INT32_MIN ? INT32_MIN : c.year > INT32_MAX ? INT32_MAX : c.year;
        error::fire(ErrorId::out_of_range, cell::integer(static_cast<int32_t>(y)));
    }
    // The has-time bit is set after packing, and a plain date always stores 0 seconds.
    uint32_t packed = pack(static_cast<int32_t>(c.year), c.month, c.day, zone_bits);
    if (with_time) packed |= kHasTime;
    return make(packed, with_time ? seconds : 0.0);
}

// The check is written as !(x < limit) so that NaN and infinities fail it too.
Cell normalized(int64_t n, double s, uint32_t zone_bits, bool with_time) {
    // 2^46 seconds is about 2 million years: far past the packed years, and within the doubles
    // that hold whole seconds exactly.
    if (!(std::fabs(s) < 70368744177664.0)) error::fire(ErrorId::out_of_range, time::make(s));
    // Carries whole local days into the day number. For example, with zone +2:00 (7200) and s
    // 82800, local is 90000, so days is 1, n goes up by one and s becomes -3600: 01:00 local on
    // the next day.
    const double local = s + zone_seconds(zone_bits);
    const auto days = static_cast<int64_t>(std::floor(local / 86400.0));
    s -= static_cast<double>(days) * 86400.0;
    n += days;
    // A local time a rounding below a whole day belongs to the day after.
    if (s + zone_seconds(zone_bits) >= 86400.0) {
        s -= 86400.0;
        ++n;
    }
    return from_days(n, zone_bits, with_time, s);
}

// Building from day 0 of the month plus d lets the day carry, so 32 January becomes 1 February.
Cell from_parts(int32_t y, int32_t m, int32_t d, double local_seconds, int32_t zone_hours, int32_t zone_minutes,
                bool with_time) {
    const int64_t n = to_days(y, m, 0) + d;
    if (!with_time) return from_days(n, 0, false, 0.0);
    const uint32_t zone = zone_of(zone_hours, zone_minutes, zone_hours < 0 || (zone_hours == 0 && zone_minutes < 0));
    // The offset taken off is that of the packed zone bits, so a 40-minute zone offset is first
    // cut to two quarters.
    return normalized(n, local_seconds - zone_seconds(zone), zone, true);
}

namespace {

int64_t first_day_of_year(int64_t y) { return to_days(y, 1, 1); }

// The Monday that starts ISO week 1: the week holding 4 January.
int64_t week_start(int64_t y) {
    const int64_t jan4 = to_days(y, 1, 4);
    return jan4 - floor_mod(jan4 + 2, 7);
}

int32_t weekday_of(int64_t n) { return static_cast<int32_t>(floor_mod(n + 2, 7) + 1); }

// Days before week 1 of y fall in the last week of y - 1, which is week 52 or 53. Days from the
// next year's week 1 onward are week 1.
int32_t iso_week(int64_t n, int64_t y) {
    if (n < week_start(y)) return static_cast<int32_t>((n - week_start(y - 1)) / 7 + 1);
    if (n >= week_start(y + 1)) return 1;
    return static_cast<int32_t>((n - week_start(y)) / 7 + 1);
}

}  // namespace

// Weeks and weekdays are not range-checked: weekday 8 carries to the Monday of the following week.
Cell from_week(int32_t y, int32_t week, int32_t weekday) {
    return from_days(week_start(y) + 7 * int64_t{week - 1} + weekday - 1, 0, false, 0.0);
}

// Yearday 0 is 31 December of the year before.
Cell from_yearday(int32_t y, int32_t yearday) { return from_days(first_day_of_year(y) + yearday - 1, 0, false, 0.0); }

// The stored seconds are universal already, so only the day number is moved to the 1970 origin.
int64_t to_epoch(const Cell& d) {
    const double s = seconds_of(d);
    return (days_of(packed_of(d)) - kEpochDay) * 86400 + static_cast<int64_t>(std::trunc(s + 0.5));
}

// Both dates' stored seconds are universal, so their zones cancel. For example, 2 Jan 00:00 minus
// 1 Jan 23:00 gives 86400 + (0 - 82800) = 3600.
Cell difference(const Cell& a, const Cell& b) {
    const int64_t gap = days_of(packed_of(a)) - days_of(packed_of(b));
    return time::make(static_cast<double>(gap) * 86400.0 + (seconds_of(a) - seconds_of(b)));
}

Cell get_field(const Cell& d, int32_t field) {
    const uint32_t p = packed_of(d);
    // The clock reading. For a normalized date it lies in [0, 86400).
    const double local = seconds_of(d) + zone_seconds(zone(p));
    // The day number only for the fields that count days: the rest are read off the packed date.
    const auto n = [p] { return days_of(p); };
    switch (field) {
        // Keeps only the calendar date: the zone and has-time bits are cleared and the seconds are
        // 0.
        case 1: return make(pack(year(p), month(p), day(p), 0), 0.0);
        case 2: return cell::integer(year(p));
        case 3: return cell::integer(static_cast<int32_t>(month(p)));
        case 4: return cell::integer(static_cast<int32_t>(day(p)));
        case 5:
        // Field 5 and field 12 both read the zone offset as a time!. A date without a time gives
        // none.
        case 12: return has_time(p) ? time::make(zone_seconds(zone(p))) : cell::none();
        case 6: return has_time(p) ? time::make(local) : cell::none();
        // For example, local 37230 reads as hour 10, minute 1230 / 60 = 20 and second 30.
        case 7: return cell::integer(static_cast<int32_t>(std::floor(local / 3600.0)));
        case 8: return cell::integer(static_cast<int32_t>(std::floor(std::fmod(local, 3600.0) / 60.0)));
        case 9: return cell::floating(std::fmod(local, 60.0));
        case 10: return cell::integer(weekday_of(n()));
        case 11: return cell::integer(static_cast<int32_t>(n() - first_day_of_year(year(p)) + 1));
        // Weeks counted from 1 January, each starting on a Sunday. e is the weekday with Sunday as
        // 0. If 1 January is a Monday (e 1), days 1 to 6 are week 1 and day 7, a Sunday, is (7 +
        // 0) / 7 + 1 = week 2.
        case 13: {
            const int64_t e = floor_mod(first_day_of_year(year(p)) + 3, 7);
            const int64_t yd = n() - first_day_of_year(year(p)) + 1;
            return cell::integer(static_cast<int32_t>(yd <= 7 - e ? 1 : (yd + e - 1) / 7 + 1));
        }
        case 14: return cell::integer(iso_week(n(), year(p)));
        // field_of yields only 1 to 14, so any other number reaches here and raises.
        default: error::fire(ErrorId::out_of_range, cell::integer(field));
    }
}

}  // namespace date

namespace {

using date::days_of;
using date::has_time;
using date::packed_of;
using date::seconds_of;

// ---- Arithmetic ---------------------------------------------------------------------------------

// The date is on the left: integer days or a time are added or subtracted; date - date is the
// number of days between them.
Cell do_math(Cell a, Cell b, MathOp op) {
    const uint32_t p = packed_of(a);
    int64_t days = 0;
    double seconds = 0.0;
    // The result keeps the left date's zone. It has a time when the left one does, or when a time!
    // is added.
    bool with_time = has_time(p);
    switch (cell::type(b)) {
        case TypeId::integer: days = cell::as_integer(b); break;
        case TypeId::time:
            seconds = cell::as_float(b);
            with_time = true;
            break;
        case TypeId::date:
            // date + date raises; only date - date is allowed.
            if (op == math_add) integer::raise_not_related(Slot::add, TypeId::date);
            days = days_of(packed_of(b));
            seconds = seconds_of(b);
            break;
        default: error::fire(ErrorId::invalid_type, cell::datatype_of(b));
    }
    // A right value of the wrong type raises in the switch before the operation is checked.
    if (op != math_add && op != math_subtract) error::fire(ErrorId::invalid_type, cell::datatype_of(b));
    const int64_t n = op == math_add ? days_of(p) + days : days_of(p) - days;
    const double s = op == math_add ? seconds_of(a) + seconds : seconds_of(a) - seconds;
    // For example, 3 Jan 01:00 minus 1 Jan 23:00, both in UTC: n is 2 and s is 3600 - 82800 =
    // -79200. floor(-79200 / 86400) is -1, so the result is 1 day.
    if (cell::is(b, TypeId::date)) {
        // Whole days after carrying the seconds in the left date's zone.
        const double local = s + date::zone_seconds(date::zone(p));
        if (!std::isfinite(local)) error::fire(ErrorId::out_of_range, b);
        const double whole = static_cast<double>(n) + std::floor(local / 86400.0);
        if (!(std::fabs(whole) <= 2147483647.0)) error::fire(ErrorId::type_limit, cell::datatype_of(TypeId::integer));
        return cell::integer(static_cast<int32_t>(whole));
    }
    // Other results are normalized in the left date's zone.
    return date::normalized(n, s, date::zone(p), with_time);
}

Cell date_add(Cell a, Cell b) { return do_math(a, b, math_add); }
Cell date_subtract(Cell a, Cell b) { return do_math(a, b, math_subtract); }

// ---- Comparison ---------------------------------------------------------------------------------

// Dates compare as instants: the day number and the seconds that the zone makes universal, so
// one moment written in two zones is one value.
int32_t date_compare(Cell a, Cell b, int32_t op) {
    if (!cell::is(b, TypeId::date)) return kNotComparable;
    const uint32_t pa = packed_of(a), pb = packed_of(b);
    const double sa = seconds_of(a), sb = seconds_of(b);
    constexpr uint32_t kCalendar = ~(date::kHasTime | date::kZoneMask);
    // op_same asks for equal calendar fields, with the has-time and zone bits masked off, and
    // equal w2 and w3, taken bit for bit.
    if (op == op_same) return (pa & kCalendar) == (pb & kCalendar) && a.w2 == b.w2 && a.w3 == b.w3 ? 0 : 1;
    const int64_t gap = days_of(pa) - days_of(pb);
    // Puts a's seconds on b's day so the two instants compare as seconds. Equality allows the
    // small slack of almost_equal.
    const double x = sa + static_cast<double>(gap) * 86400.0;
    const bool equal = float_::almost_equal(x, sb);
    if (equality_op(op)) return equal ? 0 : 1;
    if (equal) return 0;
    return x < sb ? -1 : 1;
}

// ---- Text ---------------------------------------------------------------------------------------

void append_number(char* text, int& n, int64_t v, int width) {
    // Digits come out least significant first and are zero-padded to width, then copied in
    // reverse. For example, 7 with width 2 writes "07". Callers pass magnitudes only.
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k < width) digits[k++] = '0';
    while (k > 0) text[n++] = digits[--k];
}

// 1-Jan-2000/10:00:00+02:00; "/" separators for a negative year, written 1/Jan/-0044.
int32_t date_form(Cell value, NodeId out, int32_t limit) {
    const uint32_t p = packed_of(value);
    char text[64];
    int n = 0;
    const int32_t y = date::year(p);
    const char separator = y < 0 ? '/' : '-';
    append_number(text, n, date::day(p), 1);
    text[n++] = separator;
    // Month 0, which the 4 packed bits can hold, is looked up as January so the table index stays
    // in range.
    const locale::MonthText month = locale::month_abbreviation(date::month(p) == 0 ? 1 : date::month(p));
    limit = mold::emit(out, std::string_view(text, static_cast<size_t>(n)), limit);
    // The month text goes in by characters, so limit is lowered by hand. The remaining text
    // restarts at n = 0.
    for (uint8_t i = 0; i < month.count; ++i) string::append_char(out, month.chars[i]);
    limit -= month.count;
    n = 0;
    text[n++] = separator;
    if (y < 0) text[n++] = '-';
    const int64_t magnitude = y < 0 ? -int64_t{y} : y;
    // Years below 100 are padded to four digits, so 44 is written 0044. Other years are written as
    // they are.
    append_number(text, n, magnitude, magnitude < 100 ? 4 : 1);
    if (!has_time(p)) return mold::emit(out, std::string_view(text, static_cast<size_t>(n)), limit);
    text[n++] = '/';
    limit = mold::emit(out, std::string_view(text, static_cast<size_t>(n)), limit);
    const uint32_t zone = date::zone(p);
    // The clock is written from the local time, that is, the stored seconds plus the offset.
    limit = time::form_value(seconds_of(value) + date::zone_seconds(zone), out, limit);
    if (zone == 0) return limit;
    n = 0;
    text[n++] = (zone & date::kZoneWest) != 0 ? '-' : '+';
    // Zone bits 22 east are written "+05:30". Zone 0 is written with no suffix.
    append_number(text, n, zone >> 2 & 0xF, 2);
    text[n++] = ':';
    append_number(text, n, (zone & 3) * 15, 2);
    return mold::emit(out, std::string_view(text, static_cast<size_t>(n)), limit);
}

// Mold flags are ignored; molding is the form text.
int32_t date_mold(Cell value, NodeId out, MoldFlags, int32_t limit) { return date_form(value, out, limit); }

// ---- Make and to --------------------------------------------------------------------------------

[[noreturn]] void raise_bad(const Cell& spec) {
    error::fire(ErrorId::bad_to_arg, cell::datatype_of(TypeId::date), spec);
}

// [day month year hour minute second zone-hours zone-minutes] and its shorter forms, a time! in
// place of the clock fields or of the zone; a year first when the first integer is above 99.
Cell from_block(const Cell& spec, bool make) {
    SeriesBuffer* b = memory::buffer(cell::series_node(spec));
    const uint32_t count = b->used() / sizeof(Cell);
    const uint32_t head = cell::series_index(spec);
    int64_t fields[3] = {0, 0, 0};
    int64_t hour = 0, minute = 0, zone_hours = 0, zone_minutes = 0;
    double clock = 0.0, seconds = 0.0;
    bool clock_is_time = false, zone_negative = false;
    int state = 0;
    uint32_t values = 0;
    // A state machine. States 0 to 2 take day, month and year. State 3 takes a clock time! (to
    // state 4) or an hour (to state 8). States 8 and 9 take the minute and seconds. States 4 and
    // 10 take a zone in integer hours, or as a time!. States 6 and 12 take zone minutes. States 5,
    // 7, 11 and 13 accept nothing more.
    for (uint32_t i = head; i < count; ++i, ++values) {
        const Cell v = b->cells()[i];
        const bool is_int = cell::is(v, TypeId::integer), is_time = cell::is(v, TypeId::time);
        const int64_t k = is_int ? cell::as_integer(v) : 0;
        switch (state) {
            case 0:
            case 1:
            case 2:
                if (!is_int) raise_bad(spec);
                fields[state] = k;
                ++state;
                break;
            case 3:
                if (is_time) {
                    clock = cell::as_float(v);
                    clock_is_time = true;
                    state = 4;
                } else if (is_int) {
                    hour = k;
                    state = 8;
                } else {
                    raise_bad(spec);
                }
                break;
            case 4:
            case 10:
                if (is_int) {
                    zone_hours = k;
                    zone_negative = k < 0;
                    state = state == 4 ? 6 : 12;
                } else if (is_time) {
                    const double z = cell::as_float(v);
                    zone_hours = static_cast<int64_t>(std::trunc(z / 3600.0));
                    // Zone minutes are taken from the magnitude, and the sign is kept in
                    // zone_negative.
                    zone_minutes = static_cast<int64_t>(std::fmod(std::fabs(z), 3600.0) / 60.0);
                    zone_negative = z < 0;
                    state = state == 4 ? 5 : 11;
                } else {
                    raise_bad(spec);
                }
                break;
            case 6:
            case 12:
                if (!is_int) raise_bad(spec);
                zone_minutes = k;
                ++state;
                break;
            case 8:
                if (!is_int) raise_bad(spec);
                minute = k;
                state = 9;
                break;
            case 9:
                if (is_int) seconds = static_cast<double>(k);
                else if (cell::is(v, TypeId::float_)) seconds = cell::as_float(v);
                else raise_bad(spec);
                state = 10;
                break;
            default: raise_bad(spec);
        }
    }
    // Fewer than day, month and year raises. Any fourth value gives a time.
    if (values < 3) raise_bad(spec);
    // [2000 1 15] becomes day 15, month 1, year 2000. [5 1 2000] stays as it is.
    if (fields[0] > 99 && fields[2] < fields[0]) std::swap(fields[0], fields[2]);
    const int64_t d = fields[0], m = fields[1], y = fields[2];
    const bool with_time = values > 3;
    // For example, hour 10, minute 20 and second 30 give 37230. Unset clock fields stay 0.
    if (!clock_is_time) clock = static_cast<double>(hour) * 3600.0 + static_cast<double>(minute) * 60.0 + seconds;
    // The packed zone holds 0 to 15 hours and quarters; the year must fit before the day carries.
    const int64_t zh = zone_hours < 0 ? -zone_hours : zone_hours;
    const int64_t zm = zone_minutes < 0 ? -zone_minutes : zone_minutes;
    // Besides the packed zone and year ranges, these bounds keep the to_days products within
    // int64.
    if (zh > 15 || zm > 59 || y < date::kMinYear || y > date::kMaxYear || m < -1200000 || m > 1200000 ||
        d < -100000000 || d > 100000000 || !std::isfinite(clock))
        raise_bad(spec);
    const uint32_t zone = date::zone_of(static_cast<int32_t>(zh), static_cast<int32_t>(zm), zone_negative);
    const int64_t n = date::to_days(y, m, 0) + d;
    Cell result;
    // A year pushed out of range by carrying is reported as a bad spec rather than as
    // out-of-range.
    try {
        result = with_time ? date::normalized(n, clock - date::zone_seconds(zone), zone, true)
                           : date::from_days(n, 0, false, 0.0);
    } catch (const Thrown&) {
        raise_bad(spec);
    }
    // make is strict where to is not. [31 2 2000] carries to 2 March, the fields no longer match
    // and make raises, while to keeps 2 March.
    if (make) {
        const uint32_t p = packed_of(result);
        if (date::year(p) != y || date::month(p) != m || date::day(p) != d) raise_bad(spec);
        if (with_time) {
            // A clock given as a time! must lie within one day. Integer fields must each be in
            // their normal range.
            const bool clock_ok = clock >= 0.0 && clock < 86400.0;
            const bool fields_ok = clock_is_time || (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
                                                     seconds >= 0.0 && seconds < 60.0);
            if (!clock_ok || !fields_ok) raise_bad(spec);
        }
    }
    return result;
}

// Seconds since 1 January 1970 UTC.
Cell from_epoch(int32_t count) {
    // Division truncates, so a negative count leaves a negative remainder for normalized to carry
    // back. For example, -1 gives 31 December 1969 23:59:59 UTC.
    const int64_t days = count / 86400 + date::kEpochDay;
    return date::normalized(days, static_cast<double>(count % 86400), 0, true);
}

// make accepts only block, paren and hash specs, and checks them strictly.
Cell date_make(TypeId, Cell, Cell spec) {
    switch (cell::type(spec)) {
        case TypeId::block:
        case TypeId::paren:
        case TypeId::hash: return from_block(spec, true);
        default: raise_bad(spec);
    }
}

// to also takes a date, returned as it is, and integer seconds since 1970.
Cell date_to(TypeId, Cell, Cell spec) {
    switch (cell::type(spec)) {
        case TypeId::date: return spec;
        case TypeId::integer: return from_epoch(cell::as_integer(spec));
        case TypeId::block:
        case TypeId::paren:
        case TypeId::hash: return from_block(spec, false);
        default: raise_bad(spec);
    }
}

// ---- Path fields --------------------------------------------------------------------------------

int32_t field_of(const Cell& selector) {
    // 0 means no such field. Integer selectors must be 1 to 14.
    if (cell::is(selector, TypeId::integer)) {
        const int32_t k = cell::as_integer(selector);
        return k >= 1 && k <= 14 ? k : 0;
    }
    if (!cell::is(selector, TypeId::word)) return 0;
    using words::Word;
    // julian is a second word for field 11, yearday.
    static constexpr struct {
        Word word;
        int32_t field;
    } kFields[] = {
        {Word::date, 1},     {Word::year, 2},    {Word::month, 3},     {Word::day, 4},    {Word::zone, 5},
        {Word::time, 6},     {Word::hour, 7},    {Word::minute, 8},    {Word::second, 9}, {Word::weekday, 10},
        {Word::yearday, 11}, {Word::julian, 11}, {Word::timezone, 12}, {Word::week, 13},  {Word::isoweek, 14},
    };
    // Both sides are resolved, so any symbol standing for the same word matches.
    const symbol::Id id = symbol::resolve(selector.w2);
    for (const auto& f : kFields) {
        if (id == symbol::resolve(words::id(f.word))) return f.field;
    }
    return 0;
}

// The zone bits a written zone stands for: integer hours (remainder by 16), or a time's hours
// and quarter hours; a time of 16 hours or more has no zone to stand for.
uint32_t zone_from(const Cell& v) {
    if (cell::is(v, TypeId::integer)) {
        // The remainder keeps its sign: 17 gives 1, and -17 gives -1, west. -16 gives 0, which
        // zone_of packs without a sign.
        const int32_t h = cell::as_integer(v) % 16;
        return date::zone_of(h, 0, h < 0);
    }
    if (!cell::is(v, TypeId::time)) error::fire(ErrorId::invalid_arg, v);
    // For example, -3:45 gives h -3 and m 45, packed as 3 hours and 3 quarters west.
    const double t = std::fmod(cell::as_float(v), 86400.0);
    if (!(std::fabs(t) < 16.0 * 3600.0)) error::fire(ErrorId::out_of_range, v);
    const auto h = static_cast<int32_t>(std::trunc(t / 3600.0));
    const auto m = static_cast<int32_t>(std::fmod(std::fabs(t), 3600.0) / 60.0);
    return date::zone_of(h, m, t < 0);
}

// The date with the field written. Day fields move the day number and keep the time and zone;
// the clock fields act on the local time of day.
Cell set_field(const Cell& d, int32_t field, const Cell& v) {
    const uint32_t p = packed_of(d);
    const uint32_t zone = date::zone(p);
    const double s = seconds_of(d);
    const bool with_time = has_time(p);
    const int64_t n = days_of(p);
    const int64_t y = date::year(p);
    const bool is_int = cell::is(v, TypeId::integer);
    const int64_t k = is_int ? cell::as_integer(v) : 0;
    // The integer-only fields are checked before any arithmetic.
    switch (field) {
        case 2:
        case 3:
        case 4:
        case 10:
        case 11:
        case 13:
        case 14:
            if (!is_int) error::fire(ErrorId::invalid_arg, v);
            break;
        default: break;
    }
    // Day fields keep the stored seconds and zone, and normalized carries the rest.
    const auto on_day = [&](int64_t day) { return date::normalized(day, s, zone, with_time); };
    switch (field) {
        case 1: {
            if (!cell::is(v, TypeId::date)) error::fire(ErrorId::invalid_arg, v);
            const bool t = has_time(packed_of(v));
            // The day number comes from v. When v has a time, this date's stored seconds and zone
            // are kept; otherwise the result is a plain date.
            return date::normalized(days_of(packed_of(v)), t ? s : 0.0, t ? zone : 0, t);
        }
        // The month and day are kept. 29 February set into a common year carries to 1 March
        // through to_days.
        case 2: return on_day(date::to_days(k, date::month(p), date::day(p)));
        case 3: return on_day(date::to_days(y, k, date::day(p)));
        // Day 0 of the month plus k. Setting day 0 gives the last day of the month before.
        case 4: return on_day(date::to_days(y, date::month(p), 0) + k);
        // ((x % 7) + 7) % 7 is floor_mod. It takes the date back to its week's Monday, and k - 1
        // days are then added.
        case 10: return on_day(n - ((n + 2) % 7 + 7) % 7 + k - 1);
        case 11: return on_day(date::to_days(y, 1, 1) + k - 1);
        case 13: {
            const int64_t first = date::to_days(y, 1, 1);
            const int64_t e = ((first + 3) % 7 + 7) % 7;
            // Matches the week field read above: week k > 1 starts 7 - e days after 1 January for
            // k = 2, and 7 days later for each further k.
            return on_day(k <= 1 ? first : first + 7 * k - e - 7);
        }
        case 14: {
            const int64_t jan4 = date::to_days(y, 1, 4);
            // The same day as from_week gives for weekday 1: the Monday of ISO week k.
            return on_day(jan4 - ((jan4 + 2) % 7 + 7) % 7 + 7 * (k - 1));
        }
        case 5: {
            // The local clock stays; the stored seconds change.
            const uint32_t z = zone_from(v);
            const double local = with_time ? s + date::zone_seconds(zone) : 0.0;
            // A date without a time is read as local midnight in the new zone, and gains a time.
            return date::normalized(n, local - date::zone_seconds(z), z, true);
        }
        case 12: {
            // The instant stays; the local date and clock follow the new zone.
            const uint32_t z = zone_from(v);
            // A date without a time is taken as local midnight in its old zone.
            return date::normalized(n, with_time ? s : -date::zone_seconds(zone), z, true);
        }
        case 6:
            // Setting none drops the time and zone and keeps the day number.
            if (cell::is(v, TypeId::none)) return date::from_days(n, 0, false, 0.0);
            if (!cell::is(v, TypeId::time)) error::fire(ErrorId::invalid_arg, v);
            return date::normalized(n, cell::as_float(v) - date::zone_seconds(zone), zone, true);
        default: {
            // hour, minute, second: the time! path setter applied to the local time of day.
            const double local = with_time ? s + date::zone_seconds(zone) : 0.0;
            const Cell clock = time::make(local);
            // field - 6 gives 1, 2 and 3 for hour, minute and second, which are the index parts
            // handed to time!'s own path setter. A plain date starts from local 0.
            const Cell part = cell::integer(field - 6);
            PathStep step{&v, part, cell::none(), 0, false};
            const Cell changed = registry::actions(TypeId::time).eval_path(clock, part, step);
            return date::normalized(n, cell::as_float(changed) - date::zone_seconds(zone), zone, true);
        }
    }
}

}  // namespace

bool date::read_part(const Cell& d, const Cell& element, Cell& out) {
    const int32_t field = field_of(element);
    // An unknown field reads nothing rather than raising.
    if (field == 0) return false;
    out = date::get_field(d, field);
    return true;
}

namespace {

Cell date_eval_path(Cell parent, Cell element, const PathStep& step) {
    const int32_t field = field_of(element);
    if (field == 0) error::fire(ErrorId::invalid_path, step.path, element);
    // A step with a value to set writes the field, and the new date is returned.
    if (step.set_value) return set_field(parent, field, *step.set_value);
    return date::get_field(parent, field);
}

Cell date_pick(Cell value, int32_t index, Cell index_value) {
    // A word picks by name. An integer index picks fields 1 to 14 directly.
    const int32_t field = cell::is(index_value, TypeId::word) ? field_of(index_value)
                          : index >= 1 && index <= 14         ? index
                                                              : 0;
    if (field == 0) error::fire(ErrorId::out_of_range, index_value);
    return date::get_field(value, field);
}

// ---- Random -------------------------------------------------------------------------------------

// A day before the value's day number; with a time, a random zone and a local time that is a
// multiple of 24 seconds.
Cell date_random(Cell value, bool seed, bool secure, bool) {
    const uint32_t p = packed_of(value);
    const double s = seconds_of(value);
    if (seed) {
        // The seed is the packed word plus the whole stored seconds. Non-finite seconds count as
        // 0.
        random::seed(p + static_cast<uint32_t>(static_cast<int64_t>(std::isfinite(s) ? s : 0.0)));
        return cell::unset();
    }
    const int64_t n = days_of(p);
    // The day number is clamped to int32 for the range draw, and subtracting 1 moves the drawn
    // value down by one day.
    const int32_t bound = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
    const int64_t day = int64_t{random::int_range(secure, bound)} - 1;
    if (!has_time(p)) return date::from_days(day, date::zone(p), false, 0.0);
    uint32_t zone = static_cast<uint32_t>(random::draw(secure)) & date::kZoneMask;
    // West with zero hours and quarters is dropped to 0, keeping UTC signless.
    if ((zone & ~date::kZoneWest) == 0) zone = 0;
    // floor(f × 3600) is one of 3600 steps of the day, each 86400 / 3600 = 24 seconds long.
    const double local = std::floor(random::fraction(secure) * 3600.0) / 3600.0 * 86400.0;
    return date::normalized(day, local - date::zone_seconds(zone), zone, true);
}

// One instant, one hash: the universal seconds since day 0, whatever the zone or the has-time bit.
uint32_t date_hash(const Cell& c) {
    // Only the day number and the universal stored seconds go in, so one instant written in two
    // zones hashes alike.
    const double instant = static_cast<double>(days_of(packed_of(c))) * 86400.0 + seconds_of(c);
    return hash::murmur3(&instant, sizeof instant);
}

}  // namespace

// Hooks the functions above into date!'s action slots. Slots not named are value-initialized.
extern const ActionTable date_actions = {
    .make = date_make,
    .random = date_random,
    .to = date_to,
    .form = date_form,
    .mold = date_mold,
    .eval_path = date_eval_path,
    .compare = date_compare,
    .add = date_add,
    .subtract = date_subtract,
    .pick = date_pick,
};

// Hashing of date! cells goes through date_hash.
extern const type_traits::Traits date_traits = {.hash = date_hash};

}  // namespace zub
