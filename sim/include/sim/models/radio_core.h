// The radio core as the application core sees it: a second processor in the
// NETAOL power domain that talks over the mailbox.
//
// Life cycle: Off until the NETAOL domain is powered and CM4POWERONREQ is
// written; then Powering (CM4PWRSTATE becomes 1 after config.power_up), then
// Booting (it drops whatever words the M2D FIFO still held from an earlier
// life), and after config.boot it raises IPCINIT (line 18 pending) and is
// Running. Switching NETAOL off returns it to Off at once, forgetting its
// state. With raise_ipcinit false it powers up but never starts its side.
//
// Mailbox protocol (Running): it takes the M2D words one message at a time.
// Single-word requests: 0xA868 (rpmsg kick, recorded), 0xA86A crystal on
// (answer 0xA86B), 0xA86C crystal off (0xA86D). Requests with parameters carry
// a count word after the signal: 0xA86E crystal configuration {0xA86E, 3,
// trim, config, tune} (0xA86F), 0xA870 shared-memory configuration {0xA870,
// n, address, size[, buffer size]} (0xA871). Unknown words are recorded and
// dropped. Answers follow config.answer after the request's last word; with
// answer_requests false the core takes the requests and answers nothing.
// send_sleep_notice() sends {0xA872, duration in ms}.
//
// Everything the application core sent is kept in messages() for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "sim/models/mailbox.h"
#include "sim/models/power.h"

namespace sim {

class RadioCore : public Model {
 public:
  struct Config {
    Time power_up = 50 * kUs;   // wake request -> CM4PWRSTATE
    Time boot = 2 * kMs;        // CM4PWRSTATE -> IPCINIT
    Time answer = 20 * kUs;     // a request's last word -> its answer
    Time take = 1 * kUs;        // a word written -> taken from the FIFO
    bool raise_ipcinit = true;  // false: the core never starts its mailbox side
    bool answer_requests = true;
  };
  enum class State { Off, Powering, Booting, Running };

  static constexpr uint32_t kKick = 0xA868u, kKickFromRadio = 0xA869u;
  static constexpr uint32_t kXtalOnReq = 0xA86Au, kXtalOnRsp = 0xA86Bu;
  static constexpr uint32_t kXtalOffReq = 0xA86Cu, kXtalOffRsp = 0xA86Du;
  static constexpr uint32_t kXtalCfgReq = 0xA86Eu, kXtalCfgRsp = 0xA86Fu;
  static constexpr uint32_t kShmCfgReq = 0xA870u, kShmCfgRsp = 0xA871u;
  static constexpr uint32_t kSleepNtf = 0xA872u;

  RadioCore(Board& board, PowerControl& power, Mailbox& mailbox);
  RadioCore(Board& board, PowerControl& power, Mailbox& mailbox, const Config& config);
  ~RadioCore() override;

  Config& config() { return config_; }
  State state() const { return state_; }
  bool running() const { return state_ == State::Running; }
  uint32_t boots() const { return boots_; }
  bool xtal_on() const { return xtal_on_; }

  // Every message the application core sent, in order, each with its words.
  const std::vector<std::vector<uint32_t>>& messages() const { return messages_; }
  size_t count(uint32_t signal) const;
  // The last crystal configuration {trim, config, tune} and shared-memory
  // configuration (parameter words), empty until received.
  const std::vector<uint32_t>& xtal_config() const { return xtal_config_; }
  const std::vector<uint32_t>& shm_config() const { return shm_config_; }

  // Messages to the application core (false when they do not fit).
  bool send(const std::vector<uint32_t>& words) { return mailbox_.radio_send(words); }
  bool send_sleep_notice(uint32_t duration_ms) { return send({kSleepNtf, duration_ms}); }

 private:
  Board& board_;
  PowerControl& power_;
  Mailbox& mailbox_;
  Config config_;
  State state_ = State::Off;
  uint32_t boots_ = 0;
  bool xtal_on_ = false;
  Clock::EventId step_ = 0;
  Clock::EventId take_event_ = 0;
  std::vector<Clock::EventId> answers_;
  std::vector<uint32_t> partial_;
  std::vector<std::vector<uint32_t>> messages_;
  std::vector<uint32_t> xtal_config_;
  std::vector<uint32_t> shm_config_;

  void power_request();
  void power_lost();
  void take_words();
  void handle(const std::vector<uint32_t>& msg);
  void answer_later(uint32_t word);
  static bool has_count_word(uint32_t signal) { return signal == kXtalCfgReq || signal == kShmCfgReq; }
  void cancel_all();
};

}  // namespace sim
