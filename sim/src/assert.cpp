// Fatal assertions. Firmware's assert() ends in __assert_func, the C library
// hook of the target's newlib; in sim the glibc hook forwards to it. The
// message keeps the C library's wording; the run stops with it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board.h"

extern "C" __attribute__((noreturn)) void __assert_func(const char* file, int line, const char* func,
                                                        const char* expr) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "assertion \"%s\" failed: file \"%s\", line %d%s%s", expr ? expr : "",
                file ? file : "", line, func ? ", function: " : "", func ? func : "");
  sim::Board* b = sim::Board::current();
  if (!b || b->cpu().on_host()) {
    std::fprintf(stderr, "%s\n", buf);
    std::fflush(stderr);
    std::abort();
  }
  b->cpu().record_assert(sim::AssertInfo{file ? file : "", line, func ? func : "", expr ? expr : "", buf});
  b->cpu().stop_fatal(sim::StopReason::Asserted, buf);
}

extern "C" __attribute__((noreturn)) void __assert_fail(const char* expr, const char* file, unsigned int line,
                                                        const char* func) noexcept {
  __assert_func(file, static_cast<int>(line), func, expr);
}
