// Power controller (block at 0x4000C000) and the core's power-mode control
// register CPDLPSTATE (0xE001E300).
//
// - CPU performance mode: MCUPERFREQ request bits 1:0, acknowledge bit 2,
//   MCUPERFSTATUS bits 4:3. Writing a request clears the acknowledge; after
//   the grant delay the mode is granted (status, acknowledge, and the core
//   clock: 96, 192, 250 MHz, which the DTCM delay loop's pass time follows).
//   A test can make the controller never answer.
// - Peripheral domains: DEVPWREN/DEVPWRSTATUS and AUDSSPWREN/AUDSSPWRSTATUS.
//   A status bit follows its enables after the domain delay; the domains of a
//   shared status group (IOM0-3: 0x1E; IOM4, IOM5, I3C: 0x40000060; UART0-1:
//   0x600; IOSFD0-1: 0x30000000) light the whole group while any member is
//   enabled. A domain can be made to never come up.
// - Memories: MEMPWREN (DTCM bits 1:0, MRAM bit 3, ROM bit 5) and
//   MEMPWRSTATUS (same bits, the ROM at bit 7), on at reset; the shared SRAM
//   (SSRAMPWREN/SSRAMPWRST bits 1:0, all 1.75 MB at reset).
// - CPU power status: CPUPWRSTATUS bits 19 and 21 (write 1 to clear) are set
//   shortly after CPDLPSTATE selects a low-power state for the core (CLP) or
//   its extension (ELP).
// - Radio core power: a write of CM4POWERONREQ (CM4PWRCTRL bit 0) is passed to
//   the observers (the radio core model), which set CM4PWRSTATE.
// - Buck converter: SIMOBUCKEN (VRCTRL bit 0) makes VRSTATUS.SIMOBUCKST 3.
// Every other register of the block is plain storage.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/board.h"

namespace sim {

class PowerControl : public Model {
 public:
  static constexpr uint32_t kBase = 0x4000C000u;
  static constexpr uint32_t kSize = 0x400u;
  static constexpr uint32_t kMcuPerfReq = 0x000u;
  static constexpr uint32_t kDevPwrEn = 0x004u, kDevPwrStatus = 0x008u;
  static constexpr uint32_t kAudPwrEn = 0x00Cu, kAudPwrStatus = 0x010u;
  static constexpr uint32_t kMemPwrEn = 0x014u, kMemPwrStatus = 0x018u;
  static constexpr uint32_t kSsramPwrEn = 0x024u, kSsramPwrSt = 0x028u;
  static constexpr uint32_t kCpuPwrStatus = 0x058u;
  static constexpr uint32_t kCm4PwrCtrl = 0x098u, kCm4PwrState = 0x09Cu;
  static constexpr uint32_t kVrCtrl = 0x100u, kVrStatus = 0x108u;
  static constexpr uint32_t kCpdlpState = 0xE001E300u;
  static constexpr uint32_t kOtp = 1u << 27, kCrypto = 1u << 21, kNetaol = 1u << 31;
  static constexpr uint32_t kMemRomStatus = 1u << 7;

  explicit PowerControl(Board& board);
  ~PowerControl() override;

  // MCUPERFSTATUS: 1 low power, 2 high performance 1, 3 high performance 2.
  int perf_state() const;
  // Model side: puts the core in a mode as if a request had been granted.
  void set_perf_state(int state);
  static uint32_t core_hz(int state);
  // false: requests are never acknowledged nor granted.
  void set_perf_answers(bool answers) { perf_answers_ = answers; }
  void set_perf_grant_delay(Time t) { perf_delay_ = t; }

  uint32_t dev_status() const { return regs_.get(kDevPwrStatus); }
  uint32_t dev_enables() const { return regs_.get(kDevPwrEn); }
  uint32_t aud_status() const { return regs_.get(kAudPwrStatus); }
  uint32_t mem_status() const { return regs_.get(kMemPwrStatus); }
  bool dev_powered(uint32_t status_bits) const { return (dev_status() & status_bits) != 0; }
  bool rom_powered() const { return (mem_status() & kMemRomStatus) != 0; }
  // Status bits of a device domain given its enable bits (shared groups).
  static uint32_t dev_status_of(uint32_t enables);
  // Delay between an enable change and the status.
  void set_domain_delay(Time t) { domain_delay_ = t; }
  // The domains of these DEVPWREN bits never report powered (true) or do again.
  void set_dev_stuck(uint32_t enable_bits, bool stuck);
  // Called with the new DEVPWRSTATUS whenever it changes.
  void on_dev_status(std::function<void(uint32_t)> fn) { dev_observers_.push_back(std::move(fn)); }

  // Radio core power: observers are called on each CM4POWERONREQ write.
  void on_cm4_request(std::function<void()> fn) { cm4_observers_.push_back(std::move(fn)); }
  void set_cm4_power_state(uint32_t state) { regs_.set(kCm4PwrState, state & 3u); }
  uint32_t cm4_power_state() const { return regs_.get(kCm4PwrState); }

  bool buck_active() const { return ((regs_.get(kVrStatus) >> 4) & 3u) == 3u; }
  void set_buck_active(bool on);

  uint32_t cpdlp_state() const { return cpdlp_.get(0); }
  RegisterBank& regs() { return regs_; }

 private:
  Board& board_;
  RegisterBank regs_{"pwrctrl"};
  RegisterBank cpdlp_{"cpdlpstate"};
  bool perf_answers_ = true;
  Time perf_delay_ = 1 * kUs;
  Time domain_delay_ = 1 * kUs;
  uint32_t dev_stuck_ = 0;
  std::vector<std::function<void(uint32_t)>> dev_observers_;
  std::vector<std::function<void()>> cm4_observers_;

  void settle_later(uint32_t status_off, std::function<uint32_t()> status_now);
  void update_dev_status();
};

}  // namespace sim
