// The simulated board: clock, bus, CPU, the debug trace port, MRAM and the
// peripheral models added for a test or an image. One board exists at a time;
// firmware reaches it through the hw/ and cpu/ seams.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/cpu.h"
#include "sim/itm.h"
#include "sim/mram.h"

namespace sim {

// Base of models owned by a board.
class Model {
 public:
  virtual ~Model() = default;
};

class Board {
 public:
  struct Options {
    bool echo_itm = false;
    uint8_t mram_fill = 0xFF;
    Time access_quantum = 10;  // ns per firmware bus access
    // Polling loops on a counter skip ahead (Cpu::bus_read). The environment
    // variable ZV_SIM_FAST_FORWARD=0 turns it off for every board of a
    // process, so that a run can be compared with and without it.
    bool fast_forward = true;
    size_t fiber_stack = 256 * 1024;
  };

  Board() : Board(Options{}) {}
  explicit Board(const Options& opts);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  static Board* current() { return live_; }
  // The live board; aborts with a message when there is none.
  static Board& get() {
    if (!live_) {
      no_board();
    }
    return *live_;
  }

  Clock& clock() { return clock_; }
  Bus& bus() { return bus_; }
  Cpu& cpu() { return cpu_; }
  Itm& itm() { return itm_; }
  Mram& mram() { return mram_; }
  Time now() const { return clock_.now(); }

  RunResult run(std::function<void()> body, Time limit = kForever) {
    return cpu_.run(std::move(body), limit);
  }
  RunResult run_for(Time duration, std::function<void()> body) {
    return cpu_.run(std::move(body), clock_.now() + duration);
  }
  RunResult resume(Time limit = kForever) { return cpu_.resume(limit); }
  RunResult resume_for(Time duration) { return cpu_.resume(clock_.now() + duration); }
  // Runs body expecting a fatal assertion; returns it, or nothing when the
  // body ended any other way.
  std::optional<AssertInfo> run_expecting_assert(std::function<void()> body, Time limit = kForever);

  // Adds a model the board owns and destroys before its core parts, newest
  // first (so a model may refer to the models added before it).
  template <class M, class... Args>
  M& add(Args&&... args) {
    auto p = std::make_unique<M>(std::forward<Args>(args)...);
    M& ref = *p;
    models_.push_back(std::move(p));
    return ref;
  }
  // The first model of type M, or null.
  template <class M>
  M* find() {
    for (auto& m : models_) {
      if (auto* p = dynamic_cast<M*>(m.get())) {
        return p;
      }
    }
    return nullptr;
  }

 private:
  Clock clock_;
  Bus bus_;
  Cpu cpu_;
  Itm itm_;
  Mram mram_;
  std::vector<std::unique_ptr<Model>> models_;
  static inline Board* live_ = nullptr;
  [[noreturn]] static void no_board();
  static Board* claim(Board* b);
};

}  // namespace sim
