// Doubles of the speaker adapters for the device layer's own suites: each
// operation notes itself in the journal and fails when told to.
#include "adev_spk_doubles.h"

#include "adev_drv_spk.h"
#include "streamer_fixture.h"

namespace adev_test {

// The object is a function-local static, so a fail_op set through the returned reference stays in
// force for later callers until it is written again.
SpeakerDoubles& speaker_doubles() {
  static SpeakerDoubles d;
  return d;
}

namespace {

// A string literal cannot be a template argument, so the parameter is the address of a name
// pointer. Each amp thus gets its own functions and ops table, told apart by the journal prefix.
template <const char* const* Name>
struct Speaker {
  // The note is written before the result is chosen, so a failing operation still appears in the
  // journal. With fail_op "start", probe returns 0 while start notes "ssm6515:start" and returns
  // fail_result.
  static uint32_t step(const char* op) {
    zv_test::journal().push_back(std::string(*Name) + ":" + op);
    return speaker_doubles().fail_op == op ? speaker_doubles().fail_result : 0u;
  }
  static uint32_t probe(adev_dev_t*) { return step("probe"); }
  static uint32_t prepare(adev_dev_t*) { return step("prepare"); }
  static uint32_t start(adev_dev_t*) { return step("start"); }
  // stop and remove return nothing, so naming them in fail_op has no effect on the caller.
  static void stop(adev_dev_t*) { (void)step("stop"); }
  static void remove(adev_dev_t*) { (void)step("remove"); }
  static constexpr adev_ops_t ops = {probe, prepare, start, nullptr, nullptr, stop, remove};
};

const char* const kSsm = "ssm6515";
const char* const kTas = "tas2560";
const char* const kAdau = "adau1777";

}  // namespace

}  // namespace adev_test

extern "C" {
const adev_drv_t adev_drv_spk_ssm6515 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kSsm>::ops};
const adev_drv_t adev_drv_spk_tas2560 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kTas>::ops};
const adev_drv_t adev_drv_spk_adau1777 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kAdau>::ops};

// std::to_string takes the uint8_t as an int, so a gain of 64 is noted as "64", not as a
// character.
void adev_drv_spk_ssm6515_config_gain(uint8_t gain) {
  zv_test::journal().push_back("ssm6515:config_gain " + std::to_string(gain));
}
void adev_drv_spk_adau1777_config(sub_block_t* sb) {
  zv_test::journal().push_back("adau1777:config " + std::to_string(sb->spk_adau1777.dac_vol) + " " +
                               std::to_string(sb->spk_adau1777.linear_gain));
}
void adev_drv_spk_adau1777_set_input_source(adev_amp_input_t input) {
  zv_test::journal().push_back("adau1777:input " + std::to_string(input));
}
}
