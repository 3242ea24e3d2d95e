/*
 * Plays the phone's side of a Bluetooth session against a simulated firmware image and reports
 * each phase as a named step. The shared base boots the image, waits for page scan, connects and
 * pairs, then hands over to session(), where one scenario streams audio to the device and the
 * other holds a hands-free call. Simulated time moves on through advance(), which also notices
 * when the image stops or the configured end time is reached. Both outcomes are remembered in
 * shared flags, so the chain of boolean results unwinds without further steps. The link is created
 * only after boot, and the profile objects are built on top of it.
 */
#include "sim/image/br_scenario.h"

#include <sbc/sbc.h>

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// What a phone step lets the device answer in.
constexpr Time kSettle = 5 * kMs;
// Both waits are limits in simulated time; run_until() returns earlier once its condition holds.
constexpr Time kPageScanWait = 10 * kSec;
constexpr Time kSetupWait = 5 * kSec;
// An mSBC packet on the synchronous link: the H2 header, the 57-byte frame
// (its sync word first), a pad byte; 120 samples at 16 kHz.
constexpr size_t kMsbcFrame = 57;
constexpr size_t kMsbcSamples = 120;
constexpr uint8_t kMsbcSync = 0xAD;

}  // namespace

BrScenario::~BrScenario() = default;

void BrScenario::say(const std::string& line) {
  if (on_line) {
    on_line(line);
  }
}

// Returns false in each case so that callers can write "return fail(...)". The first failure is
// kept, since later ones are often consequences: if the image stops during a wait, the stop is
// recorded and the caller's "no page scan" does not replace it. After a cut at the end time
// nothing is recorded.
bool BrScenario::fail(const std::string& what) {
  if (cut_short_) {
    return false;
  }
  if (failure_.empty()) {
    failure_ = what;
  }
  say("phone> failed: " + what);
  return false;
}

// Returns false once the scenario has stopped, which lets callers join it to advance() with && and
// leave at the first false.
bool BrScenario::step(const std::string& name) {
  say("phone> " + name);
  if (on_step) {
    on_step(name);
  }
  return !stopped_;
}

// Runs the image for d, clipped to end_at_, where 0 means no end. With end_at_ at 3000 ms and the
// clock at 2900 ms, a request for 500 ms resumes for 100 ms, marks the run as cut short and
// returns false.
bool BrScenario::advance(Time d) {
  if (stopped_) {
    return false;
  }
  Time end = image_.board.now() + d;
  if (end_at_ != 0 && end > end_at_) {
    end = end_at_;
  }
  if (end > image_.board.now()) {
    const RunResult r = image_.resume(end);
    // Reaching the time limit is the normal way back from resume(); any other reason means the
    // image itself stopped.
    if (r.reason != StopReason::TimeLimit) {
      stopped_ = true;
      return fail(std::string("the image stopped: ") + to_string(r.reason) + " " + r.message);
    }
  }
  if (end_at_ != 0 && image_.board.now() >= end_at_) {
    stopped_ = true;
    // Must be set before returning, because callers answer this false with fail(), which would
    // otherwise report the planned end as an error.
    cut_short_ = true;
    return false;
  }
  return true;
}

// Tests the condition before time moves, so one that already holds costs nothing, and then between
// slices of at most 10 ms. A limit of 25 ms is run as 10, 10 and 5, with a last test after the
// final slice.
bool BrScenario::run_until(const std::function<bool()>& done, Time limit) {
  const Time end = image_.board.now() + limit;
  while (!done()) {
    if (image_.board.now() >= end || !advance(std::min<Time>(10 * kMs, end - image_.board.now()))) {
      return false;
    }
  }
  return true;
}

bool BrScenario::disconnect() {
  link_->disconnect();
  if (!advance(500 * kMs) || !step("disconnected")) {
    return false;
  }
  // Faults gathered by the link are looked at only here, so a session whose steps all passed can
  // still fail at its end.
  if (!link_->faults().empty()) {
    return fail("the phone found a fault: " + link_->faults().front());
  }
  return true;
}

bool BrScenario::run(const ImageBoard::Vector* vectors) {
  // Boot gets 100 ms, or less if the end time comes sooner.
  const RunResult r = image_.boot(vectors, end_at_ != 0 ? std::min<Time>(100 * kMs, end_at_) : 100 * kMs);
  if (r.reason != StopReason::TimeLimit) {
    stopped_ = true;
    return fail(std::string("the image stopped: ") + to_string(r.reason) + " " + r.message);
  }
  // The link's callback lets the image run for kSettle. Its result can be dropped because a stop
  // stays in stopped_ and makes the next step() return false.
  link_ = std::make_unique<peers::BrPhoneLink>(image_.board, image_.radio, image_.hci, [this] { (void)advance(kSettle); });
  if (!step("booted")) {
    return false;
  }
  if (!run_until([this] { return link_->page_scan_on(); }, kPageScanWait)) {
    return fail("no page scan");
  }
  if (!step("page scan on")) {
    return false;
  }
  if (!link_->connect()) {
    return fail("the device did not accept the page");
  }
  if (!step("connected")) {
    return false;
  }
  if (!link_->pair()) {
    return fail("pairing");
  }
  if (!step("paired")) {
    return false;
  }
  return session() && advance(kSec) && step("done");
}

// ---- dualmode_media_fw ---------------------------------------------------------------------

MediaScenario::MediaScenario(ImageBoard& image, MediaScenarioOptions options)
    : BrScenario(image, options.end_at), opt_(options) {}

MediaScenario::~MediaScenario() {
  // a2dp_ was built on *link_, so it goes before the link.
  a2dp_.reset();
  link_.reset();
}

bool MediaScenario::session() {
  using State = peers::A2dpSourcePhone::State;
  tone_ = std::make_unique<peers::SbcTone>(peers::SbcToneConfig{}, opt_.left_hz, opt_.right_hz, opt_.amplitude);
  a2dp_ = std::make_unique<peers::A2dpSourcePhone>(*link_, [this] { return tone_->next(); });
  a2dp_->connect();
  // Failed also ends the wait, so a refused set-up is reported at once instead of after
  // kSetupWait; the second test then tells the two states apart.
  if (!run_until([this] { return a2dp_->state() == State::Streaming || a2dp_->state() == State::Failed; },
                 kSetupWait) ||
      a2dp_->state() != State::Streaming) {
    return fail("A2DP stream set-up: " + a2dp_->failure());
  }
  if (!a2dp_->sdp_found_sink()) {
    return fail("no audio sink record in the device's SDP");
  }
  if (!step("streaming")) {
    return false;
  }
  if (!advance(static_cast<Time>(opt_.stream_ms) * kMs)) {
    return false;
  }
  if (!step("stream ended after " + std::to_string(a2dp_->sent().size()) + " packets")) {
    return false;
  }
  a2dp_->suspend();
  if (!run_until([this] { return a2dp_->state() == State::Open; }, kSec)) {
    return fail("suspend");
  }
  if (!step("suspended")) {
    return false;
  }
  a2dp_->close();
  if (!advance(100 * kMs) || !step("closed")) {
    return false;
  }
  return disconnect();
}

// ---- handsfree_fw --------------------------------------------------------------------------

CallScenario::CallScenario(ImageBoard& image, CallScenarioOptions options)
    : BrScenario(image, options.end_at), opt_(options) {
  const double hz = opt_.mic_hz, amplitude = opt_.mic_amplitude, rate = opt_.mic_rate_hz;
  // The sample depends on the frame index alone, so no phase is carried between calls: at 1000 Hz
  // and a rate of 16000, frame 4 is a quarter period and gives the full amplitude. The values are
  // captured as copies, leaving the source independent of this object.
  image_.pdm.set_source(std::make_shared<GeneratorSource>([hz, amplitude, rate](uint64_t frame, uint32_t) {
    return static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(frame) / rate)));
  }));
}

CallScenario::~CallScenario() {
  gw_.reset();
  link_.reset();
}

// Rebuilds the microphone signal from the received packets. A packet that cannot be decoded counts
// in bad_ and adds 120 zero samples, so packet n still starts at sample 120 * n.
void CallScenario::decode_uplink() {
  uplink_.clear();
  bad_ = 0;
  sbc_t sbc;
  if (sbc_init_msbc(&sbc, 0) != 0) {
    return;
  }
  std::vector<int16_t> pcm(kMsbcSamples);
  for (const peers::HfpGateway::Packet& p : gw_->sco_in()) {
    size_t written = 0;
    // The size test comes first and guards the indexed reads. It asks for 2 + 57 = 59 bytes, so a
    // packet without the pad byte is accepted. Sizes passed to and from sbc_decode are in bytes:
    // 120 samples are 240.
    const bool framed = p.data.size() >= 2 + kMsbcFrame && p.data[0] == 0x01 && p.data[2] == kMsbcSync;
    if (!framed || sbc_decode(&sbc, p.data.data() + 2, kMsbcFrame, pcm.data(), pcm.size() * 2, &written) <= 0 ||
        written != pcm.size() * 2) {
      bad_++;
      std::fill(pcm.begin(), pcm.end(), 0);
    }
    uplink_.insert(uplink_.end(), pcm.begin(), pcm.end());
  }
  sbc_finish(&sbc);
}

bool CallScenario::session() {
  gw_ = std::make_unique<peers::HfpGateway>(*link_, peers::HfpGateway::Options{});
  gw_->connect();
  if (!run_until([this] { return gw_->slc(); }, kSetupWait)) {
    return fail("no service level connection");
  }
  if (!step("service level connection")) {
    return false;
  }
  gw_->ring("5551234");
  if (!advance(500 * kMs) || !step("ringing")) {
    return false;
  }
  gw_->answer();
  if (!run_until([this] { return gw_->in_call() && gw_->audio(); }, kSetupWait)) {
    return fail("the answered call's audio");
  }
  if (gw_->codec() != 2) {
    return fail("the call is not in mSBC (codec " + std::to_string(gw_->codec()) + ")");
  }
  if (!step("call up in mSBC")) {
    return false;
  }
  if (!advance(static_cast<Time>(opt_.call_ms) * kMs)) {
    return false;
  }
  if (!step("call ended after " + std::to_string(gw_->sco_sent()) + " packets sent, " +
            std::to_string(gw_->sco_in().size()) + " received")) {
    return false;
  }
  gw_->hang_up();
  if (!advance(200 * kMs) || !step("hung up")) {
    return false;
  }
  // Decoded before the disconnect, so the samples are there even if that last phase fails.
  decode_uplink();
  return disconnect();
}

}  // namespace sim
