#include "device_line.h"

#include <cmath>

#include "aust_element_factory.h"
#include "config_manager.h"
#include "kernel_fixture.h"
#include "lib_jumptable.h"
#include "nvm_manager.h"

namespace device_test {

std::map<std::string, MsgElement*>& made() {
  static std::map<std::string, MsgElement*> m;
  return m;
}
std::set<std::string>& refused() {
  static std::set<std::string> r;
  return r;
}
std::array<int, DBGIO_MAX>& pin_sets() {
  static std::array<int, DBGIO_MAX> p{};
  return p;
}
std::function<void()>& on_need_data() {
  static std::function<void()> f;
  return f;
}
std::function<void()>& on_source_intake() {
  static std::function<void()> f;
  return f;
}

std::string prop(const std::string& element, const char* key) {
  MsgElement* e = made().at(element);
  return std::string(g_aust_jump_table.getPropertyValue(e, aust::string(key)).c_str());
}

std::string pipeline_prop(const std::string& element, const char* key) {
  AustElement* p = made().at(element)->getPipeline();
  return std::string(g_aust_jump_table.getPropertyValue(p, aust::string(key)).c_str());
}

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

std::vector<std::vector<double>> DeviceTest::played(double rate, uint32_t skip_ms, uint32_t ms) {
  const sim::SampleStream& s = i2s.played();
  EXPECT_EQ(s.channels, 2u);
  const size_t per_ms = static_cast<size_t>(rate / 1000.0);
  std::vector<std::vector<double>> out;
  for (uint32_t c = 0; c < 2; c++) {
    const std::vector<double> x = channel_of(s.samples, 2, c);
    const size_t from = std::min(first_sound(x, 100.0) + skip_ms * per_ms, x.size());
    const size_t to = std::min(from + ms * per_ms, x.size());
    EXPECT_EQ(to - from, ms * per_ms) << "channel " << c << " played too short";
    out.emplace_back(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
  }
  return out;
}

void DeviceTest::SetUp() {
  AdevTest::SetUp();
  made().clear();
  refused().clear();
  pin_sets() = {};
  on_need_data() = nullptr;
  on_source_intake() = nullptr;
  zv_test::journal().reserve(4096);
  zv_test::hooks().sleeps.reserve(1 << 16);
  zv_test::hooks().wakeups.reserve(1 << 16);
}

void DeviceTest::load_config() {
  audio_nvm_set_config_address(0x580000u);
  ASSERT_TRUE(audio_config_init());
}

void DeviceTest::expect_no_leak(const std::function<void()>& cycle) {
  // Host records that grow with time run from the same start each time:
  // the kernel fixture's idle sleeps, what the I2S model played, the radio
  // core's record of the clock manager's requests, the speaker doubles'
  // journal and the
  // lines the print channel captured (the control's prints are captured
  // whatever the log mask), so the second run's take the place of the
  // first's.
  zv_test::KernelHooks& h = zv_test::hooks();
  const auto run = [&] {
    h.sleeps.clear();
    h.wakeups.clear();
    i2s.clear_played();
    radio.forget_history();
    board.itm().clear();
    zv_test::journal().clear();
    cycle();
  };
  const int mask = aust_set_log_lvl_mask(0);
  run();
  board.cpu().clear_cache_ops();
  const zv_test::HeapCounts before = zv_test::heap_counts();
  run();
  board.cpu().clear_cache_ops();
  EXPECT_EQ(zv_test::heap_counts(), before);
  aust_set_log_lvl_mask(mask);
}

}  // namespace device_test

// The factory's two-name make and the debug pins, seen on their way.
extern "C" {

MsgElement* __real__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
    ElementFactory* factory, const aust::string& type, const aust::string& name);
MsgElement* __wrap__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
    ElementFactory* factory, const aust::string& type, const aust::string& name) {
  if (device_test::refused().count(std::string(type.c_str())) != 0) {
    return nullptr;
  }
  MsgElement* e =
      __real__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
          factory, type, name);
  if (e != nullptr) {
    device_test::made()[std::string(name.c_str())] = e;
  }
  return e;
}

void __real_acore_dbgio_set(uint8_t dbgio);
void __wrap_acore_dbgio_set(uint8_t dbgio) {
  if (dbgio < DBGIO_MAX) {
    device_test::pin_sets()[dbgio]++;
  }
  if (dbgio == DBGIO_AUST_SCHEDULER && device_test::on_need_data()) {
    device_test::on_need_data()();
  }
  if (dbgio == DBGIO_AUST_LE_AUDIO_SRC && device_test::on_source_intake()) {
    device_test::on_source_intake()();
  }
  __real_acore_dbgio_set(dbgio);
}

}  // extern "C"
