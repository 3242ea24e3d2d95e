// The A2DP sink's AVDTP intake: signalling and media packets of a peer in
// any order and state, channels opened and closed between them, and the
// application's answers. Whatever the bytes, nothing is read outside a
// packet and every answer stays within the signalling channel's format.
#include <cstring>

#include "a2dp_sink.h"
#include "bt_fuzz_driver.h"
#include "prf.h"

namespace {

uint8_t g_configure_answer = 0;

const a2dp_sink_cb_t kCbs = {
    nullptr, nullptr, nullptr,
    [](uint8_t, uint8_t, uint8_t, const a2dp_codec_cfg_info_t*) -> uint8_t { return g_configure_answer; },
    nullptr,
    nullptr,  // start requests wait for the input's answer
    nullptr, nullptr, nullptr,
    [](uint8_t, uint8_t, const a2dp_media_header_t*, uint16_t len, const uint8_t* p) {
      volatile uint8_t sink = 0;
      for (uint16_t i = 0; i < len; i++) {
        sink = static_cast<uint8_t>(sink ^ p[i]);  // every byte handed on is readable
      }
      (void)sink;
    },
    nullptr,
};

const a2dp_sbc_capa_t kCapa = {A2DP_SBC_FREQ_44100 | A2DP_SBC_FREQ_48000, A2DP_SBC_MODE_JOINT | A2DP_SBC_MODE_STEREO,
                               0x0F, 0x03, 0x03, 2, 53};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& fake = bt_fake::Seams::get();
  fake.reset();
  a2dp_sink_prf_itf_get()->reset();
  const a2dp_sink_cfg_t cfg = {"sink", "provider"};
  uint8_t seid = 0;
  if (a2dp_sink_add_profile(&cfg, 2, &kCbs) != 0 || a2dp_sink_add_sbc_stream_endpoint(&kCapa, &seid) != 0) {
    __builtin_trap();
  }
  fake.peer_open(0, L2CAP_PSM_AVDTP);
  for (const auto& r : bt_fuzz::records(data, size)) {
    const uint8_t conidx = (r.op >> 4) & 1;
    switch (r.op & 0x0F) {
    case 0:
    case 1: {
      auto cid = fake.channel(conidx, L2CAP_PSM_AVDTP, r.op & 1);
      if (cid) {
        fake.peer_send(conidx, *cid, r.data);
      }
      break;
    }
    case 2:
      fake.peer_open(conidx, L2CAP_PSM_AVDTP);
      break;
    case 3: {
      auto cid = fake.channel(conidx, L2CAP_PSM_AVDTP, r.data.empty() ? 0 : r.data[0] & 1);
      if (cid) {
        fake.peer_close(conidx, *cid);
      }
      break;
    }
    case 4:
      fake.link_lost(conidx);
      break;
    case 5:
      a2dp_sink_stream_start_req_reply(conidx, r.data.empty() ? 1 : r.data[0]);
      break;
    case 6:
      a2dp_sink_send_delay_report(conidx, 2000);
      break;
    case 7:
      g_configure_answer = r.data.empty() ? 0 : r.data[0];
      break;
    default:
      fake.flush();
      break;
    }
    for (const auto& sdu : fake.take()) {
      if (sdu.data.size() < 2 || sdu.data.size() > 64) {
        __builtin_trap();  // every signal the sink sends is short
      }
    }
  }
  return 0;
}
