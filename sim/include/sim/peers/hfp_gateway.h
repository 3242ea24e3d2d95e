// A scripted HFP audio gateway over a BR/EDR link (BrLink): it opens the
// RFCOMM session and the hands-free unit's DLC (credit-based flow
// control), answers the unit's service level connection, negotiates the
// codec (mSBC when the unit offers it and the gateway is told to prefer
// it, else CVSD), rings with a caller id, takes the unit's answer and
// hang-up, sets up the call's synchronous link and sends a packet every
// 7.5 ms (mSBC frames of a tone in their H2 headers, or a CVSD pattern)
// while it records the unit's packets, sends volumes and ends the call.
// It can send any raw AT line or RFCOMM frame it is given.
// Written apart from the firmware's kit: it is the far side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/peers/br_channel.h"

namespace sim::peers {

class SbcTone;

class HfpGateway {
 public:
  struct Options {
    uint32_t features = 0x0001 | 0x0008 | 0x0020 | 0x0200 | 0x0400 | 0x0800;  // 3-way, in-band, reject, codecs, HF indicators, eSCO S4
    bool prefer_msbc = true;
    uint8_t server_channel = 1;
  };
  struct Packet {
    uint64_t at_ns;
    std::vector<uint8_t> data;
  };

  HfpGateway(BrLink& link, const Options& opt);
  ~HfpGateway();

  void connect();
  void ring(const std::string& number, uint8_t type = 129);
  // The call ringing is answered on the gateway's side (its user took it
  // there): the call starts as after the unit's ATA, without the OK.
  void answer();
  void hang_up();
  void send_volume(uint8_t speaker);
  void send_raw_at(const std::string& text);
  void send_raw_frame(const std::vector<uint8_t>& frame);
  // Audio packets are sent until this virtual time (0: while the call lasts).
  void audio_until(uint64_t stop_at_ns) { audio_stop_ns_ = stop_at_ns; }

  bool slc() const { return slc_; }
  bool in_call() const { return call_; }
  uint8_t codec() const { return codec_; }
  bool audio() const { return sco_up_; }
  uint16_t hf_features() const { return hf_features_; }
  uint8_t battery() const { return battery_; }
  const std::vector<std::string>& commands() const { return commands_; }  // the unit's AT lines, in order
  const std::vector<Packet>& sco_in() const { return sco_in_; }
  size_t sco_sent() const { return sco_sent_; }

 private:
  void on_frame(const std::vector<uint8_t>& f);
  void on_command(const std::string& line);
  void send_frame(uint8_t dlci, uint8_t ctrl, const std::vector<uint8_t>& info, bool command, int credits = -1);
  void send_text(const std::string& text);
  void start_audio();
  // The ringing call becomes active; first goes in front of its indicators.
  void accept(const std::string& first);
  void send_audio();

  BrLink& link_;
  Options opt_;
  BrChannel* ch_ = nullptr;
  uint8_t dlci_ = 0;
  uint8_t tx_credits_ = 0;
  std::string rx_;
  bool slc_ = false;
  bool call_ = false;
  bool ringing_ = false;
  bool sco_up_ = false;
  uint8_t codec_ = 1;
  std::vector<uint8_t> hf_codecs_;
  uint16_t hf_features_ = 0;
  uint8_t battery_ = 0xFF;
  std::vector<std::string> commands_;
  std::vector<std::string> pending_;  // our lines waiting for credits
  std::vector<Packet> sco_in_;
  size_t sco_sent_ = 0;
  uint16_t packet_len_ = 60;
  uint64_t audio_start_ns_ = 0;
  uint64_t audio_n_ = 0;  // packets sent on this synchronous link
  uint64_t audio_stop_ns_ = 0;
  uint64_t audio_epoch_ = 0;
  uint8_t h2_seq_ = 0;
  std::unique_ptr<SbcTone> msbc_;
};

}  // namespace sim::peers
