// A sample's record: the run's day and leap seconds, the time tag split into
// second of day and microsecond, the first two attitudes scaled to integers.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/trunc32.h"
#include "reader/egi_sample.h"
#include "record/attitude_record.h"
#include "record/digit_fields.h"
#include "record/record_writer.h"

namespace quorvel {

struct RunParameters {
    std::int32_t day = 0;
    std::int32_t leapsec = 0;
};

// trunc32(fmod(value, 86400.0)): the whole seconds of the day of a time tag,
// before leapsec comes off.
inline std::int32_t trunc32_remainder_of_day(double value) {
    // For |value| < 2^62 the truncated remainder equals the remainder of the
    // truncated value: both parts share the sign and the fraction is below 1.
    // This avoids fmod on every record; larger values, infinities and NaN
    // take fmod itself.
    if (std::fabs(value) < 0x1p62) {
        const auto whole = static_cast<std::int64_t>(value);
        return static_cast<std::int32_t>(whole % 86400);
    }
    return trunc32(std::fmod(value, 86400.0));
}

// Each changing field of a sample's record by the 64-bit-significand
// arithmetic on its doubles (trunc32.h).

// Not folded back into 0..86399 and the day is not adjusted: a tag in the
// first leapsec seconds of a day gives a negative second of day.
inline std::int32_t second_of_day_field(double time, const RunParameters& parameters) {
    return wrapping_sub(trunc32_remainder_of_day(time), parameters.leapsec);
}

// From 2^15 s to 2^31 s, where a recording's time tags lie, a time tag's
// fraction is exact as a double and a multiple of 2^-37, so its exact
// product with 10^6 is an integer or at least 2^-31 from one: the double
// product, within 2^-34 of it, truncates as the 64-bit one does
// (docs/digit-fields.md, the product rule). Elsewhere the exact steps.
inline std::int32_t microsecond_field(double time) {
    const double magnitude = std::fabs(time);
    if (magnitude >= digit_fields::product_rule_seconds && magnitude < 0x1p31) {
        const double fraction = magnitude - static_cast<double>(trunc32(magnitude));
        const std::int32_t microseconds = trunc32(fraction * digit_fields::microsecond_scale);
        return std::signbit(time) ? -microseconds : microseconds;
    }
    return trunc32_fraction_scaled(time, 1'000'000);
}

inline std::int32_t attitude_field(double attitude) { return trunc32_scaled(attitude, 10'000'000); }

// The fields of the sample's record that change from sample to sample.
inline SampleFields encode_fields(const EgiSample& sample, const RunParameters& parameters) {
    SampleFields fields;
    fields.second_of_day = second_of_day_field(sample.time, parameters);
    fields.microsecond = microsecond_field(sample.time);
    fields.att1_scaled = attitude_field(sample.att1);
    fields.att2_scaled = attitude_field(sample.att2);
    fields.att3 = sample.att3;
    return fields;
}

}  // namespace quorvel
