/*
 * Widens a range of time tags one tag at a time and prints it as a summary line of two UTC times
 * of day. Each end goes through leap_adjusted and fmod to get hours, minutes and seconds, which
 * put_padded writes back to back, joined by an underscore and ended by a line feed.
 */
#include "record/time_range.h"

#include <charconv>
#include <cmath>

#include "numeric/extended.h"
#include "numeric/trunc32.h"

namespace quorvel {

// A NaN tag fails both tests and leaves the range unchanged.
void update(TimeRange& range, double time) {
    if (range.first > time) {
        range.first = time;
    }
    if (time > range.last) {
        range.last = time;
    }
}

TimeOfDay utc_time_of_day(double time, std::int32_t leapsec) {
    const LeapAdjusted x = leap_adjusted(time, leapsec);
    return TimeOfDay{
        trunc32(std::fmod(x.hours, 24.0)),
        trunc32(std::fmod(x.minutes, 60.0)),
        trunc32(std::fmod(x.seconds, 60.0)),
    };
}

namespace {

char* put_padded(char* out, std::int32_t value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    // A lone digit such as 7 becomes " 7"; -5 already fills two columns and gets no space.
    if (length < 2) {
        *out++ = ' ';
    }
    for (std::size_t i = 0; i < length; ++i) {
        *out++ = digits[i];
    }
    return out;
}

char* put_time(char* out, const TimeOfDay& time) {
    out = put_padded(out, time.hours);
    out = put_padded(out, time.minutes);
    return put_padded(out, time.seconds);
}

}  // namespace

SummaryLine summary_line(const TimeRange& range, std::int32_t leapsec) {
    SummaryLine line;
    char* out = line.text.data();
    out = put_time(out, utc_time_of_day(range.first, leapsec));
    *out++ = '_';
    out = put_time(out, utc_time_of_day(range.last, leapsec));
    *out++ = '\n';
    line.length = static_cast<std::size_t>(out - line.text.data());
    return line;
}

}  // namespace quorvel
