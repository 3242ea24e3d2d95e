// AVRCP's AVCTP intake: commands and responses of a peer in any order,
// with the controller's own commands waiting for them, and the link lost
// and opened again between them. Nothing is read outside a packet.
#include "avrcp.h"
#include "bt_fuzz_driver.h"
#include "prf.h"

namespace {

// The volatile sink keeps the compiler from dropping the loads, so a sanitizer sees a read at each
// of the n bytes; with n of 0, p is not read.
void touch(const uint8_t* p, uint16_t n) {
  volatile uint8_t sink = 0;
  for (uint16_t i = 0; i < n; i++) {
    sink = static_cast<uint8_t>(sink ^ p[i]);
  }
  (void)sink;
}

// Entries are matched to avrcp_cb_t by position, so a member added or moved there shifts them.
const avrcp_cb_t kCbs = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](uint8_t, uint32_t* l, uint32_t* p, uint8_t* s) {
      *l = 1;
      *p = 2;
      *s = 1;
      return true;
    },
    nullptr,
    [](uint8_t, uint8_t, uint16_t size, const uint8_t* p) { touch(p, size); },
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& fake = bt_fake::Seams::get();
  fake.reset();
  // Inputs share one process: state kept from the previous one would make a result depend on run
  // order.
  avrcp_prf_itf_get()->reset();
  const avrcp_cfg_t cfg = {0, 1, "ct", nullptr, "tg", nullptr};
  if (avrcp_add_profile(&cfg, 1, &kCbs) != 0) {
    __builtin_trap();
  }
  fake.peer_open(0, L2CAP_PSM_AVCTP);
  for (const auto& r : bt_fuzz::records(data, size)) {
    const uint8_t arg = r.data.empty() ? 0 : r.data[0];
    // The high nibble is ignored: op 0x16 with data 05 FF presses button 5, as 0x06 would.
    switch (r.op & 0x0F) {
    case 0: {
      auto cid = fake.channel(0, L2CAP_PSM_AVCTP);
      // With no open channel the record is skipped, as there is no id to send on.
      if (cid) {
        fake.peer_send(0, *cid, r.data);
      }
      break;
    }
    case 1: avrcp_get_supported_events(0); break;
    case 2: avrcp_enable_notifications(0, arg); break;
    case 3: avrcp_get_play_status(0); break;
    case 4: avrcp_get_now_playing_info(0); break;
    case 5: avrcp_set_max_num_fragments(0, arg); break;
    case 6: avrcp_press_button(0, arg); break;
    case 7: avrcp_release_button(0); break;
    case 8: avrcp_send_volume_changed(0, arg); break;
    case 9: avrcp_set_shuffle_mode(0, arg); break;
    case 10:
      fake.link_lost(0);
      // Reopened at once, so later records have a link again.
      fake.peer_open(0, L2CAP_PSM_AVCTP);
      break;
    // Values 11 to 15 land here.
    default: avrcp_play_forward(0); break;
    }
    // Drops what was sent, unchecked, after each record.
    fake.take();
  }
  return 0;
}
