// The INFO1 information space: trim and calibration words of the chip, in
// MRAM (1536 words at 0x42002000) and in OTP (704 words at 0x42006000), both
// read-only to firmware and zero unless a test programs them.
//
// Word numbers below are those of OTP INFO1; the MRAM copy keeps words 0-511
// at the same offset and words 512-703 640 words higher (OTP word 580 is
// MRAM word 1220). The helpers write a record to both copies, so a test can
// then pick the current one with McuCtrl::set_info1_in_otp.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/board.h"

namespace sim {

class InfoSpace : public Model {
 public:
  static constexpr uint32_t kMramBase = 0x42002000u, kMramWords = 1536;
  static constexpr uint32_t kOtpBase = 0x42006000u, kOtpWords = 704;
  static constexpr uint32_t kTrimVersionWord = 580, kTrimMinorWord = 588;
  static constexpr uint32_t kRfTrimWord = 604;
  static constexpr uint32_t kPowerTrimWord = 660;
  static constexpr uint32_t kRadioImageMramWord = 1280;  // MRAM only
  enum class Space { Mram, Otp };

  explicit InfoSpace(Board& board);
  ~InfoSpace() override;

  void set(Space space, uint32_t word, std::initializer_list<uint32_t> values);
  uint32_t get(Space space, uint32_t word) const;
  // The MRAM word that holds OTP word `otp_word`.
  static uint32_t mram_word_of(uint32_t otp_word) { return otp_word < 512 ? otp_word : otp_word + 640; }
  // A record at OTP word `otp_word`, written to OTP and to its MRAM copy.
  void set_record(uint32_t otp_word, std::initializer_list<uint32_t> values);

  // Trim version words (580, 588), power-state trims (660), RF trim (604,
  // four words: valid marker, XO config, XO frequency trim, radio tune),
  // radio image information (MRAM word 1280: flags, version, first, last).
  void set_trim_version(uint32_t word580, uint32_t word588) {
    set_record(kTrimVersionWord, {word580});
    set_record(kTrimMinorWord, {word588});
  }
  void set_power_trims(uint32_t word660) { set_record(kPowerTrimWord, {word660}); }
  void set_rf_trim(const std::array<uint32_t, 4>& w) { set_record(kRfTrimWord, {w[0], w[1], w[2], w[3]}); }
  void set_radio_image(const std::array<uint32_t, 4>& w) { set(Space::Mram, kRadioImageMramWord, {w[0], w[1], w[2], w[3]}); }

 private:
  Board& board_;
  std::vector<uint32_t> mram_;
  std::vector<uint32_t> otp_;
  HostMemory mram_view_;
  HostMemory otp_view_;
};

}  // namespace sim
