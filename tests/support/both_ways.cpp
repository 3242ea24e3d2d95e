/*
 * Starts the running test case again in two child processes and compares the record files they
 * leave. The environment carries the control: run_child names a record file there and sets the
 * fast-forward switch, and the named file is what makes recording() true in the child. The child's
 * BothWays object gathers bus writes in memory until finish() puts them in that file with the rest
 * of the record. The parent reads the files only after both children have exited with 0. The count
 * of skipped reads is meant to differ, so it is cut off before the comparison.
 */
#include "both_ways.h"

#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zv_test {

namespace {

constexpr const char* kRecordVar = "ZV_BOTH_WAYS_RECORD";

// Binary, because a record can hold raw audio samples. A file that cannot be opened gives an empty
// string, which expect_same rejects for the first run.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs this program's current test case with the extra environment; its exit
// status.
int run_child(const std::string& record, bool fast_forward) {
  // Set only while a test is running, so this has to be called from within a test case.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string self = "/proc/self/exe";
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    // Inherited settings of both variables are dropped, so that the child finds only the values
    // added below.
    if (std::strncmp(*e, "ZV_SIM_FAST_FORWARD=", 20) != 0 && std::strncmp(*e, kRecordVar, std::strlen(kRecordVar)) != 0) {
      env_strings.emplace_back(*e);
    }
  }
  env_strings.push_back(std::string(kRecordVar) + "=" + record);
  env_strings.push_back(std::string("ZV_SIM_FAST_FORWARD=") + (fast_forward ? "1" : "0"));
  std::vector<char*> env;
  // The pointers lead into env_strings, which must not grow after this loop: a reallocation would
  // leave them dangling.
  for (auto& s : env_strings) {
    env.push_back(s.data());
  }
  env.push_back(nullptr);
  std::vector<char*> args{self.data(), filter.data(), nullptr};
  // Both children place everything at the same addresses, so that the
  // values firmware writes that hold addresses (VTOR, DMA pointers) agree.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    // The setting survives execve and shapes the address layout of the new program image, so it
    // has to come first.
    personality(ADDR_NO_RANDOMIZE);
    execve(self.c_str(), args.data(), env.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  // A child killed by a signal also gives a non-zero status, for example 128 + 6 = 134 for
  // SIGABRT.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Splits the record into what must match and the count of skipped reads.
std::string without_skipped(const std::string& record, uint64_t& skipped) {
  const std::string key = "skipped ";
  // Searches from the end because printed lines or raw samples earlier in the record could hold
  // the same text. For "...\nskipped 12\n" the count is 12 and the returned part ends with the
  // newline before "skipped".
  size_t at = record.rfind("\n" + key);
  skipped = 0;
  if (at == std::string::npos) {
    return record;
  }
  skipped = std::strtoull(record.c_str() + at + 1 + key.size(), nullptr, 10);
  return record.substr(0, at + 1);
}

}  // namespace

bool BothWays::recording() { return std::getenv(kRecordVar) != nullptr; }

void BothWays::expect_same() {
  // mkdtemp fills in the X characters in place, so this must be a writable array, and dir points
  // into it.
  char dir_template[] = "/tmp/zv_both_ways_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string slow_path = std::string(dir) + "/without";
  const std::string fast_path = std::string(dir) + "/with";
  ASSERT_EQ(run_child(slow_path, false), 0) << "the run without the fast-forward failed";
  ASSERT_EQ(run_child(fast_path, true), 0) << "the run with the fast-forward failed";
  uint64_t slow_skipped = 0, fast_skipped = 0;
  const std::string slow = without_skipped(read_file(slow_path), slow_skipped);
  const std::string fast = without_skipped(read_file(fast_path), fast_skipped);
  std::remove(slow_path.c_str());
  std::remove(fast_path.c_str());
  rmdir(dir);
  ASSERT_FALSE(slow.empty());
  // Without these two checks, a switch that had no effect would compare two like runs and pass.
  EXPECT_EQ(slow_skipped, 0u);
  EXPECT_GT(fast_skipped, 0u);
  EXPECT_EQ(slow.size(), fast.size());
  if (slow != fast) {
    size_t i = 0;
    // Stops at the first differing byte, or at the shorter length when one record is the beginning
    // of the other.
    while (i < slow.size() && i < fast.size() && slow[i] == fast[i]) {
      i++;
    }
    const size_t from = slow.rfind('\n', i) == std::string::npos ? 0 : slow.rfind('\n', i) + 1;
    ADD_FAILURE() << "the records differ from byte " << i << ":\nwithout: " << slow.substr(from, 200)
                  << "\nwith:    " << fast.substr(from, 200);
  }
}

BothWays::BothWays(sim::Board& board) : board_(board) {
  writes_.reserve(1 << 16);
  // The watch keeps this object's address, so the object must stay alive for as long as the board
  // may make writes.
  board_.bus().add_write_watch([this](uint32_t addr, uint32_t value, uint32_t size) {
    writes_.push_back(Write{board_.now(), addr, value, size});
  });
}

void BothWays::finish(const sim::RunResult& end, const sim::SampleStream* played) {
  const char* path = std::getenv(kRecordVar);
  ASSERT_NE(path, nullptr);
  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  for (const std::string& line : board_.itm().lines()) {
    std::fprintf(f, "itm %s\n", line.c_str());
  }
  // A written value that points into this process (a vector table, a DMA
  // buffer) depends on where the host placed it, which differs from process
  // to process: such values are recorded as "host".
  std::vector<std::pair<uint64_t, uint64_t>> maps;
  {
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
      unsigned long long lo = 0, hi = 0;
      // Each line begins with a range such as 00400000-00452000; the end address is exclusive, as
      // the test in host() expects.
      if (std::sscanf(line.c_str(), "%llx-%llx", &lo, &hi) == 2) {
        maps.emplace_back(lo, hi);
      }
    }
  }
  const auto host = [&maps](uint32_t v) {
    for (const auto& [lo, hi] : maps) {
      if (v >= lo && v < hi) {
        return true;
      }
    }
    return false;
  };
  for (const Write& w : writes_) {
    if (host(w.value)) {
      // Only the value is masked; time, address and size must still match between the runs.
      std::fprintf(f, "write %llu %08x host %u\n", static_cast<unsigned long long>(w.time), w.addr, w.size);
    } else {
      std::fprintf(f, "write %llu %08x %08x %u\n", static_cast<unsigned long long>(w.time), w.addr, w.value, w.size);
    }
  }
  if (played) {
    std::fprintf(f, "played %u channels %u Hz %zu samples\n", played->channels, played->rate_hz,
                 played->samples.size());
    std::fwrite(played->samples.data(), sizeof(int32_t), played->samples.size(), f);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "end %s %llu %s\n", sim::to_string(end.reason), static_cast<unsigned long long>(end.time),
               end.message.c_str());
  // Must stay the last line, since without_skipped compares only what stands before it.
  std::fprintf(f, "skipped %llu\n", static_cast<unsigned long long>(board_.cpu().reads_skipped()));
  std::fclose(f);
}

}  // namespace zv_test
