// Inter-core mailbox CM55IPC (0x40034000): two 32-word FIFOs, M2D from the
// application core to the radio core and D2M back.
//
// Firmware side (the bus): M2DDATA pushes a word (into a full FIFO: the word
// is lost and M2DFULLERROR set), D2MDATA pops one (from an empty FIFO: 0 and
// D2MEMPTYERROR), STATUS shows both FIFOs (empty, full, threshold active,
// pending counts). D2MIS bit 0 (threshold) is set while the D2M count is at
// or above D2MTHRESHOLD (not 0): clearing it (write 1) while the count still
// is there sets it again. D2MIS bit 1 follows any D2MERROR bit being set;
// D2MERROR and D2MIS are write-one-to-clear. Lines (levels): 17 while
// D2MIS & D2MIE bit 0, 18 while D2MIS & D2MIE bit 1 or while IPCINIT is set
// (the radio core's start request is not masked by D2MIE).
//
// Radio side (the model API): push words into D2M, pop words from M2D, raise
// IPCINIT, and observers called after every firmware write to M2DDATA.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/board.h"

namespace sim {

class Mailbox : public Model, public Device {
 public:
  static constexpr uint32_t kBase = 0x40034000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr uint32_t kFifoWords = 32;
  static constexpr int kMsgLine = 17;
  static constexpr int kErrLine = 18;
  static constexpr uint32_t kD2mEmptyError = 1u << 0, kD2mFullError = 1u << 1, kM2dFullError = 1u << 2;
  static constexpr uint32_t kIpcInit = 1u << 3;

  explicit Mailbox(Board& board);
  ~Mailbox() override;

  // ---- radio side ------------------------------------------------------------------
  // Pushes the words of one message to D2M, all or none: false (and
  // D2MFULLERROR) when they do not fit.
  bool radio_send(const std::vector<uint32_t>& words);
  std::optional<uint32_t> radio_receive();
  void raise_ipcinit();
  // Called after every word firmware writes to M2DDATA.
  void on_m2d_write(std::function<void()> fn) { m2d_observers_.push_back(std::move(fn)); }
  // Empties both FIFOs (the radio side going away).
  void clear_fifos();

  size_t m2d_count() const { return m2d_.size(); }
  size_t d2m_count() const { return d2m_.size(); }
  // True while the D2M FIFO holds word (not yet read by firmware).
  bool d2m_contains(uint32_t word) const;
  uint32_t d2m_error() const { return error_; }
  uint32_t d2m_is() const { return d2mis_; }
  uint32_t d2m_ie() const { return d2mie_; }
  uint32_t d2m_threshold() const { return d2mit_; }
  uint64_t m2d_words_written() const { return m2d_written_; }

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  uint32_t peek(uint32_t offset, uint32_t size) override;
  const char* name() const override { return "mailbox"; }

 private:
  Board& board_;
  std::deque<uint32_t> m2d_;
  std::deque<uint32_t> d2m_;
  uint32_t m2dit_ = 0, m2dis_ = 0, m2die_ = 0;
  uint32_t error_ = 0, d2mit_ = 0, d2mis_ = 0, d2mie_ = 0;
  bool line_msg_ = false, line_err_ = false;
  uint64_t m2d_written_ = 0;
  std::vector<std::function<void()>> m2d_observers_;

  uint32_t status() const;
  uint32_t word(uint32_t off) const;
  void set_error(uint32_t bits);
  void update();
};

}  // namespace sim
