// The conversion written the plain way, as a point of comparison: an
// ifstream read with >> into doubles, the fields formed with long double
// products and fmod, and one ofstream write per field after reversing its
// bytes. On well-formed input it writes the same records and the same
// summary line as quorvel.
//
//   iostream_baseline <inputfile> <outputfile> <day> <leapsec>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

std::int32_t trunc32(long double value) {
    if (value > -2147483649.0L && value < 2147483648.0L) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}

// Reversing the object's bytes yields big-endian order on a little-endian host.
template <typename T>
void write_big_endian(std::ofstream& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    out.write(bytes, sizeof(T));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: iostream_baseline <inputfile> <outputfile> <day> <leapsec>\n", stderr);
        return 1;
    }
    std::ifstream in(argv[1]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    const std::int32_t day = std::atoi(argv[3]);
    const std::int32_t leapsec = std::atoi(argv[4]);

    // Start values that any real time tag replaces; with no samples the summary is formed from
    // them.
    double first = 604836.0;
    double last = -1.0;
    double time = 0.0;
    double att1 = 0.0;
    double att2 = 0.0;
    double att3 = 0.0;
    // Reading stops at the first line whose four numbers fail to extract.
    while (in >> time >> att1 >> att2 >> att3) {
        // Skips extra columns, but only up to 512 characters; whatever is left is read as the next
        // line's numbers.
        in.ignore(512, '\n');
        // A zero time tag writes no record and does not count toward first or last.
        if (time == 0.0) {
            continue;
        }
        if (first > time) first = time;
        if (time > last) last = time;

        // The subtraction is done unsigned so it wraps: time 86405.25 with leapsec 18 gives 5 - 18
        // = -13.
        const std::int32_t second_of_day = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(trunc32(std::fmod(time, 86400.0))) - static_cast<std::uint32_t>(leapsec));
        const std::int32_t whole = trunc32(time);
        const std::int32_t microsecond =
            trunc32((static_cast<long double>(time) - static_cast<long double>(whole)) * 1000000.0L);
        const std::int32_t att1_scaled = trunc32(static_cast<long double>(att1) * 10000000.0L);
        const std::int32_t att2_scaled = trunc32(static_cast<long double>(att2) * 10000000.0L);

        write_big_endian(out, day);
        write_big_endian(out, second_of_day);
        write_big_endian(out, microsecond);
        write_big_endian(out, att1_scaled);
        write_big_endian(out, att2_scaled);
        // The third attitude stays an unscaled 8-byte double; with four zero doubles after it,
        // each record is 60 bytes.
        write_big_endian(out, att3);
        for (int i = 0; i < 4; ++i) {
            write_big_endian(out, 0.0);
        }
    }
    in.close();
    out.close();

    int fields[6];
    const double bounds[2] = {first, last};
    for (int i = 0; i < 2; ++i) {
        const long double x = static_cast<long double>(bounds[i]) - static_cast<long double>(leapsec);
        // For x = 3725: hours 1, minutes 62.08 mod 60 gives 2, seconds 5, printed as " 1 2 5".
        fields[3 * i] = trunc32(std::fmod(static_cast<double>(x / 3600.0L), 24.0));
        fields[3 * i + 1] = trunc32(std::fmod(static_cast<double>(x / 60.0L), 60.0));
        fields[3 * i + 2] = trunc32(std::fmod(static_cast<double>(x), 60.0));
    }
    std::printf("%2d%2d%2d_%2d%2d%2d\n", fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    return 0;
}
