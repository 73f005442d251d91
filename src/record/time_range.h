// The earliest and latest time tags written, and the summary line that shows
// them as UTC times of day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {

struct TimeRange {
    // 604836 lies above every time of week, so any first sample replaces it.
    double first = 604836.0;
    double last = -1.0;
};

void update(TimeRange& range, double time);

struct TimeOfDay {
    std::int32_t hours;
    std::int32_t minutes;
    std::int32_t seconds;
};

// The UTC time of day of a time tag, as the summary line shows it: leapsec
// comes off before the reduction.
// Components of a time before zero are zero or negative.
TimeOfDay utc_time_of_day(double time, std::int32_t leapsec);

struct SummaryLine {
    std::array<char, 80> text{};
    std::size_t length = 0;
};

// "HHMMSS_HHMMSS\n", each number right-aligned in two columns with spaces,
// wider when it needs more.
SummaryLine summary_line(const TimeRange& range, std::int32_t leapsec);

}  // namespace quorvel
