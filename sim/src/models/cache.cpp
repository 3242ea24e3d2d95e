/*
 * Turns a log of cache maintenance register writes into a short list of ranges. cache_ranges()
 * classifies each write by its register and, for operations by address, joins neighbouring lines.
 * Operations without an address are only counted.
 */
#include "sim/models/cache.h"

namespace sim {

CacheOpKind cache_op_kind(uint32_t reg) {
  switch (reg) {
    case 0xE000EF50u: return CacheOpKind::ICacheInvalidateAll;
    case 0xE000EF58u: return CacheOpKind::ICacheInvalidateLine;
    case 0xE000EF5Cu: return CacheOpKind::DInvalidateLine;
    case 0xE000EF60u: return CacheOpKind::DInvalidateSetWay;
    case 0xE000EF64u: return CacheOpKind::DCleanLineToPoU;
    case 0xE000EF68u: return CacheOpKind::DCleanLine;
    case 0xE000EF6Cu: return CacheOpKind::DCleanSetWay;
    case 0xE000EF70u: return CacheOpKind::DCleanInvalidateLine;
    case 0xE000EF74u: return CacheOpKind::DCleanInvalidateSetWay;
    case 0xE000EF78u: return CacheOpKind::BranchPredictorInvalidate;
    default: return CacheOpKind::Unknown;
  }
}

bool cache_op_by_address(CacheOpKind kind) {
  return kind == CacheOpKind::ICacheInvalidateLine || kind == CacheOpKind::DInvalidateLine ||
         kind == CacheOpKind::DCleanLineToPoU || kind == CacheOpKind::DCleanLine ||
         kind == CacheOpKind::DCleanInvalidateLine;
}

std::vector<CacheRange> cache_ranges(const std::vector<Cpu::CacheOp>& ops) {
  constexpr uint32_t kLine = 32;
  std::vector<CacheRange> out;
  for (const Cpu::CacheOp& op : ops) {
    CacheOpKind kind = cache_op_kind(op.reg);
    if (cache_op_by_address(kind)) {
      // Firmware may pass an address inside a line; the low five bits are cleared to get the
      // line's start.
      uint32_t line = op.value & ~(kLine - 1);
      // Joins only upward and in log order. Two cleans at 0x20000004 and 0x20000020 give
      // 0x20000000 to 0x20000040 with count 2; in reverse order they stay two ranges.
      if (!out.empty() && out.back().kind == kind && out.back().end == line) {
        out.back().end += kLine;
        ++out.back().count;
      } else {
        out.push_back(CacheRange{kind, line, line + kLine, 1});
      }
    } else if (!out.empty() && out.back().kind == kind) {
      // Consecutive operations of the same kind share one entry whose bounds stay 0, so a loop
      // over sets and ways becomes a single count.
      ++out.back().count;
    } else {
      out.push_back(CacheRange{kind, 0, 0, 1});
    }
  }
  return out;
}

}  // namespace sim
