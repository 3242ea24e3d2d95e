// Debug probes: the switch, the pins configured at start, and the single
// register write of a set or clear.
#include <string>
#include <utility>
#include <vector>

#include "acore_dbgio.h"
#include "aust_port.h"
#include "board_fixture.h"
#include "sim/models/gpio.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

// A recorder takes the GPIO model's place on the bus, keeps every write and passes it on, so a
// test can check both the order of register writes and the pin levels they produce. Tests call the
// probe functions by id and compare the recorded writes, turned into short texts, with a list
// built from the pin each id belongs to. Several ids share a pin and many have none. The pad
// configuration words lie from offset 0, one 32-bit word per pin, which gives the end offset here.
constexpr uint32_t kPincfgEnd = 4 * sim::Gpio::kPins;
// Four set words start here and the four clear words follow directly at 0x434. Each word covers 32
// pins, so pin 4 is bit 4 of the first one.
constexpr uint32_t kWts = 0x424;
constexpr uint32_t kWtc = 0x434;

// Sits in front of the GPIO model and records every write to it.
class GpioRecorder : public sim::Device {
 public:
  GpioRecorder(sim::Bus& bus, sim::Gpio& gpio) : bus_(bus), gpio_(gpio) {
    // The model is unmapped first because the recorder is about to claim the same address range.
    bus_.unmap(&gpio_);
    bus_.map(sim::Gpio::kBase, sim::Gpio::kSize, this);
  }
  // Leaves the bus without a pointer to a recorder that no longer exists.
  ~GpioRecorder() override { bus_.unmap(this); }

  // (offset, value) of every write.
  std::vector<std::pair<uint32_t, uint32_t>> writes;

  // Reads are forwarded but not recorded; only the bus's access count shows them.
  uint32_t read(uint32_t offset, uint32_t size) override { return gpio_.read(offset, size); }
  void write(uint32_t offset, uint32_t value, uint32_t size) override {
    writes.emplace_back(offset, value);
    gpio_.write(offset, value, size);
  }

  // What the writes did, in order: "cfg <pin>=<word>" for a pad configuration,
  // "set"/"clr" <bank> <bits> for the output registers.
  std::vector<std::string> actions() const {
    // Writes outside the three ranges are dropped from the result. Offset 0x10 with value 0x183
    // becomes "cfg 4=387", and offset 0x424 with value 16 becomes "set 0 16".
    std::vector<std::string> out;
    for (auto [off, v] : writes) {
      if (off < kPincfgEnd) {
        out.push_back("cfg " + std::to_string(off / 4) + "=" + std::to_string(v));
      } else if (off >= kWts && off < kWts + 16) {
        out.push_back("set " + std::to_string((off - kWts) / 4) + " " + std::to_string(v));
      } else if (off >= kWtc && off < kWtc + 16) {
        out.push_back("clr " + std::to_string((off - kWtc) / 4) + " " + std::to_string(v));
      }
    }
    return out;
  }

 private:
  sim::Bus& bus_;
  sim::Gpio& gpio_;
};

class DbgioTest : public zv_test::BoardTest {
 protected:
  sim::Gpio& gpio = board.add<sim::Gpio>(board);
  // Must be declared after gpio: members are built in order, and the recorder replaces a model
  // that is already mapped.
  GpioRecorder rec{board.bus(), gpio};

  void SetUp() override { board.itm().enable_for_test(); }
};

TEST_F(DbgioTest, SwitchedOffNoCallTouchesAnyRegister) {
  uint64_t accesses = 0;
  run_ok([&] {
    // The bus counts reads as well, so even a probe that only looked at a register while switched
    // off would be noticed.
    const uint64_t before = board.bus().access_count();
    for (int id = 0; id < 256; id++) {
      acore_dbgio_set(id);  // off from reset
      acore_dbgio_clear(id);
    }
    acore_dbgio_init(DBGIO_OFF);
    for (int id = 0; id < 256; id++) {
      acore_dbgio_set(id);
      acore_dbgio_clear(id);
    }
    accesses = board.bus().access_count() - before;
  });
  EXPECT_EQ(accesses, 0u);
  EXPECT_TRUE(rec.writes.empty());
}

TEST_F(DbgioTest, SwitchedOnEveryProbeWithAPinIsLoggedConfiguredAndDrivenLowInIdOrder) {
  run_ok([] {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    // Printing and the mask must be ready before the start call, or its lines would be lost.
    aust_set_log_lvl_mask(0xFF);  // the configuration lines are debug level
    acore_dbgio_init(DBGIO_ON);
  });
  // Ids 2-9 and 29 share pin 0, 40 and 42 pin 1, 41 and 43 pin 2; 27 has
  // pin 4 and 44 pin 3.
  const std::vector<int> pins = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 2, 1, 2, 3};
  std::vector<std::string> want_lines;
  std::vector<std::string> want_actions;
  for (int pin : pins) {
    want_lines.push_back("DBGIO: config output gpio [" + std::to_string(pin) + "]");
    want_actions.push_back("cfg " + std::to_string(pin) + "=" + std::to_string(0x183));
    want_actions.push_back("clr 0 " + std::to_string(1u << pin));
  }
  EXPECT_EQ(board.itm().lines(), want_lines);
  // A shared pin is set up again for each of its ids, so pin 0 appears nine times.
  EXPECT_EQ(rec.actions(), want_actions);
  for (int pin = 0; pin <= 4; pin++) {
    EXPECT_EQ(gpio.pincfg(pin), 0x183u) << pin;
    EXPECT_FALSE(gpio.output(pin)) << pin;
  }
}

TEST_F(DbgioTest, SetAndClearWriteOnlyTheProbesPinBitToTheSetAndClearRegisters) {
  struct Case {
    int id;
    int pin;  // -1: no pin
  };
  const std::vector<Case> cases = {
      {27, 4}, {29, 0}, {2, 0}, {9, 0}, {40, 1}, {41, 2}, {42, 1}, {43, 2}, {44, 3},
      {0, -1}, {1, -1}, {10, -1}, {26, -1}, {28, -1}, {30, -1}, {39, -1}, {45, -1}, {255, -1},
  };
  std::vector<std::vector<std::string>> got;
  std::vector<size_t> writes;
  std::vector<std::pair<bool, bool>> levels;  // pin level after set, after clear
  run_ok([&] {
    acore_dbgio_init(DBGIO_ON);
    for (const Case& c : cases) {
      rec.writes.clear();
      acore_dbgio_set(c.id);
      // The level is sampled between the two calls, because after the clear nothing would show
      // that the pin had been high.
      const bool high = c.pin >= 0 && gpio.output(c.pin);
      acore_dbgio_clear(c.id);
      const bool low = c.pin >= 0 && !gpio.output(c.pin);
      got.push_back(rec.actions());
      writes.push_back(rec.writes.size());
      levels.emplace_back(high, low);
    }
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    std::vector<std::string> want;
    if (c.pin >= 0) {
      want = {"set 0 " + std::to_string(1u << c.pin), "clr 0 " + std::to_string(1u << c.pin)};
      EXPECT_TRUE(levels[i].first && levels[i].second) << "id " << c.id;
    }
    EXPECT_EQ(got[i], want) << "id " << c.id;
    // Counts raw writes, and so catches one that actions() leaves out. Id 27 must give exactly
    // two; an id without a pin gives none.
    EXPECT_EQ(writes[i], want.size()) << "id " << c.id;
  }
}

}  // namespace
