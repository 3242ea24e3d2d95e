// libFuzzer target of the tuning request path: request_callback, its checks
// at the edge, DSP-wide, per-object and user control, the configuration read
// and the store under it, with the firmware's own sources built by clang.
//
// What lies below the request path is replaced by host memory, as the sim
// board would give it: the port layer's heap, log and MRAM calls (MRAM is a
// host array whose address is the record address, as the sim maps MRAM), the
// transport's two calls and the cycle accounting's timer (which the read of
// the cycle counts never starts). The log is
// formatted with the firmware's print engine, so every argument a format
// names is read.
//
// Input: byte 0 chooses the kind.
//   even: a sequence of requests, each a u16 little-endian length and its
//         bytes (a length past the input takes what is left), answered with
//         output; odd multiples of 4 send them through audio_message_send
//   1 mod 8: a stored record: the defaults with bytes 3.. written at the image
//         offset in bytes 1-2 (the layout version kept), loaded at start
//   5 mod 8: a stored record as the bytes 1.. give it, its header (type,
//         size) and layout version included, over erased MRAM
//   3 mod 4: as the even kind, with a check hook that refuses some updates
// After the requests the whole configuration is read back; every response is
// checked for its length fields and the image for an untouched header.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acore_msg_helper.h"
#include "aust_port.h"
#include "config_manager.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "transport.h"
#include "zv_util_stdio.h"

// A failed check is a crash that libFuzzer reports, whatever NDEBUG says.
#define CHECK(x)            \
  do {                      \
    if (!(x)) {             \
      __builtin_trap();     \
    }                       \
  } while (0)

namespace {

constexpr uint32_t kRecordSize = NVM_SAVE_BUFFER_SIZE;
alignas(16) uint8_t g_mram[kRecordSize + 64];
char g_log[AUST_LOG_BUFFER_SIZE];
uint32_t g_sink;  // keeps what the handler and hooks read

uint32_t mram_address() { return (uint32_t)(uintptr_t)g_mram; }

uint16_t handler(uint8_t type, uint8_t* data, uint32_t len, void*) {
  uint32_t sum = type;
  for (uint32_t i = 0; i < len; i++) sum += data[i];
  g_sink += sum;
  return (uint16_t)(sum & 3u);
}

int32_t refusing_check(uint32_t id, const uint8_t* data, uint32_t size, void*) {
  g_sink += data[0] + data[size - 1];
  return (id + size) % 5u == 0u ? (int32_t)(id + 1u) : 0;
}

void notify(uint32_t id, void*) { g_sink += id; }

// Checks a response's own length fields against the size handed out.
void check_response(const uint8_t* rsp, uint32_t size) {
  if (rsp == nullptr) {
    CHECK(size == 0);
    return;
  }
  CHECK(size >= 12 && size <= MSG_MGMT_RSP_MAX);
  CHECK(((uint32_t)rsp[4] << 8 | rsp[5]) + 6u == size);
  if (rsp[9] == ACORE_MSG_ID_CTRL_RSP) {
    const uint32_t count = (uint32_t)rsp[10] << 8 | rsp[11];
    CHECK(count <= MSG_MGMT_ERR_ENTRIES_MAX && size == 12 + 4 * count);
  } else {
    CHECK(rsp[9] == ACORE_MSG_ID_READ_RSP);
  }
}

void send(const uint8_t* req, uint32_t size, bool with_output) {
  // A copy of exactly the request's size, so a read past it is a report.
  uint8_t* exact = (uint8_t*)malloc(size == 0 ? 1 : size);
  if (size != 0) memcpy(exact, req, size);
  if (with_output) {
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    (void)request_callback(exact, size, &out, &out_size, nullptr);
    check_response(out, out_size);
    free_callback(out);
  } else {
    (void)audio_message_send(exact, size);
  }
  free(exact);
}

void read_back() {
  static const uint8_t kRead[16] = {0, 4, 12, 0, 0, 10, 16, 2, 1, 29, 0, 2, 0, 0xF0, 0, 0xF1};
  send(kRead, sizeof kRead, true);
}

void store_record(const uint8_t* data, size_t size) {
  const uint16_t offset = (uint16_t)((data[0] | data[1] << 8) % sizeof(config_block_t));
  const uint16_t header[2] = {NVM_TYPE_AUDIO_CONFIG, (uint16_t)sizeof(config_block_t)};
  memcpy(g_mram, header, sizeof header);
  uint8_t* image = g_mram + NVM_HEADER_SIZE;
  memcpy(image, &default_audio_cfg, sizeof default_audio_cfg);
  const size_t n = size - 2 < sizeof(config_block_t) - offset ? size - 2 : sizeof(config_block_t) - offset;
  memcpy(image + offset, data + 2, n);
  memcpy(image + offsetof(config_block_t, bcd), &default_audio_cfg.bcd, sizeof default_audio_cfg.bcd);
}

}  // namespace

// ---- what lies below the request path, over host memory ----------------------------------

extern "C" {

uint32_t sim_cpu_get_ipsr(void) { return 0; }
uint32_t zv_hal_timer_read(uint32_t) { return 0; }

void aust_log_printf(int level, const char* format, ...) {
  (void)level;
  va_list args;
  va_start(args, format);
  (void)zv_util_stdio_vsnprintf(g_log, sizeof g_log, format, args);
  va_end(args);
}

void* aust_alloc_dtcm_memory(unsigned size) { return malloc(size); }
void aust_free_dtcm_memory(void* ptr) { free(ptr); }

uint32_t aust_nvm_read(uint32_t address, uint8_t* data, uint32_t size) {
  CHECK(address >= mram_address() && address - mram_address() + size <= sizeof g_mram);
  memcpy(data, (const void*)(uintptr_t)address, size);
  return size;
}

uint32_t aust_nvm_write(uint32_t address, const uint8_t* data, uint32_t size) {
  CHECK(address == mram_address() && size % 16u == 0 && size <= kRecordSize);
  memcpy(g_mram, data, size);
  return size;
}

void transport_init(const transport_ep_t* ep) { CHECK(ep != nullptr && ep->req_cb == request_callback); }
uint32_t transport_dls_read_data(uint8_t*, uint32_t) { return 0; }

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0];
  data++;
  size--;
  memset(g_mram, 0xFF, sizeof g_mram);
  if ((kind & 7u) == 1u) {
    if (size < 2) return 0;
    store_record(data, size);
  } else if ((kind & 7u) == 5u) {
    memcpy(g_mram, data, size < sizeof g_mram ? size : sizeof g_mram);
  }

  (void)audio_message_init();
  audio_nvm_set_config_address(mram_address());
  (void)audio_config_init();
  (void)audio_message_register_message_handler(handler, nullptr);
  param_check_cb_t check{(kind & 3u) == 3u ? refusing_check : nullptr, nullptr};
  (void)audio_config_register_param_check_cb(&check);
  config_notify_cb_t note{notify, nullptr};
  (void)audio_config_register_notify_cb(&note);

  const uint8_t* rec0 = nullptr;
  uint32_t rec_size = 0;
  (void)audio_config_read_sb(0, &rec0, &rec_size);
  uint8_t header[12], tail[4];
  memcpy(header, rec0 - 12, sizeof header);
  memcpy(tail, rec0 + 20 * 216, sizeof tail);

  if ((kind & 3u) != 1u) {
    const bool with_output = (kind & 4u) == 0u;
    while (size >= 2) {
      uint32_t len = (uint32_t)(data[0] | data[1] << 8);
      data += 2;
      size -= 2;
      if (len > size) len = (uint32_t)size;
      send(data, len, with_output);
      data += len;
      size -= len;
    }
  }
  read_back();
  // Updates write records only; the header and tail stay as loaded.
  CHECK(memcmp(header, rec0 - 12, sizeof header) == 0);
  CHECK(memcmp(tail, rec0 + 20 * 216, sizeof tail) == 0);
  return 0;
}

}  // extern "C"
