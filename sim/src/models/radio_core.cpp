/*
 * Simulates the radio coprocessor as a state machine driven by power and mailbox callbacks and by
 * delayed events on the board clock. A power request leads from Off through Powering and Booting
 * to Running; loss of power cancels what is pending and returns to Off. Mailbox words are gathered
 * into messages, which set the crystal and shared-memory state and get delayed answers. Once a
 * shared-memory window is agreed, packets arrive over the RPMsg link and go to the HCI handler, an
 * echo or the system-request handler.
 */
#include "sim/models/radio_core.h"

#include "hw/memory.h"

#include <algorithm>
#include <cstring>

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
    // One pending take event serves any number of writes, since take_words drains the FIFO. Words
    // written during Booting stay queued until the boot step takes them.
    if (state_ == State::Running && !board_.clock().scheduled(take_event_)) {
      take_event_ = board_.clock().after(config_.take, [this] { take_words(); });
    }
  });
  link_.kick_host = [this] {
    if (!mailbox_.d2m_contains(kKickFromRadio)) {
      (void)mailbox_.radio_send({kKickFromRadio});
    }
  };
  link_.on_message = [this](const std::vector<uint8_t>& packet) { on_packet(packet); };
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

void RadioCore::forget_history() {
  messages_.clear();
  // Only ids that are no longer scheduled are dropped; pending ones must stay, or cancel_all could
  // not stop them at power loss.
  answers_.erase(std::remove_if(answers_.begin(), answers_.end(),
                                [this](Clock::EventId id) { return !board_.clock().scheduled(id); }),
                 answers_.end());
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
  // step_ holds whichever of the two nested delays is pending, so cancel_all can stop the start-up
  // at either stage.
  step_ = board_.clock().after(config_.power_up, [this] {
    power_.set_cm4_power_state(1);
    state_ = State::Booting;
    ++boots_;
    // A new life: what an earlier one left in flight is gone.
    mailbox_.clear_fifos();
    partial_.clear();
    step_ = board_.clock().after(config_.boot, [this] {
      // Without this flag the core stays in Booting and takes no mailbox words.
      if (!config_.raise_ipcinit) {
        return;
      }
      state_ = State::Running;
      mailbox_.raise_ipcinit();
      // Words that came in during boot scheduled no event, so they are taken here.
      take_words();
    });
  });
}

void RadioCore::power_lost() {
  cancel_all();
  state_ = State::Off;
  xtal_on_ = false;
  partial_.clear();
  link_.detach();
  power_.set_cm4_power_state(0);
}

void RadioCore::take_words() {
  while (auto w = mailbox_.radio_receive()) {
    partial_.push_back(*w);
    // A parameter count beyond the FIFO would never complete: cap it.
    size_t params = partial_.size() >= 2 ? std::min<size_t>(partial_[1], Mailbox::kFifoWords - 2) : 0;
    // A counted message needs its signal, its count and that many parameters: {signal, 3} waits
    // for 5 words in all. With only the signal present the need is 2, so the loop goes on to fetch
    // the count. An incomplete message stays in partial_ for the next call.
    size_t need = has_count_word(partial_[0]) ? 2 + params : 1;
    if (partial_.size() >= need) {
      std::vector<uint32_t> msg;
      // The swap empties partial_ before handling, so the next word starts a new message.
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
      agree_window(shm_config_);
      answer_later(kShmCfgRsp);
      break;
    case kKick:
      later(config_.rpmsg_delay, [this] { link_.on_kick(); });
      break;
    default:
      break;  // unknown words: recorded only
  }
}

void RadioCore::later(Time dt, std::function<void()> fn) {
  answers_.push_back(board_.clock().after(dt, std::move(fn)));
}

void RadioCore::agree_window(const std::vector<uint32_t>& params) {
  if (params.size() < 2) {
    link_faults_.push_back("shared-memory configuration without address and size");
    link_.detach();
    return;
  }
  const uint32_t buffer_size = params.size() >= 3 ? params[2] : config_.default_buffer_size;
  const uintptr_t addr = params[0];
  const size_t size = params[1];
  // The window must be host memory of the shared section.
  const uintptr_t begin = zv_mem_shared_begin(), end = zv_mem_shared_end();
  auto layout = RpmsgRemote::layout(addr, size, buffer_size);
  // Comparing size with end - addr, once addr is known to lie inside, avoids the overflow that
  // addr + size could hit.
  if (addr < begin || addr > end || size > end - addr || !layout) {
    link_faults_.push_back("shared-memory window the radio core cannot use");
    link_.detach();
    return;
  }
  link_.attach(*layout);
}

void RadioCore::on_packet(const std::vector<uint8_t>& packet) {
  const uint8_t type = packet[0];
  if ((type >= 1 && type <= 5) || type == 16 || type == 17) {
    h4_received_.push_back(packet);
    // A tap that returns false consumes the packet: it stays in the record but reaches neither the
    // HCI handler nor the echo.
    if (h4_tap_ && !h4_tap_(false, packet)) {
      return;
    }
    if (hci_ != nullptr) {
      hci_->on_h4(packet);
    } else if (config_.h4_echo) {
      (void)send_packet(packet);
    }
    return;
  }
  if (type == kSysRequest) {
    on_system_request(packet);
    return;
  }
  other_packets_.push_back(packet);
}

void RadioCore::on_system_request(const std::vector<uint8_t>& packet) {
  system_requests_.push_back(packet);
  if (packet.size() < 4) {
    link_faults_.push_back("system request shorter than its header");
    return;
  }
  const uint8_t opcode = packet[1];
  uint16_t size = 0;
  std::memcpy(&size, &packet[2], 2);
  uint8_t status = 0;
  // The body starts after four bytes: type, opcode and a 16-bit size. A packet of 5 bytes must
  // therefore carry size 1.
  if (size != packet.size() - 4) {
    link_faults_.push_back("system request whose size disagrees with its length");
    status = 1;
  } else if (opcode == kOpSetMode && size == 1) {
    opmodes_.push_back(packet[4]);
  } else if (opcode == kOpSetRfTrim && size == kRfTrimBytes) {
    rf_trim_.assign(packet.begin() + 4, packet.end());
  } else if (opcode > kOpSetRfTrim || opcode == kOpSetMode || opcode == kOpSetRfTrim) {
    // Set-mode and RF-trim requests land here when their size is wrong, as does any opcode above
    // kOpSetRfTrim. The other lower opcodes keep status 0.
    link_faults_.push_back("system request with an unknown opcode or body");
    status = 1;
  }
  if (!config_.answer_system) {
    return;
  }
  // Register reads answer {status, address, value}, memory reads {status,
  // address, size, data[128]}, the rest {status}.
  std::vector<uint8_t> body = {status};
  if (opcode == 1) {
    body.resize(9, 0);
  } else if (opcode == 3) {
    body.resize(134, 0);
  }
  // The size goes out low byte first: a 134-byte body gives 134, 0.
  std::vector<uint8_t> answer = {kSysResponse, config_.system_answer_opcode.value_or(opcode),
                                 static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
  answer.insert(answer.end(), body.begin(), body.end());
  later(config_.system_answer, [this, answer] { (void)send_packet(answer); });
}

void RadioCore::answer_later(uint32_t word) {
  if (!config_.answer_requests) {
    return;
  }
  answers_.push_back(board_.clock().after(config_.answer, [this, word] { (void)mailbox_.radio_send({word}); }));
}

}  // namespace sim
