// The core's cache maintenance as ranges: the operations Cpu::cache_ops()
// recorded, with consecutive by-address operations of one kind on adjacent
// lines merged into one range, and consecutive set/way operations of one kind
// counted.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/cpu.h"

namespace sim {

enum class CacheOpKind {
  ICacheInvalidateAll,     // ICIALLU
  ICacheInvalidateLine,    // ICIMVAU
  DInvalidateLine,         // DCIMVAC
  DInvalidateSetWay,       // DCISW
  DCleanLineToPoU,         // DCCMVAU
  DCleanLine,              // DCCMVAC
  DCleanSetWay,            // DCCSW
  DCleanInvalidateLine,    // DCCIMVAC
  DCleanInvalidateSetWay,  // DCCISW
  BranchPredictorInvalidate,
  Unknown,
};

struct CacheRange {
  CacheOpKind kind;
  uint32_t begin;  // first line address (by-address kinds)
  uint32_t end;    // one past the last line
  uint32_t count;  // operations merged
  bool operator==(const CacheRange&) const = default;
};

CacheOpKind cache_op_kind(uint32_t reg);
bool cache_op_by_address(CacheOpKind kind);
std::vector<CacheRange> cache_ranges(const std::vector<Cpu::CacheOp>& ops);

}  // namespace sim
