// Arbitrary 64-bit patterns as the four numbers of a sample, with any day and
// leapsec, through the encoder and the summary line, compared with the slow
// reference. NaN, infinities and subnormals all come through here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comparison.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // time, att1, att2, att3, day, leapsec
    constexpr std::size_t needed = 4 * sizeof(double) + 2 * sizeof(std::int32_t);
    if (size < needed) {
        return 0;
    }
    double numbers[4];
    std::int32_t day = 0;
    std::int32_t leapsec = 0;
    std::memcpy(numbers, data, sizeof numbers);
    std::memcpy(&day, data + sizeof numbers, sizeof day);
    std::memcpy(&leapsec, data + sizeof numbers + sizeof day, sizeof leapsec);

    const reference::Sample sample{numbers[0], numbers[1], numbers[2], numbers[3]};
    std::string difference = proof::compare_record(sample, day, leapsec);
    difference += proof::compare_summary(numbers[0], numbers[1], leapsec);
    difference += proof::compare_summary(numbers[2], numbers[3], leapsec);
    if (!difference.empty()) {
        std::fprintf(stderr, "encoder or summary differs from the reference:\n%s", difference.c_str());
        std::abort();
    }
    return 0;
}
