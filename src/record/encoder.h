// A sample's record: the run's day and leap seconds, the time tag split into
// second of day and microsecond, the first two attitudes scaled to integers.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/trunc32.h"
#include "reader/egi_sample.h"
#include "record/attitude_record.h"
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
    // This avoids fmod on every record; the rest takes the general path.
    if (std::fabs(value) < 0x1p62) {
        const auto whole = static_cast<std::int64_t>(value);
        return static_cast<std::int32_t>(whole % 86400);
    }
    return trunc32(std::fmod(value, 86400.0));
}

// The fields of the sample's record that change from sample to sample, by
// the 64-bit-significand arithmetic on the sample's doubles.
inline SampleFields encode_fields(const EgiSample& sample, const RunParameters& parameters) {
    SampleFields fields;
    // Not folded back into 0..86399 and the day is not adjusted: a tag in the
    // first leapsec seconds of a day gives a negative second of day.
    fields.second_of_day = wrapping_sub(trunc32_remainder_of_day(sample.time), parameters.leapsec);
    fields.microsecond = trunc32_fraction_scaled(sample.time, 1'000'000);
    fields.att1_scaled = trunc32_scaled(sample.att1, 10'000'000);
    fields.att2_scaled = trunc32_scaled(sample.att2, 10'000'000);
    fields.att3 = sample.att3;
    return fields;
}

inline AttitudeRecord encode(const EgiSample& sample, const RunParameters& parameters) {
    const SampleFields fields = encode_fields(sample, parameters);
    AttitudeRecord record;
    record.day = parameters.day;
    record.second_of_day = fields.second_of_day;
    record.microsecond = fields.microsecond;
    record.att1_scaled = fields.att1_scaled;
    record.att2_scaled = fields.att2_scaled;
    record.att3 = fields.att3;
    return record;
}

}  // namespace quorvel
