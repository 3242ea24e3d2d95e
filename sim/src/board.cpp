#include "sim/board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

Board* Board::claim(Board* b) {
  if (live_) {
    std::fprintf(stderr, "sim: a second board was created while one is alive\n");
    std::abort();
  }
  live_ = b;
  return b;
}

Board::Board(const Options& opts)
    : clock_(), bus_(), cpu_((claim(this), clock_), bus_), itm_(bus_), mram_(bus_, opts.mram_fill) {
  cpu_.set_quantum(opts.access_quantum);
  const char* ff = std::getenv("ZV_SIM_FAST_FORWARD");
  cpu_.set_fast_forward(opts.fast_forward && !(ff && std::strcmp(ff, "0") == 0));
  cpu_.set_default_stack(opts.fiber_stack);
  itm_.set_echo(opts.echo_itm);
}

Board::~Board() {
  // Newest first: a model may hold on to one added before it (a chip
  // attached to its bus master), never the other way round.
  while (!models_.empty()) {
    models_.pop_back();
  }
  live_ = nullptr;
}

void Board::no_board() {
  std::fprintf(stderr, "sim: firmware touched the board but no sim::Board exists\n");
  std::abort();
}

std::optional<AssertInfo> Board::run_expecting_assert(std::function<void()> body, Time limit) {
  RunResult r = cpu_.run(std::move(body), limit);
  if (r.reason != StopReason::Asserted) {
    return std::nullopt;
  }
  return cpu_.last_assert();
}

}  // namespace sim
