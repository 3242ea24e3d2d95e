/*
 * Backs two word arrays, one for MRAM and one for OTP, with bus mappings, so that what set and
 * set_record store is what bus reads see.
 */
#include "sim/models/info_space.h"

namespace sim {

// The views keep raw pointers into the vectors, so the vectors must not be resized while mapped.
InfoSpace::InfoSpace(Board& board)
    : board_(board),
      mram_(kMramWords, 0),
      otp_(kOtpWords, 0),
      mram_view_(reinterpret_cast<uint8_t*>(mram_.data()), kMramWords * 4, false, "info1-mram"),
      otp_view_(reinterpret_cast<uint8_t*>(otp_.data()), kOtpWords * 4, false, "info1-otp") {
  board_.bus().map(kMramBase, kMramWords * 4, &mram_view_);
  board_.bus().map(kOtpBase, kOtpWords * 4, &otp_view_);
}

InfoSpace::~InfoSpace() {
  board_.bus().unmap(&otp_view_);
  board_.bus().unmap(&mram_view_);
}

// Words past the end are dropped one by one, so a list that overruns still stores its leading
// part; get returns 0 there.
void InfoSpace::set(Space space, uint32_t word, std::initializer_list<uint32_t> values) {
  std::vector<uint32_t>& mem = space == Space::Mram ? mram_ : otp_;
  for (uint32_t v : values) {
    if (word < mem.size()) {
      mem[word] = v;
    }
    ++word;
  }
}

uint32_t InfoSpace::get(Space space, uint32_t word) const {
  const std::vector<uint32_t>& mem = space == Space::Mram ? mram_ : otp_;
  return word < mem.size() ? mem[word] : 0;
}

void InfoSpace::set_record(uint32_t otp_word, std::initializer_list<uint32_t> values) {
  set(Space::Otp, otp_word, values);
  // Stores the record a second time in MRAM, with the position worked out afresh for each word.
  uint32_t w = otp_word;
  for (uint32_t v : values) {
    set(Space::Mram, mram_word_of(w), {v});
    ++w;
  }
}

}  // namespace sim
