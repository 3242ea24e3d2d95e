#include "sim/peers/sbc_tone.h"

#include <cmath>
#include <stdexcept>

#include <sbc/sbc.h>

namespace sim::peers {

struct SbcTone::State {
  sbc_t sbc;
};

SbcTone::SbcTone(const SbcToneConfig& cfg, double left_hz, double right_hz, double amplitude) {
  hz_[0] = left_hz;
  hz_[1] = right_hz;
  amp_ = amplitude;
  start(false, cfg);
}

std::unique_ptr<SbcTone> SbcTone::msbc(double tone_hz, double amplitude) {
  std::unique_ptr<SbcTone> t(new SbcTone());
  t->hz_[0] = t->hz_[1] = tone_hz;
  t->amp_ = amplitude;
  t->start(true, SbcToneConfig{});
  return t;
}

void SbcTone::start(bool msbc, const SbcToneConfig& cfg) {
  st_ = std::make_unique<State>();
  if (msbc) {
    if (sbc_init_msbc(&st_->sbc, 0) != 0) {
      throw std::runtime_error("sbc: mSBC init failed");
    }
    rate_ = 16000;
    channels_ = 1;
  } else {
    if (sbc_init(&st_->sbc, 0) != 0) {
      throw std::runtime_error("sbc: init failed");
    }
    const int rates[4] = {16000, 32000, 44100, 48000};
    int f = -1;
    for (int i = 0; i < 4; i++) {
      f = rates[i] == cfg.sample_rate_hz ? i : f;
    }
    if (f < 0) {
      throw std::invalid_argument("sbc: unsupported rate");
    }
    st_->sbc.frequency = static_cast<uint8_t>(f);
    st_->sbc.mode = cfg.joint_stereo ? SBC_MODE_JOINT_STEREO : SBC_MODE_MONO;
    st_->sbc.blocks = static_cast<uint8_t>(cfg.blocks / 4 - 1);
    st_->sbc.subbands = cfg.subbands == 8 ? SBC_SB_8 : SBC_SB_4;
    st_->sbc.allocation = cfg.loudness ? SBC_AM_LOUDNESS : SBC_AM_SNR;
    st_->sbc.bitpool = static_cast<uint8_t>(cfg.bitpool);
    rate_ = cfg.sample_rate_hz;
    channels_ = cfg.joint_stereo ? 2 : 1;
  }
  st_->sbc.endian = SBC_LE;
  frame_len_ = sbc_get_frame_length(&st_->sbc);
  samples_ = static_cast<int>(sbc_get_codesize(&st_->sbc) / (2 * static_cast<size_t>(channels_)));
}

SbcTone::~SbcTone() {
  if (st_) {
    sbc_finish(&st_->sbc);
  }
}

std::vector<uint8_t> SbcTone::next() {
  std::vector<int16_t> pcm(static_cast<size_t>(samples_ * channels_));
  for (int i = 0; i < samples_; i++, n_++) {
    for (int c = 0; c < channels_; c++) {
      pcm[static_cast<size_t>(i * channels_ + c)] =
          static_cast<int16_t>(std::lround(amp_ * 32767.0 * std::sin(2.0 * M_PI * hz_[c] * static_cast<double>(n_) / rate_)));
    }
  }
  std::vector<uint8_t> out(frame_len_);
  ssize_t written = 0;
  const ssize_t used = sbc_encode(&st_->sbc, pcm.data(), pcm.size() * 2, out.data(), out.size(), &written);
  if (used <= 0 || written <= 0) {
    throw std::runtime_error("sbc: encode failed");
  }
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace sim::peers
