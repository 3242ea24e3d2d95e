/*
 * Runs scheduled callbacks in order of time, and those due at the same time in the order they were
 * scheduled, moving the clock to each one's time first.
 */
#include "sim/clock.h"

namespace sim {

Clock::EventId Clock::at(Time t, Callback fn) {
  if (t < now_) {
    t = now_;
  }
  EventId id = ++seq_;
  queue_.emplace(Key{t, id}, std::move(fn));
  index_.emplace(id, t);
  return id;
}

bool Clock::cancel(EventId id) {
  auto it = index_.find(id);
  if (it == index_.end()) {
    return false;
  }
  queue_.erase(Key{it->second, id});
  index_.erase(it);
  return true;
}

std::optional<Time> Clock::next_time() const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  return queue_.begin()->first.first;
}

void Clock::advance_to(Time t) {
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    // The event leaves both containers before its callback runs, so the callback can schedule or
    // cancel others; new ones due by t still run in this loop.
    auto node = queue_.extract(queue_.begin());
    index_.erase(node.key().second);
    if (node.key().first > now_) {
      now_ = node.key().first;
    }
    ++fired_;
    node.mapped()();
  }
  if (t > now_) {
    now_ = t;
  }
}

}  // namespace sim
