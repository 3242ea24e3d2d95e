// ADAU1777 codec driver: the 85 transfers of the initialisation with its
// 10 ms wait, the presence test, every read-modify-write setter on its field
// (refusals before or after the read as each has them), I2C failures of the
// read and of the write, the DSP linear gain, and its table against
// 10^(dB/20) in 5.27 fixed point.
#include <cmath>
#include <map>

#include "devices_fixture.h"
#include "zv_devices_adau1777.h"

namespace {

using zv_test::RegWrite;
using zv_test::writes_of;

class Adau1777Test : public zv_test::DevicesTest {
 protected:
  // A fatal assertion in a helper leaves only the helper, so after a failed open the test body
  // still runs on and its later checks fail too.
  void open() { ASSERT_EQ(zv_devices_adau1777_i2c_init(1, &cfg), 0u); }
};

// The initialisation's register writes as the codec should receive them.
std::vector<RegWrite> expected_init() {
  std::vector<RegWrite> w = {{0x2F, {0xFF}}, {0x30, {0xFF}}, {0x31, {0x0F}}, {0x01, {0x00}}, {0x02, {0x00}},
                             {0x03, {0x00}}, {0x04, {0x00}}, {0x05, {0x20}}, {0x00, {0x01}}};
  // Registers of the walk below that are not listed here are expected to be written with 0, not
  // skipped.
  const std::map<uint32_t, uint8_t> nonzero = {
      {0x07, 0x07}, {0x08, 0x01}, {0x09, 0x05}, {0x0B, 0x03}, {0x0F, 0x10}, {0x10, 0xDC}, {0x11, 0x10},
      {0x12, 0x32}, {0x13, 0x54}, {0x14, 0x66}, {0x15, 0x44}, {0x16, 0x76}, {0x17, 0x04}, {0x18, 0x54},
      {0x19, 0x33}, {0x1A, 0x03}, {0x1B, 0x01}, {0x1C, 0x01}, {0x1D, 0x03}, {0x1E, 0x03}, {0x23, 0x7F},
      {0x24, 0x7F}, {0x25, 0x40}, {0x26, 0x40}, {0x29, 0x3F}, {0x2E, 0x03}, {0x2F, 0xFF}, {0x30, 0xFF},
      {0x31, 0x0F}, {0x32, 0x03}, {0x33, 0x40}, {0x40, 0x87}, {0x41, 0x05}, {0x43, 0x30}, {0x44, 0xFF},
      {0x45, 0x0F}, {0x48, 0x7F}, {0x49, 0x1F}};
  // 0x07 to 0x4F is 73 registers, less the three skipped ones 70. With the 9 writes before and the
  // one to 0x54 after, that makes the 80 single-register writes the test counts.
  for (uint32_t r = 0x07; r <= 0x4F; ++r) {
    if (r >= 0x0C && r <= 0x0E) {
      continue;
    }
    auto it = nonzero.find(r);
    w.push_back({r, {it == nonzero.end() ? uint8_t{0} : it->second}});
  }
  w.push_back({0x54, {0x00}});
  return w;
}

TEST_F(Adau1777Test, InitialisationLoadsRegistersProgramAndParameters) {
  sim::Time took = 0;
  run_ok([&] {
    open();
    uint64_t before = iom.commands();
    took = elapsed([] { EXPECT_EQ(zv_devices_adau1777_init(0x3C), 0u); });
    EXPECT_EQ(iom.commands() - before, 85u);
  });
  std::vector<RegWrite> got = writes_of(codec);
  // Fatal, because the indexes and iterator ranges below reach up to entry 82 and would run past
  // the end of a shorter list.
  ASSERT_EQ(got.size(), 85u);
  std::vector<RegWrite> expected = expected_init();
  ASSERT_EQ(expected.size(), 80u);
  EXPECT_EQ(std::vector<RegWrite>(got.begin(), got.begin() + 80), expected);
  EXPECT_EQ(got[80].reg, 0x0080u);
  EXPECT_EQ(got[80].data.size(), 64u);
  // 640 bytes are 160 words of four bytes, so this one transfer fills 0xE0 to 0x17F, including all
  // the words that the linear gain setter rewrites later.
  EXPECT_EQ(got[81].reg, 0x00E0u);
  EXPECT_EQ(got[81].data.size(), 640u);
  // The bank starts with the two gain words at 0 dB.
  EXPECT_EQ(std::vector<uint8_t>(got[81].data.begin(), got[81].data.begin() + 8),
            (std::vector<uint8_t>{0x08, 0, 0, 0, 0x08, 0, 0, 0}));
  // 0x2F and 0x30 stay at 0xFF through the whole register pass and are set to 0 only after both
  // bulk loads, so the order of these last writes matters.
  EXPECT_EQ(std::vector<RegWrite>(got.begin() + 82, got.end()),
            (std::vector<RegWrite>{{0x31, {0x00}}, {0x2F, {0x00}}, {0x30, {0x00}}}));
  // The clock's 10 ms wait and the transfers (over 700 bytes at 400 kHz,
  // about 24 ms), all of it virtual time.
  EXPECT_GE(took, 30 * sim::kMs);
  EXPECT_LT(took, 45 * sim::kMs);
}

TEST_F(Adau1777Test, TheFirstWriteIsThePresenceTest) {
  run_ok([&] {
    open();
    codec.set_present(false);
    // The failed first write ends the initialisation at once: one command on the bus and result 7.
    EXPECT_EQ(zv_devices_adau1777_init(0x3C), 7u);
    EXPECT_EQ(iom.commands(), 1u);

    // Gone after the first write: the rest is tried and not looked at.
    codec.set_present(true);
    codec.fail_after(1);
    EXPECT_EQ(zv_devices_adau1777_init(0x3C), 0u);
    EXPECT_EQ(iom.commands(), 1u + 85u);

    // Losing the bus on the first write gives the same result as an absent chip. Of the three
    // attempts only the second got a write through, hence the single entry at the end.
    iom.lose_arbitration();
    EXPECT_EQ(zv_devices_adau1777_init(0x3C), 7u);
  });
  EXPECT_EQ(codec.writes().size(), 1u);
}

TEST_F(Adau1777Test, SettersChangeOnlyTheirField) {
  // Each row plants a byte, calls one setter and names the whole byte expected back, so a setter
  // that disturbs a neighbouring field fails its row.
  struct Case {
    const char* what;
    uint32_t reg;
    uint8_t before;
    // A plain function pointer: the lambdas capture nothing, so each carries its own address and
    // arguments.
    uint32_t (*call)();
    uint32_t result;
    int written;  // -1: read, nothing written
  };
  // The starting bytes set bits outside the field to show they survive. For 48000, 0x3F becomes
  // 0x30: the low four bits are replaced, the high ones kept. The four mute rows chain 0x03, 0x0B,
  // 0x1B, 0x13, 0x03, one bit for each DAC. PGA gain 40 is 0x28, which put into 0xC0 gives 0xE8.
  const Case cases[] = {
      {"rate 8000", 0x32, 0x30, [] { return zv_devices_adau1777_set_sample_rate(0x3C, 8000); }, 0u, 0x31},
      {"rate 48000", 0x32, 0x3F, [] { return zv_devices_adau1777_set_sample_rate(0x3C, 48000); }, 0u, 0x30},
      {"rate 96000", 0x32, 0x03, [] { return zv_devices_adau1777_set_sample_rate(0x3C, 96000); }, 0u, 0x06},
      {"rate 192000", 0x32, 0x03, [] { return zv_devices_adau1777_set_sample_rate(0x3C, 192000); }, 0u, 0x07},
      {"rate 44100", 0x32, 0x03, [] { return zv_devices_adau1777_set_sample_rate(0x3C, 44100); }, 6u, -1},
      {"bclk 16", 0x33, 0x41, [] { return zv_devices_adau1777_set_bclk_rate(0x3C, 16); }, 0u, 0x45},
      {"bclk 32", 0x33, 0x45, [] { return zv_devices_adau1777_set_bclk_rate(0x3C, 32); }, 0u, 0x41},
      {"bclk 8", 0x33, 0x45, [] { return zv_devices_adau1777_set_bclk_rate(0x3C, 8); }, 6u, -1},
      {"sai master", 0x33, 0x44, [] { return zv_devices_adau1777_set_sai_ms(0x3C, AD1777_SAI_MASTER); }, 0u, 0x45},
      {"sai slave", 0x33, 0x45, [] { return zv_devices_adau1777_set_sai_ms(0x3C, AD1777_SAI_SLAVE); }, 0u, 0x44},
      {"mute dac 0", 0x2E, 0x03, [] { return zv_devices_adau1777_mute_dac_0(0x3C, AD1777_DAC_MUTE); }, 0u, 0x0B},
      {"mute dac 1", 0x2E, 0x0B, [] { return zv_devices_adau1777_mute_dac_1(0x3C, AD1777_DAC_MUTE); }, 0u, 0x1B},
      {"unmute dac 0", 0x2E, 0x1B, [] { return zv_devices_adau1777_mute_dac_0(0x3C, AD1777_DAC_UNMUTE); }, 0u, 0x13},
      {"unmute dac 1", 0x2E, 0x13, [] { return zv_devices_adau1777_mute_dac_1(0x3C, AD1777_DAC_UNMUTE); }, 0u, 0x03},
      {"dac 0 volume", 0x2F, 0xFF, [] { return zv_devices_adau1777_set_dac_0_volume(0x3C, 0x12); }, 0u, 0x12},
      {"dac 1 volume", 0x30, 0xFF, [] { return zv_devices_adau1777_set_dac_1_volume(0x3C, 0x00); }, 0u, 0x00},
      {"asrc 0 from adc 2", 0x18, 0x54, [] { return zv_devices_adau1777_set_asrco_source_0(0x3C, AD1777_ADC_2); }, 0u,
       0x56},
      {"asrc 1 from adc 3", 0x18, 0x56, [] { return zv_devices_adau1777_set_asrco_source_1(0x3C, AD1777_ADC_3); }, 0u,
       0x76},
      {"asrc 1 from serial 0", 0x18, 0x76,
       [] { return zv_devices_adau1777_set_asrco_source_1(0x3C, AD1777_SERIAL_INPUT_0); }, 0u, 0x86},
      {"pga 2 unmute", 0x25, 0x40, [] { return zv_devices_adau1777_set_pga_mute_2(0x3C, AD1777_PGA_UNMUTE); }, 0u, 0x00},
      {"pga 3 mute", 0x26, 0x80, [] { return zv_devices_adau1777_set_pga_mute_3(0x3C, AD1777_PGA_MUTE); }, 0u, 0xC0},
      {"pga 2 up", 0x25, 0x40, [] { return zv_devices_adau1777_set_pga_en_2(0x3C, AD1777_PGA_POWER_UP); }, 0u, 0xC0},
      {"pga 3 down", 0x26, 0xC0, [] { return zv_devices_adau1777_set_pga_en_3(0x3C, AD1777_PGA_POWER_DOWN); }, 0u,
       0x40},
      {"bias 0 on", 0x2D, 0x00, [] { return zv_devices_adau1777_set_mic_bias_en_0(0x3C, AD1777_MIC_BIAS_EN); }, 0u,
       0x10},
      {"bias 1 on", 0x2D, 0x10, [] { return zv_devices_adau1777_set_mic_bias_en_1(0x3C, AD1777_MIC_BIAS_EN); }, 0u,
       0x30},
      {"bias 0 off", 0x2D, 0x30, [] { return zv_devices_adau1777_set_mic_bias_en_0(0x3C, AD1777_MIC_BIAS_DISA); }, 0u,
       0x20},
      {"pga 2 gain 40", 0x25, 0xC0, [] { return zv_devices_adau1777_set_pga_gain_2(0x3C, 40); }, 0u, 0xE8},
      {"pga 3 gain 63", 0x26, 0x40, [] { return zv_devices_adau1777_set_pga_gain_3(0x3C, 63); }, 0u, 0x7F},
  };
  run_ok([&] {
    open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      codec.set_reg(c.reg, c.before);
      codec.clear_writes();
      uint64_t starts = codec.transactions();
      EXPECT_EQ(c.call(), c.result);
      // A register read counts as two transactions at the codec and a write as one. The refused
      // rate and bit clock rows therefore show two: those setters judge the value only after
      // reading.
      EXPECT_EQ(codec.transactions() - starts, c.written < 0 ? 2u : 3u);  // the read, then the write
      if (c.written < 0) {
        EXPECT_TRUE(codec.writes().empty());
      } else {
        EXPECT_EQ(writes_of(codec), (std::vector<RegWrite>{{c.reg, {static_cast<uint8_t>(c.written)}}}));
      }
    }
  });
}

TEST_F(Adau1777Test, PgaGainAndLinearGainAreCheckedBeforeAnyTransfer) {
  run_ok([&] {
    open();
    // The gain field is six bits wide, so 63 is the largest value; 64 and 0xFFFF are refused, not
    // cut down to fit. Linear gain takes 0 to 15 dB.
    EXPECT_EQ(zv_devices_adau1777_set_pga_gain_2(0x3C, 64), 6u);
    EXPECT_EQ(zv_devices_adau1777_set_pga_gain_3(0x3C, 0xFFFF), 6u);
    EXPECT_EQ(zv_devices_adau1777_set_linear_gain(0x3C, 16), 6u);
  });
  EXPECT_EQ(iom.commands(), 0u);
}

TEST_F(Adau1777Test, I2cFailuresOfTheReadAndOfTheWrite) {
  run_ok([&] {
    open();
    codec.set_reg(0x2E, 0x03);
    iom.lose_arbitration();  // the read
    EXPECT_EQ(zv_devices_adau1777_mute_dac_0(0x3C, AD1777_DAC_MUTE), 7u);
    EXPECT_TRUE(codec.writes().empty());

    // Two transactions are exactly the read, so the failure falls on the write that follows.
    codec.fail_after(2);  // the read answers, the write does not
    EXPECT_EQ(zv_devices_adau1777_mute_dac_0(0x3C, AD1777_DAC_MUTE), 7u);
    EXPECT_TRUE(codec.writes().empty());

    // An unsupported rate with a failing read: the read's failure is first.
    codec.set_present(false);
    // The same rate with a working read gives 6; here 7 shows that the read comes before the check
    // of the value.
    EXPECT_EQ(zv_devices_adau1777_set_sample_rate(0x3C, 44100), 7u);

    // With the bus closed, nothing reaches the wire.
    codec.set_present(true);
    ASSERT_EQ(zv_devices_adau1777_i2c_deinit(1), 0u);
    uint64_t before = iom.commands();
    EXPECT_EQ(zv_devices_adau1777_set_dac_0_volume(0x3C, 1), 7u);
    EXPECT_EQ(zv_devices_adau1777_set_linear_gain(0x3C, 1), 7u);
    EXPECT_EQ(iom.commands(), before);
  });
  EXPECT_EQ(codec.reg(0x2E), 0x03);
}

TEST_F(Adau1777Test, LinearGainWritesBothGainWordsAndClearsTheirCompanions) {
  run_ok([&] {
    open();
    EXPECT_EQ(zv_devices_adau1777_set_linear_gain(0x3C, 6), 0u);
  });
  // 6 dB is a factor of 10^(6/20) = 1.99526; times 2^27 that is about 0x0FF64C17, and the table's
  // 0x0FF64BEC lies 43 below it.
  const std::vector<uint8_t> gain = {0x0F, 0xF6, 0x4B, 0xEC}, zero = {0, 0, 0, 0};
  // For each gain word the companions lie 0x20, 0x40 and 0x80 above it: 0xE0 clears 0x100, 0x120
  // and 0x160. The first word's group is finished before the second begins.
  EXPECT_EQ(writes_of(codec), (std::vector<RegWrite>{{0xE0, gain},
                                                      {0x100, zero},
                                                      {0x120, zero},
                                                      {0x160, zero},
                                                      {0xE1, gain},
                                                      {0x101, zero},
                                                      {0x121, zero},
                                                      {0x161, zero}}));
}

TEST_F(Adau1777Test, LinearGainStopsAtTheFirstFailedWrite) {
  run_ok([&] {
    open();
    // The writes to 0xE0, 0x100 and 0x120 succeed and the one to 0x160 fails. Nothing is undone,
    // so after a 7 the first gain word may be new while the second, at 0xE1, is still the old one.
    codec.fail_after(3);
    EXPECT_EQ(zv_devices_adau1777_set_linear_gain(0x3C, 0), 7u);
    EXPECT_EQ(iom.commands(), 4u);
  });
  EXPECT_EQ(codec.writes().size(), 3u);
}

TEST_F(Adau1777Test, LinearGainTableIsTheDecibelScaleInFivePointTwentySeven) {
  run_ok([&] {
    open();
    for (uint8_t db = 0; db < 16; ++db) {
      SCOPED_TRACE(static_cast<int>(db));
      codec.clear_writes();
      ASSERT_EQ(zv_devices_adau1777_set_linear_gain(0x3C, db), 0u);
      // The first write is enough, as both gain words get the same bytes. The reference is used
      // only until the next pass clears the log.
      const std::vector<uint8_t>& b = codec.writes().at(0).data;
      ASSERT_EQ(b.size(), 4u);
      // The codec takes the word with its highest byte first; widening each byte to uint32_t keeps
      // the shifts unsigned.
      double value = double((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
      // 134217728 is 2^27, the scale of 27 fraction bits. The tolerance of 64 counts is under one
      // millionth of full 0 dB gain, and covers the rounding of the table's entries.
      EXPECT_NEAR(value, std::pow(10.0, db / 20.0) * 134217728.0, 64.0);
    }
  });
}

}  // namespace
