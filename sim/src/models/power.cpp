/*
 * Simulates the power controller: software writes an enable or request register, and the matching
 * status follows after a delay on the board clock. Most status values are worked out when the
 * delay ends, from the enables as they stand then. Performance requests also change the core clock
 * and are acknowledged, and changes of device power are passed on to observers. Test hooks can
 * hold domains back or switch the buck status directly.
 */
#include "sim/models/power.h"

namespace sim {

namespace {
constexpr uint32_t kReqMask = 0x3u;
constexpr uint32_t kAck = 1u << 2;
constexpr uint32_t kStatusPos = 3;
constexpr uint32_t kStatusMask = 0x3u << kStatusPos;
constexpr uint32_t kMemReset = 0x2Bu;  // DTCM, MRAM and the boot ROM powered
constexpr uint32_t kCpuLpClp = 1u << 19;
constexpr uint32_t kCpuLpElp = 1u << 21;

// Domains that share a supply: enabling any member makes all the status bits of the group appear.
struct Group {
  uint32_t members;
  uint32_t status;
};
constexpr Group kGroups[] = {
    {0x0000001Eu, 0x0000001Eu},  // IOM0-IOM3
    {0x40000060u, 0x40000060u},  // IOM4, IOM5, I3C
    {0x00000600u, 0x00000600u},  // UART0, UART1
    {0x30000000u, 0x30000000u},  // IOSFD0, IOSFD1
};

// The low five bits map straight across while enable bit 5 shows up as status bit 7, so the reset
// value 0x2B reads back as 0x8B.
uint32_t mem_status_of(uint32_t enables) { return (enables & 0x1Fu) | ((enables & (1u << 5)) ? (1u << 7) : 0u); }
}  // namespace

PowerControl::PowerControl(Board& board) : board_(board) {
  // Reset: low-power mode requested and granted, no acknowledge pending.
  auto& perf = regs_.define(kMcuPerfReq, (1u << kStatusPos) | 1u, kStatusMask | kAck);
  perf.on_write = [this](uint32_t, uint32_t, uint32_t now) {
    // The old acknowledge goes away at once, so software that polls after its write can't mistake
    // it for the answer to the new request.
    regs_.clear_bits(kMcuPerfReq, kAck);
    int req = static_cast<int>(now & kReqMask);
    if (req < 1 || req > 3 || !perf_answers_) {
      return;
    }
    board_.clock().after(perf_delay_, [this, req] {
      // A request replaced during the delay is not granted; the newer one has its own event.
      if ((regs_.get(kMcuPerfReq) & kReqMask) == static_cast<uint32_t>(req)) {
        set_perf_state(req);
        regs_.set_bits(kMcuPerfReq, kAck);
      }
    });
  };
  // The boot left the crypto block and OTP powered.
  regs_.define(kDevPwrEn, kCrypto | kOtp).on_write = [this](uint32_t, uint32_t, uint32_t) {
    // The enables are read when the delay ends, so several quick writes settle on the last of
    // them.
    board_.clock().after(domain_delay_, [this] { update_dev_status(); });
  };
  regs_.define(kDevPwrStatus, kCrypto | kOtp, 0xFFFFFFFFu);
  regs_.define(kAudPwrEn).on_write = [this](uint32_t, uint32_t, uint32_t) {
    settle_later(kAudPwrStatus, [this] { return regs_.get(kAudPwrEn) & 0x44u; });
  };
  regs_.define(kAudPwrStatus, 0, 0xFFFFFFFFu);
  regs_.define(kMemPwrEn, kMemReset).on_write = [this](uint32_t, uint32_t, uint32_t) {
    settle_later(kMemPwrStatus, [this] { return mem_status_of(regs_.get(kMemPwrEn)); });
  };
  regs_.define(kMemPwrStatus, mem_status_of(kMemReset), 0xFFFFFFFFu);
  regs_.define(kSsramPwrEn, 3u).on_write = [this](uint32_t, uint32_t, uint32_t) {
    settle_later(kSsramPwrSt, [this] { return regs_.get(kSsramPwrEn) & 3u; });
  };
  regs_.define(kSsramPwrSt, 3u, 0xFFFFFFFFu);
  regs_.define(kCpuPwrStatus, 0, ~(kCpuLpClp | kCpuLpElp), kCpuLpClp | kCpuLpElp);
  regs_.define(kCm4PwrCtrl).on_write = [this](uint32_t, uint32_t written, uint32_t) {
    // Observers are told at every write with bit 0 set, even if it was set before.
    if (written & 1u) {
      for (auto& fn : cm4_observers_) {
        fn();
      }
    }
  };
  regs_.define(kCm4PwrState, 0, 0xFFFFFFFFu);
  regs_.define(kVrCtrl).on_write = [this](uint32_t, uint32_t, uint32_t now) {
    // Clearing the enable leaves the status as it is; set_buck_active can switch it off.
    if (now & 1u) {
      set_buck_active(true);
    }
  };
  regs_.define(kVrStatus, 0, 0xFFFFFFFFu);
  // The core's power-mode control: the CPU power status reports a low-power
  // configuration of the core or its extension shortly after it is written.
  cpdlp_.define(0).on_write = [this](uint32_t, uint32_t, uint32_t now) {
    // Either two-bit field being non-zero counts as a low-power setting. The resulting bits are
    // added to the status, and returning to zero here does not remove them.
    uint32_t bits = ((now & 3u) != 0 ? kCpuLpClp : 0u) | (((now >> 4) & 3u) != 0 ? kCpuLpElp : 0u);
    if (bits != 0) {
      board_.clock().after(domain_delay_, [this, bits] { regs_.set_bits(kCpuPwrStatus, bits); });
    }
  };
  // State 1 matches the status in the request register's reset value, so register and clock agree
  // from the start.
  board_.cpu().set_core_hz(core_hz(1));
  board_.bus().map(kBase, kSize, &regs_);
  board_.bus().map(kCpdlpState, 4, &cpdlp_);
}

PowerControl::~PowerControl() {
  board_.bus().unmap(&cpdlp_);
  board_.bus().unmap(&regs_);
}

// States other than 2 and 3 run at the lowest rate.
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

// Changes the granted state and the core clock together, leaving the request and the other bits as
// they are.
void PowerControl::set_perf_state(int state) {
  uint32_t v = regs_.get(kMcuPerfReq) & ~kStatusMask;
  regs_.set(kMcuPerfReq, v | ((static_cast<uint32_t>(state) << kStatusPos) & kStatusMask));
  board_.cpu().set_core_hz(core_hz(state));
}

// Bits outside the groups pass straight through. Enabling 0x02 reports 0x1E, and 0x20 reports
// 0x40000060.
uint32_t PowerControl::dev_status_of(uint32_t enables) {
  uint32_t status = enables;
  for (const Group& g : kGroups) {
    status &= ~g.members;
    if (enables & g.members) {
      status |= g.status;
    }
  }
  return status;
}

// Stuck enables are treated as not set, so their domains read as off. A group still comes on if
// one of its other members is enabled. The change shows at once, without the usual delay.
void PowerControl::set_dev_stuck(uint32_t enable_bits, bool stuck) {
  dev_stuck_ = stuck ? (dev_stuck_ | enable_bits) : (dev_stuck_ & ~enable_bits);
  update_dev_status();
}

void PowerControl::update_dev_status() {
  uint32_t status = dev_status_of(regs_.get(kDevPwrEn) & ~dev_stuck_);
  // Observers hear of real changes only, and the register is updated before they are called, so
  // they can read the new status from it.
  if (status == regs_.get(kDevPwrStatus)) {
    return;
  }
  regs_.set(kDevPwrStatus, status);
  for (auto& fn : dev_observers_) {
    fn(status);
  }
}

// Takes a function and not a value because the status has to reflect the enables at the end of the
// delay.
void PowerControl::settle_later(uint32_t status_off, std::function<uint32_t()> status_now) {
  board_.clock().after(domain_delay_, [this, status_off, status_now] { regs_.set(status_off, status_now()); });
}

void PowerControl::set_buck_active(bool on) {
  // The buck state is a two-bit field at bit 4, written as 3 for active and 0 for inactive.
  uint32_t v = regs_.get(kVrStatus) & ~(3u << 4);
  regs_.set(kVrStatus, v | (on ? (3u << 4) : 0u));
}

}  // namespace sim
