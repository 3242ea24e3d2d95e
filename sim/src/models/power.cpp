#include "sim/models/power.h"

namespace sim {

namespace {
constexpr uint32_t kReqMask = 0x3u;
constexpr uint32_t kAck = 1u << 2;
constexpr uint32_t kStatusPos = 3;
constexpr uint32_t kStatusMask = 0x3u << kStatusPos;
}  // namespace

PowerControl::PowerControl(Board& board) : board_(board) {
  // Reset: low-power mode requested and granted, no acknowledge pending.
  auto& perf = regs_.define(kMcuPerfReq, (1u << kStatusPos) | 1u, kStatusMask | kAck);
  perf.on_write = [this](uint32_t, uint32_t, uint32_t now) {
    int req = static_cast<int>(now & kReqMask);
    if (req >= 1 && req <= 3) {
      set_perf_state(req);
      regs_.set_bits(kMcuPerfReq, kAck);
    }
  };
  board_.cpu().set_core_hz(core_hz(1));
  board_.bus().map(kBase, kSize, &regs_);
}

PowerControl::~PowerControl() { board_.bus().unmap(&regs_); }

uint32_t PowerControl::core_hz(int state) {
  switch (state) {
    case 2: return 192000000u;
    case 3: return 250000000u;
    default: return 96000000u;
  }
}

int PowerControl::perf_state() const {
  return static_cast<int>((regs_.get(kMcuPerfReq) & kStatusMask) >> kStatusPos);
}

void PowerControl::set_perf_state(int state) {
  uint32_t v = regs_.get(kMcuPerfReq) & ~kStatusMask;
  regs_.set(kMcuPerfReq, v | ((static_cast<uint32_t>(state) << kStatusPos) & kStatusMask));
  board_.cpu().set_core_hz(core_hz(state));
}

}  // namespace sim
