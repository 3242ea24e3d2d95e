/*
 * Plays the phone's end of the hands-free profile over one RFCOMM channel. Setup is a chain in
 * on_frame where each answer triggers the next step: session SABM, parameter negotiation, SABM of
 * the data channel, then modem status. After that, received text is cut into lines for on_command,
 * and replies leave through send_text, which holds them back while there are no credits. A codec
 * confirmed by the unit during a call starts the audio, which reschedules itself on the link's
 * clock until its epoch changes or the stop time is reached.
 */
#include "sim/peers/hfp_gateway.h"

#include <algorithm>

#include "sim/peers/sbc_tone.h"

namespace sim::peers {
namespace {

constexpr uint16_t kPsmRfcomm = 0x0003;
constexpr uint64_t kPacketNs = 7500000;  // 60 bytes at 64 kbit/s
using Bytes = std::vector<uint8_t>;

// The 07.10 frame check, this peer's own.
uint8_t fcs(const Bytes& f, size_t n) {
  // The reflected CRC-8 of TS 07.10 over the first n bytes, inverted at the end.
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= f[i];
    for (int k = 0; k < 8; k++) {
      crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
    }
  }
  return static_cast<uint8_t>(0xFF - crc);
}

}  // namespace

HfpGateway::HfpGateway(BrLink& link, const Options& opt) : link_(link), opt_(opt) {}
HfpGateway::~HfpGateway() = default;

// We open the session: our commands carry C/R 1, our responses 0.
void HfpGateway::send_frame(uint8_t dlci, uint8_t ctrl, const Bytes& info, bool command, int credits) {
  if (ch_ == nullptr) {
    return;
  }
  // The low bit marks the last byte of the address: DLCI 2 as a command gives 0x0B. The length has
  // a single byte, so info may hold at most 127 bytes. Setting 0x10 in the control byte announces
  // a credit byte after the header.
  Bytes f = {static_cast<uint8_t>((dlci << 2) | (command ? 0x02 : 0x00) | 0x01),
             static_cast<uint8_t>(credits >= 0 ? ctrl | 0x10 : ctrl), static_cast<uint8_t>((info.size() << 1) | 1)};
  if (credits >= 0) {
    f.push_back(static_cast<uint8_t>(credits));
  }
  f.insert(f.end(), info.begin(), info.end());
  // For UIH frames the check covers only address and control; for the others it covers the length
  // too.
  f.push_back(fcs(f, (ctrl & 0xEF) == 0xEF ? 2 : 3));
  ch_->send(f);
}

void HfpGateway::connect() {
  // Only asks for the channel; the session grows from the callbacks later.
  link_.open_channel(kPsmRfcomm, {[this](BrChannel& ch) {
                                    ch_ = &ch;
                                    send_frame(0, 0x3F, {}, true);  // SABM, P/F
                                  },
                                  [this](BrChannel&, const Bytes& f) { on_frame(f); },
                                  [this](BrChannel&) {
                                    // The link frees the channel after this call, so the pointer
                                    // must go; frames sent later are then dropped.
                                    ch_ = nullptr;
                                    slc_ = false;
                                  }});
}

void HfpGateway::send_text(const std::string& text) {
  // Frames of at most the agreed 127 bytes.
  if (text.size() > 127) {
    send_text(text.substr(0, 127));
    send_text(text.substr(127));
    return;
  }
  if (tx_credits_ == 0) {
    // Waits for on_frame to receive credits, which then sends the texts in the same order.
    pending_.push_back(text);
    return;
  }
  tx_credits_--;
  // Each of our frames gives the unit one credit back for what it sent.
  send_frame(dlci_, 0xEF, Bytes(text.begin(), text.end()), true, 1);
}

void HfpGateway::on_frame(const Bytes& f) {
  // Four bytes are the shortest frame: address, control, length and check. Frames that fail the
  // checks are dropped without an answer.
  if (f.size() < 4 || f.back() != fcs(f, (f[1] & 0xEF) == 0xEF ? 2 : 3)) {
    return;
  }
  const uint8_t dlci = f[0] >> 2;
  const uint8_t ctrl = f[1] & 0xEF;
  const bool pf = (f[1] & 0x10) != 0;
  size_t pos = 3;
  const size_t len = f[2] >> 1;
  int credits = -1;
  // Only a UIH frame on a data channel with the P/F bit set carries a credit byte, which shifts
  // the payload by one.
  if (ctrl == 0xEF && pf && dlci != 0) {
    credits = f[pos++];
  }
  if (pos + len + 1 != f.size()) {
    return;
  }
  const Bytes info(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + len));
  if (ctrl == 0x63) {  // UA
    if (dlci == 0) {
      // Server channel 1 becomes DLCI 2; the low bit is the direction and stays 0.
      dlci_ = static_cast<uint8_t>(opt_.server_channel << 1);
      // PN: the DLC, credit-based flow control, frame size 127, 7 credits.
      send_frame(0, 0xEF, {0x83, 0x11, dlci_, 0xF0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x07}, true);
    } else if (dlci == dlci_) {
      send_frame(0, 0xEF, {0xE3, 0x05, static_cast<uint8_t>((dlci_ << 2) | 0x03), 0x8D}, true);
    }
    return;
  }
  if (ctrl != 0xEF) {
    return;
  }
  if (dlci == 0) {
    if (info.size() >= 2 && info[0] == 0x81 && info.size() == 10) {  // PN response
      // The last byte of the answer holds the credits the unit grants at the start, 0 to 7.
      tx_credits_ = info[9] & 0x07;
      send_frame(dlci_, 0x3F, {}, true);  // SABM of the DLC
    } else if (info.size() >= 4 && info[0] == 0xE3) {  // the unit's MSC
      Bytes r = info;
      // The response is the same message with the command bit cleared.
      r[0] = 0xE1;
      send_frame(0, 0xEF, r, false);
    }
    return;
  }
  if (credits > 0) {
    tx_credits_ = static_cast<uint8_t>(tx_credits_ + credits);
    // Moved out first, because send_text puts whatever still lacks credit back into pending_.
    auto pend = std::move(pending_);
    pending_.clear();
    for (auto& t : pend) {
      send_text(t);
    }
  }
  // A command may span several frames, so rx_ keeps the unfinished part. A carriage return ends a
  // line; line feeds and empty lines are skipped.
  for (uint8_t c : info) {
    if (c == '\r') {
      if (!rx_.empty()) {
        const std::string line = rx_;
        rx_.clear();
        commands_.push_back(line);
        on_command(line);
      }
    } else if (c != '\n') {
      rx_.push_back(static_cast<char>(c));
    }
  }
  // Credits normally travel back with our texts. With none left to send a text, an empty frame,
  // which costs no credit, returns one to the unit.
  if (credits < 0 && !info.empty() && tx_credits_ == 0) {
    send_frame(dlci_, 0xEF, {}, true, 1);
  }
}

// The order of the tests matters: AT+BIND=? must come before the general AT+BIND= prefix further
// down.
void HfpGateway::on_command(const std::string& line) {
  auto starts = [&](const char* p) { return line.rfind(p, 0) == 0; };
  if (starts("AT+BRSF=")) {
    hf_features_ = static_cast<uint16_t>(std::stoul(line.substr(8)));
    send_text("\r\n+BRSF: " + std::to_string(opt_.features) + "\r\n\r\nOK\r\n");
  } else if (starts("AT+BAC=")) {
    hf_codecs_.clear();
    for (char c : line.substr(7)) {
      if (c >= '0' && c <= '9') {
        hf_codecs_.push_back(static_cast<uint8_t>(c - '0'));
      }
    }
    send_text("\r\nOK\r\n");
  } else if (line == "AT+CIND=?") {
    send_text("\r\n+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),(\"callheld\",(0-2)),"
              "(\"signal\",(0-5)),(\"roam\",(0,1)),(\"battchg\",(0-5))\r\n\r\nOK\r\n");
  } else if (line == "AT+CIND?") {
    send_text("\r\n+CIND: 1,0,0,0,5,0,5\r\n\r\nOK\r\n");
  } else if (starts("AT+CMER=")) {
    send_text("\r\nOK\r\n");
    // The service level connection is up after the last step the unit's features call for: here
    // with neither three-way calling (0x02) nor HF indicators (0x100), at AT+CHLD=? without
    // indicators, else at AT+BIND?.
    if ((hf_features_ & 0x02) == 0 && (hf_features_ & 0x100) == 0) {
      slc_ = true;
    }
  } else if (line == "AT+CHLD=?") {
    send_text("\r\n+CHLD: (0,1,2,3)\r\n\r\nOK\r\n");
    if ((hf_features_ & 0x100) == 0) {
      slc_ = true;
    }
  } else if (starts("AT+BIND=?")) {
    send_text("\r\n+BIND: (1,2)\r\n\r\nOK\r\n");
  } else if (line == "AT+BIND?") {
    send_text("\r\n+BIND: 1,1\r\n\r\n+BIND: 2,1\r\n\r\nOK\r\n");
    slc_ = true;
  } else if (starts("AT+BIEV=2,")) {
    battery_ = static_cast<uint8_t>(std::stoul(line.substr(10)));
    send_text("\r\nOK\r\n");
  } else if (line == "ATA" && ringing_) {
    accept("\r\nOK\r\n");
  } else if (starts("AT+BCS=")) {
    codec_ = static_cast<uint8_t>(std::stoul(line.substr(7)));
    send_text("\r\nOK\r\n");
    // Audio waits for the unit to confirm the codec and is not started twice.
    if (call_ && !sco_up_) {
      start_audio();
    }
  } else if (line == "AT+CHUP") {
    send_text("\r\nOK\r\n");
    hang_up();
  } else if (starts("ATD") || line == "AT+BLDN") {
    // Indicator 3 of the CIND list is callsetup; 2 means dialling out.
    send_text("\r\nOK\r\n\r\n+CIEV: 3,2\r\n");
  } else if (starts("AT+VG") || starts("AT+CLIP=") || starts("AT+BIND=") || starts("AT+CMEE") ||
             starts("AT+NREC")) {
    send_text("\r\nOK\r\n");
  } else {
    send_text("\r\nERROR\r\n");
  }
}

void HfpGateway::ring(const std::string& number, uint8_t type) {
  ringing_ = true;
  send_text("\r\n+CIEV: 3,1\r\n");
  send_text("\r\nRING\r\n\r\n+CLIP: \"" + number + "\"," + std::to_string(type) + "\r\n");
}

void HfpGateway::accept(const std::string& first) {
  ringing_ = false;
  call_ = true;
  send_text(first + "\r\n+CIEV: 2,1\r\n\r\n+CIEV: 3,0\r\n");
  // mSBC is proposed only if the options prefer it and the unit listed codec 2 in AT+BAC;
  // otherwise CVSD, 1.
  const bool msbc = opt_.prefer_msbc && std::find(hf_codecs_.begin(), hf_codecs_.end(), 2) != hf_codecs_.end();
  send_text("\r\n+BCS: " + std::to_string(msbc ? 2 : 1) + "\r\n");
}

void HfpGateway::answer() {
  if (ringing_) {
    accept("");
  }
}

void HfpGateway::hang_up() {
  const bool was_call = call_;
  call_ = false;
  ringing_ = false;
  if (sco_up_) {
    // The new epoch and flag stop the pending audio callback before the link goes down.
    audio_epoch_++;
    sco_up_ = false;
    link_.disconnect_sco();
  }
  // An ended call clears the call indicator, a refused ring the callsetup indicator.
  send_text(was_call ? "\r\n+CIEV: 2,0\r\n" : "\r\n+CIEV: 3,0\r\n");
}

void HfpGateway::send_volume(uint8_t speaker) { send_text("\r\n+VGS: " + std::to_string(speaker) + "\r\n"); }

void HfpGateway::send_raw_at(const std::string& text) { send_text(text); }

void HfpGateway::send_raw_frame(const Bytes& frame) {
  if (ch_ != nullptr) {
    // Goes out as given, without a frame check or credit accounting.
    ch_->send(frame);
  }
}

void HfpGateway::start_audio() {
  if (codec_ == 2 && !msbc_) {
    msbc_ = SbcTone::msbc(1000.0, 0.5);
  }
  link_.setup_sco(codec_ == 2 ? 0x03 : 0x02,
                  {[this](uint16_t, uint8_t, uint16_t len) {
                     sco_up_ = true;
                     packet_len_ = len;
                     // Origin of the packet times; a new epoch retires callbacks of earlier audio.
                     audio_start_ns_ = link_.now_ns();
                     audio_n_ = 0;
                     audio_epoch_++;
                     send_audio();
                   },
                   [this](const Bytes& p) { sco_in_.push_back({link_.now_ns(), p}); },
                   [this] {
                     sco_up_ = false;
                     audio_epoch_++;
                   }});
}

// One packet now, the next 7.5 ms after the first one's time.
void HfpGateway::send_audio() {
  if (!sco_up_ || (audio_stop_ns_ != 0 && link_.now_ns() >= audio_stop_ns_)) {
    return;
  }
  Bytes pkt(packet_len_, 0x55);  // CVSD: alternating steps, silence
  if (codec_ == 2 && packet_len_ >= 60) {
    static const uint8_t kSeq[4] = {0x08, 0x38, 0xC8, 0xF8};
    const Bytes frame = msbc_->next();
    pkt.assign(packet_len_, 0);
    // A 2-byte H2 header, up to 57 bytes of mSBC frame and a zero pad byte make 60. The second
    // header byte cycles through four values so that the receiver can notice lost packets.
    pkt[0] = 0x01;
    pkt[1] = kSeq[h2_seq_++ & 3];
    std::copy(frame.begin(), frame.begin() + static_cast<long>(std::min<size_t>(frame.size(), 57)), pkt.begin() + 2);
  }
  link_.send_sco(pkt);
  sco_sent_++;
  audio_n_++;
  const uint64_t epoch = audio_epoch_;
  // Counted from the start, not from now, so delays do not add up: the third packet is due at 15
  // ms.
  link_.at(audio_start_ns_ + audio_n_ * kPacketNs, [this, epoch] {
    if (epoch == audio_epoch_) {
      send_audio();
    }
  });
}

}  // namespace sim::peers
