/*
 * Cuts a recording into equal blocks and pairs it with a reference through one cursor that only
 * moves forward. Silence is held in a running count until the next paired block or the end of the
 * recording shows whether it was leading, a gap or trailing. The sample helpers below keep no
 * state and work apart from that pass.
 */
#include "played_blocks.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace played_blocks {

namespace {

bool silent(const int32_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Walk& w) {
  os << w.blocks << " blocks: " << w.leading_silent << " silent, " << w.matched << " matched, " << w.differing
     << " differing (max difference " << w.max_diff << ", SNR " << w.snr_db << " dB), gaps {";
  for (size_t i = 0; i < w.gaps.size(); i++) {
    os << (i ? ", " : "") << w.gaps[i];
  }
  os << "}, " << w.extra << " extra, " << w.trailing_silent << " silent at the end";
  if (!w.first_difference.empty()) {
    os << "; " << w.first_difference;
  }
  return os;
}

Walk walk(const sim::SampleStream& played, const std::vector<int32_t>& ref, size_t block_frames) {
  Walk w;
  const size_t n = block_frames * played.channels;
  if (n == 0) {
    return w;
  }
  // Samples after the last whole block are left out of every count.
  w.blocks = played.samples.size() / n;
  size_t next = 0;  // the next reference block's first sample
  size_t run = 0;   // silent blocks since the last reference block
  bool started = false;
  double signal = 0, noise = 0;
  for (size_t b = 0; b < w.blocks; b++) {
    const int32_t* p = played.samples.data() + b * n;
    const bool have_ref = next + n <= ref.size();
    // Silence pairs with a silent reference block only once started is set; before that it counts
    // as leading and the cursor stays at 0. Played 0, 0, A, 0, B against A, B gives two leading
    // blocks and gaps {1}.
    if (silent(p, n) && !(have_ref && started && silent(ref.data() + next, n))) {
      run++;
      continue;
    }
    if (!have_ref) {
      w.extra++;
      continue;
    }
    if (!started) {
      w.leading_silent = run;
      started = true;
    } else if (run != 0) {
      w.gaps.push_back(run);
    }
    run = 0;
    int32_t diff = 0;
    for (size_t i = 0; i < n; i++) {
      const double r = ref[next + i];
      const double e = static_cast<double>(p[i]) - r;
      signal += r * r;
      noise += e * e;
      const int32_t d = std::abs(p[i] - ref[next + i]);
      if (d > diff) {
        diff = d;
        if (w.first_difference.empty()) {
          std::ostringstream os;
          os << "block " << b << " sample " << i << ": played " << p[i] << ", expected " << ref[next + i];
          w.first_difference = os.str();
        }
      }
    }
    if (diff == 0) {
      w.matched++;
    } else {
      w.differing++;
      w.max_diff = std::max(w.max_diff, diff);
    }
    // The cursor moves on after a mismatch too, so an extra sounding block shifts every later
    // pairing by one.
    next += n;
  }
  if (started) {
    w.trailing_silent = run;
  } else {
    w.leading_silent = run;
  }
  // Zero noise gives infinity, also when nothing was paired.
  w.snr_db = noise > 0 ? 10.0 * std::log10(signal / noise) : INFINITY;
  return w;
}

int32_t to_slot16(float v) {
  if (!(v == v)) {
    return 0;
  }
  const float t = std::trunc(v);
  // The limits are tested while still in float, since casting an out-of-range float is undefined;
  // -1.7 gives -1, 40000 gives 32767.
  return t >= 32767.0f ? 32767 : t <= -32768.0f ? -32768 : static_cast<int32_t>(t);
}

size_t sign_flips(const sim::SampleStream& played, const std::vector<int32_t>& ref, size_t offset_frames) {
  size_t flips = 0;
  const size_t from = offset_frames * played.channels;
  for (size_t i = 0; i < ref.size() && from + i < played.samples.size(); i++) {
    // Widened so that two large samples cannot overflow; a zero on either side is no flip.
    const int64_t product = static_cast<int64_t>(played.samples[from + i]) * ref[i];
    flips += product < 0 ? 1 : 0;
  }
  return flips;
}

}  // namespace played_blocks
