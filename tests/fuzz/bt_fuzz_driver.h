// What the BR/EDR profile fuzz targets share: the fake connection layer
// (tests/hoststack/bredr/support) under the profile, and the input read as
// records (an operation byte, a length byte, that many bytes), never past
// the input's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bt_seam_fake.h"

namespace bt_fuzz {

struct Record {
  uint8_t op;
  std::vector<uint8_t> data;
};

inline std::vector<Record> records(const uint8_t* p, size_t n) {
  std::vector<Record> out;
  size_t at = 0;
  while (at + 2 <= n) {
    const uint8_t op = p[at];
    const size_t len = p[at + 1];
    at += 2;
    const size_t take = len <= n - at ? len : n - at;
    out.push_back({op, std::vector<uint8_t>(p + at, p + at + take)});
    at += take;
  }
  return out;
}

}  // namespace bt_fuzz
