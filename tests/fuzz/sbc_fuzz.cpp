// The SBC decoder's view of a peer's stream: each input is a run of frames
// (a length byte, then that many bytes, for each), decoded by one fresh
// codec state as the decoder element decodes them: the header probed, the
// frame decoded into the element's two-channel layout (left at pitch 2,
// right beside it) when it is exactly as long as its header says, and
// otherwise a substitute of the probed shape. Whatever the bytes, nothing
// is read or written outside the frame and the output of its shape, and
// the state survives frames of any shape and kind following each other.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sbc_adapter.h"

namespace {

void decode_one(sbc_t* state, const uint8_t* data, size_t size) {
  sbc_frame frame{};
  if (size <= 3 || sbc_probe(data, &frame) != 0) {
    return;
  }
  std::vector<int16_t> out(static_cast<size_t>(frame.nblocks * frame.nsubbands) * 2u);
  const bool taken = sbc_get_frame_size(&frame) == size;
  if (!taken ||
      sbc_decode(state, data, static_cast<unsigned>(size), &frame, out.data(), 2, out.data() + 1, 2) != 0) {
    (void)sbc_decode(state, nullptr, 0u, &frame, out.data(), 2, out.data() + 1, 2);
  }
  // The same header over bytes of another length: refused or kept within.
  (void)sbc_decode(state, data, static_cast<unsigned>(size), &frame, out.data(), 2, out.data() + 1, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sbc_t state;
  if (sbc_reset(&state) != 0) {
    return 0;
  }
  size_t at = 0;
  while (at < size) {
    const size_t n = data[at++];
    const size_t take = n < size - at ? n : size - at;
    decode_one(&state, data + at, take);
    at += take;
  }
  sbc_release(&state);
  return 0;
}
