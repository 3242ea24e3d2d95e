#include "sim/models/radio_core.h"

#include <algorithm>

namespace sim {

RadioCore::RadioCore(Board& board, PowerControl& power, Mailbox& mailbox)
    : RadioCore(board, power, mailbox, Config{}) {}

RadioCore::RadioCore(Board& board, PowerControl& power, Mailbox& mailbox, const Config& config)
    : board_(board), power_(power), mailbox_(mailbox), config_(config) {
  power_.on_cm4_request([this] { power_request(); });
  power_.on_dev_status([this](uint32_t status) {
    if ((status & PowerControl::kNetaol) == 0 && state_ != State::Off) {
      power_lost();
    }
  });
  mailbox_.on_m2d_write([this] {
    if (state_ == State::Running && !board_.clock().scheduled(take_event_)) {
      take_event_ = board_.clock().after(config_.take, [this] { take_words(); });
    }
  });
}

RadioCore::~RadioCore() { cancel_all(); }

void RadioCore::cancel_all() {
  board_.clock().cancel(step_);
  board_.clock().cancel(take_event_);
  for (Clock::EventId id : answers_) {
    board_.clock().cancel(id);
  }
  answers_.clear();
}

size_t RadioCore::count(uint32_t signal) const {
  return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                           [signal](const std::vector<uint32_t>& m) { return m[0] == signal; }));
}

void RadioCore::power_request() {
  if (state_ != State::Off || !power_.dev_powered(PowerControl::kNetaol)) {
    return;
  }
  state_ = State::Powering;
  step_ = board_.clock().after(config_.power_up, [this] {
    power_.set_cm4_power_state(1);
    state_ = State::Booting;
    ++boots_;
    // A new life: what an earlier one left in flight is gone.
    mailbox_.clear_fifos();
    partial_.clear();
    step_ = board_.clock().after(config_.boot, [this] {
      if (!config_.raise_ipcinit) {
        return;
      }
      state_ = State::Running;
      mailbox_.raise_ipcinit();
      take_words();
    });
  });
}

void RadioCore::power_lost() {
  cancel_all();
  state_ = State::Off;
  xtal_on_ = false;
  partial_.clear();
  power_.set_cm4_power_state(0);
}

void RadioCore::take_words() {
  while (auto w = mailbox_.radio_receive()) {
    partial_.push_back(*w);
    // A parameter count beyond the FIFO would never complete: cap it.
    size_t params = partial_.size() >= 2 ? std::min<size_t>(partial_[1], Mailbox::kFifoWords - 2) : 0;
    size_t need = has_count_word(partial_[0]) ? 2 + params : 1;
    if (partial_.size() >= need) {
      std::vector<uint32_t> msg;
      msg.swap(partial_);
      handle(msg);
    }
  }
}

void RadioCore::handle(const std::vector<uint32_t>& msg) {
  messages_.push_back(msg);
  switch (msg[0]) {
    case kXtalOnReq:
      xtal_on_ = true;
      answer_later(kXtalOnRsp);
      break;
    case kXtalOffReq:
      xtal_on_ = false;
      answer_later(kXtalOffRsp);
      break;
    case kXtalCfgReq:
      xtal_config_.assign(msg.begin() + 2, msg.end());
      answer_later(kXtalCfgRsp);
      break;
    case kShmCfgReq:
      shm_config_.assign(msg.begin() + 2, msg.end());
      answer_later(kShmCfgRsp);
      break;
    default:
      break;  // the rpmsg kick and unknown words: recorded only
  }
}

void RadioCore::answer_later(uint32_t word) {
  if (!config_.answer_requests) {
    return;
  }
  answers_.push_back(board_.clock().after(config_.answer, [this, word] { (void)mailbox_.radio_send({word}); }));
}

}  // namespace sim
