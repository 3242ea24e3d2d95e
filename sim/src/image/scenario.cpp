/*
 * Plays an LE Audio phone against the running image through pairing, streaming, reconnection,
 * radio silence and optional soak cycles. Virtual time moves only through boot and advance(),
 * which also injects the faults that were asked for and ends the run at its time limit. The
 * phone's procedures call back into advance() to let the image answer, so the image may stop in
 * the middle of one; stopped_ carries that outwards. Progress is recognised from the HCI commands
 * the image sends, searched from adv_mark_ onwards, so that mark must be moved before each event
 * after which new advertising is expected.
 */
#include "sim/image/scenario.h"

#include <cmath>

namespace sim {
namespace {

constexpr uint16_t kLeSetExtAdvEnable = 0x2039;
constexpr uint16_t kLeSetupIsoDataPath = 0x206E;
constexpr uint8_t kAseId = 1;
// What a phone step waits for the device's answers.
constexpr Time kSettle = 30 * kMs;
// Has to outlast the rest of the board's two-second start-up, since the first session begins only
// 100 ms after reset.
constexpr Time kAdvertisingWait = 10 * kSec;
// The heartbeat declares a silent controller dead on its third expiry (about
// 15 s) and the recovery then boots the radio again.
constexpr Time kRecoveryWait = 30 * kSec;
constexpr double kToneHz[2] = {440.0, 1250.0};

}  // namespace

// Without an input, one second of the two tones is encoded: as many samples as the rate. Both
// tones complete whole cycles in a second, so the end of the buffer meets its start.
LeAudioScenario::LeAudioScenario(ImageBoard& image, ScenarioOptions options)
    : image_(image), opt_(std::move(options))
{
  const int rate = (int)sampling_rate_hz(opt_.phone);
  const int frame_us = opt_.phone.frame_dur == 0 ? 7500 : 10000;
  if (opt_.input.empty()) {
    opt_.input = two_tone((uint32_t)rate, (uint32_t)rate);
  }
  source_ = std::make_unique<peers::Lc3PcmSource>(rate, frame_us, opt_.input);
}

// Maps the codec configuration's frequency code to Hz. Codes not listed give 16 kHz. The encoder
// and the check of an input file both ask here, which keeps them in agreement.
uint32_t LeAudioScenario::sampling_rate_hz(const peers::LeAudioPhone::Config& phone)
{
  switch (phone.sampling_freq) {
  case 5:
    return 24000;
  case 6:
    return 32000;
  case 8:
    return 48000;
  default:
    return 16000;
  }
}

// Each tone has an amplitude of 0.25, so the sum stays within half of full scale and the
// conversion to 16 bits cannot overflow.
std::vector<int16_t> LeAudioScenario::two_tone(uint32_t rate_hz, uint32_t samples)
{
  std::vector<int16_t> pcm(samples);
  for (uint32_t n = 0; n < samples; n++) {
    double v = 0;
    for (double hz : kToneHz) {
      v += 0.25 * std::sin(2.0 * M_PI * hz * n / rate_hz);
    }
    pcm[n] = (int16_t)std::lround(v * 32767.0);
  }
  return pcm;
}

uint8_t LeAudioScenario::loss_status(uint32_t i, double percent)
{
  if (percent <= 0) {
    return 0;
  }
  // Evenly spread: SDU i is hit when the running share crosses a whole SDU;
  // hits alternate between lost and invalid.
  const auto hits = [percent](uint32_t n) { return (uint64_t)std::floor(n * percent / 100.0); };
  // At 10 percent, hits() goes from 0 to 1 at i = 9, which is lost (2), and from 1 to 2 at i = 19,
  // which is invalid (1). The result depends only on i and the percentage, so runs repeat exactly.
  if (hits(i + 1) == hits(i)) {
    return 0;
  }
  return hits(i + 1) % 2 == 1 ? 2 : 1;
}

void LeAudioScenario::say(const std::string& line)
{
  if (on_line) {
    on_line(line);
  }
}

// Returns false so that callers can return it directly. The first reason is kept, because later
// failures usually follow from it, and a run cut short by its time limit records none.
bool LeAudioScenario::fail(const std::string& what)
{
  if (cut_short_) {
    return false;
  }
  if (failure_.empty()) {
    failure_ = what;
  }
  say("phone> failed: " + what);
  return false;
}

bool LeAudioScenario::step(const std::string& name)
{
  say("phone> " + prefix_ + name);
  if (on_step) {
    on_step(prefix_ + name);
  }
  return !stopped_;
}

bool LeAudioScenario::fault_pending() const
{
  return opt_.radio_fault_at_ms && !fault_done_;
}

// Runs the image for d, in slices that stop at whatever comes first. From 100 ms with d = 30 ms
// and a fault at 110 ms it runs to 110, silences the radio, then runs on to 130. False means that
// nothing may run any more: the image stopped or end_at was reached.
bool LeAudioScenario::advance(Time d)
{
  if (stopped_) {
    return false;
  }
  Time end = image_.board.now() + d;
  if (opt_.end_at != 0 && end > opt_.end_at) {
    end = opt_.end_at;
  }
  for (;;) {
    Time next = end;
    const Time fault_at = opt_.radio_fault_at_ms ? *opt_.radio_fault_at_ms * kMs : 0;
    const Time disc_at = opt_.disconnect_at_ms ? *opt_.disconnect_at_ms * kMs : 0;
    // A time already past is raised to now, so the event happens at once and the clock is never
    // asked to go back.
    if (fault_pending() && fault_at < next) {
      next = std::max(fault_at, image_.board.now());
    }
    if (opt_.disconnect_at_ms && !disconnect_done_ && disc_at < next) {
      next = std::max(disc_at, image_.board.now());
    }
    if (next > image_.board.now()) {
      last_ = image_.resume(next);
      if (last_.reason != StopReason::TimeLimit) {
        stopped_ = true;
        return fail(std::string("the image stopped: ") + to_string(last_.reason) + " " + last_.message);
      }
    }
    if (fault_pending() && image_.board.now() >= fault_at) {
      fault_done_ = true;
      say("phone> the radio core goes silent");
      image_.silence_radio();
    }
    // The flag is set before disconnect(), because a settle during that call would enter advance()
    // again. It is set even if there is no link to lose, and the request is then spent.
    if (opt_.disconnect_at_ms && !disconnect_done_ && image_.board.now() >= disc_at) {
      disconnect_done_ = true;
      if (image_.phone() != nullptr && phone().connected() && !image_.radio_silent()) {
        say("phone> the link is lost");
        adv_mark_ = image_.commands().size();
        phone().disconnect();
      }
    }
    if (image_.board.now() >= end) {
      if (opt_.end_at != 0 && end >= opt_.end_at) {
        stopped_ = true;
        cut_short_ = true;
        return false;
      }
      return true;
    }
  }
}

// Checks the condition first and then every 10 ms of virtual time; the last slice is shortened, so
// a limit of 25 ms runs 10, 10 and 5.
bool LeAudioScenario::run_until(const std::function<bool()>& done, Time limit)
{
  const Time end = image_.board.now() + limit;
  while (!done()) {
    if (image_.board.now() >= end || !advance(std::min<Time>(10 * kMs, end - image_.board.now()))) {
      return false;
    }
  }
  return true;
}

bool LeAudioScenario::wait_advertising(Time limit)
{
  // Copied so that a disconnect during the wait, which moves adv_mark_, does not change where this
  // search starts.
  const size_t mark = adv_mark_;
  const bool ok = run_until(
      [this, mark] {
        const auto& c = image_.commands();
        for (size_t i = mark; i < c.size(); i++) {
          if (c[i].opcode == kLeSetExtAdvEnable && !c[i].params.empty() && c[i].params[0] == 1) {
            return true;
          }
        }
        return false;
      },
      limit);
  return ok ? step("advertising") : fail("no advertising");
}

void LeAudioScenario::new_phone()
{
  image_.place_phone(opt_.phone, [this] { (void)advance(kSettle); });
}

bool LeAudioScenario::stream()
{
  // 10000 ms at an interval of 10000 us makes 1000 SDUs. The interval must be at least 1000 us, or
  // the divisor is zero.
  const uint32_t n = opt_.stream_ms / (opt_.phone.sdu_interval_us / 1000);
  // Between SDUs the image runs one SDU interval.
  image_.place_phone_settle([this] { (void)advance((Time)opt_.phone.sdu_interval_us * kUs); });
  uint32_t sent = 0;
  for (uint32_t i = 0; i < n && !stopped_; i++) {
    // Checked before each SDU, which is why they are sent one at a time: the link or the radio may
    // go during the interval before. Ending early is not an error here.
    if (!phone().cis_up() || image_.radio_silent()) {
      break;
    }
    if (cut_ != Cut::None && i == cut_at_sdu_) {
      if (cut_ == Cut::LinkLost) {
        say("phone> the link is lost");
        adv_mark_ = image_.commands().size();
        phone().disconnect();
      } else {
        say("phone> the radio core goes silent");
        image_.silence_radio();
      }
      cut_ = Cut::None;
      break;
    }
    const uint8_t status = loss_status(i, opt_.lose_percent);
    std::vector<uint8_t> frame = source_->next(opt_.phone.octets);
    sdus_.push_back({image_.board.now(), session_, i, status, frame});
    phone().stream(
        1, [&frame](uint32_t, uint16_t) { return frame; }, [status](uint32_t) { return status; });
    sent++;
  }
  // Puts the longer wait back; the control procedures that follow need it for the device's
  // answers.
  image_.place_phone_settle([this] { (void)advance(kSettle); });
  return step("stream " + std::to_string(session_) + " ended after " + std::to_string(sent) + " SDUs");
}

// One connection from advertising to streaming. pair makes a new bond, otherwise the stored one is
// used; end_it closes the stream and link in order, otherwise the link is left up. A stream that
// lost its link or radio still returns true, and the caller looks at the radio to decide what
// follows.
bool LeAudioScenario::session(bool pair, bool end_it)
{
  if (!wait_advertising(kAdvertisingWait)) {
    return false;
  }
  phone().connect();
  phone().data_length_change(251, 2120, 251, 2120);
  if (!step("connected")) {
    return false;
  }
  if (pair) {
    if (!phone().pair()) {
      return fail("pairing");
    }
    if (!step("paired")) {
      return false;
    }
  } else {
    if (!phone().encrypt()) {
      return fail("encryption with the bond's key");
    }
    if (!step("encrypted with the bond")) {
      return false;
    }
  }
  if (!phone().discover()) {
    return fail("discovery");
  }
  phone().enable_notifications();
  if (!step("discovered")) {
    return false;
  }
  // An ASE control point answer holds opcode, count, ASE id, response code and reason, so byte 3
  // at zero means accepted.
  const auto ok = [](const peers::LeAudioPhone::Bytes& rsp) { return rsp.size() >= 5 && rsp[3] == 0; };
  if (!ok(phone().configure_codec(kAseId)) || !step("codec configured")) {
    return fail("codec configuration");
  }
  if (!ok(phone().configure_qos(kAseId)) || !step("QoS configured")) {
    return fail("QoS configuration");
  }
  if (!ok(phone().enable(kAseId)) || !step("enabled")) {
    return fail("enable");
  }
  phone().create_cis();
  if (!run_until(
          [this] {
            for (uint16_t op : phone().answered()) {
              if (op == kLeSetupIsoDataPath) {
                return true;
              }
            }
            return false;
          },
          kSec) ||
      !step("CIS up")) {
    return fail("CIS");
  }
  // Advertising comes again only after this link ends, however it ends.
  adv_mark_ = image_.commands().size();
  if (!stream()) {
    return false;
  }
  if (!end_it || image_.radio_silent() || !phone().connected()) {
    return true;
  }
  if (!ok(phone().disable(kAseId)) || !step("disabled")) {
    return fail("disable");
  }
  if (!ok(phone().release(kAseId)) || !step("released")) {
    return fail("release");
  }
  adv_mark_ = image_.commands().size();
  phone().disconnect();
  return step("disconnected");
}

bool LeAudioScenario::run(const ImageBoard::Vector* vectors)
{
  // Boot: the board's low-power start-up alone takes two seconds.
  last_ = image_.boot(vectors, opt_.end_at != 0 ? std::min<Time>(100 * kMs, opt_.end_at) : 100 * kMs);
  if (last_.reason != StopReason::TimeLimit) {
    stopped_ = true;
    return fail(std::string("the image stopped: ") + to_string(last_.reason) + " " + last_.message);
  }
  new_phone();
  if (!step("booted")) {
    return false;
  }
  session_ = 0;
  // With no fault time given, the second session leaves its link up so that the silence below
  // strikes a live connection.
  const bool fault_at_end = !opt_.radio_fault_at_ms;
  if (!session(true, true) && !image_.radio_silent()) {
    return false;
  }
  if (!image_.radio_silent()) {
    session_ = 1;
    if (!session(false, !fault_at_end) && !image_.radio_silent()) {
      return false;
    }
  }
  // A step the silence cut short is not a failure: the recovery follows.
  failure_.clear();
  if (fault_at_end) {
    say("phone> the radio core goes silent");
    image_.silence_radio();
    fault_done_ = true;
  }
  if (image_.radio_silent() || fault_pending()) {
    // Nothing passes while silent: the advertising awaited is the restarted
    // image's.
    adv_mark_ = image_.commands().size();
    // Twice the recovery wait, counted from here: a fault time still ahead must arrive, and the
    // recovery finish, within 60 s.
    if (!run_until([this] { return fault_done_ && !image_.radio_silent(); }, kRecoveryWait + kRecoveryWait)) {
      return fail("no radio recovery");
    }
    if (!step("radio recovered")) {
      return false;
    }
    // The device forgot everything with its profile heap: a new session.
    new_phone();
    session_ = 2;
    if (!session(true, true)) {
      return false;
    }
  }
  for (uint32_t c = 0; c < opt_.soak_cycles && !stopped_; c++) {
    session_ = 3 + c;
    prefix_ = "soak " + std::to_string(c) + " ";
    const uint32_t sdus = opt_.stream_ms / (opt_.phone.sdu_interval_us / 1000);
    // In each group of four cycles the second loses its link and the fourth its radio, both
    // halfway through the stream; the other two end in order.
    cut_ = c % 4 == 1 ? Cut::LinkLost : c % 4 == 3 ? Cut::RadioSilent : Cut::None;
    cut_at_sdu_ = sdus / 2;
    const bool pair = !bonded_;
    if (!session(pair, true) && !image_.radio_silent()) {
      return false;
    }
    failure_.clear();
    bonded_ = true;
    if (image_.radio_silent()) {
      adv_mark_ = image_.commands().size();
      if (!run_until([this] { return !image_.radio_silent(); }, kRecoveryWait + kRecoveryWait)) {
        return fail("no radio recovery");
      }
      if (!step("radio recovered")) {
        return false;
      }
      new_phone();
      // The new phone has no bond with the restarted device, so the next cycle must pair.
      bonded_ = false;
    }
  }
  // Without the prefix the last step is plainly "done", a name the report recognises and leaves
  // out.
  prefix_.clear();
  return advance(kSec) && step("done");
}

}  // namespace sim
