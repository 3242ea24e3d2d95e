/*
 * Lets a person or script act as the host that sends text commands to the simulated device and
 * prints what comes back. Command-line options are parsed into a pending list, which waits until
 * the firmware issues its first HCI command. That moment sorts the list and places the commands on
 * the board's clock, from where they leave as raw frames on a dedicated channel. Frames in the
 * other direction are recorded and printed as readable lines. Options therefore have to be taken
 * before the channel comes up, as the list is scheduled once and then cleared.
 */
#include "sim/image/command_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// The device's command ids, in order.
const char* const kCommands[] = {
    "SCAN",        "CONNECT",     "DISCONNECT", "CANCEL", "MUSIC_PLAY", "MUSIC_PAUSE", "MUSIC_STOP", "MUSIC_NEXT",
    "MUSIC_PREV",  "VOL_INC",     "VOL_DEC",    "ALERT",  "GET_APP",    "AUDIO",       "SCAN_SOURCE", "GET_STREAMS",
    "LISTEN",      "BROADCAST",   "MUTE",       "UNMUTE", "CALL",       "ON",          "OFF",        "TAG",
    "AP",          "GET_ADDRESS", "REMOVE",     "ENABLE", "EXIT"};

// The position is the event id, so the order must not change; kEventAudioData has to stay the
// index of EVENT_AUDIO_DATA.
const char* const kEvents[] = {"EVENT_SCAN",          "EVENT_CONNECT",     "EVENT_DISCONNECT", "EVENT_AUDIO_START_IN",
                               "EVENT_AUDIO_START_OUT", "EVENT_AUDIO_STOP", "EVENT_GET_APP",    "EVENT_AUDIO_DATA",
                               "EVENT_SCAN_SOURCE",   "EVENT_GET_STREAMS", "EVENT_ADDRESS"};
constexpr uint8_t kEventAudioData = 7;

std::string first_word(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) {
    return "";
  }
  const size_t e = text.find_first_of(" \t", b);
  return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Binary data becomes plain hex pairs. In text mode only bytes outside printable ASCII are
// escaped, so a newline shows as \x0a and a frame stays on one output line.
std::string printable(const uint8_t* p, size_t n, bool binary) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    const uint8_t c = p[i];
    if (binary) {
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

}  // namespace

// The id is the position in kCommands, so MUSIC_PLAY gives 4. The match is exact and
// case-sensitive; -1 means unknown.
int CommandHost::command_id(const std::string& word) {
  for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; i++) {
    if (word == kCommands[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// An id past the table still gets a name: 11 becomes "EVENT_11".
std::string CommandHost::event_name(uint8_t id) {
  return id < sizeof kEvents / sizeof kEvents[0] ? kEvents[id] : "EVENT_" + std::to_string(id);
}

// Accepts "TEXT" or "@MS:TEXT". "@1500:SCAN" yields at_boot false, a time of 1500 ms and the text
// "SCAN". On failure error is set and out may be partly filled, so it should not be used.
bool CommandHost::parse(const std::string& spec, Command& out, std::string& error) {
  out = Command{};
  std::string text = spec;
  if (!text.empty() && text[0] == '@') {
    const size_t colon = text.find(':');
    // With no colon the length is 0, which leaves ms empty and leads to the error below.
    const std::string ms = text.substr(1, colon == std::string::npos ? 0 : colon - 1);
    // Only digits pass, and at most twelve, so strtoull can neither meet a sign nor overflow.
    if (colon == std::string::npos || ms.empty() || ms.find_first_not_of("0123456789") != std::string::npos ||
        ms.size() > 12) {
      error = "\"" + spec + "\": a timed command is @MS:TEXT, MS in milliseconds";
      return false;
    }
    out.at_boot = false;
    out.at = std::strtoull(ms.c_str(), nullptr, 10) * kMs;
    text = text.substr(colon + 1);
  }
  const int id = command_id(first_word(text));
  if (id < 0) {
    error = "\"" + spec + "\": no command named \"" + first_word(text) + "\"";
    return false;
  }
  if (text.size() > kMaxText) {
    error = "\"" + spec.substr(0, 20) + "...\": longer than " + std::to_string(kMaxText) + " characters";
    return false;
  }
  out.id = static_cast<uint8_t>(id);
  out.text = text;
  return true;
}

// Returns 0 if the argument is not one of ours, 1 if it was taken and -1 with error set. On
// success i is left on the value, so the caller's loop moves on from there.
int CommandHost::take_option(int argc, char** argv, int& i, std::string& error) {
  const bool one = std::strcmp(argv[i], "--command") == 0;
  const bool file = std::strcmp(argv[i], "--commands") == 0;
  if (!one && !file) {
    return 0;
  }
  if (i + 1 >= argc) {
    error = std::string(argv[i]) + " needs a value";
    return -1;
  }
  const std::string value = argv[++i];
  std::vector<std::string> specs;
  if (one) {
    specs.push_back(value);
  } else {
    std::ifstream in(value);
    if (!in) {
      error = "cannot read " + value;
      return -1;
    }
    // One command a line; empty lines and lines starting with # are skipped.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] != '#') {
        specs.push_back(line);
      }
    }
  }
  for (const std::string& spec : specs) {
    Command c;
    if (!parse(spec, c, error)) {
      return -1;
    }
    // Commands ahead of a bad one in a file are already queued when the error is returned.
    pending_.push_back(c);
  }
  return 1;
}

// Keeps plain pointers and registers this object with the controller, so the board, the
// controller, the output stream and this object must stay valid while the simulation runs.
void CommandHost::attach(Board& board, HciControllerModel& hci, std::FILE* out) {
  board_ = &board;
  hci_ = &hci;
  out_ = out;
  hci.add_hook(this);
  hci.set_channel_listener(kChannel, [this](const std::vector<uint8_t>& p) { on_frame(p); });
}

bool CommandHost::on_command(HciControllerModel&, uint16_t, const std::vector<uint8_t>&) {
  // The firmware's first HCI command is taken as the sign that the channel is usable. The flag
  // makes this happen once.
  if (!up_) {
    up_ = true;
    channel_up();
  }
  return false;  // the controller answers it
}

void CommandHost::channel_up() {
  // Boot commands first, in the order given, then the timed ones by time.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Command& a, const Command& b) {
    return a.at_boot != b.at_boot ? a.at_boot : (!a.at_boot && a.at < b.at);
  });
  Time t = board_->clock().now();
  bool first = true;
  for (const Command& c : pending_) {
    // Successive sends are at least kSpacing apart, and a command that is due too early is
    // delayed, not dropped. With two boot commands at time 0 and kSpacing S, they go at 0 and S; a
    // timed one due before S then goes at 2 * S.
    const Time wanted = c.at_boot ? t : std::max(c.at, t);
    t = first ? wanted : std::max(wanted, t + kSpacing);
    first = false;
    // c is captured by copy because pending_ is cleared before the clock runs these callbacks.
    board_->clock().at(t, [this, c] { send(c); });
  }
  pending_.clear();
}

void CommandHost::send(const Command& c) {
  // Header and text written into a frame sized once: the optimised build's
  // bounds check misreads an insert after a four-byte initialiser.
  std::vector<uint8_t> frame(4 + c.text.size());
  frame[0] = kChannel;
  frame[1] = c.id;
  // The length is stored low byte first: 300 characters give 44 and 1, as 300 = 256 + 44.
  frame[2] = static_cast<uint8_t>(c.text.size());
  frame[3] = static_cast<uint8_t>(c.text.size() >> 8);
  std::copy(c.text.begin(), c.text.end(), frame.begin() + 4);
  sent_.push_back(frame);
  std::fprintf(out_, "host> %s\n", c.text.c_str());
  std::fflush(out_);
  hci_->send_raw(frame);
}

void CommandHost::on_frame(const std::vector<uint8_t>& packet) {
  // Recorded before any check, so received_ also holds malformed frames.
  received_.push_back(packet);
  if (packet.size() < 4) {
    std::fprintf(out_, "host< (frame of %zu bytes, shorter than its header)\n", packet.size());
    std::fflush(out_);
    return;
  }
  const uint8_t id = packet[1];
  const size_t len = static_cast<size_t>(packet[2] | (packet[3] << 8));
  const size_t have = packet.size() - 4;
  // The smaller of the two lengths keeps the read inside the packet. If the field says 10 and 6
  // bytes are there, those 6 are printed and the line notes the mismatch.
  const std::string payload = printable(packet.data() + 4, std::min(len, have), id == kEventAudioData);
  std::fprintf(out_, "host< %s%s%s%s\n", event_name(id).c_str(), payload.empty() ? "" : " ", payload.c_str(),
               len == have ? "" : " (length field disagrees with the frame)");
  std::fflush(out_);
}

}  // namespace sim
