// Encoded records collected in a fixed buffer and written out in blocks of
// records_per_block.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/buffered_output.h"
#include "platform/processor.h"
#include "record/attitude_record.h"

namespace quorvel {

struct RecordWriter {
    platform::BufferedOutput<records_per_block * record_size> output;
    std::uint64_t records = 0;
};

void attach(RecordWriter& writer, int fd);

// The fields of a record that change from sample to sample.
struct SampleFields {
    std::int32_t second_of_day;
    std::int32_t microsecond;
    std::int32_t att1_scaled;
    std::int32_t att2_scaled;
    double att3;
};

// Lays the day and the reserved zeros into every record's place in the
// buffer, once, so that put_fields writes only the fields that change.
void lay_out(RecordWriter& writer, std::int32_t day);

// Writes the changing fields into a record's place laid out by lay_out.
[[gnu::always_inline]] inline void put_fields(char* place, const SampleFields& fields) {
    auto* out = reinterpret_cast<unsigned char*>(place) + 4;
    out = put_int32_be(out, fields.second_of_day);
    out = put_int32_be(out, fields.microsecond);
    out = put_int32_be(out, fields.att1_scaled);
    out = put_int32_be(out, fields.att2_scaled);
    put_float64_be(out, fields.att3);
}

#if defined(QUORVEL_SSE2)
namespace sse2 {

// Two 64-bit words of fields, from second_of_day to att2_scaled, each
// written big-endian into a record's place: the bytes in record order.
inline void put_big_endian_fields(char* place, std::uint64_t time, std::uint64_t attitudes) {
    const std::uint64_t words[2] = {big_endian_order(time), big_endian_order(attitudes)};
    std::memcpy(place + 4, words, sizeof words);
}

}  // namespace sse2
#endif

#if defined(QUORVEL_AVX2)
namespace avx2 {

// The four int32 fields from second_of_day to att2_scaled, in a vector in
// that order, written big-endian into a record's place: one byte shuffle.
QUORVEL_AVX2_TARGET inline void put_big_endian_fields(char* place, __m128i fields) {
    const __m128i reversed = _mm_shuffle_epi8(fields, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(place + 4), reversed);
}

}  // namespace avx2
#endif

// att3 into a record's place laid out by lay_out.
[[gnu::always_inline]] inline void put_att3(char* place, double att3) {
    put_float64_be(reinterpret_cast<unsigned char*>(place) + 20, att3);
}

// Writes what is buffered; returns false once a write has failed.
inline bool flush(RecordWriter& writer) { return platform::flush(writer.output); }

// The length of the records written whole: after a failed write, the file is
// cut back to it, so that it ends at a record's end.
inline std::uint64_t whole_records_length(const RecordWriter& writer) {
    return writer.output.bytes_written - writer.output.bytes_written % record_size;
}

}  // namespace quorvel
