/*
 * Turns one sample, with the run's day and leap seconds, into an attitude record, and moves
 * records to and from their 60-byte big-endian form. encode fills the five int32 fields from the
 * sample's time tag and first two attitudes, copies att3, and leaves the four reserved doubles at
 * 0.0. serialize and deserialize use the same field order and offsets, so a record written and
 * read back keeps every field's bits.
 */
#include "attitude_record.h"

#include "extended.h"

namespace quorvel {

AttitudeRecord encode(const EgiSample& sample, const RunParameters& parameters) {
    AttitudeRecord record;
    record.day = parameters.day;
    // Not folded back into 0..86399 and the day is not adjusted: a tag in the
    // first leapsec seconds of a day gives a negative second of day.
    record.second_of_day = wrapping_sub(trunc32_remainder_of_day(sample.time), parameters.leapsec);
    record.microsecond = trunc32_scaled_difference(sample.time, trunc32(sample.time), 1'000'000);
    // Attitudes 1 and 2 are stored as integers in units of 10^-7; att3 stays a double.
    record.att1_scaled = trunc32_scaled(sample.att1, 10'000'000);
    record.att2_scaled = trunc32_scaled(sample.att2, 10'000'000);
    record.att3 = sample.att3;
    return record;
}

void serialize(const AttitudeRecord& record, unsigned char* out) {
    // Each put returns the position just past its bytes, so the int32 fields fill bytes 0..19 and
    // the doubles follow from byte 20 to the record's end at 60.
    out = put_int32_be(out, record.day);
    out = put_int32_be(out, record.second_of_day);
    out = put_int32_be(out, record.microsecond);
    out = put_int32_be(out, record.att1_scaled);
    out = put_int32_be(out, record.att2_scaled);
    out = put_float64_be(out, record.att3);
    out = put_float64_be(out, record.reserved1);
    out = put_float64_be(out, record.reserved2);
    out = put_float64_be(out, record.reserved3);
    put_float64_be(out, record.reserved4);
}

AttitudeRecord deserialize(const unsigned char* in) {
    AttitudeRecord record;
    // These offsets must follow serialize's order: 4 bytes for each int32 and 8 for each double,
    // 20 + 5 × 8 = 60.
    record.day = get_int32_be(in);
    record.second_of_day = get_int32_be(in + 4);
    record.microsecond = get_int32_be(in + 8);
    record.att1_scaled = get_int32_be(in + 12);
    record.att2_scaled = get_int32_be(in + 16);
    record.att3 = get_float64_be(in + 20);
    record.reserved1 = get_float64_be(in + 28);
    record.reserved2 = get_float64_be(in + 36);
    record.reserved3 = get_float64_be(in + 44);
    record.reserved4 = get_float64_be(in + 52);
    return record;
}

}  // namespace quorvel
