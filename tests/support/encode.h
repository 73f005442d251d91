// A sample's whole record from the encoder's fields and the run's day, for
// the tests that compare records field by field.
#pragma once

#include "record/attitude_record.h"
#include "record/encoder.h"

namespace quorvel {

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
