#include "transcript.h"

namespace vd2xx {

void Transcript::event(unsigned device, Time at, const std::string& text) {
    std::string line = std::to_string(toMicroseconds(at));
    if (device > 0) {
        // Appended in two steps: GCC 12 at -O3 flags "@" + std::string falsely.
        line += '@';
        line += std::to_string(device);
    }
    log_.append(line + " " + text);
}

}  // namespace vd2xx
