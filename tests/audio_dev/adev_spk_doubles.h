// Doubles of the speaker adapters, compiled into the device layer's own
// suites (and the audio device elements' suites): their descriptors, defined in the program, keep the real adapters
// of the library out of the link.
#pragma once

#include <cstdint>
#include <string>

namespace adev_test {

// The speaker adapters' doubles: each operation notes "<amp>:<op>" (amp
// "ssm6515", "tas2560" or "adau1777"; op "probe", "prepare", "start",
// "stop", "remove") in zv_test::journal() and returns fail_result for the
// operation named fail_op. The tuning calls note "ssm6515:config_gain <vol>",
// "adau1777:config <dac_vol> <linear_gain>" and "adau1777:input <source>".
struct SpeakerDoubles {
  std::string fail_op;
  uint32_t fail_result = 0x77u;
};
SpeakerDoubles& speaker_doubles();

}  // namespace adev_test
