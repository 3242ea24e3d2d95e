// Soak: cis_acceptor_fw from reset on its board with the LE Audio phone for
// many sessions in one boot: the default sequence, then session after
// session of the bonded phone reconnecting and streaming a few seconds with
// 3 % of its SDUs lost or marked invalid; in every fourth session the link
// is lost mid-stream, in every fourth after that the radio core goes silent
// mid-stream and the device recovers it, and a new phone pairs.
//
// Held: the run ends without an assertion or a failed step; after every
// session's end (released and disconnected, or the link lost, or the radio
// recovered) the scheduler heap, the firmware's C heap and the kit's buffer
// heap are back where they were after the first; every stream played audio.
//
// ZV_SOAK_CYCLES sets the sessions after the default sequence (12 by
// default, about two minutes of virtual time; 700 come to about an hour).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c_heap_count.h"
#include "FreeRTOS.h"
#include "ke_mem.h"
#include "portable.h"
#include "sim/image/image_board.h"
#include "sim/image/scenario.h"
#include "startup_gcc.h"

namespace {

struct Heaps {
  size_t scheduler_free;
  size_t c_heap;
  uint32_t msg;
};

std::string to_string(const Heaps& h) {
  std::ostringstream o;
  o << "scheduler free " << h.scheduler_free << ", C heap " << h.c_heap << ", kit msg/buffers " << h.msg;
  return o.str();
}

struct Snapshot {
  std::string step;
  sim::Time at;
  size_t played;
  Heaps heaps;
};

sim::ImageConfig image_config() {
  sim::ImageConfig c;
  c.radio_buffer_size = 704;
  c.le_audio = true;
  return c;
}

uint32_t cycles() {
  const char* v = std::getenv("ZV_SOAK_CYCLES");
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 12u;
}

bool starts(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

TEST(SoakTest, SessionsWithLossesLostLinksAndRadioFaultsLeaveNothingBehind) {
  sim::ImageBoard image{image_config(), sim::Board::Options{}};
  sim::ScenarioOptions o;
  o.stream_ms = 3000;
  o.lose_percent = 3.0;
  o.soak_cycles = cycles();
  sim::LeAudioScenario s(image, o);
  std::vector<Snapshot> snaps;
  s.on_step = [&](const std::string& step) {
    snaps.push_back({step, image.board.now(), image.i2s.played().frames(),
                     Heaps{xPortGetFreeHeapSize(), zv_test::c_heap_bytes(), ke_mem_used(KE_MEM_KE_MSG)}});
  };
  ASSERT_TRUE(s.run(__Vectors)) << s.failure();
  ASSERT_FALSE(snaps.empty());
  EXPECT_EQ("done", snaps.back().step);

  // A session's end: after its release and disconnection, after its lost
  // link once the advertising is back, or once the radio is recovered.
  const Snapshot* first = nullptr;
  uint32_t ends = 0, recoveries = 0, streams = 0, lost_links = 0;
  for (size_t i = 0; i < snaps.size(); i++) {
    const Snapshot& sn = snaps[i];
    const bool end = starts(sn.step, "disconnected") || starts(sn.step, "radio recovered") ||
                     (starts(sn.step, "advertising") && i > 0 && starts(snaps[i - 1].step, "stream"));
    if (starts(sn.step, "radio recovered")) {
      recoveries++;
    }
    if (starts(sn.step, "advertising") && i > 0 && starts(snaps[i - 1].step, "stream")) {
      lost_links++;
    }
    if (starts(sn.step, "stream")) {
      streams++;
      // Audio played during the stream (from its CIS up on).
      size_t from = 0;
      for (size_t j = i; j-- > 0;) {
        if (starts(snaps[j].step, "CIS up")) {
          from = snaps[j].played;
          break;
        }
      }
      EXPECT_GT(sn.played, from) << sn.step;
    }
    if (!end || starts(sn.step, "radio recovered")) {
      // The recovery rebuilds the radio link's objects; what it holds is
      // compared at the next session's end.
      continue;
    }
    ends++;
    if (first == nullptr) {
      first = &sn;
      continue;
    }
    EXPECT_EQ(to_string(first->heaps), to_string(sn.heaps)) << sn.step << " at " << sn.at / sim::kMs << " ms";
  }
  EXPECT_GE(streams, 3u + o.soak_cycles);
  uint32_t faults = 1;  // the default sequence's
  uint32_t losses = 0;
  for (uint32_t c = 0; c < o.soak_cycles; c++) {
    faults += c % 4 == 3 ? 1u : 0u;
    losses += c % 4 == 1 ? 1u : 0u;
  }
  EXPECT_EQ(faults, recoveries);
  EXPECT_EQ(losses, lost_links);
  std::printf("soak: %u sessions, %u ends compared, %u radio recoveries, %.1f s of virtual time\n", streams, ends,
              recoveries, static_cast<double>(snaps.back().at) / static_cast<double>(sim::kSec));
}

}  // namespace
