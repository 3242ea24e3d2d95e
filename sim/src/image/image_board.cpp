/*
 * Runs a firmware image on a simulated board and turns the outcome into a process exit code.
 * run_image() parses the arguments, builds an ImageBoard whose constructor sets the chip
 * information and radio values, and then calls boot(). boot() enters the firmware through its
 * vector table under a limit of virtual time.
 */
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
}  // namespace

ImageBoard::ImageBoard(const ImageConfig& config, const Board::Options& options) : board(options) {
  info.set_trim_version(kTrimVersion, 0);
  info.set_power_trims(kPowerTrims);
  info.set_radio_image({kRadioImageWord0, kRadioImageVersion, kRadioImageBegin, kRadioImageEnd});
  radio.config().default_buffer_size = config.radio_buffer_size;
}

// Needs at least two entries: vectors[0] is an initial stack pointer stored as a function pointer,
// and vectors[1] is the function to enter.
RunResult ImageBoard::boot(const Vector* vectors, Time limit) {
  return board.run(
      [vectors] {
        Cpu& cpu = Board::get().cpu();
        // The table address and stack pointer are set before the entry function is called, so the
        // firmware finds both in place from its first instruction.
        cpu.write(0xD08u, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vectors)), 4);
        cpu.set_sp_reg(0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vectors[0])));
        vectors[1]();
      },
      limit);
}

int run_image(int argc, char** argv, const ImageConfig& config, const ImageBoard::Vector* vectors) {
  Time run_for = kDefaultRun;
  for (int i = 1; i < argc; ++i) {
    // A trailing --time-ms without a number fails this test and ends in the usage message.
    if (std::strcmp(argv[i], "--time-ms") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long ms = std::strtoull(argv[++i], &end, 10);
      // Rejects trailing characters as well as zero: "12x" stops at the x, and "abc" converts
      // nothing.
      if (end == nullptr || *end != '\0' || ms == 0) {
        std::fprintf(stderr, "%s: --time-ms takes a positive number of milliseconds\n", argv[0]);
        return 2;
      }
      run_for = static_cast<Time>(ms) * kMs;
    } else {
      std::fprintf(stderr, "usage: %s [--time-ms N]\n", argv[0]);
      return 2;
    }
  }
  Board::Options options;
  options.echo_itm = true;
  ImageBoard image(config, options);
  const RunResult r = image.boot(vectors, run_for);
  // Flushes the firmware's output before the summary goes to stderr, which keeps the two in order
  // on a shared terminal.
  std::fflush(stdout);
  // Reaching the time limit is the normal end and gives 0. Another stop reason gives 1, and bad
  // arguments gave 2 above.
  if (r.reason == StopReason::TimeLimit) {
    std::fprintf(stderr, "run: %llu ms of virtual time\n", static_cast<unsigned long long>(r.time / kMs));
    return 0;
  }
  std::fprintf(stderr, "run: the image stopped (%s) at %llu ms: %s\n", to_string(r.reason),
               static_cast<unsigned long long>(r.time / kMs), r.message.c_str());
  return 1;
}

}  // namespace sim
