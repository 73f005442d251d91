// A sample's record: the run's day and leap seconds, the time tag split into
// second of day and microsecond, the first two attitudes scaled to integers.
#pragma once

#include <cstdint>

#include "reader/egi_sample.h"
#include "record/attitude_record.h"

namespace quorvel {

struct RunParameters {
    std::int32_t day = 0;
    std::int32_t leapsec = 0;
};

AttitudeRecord encode(const EgiSample& sample, const RunParameters& parameters);

// trunc32(fmod(value, 86400.0)): the whole seconds of the day of a time tag,
// before leapsec comes off.
std::int32_t trunc32_remainder_of_day(double value);

}  // namespace quorvel
