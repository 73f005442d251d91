// The record format: each field big-endian at its offset, and serialize and
// deserialize as exact inverses.
#include "record/attitude_record.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "support/random.h"
#include "support/record_bytes.h"

namespace {

using test_support::hex;

// Each field lands at its own offset: distinct byte patterns per field show
// any swap of fields or of bytes within one.
TEST(RecordLayout, SerializePlacesEveryFieldBigEndianAtItsOffset) {
    // Each field gets a distinct byte pattern, so any misplaced field or reversed byte shows up as
    // a wrong byte at a known offset.
    quorvel::AttitudeRecord record;
    record.day = 0x01020304;
    record.second_of_day = 0x05060708;
    // The cast reinterprets an unsigned pattern with its top bit set as a negative int32, so the
    // sign byte is checked too.
    record.microsecond = static_cast<std::int32_t>(0x90A0B0C0U);
    record.att1_scaled = 0x0D0E0F10;
    record.att2_scaled = static_cast<std::int32_t>(0xF1F2F3F4U);
    // bit_cast gives each double an exact 64-bit pattern with no floating-point conversion, so its
    // expected bytes are that pattern's bytes in order.
    record.att3 = std::bit_cast<double>(std::uint64_t{0x1112131415161718});
    record.reserved1 = std::bit_cast<double>(std::uint64_t{0x2122232425262728});
    record.reserved2 = std::bit_cast<double>(std::uint64_t{0x3132333435363738});
    record.reserved3 = std::bit_cast<double>(std::uint64_t{0x4142434445464748});
    record.reserved4 = std::bit_cast<double>(std::uint64_t{0x5152535455565758});
    // Five 4-byte integers fill offsets 0 to 19, then five 8-byte doubles sit at 20, 28, 36, 44
    // and 52, 60 bytes in all.
    const std::array<unsigned char, 60> expected = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x90, 0xA0, 0xB0, 0xC0, 0x0D, 0x0E, 0x0F,
        0x10, 0xF1, 0xF2, 0xF3, 0xF4, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x21, 0x22,
        0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x41,
        0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    };
    // The record is written at offset 1, and the 0xEE fill in the guard bytes on either side
    // exposes any write outside the 60 bytes.
    std::array<unsigned char, 62> out{};
    out.fill(0xEE);
    quorvel::serialize(record, out.data() + 1);
    EXPECT_EQ(out[0], 0xEE) << "wrote before the record";
    EXPECT_EQ(out[61], 0xEE) << "wrote past the record";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out[i + 1], expected[i]) << "byte " << i;
    }

    // Reading back from the same odd offset; doubles are compared by bit pattern so the check is
    // exact.
    const quorvel::AttitudeRecord back = quorvel::deserialize(out.data() + 1);
    EXPECT_EQ(back.day, record.day);
    EXPECT_EQ(back.second_of_day, record.second_of_day);
    EXPECT_EQ(back.microsecond, record.microsecond);
    EXPECT_EQ(back.att1_scaled, record.att1_scaled);
    EXPECT_EQ(back.att2_scaled, record.att2_scaled);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.att3), 0x1112131415161718U);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.reserved1), 0x2122232425262728U);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.reserved4), 0x5152535455565758U);
}

// Any 60 bytes, NaN patterns and negative zeros included, come back
// unchanged through deserialize and serialize.
TEST(RecordLayout, ArbitraryBytesSurviveDeserializeThenSerialize) {
    // A fixed seed makes every trial reproducible.
    test_support::Random random{20240611};
    for (int trial = 0; trial < 2000; ++trial) {
        quorvel::RecordBytes bytes{};
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(random());
        }
        if (trial % 4 == 0) {
            // A NaN with a payload in att3, a negative zero in reserved1.
            bytes[20] = 0x7F;
            bytes[21] = static_cast<unsigned char>(0xF0 | (bytes[21] & 0x0F));
            // reserved1 starts at byte 28: only the sign bit set, which is -0.0.
            bytes[28] = 0x80;
            std::fill(bytes.begin() + 29, bytes.begin() + 36, 0);
        }
        quorvel::RecordBytes again{};
        // Byte equality after the round trip means NaN payloads and zero signs are kept.
        quorvel::serialize(quorvel::deserialize(bytes.data()), again.data());
        ASSERT_EQ(again, bytes) << "trial " << trial;
    }
}

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(BigEndian, WritesMostSignificantByteFirst) {
    unsigned char out[8];
    quorvel::put_int32_be(out, -2);
    EXPECT_EQ(hex(out, 4), "FF FF FF FE");
    quorvel::put_int32_be(out, 0x01020304);
    EXPECT_EQ(hex(out, 4), "01 02 03 04");
    // -1.5 has sign 1, exponent 1023 (0x3FF) and top mantissa bit set, giving BF F8.
    quorvel::put_float64_be(out, -1.5);
    EXPECT_EQ(hex(out, 8), "BF F8 00 00 00 00 00 00");
    // The first four bytes of the double read as an int32 give its high word, showing that get
    // reads the byte order put writes.
    EXPECT_EQ(quorvel::get_int32_be(out), static_cast<std::int32_t>(0xBFF80000U));
    EXPECT_EQ(quorvel::get_float64_be(out), -1.5);
}

TEST(Serialize, DeserializeGivesTheFieldsBack) {
    // Initializer order follows the fields. The int32 extremes test the sign handling.
    const quorvel::AttitudeRecord record{-3, -1, 999999, int_min, 2147483647, -0.0, 0, 0, 0, 0};
    quorvel::RecordBytes bytes{};
    quorvel::serialize(record, bytes.data());
    const quorvel::AttitudeRecord back = quorvel::deserialize(bytes.data());
    EXPECT_EQ(back.day, -3);
    EXPECT_EQ(back.second_of_day, -1);
    EXPECT_EQ(back.microsecond, 999999);
    EXPECT_EQ(back.att1_scaled, int_min);
    EXPECT_EQ(back.att2_scaled, 2147483647);
    // -0.0 == 0.0, so only signbit shows that the sign survived.
    EXPECT_TRUE(std::signbit(back.att3));
}

}  // namespace
