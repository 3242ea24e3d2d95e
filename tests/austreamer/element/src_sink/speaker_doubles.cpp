// Speaker adapters for programs that link the element factory (and so the
// audio device layer) but never activate an amplifier: every operation
// succeeds doing nothing.
#include "adev_dev.h"
#include "adev_drv_spk.h"

namespace {

uint32_t ok(adev_dev_t*) { return 0u; }
void none(adev_dev_t*) {}
constexpr adev_ops_t kOps = {ok, ok, ok, nullptr, nullptr, none, none};

}  // namespace

extern "C" {
const adev_drv_t adev_drv_spk_ssm6515 = {ADEV_DAPM_SPK, kOps};
const adev_drv_t adev_drv_spk_tas2560 = {ADEV_DAPM_SPK, kOps};
const adev_drv_t adev_drv_spk_adau1777 = {ADEV_DAPM_SPK, kOps};
void adev_drv_spk_ssm6515_config_gain(uint8_t) {}
void adev_drv_spk_adau1777_config(sub_block_t*) {}
void adev_drv_spk_adau1777_set_input_source(adev_amp_input_t) {}
}
