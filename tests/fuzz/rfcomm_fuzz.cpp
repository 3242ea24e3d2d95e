// The hands-free unit's RFCOMM and AT intakes: raw frames of a gateway,
// AT result text inside well-formed frames (so the line parser is reached
// after the session and the DLC are up), synchronous link events and the
// application's calls, in any order. Nothing is read outside a frame or a
// line, and what the unit sends is a well-formed frame.
#include <cstring>
#include <vector>

#include "bt_fuzz_driver.h"
#include "hfp_hf.h"
#include "ke_event.h"
#include "prf.h"

// The stack's deferred jobs, run after each record (the fuzz target is the
// unit's kernel).
namespace {
std::vector<ke_defer_t*> g_jobs;
}
extern "C" void ke_defer(ke_defer_t* p_job, ke_defer_cb_t cb) {
  p_job->cb = cb;
  for (ke_defer_t* j : g_jobs) {
    if (j == p_job) {
      return;
    }
  }
  g_jobs.push_back(p_job);
}
extern "C" void ke_defer_cancel(ke_defer_t* p_job) { std::erase(g_jobs, p_job); }

namespace {

uint8_t fcs(const std::vector<uint8_t>& f, size_t n) {
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= f[i];
    for (int k = 0; k < 8; k++) {
      crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
    }
  }
  return static_cast<uint8_t>(0xFF - crc);
}

std::vector<uint8_t> frame(uint8_t dlci, uint8_t ctrl, const std::vector<uint8_t>& info, int credits = -1) {
  std::vector<uint8_t> f = {static_cast<uint8_t>((dlci << 2) | 3), static_cast<uint8_t>(credits >= 0 ? ctrl | 0x10 : ctrl),
                            static_cast<uint8_t>(((info.size() & 0x7F) << 1) | 1)};
  if (credits >= 0) {
    f.push_back(static_cast<uint8_t>(credits));
  }
  f.insert(f.end(), info.begin(), info.begin() + static_cast<long>(info.size() & 0x7F));
  f.push_back(fcs(f, (ctrl & 0xEF) == 0xEF ? 2 : 3));
  return f;
}

void run_jobs() {
  for (int round = 0; round < 4 && !g_jobs.empty(); round++) {
    auto jobs = std::move(g_jobs);
    g_jobs.clear();
    for (ke_defer_t* j : jobs) {
      j->cb(j);
    }
  }
}

bool g_request_again = false;

const hfp_hf_cb_t kCbs = {
    nullptr, nullptr, nullptr, nullptr,
    [](uint8_t, uint16_t size, const uint8_t* p) {
      volatile uint8_t sink = 0;
      for (uint16_t i = 0; i < size; i++) {
        sink = static_cast<uint8_t>(sink ^ p[i]);
      }
      (void)sink;
    },
    [](uint8_t c, uint8_t* p, uint16_t* size) {
      memset(p, 0x55, *size);
      if (g_request_again) {
        hfp_hf_send_audio_packet_req(c);
      }
      return true;
    },
    nullptr,
};

void check_sent(bt_fake::Seams& fake) {
  for (const auto& s : fake.take()) {
    const auto& f = s.data;
    if (f.size() < 4 || (f[0] & 1) == 0 || f.back() != fcs(f, (f[1] & 0xEF) == 0xEF ? 2 : 3)) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& fake = bt_fake::Seams::get();
  fake.reset();
  g_jobs.clear();
  hfp_hf_prf_itf_get()->reset();
  const hfp_hf_cfg_t cfg = {0x100003FF, "hf", 2, {1, 2, 0}, true};
  if (hfp_hf_add_profile(&cfg, 1, &kCbs) != 0) {
    __builtin_trap();
  }
  const uint16_t cid = fake.peer_open(0, L2CAP_PSM_RFCOMM).value_or(0);
  // Unless the input asks for raw frames only, the session and the DLC
  // come up first, with credits.
  if (size == 0 || (data[0] & 0x80) == 0) {
    fake.peer_send(0, cid, frame(0, 0x2F, {}));
    fake.peer_send(0, cid, frame(0, 0xEF, {0x83, 0x11, 0x02, 0xF0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x07}));
    fake.peer_send(0, cid, frame(2, 0x2F, {}));
  }
  uint16_t sco = 0x0100;
  for (const auto& r : bt_fuzz::records(size != 0 ? data + 1 : data, size != 0 ? size - 1 : 0)) {
    const uint8_t arg = r.data.empty() ? 0 : r.data[0];
    switch (r.op & 0x0F) {
    case 0: fake.peer_send(0, cid, r.data); break;
    case 1: case 2: case 3: fake.peer_send(0, cid, frame(2, 0xEF, r.data, 1)); break;
    case 4: if (fake.sco_cb) fake.sco_cb->requested(0, arg & 2, fake.sco_ctx); break;
    case 5: if (fake.sco_cb) fake.sco_cb->connected(0, ++sco, arg & 1, 2, arg, arg, fake.sco_ctx); break;
    case 6:
      if (fake.sco_cb) fake.sco_cb->received(0, sco, r.data.data(), static_cast<uint8_t>(r.data.size()), 0, fake.sco_ctx);
      break;
    case 7: if (fake.sco_cb) fake.sco_cb->disconnected(0, sco, 0x13, fake.sco_ctx); break;
    case 8: g_request_again = arg & 1; hfp_hf_send_audio_packet_req(0); break;
    case 9: {
      hfp_hf_outgoing_call_t call = {static_cast<uint8_t>(arg % 3), {}};
      if (!r.data.empty()) {
        memcpy(call.number, r.data.data(), r.data.size() < sizeof(call.number) ? r.data.size() : sizeof(call.number));
      }
      hfp_hf_initiate_outgoing_call(0, &call);
      break;
    }
    case 10: hfp_hf_answer_call(0); hfp_hf_send_battery_level(arg); break;
    case 11: hfp_hf_set_speaker_volume(0, arg); break;
    case 12: hfp_hf_setup_audio_data_path(0, arg & 1, 0, nullptr, 0, 0, nullptr); break;
    default: fake.link_lost(0); break;
    }
    run_jobs();
    check_sent(fake);
  }
  return 0;
}
