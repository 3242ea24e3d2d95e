/*
 * Plays the phone side of a Bluetooth A2DP connection, with AVRCP beside it. connect starts a
 * chain in which each channel opening or accepted reply triggers the next step: SDP query, AVDTP
 * discovery, capabilities, configuration, open, media channel and start. Streaming then runs on
 * timed callbacks that each send one RTP packet and book the next. Raising epoch_ makes callbacks
 * already booked do nothing, which is how suspend, close, failure and loss of a channel stop the
 * stream.
 */
#include "sim/peers/a2dp_source_phone.h"

#include <algorithm>

namespace sim::peers {
namespace {

constexpr uint16_t kPsmSdp = 0x0001;
constexpr uint16_t kPsmAvctp = 0x0017;
constexpr uint16_t kPsmAvdtp = 0x0019;
constexpr uint8_t kIntSeid = 1;
constexpr int kSamplesPerFrame = 128;  // 16 blocks x 8 subbands
constexpr uint64_t kRate = 44100;

using Bytes = std::vector<uint8_t>;

bool contains(const Bytes& b, const Bytes& part) {
  for (size_t i = 0; i + part.size() <= b.size(); i++) {
    if (std::equal(part.begin(), part.end(), b.begin() + static_cast<long>(i))) {
      return true;
    }
  }
  return false;
}

// Builds an AV/C vendor-dependent frame: panel subunit, opcode 0, the Bluetooth SIG company id
// 0x001958, the PDU id, a single-packet marker and a big-endian parameter length. Five parameters
// give the length bytes 0x00, 0x05.
Bytes vendor(uint8_t ctype, uint8_t pdu, const Bytes& params) {
  Bytes f = {ctype, 0x48, 0x00, 0x00, 0x19, 0x58, pdu, 0x00, static_cast<uint8_t>(params.size() >> 8),
             static_cast<uint8_t>(params.size())};
  f.insert(f.end(), params.begin(), params.end());
  return f;
}

}  // namespace

A2dpSourcePhone::A2dpSourcePhone(BrLink& link, std::function<std::vector<uint8_t>()> next_frame, int frames_per_packet)
    : link_(link), next_frame_(std::move(next_frame)), frames_per_packet_(frames_per_packet) {}

void A2dpSourcePhone::fail(const std::string& why) {
  state_ = State::Failed;
  failure_ = why;
  epoch_++;
}

void A2dpSourcePhone::connect() {
  state_ = State::Sdp;
  link_.open_channel(kPsmSdp, {[this](BrChannel& ch) {
                                 sdp_ = &ch;
                                 // ServiceSearchAttributeRequest: audio sink, every attribute.
                                 ch.send({0x06, 0x00, 0x01, 0x00, 0x0F, 0x35, 0x03, 0x19, 0x11, 0x0B, 0xFF, 0xFF, 0x35,
                                          0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x00});
                               },
                               [this](BrChannel&, const Bytes& pdu) { on_sdp(pdu); },
                               [this](BrChannel&) { sdp_ = nullptr; }});
}

void A2dpSourcePhone::on_sdp(const Bytes& pdu) {
  // ServiceSearchAttributeResponse with the sink's record: AVDTP on its PSM.
  if (pdu.size() < 7 || pdu[0] != 0x07) {
    fail("sdp: no attribute response");
    return;
  }
  // Both patterns are SDP data elements, 0x19 marking a 16-bit UUID and 0x09 a 16-bit integer:
  // L2CAP (0x0100) with PSM 0x0019, and the Audio Sink class 0x110B. Finding the bytes anywhere in
  // the response is enough; the record is not parsed.
  const Bytes avdtp_on_l2cap = {0x19, 0x01, 0x00, 0x09, 0x00, 0x19};
  const Bytes sink_class = {0x19, 0x11, 0x0B};
  sdp_sink_ = contains(pdu, avdtp_on_l2cap) && contains(pdu, sink_class);
  if (sdp_ != nullptr) {
    sdp_->close();
  }
  if (!sdp_sink_) {
    fail("sdp: no audio sink record");
    return;
  }
  state_ = State::Discovering;
  // This first AVDTP channel carries signalling; the media channel is a second one on the same
  // PSM.
  link_.open_channel(kPsmAvdtp, {[this](BrChannel& ch) {
                                   sig_ = &ch;
                                   command(0x01, {});
                                 },
                                 [this](BrChannel&, const Bytes& pdu) { on_signal(pdu); },
                                 [this](BrChannel&) {
                                   sig_ = nullptr;
                                   epoch_++;
                                   state_ = State::Idle;
                                 }});
}

void A2dpSourcePhone::command(uint8_t signal, const Bytes& params) {
  if (sig_ == nullptr) {
    return;
  }
  // The label wraps after 15. on_signal takes replies only for the latest label, so a new command
  // makes it ignore the answer to an earlier one.
  label_ = static_cast<uint8_t>((label_ + 1) & 0x0F);
  Bytes pdu = {static_cast<uint8_t>(label_ << 4), signal};
  pdu.insert(pdu.end(), params.begin(), params.end());
  sig_->send(pdu);
}

void A2dpSourcePhone::on_signal(const Bytes& pdu) {
  sig_in_.push_back(pdu);
  if (pdu.size() < 2) {
    return;
  }
  const uint8_t msg = pdu[0] & 0x03;
  const uint8_t signal = pdu[1] & 0x3F;
  if (msg == 0x00) {
    // The sink's own commands: delay reports are accepted.
    if (signal == 0x0D && pdu.size() == 5) {
      // The delay is big-endian in tenths of a millisecond: 0x05, 0xDC is 1500, or 150 ms.
      delays_.push_back(static_cast<uint16_t>((pdu[3] << 8) | pdu[4]));
      sig_->send({static_cast<uint8_t>((pdu[0] & 0xF0) | 0x02), 0x0D});
    } else {
      sig_->send({static_cast<uint8_t>((pdu[0] & 0xF0) | 0x01), signal});  // general reject
    }
    return;
  }
  if ((pdu[0] >> 4) != label_) {
    return;  // not the answer to our last command
  }
  if (msg != 0x02) {
    if (state_ == State::Streaming || state_ == State::Open) {
      return;  // a raw command of a test was refused: the stream goes on
    }
    fail("avdtp: signal " + std::to_string(signal) + " refused");
    return;
  }
  switch (signal) {
  case 0x01:  // discover: the first audio sink not in use
    for (size_t i = 2; i + 1 < pdu.size(); i += 2) {
      // Each endpoint takes two bytes: id in the top six bits and in-use at 0x02, then media type
      // in the high nibble and the sink flag at 0x08. The pair 0x04, 0x08 is endpoint 1, free,
      // audio, sink.
      if ((pdu[i] & 0x02) == 0 && (pdu[i + 1] >> 4) == 0 && (pdu[i + 1] & 0x08) != 0) {
        acp_seid_ = pdu[i] >> 2;
        command(0x0C, {static_cast<uint8_t>(acp_seid_ << 2)});
        return;
      }
    }
    fail("avdtp: no free audio sink endpoint");
    return;
  case 0x0C: {  // all capabilities: SBC with what we configure, delay reporting
    bool sbc_ok = false;
    for (size_t i = 2; i + 1 < pdu.size();) {
      const uint8_t cat = pdu[i];
      const size_t len = pdu[i + 1];
      // Capabilities are category, length, value. One that runs past the end of the PDU stops the
      // walk, and what was found before it still counts.
      if (i + 2 + len > pdu.size()) {
        break;
      }
      const uint8_t* v = pdu.data() + i + 2;
      if (cat == 7 && len == 6 && v[1] == 0x00) {
        // Checks the options that the configuration below will use: 44.1 kHz, joint stereo, 16
        // blocks, 8 subbands, loudness allocation, and a bitpool range that includes 2 to 53.
        sbc_ok = (v[2] & 0x20) && (v[2] & 0x01) && (v[3] & 0x10) && (v[3] & 0x04) && (v[3] & 0x01) && v[4] <= 2 &&
                 v[5] >= 53;
      }
      if (cat == 8) {
        delay_reporting_ = true;
      }
      i += 2 + len;
    }
    if (!sbc_ok) {
      fail("avdtp: the sink cannot take SBC 44.1 kHz joint stereo bitpool 53");
      return;
    }
    state_ = State::Configuring;
    // Remote and local endpoint ids come first, then media transport with no body, then the SBC
    // codec entry. Its last four bytes choose the options tested above, 0x35 being bitpool 53.
    Bytes p = {static_cast<uint8_t>(acp_seid_ << 2), kIntSeid << 2, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15,
               0x02, 0x35};
    if (delay_reporting_) {
      // Two appends, not an insert of a list: the optimised build's bounds
      // check misreads that insert after the initialiser as a write past it.
      p.push_back(0x08);
      p.push_back(0x00);
    }
    command(0x03, p);
    return;
  }
  case 0x03:
    state_ = State::Opening;
    command(0x06, {static_cast<uint8_t>(acp_seid_ << 2)});
    return;
  case 0x06:
    link_.open_channel(kPsmAvdtp, {[this](BrChannel& ch) {
                                     media_ = &ch;
                                     state_ = State::Open;
                                     resume();
                                   },
                                   [](BrChannel&, const Bytes&) {},
                                   [this](BrChannel&) {
                                     media_ = nullptr;
                                     epoch_++;
                                     // A failure must survive the closing of this channel, so only
                                     // other states fall back to Idle.
                                     if (state_ != State::Failed) {
                                       state_ = State::Idle;
                                     }
                                   }});
    return;
  case 0x07:
    state_ = State::Streaming;
    // Time and timestamp at the start form the base for pacing. A resumed stream takes a new base,
    // so the pause is not made up with a burst of packets.
    next_at_ns_ = start_ns_ = link_.now_ns();
    start_ts_ = timestamp_;
    epoch_++;
    schedule_next();
    return;
  case 0x09:
    state_ = State::Open;
    epoch_++;
    return;
  case 0x08:
    if (media_ != nullptr) {
      media_->close();
    }
    return;
  default:
    return;
  }
}

void A2dpSourcePhone::schedule_next() {
  const uint64_t epoch = epoch_;
  link_.at(next_at_ns_, [this, epoch] {
    if (epoch != epoch_ || state_ != State::Streaming || media_ == nullptr) {
      return;
    }
    // Zero means no stop time. Reaching it ends the callbacks but leaves the state at Streaming.
    if (stop_at_ns_ != 0 && link_.now_ns() >= stop_at_ns_) {
      return;
    }
    send_packet();
    // From the packet count, so the pace does not drift.
    const uint64_t samples = static_cast<uint64_t>(timestamp_ - start_ts_);
    // Seven frames per packet are 896 samples, so the second packet is due 20317460 ns after the
    // start.
    next_at_ns_ = start_ns_ + samples * 1000000000ull / kRate;
    schedule_next();
  });
}

void A2dpSourcePhone::send_packet() {
  Bytes payload = {static_cast<uint8_t>(frames_per_packet_ & 0x0F)};
  for (int i = 0; i < frames_per_packet_; i++) {
    const Bytes f = next_frame_();
    payload.insert(payload.end(), f.begin(), f.end());
  }
  // An RTP header: version 2, payload type 96, sequence number, timestamp and a fixed source id,
  // big-endian. The timestamp counts samples, so it advances by 128 per frame.
  Bytes pkt = {0x80, 0x60, static_cast<uint8_t>(seq_ >> 8), static_cast<uint8_t>(seq_),
               static_cast<uint8_t>(timestamp_ >> 24), static_cast<uint8_t>(timestamp_ >> 16),
               static_cast<uint8_t>(timestamp_ >> 8), static_cast<uint8_t>(timestamp_), 0x5A, 0x56, 0x00, 0x01};
  pkt.insert(pkt.end(), payload.begin(), payload.end());
  sent_.push_back({seq_, timestamp_, payload});
  media_->send(pkt);
  seq_++;
  timestamp_ += static_cast<uint32_t>(frames_per_packet_ * kSamplesPerFrame);
}

void A2dpSourcePhone::suspend() {
  if (state_ == State::Streaming) {
    epoch_++;
    state_ = State::Suspending;
    command(0x09, {static_cast<uint8_t>(acp_seid_ << 2)});
  }
}

void A2dpSourcePhone::resume() {
  if (state_ == State::Open) {
    state_ = State::Starting;
    command(0x07, {static_cast<uint8_t>(acp_seid_ << 2)});
  }
}

void A2dpSourcePhone::close() {
  epoch_++;
  command(0x08, {static_cast<uint8_t>(acp_seid_ << 2)});
}

void A2dpSourcePhone::send_raw_signal(const Bytes& pdu) {
  if (sig_ != nullptr) {
    // Taking over the label from the raw PDU lets its answer pass the label check in on_signal: a
    // first byte of 0x50 makes it 5. An accepted answer then drives the state like any other.
    label_ = static_cast<uint8_t>(pdu.empty() ? label_ : pdu[0] >> 4);
    sig_->send(pdu);
  }
}

void A2dpSourcePhone::connect_avrcp() {
  link_.open_channel(kPsmAvctp, {[this](BrChannel& ch) { avctp_ = &ch; },
                                 [this](BrChannel& ch, const Bytes& pdu) { on_avctp(ch, pdu); },
                                 [this](BrChannel&) { avctp_ = nullptr; }});
}

void A2dpSourcePhone::send_raw_avctp(const Bytes& pdu) {
  if (avctp_ != nullptr) {
    avctp_->send(pdu);
  }
}

void A2dpSourcePhone::send_volume(uint8_t volume) {
  ct_label_ = static_cast<uint8_t>((ct_label_ + 1) & 0x0F);
  Bytes pkt = {static_cast<uint8_t>(ct_label_ << 4), 0x11, 0x0E};
  const Bytes f = vendor(0x00, 0x50, {volume});
  pkt.insert(pkt.end(), f.begin(), f.end());
  send_raw_avctp(pkt);
}

void A2dpSourcePhone::press(uint8_t op) {
  // A button is a press followed by a release, which has bit 0x80 set: 0x44 goes out as 0x44, then
  // 0xC4.
  for (uint8_t state : {uint8_t{0x00}, uint8_t{0x80}}) {
    ct_label_ = static_cast<uint8_t>((ct_label_ + 1) & 0x0F);
    send_raw_avctp({static_cast<uint8_t>(ct_label_ << 4), 0x11, 0x0E, 0x00, 0x48, 0x7C, static_cast<uint8_t>(op | state),
                    0x00});
  }
}

// The device's commands to our target: a player with events 1, 2 and 13,
// playing, one track.
void A2dpSourcePhone::on_avctp(BrChannel& ch, const Bytes& pdu) {
  avctp_in_.push_back(pdu);
  if (pdu.size() < 6 || (pdu[0] & 0x02) != 0) {
    return;  // answers to our commands
  }
  Bytes rsp = {static_cast<uint8_t>((pdu[0] & 0xF0) | 0x02), pdu[1], pdu[2]};
  const uint8_t opcode = pdu[5];
  if (opcode == 0x7C && pdu.size() >= 8) {
    Bytes f(pdu.begin() + 3, pdu.end());
    f[0] = 0x09;
    rsp.insert(rsp.end(), f.begin(), f.end());
    ch.send(rsp);
    const uint8_t op = pdu[6];
    // Releases are answered above but not acted on, so a button counts once.
    if ((op & 0x80) == 0) {
      buttons_.push_back(op);
      if (op == 0x44) {
        resume();
      } else if (op == 0x46 || op == 0x45) {
        suspend();
      }
    }
    return;
  }
  // Vendor-dependent frames need 13 bytes: 3 of AVCTP header, 3 of AV/C header, 3 of company id,
  // then PDU id, packet type and a two-byte length. Anything else is answered as not implemented.
  if (opcode != 0x00 || pdu.size() < 13) {
    Bytes f(pdu.begin() + 3, pdu.end());
    f[0] = 0x08;
    rsp.insert(rsp.end(), f.begin(), f.end());
    ch.send(rsp);
    return;
  }
  const uint8_t pdu_id = pdu[9];
  Bytes answer;
  switch (pdu_id) {
  case 0x10:
    answer = vendor(0x0C, 0x10, {0x03, 0x03, 0x01, 0x02, 0x0D});
    break;
  case 0x31: {
    const uint8_t ev = pdu.size() > 13 ? pdu[13] : 0;
    if (ev == 0x01) {
      answer = vendor(0x0F, 0x31, {0x01, 0x01});
    } else if (ev == 0x02) {
      answer = vendor(0x0F, 0x31, {0x02, 0, 0, 0, 0, 0, 0, 0, 1});
    } else if (ev == 0x0D) {
      answer = vendor(0x0F, 0x31, {0x0D, 0x40});
    } else {
      answer = vendor(0x0A, 0x31, {0x01});
    }
    break;
  }
  case 0x30:
    // Song length 0x0003452C is 214316 ms, position 0x2710 is 10000 ms, and the final 1 means
    // playing.
    answer = vendor(0x0C, 0x30, {0x00, 0x03, 0x45, 0x2C, 0x00, 0x00, 0x27, 0x10, 0x01});
    break;
  case 0x14:
    answer = vendor(0x09, 0x14, {});
    break;
  case 0x20: {
    Bytes p = {1, 0, 0, 0, 1, 0x00, 0x6A, 0, 4, 'S', 'o', 'n', 'g'};
    answer = vendor(0x0C, 0x20, p);
    break;
  }
  default:
    answer = vendor(0x0A, pdu_id, {0x00});
    break;
  }
  rsp.insert(rsp.end(), answer.begin(), answer.end());
  ch.send(rsp);
}

}  // namespace sim::peers
