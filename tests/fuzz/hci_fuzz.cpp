// libFuzzer target of the HCI intake from the radio link: whatever bytes the
// controller side sends, in any packet type, length and framing, into the
// H4 transport of the LE host stack of cis_acceptor_fw, with no link, on a
// connected link, on a paired, encrypted and discovered one, or while its
// ASE streams over the CIS (le_host_harness.h).
//
// Input: byte 0 the set-up (bits 0-1) and how the stream is cut (bits 2-7:
// pieces of 1 + 4 * n bytes, each read and served before the next comes);
// the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "le_host_harness.h"

using namespace fuzz_host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const Setup setup = static_cast<Setup>(data[0] & 3u);
    const size_t piece = 1u + 4u * (data[0] >> 2);
    data++;
    size--;
    start(setup, nullptr);
    while (size > 0) {
        const size_t n = size < piece ? size : piece;
        to_host(data, n);
        data += n;
        size -= n;
    }
    // Whatever came, the kit's timers still run and it idles again.
    advance_ms(1000);
    return 0;
}
