// Helpers of the codec element suites: raw bytes fed as one buffer, an
// empty buffer handed to an element directly, tones and their SNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "element_line.h"

namespace zv_test {

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Submits exactly these bytes from the feeder's buffer.
inline void push_bytes(FeedElement* feed, const Bytes& bytes) {
  Floats carrier((bytes.size() + 3) / 4);
  std::memcpy(carrier.data(), bytes.data(), bytes.size());
  feed->push(carrier, static_cast<int>(bytes.size()));
}

// Runs the element on a buffer holding bytes (none: a buffer that never
// held a payload); the element's result.
inline uint32_t process_bytes(MsgElement* e, CountingBuffer* in, const Bytes& bytes) {
  if (!bytes.empty()) {
    auto* p = static_cast<uint8_t*>(in->require(static_cast<int>(bytes.size())));
    std::memcpy(p, bytes.data(), bytes.size());
  }
  return process_on(e, 0, in);
}

// A sine of amplitude at hz, n samples at rate.
inline Floats sine(double hz, double rate, double amplitude, size_t n, size_t from = 0) {
  Floats x(n);
  for (size_t i = 0; i < n; i++) {
    x[i] = static_cast<float>(std::trunc(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(from + i) / rate)));
  }
  return x;
}

// SNR in dB of y against x delayed by lag samples, over x from `from`.
inline double snr_db(const Floats& x, const Floats& y, size_t lag, size_t from) {
  double s = 0.0;
  double e = 0.0;
  for (size_t i = from; i + lag < y.size() && i < x.size(); i++) {
    s += static_cast<double>(x[i]) * x[i];
    const double d = static_cast<double>(y[i + lag]) - x[i];
    e += d * d;
  }
  return 10.0 * std::log10(s / e);
}

// The best SNR over lags below max_lag.
inline double best_snr_db(const Floats& x, const Floats& y, size_t max_lag, size_t from) {
  double best = -1000.0;
  for (size_t lag = 0; lag < max_lag; lag++) {
    best = std::max(best, snr_db(x, y, lag, from));
  }
  return best;
}

inline Floats concat(const std::vector<Floats>& parts) {
  Floats all;
  for (const Floats& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

}  // namespace zv_test
