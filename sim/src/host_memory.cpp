/*
 * Copies bytes between a vector or buffer and a raw 32-bit host address through the kernel, so an
 * unmapped address gives false instead of a segmentation fault.
 */
#include "sim/host_memory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace sim {

bool read_host(uint32_t addr, uint32_t len, std::vector<uint8_t>& out) {
  out.resize(len);
  if (len == 0) {
    return true;
  }
  iovec local{out.data(), len};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), len};
  // A partial copy returns fewer than len bytes and counts as failure; out keeps its new size even
  // then.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

bool write_host(uint32_t addr, const uint8_t* data, uint32_t len) {
  if (len == 0) {
    return true;
  }
  iovec local{const_cast<uint8_t*>(data), len};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), len};
  return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

}  // namespace sim
