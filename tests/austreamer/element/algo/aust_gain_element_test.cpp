// The gain element as the factory makes it: the factor from the property or
// the configuration store (its float read at an odd address), a parameter
// update replacing the property until the next READY, whole-sample output
// and frames without one dropped, a missing output buffer, pad counts, and
// bypass under the gain's object id.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "../../../audio_msg/acore_msg_builder.h"
#include "acore_msg_helper.h"
#include "config_manager.h"
#include "element_line.h"
#include "message_manager.h"
#include "nvm_manager.h"

namespace {

using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::Msg;
using zv_test::process_on;
using zv_test::StreamerTest;

const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

const Floats kFrame = {1000.0f, -2000.0f, 0.5f, 0.0f};

class GainTest : public StreamerTest {
 protected:
  // The configuration store as the audio set-up loads it (the defaults: the
  // MRAM record is empty).
  static void load_config() {
    audio_nvm_set_config_address(0x580000u);
    ASSERT_TRUE(audio_config_init());
  }
  // A control request writing the gain record.
  static void write_gain_record(uint16_t enable, float db) {
    Bytes payload = zv_test::words({enable});
    zv_test::putf(payload, db);
    const Bytes req = Msg::ctrl(OBJ_ACORE_DSP_GAIN).block(ACORE_BLOCK_GAIN_PARAM, payload).bytes();
    ASSERT_EQ(audio_message_send(req.data(), static_cast<uint32_t>(req.size())), 0);
  }
  using Bytes = zv_test::Bytes;
};

// Every output sample over its input (the zero sample left out).
Floats ratios(const Floats& out) {
  Floats r;
  for (size_t i = 0; i < kFrame.size(); i++) {
    if (kFrame[i] != 0.0f) {
      r.push_back(out.at(i) / kFrame[i]);
    }
  }
  return r;
}

struct FactorCase {
  const char* name;
  const char* gain;  // nullptr: no property
  float factor;
  const char* line;
};

TEST_F(GainTest, TheFactorComesFromThePropertyOrElseFromTheConfiguration) {
  const FactorCase cases[] = {
      {"minus6", "-6", 0.50118723f, "GainElement: prop gain_ -6.0dB"},
      {"zero", "0", 1.0f, "GainElement: prop gain_ 0.0dB"},
      {"unset", nullptr, 1.4125376f, nullptr},  // the record's 3 dB
      {"empty", "", 1.4125376f, nullptr},
  };
  run_audio([this, &cases] {
    load_config();
    for (const FactorCase& c : cases) {
      SCOPED_TRACE(c.name);
      FactoryLine l("gain", {});
      if (c.gain != nullptr) {
        zv_test::set_property(l.e, "gain", c.gain);
      }
      board.itm().clear();
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      EXPECT_EQ(std::count(log().begin(), log().end(), "gain: enable=1 gain=3.0"), 1);
      if (c.line != nullptr) {
        EXPECT_EQ(std::count(log().begin(), log().end(), c.line), 1);
      }
      l.feed->push(kFrame);
      ASSERT_EQ(l.sink->caught.size(), 1u);
      const Floats out = l.sink->caught[0].floats();
      for (float r : ratios(out)) {
        EXPECT_NEAR(r, c.factor, 1e-6f);
      }
      if (std::string(c.name) == "zero") {
        EXPECT_EQ(out, kFrame);  // exactly
      }
    }
  });
}

TEST_F(GainTest, AParameterUpdateReplacesThePropertyGainUntilTheNextReady) {
  run_audio([] {
    load_config();
    FactoryLine l("gain", {{"gain", "-6"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    write_gain_record(1, -20.0f);
    l.feed->push(kFrame);  // the record changed, no update yet
    l.chain->publish(MSG_ALGO_PARAM_UPDATE, {{"7", ""}});
    l.feed->push(kFrame);
    ASSERT_EQ(l.chain->set(STATE_IDLE), CHANGE_SUCCESS);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push(kFrame);
    ASSERT_EQ(l.sink->caught.size(), 3u);
    EXPECT_NEAR(ratios(l.sink->caught[0].floats())[0], 0.50118723f, 1e-6f);
    EXPECT_NEAR(ratios(l.sink->caught[1].floats())[0], 0.1f, 1e-6f);
    EXPECT_NEAR(ratios(l.sink->caught[2].floats())[0], 0.50118723f, 1e-6f);
  });
}

TEST_F(GainTest, TheRecordsFloatLiesAtAnOddAddressAndIsReadByCopy) {
  run_audio([this] {
    load_config();
    const uint8_t* rec = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(audio_config_read_sb(SB_ID_GAIN, &rec, &size));
    EXPECT_NE(reinterpret_cast<uintptr_t>(rec + 2) % 4, 0u);  // the sanitizer would catch a float load there
    write_gain_record(0xFFFE, 6.0f);
    FactoryLine l("gain", {});
    board.itm().clear();
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(std::count(log().begin(), log().end(), "gain: enable=-2 gain=6.0"), 1);
  });
}

TEST_F(GainTest, OutputIsTheWholeSamplesAndAFrameWithoutOneIsDropped) {
  run_audio([] {
    load_config();
    FactoryLine l("gain", {{"gain", "0"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push({1.0f, 2.0f, 3.0f}, 10);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].floats(), Floats({1.0f, 2.0f}));
    EXPECT_EQ(l.sink->caught[0].bytes.size(), 8u);
    l.feed->push({1.0f}, 3);
    EXPECT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.feed->counting()->releases, 2);  // both inputs released
  });
}

TEST_F(GainTest, WithoutAnOutputBufferTheFrameFailsAndItsInputIsReleased) {
  run_audio([this] {
    load_config();
    FactoryLine l("gain", {{"gain", "0"}});
    l.sink->release = false;  // the own block stays handed out
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push({1.0f, 2.0f});
    board.itm().clear();
    CountingBuffer in;
    ASSERT_NE(in.require(8), nullptr);
    EXPECT_EQ(process_on(l.e, 0, &in), 0x03000060u);
    EXPECT_EQ(in.releases, 1);
    EXPECT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "gain GainElement process in_size->8"}));
  });
}

TEST_F(GainTest, ReadyWantsExactlyOneInputAndOneOutput) {
  run_audio([this] {
    load_config();
    for (const bool src : {false, true}) {
      FactoryLine l("gain", {}, /*without_src=*/!src, /*without_sink=*/src);
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_EQ(std::count(log().begin(), log().end(),
                           src ? "GainElement should have only one sink pad" : "GainElement should have only one src pad"),
                1);
    }
  });
}

TEST_F(GainTest, BypassUnderTheGainObjectPassesTheInputBufferOn) {
  run_audio([] {
    load_config();
    FactoryLine l("gain", {{"gain", "-6"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_ALGO_BYPASS, {{"7", "\x01"}});
    l.feed->push(kFrame);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].buffer, l.feed->counting());
    EXPECT_EQ(l.sink->caught[0].floats(), kFrame);
  });
}

}  // namespace
