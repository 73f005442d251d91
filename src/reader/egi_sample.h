// One egi sample: a time tag and three attitude values, as read from a line.
#pragma once

namespace quorvel {

struct EgiSample {
    double time = 0.0;   // seconds of the GPS week
    double att1 = 0.0;
    double att2 = 0.0;
    double att3 = 0.0;
};

}  // namespace quorvel
