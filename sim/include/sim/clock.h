// Virtual time of the simulated board: a nanosecond clock and the queue of
// model events. Time moves only when the simulated CPU lets it (register
// accesses, busy-waits, sleep); events due at the same instant run in the
// order they were scheduled, so a run is reproducible byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace sim {

using Time = uint64_t;  // nanoseconds since power-on

constexpr Time kNs = 1;
constexpr Time kUs = 1000;
constexpr Time kMs = 1000 * kUs;
constexpr Time kSec = 1000 * kMs;
constexpr Time kForever = ~Time{0};

class Clock {
 public:
  using EventId = uint64_t;
  using Callback = std::function<void()>;

  Time now() const { return now_; }

  // Schedules fn at absolute time t (not before now). Returns an id for cancel.
  EventId at(Time t, Callback fn);
  EventId after(Time dt, Callback fn) { return at(now_ + dt, std::move(fn)); }
  // Returns false when the event already ran or was cancelled.
  bool cancel(EventId id);
  bool scheduled(EventId id) const { return index_.count(id) != 0; }

  std::optional<Time> next_time() const;
  bool due() const { return !queue_.empty() && queue_.begin()->first.first <= now_; }

  // Moves time to t, running each event due on the way at its own time.
  void advance_to(Time t);
  void advance(Time dt) { advance_to(now_ + dt); }
  // Runs the events due now.
  void run_due() { advance_to(now_); }

  size_t pending_events() const { return queue_.size(); }
  // Events run so far.
  uint64_t fired() const { return fired_; }

 private:
  using Key = std::pair<Time, uint64_t>;
  Time now_ = 0;
  uint64_t seq_ = 0;
  uint64_t fired_ = 0;
  std::map<Key, Callback> queue_;
  std::unordered_map<EventId, Time> index_;
};

}  // namespace sim
