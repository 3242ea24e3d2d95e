#include "tone_check.h"

#include <algorithm>
#include <cmath>

namespace device_test {

std::vector<double> channel_of(const std::vector<int32_t>& interleaved, uint32_t channels, uint32_t channel) {
  std::vector<double> out;
  out.reserve(interleaved.size() / channels);
  for (size_t i = channel; i < interleaved.size(); i += channels) {
    out.push_back(static_cast<double>(interleaved[i]));
  }
  return out;
}

namespace {

// cos(w i) and sin(w i) for i = 0, 1, 2, ...: a rotation per sample, started
// again from the library's values every kExact samples so that rounding
// cannot build up (one sincos per kExact samples instead of one per sample).
class Phasor {
 public:
  explicit Phasor(double w) : w_(w), cw_(std::cos(w)), sw_(std::sin(w)) { seed(0); }
  double c() const { return c_; }
  double s() const { return s_; }
  void next() {
    if (++i_ % kExact == 0) {
      seed(i_);
      return;
    }
    const double c = c_ * cw_ - s_ * sw_;
    s_ = s_ * cw_ + c_ * sw_;
    c_ = c;
  }

 private:
  static constexpr size_t kExact = 256;
  void seed(size_t i) {
    c_ = std::cos(w_ * static_cast<double>(i));
    s_ = std::sin(w_ * static_cast<double>(i));
  }
  double w_, cw_, sw_;
  double c_ = 1, s_ = 0;
  size_t i_ = 0;
};

// Least-squares fit of c + a cos + b sin at w radians per sample: the
// residual energy and the tone's energy.
void fit(const std::vector<double>& x, double w, double& tone, double& rest) {
  double sc = 0, ss = 0, scc = 0, sss = 0, ssc = 0, sx = 0, sxc = 0, sxs = 0, n = static_cast<double>(x.size());
  Phasor p(w);
  for (size_t i = 0; i < x.size(); i++, p.next()) {
    const double c = p.c();
    const double s = p.s();
    sc += c, ss += s, scc += c * c, sss += s * s, ssc += s * c;
    sx += x[i], sxc += x[i] * c, sxs += x[i] * s;
  }
  // Normal equations of [1 c s] solved by Cramer's rule.
  const double m[3][3] = {{n, sc, ss}, {sc, scc, ssc}, {ss, ssc, sss}};
  const double v[3] = {sx, sxc, sxs};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  double coef[3];
  for (int k = 0; k < 3; k++) {
    double mk[3][3];
    for (int r = 0; r < 3; r++) {
      for (int col = 0; col < 3; col++) {
        mk[r][col] = col == k ? v[r] : m[r][col];
      }
    }
    coef[k] = det(mk) / d;
  }
  tone = 0;
  rest = 0;
  Phasor q(w);
  for (size_t i = 0; i < x.size(); i++, q.next()) {
    const double t = coef[1] * q.c() + coef[2] * q.s();
    const double e = x[i] - coef[0] - t;
    tone += t * t;
    rest += e * e;
  }
}

}  // namespace

double tone_snr_db(const std::vector<double>& x, double rate, double hz) {
  double best = -1000.0;
  for (int step = -50; step <= 50; step++) {
    const double f = hz * (1.0 + 0.0001 * step);
    double tone = 0, rest = 0;
    fit(x, 2.0 * M_PI * f / rate, tone, rest);
    if (rest <= 0) {
      return 200.0;
    }
    best = std::max(best, 10.0 * std::log10(tone / rest));
  }
  return best;
}

size_t first_sound(const std::vector<double>& x, double threshold) {
  for (size_t i = 0; i < x.size(); i++) {
    if (std::fabs(x[i]) > threshold) {
      return i;
    }
  }
  return x.size();
}

double rms(const std::vector<double>& x) {
  double e = 0;
  for (double v : x) {
    e += v * v;
  }
  return std::sqrt(e / static_cast<double>(x.size()));
}

}  // namespace device_test
