#include "sim/image/image_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
// The chip's INFO1: trim version 2 (revision 0x11, trim word 2), power-state-0
// trims 0x14A.
constexpr uint32_t kTrimVersion = 2;
constexpr uint32_t kPowerTrims = 0x0000014Au;
// A dual-mode radio image, version 1.2.3, that reads its buffer size from the
// shared-memory agreement, in MRAM from 0x00500000 to 0x0057FFFF.
constexpr uint32_t kRadioImageWord0 = 0x00010300u;
constexpr uint32_t kRadioImageVersion = 0x01020003u;
constexpr uint32_t kRadioImageBegin = 0x00500000u;
constexpr uint32_t kRadioImageEnd = 0x0057FFFFu;
constexpr Time kDefaultRun = 10 * kSec;
// The board's start-up waits this long after reset before it powers the radio
// core and starts the application (the BSP's low-power start-up).
constexpr Time kStartupDelay = 2 * kSec;
// The longest run: 2^32 - 1 ms (some 49 days of virtual time).
constexpr uint64_t kMaxRunMs = 0xFFFFFFFFu;

void usage(FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s [--time-ms N]\n"
               "  --time-ms N   run for N ms of virtual time, 1 to %llu (10000 by default)\n"
               "  --help        this text\n",
               program, static_cast<unsigned long long>(kMaxRunMs));
}
}  // namespace

bool parse_number(const char* text, uint64_t max, uint64_t* value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (max - digit) / 10) {
      return false;
    }
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

ImageBoard::ImageBoard(const ImageConfig& config, const Board::Options& options) : board(options) {
  info.set_trim_version(kTrimVersion, 0);
  info.set_power_trims(kPowerTrims);
  info.set_radio_image({kRadioImageWord0, kRadioImageVersion, kRadioImageBegin, kRadioImageEnd});
  radio.config().default_buffer_size = config.radio_buffer_size;
}

RunResult ImageBoard::boot(const Vector* vectors, Time limit) {
  return board.run(
      [vectors] {
        Cpu& cpu = Board::get().cpu();
        cpu.write(0xD08u, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vectors)), 4);
        cpu.set_sp_reg(0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vectors[0])));
        vectors[1]();
      },
      limit);
}

int run_image(int argc, char** argv, const ImageConfig& config, const ImageBoard::Vector* vectors) {
  Time run_for = kDefaultRun;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      usage(stdout, argv[0]);
      return 0;
    }
    if (std::strcmp(arg, "--time-ms") == 0) {
      uint64_t ms = 0;
      if (i + 1 >= argc || !parse_number(argv[i + 1], kMaxRunMs, &ms) || ms == 0) {
        std::fprintf(stderr, "%s: --time-ms takes a whole number of milliseconds from 1 to %llu, not \"%s\"\n",
                     argv[0], static_cast<unsigned long long>(kMaxRunMs), i + 1 < argc ? argv[i + 1] : "");
        return 2;
      }
      ++i;
      run_for = static_cast<Time>(ms) * kMs;
    } else {
      std::fprintf(stderr, "%s: unknown option \"%s\"\n", argv[0], arg);
      usage(stderr, argv[0]);
      return 2;
    }
  }
  Board::Options options;
  options.echo_itm = true;
  ImageBoard image(config, options);
  RunReport report(image.board, config.probes, nullptr, stderr);
  const RunResult r = image.boot(vectors, run_for);
  std::fflush(stdout);
  int status = 0;
  if (r.reason == StopReason::TimeLimit) {
    if (run_for < kStartupDelay) {
      std::fprintf(stderr,
                   "run: %llu ms is shorter than the board's 2 s start-up delay: the radio core and the "
                   "application had not started yet\n",
                   static_cast<unsigned long long>(run_for / kMs));
    }
  } else {
    std::fprintf(stderr, "run: the image stopped (%s) at %llu ms: %s\n", to_string(r.reason),
                 static_cast<unsigned long long>(r.time / kMs), r.message.c_str());
    status = 1;
  }
  const char* slash = std::strrchr(argv[0], '/');
  report.print(stderr, slash != nullptr ? slash + 1 : argv[0], {});
  return status;
}

}  // namespace sim
