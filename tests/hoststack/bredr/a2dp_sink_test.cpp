// The A2DP sink's AVDTP acceptor against a fake connection layer: the
// exact signalling bytes of a stream's life, the refusals of malformed or
// out-of-state commands (which change nothing), media packets and the loss
// of the link in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "a2dp_sink.h"
#include "bt_seam_fake.h"
#include "gap.h"
#include "prf.h"

namespace {

using bt_fake::Bytes;
using bt_fake::Seams;

// Record of what the sink reported through its callbacks, plus the knobs that steer the callbacks'
// answers. Signalling events go to `log` as short strings so that a test can compare a whole
// sequence at once; media packets are kept apart as sequence number and payload.
struct Events {
  std::vector<std::string> log;
  std::vector<std::pair<uint16_t, Bytes>> media;
  a2dp_sbc_cfg_info_t sbc{};
  uint8_t configure_answer = 0;
  bool reply_in_start_req = true;
  std::vector<std::pair<uint8_t, uint8_t>> rejected;
};
// The callback table holds captureless functions, so they reach the running test's record through
// this pointer. SetUp must set it before the sink can report anything, since the callbacks
// dereference it without a check.
Events* g_ev = nullptr;

// The entries are positional and must follow the member order of a2dp_sink_cb_t; the two nullptr
// slots keep the later callbacks in their places.
const a2dp_sink_cb_t kCbs = {
    [](uint8_t c, uint8_t l, uint8_t r) { g_ev->log.push_back("opened " + std::to_string(c) + " " + std::to_string(l) + " " + std::to_string(r)); },
    nullptr,
    nullptr,
    [](uint8_t, uint8_t, uint8_t codec, const a2dp_codec_cfg_info_t*) -> uint8_t {
      g_ev->log.push_back("configure " + std::to_string(codec));
      // Zero takes the configuration. Another value refuses it, and that value is what the peer
      // sees as the error code.
      return g_ev->configure_answer;
    },
    [](uint8_t, uint8_t, uint8_t, const a2dp_codec_cfg_info_t* p, bool re) {
      // The configuration is copied out, so a test can check the decoded fields after the callback
      // has returned.
      g_ev->sbc = p->sbc;
      g_ev->log.push_back(re ? "reconfigured" : "configured");
    },
    [](uint8_t c, uint8_t) {
      g_ev->log.push_back("start_req");
      // Answering here calls back into the sink while it is still inside its own request callback.
      // Tests that clear the flag leave the request pending and answer it themselves.
      if (g_ev->reply_in_start_req) {
        a2dp_sink_stream_start_req_reply(c, A2DP_START_ACCEPT);
      }
    },
    [](uint8_t, uint8_t) { g_ev->log.push_back("started"); },
    [](uint8_t, uint8_t) { g_ev->log.push_back("suspended"); },
    [](uint8_t c, uint8_t) { g_ev->log.push_back("closed " + std::to_string(c)); },
    [](uint8_t, uint8_t, const a2dp_media_header_t* h, uint16_t len, const uint8_t* p) {
      // The payload bytes are copied, because the record outlives the call that delivers the
      // pointer.
      g_ev->media.push_back({h->seq_num, Bytes(p, p + len)});
    },
    [](uint8_t, uint8_t sig, uint8_t err) { g_ev->rejected.push_back({sig, err}); },
};

// SBC 44.1 kHz joint stereo, 16 blocks, 8 subbands, loudness, bitpool 2..53.
const a2dp_sbc_capa_t kCapa = {A2DP_SBC_FREQ_44100, A2DP_SBC_MODE_JOINT, A2DP_SBC_BLOCKS_16, A2DP_SBC_SUBBANDS_8,
                               A2DP_SBC_ALLOC_LOUDNESS, 2, 53};

// SET_CONFIGURATION's parameters: ACP 1, INT 1, transport, SBC as the phone
// configures it (bitpool 2..53), delay reporting.
const Bytes kSetCfg = {0x04, 0x04, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35, 0x08, 0x00};

// Fixture whose to_*() helpers walk one stream through its states, each building on the one
// before: configured, opening, open, streaming. They need the signalling channel, so
// open_signalling() comes first.
class A2dpSinkTest : public ::testing::Test {
 protected:
  // Also called directly by the table tests to start each case afresh, so it must work on a
  // profile that is already registered. That is why both the fake and the profile are reset before
  // the profile is added again.
  void SetUp() override {
    Seams::get().reset();
    a2dp_sink_prf_itf_get()->reset();
    ev = Events();
    g_ev = &ev;
    const a2dp_sink_cfg_t cfg = {"ZV A2DP Sink Service", "ZV A2DP Sink Provider Service"};
    ASSERT_EQ(a2dp_sink_add_profile(&cfg, 1, &kCbs), GAP_ERR_NO_ERROR);
    uint8_t seid = 0;
    ASSERT_EQ(a2dp_sink_add_sbc_stream_endpoint(&kCapa, &seid), GAP_ERR_NO_ERROR);
    // The tests' command bytes depend on this id: on the wire the SEID sits above two low bits, so
    // SEID 1 is sent as 0x04 and an unknown SEID 2 as 0x08.
    EXPECT_EQ(seid, 1);
  }
  void TearDown() override { g_ev = nullptr; }

  Seams& fake() { return Seams::get(); }

  // The first AVDTP channel of a link becomes its signalling channel. The helper returns a value,
  // which rules out ASSERT; a refused channel is therefore recorded as a failure and 0 is
  // returned.
  uint16_t open_signalling(uint8_t conidx = 0) {
    auto cid = fake().peer_open(conidx, L2CAP_PSM_AVDTP);
    EXPECT_TRUE(cid.has_value());
    return cid.value_or(0);
  }

  // Sends one signalling packet; returns what came back (empty: nothing).
  Bytes cmd(const Bytes& pdu, uint8_t conidx = 0) {
    // Drops whatever was queued earlier, so that the packets taken after the send belong to this
    // command alone.
    fake().take();
    // The signalling channel must be open by now, since the lookup result is dereferenced
    // unchecked. It stays the one found here after the media channel has opened on the same PSM.
    fake().peer_send(conidx, *fake().channel(conidx, L2CAP_PSM_AVDTP), pdu);
    auto out = fake().take();
    if (out.empty()) {
      return {};
    }
    EXPECT_EQ(out.size(), 1u);
    return out[0].data;
  }
  static Bytes with(uint8_t b0, uint8_t b1, const Bytes& params = {}) {
    Bytes b = {b0, b1};
    b.insert(b.end(), params.begin(), params.end());
    return b;
  }

  // A failed ASSERT in this helper leaves only the helper, not the test calling it, so later steps
  // still run and may fail as a consequence. The same holds for to_opening().
  void to_configured(uint8_t conidx = 0) {
    ASSERT_EQ(cmd(with(0x40, 0x03, kSetCfg), conidx), (Bytes{0x42, 0x03}));
  }
  // OPEN has been accepted but the media channel is not there yet; this is the one state in which
  // the sink expects a second channel.
  void to_opening(uint8_t conidx = 0) {
    to_configured(conidx);
    ASSERT_EQ(cmd({0x50, 0x06, 0x04}, conidx), (Bytes{0x52, 0x06}));
  }
  // After an accepted OPEN, the next channel on the AVDTP PSM is taken as the media channel.
  // Returns its channel id, which tests use to send packets or close it.
  uint16_t to_open(uint8_t conidx = 0) {
    to_opening(conidx);
    auto media = fake().peer_open(conidx, L2CAP_PSM_AVDTP);
    EXPECT_TRUE(media.has_value());
    return media.value_or(0);
  }
  // Relies on `reply_in_start_req` being true: otherwise START gets no immediate answer and the
  // expectation fails.
  uint16_t to_streaming(uint8_t conidx = 0) {
    const uint16_t media = to_open(conidx);
    EXPECT_EQ(cmd({0x60, 0x07, 0x04}, conidx), (Bytes{0x62, 0x07}));
    return media;
  }
  // Asks over the air with DISCOVER rather than looking inside the sink. The third byte carries
  // the SEID and the in-use bit 0x02: 0x04 is free, 0x06 is in use. It uses link 0, and an answer
  // of another length also yields false.
  bool in_use() {
    Bytes r = cmd({0xF0, 0x01});
    return r.size() == 4 && (r[2] & 0x02) != 0;
  }
  // Builds a 12-byte RTP header followed by the payload, with the sequence number in big-endian
  // order. `b0` defaults to version 2 with nothing optional; bit 0x20 announces padding, 0x10 an
  // extension, and the low four bits count the CSRCs, whose bytes the caller puts at the front of
  // `payload`.
  static Bytes rtp(uint16_t seq, const Bytes& payload, uint8_t b0 = 0x80) {
    Bytes b = {b0, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0x80, 1, 2, 3, 4};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }

  Events ev;
};

// Compares the whole record byte for byte, so any change in attribute order, length or version
// shows up here.
TEST_F(A2dpSinkTest, SdpRecordIsTheAudioSinkOnAvdtp) {
  ASSERT_EQ(fake().records.size(), 1u);
  const std::string name = "ZV A2DP Sink Service";
  const std::string prov = "ZV A2DP Sink Provider Service";
  Bytes want = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0B,
                0x09, 0x00, 0x04, 0x35, 0x10, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x19,
                0x35, 0x06, 0x19, 0x00, 0x19, 0x09, 0x01, 0x03,
                0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02,
                0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00,
                0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x0D, 0x09, 0x01, 0x03,
                0x09, 0x01, 0x00, 0x25, static_cast<uint8_t>(name.size())};
  // The text goes in without a terminating zero, and the length byte before it counts just the
  // characters: 20 for the name, 29 for the provider.
  want.insert(want.end(), name.begin(), name.end());
  want.insert(want.end(), {0x09, 0x01, 0x02, 0x25, static_cast<uint8_t>(prov.size())});
  want.insert(want.end(), prov.begin(), prov.end());
  want.insert(want.end(), {0x09, 0x03, 0x11, 0x09, 0x00, 0x01});
  // The enclosing length is one byte and must equal everything after it. Here it is 129; a record
  // over 255 bytes would need a longer length form.
  Bytes seq = {0x35, static_cast<uint8_t>(want.size())};
  seq.insert(seq.end(), want.begin(), want.end());
  EXPECT_EQ(fake().records[0], seq);
}

TEST_F(A2dpSinkTest, RegistrationRules) {
  // SetUp has already added the profile, so this second attempt is refused for that reason before
  // the null configuration matters.
  EXPECT_EQ(a2dp_sink_add_profile(nullptr, 1, &kCbs), GAP_ERR_COMMAND_DISALLOWED);
  uint8_t seid;
  // One endpoint is the limit, and SetUp has used it.
  EXPECT_EQ(a2dp_sink_add_sbc_stream_endpoint(&kCapa, &seid), GAP_ERR_INSUFF_RESOURCES);
  // After the stack's reset the profile is added again, and a name over 48
  // characters is refused before anything is registered.
  a2dp_sink_prf_itf_get()->reset();
  fake().reset();
  const std::string long_name(49, 'x');
  const a2dp_sink_cfg_t bad = {long_name.c_str(), nullptr};
  EXPECT_EQ(a2dp_sink_add_profile(&bad, 1, &kCbs), GAP_ERR_INVALID_PARAM);
  // Nothing was handed to the lower layer, so a refused name leaves no half-registered profile and
  // the next attempt can succeed.
  EXPECT_TRUE(fake().regs.empty());
  const std::string max_name(48, 'x');
  const a2dp_sink_cfg_t ok = {max_name.c_str(), nullptr};
  // Exactly 48 characters pass, and neither the provider name nor the callback table is mandatory.
  EXPECT_EQ(a2dp_sink_add_profile(&ok, 1, nullptr), GAP_ERR_NO_ERROR);
  a2dp_sbc_capa_t capa = kCapa;
  // The endpoint slot is still free at this point, so the refusals below come from the
  // capabilities and not from a lack of room. SBC allows a bitpool of at most 250.
  capa.max_bitpool = 251;
  EXPECT_EQ(a2dp_sink_add_sbc_stream_endpoint(&capa, &seid), GAP_ERR_INVALID_PARAM);
  // Restoring the good values first makes the missing sampling frequency the only thing wrong in
  // the next attempt.
  capa = kCapa;
  capa.sampling_freq_bf = 0;
  EXPECT_EQ(a2dp_sink_add_sbc_stream_endpoint(&capa, &seid), GAP_ERR_INVALID_PARAM);
}

// The signals of a stream's life, byte for byte (transaction label in the
// high nibble, message type in the low bits, then the signal id).
TEST_F(A2dpSinkTest, StreamLifeOnTheWire) {
  open_signalling();
  struct Case {
    const char* what;
    Bytes command;
    Bytes response;
  };
  // The rows run on one stream and each depends on the state left by those before it, so they
  // can't be reordered. DISCOVER appears twice to show 0x04 turning into 0x06 once a configuration
  // is set. Delay reporting, the trailing 0x08 0x00, is in the answer to "get all capabilities"
  // but not in the older "get capabilities".
  const Case cases[] = {
      {"discover", {0x10, 0x01}, {0x12, 0x01, 0x04, 0x08}},
      {"get capabilities", {0x20, 0x02, 0x04}, {0x22, 0x02, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35}},
      {"get all capabilities",
       {0x30, 0x0C, 0x04},
       {0x32, 0x0C, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35, 0x08, 0x00}},
      {"set configuration", with(0x40, 0x03, kSetCfg), {0x42, 0x03}},
      {"discover in use", {0x50, 0x01}, {0x52, 0x01, 0x06, 0x08}},
      {"get configuration",
       {0x60, 0x04, 0x04},
       {0x62, 0x04, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35, 0x08, 0x00}},
      {"open", {0x70, 0x06, 0x04}, {0x72, 0x06}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd(c.command), c.response) << c.what;
  }
  // The callback receives decoded values, not the bit fields from the wire: a rate in hertz and
  // plain counts for channels, blocks and subbands.
  EXPECT_EQ(ev.sbc.sampling_frequency, 44100u);
  EXPECT_EQ(ev.sbc.channel_mode, A2DP_SBC_CHANNEL_MODE_JOINT);
  EXPECT_EQ(ev.sbc.num_channels, 2);
  EXPECT_EQ(ev.sbc.block_length, 16);
  EXPECT_EQ(ev.sbc.subbands, 8);
  EXPECT_EQ(ev.sbc.alloc_method, A2DP_SBC_ALLOC_METHOD_LOUDNESS);
  EXPECT_EQ(ev.sbc.min_bitpool, 2);
  EXPECT_EQ(ev.sbc.max_bitpool, 53);

  const uint16_t media = *fake().peer_open(0, L2CAP_PSM_AVDTP);
  EXPECT_NE(media, *fake().channel(0, L2CAP_PSM_AVDTP));
  // Delay report of 200 ms, our transaction label 1.
  fake().take();
  // The argument is in tenths of a millisecond, so 200 ms is 2000, or 0x07D0, sent high byte first
  // after the SEID byte.
  ASSERT_EQ(a2dp_sink_send_delay_report(0, 2000), GAP_ERR_NO_ERROR);
  auto sent = fake().take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, (Bytes{0x10, 0x0D, 0x04, 0x07, 0xD0}));
  EXPECT_EQ(a2dp_sink_send_delay_report(0, 2000), GAP_ERR_BUSY);  // the first unanswered
  // The source's accept carries our label 1 and ends the wait. It is itself a response, so nothing
  // is sent back.
  EXPECT_EQ(cmd({0x12, 0x0D}), Bytes{});
  EXPECT_TRUE(ev.rejected.empty());

  // The second table continues the same stream. Suspending returns it to the open state, from
  // which START works again without a new configuration.
  const Case later[] = {
      {"start", {0x80, 0x07, 0x04}, {0x82, 0x07}},
      {"suspend", {0x90, 0x09, 0x04}, {0x92, 0x09}},
      {"start again", {0xA0, 0x07, 0x04}, {0xA2, 0x07}},
      {"close", {0xB0, 0x08, 0x04}, {0xB2, 0x08}},
  };
  for (const Case& c : later) {
    EXPECT_EQ(cmd(c.command), c.response) << c.what;
  }
  // "opened" is logged when the media channel arrives, not when OPEN is accepted. CLOSE has been
  // accepted by now yet adds no entry, because the stream still has its media channel.
  EXPECT_EQ(ev.log, (std::vector<std::string>{"configure 0", "configured", "opened 0 1 1", "start_req", "started",
                                              "suspended", "start_req", "started"}));
  // The stream ends when the source releases the media channel.
  fake().peer_close(0, media);
  EXPECT_EQ(ev.log.back(), "closed 0");
  EXPECT_FALSE(in_use());
}

// Commands a peer got wrong, each in the state given, with the refusal the
// peer gets; none changes the stream (no callback, the endpoint as before).
TEST_F(A2dpSinkTest, MalformedAndOutOfStateCommandsAreRefusedAndChangeNothing) {
  // The state the stream is brought to before the command is sent.
  enum Pre { kIdle, kConfigured, kStreaming };
  struct Case {
    const char* what;
    Pre pre;
    Bytes command;
    Bytes response;  // empty: dropped without an answer
  };
  // Wraps capabilities in a SET_CONFIGURATION with label 1. The default `acp` is the sink's own
  // endpoint; 0x0C addresses SEID 3, which does not exist.
  auto setcfg = [](Bytes caps, uint8_t acp = 0x04) {
    Bytes b = {0x10, 0x03, acp, 0x04};
    b.insert(b.end(), caps.begin(), caps.end());
    return b;
  };
  // Transport with no content, then the start of the codec element. Its length 6 covers the two
  // bytes that follow here and the four that sbc_with() adds.
  const Bytes sbc = {0x01, 0x00, 0x07, 0x06, 0x00, 0x00};
  // With 0x21, 0x15, 2, 53 this is the valid configuration without delay reporting. The SBC cases
  // below each spoil one part of it, so the error code can be tied to that part.
  auto sbc_with = [&](uint8_t b0, uint8_t b1, uint8_t minbp, uint8_t maxbp) {
    Bytes b = sbc;
    b.insert(b.end(), {b0, b1, minbp, maxbp});
    return b;
  };
  // The refusal's layout depends on the signal. SET_CONFIGURATION names the offending category
  // before the error, or 0 when no category is to blame, as for an unknown SEID. START and SUSPEND
  // name the SEID first, while OPEN and CLOSE give just the error. A value the endpoint lacks and
  // a malformed one have different codes: 48 kHz alone gives 0xC4, two rates at once 0xC3. Unknown
  // signals get message type 1 instead of 3.
  const Case cases[] = {
      {"discover overlong", kIdle, {0x10, 0x01, 0x00}, {0x13, 0x01, 0x11}},
      {"get capabilities short", kIdle, {0x10, 0x02}, {0x13, 0x02, 0x11}},
      {"get capabilities overlong", kIdle, {0x10, 0x02, 0x04, 0x00}, {0x13, 0x02, 0x11}},
      {"get capabilities unknown seid", kIdle, {0x10, 0x02, 0x08}, {0x13, 0x02, 0x12}},
      {"set configuration short", kIdle, {0x10, 0x03, 0x04}, {0x13, 0x03, 0x00, 0x11}},
      {"set configuration unknown seid", kIdle, setcfg(sbc_with(0x21, 0x15, 2, 53), 0x0C), {0x13, 0x03, 0x00, 0x12}},
      {"48 kHz", kIdle, setcfg(sbc_with(0x11, 0x15, 2, 53)), {0x13, 0x03, 0x07, 0xC4}},
      {"two rates", kIdle, setcfg(sbc_with(0x31, 0x15, 2, 53)), {0x13, 0x03, 0x07, 0xC3}},
      {"stereo", kIdle, setcfg(sbc_with(0x22, 0x15, 2, 53)), {0x13, 0x03, 0x07, 0xC6}},
      {"no mode", kIdle, setcfg(sbc_with(0x20, 0x15, 2, 53)), {0x13, 0x03, 0x07, 0xC5}},
      {"4 subbands", kIdle, setcfg(sbc_with(0x21, 0x19, 2, 53)), {0x13, 0x03, 0x07, 0xC8}},
      {"SNR", kIdle, setcfg(sbc_with(0x21, 0x16, 2, 53)), {0x13, 0x03, 0x07, 0xCA}},
      {"12 blocks", kIdle, setcfg(sbc_with(0x21, 0x25, 2, 53)), {0x13, 0x03, 0x07, 0xDD}},
      {"min bitpool 1", kIdle, setcfg(sbc_with(0x21, 0x15, 1, 53)), {0x13, 0x03, 0x07, 0xCB}},
      {"max bitpool 60", kIdle, setcfg(sbc_with(0x21, 0x15, 2, 60)), {0x13, 0x03, 0x07, 0xCE}},
      {"max below min", kIdle, setcfg(sbc_with(0x21, 0x15, 40, 30)), {0x13, 0x03, 0x07, 0xCD}},
      {"MPEG codec", kIdle, setcfg({0x01, 0x00, 0x07, 0x06, 0x00, 0x01, 0x21, 0x15, 0x02, 0x35}), {0x13, 0x03, 0x07, 0xC2}},
      {"codec past the end", kIdle, setcfg({0x01, 0x00, 0x07, 0x09, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35}), {0x13, 0x03, 0x07, 0x11}},
      {"short SBC element", kIdle, setcfg({0x01, 0x00, 0x07, 0x05, 0x00, 0x00, 0x21, 0x15, 0x02}), {0x13, 0x03, 0x07, 0x18}},
      {"unknown category", kIdle, setcfg({0x01, 0x00, 0x20, 0x00}), {0x13, 0x03, 0x20, 0x17}},
      {"content protection", kIdle, setcfg({0x01, 0x00, 0x04, 0x02, 0x02, 0x00}), {0x13, 0x03, 0x04, 0x29}},
      {"no transport", kIdle, setcfg({0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35}), {0x13, 0x03, 0x01, 0x1A}},
      {"no codec", kIdle, setcfg({0x01, 0x00}), {0x13, 0x03, 0x07, 0x1A}},
      {"open in idle", kIdle, {0x10, 0x06, 0x04}, {0x13, 0x06, 0x31}},
      {"start in idle", kIdle, {0x10, 0x07, 0x04}, {0x13, 0x07, 0x04, 0x31}},
      {"start with no seid", kIdle, {0x10, 0x07}, {0x13, 0x07, 0x00, 0x11}},
      {"suspend in idle", kIdle, {0x10, 0x09, 0x04}, {0x13, 0x09, 0x04, 0x31}},
      {"close in idle", kIdle, {0x10, 0x08, 0x04}, {0x13, 0x08, 0x31}},
      {"get configuration in idle", kIdle, {0x10, 0x04, 0x04}, {0x13, 0x04, 0x14}},
      {"abort in idle", kIdle, {0x10, 0x0A, 0x04}, {}},
      {"security control", kIdle, {0x10, 0x0B, 0x04}, {0x13, 0x0B, 0x19}},
      {"delay report to a sink", kIdle, {0x10, 0x0D, 0x04, 0x00, 0x10}, {0x13, 0x0D, 0x04, 0x19}},
      {"unknown signal", kIdle, {0x10, 0x20}, {0x11, 0x20}},
      {"signal 0", kIdle, {0x10, 0x00}, {0x11, 0x00}},
      {"one byte", kIdle, {0x10}, {}},
      {"fragment start", kIdle, {0x14, 0x01, 0x01}, {}},
      {"unsolicited accept", kIdle, {0x12, 0x07}, {}},
      {"set configuration in use", kConfigured, setcfg(sbc_with(0x21, 0x15, 2, 53)), {0x13, 0x03, 0x00, 0x13}},
      {"start before open", kConfigured, {0x10, 0x07, 0x04}, {0x13, 0x07, 0x04, 0x31}},
      {"reconfigure before open", kConfigured, {0x10, 0x05, 0x04, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35}, {0x13, 0x05, 0x00, 0x31}},
      {"open overlong", kConfigured, {0x10, 0x06, 0x04, 0x00}, {0x13, 0x06, 0x11}},
      {"open while streaming", kStreaming, {0x10, 0x06, 0x04}, {0x13, 0x06, 0x31}},
      {"start while streaming", kStreaming, {0x10, 0x07, 0x04}, {0x13, 0x07, 0x04, 0x31}},
      {"suspend of another seid", kStreaming, {0x10, 0x09, 0x08}, {0x13, 0x09, 0x08, 0x12}},
  };
  for (const Case& c : cases) {
    // Every case gets a new profile and link, so a refused command can't influence the row after
    // it.
    SetUp();
    open_signalling();
    if (c.pre == kConfigured) {
      to_configured();
    } else if (c.pre == kStreaming) {
      to_streaming();
    }
    // Taken after the preparation steps, whose own callbacks are in the log, so that any entry
    // added by the refused command stands out.
    const auto log_before = ev.log;
    EXPECT_EQ(cmd(c.command), c.response) << c.what;
    EXPECT_EQ(ev.log, log_before) << c.what;
    EXPECT_EQ(in_use(), c.pre != kIdle) << c.what;
    if (c.pre == kStreaming) {
      // Still streaming: a media packet is taken.
      fake().peer_send(0, *fake().channel(0, L2CAP_PSM_AVDTP, 1), rtp(7, {0x01, 0x9C}));
      EXPECT_EQ(ev.media.size(), 1u) << c.what;
    }
  }
}

// The application has the last word on a configuration the sink itself finds valid. Its 0xC2 is
// passed on as the error for the codec category 0x07, "configured" is never reported and the
// endpoint stays free.
TEST_F(A2dpSinkTest, ConfigurationTheApplicationRefusesIsNotTaken) {
  open_signalling();
  ev.configure_answer = 0xC2;
  EXPECT_EQ(cmd(with(0x40, 0x03, kSetCfg)), (Bytes{0x43, 0x03, 0x07, 0xC2}));
  EXPECT_EQ(ev.log, (std::vector<std::string>{"configure 0"}));
  EXPECT_FALSE(in_use());
}

TEST_F(A2dpSinkTest, StartRequestAnsweredLaterOrRefused) {
  open_signalling();
  to_open();
  // Cleared before START so that the callback returns without an answer and the request stays
  // pending.
  ev.reply_in_start_req = false;
  EXPECT_EQ(cmd({0x80, 0x07, 0x04}), Bytes{});  // waits for the application
  EXPECT_EQ(cmd({0x90, 0x07, 0x04}), (Bytes{0x93, 0x07, 0x04, 0x31}));  // one at a time
  fake().take();
  EXPECT_EQ(a2dp_sink_stream_start_req_reply(0, 0), GAP_ERR_NO_ERROR);
  auto sent = fake().take();
  ASSERT_EQ(sent.size(), 1u);
  // The reply carries label 8, from the first START, although a START with label 9 was refused in
  // between: the refused one must not overwrite the stored label.
  EXPECT_EQ(sent[0].data, (Bytes{0x83, 0x07, 0x04, 0x31}));
  // The pending request was used up by the first reply, so there is nothing left to answer.
  EXPECT_EQ(a2dp_sink_stream_start_req_reply(0, 1), GAP_ERR_COMMAND_DISALLOWED);
  // A refusal leaves the stream open, so the source may ask again with a new START.
  EXPECT_EQ(cmd({0xA0, 0x07, 0x04}), Bytes{});
  EXPECT_EQ(a2dp_sink_stream_start_req_reply(0, 1), GAP_ERR_NO_ERROR);
  sent = fake().take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, (Bytes{0xA2, 0x07}));
  EXPECT_EQ(ev.log.back(), "started");
}

TEST_F(A2dpSinkTest, MediaPayloadsOnlyWhileStreamingAndWellFormed) {
  open_signalling();
  const uint16_t media = to_open();
  fake().peer_send(0, media, rtp(1, {0x01, 0x9C, 0xAA}));  // open, not streaming
  EXPECT_TRUE(ev.media.empty());
  ASSERT_EQ(cmd({0x60, 0x07, 0x04}), (Bytes{0x62, 0x07}));
  struct Case {
    const char* what;
    Bytes packet;
    bool taken;
    Bytes payload;
  };
  // The first four bytes are the CSRC and must be skipped, which leaves 0x01 0x9C.
  Bytes csrc = rtp(3, {0x11, 0x22, 0x33, 0x44, 0x01, 0x9C}, 0x81);  // one CSRC
  // The extension starts with a four-byte header whose last two bytes give its length in 32-bit
  // words. One word means 4 + 4 = 8 bytes are skipped before the payload.
  Bytes ext = rtp(4, {0x00, 0x00, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x9C}, 0x90);
  // The last byte counts the padding including itself: 2 of the 4 bytes go, and 2 remain.
  Bytes pad = rtp(5, {0x01, 0x9C, 0x00, 0x02}, 0xA0);
  // The refused packets announce more than they hold. A first byte of 0x82 asks for two CSRCs, or
  // 8 bytes, where 2 follow; an extension of 9 words needs 36 bytes where 1 is left; a padding
  // count of 9 exceeds the 2 bytes present. The short header is 11 bytes, one below the minimum.
  const Case cases[] = {
      {"plain", rtp(2, {0x01, 0x9C, 0xAA}), true, {0x01, 0x9C, 0xAA}},
      {"with a CSRC", csrc, true, {0x01, 0x9C}},
      {"with an extension", ext, true, {0x01, 0x9C}},
      {"with padding", pad, true, {0x01, 0x9C}},
      {"short header", Bytes(11, 0x80), false, {}},
      {"no payload", rtp(6, {}), false, {}},
      {"version 1", rtp(6, {0x01}, 0x40), false, {}},
      {"CSRC past the end", rtp(6, {0x01, 0x02}, 0x82), false, {}},
      {"extension past the end", rtp(6, {0x00, 0x00, 0x00, 0x09, 0x01}, 0x90), false, {}},
      {"padding over the payload", rtp(6, {0x01, 0x09}, 0xA0), false, {}},
  };
  for (const Case& c : cases) {
    // The cases share one stream, so packets taken earlier must not count for this one.
    ev.media.clear();
    fake().peer_send(0, media, c.packet);
    if (c.taken) {
      ASSERT_EQ(ev.media.size(), 1u) << c.what;
      EXPECT_EQ(ev.media[0].second, c.payload) << c.what;
    } else {
      EXPECT_TRUE(ev.media.empty()) << c.what;
    }
  }
}

// The link goes in every state of the stream: closed once, and the
// endpoint is free for the next link.
TEST_F(A2dpSinkTest, LinkLostInEveryStateEndsTheStreamOnce) {
  for (int state = 0; state < 6; state++) {
    // Needed in each round because the previous one ends with link 3 holding the endpoint.
    SetUp();
    open_signalling(2);
    switch (state) {
    case 0: break;
    case 1: to_configured(2); break;
    case 2: to_opening(2); break;
    case 3: to_open(2); break;
    case 4: to_streaming(2); break;
    // CLOSE is accepted while the media channel is still up, so the stream has not been reported
    // closed yet. Losing the link must make that report, and just once.
    case 5:
      to_streaming(2);
      ASSERT_EQ(cmd({0x70, 0x08, 0x04}, 2), (Bytes{0x72, 0x08}));
      break;
    }
    // Leaves only what the loss of the link reports.
    ev.log.clear();
    fake().link_lost(2);
    // Delivers what the fake still has queued, so a second "closed" arriving late would be caught
    // too.
    fake().flush();
    // In state 0 there was signalling but no stream, so there is nothing to report as closed.
    const std::vector<std::string> want = state == 0 ? std::vector<std::string>{} : std::vector<std::string>{"closed 2"};
    EXPECT_EQ(ev.log, want) << "state " << state;
    // A new link takes the endpoint.
    open_signalling(3);
    // The profile allows one link, so success on link 3 shows that link 2 gave back both its place
    // and the endpoint.
    ASSERT_EQ(cmd(with(0x40, 0x03, kSetCfg), 3), (Bytes{0x42, 0x03})) << "state " << state;
  }
}

TEST_F(A2dpSinkTest, AbortAndLostMediaChannelEndTheStream) {
  open_signalling();
  const uint16_t media = to_streaming();
  // Unlike CLOSE, ABORT ends the stream at once: "closed" is reported before the media channel has
  // gone, and the sink itself asks for that channel to be disconnected.
  EXPECT_EQ(cmd({0x80, 0x0A, 0x04}), (Bytes{0x82, 0x0A}));
  EXPECT_EQ(ev.log.back(), "closed 0");
  EXPECT_EQ(fake().disconnect_requests, std::vector<uint16_t>{media});
  fake().flush();  // the media channel's close reports nothing more
  EXPECT_EQ(std::count(ev.log.begin(), ev.log.end(), "closed 0"), 1);
  EXPECT_FALSE(in_use());

  // The signalling channel survives the abort, so a new stream can be set up on the same link.
  const uint16_t media2 = to_streaming();
  // Here the media channel goes without a CLOSE or ABORT before it, which still ends the stream.
  // The count is cumulative, hence 2.
  fake().peer_close(0, media2);
  EXPECT_EQ(std::count(ev.log.begin(), ev.log.end(), "closed 0"), 2);
  EXPECT_FALSE(in_use());
}

TEST_F(A2dpSinkTest, OneStreamAndTheLinkLimit) {
  open_signalling(0);
  // The stream stops at configured on purpose: after an accepted OPEN the second channel on this
  // link would be taken as the media channel.
  to_configured(0);
  // nb_links 1: a second link's signalling channel is refused.
  EXPECT_FALSE(fake().peer_open(1, L2CAP_PSM_AVDTP).has_value());
  // A second channel on the link while no OPEN waits for one is refused too.
  EXPECT_FALSE(fake().peer_open(0, L2CAP_PSM_AVDTP).has_value());
}

TEST_F(A2dpSinkTest, DelayReportNeedsItConfiguredAndReportsTheRefusal) {
  open_signalling();
  EXPECT_EQ(a2dp_sink_send_delay_report(0, 2000), GAP_ERR_COMMAND_DISALLOWED);  // no stream
  // Cuts off the last two bytes, the delay reporting element, which leaves a valid configuration.
  Bytes no_delay(kSetCfg.begin(), kSetCfg.end() - 2);
  ASSERT_EQ(cmd(with(0x40, 0x03, no_delay)), (Bytes{0x42, 0x03}));
  // What counts is the configuration the source chose: the endpoint offers delay reporting, but
  // this stream did not select it.
  EXPECT_EQ(a2dp_sink_send_delay_report(0, 2000), GAP_ERR_NOT_SUPPORTED);
  // ABORT works on a stream that was only configured, and frees the endpoint for the configuration
  // that follows.
  ASSERT_EQ(cmd({0x50, 0x0A, 0x04}), (Bytes{0x52, 0x0A}));
  ASSERT_EQ(cmd(with(0x60, 0x03, kSetCfg)), (Bytes{0x62, 0x03}));
  fake().take();
  // A report is allowed as soon as the configuration includes it; the stream need not be open.
  ASSERT_EQ(a2dp_sink_send_delay_report(0, 1500), GAP_ERR_NO_ERROR);
  // The label is read from the packet sent, because the source's answer must repeat it to be
  // matched with the report.
  const uint8_t label = fake().take()[0].data[0] & 0xF0;
  EXPECT_EQ(cmd({static_cast<uint8_t>(label | 0x03), 0x0D, 0x04, 0x31}), Bytes{});
  // The refusal reaches the application as signal and error. It also ends the wait, so the next
  // report is accepted.
  EXPECT_EQ(ev.rejected, (std::vector<std::pair<uint8_t, uint8_t>>{{0x0D, 0x31}}));
  // A report the source never answers goes with its stream: the next
  // stream on the link reports again.
  ASSERT_EQ(a2dp_sink_send_delay_report(0, 1500), GAP_ERR_NO_ERROR);
  EXPECT_EQ(a2dp_sink_send_delay_report(0, 1500), GAP_ERR_BUSY);
  // Ends the stream while its report is still unanswered.
  ASSERT_EQ(cmd({0x70, 0x0A, 0x04}), (Bytes{0x72, 0x0A}));
  ASSERT_EQ(cmd(with(0x80, 0x03, kSetCfg)), (Bytes{0x82, 0x03}));
  EXPECT_EQ(a2dp_sink_send_delay_report(0, 1500), GAP_ERR_NO_ERROR);
}

}  // namespace
