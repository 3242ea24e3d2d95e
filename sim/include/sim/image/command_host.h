// The host of the command channel on the image board: what an application
// processor would do on logical channel 0x11 of the device's host stack
// transport. Each command is a line of text whose first word names it
// (GET_APP, DISCONNECT 0, ...); the host sends it as a frame {0x11, command
// id, text length u16 little-endian, text} through the board's HCI
// controller model, and prints every frame the device sends on the channel
// as "host< EVENT_NAME payload" (text payloads as they are, binary ones as
// hex), and every command it sends as "host> TEXT".
//
// A command given as "TEXT" is sent once the channel is up, "@MS:TEXT" at MS
// milliseconds of virtual time (or once the channel is up, if that is
// later). The channel is up when the host stack's first HCI command reaches
// the controller: the device's application has then subscribed its
// receiver. Commands leave in the order given, at least kSpacing apart, so
// the device's receive queue is never flooded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/models/hci_controller.h"

namespace sim {

class CommandHost : public HciControllerModel::CommandHook {
 public:
  static constexpr uint8_t kChannel = 0x11;
  static constexpr Time kSpacing = 1 * kMs;
  // The longest text a frame carries on the radio link (688-byte packets
  // in cis_acceptor_fw, less the channel byte and the 3-byte header).
  static constexpr size_t kMaxText = 684;

  struct Command {
    bool at_boot = true;
    Time at = 0;
    uint8_t id = 0;
    std::string text;
  };

  // The id of a command word (SCAN 0 ... EXIT 28), -1 when it names none.
  static int command_id(const std::string& word);
  // The name of an event id ("EVENT_CONNECT"), or "EVENT_<id>" when unknown.
  static std::string event_name(uint8_t id);
  // "TEXT" or "@MS:TEXT"; false with a reason when it is not a command.
  static bool parse(const std::string& spec, Command& out, std::string& error);

  // Takes --command TEXT and --commands FILE from argv at i (advancing i
  // past its value): 1 taken, 0 not one of these, -1 wrong (error says why).
  int take_option(int argc, char** argv, int& i, std::string& error);
  bool empty() const { return pending_.empty(); }

  // Listens on the channel and waits for it to come up; out is where the
  // lines go.
  void attach(Board& board, HciControllerModel& hci, std::FILE* out);

  bool on_command(HciControllerModel& ctrl, uint16_t opcode, const std::vector<uint8_t>& params) override;
  // Sends one command now, whether the channel is up or not.
  void send(const Command& c);

  // Frames sent and received (channel byte first).
  const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }
  const std::vector<std::vector<uint8_t>>& received() const { return received_; }

 private:
  Board* board_ = nullptr;
  HciControllerModel* hci_ = nullptr;
  std::FILE* out_ = nullptr;
  bool up_ = false;
  Time last_sent_ = 0;
  bool any_sent_ = false;
  std::vector<Command> pending_;
  std::vector<std::vector<uint8_t>> sent_;
  std::vector<std::vector<uint8_t>> received_;

  void channel_up();
  void on_frame(const std::vector<uint8_t>& packet);
};

}  // namespace sim
