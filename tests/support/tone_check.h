// Judging played audio against a tone: one channel of interleaved samples,
// the SNR against the best-fitting sine near a frequency, where sound starts
// and the RMS level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace device_test {

// Samples of one channel of an interleaved stream, as doubles.
std::vector<double> channel_of(const std::vector<int32_t>& interleaved, uint32_t channels, uint32_t channel);
// SNR in dB of x against the best-fitting sine near hz (within 0.5 %) at
// rate (with an offset): what is not that tone counts as noise.
double tone_snr_db(const std::vector<double>& x, double rate, double hz);
// The index of the first sample whose magnitude exceeds threshold, or
// x.size().
size_t first_sound(const std::vector<double>& x, double threshold);
double rms(const std::vector<double>& x);

}  // namespace device_test
