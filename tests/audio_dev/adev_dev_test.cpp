// Devices and power sequencing: the sequencer over devices whose drivers
// record each step (orders per kind, the exchange sort's treatment of equal
// kinds, failing steps and the states they leave, the steps each state
// refuses, the list's bound), then the devices an activation makes from the
// records (which endpoints get one, the speaker's adapter by amplifier, the
// notify callbacks) and a speaker step that fails the activation.
#include <string>
#include <vector>

#include "adev_drv_clk.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "adev_drv_spk.h"
#include "adev_fixture.h"
#include "adev_spk_doubles.h"
#include "adev_pvt.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_test::AdevTest;
using adev_test::I2sStream;
using zv_test::journal;

// Devices of chosen kinds whose every step notes "<name>:<step>"; the step
// named in fail (on the device named) returns 0x55.
struct FakeDevices {
  std::vector<adev_conf_t> confs;
  std::vector<adev_drv_t> drvs;
  std::vector<adev_dev_t> devs;
  std::vector<std::string> names;
};
FakeDevices* g_fakes;
std::string g_fail;  // "<name>:<step>"

uint32_t note(adev_dev_t* dev, const char* step) {
  const std::string entry = g_fakes->names[dev->conf->id] + ":" + step;
  journal().push_back(entry);
  return entry == g_fail ? 0x55u : 0u;
}
uint32_t fake_probe(adev_dev_t* d) { return note(d, "probe"); }
uint32_t fake_prepare(adev_dev_t* d) { return note(d, "prepare"); }
uint32_t fake_start(adev_dev_t* d) { return note(d, "start"); }
void fake_stop(adev_dev_t* d) { (void)note(d, "stop"); }
void fake_remove(adev_dev_t* d) { (void)note(d, "remove"); }

class DapmTest : public AdevTest {
 protected:
  FakeDevices fakes;
  adev_dapm_t seq = {};

  void SetUp() override {
    AdevTest::SetUp();
    g_fakes = &fakes;
    g_fail.clear();
  }
  // Adds devices of these kinds, named as given, in this order.
  void add(std::initializer_list<std::pair<const char*, adev_dapm_type_t>> devices) {
    fakes.confs.reserve(8);
    fakes.drvs.reserve(8);
    fakes.devs.reserve(8);
    ASSERT_EQ(adev_dapm_init(&seq), 0u);
    for (const auto& [name, kind] : devices) {
      adev_conf_t c = {};
      c.id = static_cast<uint8_t>(fakes.names.size());
      c.type = static_cast<uint8_t>(kind);
      fakes.names.push_back(name);
      fakes.confs.push_back(c);
      fakes.drvs.push_back({kind, {fake_probe, fake_prepare, fake_start, nullptr, nullptr, fake_stop, fake_remove}});
      fakes.devs.push_back({&fakes.confs.back(), &fakes.drvs.back(), nullptr, nullptr});
      ASSERT_EQ(adev_dapm_add_dev(&seq, &fakes.devs.back()), 0u);
    }
  }
  // The journal's steps of one kind, as the device names in order.
  static std::vector<std::string> order(const std::string& step) {
    std::vector<std::string> names;
    for (const std::string& e : journal()) {
      const size_t colon = e.find(':');
      if (e.substr(colon + 1) == step) {
        names.push_back(e.substr(0, colon));
      }
    }
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(DapmTest, PowerOrdersFollowTheKinds) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<const char*, adev_dapm_type_t>> devices;
    Names up, down;
  };
  const Case cases[] = {
      {"one device, no sorting", {{"clk", ADEV_DAPM_CLOCK}}, {"clk"}, {"clk"}},
      // Equal kinds are not kept in their added order on the way up.
      {"two interfaces and the clock",
       {{"i2s0", ADEV_DAPM_AIF}, {"i2s1", ADEV_DAPM_AIF}, {"clk", ADEV_DAPM_CLOCK}},
       {"clk", "i2s1", "i2s0"},
       {"i2s0", "i2s1", "clk"}},
      {"interface, microphone, clock, speaker",
       {{"i2s0", ADEV_DAPM_AIF}, {"pdm", ADEV_DAPM_MIC}, {"clk", ADEV_DAPM_CLOCK}, {"spk", ADEV_DAPM_SPK}},
       {"clk", "pdm", "i2s0", "spk"},
       {"spk", "pdm", "i2s0", "clk"}},
      {"five devices",
       {{"i2s0", ADEV_DAPM_AIF},
        {"i2s1", ADEV_DAPM_AIF},
        {"pdm", ADEV_DAPM_MIC},
        {"clk", ADEV_DAPM_CLOCK},
        {"spk", ADEV_DAPM_SPK}},
       {"clk", "pdm", "i2s0", "i2s1", "spk"},
       {"spk", "pdm", "i2s0", "i2s1", "clk"}},
  };
  run_adev([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      fakes = FakeDevices{};
      journal().clear();
      add(k.devices);
      ASSERT_EQ(adev_dapm_probe(&seq), 0u);
      EXPECT_EQ(seq.state, ADEV_DAPM_STATE_DOWN);
      ASSERT_EQ(adev_dapm_up(&seq), 0u);
      EXPECT_EQ(seq.state, ADEV_DAPM_STATE_UP);
      ASSERT_EQ(adev_dapm_down(&seq), 0u);
      EXPECT_EQ(seq.state, ADEV_DAPM_STATE_DOWN);
      adev_dapm_deinit(&seq);
      EXPECT_EQ(seq.state, ADEV_DAPM_STATE_UNINIT);
      EXPECT_EQ(order("probe"), k.up);
      EXPECT_EQ(order("prepare"), k.up);
      EXPECT_EQ(order("start"), k.up);
      EXPECT_EQ(order("stop"), k.down);
      EXPECT_EQ(order("remove"), k.down);
      // Every prepare before the first start.
      EXPECT_EQ(journal()[k.up.size()], k.up.front() + ":prepare");
      EXPECT_EQ(journal()[2 * k.up.size()], k.up.front() + ":start");
    }
  });
}

TEST_F(DapmTest, FailingStepsStopTheSequenceInTheirState) {
  run_adev([&] {
    // The second probe fails: the first stays probed, the state INIT; the
    // power-up is refused; deinit removes both.
    add({{"clk", ADEV_DAPM_CLOCK}, {"i2s0", ADEV_DAPM_AIF}, {"spk", ADEV_DAPM_SPK}});
    g_fail = "i2s0:probe";
    EXPECT_EQ(adev_dapm_probe(&seq), ADEV_ERR_DAPM);
    EXPECT_EQ(seq.state, ADEV_DAPM_STATE_INIT);
    EXPECT_EQ(adev_dapm_up(&seq), ADEV_ERR_DAPM);
    adev_dapm_deinit(&seq);
    EXPECT_EQ(journal(), (Names{"clk:probe", "i2s0:probe", "spk:remove", "i2s0:remove", "clk:remove"}));

    // A prepare fails: nothing starts, the state stays DOWN.
    fakes = FakeDevices{};
    journal().clear();
    add({{"clk", ADEV_DAPM_CLOCK}, {"i2s0", ADEV_DAPM_AIF}});
    g_fail = "i2s0:prepare";
    ASSERT_EQ(adev_dapm_probe(&seq), 0u);
    EXPECT_EQ(adev_dapm_up(&seq), ADEV_ERR_DAPM);
    EXPECT_EQ(seq.state, ADEV_DAPM_STATE_DOWN);
    EXPECT_TRUE(order("start").empty());
    adev_dapm_deinit(&seq);

    // A start fails: the devices started before stay started until removed.
    fakes = FakeDevices{};
    journal().clear();
    add({{"clk", ADEV_DAPM_CLOCK}, {"i2s0", ADEV_DAPM_AIF}});
    g_fail = "i2s0:start";
    ASSERT_EQ(adev_dapm_probe(&seq), 0u);
    EXPECT_EQ(adev_dapm_up(&seq), ADEV_ERR_DAPM);
    EXPECT_EQ(seq.state, ADEV_DAPM_STATE_DOWN);
    EXPECT_EQ(order("start"), (Names{"clk", "i2s0"}));
    adev_dapm_deinit(&seq);
    EXPECT_TRUE(order("stop").empty());
    EXPECT_EQ(order("remove"), (Names{"i2s0", "clk"}));
  });
  // type and id of the failing record, the driver's result.
  EXPECT_TRUE(logged("[DAPM] device[10, 1] probe fail [85]\r\n"));
  EXPECT_TRUE(logged("[DAPM] device[10, 1] prepare fail [85]\r\n"));
  EXPECT_TRUE(logged("[DAPM] device[10, 1] start fail [85]\r\n"));
}

TEST_F(DapmTest, EachStepRunsOnlyInItsState) {
  run_adev([&] {
    EXPECT_EQ(adev_dapm_add_dev(&seq, nullptr), ADEV_ERR_DAPM);  // UNINIT
    EXPECT_EQ(adev_dapm_probe(&seq), ADEV_ERR_DAPM);
    add({{"clk", ADEV_DAPM_CLOCK}, {"i2s0", ADEV_DAPM_AIF}});
    EXPECT_EQ(adev_dapm_up(&seq), ADEV_ERR_DAPM);    // INIT
    EXPECT_EQ(adev_dapm_down(&seq), ADEV_ERR_DAPM);  // INIT
    ASSERT_EQ(adev_dapm_probe(&seq), 0u);
    EXPECT_EQ(adev_dapm_probe(&seq), ADEV_ERR_DAPM);  // DOWN
    EXPECT_EQ(adev_dapm_add_dev(&seq, &fakes.devs[0]), ADEV_ERR_DAPM);
    EXPECT_EQ(adev_dapm_down(&seq), ADEV_ERR_DAPM);  // DOWN: nothing stopped
    ASSERT_EQ(adev_dapm_up(&seq), 0u);
    EXPECT_EQ(adev_dapm_up(&seq), ADEV_ERR_DAPM);  // UP
    adev_dapm_deinit(&seq);                         // UP: removes nothing
    EXPECT_EQ(seq.state, ADEV_DAPM_STATE_UP);
    EXPECT_TRUE(order("stop").empty());
    EXPECT_TRUE(order("remove").empty());
    ASSERT_EQ(adev_dapm_down(&seq), 0u);
    adev_dapm_deinit(&seq);
    EXPECT_EQ(order("remove"), (Names{"i2s0", "clk"}));
    adev_dapm_deinit(&seq);  // UNINIT: nothing
    EXPECT_EQ(order("remove").size(), 2u);
  });
}

TEST_F(DapmTest, ListsHoldFiveDevicesAndRefuseASixth) {
  run_adev([&] {
    add({{"a", ADEV_DAPM_AIF},
         {"b", ADEV_DAPM_AIF},
         {"c", ADEV_DAPM_MIC},
         {"d", ADEV_DAPM_CLOCK},
         {"e", ADEV_DAPM_SPK}});
    adev_dev_t extra = fakes.devs[0];
    EXPECT_EQ(adev_dapm_add_dev(&seq, &extra), ADEV_ERR_DAPM);
    EXPECT_EQ(seq.dev_num, 5u);
  });
}

TEST_F(AdevTest, ActivationMakesADevicePerServedEndpoint) {
  static int notified;
  auto notify = [](adev_dev_t*) { notified++; };
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    configure_i2s0(I2sStream{}, notify);
    adev_test::configure_pdm(16000, 1, 160, 24, notify);
    ASSERT_EQ(adev_ep_enable(ADEV_EP_ADC_0), 0u);
    ASSERT_EQ(adev_set_amp(ADEV_AMP_SSM6515), 0u);
    ASSERT_EQ(adev_active(), 0u);

    ASSERT_NE(ep_devs[ADEV_EP_I2S_0], nullptr);
    EXPECT_EQ(ep_devs[ADEV_EP_I2S_0]->drv, &adev_drv_i2s);
    EXPECT_EQ(ep_devs[ADEV_EP_I2S_0]->conf, adev.conf.confs[ADEV_EP_I2S_0]);
    EXPECT_EQ(ep_devs[ADEV_EP_I2S_0]->notify, static_cast<adev_notify_f>(notify));
    EXPECT_EQ(ep_devs[ADEV_EP_I2S_1], nullptr);
    ASSERT_NE(ep_devs[ADEV_EP_PDM_0], nullptr);
    EXPECT_EQ(ep_devs[ADEV_EP_PDM_0]->drv, &adev_drv_pdm);
    EXPECT_EQ(ep_devs[ADEV_EP_ADC_0], nullptr);  // no driver for the ADC
    ASSERT_NE(non_ep_devs[0], nullptr);
    EXPECT_EQ(non_ep_devs[0]->drv, &adev_drv_clk);
    EXPECT_EQ(non_ep_devs[0]->conf, &adev.conf.conf_clk);
    ASSERT_NE(non_ep_devs[1], nullptr);
    EXPECT_EQ(non_ep_devs[1]->drv, &adev_drv_spk_ssm6515);
    EXPECT_EQ(non_ep_devs[1]->conf, &adev.conf.conf_i2s[0].comm);  // the I2S 0 record
    const adev_dev_t* up[] = {non_ep_devs[0], ep_devs[ADEV_EP_PDM_0], ep_devs[ADEV_EP_I2S_0], non_ep_devs[1]};
    ASSERT_EQ(dapm.dev_num, 4u);
    for (uint32_t i = 0; i < 4; i++) {
      EXPECT_EQ(dapm.up_list[i], up[i]) << i;
    }
    wait_ms(25);
    EXPECT_GT(notified, 0);
    ASSERT_EQ(adev_deactive(), 0u);
  });
  EXPECT_TRUE(logged("[ADEV] adev_dev_init unsupported type 3\r\n"));
  EXPECT_EQ(journal(), (std::vector<std::string>{"ssm6515:probe", "ssm6515:prepare", "ssm6515:start",
                                                 "ssm6515:stop", "ssm6515:remove"}));
}

TEST_F(AdevTest, TheSpeakerAdapterFollowsTheAmplifierAndNeedsI2s0) {
  struct Case {
    adev_amp_t amp;
    bool i2s0;
    const adev_drv_t* expected;
  };
  const Case cases[] = {
      {ADEV_AMP_SSM6515, true, &adev_drv_spk_ssm6515},
      {ADEV_AMP_TAS2560, true, &adev_drv_spk_tas2560},
      {ADEV_AMP_ADAU1777, true, &adev_drv_spk_adau1777},
      {ADEV_AMP_NONE, true, nullptr},
      {static_cast<adev_amp_t>(4), true, nullptr},
      {ADEV_AMP_SSM6515, false, nullptr},
  };
  run_adev(
      [&] {
        ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
        configure_i2s0(I2sStream{});
        for (const Case& k : cases) {
          SCOPED_TRACE(static_cast<int>(k.amp));
          ASSERT_EQ(adev_set_amp(k.amp), 0u);
          ASSERT_EQ(k.i2s0 ? adev_ep_enable(ADEV_EP_I2S_0) : adev_ep_disable(ADEV_EP_I2S_0), 0u);
          ASSERT_EQ(adev_active(), 0u);
          EXPECT_EQ(non_ep_devs[1] != nullptr ? non_ep_devs[1]->drv : nullptr, k.expected);
          ASSERT_EQ(adev_deactive(), 0u);
        }
      },
      0);
}

TEST_F(AdevTest, AFailingSpeakerStepFailsTheActivationAndReleasesTheInterfaces) {
  run_adev([this] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    configure_i2s0(I2sStream{});
    adev_test::configure_pdm(16000, 1, 160, 24);
    ASSERT_EQ(adev_set_amp(ADEV_AMP_TAS2560), 0u);
    // The speaker comes up last: a failing prepare or start leaves the clock,
    // the microphone and the interface prepared, and nothing stops them.
    expect_no_heap_growth([] {
      for (const char* op : {"probe", "prepare", "start"}) {
        SCOPED_TRACE(op);
        adev_test::speaker_doubles().fail_op = op;
        EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
        adev_test::expect_layer_released();
      }
      journal().clear();
    });
    adev_test::speaker_doubles().fail_op.clear();
    ASSERT_EQ(adev_active(), 0u);
    ASSERT_EQ(adev_deactive(), 0u);
  });
}

}  // namespace
