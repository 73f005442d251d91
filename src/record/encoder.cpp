#include "record/encoder.h"

#include <cmath>

#include "numeric/trunc32.h"
#include "record/scaled_pair.h"

namespace quorvel {

std::int32_t trunc32_remainder_of_day(double value) {
    // For |value| < 2^62 the truncated remainder equals the remainder of the
    // truncated value: both parts share the sign and the fraction is below 1.
    // This avoids fmod on every record; the rest takes the general path.
    if (std::fabs(value) < 0x1p62) {
        const auto whole = static_cast<std::int64_t>(value);
        return static_cast<std::int32_t>(whole % 86400);
    }
    return trunc32(std::fmod(value, 86400.0));
}

AttitudeRecord encode(const EgiSample& sample, const RunParameters& parameters) {
    AttitudeRecord record;
    record.day = parameters.day;
    // Not folded back into 0..86399 and the day is not adjusted: a tag in the
    // first leapsec seconds of a day gives a negative second of day.
    record.second_of_day = wrapping_sub(trunc32_remainder_of_day(sample.time), parameters.leapsec);
    record.microsecond = trunc32_fraction_scaled(sample.time, 1'000'000);
    const ScaledPair scaled = trunc32_scaled_pair(sample.att1, sample.att2, 10'000'000);
    record.att1_scaled = scaled.first;
    record.att2_scaled = scaled.second;
    record.att3 = sample.att3;
    return record;
}

}  // namespace quorvel
