#include "sim/image/br_scenario.h"

#include <algorithm>

namespace sim {
namespace {

// What a phone step lets the device answer in.
constexpr Time kSettle = 5 * kMs;
constexpr Time kPageScanWait = 10 * kSec;
constexpr Time kStreamSetupWait = 5 * kSec;

}  // namespace

MediaScenario::MediaScenario(ImageBoard& image, MediaScenarioOptions options) : image_(image), opt_(options) {}

MediaScenario::~MediaScenario() {
  a2dp_.reset();
  link_.reset();
}

void MediaScenario::say(const std::string& line) {
  if (on_line) {
    on_line(line);
  }
}

bool MediaScenario::fail(const std::string& what) {
  if (cut_short_) {
    return false;
  }
  if (failure_.empty()) {
    failure_ = what;
  }
  say("phone> failed: " + what);
  return false;
}

bool MediaScenario::step(const std::string& name) {
  say("phone> " + name);
  if (on_step) {
    on_step(name);
  }
  return !stopped_;
}

bool MediaScenario::advance(Time d) {
  if (stopped_) {
    return false;
  }
  Time end = image_.board.now() + d;
  if (opt_.end_at != 0 && end > opt_.end_at) {
    end = opt_.end_at;
  }
  if (end > image_.board.now()) {
    const RunResult r = image_.resume(end);
    if (r.reason != StopReason::TimeLimit) {
      stopped_ = true;
      return fail(std::string("the image stopped: ") + to_string(r.reason) + " " + r.message);
    }
  }
  if (opt_.end_at != 0 && image_.board.now() >= opt_.end_at) {
    stopped_ = true;
    cut_short_ = true;
    return false;
  }
  return true;
}

bool MediaScenario::run_until(const std::function<bool()>& done, Time limit) {
  const Time end = image_.board.now() + limit;
  while (!done()) {
    if (image_.board.now() >= end || !advance(std::min<Time>(10 * kMs, end - image_.board.now()))) {
      return false;
    }
  }
  return true;
}

bool MediaScenario::run(const ImageBoard::Vector* vectors) {
  const RunResult r =
      image_.boot(vectors, opt_.end_at != 0 ? std::min<Time>(100 * kMs, opt_.end_at) : 100 * kMs);
  if (r.reason != StopReason::TimeLimit) {
    stopped_ = true;
    return fail(std::string("the image stopped: ") + to_string(r.reason) + " " + r.message);
  }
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
  tone_ = std::make_unique<peers::SbcTone>(peers::SbcToneConfig{}, opt_.left_hz, opt_.right_hz, opt_.amplitude);
  a2dp_ = std::make_unique<peers::A2dpSourcePhone>(*link_, [this] { return tone_->next(); });
  a2dp_->connect();
  if (!run_until([this] { return a2dp_->state() == peers::A2dpSourcePhone::State::Streaming ||
                                 a2dp_->state() == peers::A2dpSourcePhone::State::Failed; },
                 kStreamSetupWait) ||
      a2dp_->state() != peers::A2dpSourcePhone::State::Streaming) {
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
  if (!run_until([this] { return a2dp_->state() == peers::A2dpSourcePhone::State::Open; }, kSec)) {
    return fail("suspend");
  }
  if (!step("suspended")) {
    return false;
  }
  a2dp_->close();
  if (!advance(100 * kMs) || !step("closed")) {
    return false;
  }
  link_->disconnect();
  if (!advance(500 * kMs) || !step("disconnected")) {
    return false;
  }
  if (!link_->faults().empty()) {
    return fail("the phone found a fault: " + link_->faults().front());
  }
  return advance(kSec) && step("done");
}

}  // namespace sim
