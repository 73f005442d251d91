/*
 * Converts a record to and from its 60 big-endian bytes by walking for_each_field's list, so each
 * member is placed at the offset that list gives it: 8 bytes for doubles, 4 for int32 fields.
 */
#include "record/attitude_record.h"

namespace quorvel {

void serialize(const AttitudeRecord& record, unsigned char* out) {
    for_each_field(record, [out](std::string_view, std::size_t offset, auto value) {
        // The member's type picks the store width.
        if constexpr (std::is_same_v<decltype(value), double>) {
            put_float64_be(out + offset, value);
        } else {
            put_int32_be(out + offset, value);
        }
    });
}

AttitudeRecord deserialize(const unsigned char* in) {
    AttitudeRecord record;
    // The field comes by reference, so each assignment fills the returned record's own member.
    for_each_field(record, [in](std::string_view, std::size_t offset, auto& field) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, double>) {
            field = get_float64_be(in + offset);
        } else {
            field = get_int32_be(in + offset);
        }
    });
    return record;
}

}  // namespace quorvel
