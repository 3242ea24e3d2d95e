// The radio core as the application core sees it: a second processor in the
// NETAOL power domain that talks over the mailbox and, once the shared-memory
// window is agreed, over rpmsg in that window.
//
// Life cycle: Off until the NETAOL domain is powered and CM4POWERONREQ is
// written; then Powering (CM4PWRSTATE becomes 1 after config.power_up), then
// Booting (it drops whatever words the M2D FIFO still held from an earlier
// life), and after config.boot it raises IPCINIT (line 18 pending) and is
// Running. Switching NETAOL off returns it to Off at once, forgetting its
// state and its link. With raise_ipcinit false it powers up but never starts
// its side.
//
// Mailbox protocol (Running): it takes the M2D words one message at a time.
// Single-word requests: 0xA868 (rpmsg kick), 0xA86A crystal on (answer
// 0xA86B), 0xA86C crystal off (0xA86D). Requests with parameters carry a
// count word after the signal: 0xA86E crystal configuration {0xA86E, 3,
// trim, config, tune} (0xA86F), 0xA870 shared-memory configuration {0xA870,
// n, address, size[, buffer size]} (0xA871). Unknown words are recorded and
// dropped. Answers follow config.answer after the request's last word; with
// answer_requests false the core takes the requests and answers nothing.
// send_sleep_notice() sends {0xA872, duration in ms}.
//
// rpmsg link (sim/models/rpmsg_remote.h): every shared-memory configuration
// starts a new link over the window it names (the buffer size from its fifth
// word, else config.default_buffer_size); a window the layout cannot use is
// recorded in link_faults() and gets no link. On each kick the core (after
// config.rpmsg_delay) announces "zv_ipc" once the host is ready, takes the
// host's messages and sends what waits; it kicks back with 0xA869 unless a
// kick is still unread in the D2M FIFO.
//
// Messages on the link, by first byte:
// - 1..5, 16 and 17 (H4 packets; 16 the vendor channel, 17 the command
//   channel): to the HCI controller hooked in, else echoed back unchanged
//   with config.h4_echo, else only recorded;
// - 0xE0 system requests {0xE0, opcode, size u16, body}: set operating mode
//   (opcode 0, 1 byte) and RF trim (opcode 5, 224 bytes) are kept, register
//   and memory requests (1..4) answered with status 0 and zero data; each
//   answered with {0xE1, opcode, size, status...} after
//   config.system_answer (none with answer_system false; another opcode with
//   system_answer_opcode). A request whose size field disagrees with its
//   length, or an unknown opcode, is recorded in link_faults() and answered
//   with status 1.
// Everything the application core sent is kept for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/board.h"
#include "sim/models/mailbox.h"
#include "sim/models/power.h"
#include "sim/models/rpmsg_remote.h"

namespace sim {

// Where a Bluetooth controller model plugs in: it receives the H4 packets the
// host sends and answers through RadioCore::send_h4.
class HciController {
 public:
  virtual ~HciController() = default;
  virtual void on_h4(const std::vector<uint8_t>& packet) = 0;
};

class RadioCore : public Model {
 public:
  struct Config {
    Time power_up = 50 * kUs;   // wake request -> CM4PWRSTATE
    Time boot = 2 * kMs;        // CM4PWRSTATE -> IPCINIT
    Time answer = 20 * kUs;     // a request's last word -> its answer
    Time take = 1 * kUs;        // a word written -> taken from the FIFO
    bool raise_ipcinit = true;  // false: the core never starts its mailbox side
    bool answer_requests = true;
    Time rpmsg_delay = 5 * kUs;          // a kick -> the rings are served
    uint32_t default_buffer_size = 1056;  // when the agreement names none
    bool answer_system = true;
    Time system_answer = 20 * kUs;        // a system request -> its answer
    std::optional<uint8_t> system_answer_opcode;
    bool h4_echo = false;
  };
  enum class State { Off, Powering, Booting, Running };

  static constexpr uint32_t kKick = 0xA868u, kKickFromRadio = 0xA869u;
  static constexpr uint32_t kXtalOnReq = 0xA86Au, kXtalOnRsp = 0xA86Bu;
  static constexpr uint32_t kXtalOffReq = 0xA86Cu, kXtalOffRsp = 0xA86Du;
  static constexpr uint32_t kXtalCfgReq = 0xA86Eu, kXtalCfgRsp = 0xA86Fu;
  static constexpr uint32_t kShmCfgReq = 0xA870u, kShmCfgRsp = 0xA871u;
  static constexpr uint32_t kSleepNtf = 0xA872u;
  static constexpr uint8_t kSysRequest = 0xE0, kSysResponse = 0xE1;
  static constexpr uint8_t kOpSetMode = 0, kOpSetRfTrim = 5;
  static constexpr size_t kRfTrimBytes = 224;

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
  // Drops the record of messages and of answers already given (a test that
  // counts host memory over repeated cycles keeps them from growing).
  void forget_history();
  size_t count(uint32_t signal) const;
  // The last crystal configuration {trim, config, tune} and shared-memory
  // configuration (parameter words), empty until received.
  const std::vector<uint32_t>& xtal_config() const { return xtal_config_; }
  const std::vector<uint32_t>& shm_config() const { return shm_config_; }

  // Messages to the application core (false when they do not fit).
  bool send(const std::vector<uint32_t>& words) { return mailbox_.radio_send(words); }
  bool send_sleep_notice(uint32_t duration_ms) { return send({kSleepNtf, duration_ms}); }

  // ---- the rpmsg link ------------------------------------------------------------------
  RpmsgRemote& link() { return link_; }
  const std::vector<std::string>& link_faults() const { return link_faults_; }
  // A packet to the host's endpoint ("zv_ipc"), whatever its bytes.
  bool send_packet(const std::vector<uint8_t>& packet) { return link_.send(packet); }
  // An H4 packet from the controller to the host.
  bool send_h4(const std::vector<uint8_t>& packet) {
    if (h4_tap_ && !h4_tap_(true, packet)) {
      return true;
    }
    return send_packet(packet);
  }
  void set_hci_controller(HciController* controller) { hci_ = controller; }
  // Sees every H4 packet on the link, both ways (to_host: from the
  // controller), before it goes on; false drops it, as a core that went
  // silent would (a packet from the host is still recorded).
  using H4Tap = std::function<bool(bool to_host, const std::vector<uint8_t>& packet)>;
  void set_h4_tap(H4Tap tap) { h4_tap_ = std::move(tap); }

  // What arrived on the link: H4 packets, system requests, everything else.
  const std::vector<std::vector<uint8_t>>& h4_received() const { return h4_received_; }
  const std::vector<std::vector<uint8_t>>& system_requests() const { return system_requests_; }
  const std::vector<std::vector<uint8_t>>& other_packets() const { return other_packets_; }
  // Operating modes set, in order; the last RF trim record (empty until one).
  const std::vector<uint8_t>& opmodes() const { return opmodes_; }
  const std::vector<uint8_t>& rf_trim() const { return rf_trim_; }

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
  RpmsgRemote link_;
  std::vector<std::string> link_faults_;
  HciController* hci_ = nullptr;
  H4Tap h4_tap_;
  std::vector<std::vector<uint8_t>> h4_received_;
  std::vector<std::vector<uint8_t>> system_requests_;
  std::vector<std::vector<uint8_t>> other_packets_;
  std::vector<uint8_t> opmodes_;
  std::vector<uint8_t> rf_trim_;

  void power_request();
  void power_lost();
  void take_words();
  void handle(const std::vector<uint32_t>& msg);
  void answer_later(uint32_t word);
  void later(Time dt, std::function<void()> fn);
  static bool has_count_word(uint32_t signal) { return signal == kXtalCfgReq || signal == kShmCfgReq; }
  void cancel_all();
  void agree_window(const std::vector<uint32_t>& params);
  void on_packet(const std::vector<uint8_t>& packet);
  void on_system_request(const std::vector<uint8_t>& packet);
};

}  // namespace sim
