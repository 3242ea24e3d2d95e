// DMA-style access of models to firmware memory. The sim build is 32-bit,
// so a firmware address is the host address; these calls never trust it: an
// address the process cannot read or write makes them fail instead of
// faulting, which models turn into their DMA error bits.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Reads len bytes at addr into out (resized); false when unreadable.
bool read_host(uint32_t addr, uint32_t len, std::vector<uint8_t>& out);
// Writes len bytes from data to addr; false when unwritable.
bool write_host(uint32_t addr, const uint8_t* data, uint32_t len);

}  // namespace sim
