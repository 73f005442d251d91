// One egi sample: a time tag and three attitude values, as read from a line.
#pragma once

namespace quorvel {

struct EgiSample {
    double time = 0.0;   // seconds of the GPS week
    double att1 = 0.0;
    double att2 = 0.0;
    double att3 = 0.0;
    // Where the line fast path read att1 and att2 with at most
    // attitude_unit_decimals decimals: each as written, in units of
    // 10^-attitude_unit_decimals, an exact integer with the value's sign.
    // The record takes its scaled attitudes from them.
    bool units_known = false;
    double att1_units = 0.0;
    double att2_units = 0.0;
    // Likewise the time tag, in the same units of 10^-7 s (a multiple of
    // ten), where it has at most time_unit_decimals decimals.
    bool time_units_known = false;
    double time_units = 0.0;
};

inline constexpr int attitude_unit_decimals = 7;
inline constexpr int time_unit_decimals = 6;

}  // namespace quorvel
