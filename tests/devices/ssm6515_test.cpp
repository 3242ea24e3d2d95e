// SSM6515 amplifier driver: the initialisation's writes, the presence test
// and the second write's failure, the volume, the read-modify-write setters
// (a failed read taken as 0x00, unsupported values after the read), the TDM
// slot, and two amplifiers on one bus.
#include "devices_fixture.h"
#include "zv_devices_ssm6515.h"

namespace {

using zv_test::RegWrite;
using zv_test::writes_of;

// Each test opens I2C module 1 through the driver, issues its calls inside run_ok and then
// compares what the amplifier models recorded. The device at 0x36 is amp0 and the one at 0x34 is
// amp1, so a call sent to the wrong address shows up as a write in the other log. iom.commands()
// counts transfers on the bus, including failed ones, which the chip logs cannot show. The driver
// answers 0 for success, 6 for an unsupported argument and 7 for a failed transfer.
class Ssm6515Test : public zv_test::DevicesTest {
 protected:
  // A fatal assertion here only returns from open(); the calling test carries on, and its own
  // expectations then fail too.
  void open() { ASSERT_EQ(zv_devices_ssm6515_i2c_init(1, &cfg), 0u); }
};

TEST_F(Ssm6515Test, InitialisationWritesResetPowerAndEveryDefault) {
  run_ok([&] {
    open();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 0u);
  });
  // The comparison is ordered. Register 0x14 is written twice, 0x10 first and 0x00 last, around
  // one write to each of the fifteen registers 0x04 to 0x12: 17 writes in all.
  const std::vector<RegWrite> expected = {
      {0x14, {0x10}}, {0x04, {0x00}}, {0x05, {0x00}}, {0x06, {0x20}}, {0x07, {0x12}}, {0x08, {0x02}},
      {0x09, {0xD0}}, {0x0A, {0x40}}, {0x0B, {0xFF}}, {0x0C, {0x11}}, {0x0D, {0x00}}, {0x0E, {0x15}},
      {0x0F, {0x00}}, {0x10, {0x0A}}, {0x11, {0x00}}, {0x12, {0x00}}, {0x14, {0x00}},
  };
  EXPECT_EQ(writes_of(amp0), expected);
  EXPECT_TRUE(amp1.writes().empty());
}

TEST_F(Ssm6515Test, InitialisationFailsOnlyOnTheResetOrThePowerWrite) {
  run_ok([&] {
    open();
    // No amplifier: the reset write is the only transfer.
    amp0.set_present(false);
    uint64_t before = iom.commands();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 7u);
    EXPECT_EQ(iom.commands() - before, 1u);

    // Gone after the reset: the power write fails and nothing follows.
    amp0.set_present(true);
    // One transfer is still answered, so the reset gets through and the next write is the first to
    // fail.
    amp0.fail_after(1);
    before = iom.commands();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 7u);
    EXPECT_EQ(iom.commands() - before, 2u);

    // Gone after the power write: the defaults are tried, the result is 0.
    amp0.set_present(true);
    amp0.fail_after(2);
    before = iom.commands();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 0u);
    // Two answered writes plus fifteen failing ones: the failures neither end the sequence nor
    // reach the result.
    EXPECT_EQ(iom.commands() - before, 17u);

    // Arbitration lost at the reset: reported as an I2C failure.
    amp0.set_present(true);
    iom.lose_arbitration();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 7u);
  });
}

TEST_F(Ssm6515Test, VolumeIsOneWrite) {
  run_ok([&] {
    open();
    uint8_t vol = 56;
    EXPECT_EQ(zv_devices_ssm6515_set_gain(0x34, &vol), 0u);
    // amp1 is still present here, so a write made for the null pointer would appear in its log;
    // the single entry expected below rules that out.
    EXPECT_EQ(zv_devices_ssm6515_set_gain(0x34, nullptr), 6u);
    amp1.set_present(false);
    EXPECT_EQ(zv_devices_ssm6515_set_gain(0x34, &vol), 7u);
  });
  EXPECT_EQ(writes_of(amp1), (std::vector<RegWrite>{{0x0A, {56}}}));
}

TEST_F(Ssm6515Test, ReadModifyWriteSetters) {
  struct Case {
    const char* what;
    uint8_t reg;
    uint8_t before;
    uint32_t (*call)();
    uint32_t result;
    // An int, so that -1 stays apart from every byte value.
    int written;  // -1: nothing written
  };
  // Each row shows which bits a setter owns. Width 24 turns 0xC1 into 0xE1: bits 4 and 5 become 10
  // and the rest stays. A sample rate replaces the low four bits, so 48000 turns 0xF0 into 0xF5;
  // 44100 gives the same low digit.
  const Case cases[] = {
      {"stereo", 0x0C, 0x31, [] { return zv_devices_ssm6515_set_sai_mode(0x36, SSM6515_STEREO); }, 0u, 0x30},
      {"tdm", 0x0C, 0x30, [] { return zv_devices_ssm6515_set_sai_mode(0x36, SSM6515_TDM); }, 0u, 0x31},
      {"mode 2", 0x0C, 0x31, [] { return zv_devices_ssm6515_set_sai_mode(0x36, (ssm6515_sai_mode_t)2); }, 6u, -1},
      {"width 16", 0x0C, 0x31, [] { return zv_devices_ssm6515_set_tdm_slot_width(0x36, 16); }, 0u, 0x11},
      {"width 24", 0x0C, 0xC1, [] { return zv_devices_ssm6515_set_tdm_slot_width(0x36, 24); }, 0u, 0xE1},
      {"width 32", 0x0C, 0x31, [] { return zv_devices_ssm6515_set_tdm_slot_width(0x36, 32); }, 0u, 0x01},
      {"width 8", 0x0C, 0x31, [] { return zv_devices_ssm6515_set_tdm_slot_width(0x36, 8); }, 6u, -1},
      {"8000", 0x07, 0x12, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 8000); }, 0u, 0x10},
      {"44100", 0x07, 0x12, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 44100); }, 0u, 0x15},
      {"48000", 0x07, 0xF0, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 48000); }, 0u, 0xF5},
      {"192000", 0x07, 0x12, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 192000); }, 0u, 0x17},
      {"768000", 0x07, 0x12, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 768000); }, 0u, 0x19},
      {"11025", 0x07, 0x12, [] { return zv_devices_ssm6515_set_sample_rate(0x36, 11025); }, 6u, -1},
  };
  run_ok([&] {
    open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Every row loads its own starting value and empties the log, so the order of the rows does
      // not matter.
      amp0.set_reg(c.reg, c.before);
      amp0.clear_writes();
      uint64_t starts = amp0.transactions();
      EXPECT_EQ(c.call(), c.result);
      if (c.written < 0) {
        EXPECT_TRUE(amp0.writes().empty());
        // A register read counts as two transactions at the chip, and no third one follows.
        EXPECT_EQ(amp0.transactions() - starts, 2u);  // the read was made
      } else {
        EXPECT_EQ(writes_of(amp0), (std::vector<RegWrite>{{c.reg, {static_cast<uint8_t>(c.written)}}}));
      }
    }
  });
}

TEST_F(Ssm6515Test, AFailedReadCountsAsZeroAndOnlyTheWriteDecides) {
  run_ok([&] {
    open();
    amp0.set_reg(0x07, 0xA2);
    iom.lose_arbitration();  // the read
    EXPECT_EQ(zv_devices_ssm6515_set_sample_rate(0x36, 48000), 0u);
    // With a good read the result would be 0xA5. The lost read supplies 0x00, so the upper digit
    // is gone, yet the call returns 0 because its write succeeded.
    EXPECT_EQ(amp0.reg(0x07), 0x05);

    amp0.set_reg(0x0C, 0x01);
    amp0.fail_after(2);  // the read answers, the write does not
    EXPECT_EQ(zv_devices_ssm6515_set_tdm_slot_width(0x36, 16), 7u);
    // A completed write would have left 0x11 here.
    EXPECT_EQ(amp0.reg(0x0C), 0x01);
  });
}

TEST_F(Ssm6515Test, TdmSlotIsCheckedBeforeAnyTransfer) {
  run_ok([&] {
    open();
    // 31 is the highest slot accepted.
    EXPECT_EQ(zv_devices_ssm6515_select_tdm_slot(0x36, 31), 0u);
    uint64_t before = iom.commands();
    EXPECT_EQ(zv_devices_ssm6515_select_tdm_slot(0x36, 32), 6u);
    EXPECT_EQ(iom.commands(), before);
    // The slot is a byte: 256 arrives as slot 0.
    uint32_t wide = 256;
    EXPECT_EQ(zv_devices_ssm6515_select_tdm_slot(0x36, static_cast<uint8_t>(wide)), 0u);
  });
  EXPECT_EQ(writes_of(amp0), (std::vector<RegWrite>{{0x0D, {31}}, {0x0D, {0}}}));
}

TEST_F(Ssm6515Test, TwoAmplifiersShareTheBus) {
  run_ok([&] {
    open();
    EXPECT_EQ(zv_devices_ssm6515_init(0x36), 0u);
    EXPECT_EQ(zv_devices_ssm6515_init(0x34), 0u);
    EXPECT_EQ(zv_devices_ssm6515_select_tdm_slot(0x34, 1), 0u);
    ASSERT_EQ(zv_devices_ssm6515_i2c_deinit(1), 0u);
    // The amplifier is still on the bus; the call fails because the module has been closed.
    EXPECT_EQ(zv_devices_ssm6515_select_tdm_slot(0x36, 1), 7u);
  });
  EXPECT_EQ(amp0.writes().size(), 17u);
  // Seventeen writes from the initialisation and one for the slot. amp0 has no eighteenth, as its
  // slot call came after the close.
  EXPECT_EQ(amp1.writes().size(), 18u);
  EXPECT_EQ(amp1.reg(0x0D), 1);
  EXPECT_EQ(amp0.reg(0x0D), 0);
}

}  // namespace
