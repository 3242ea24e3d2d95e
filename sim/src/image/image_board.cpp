/*
 * Runs one firmware image on the simulated board from a command line and turns the run into an
 * exit status, a printed summary and output files. The options are parsed and checked before the
 * board is built; then either a peer scenario or a bare boot drives virtual time, and the files
 * and summary come last. H4 packets pass through one tap, which feeds the trace, the command list
 * that scenarios search, and the pretence of a silent radio core. The peers share one settle
 * callback, replaced whenever a peer is placed. The status is 0 for a run that ended normally, 1
 * for a failed run or unwritten file, and 2 for a refused command line.
 */
#include "sim/image/image_board.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sim/image/br_scenario.h"
#include "sim/image/command_host.h"
#include "sim/image/scenario.h"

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

}  // namespace

// Takes plain decimal digits only: null, an empty string, a sign, a space or a trailing letter is
// refused, and *value is then left as it was. max must be at least 9, because max - digit is
// computed unsigned.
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
    // Tests before multiplying, so v can neither wrap nor pass max. With max 4294967295 and v at
    // 429496729, a next digit of 5 gives a bound of 429496729 and is accepted, while 6 gives
    // 429496728 and is refused.
    if (v > (max - digit) / 10) {
      return false;
    }
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// Everything the image may read from the chip or the radio core is set here, before boot() runs
// any firmware. The tap captures this, so the board object must stay at one address for as long as
// the radio can call it.
ImageBoard::ImageBoard(const ImageConfig& config, const Board::Options& options) : board(options) {
  info.set_trim_version(kTrimVersion, 0);
  info.set_power_trims(kPowerTrims);
  info.set_radio_image({kRadioImageWord0, kRadioImageVersion, kRadioImageBegin, kRadioImageEnd});
  radio.config().default_buffer_size = config.radio_buffer_size;
  radio.set_h4_tap([this](bool to_host, const std::vector<uint8_t>& packet) { return on_h4(to_host, packet); });
}

// Sees the H4 packets of both directions and returns false for those that fall in a silence. The
// silence ends with the first packet that arrives after the radio has booted again. Packets inside
// it return early, so neither the trace nor the command list holds them.
bool ImageBoard::on_h4(bool to_host, const std::vector<uint8_t>& packet) {
  if (silent_ && radio.boots() > silent_boots_) {
    silent_ = false;
  }
  if (silent_) {
    return false;
  }
  if (record_h4_) {
    h4_log_.push_back({board.now(), to_host, packet});
  }
  // Type 1 is an H4 command: a little-endian opcode in bytes 1 and 2, a length in byte 3, then the
  // parameters. The bytes 01 39 20 therefore start opcode 0x2039. The size check keeps the header
  // reads and the begin() + 4 iterator within the packet.
  if (!to_host && packet.size() >= 4 && packet[0] == 1) {
    commands_.push_back({static_cast<uint16_t>(packet[1] | (packet[2] << 8)), {packet.begin() + 4, packet.end()},
                         board.now()});
  }
  return true;
}

// Remembers the boot count so that only a later boot ends the silence. Silenced at count 1, the
// radio stays silent until a packet arrives with the count at 2 or more.
void ImageBoard::silence_radio() {
  silent_ = true;
  silent_boots_ = radio.boots();
}

// Destroys whichever peer is there before building the new one, so references to an earlier phone
// end here. The link is given a lambda that calls settle_ through the board, not the function
// itself, so the callback can be exchanged later without rebuilding the link.
peers::LeAudioPhone& ImageBoard::place_phone(const peers::LeAudioPhone::Config& config,
                                             std::function<void()> settle) {
  link_.reset();
  br_phone_.reset();
  settle_ = std::move(settle);
  link_ = std::make_unique<peers::LeAudioPhoneLink>(radio, hci, [this] { settle_(); }, config);
  return link_->phone();
}

peers::BrPhone& ImageBoard::place_br_phone(const peers::BrPhone::Config& config, std::function<void()> settle,
                                           std::function<std::vector<uint8_t>()> next_sbc_frame) {
  // One peer in front of the model at a time: each gives the radio core
  // back to the model when it goes.
  br_phone_.reset();
  link_.reset();
  settle_ = std::move(settle);
  br_phone_ = std::make_unique<peers::BrPhone>(board, radio, hci, [this] { settle_(); }, std::move(next_sbc_frame),
                                               config);
  return *br_phone_;
}

// Starts the image as a Cortex-M core leaves reset: the stack pointer comes from word 0 of the
// vector table and execution from entry 1. The core learns the table's address first, since the
// reset handler may already depend on it. Addresses are narrowed to 32 bits, so they must fit in
// that width.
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

namespace {

// What the host program was asked for.
struct HostOptions {
  std::optional<Time> time;
  std::string out_dir;
  bool scenario = false;
  ScenarioOptions scenario_options;
  bool stream_ms_given = false;
  std::string input;
  CommandHost commands;
};

void usage(FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s [OPTIONS]\n"
               "  --time-ms N          run for N ms of virtual time, 1 to %llu (10000 by default; with a\n"
               "                       scenario, until the scenario ends)\n"
               "  --out DIR            write DIR/i2s0.wav, DIR/hci.btsnoop and DIR/log.txt (and with the HFP\n"
               "                       gateway DIR/uplink.wav, what it received)\n"
               "  --scenario NAME      default (the image's peer: the LE Audio phone in cis_acceptor_fw, the\n"
               "                       A2DP source phone in dualmode_media_fw, the HFP gateway in\n"
               "                       handsfree_fw) or none\n"
               "  --input FILE.wav     what the phone encodes (at the stream's rate; first channel)\n"
               "  --stream-ms N        how long each of the phone's streams lasts (10000 by default; 5000 for\n"
               "                       the A2DP source phone; the call's length, 3000, for the HFP gateway)\n"
               "  --lose PERCENT       the SDUs the phone loses or marks invalid, 0 to 100\n"
               "  --radio-fault-at MS  the radio core goes silent at MS ms of virtual time\n"
               "  --disconnect-at MS   the phone's link is lost at MS ms of virtual time\n"
               "  --command [@MS:]TEXT send TEXT (GET_APP, DISCONNECT 0, ...) on the command channel once it is\n"
               "                       up, or at MS ms of virtual time; repeatable. Events come back as \"host< ...\"\n"
               "  --commands FILE      the same, one command a line (# starts a comment line)\n"
               "  --help               this text\n",
               program, static_cast<unsigned long long>(kMaxRunMs));
}

// Requiring a leading digit keeps out what strtod would otherwise take: "nan", "inf", signs and
// leading spaces. The end check refuses "12%", while "2.5" and "1e1" (10) pass. out changes only
// on success.
bool parse_percent(const char* text, double& out) {
  char* end = nullptr;
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || v < 0.0 || v > 100.0) {
    return false;
  }
  out = v;
  return true;
}

// Returns -1 to go on, or the exit status (a refused command line, --help).
int parse(int argc, char** argv, const ImageConfig& config, HostOptions& o) {
  // An image that has a peer runs its scenario unless told otherwise. Options are applied from
  // left to right, so the last --scenario given decides.
  o.scenario = config.le_audio || config.a2dp_sink || config.hands_free;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string error;
    // The command channel gets the first look at each argument. Zero means the option is not one
    // of its own and the chain below tries it; a negative result is a malformed command option,
    // explained in error.
    if (const int taken = o.commands.take_option(argc, argv, i, error); taken != 0) {
      if (taken < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
      }
      continue;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      usage(stdout, argv[0]);
      return 0;
    }
    // Null when the option is the last argument. Each branch below must cope with that before it
    // uses the value; parse_number() and parse_percent() refuse null themselves.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    uint64_t n = 0;
    const auto bad = [&](const char* what) {
      std::fprintf(stderr, "%s: %s takes %s, not \"%s\"\n", argv[0], arg, what, value != nullptr ? value : "");
      return 2;
    };
    if (std::strcmp(arg, "--time-ms") == 0) {
      if (!parse_number(value, kMaxRunMs, &n) || n == 0) {
        return bad("a whole number of milliseconds from 1 to 4294967295");
      }
      o.time = static_cast<Time>(n) * kMs;
    } else if (std::strcmp(arg, "--out") == 0) {
      if (value == nullptr || *value == '\0') {
        return bad("a directory");
      }
      o.out_dir = value;
    } else if (std::strcmp(arg, "--scenario") == 0) {
      if (value != nullptr && std::strcmp(value, "none") == 0) {
        o.scenario = false;
      } else if (value != nullptr && std::strcmp(value, "default") == 0) {
        o.scenario = config.le_audio || config.a2dp_sink || config.hands_free;
      } else {
        return bad("default or none");
      }
    } else if (std::strcmp(arg, "--input") == 0) {
      if (value == nullptr || *value == '\0') {
        return bad("a WAV file");
      }
      o.input = value;
    } else if (std::strcmp(arg, "--stream-ms") == 0) {
      if (!parse_number(value, kMaxRunMs, &n) || n == 0) {
        return bad("a whole number of milliseconds from 1 to 4294967295");
      }
      o.scenario_options.stream_ms = static_cast<uint32_t>(n);
      o.stream_ms_given = true;
    } else if (std::strcmp(arg, "--lose") == 0) {
      if (!parse_percent(value, o.scenario_options.lose_percent)) {
        return bad("a percentage from 0 to 100");
      }
    } else if (std::strcmp(arg, "--radio-fault-at") == 0 || std::strcmp(arg, "--disconnect-at") == 0) {
      // Both options share this branch and are told apart by the first letter after the dashes:
      // 'r' for --radio-fault-at, 'd' for --disconnect-at. Zero is a valid time here, unlike for
      // --time-ms, and the fields record that a time was given at all.
      if (!parse_number(value, kMaxRunMs, &n)) {
        return bad("a virtual time in milliseconds from 0 to 4294967295");
      }
      (arg[2] == 'r' ? o.scenario_options.radio_fault_at_ms : o.scenario_options.disconnect_at_ms) =
          static_cast<uint32_t>(n);
    } else {
      std::fprintf(stderr, "%s: unknown option \"%s\"\n", argv[0], arg);
      usage(stderr, argv[0]);
      return 2;
    }
    // Steps over the value. The options that reach this point all take exactly one; an option
    // without a value has to leave the loop body earlier, as --help does.
    ++i;
  }
  return -1;
}

// The phone encodes 16-bit mono samples at its sampling rate: the first
// channel of the file, its slots scaled to 16 bits.
bool load_input(const std::string& path, uint32_t rate_hz, std::vector<int16_t>& pcm, std::string& why) {
  SampleStream s;
  if (!wav_read(path, s, &why)) {
    return false;
  }
  // There is no resampling, so a file at another rate is refused rather than played at the wrong
  // pitch.
  if (s.rate_hz != rate_hz) {
    why = "sampled at " + std::to_string(s.rate_hz) + " Hz, the stream needs " + std::to_string(rate_hz) + " Hz";
    return false;
  }
  if (s.frames() == 0) {
    why = "no samples";
    return false;
  }
  pcm.resize(s.frames());
  for (size_t f = 0; f < s.frames(); f++) {
    const int32_t v = s.at(f, 0);
    // Wider samples lose their low bits and narrower ones are scaled up: 0x123456 at 24 bits
    // becomes 0x1234, and 100 at 8 bits becomes 25600. The multiplication stands in for a left
    // shift, which is not well defined for negative values in older C++ standards.
    pcm[f] = static_cast<int16_t>(s.bits > 16 ? v >> (s.bits - 16) : s.bits < 16 ? v * (1 << (16 - s.bits)) : v);
  }
  return true;
}

void put32be(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  std::fwrite(b, 1, 4, f);
}

// btsnoop, datalink 1002 (H4: each record starts with its packet type);
// timestamps in microseconds since year 0, the board's virtual time counted
// from 2000-01-01.
bool write_btsnoop(const std::string& path, const std::vector<ImageBoard::H4Packet>& log) {
  constexpr uint64_t kEpoch2000Us = 0x00E03AB44A676000ull + 946684800ull * 1000000ull;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  std::fwrite("btsnoop\0", 1, 8, f);
  put32be(f, 1);
  put32be(f, 1002);
  for (const ImageBoard::H4Packet& p : log) {
    const uint8_t type = p.bytes.empty() ? 0 : p.bytes[0];
    const bool command_or_event = type == 1 || type == 4;
    put32be(f, static_cast<uint32_t>(p.bytes.size()));
    put32be(f, static_cast<uint32_t>(p.bytes.size()));
    // Bit 0 is the direction and bit 1 marks commands and events. An event to the host gives 3, a
    // command to the controller 2, and data to the host 1.
    put32be(f, (p.to_host ? 1u : 0u) | (command_or_event ? 2u : 0u));
    put32be(f, 0);
    const uint64_t ts = kEpoch2000Us + p.at / kUs;
    put32be(f, static_cast<uint32_t>(ts >> 32));
    put32be(f, static_cast<uint32_t>(ts));
    std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
  }
  return std::fclose(f) == 0;
}

// Cuts to whole microseconds instead of rounding: 2 s and 34 us prints as "[     2.000034] ". The
// seconds are padded to six places so that the lines of a log align.
std::string timestamp(Time t) {
  char b[32];
  std::snprintf(b, sizeof b, "[%6llu.%06llu] ", static_cast<unsigned long long>(t / kSec),
                static_cast<unsigned long long>((t % kSec) / kUs));
  return b;
}

// fclose() stands first in the result so that the file is closed even after a short write, and so
// that an error found while flushing counts as well.
bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int run_image(int argc, char** argv, const ImageConfig& config, const ImageBoard::Vector* vectors) {
  HostOptions o;
  if (const int r = parse(argc, argv, config, o); r >= 0) {
    return r;
  }
  if (config.a2dp_sink || config.hands_free) {
    // The BR/EDR phone streams its own tones and has no faults of its own
    // yet: what would be ignored is refused.
    const char* refused = !o.input.empty()                              ? "--input"
                          : o.scenario_options.lose_percent > 0         ? "--lose"
                          : o.scenario_options.radio_fault_at_ms        ? "--radio-fault-at"
                          : o.scenario_options.disconnect_at_ms         ? "--disconnect-at"
                                                                        : nullptr;
    // The two times are refused when they were given, even as 0, whereas --lose 0 passes because
    // it asks for nothing.
    if (refused != nullptr) {
      std::fprintf(stderr, "%s: %s: not in the BR/EDR phone's scenario\n", argv[0], refused);
      return 2;
    }
  }
  if (!o.input.empty()) {
    std::string why;
    // The rate is that of the phone's configuration, the same one the scenario builds its encoder
    // with, so an accepted file matches the encoder.
    const uint32_t rate = LeAudioScenario::sampling_rate_hz(o.scenario_options.phone);
    if (!load_input(o.input, rate, o.scenario_options.input, why)) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[0], o.input.c_str(), why.c_str());
      return 2;
    }
  }
  // The result of mkdir is ignored because an existing directory is fine; the stat below decides.
  // Only the last path component is created, so the parent must exist. Doing this before the board
  // is built keeps a long run from ending with nowhere to write.
  if (!o.out_dir.empty()) {
    (void)::mkdir(o.out_dir.c_str(), 0777);
    struct stat st {};
    if (::stat(o.out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "%s: cannot make the directory %s\n", argv[0], o.out_dir.c_str());
      return 2;
    }
  }
  Board::Options options;
  options.echo_itm = true;
  ImageBoard image(config, options);
  image.record_h4(!o.out_dir.empty());
  std::string log;
  if (!o.out_dir.empty()) {
    image.board.itm().on_line([&log, &image](const std::string& line) {
      log += timestamp(image.board.now());
      log += line;
      log += '\n';
    });
  }
  // Declared after the image so that it is destroyed first: its destructor cancels an event on the
  // board's clock. It keeps a pointer to the played samples and reads them only when it prints.
  RunReport report(image.board, config.probes, &image.i2s.played(), stderr);
  if (!config.le_audio && !config.a2dp_sink && !config.hands_free) {
    report.note("no peer scenario exists for this image yet: it ran on the board alone");
  } else if (!o.scenario) {
    report.note("--scenario none: the board ran alone, with no peer");
  }
  o.commands.attach(image.board, image.hci, stdout);

  RunResult r{};
  bool failed = false;
  std::string why;
  std::vector<int16_t> uplink;
  if (o.scenario && (config.a2dp_sink || config.hands_free)) {
    std::unique_ptr<BrScenario> scenario;
    CallScenario* call = nullptr;
    if (config.a2dp_sink) {
      MediaScenarioOptions mo;
      // Zero stands for no end time. It cannot be confused with a real one, as parse() refuses
      // --time-ms 0.
      mo.end_at = o.time.value_or(0);
      if (o.stream_ms_given) {
        mo.stream_ms = o.scenario_options.stream_ms;
      }
      scenario = std::make_unique<MediaScenario>(image, mo);
    } else {
      CallScenarioOptions co;
      co.end_at = o.time.value_or(0);
      if (o.stream_ms_given) {
        co.call_ms = o.scenario_options.stream_ms;
      }
      auto c = std::make_unique<CallScenario>(image, co);
      // A plain pointer to the same object, kept because uplink() is reached through CallScenario.
      // Ownership moves to scenario, so the pointer is good until this block ends.
      call = c.get();
      scenario = std::move(c);
    }
    scenario->on_line = [&image](const std::string& line) {
      std::fflush(stdout);
      std::printf("%s%s\n", timestamp(image.board.now()).c_str(), line.c_str());
    };
    scenario->on_step = [&report](const std::string& step) { report.step(step); };
    // A scenario that --time-ms cut short did what was asked and is no failure.
    if (!scenario->run(vectors) && !scenario->cut_short()) {
      failed = true;
      why = scenario->failure();
    }
    if (call != nullptr) {
      uplink = call->uplink();
    }
    r.reason = StopReason::TimeLimit;
    // With --time-ms the image runs on after its scenario has finished: if that took 12 s and 20 s
    // were asked for, 8 s remain. This stays inside the block so that the scenario still exists
    // while the image runs.
    if (!failed && o.time && image.board.now() < *o.time) {
      r = image.resume(*o.time);
    }
  } else if (o.scenario) {
    o.scenario_options.end_at = o.time.value_or(0);
    LeAudioScenario scenario(image, o.scenario_options);
    scenario.on_line = [&image](const std::string& line) {
      std::fflush(stdout);
      std::printf("%s%s\n", timestamp(image.board.now()).c_str(), line.c_str());
    };
    scenario.on_step = [&report](const std::string& step) { report.step(step); };
    if (!scenario.run(vectors) && !scenario.cut_short()) {
      failed = true;
      why = scenario.failure();
    }
    r.reason = StopReason::TimeLimit;
    // The phone's settle callback captures the scenario, so the image may be resumed only while
    // the scenario is alive.
    if (!failed && o.time && image.board.now() < *o.time) {
      r = image.resume(*o.time);
    }
  } else {
    r = image.boot(vectors, o.time.value_or(kDefaultRun));
  }
  r.time = image.board.now();
  std::fflush(stdout);

  int status = 0;
  if (failed) {
    std::fprintf(stderr, "run: the scenario failed at %llu ms: %s\n", static_cast<unsigned long long>(r.time / kMs),
                 why.c_str());
    status = 1;
  } else if (r.reason == StopReason::TimeLimit) {
    // Only a hint: the run counts as successful, but a run of 1500 ms, say, shows nothing of the
    // application.
    if (r.time < kStartupDelay) {
      std::fprintf(stderr,
                   "run: %llu ms is shorter than the board's 2 s start-up delay: the radio core and the "
                   "application had not started yet\n",
                   static_cast<unsigned long long>(r.time / kMs));
    }
  } else {
    std::fprintf(stderr, "run: the image stopped (%s) at %llu ms: %s\n", to_string(r.reason),
                 static_cast<unsigned long long>(r.time / kMs), r.message.c_str());
    status = 1;
  }
  std::vector<std::string> files;
  if (!o.out_dir.empty()) {
    const std::string wav = o.out_dir + "/i2s0.wav", snoop = o.out_dir + "/hci.btsnoop", txt = o.out_dir + "/log.txt";
    // The single & is deliberate: with && the first file that failed would keep the others from
    // being written.
    const bool ok = image.i2s.write_played_wav(wav) & write_btsnoop(snoop, image.h4_log()) & write_text(txt, log);
    if (!ok) {
      std::fprintf(stderr, "run: cannot write the run's files in %s\n", o.out_dir.c_str());
      status = 1;
    } else {
      files = {wav, snoop, txt};
    }
    // The uplink was copied out of the scenario, which no longer exists here. The file is written
    // even when the gateway received nothing.
    if (config.hands_free && o.scenario) {
      SampleStream up;
      up.channels = 1;
      up.rate_hz = 16000;
      up.bits = 16;
      up.samples.assign(uplink.begin(), uplink.end());
      const std::string up_wav = o.out_dir + "/uplink.wav";
      if (wav_write(up_wav, up)) {
        files.push_back(up_wav);
      } else {
        std::fprintf(stderr, "run: cannot write %s\n", up_wav.c_str());
        status = 1;
      }
    }
  }
  const char* slash = std::strrchr(argv[0], '/');
  report.print(stderr, slash != nullptr ? slash + 1 : argv[0], files);
  return status;
}

}  // namespace sim
