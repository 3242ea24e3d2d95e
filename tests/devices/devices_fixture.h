// The board the chip drivers talk to: I/O master 1 with the codec, both
// SSM6515 amplifiers and both TAS2560 amplifiers on its I2C bus, and the
// settings the speaker adapters open it with.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "mcu/lumtarKx/hal/chip_fixture.h"
#include "sim/models/audio_chips.h"
#include "sim/models/iom.h"
#include "zv_hal_iom.h"

namespace zv_test {

// A register write as the register files record it: first register and data.
struct RegWrite {
  uint32_t reg;
  std::vector<uint8_t> data;
  bool operator==(const RegWrite&) const = default;
};

inline std::vector<RegWrite> writes_of(const sim::I2cRegisterFile& chip) {
  std::vector<RegWrite> out;
  for (const auto& w : chip.writes()) {
    out.push_back({w.reg, w.data});
  }
  return out;
}

inline void PrintTo(const RegWrite& w, std::ostream* os) {
  *os << "{0x" << std::hex << w.reg << ":";
  for (uint8_t b : w.data) {
    *os << " " << static_cast<int>(b);
  }
  *os << "}" << std::dec;
}

class DevicesTest : public ChipTest {
 protected:
  sim::Iom& iom = board.add<sim::Iom>(board, 1u);
  sim::Adau1777& codec = board.add<sim::Adau1777>(iom);
  sim::Ssm6515& amp0 = board.add<sim::Ssm6515>(iom, sim::Ssm6515::kFirst);
  sim::Ssm6515& amp1 = board.add<sim::Ssm6515>(iom, sim::Ssm6515::kSecond);
  sim::Tas2560& tas0 = board.add<sim::Tas2560>(iom, sim::Tas2560::kFirst);
  sim::Tas2560& tas1 = board.add<sim::Tas2560>(iom, sim::Tas2560::kSecond);
  zv_hal_iom_config_t cfg = {400000u, nullptr, 0u, ZV_HAL_IOM_I2C_MODE, ZV_HAL_IOM_SPI_MODE_0,
                             ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, {}};

  // Virtual time an action took.
  template <typename F>
  static sim::Time elapsed(F&& f) {
    sim::Time t0 = sim::Board::get().now();
    std::forward<F>(f)();
    return sim::Board::get().now() - t0;
  }
};

}  // namespace zv_test
