// What I2S 0 played, judged block by block (one block is one DMA half, the
// frame one write fills) against a reference stream made apart from the
// firmware from the same coded frames: every block must be either silence
// or the next block of the reference, sample for sample. A hole shows as a
// silent run where reference blocks were due, a repeat or a click as a
// block that matches nothing, a wrapped sample as a block that differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/audio_samples.h"

namespace played_blocks {

struct Walk {
  size_t blocks = 0;          // blocks played
  size_t leading_silent = 0;  // silent blocks before the first reference block
  size_t matched = 0;         // reference blocks played in order, sample for sample
  size_t differing = 0;       // blocks taken for the next reference block that differ from it
  size_t extra = 0;           // blocks with sound after the reference ran out
  std::vector<size_t> gaps;   // lengths of the silent runs between reference blocks
  size_t trailing_silent = 0; // silent blocks after the last reference block
  int32_t max_diff = 0;       // over the differing blocks
  double snr_db = 0;          // of everything taken for reference blocks against them
  std::string first_difference;
};

std::ostream& operator<<(std::ostream& os, const Walk& w);

// Walks played against ref (interleaved with played's channel count), in
// blocks of block_frames frames. A silent played block is a gap unless the
// next reference block is silent too.
Walk walk(const sim::SampleStream& played, const std::vector<int32_t>& ref, size_t block_frames);

// What the I2S driver makes of a float sample in a 16-bit slot: truncated
// toward zero and held at the 16-bit limits.
int32_t to_slot16(float v);

// Played samples whose sign differs from the reference's at the same place
// (the reference placed after the leading silent blocks).
size_t sign_flips(const sim::SampleStream& played, const std::vector<int32_t>& ref, size_t offset_frames);

}  // namespace played_blocks
