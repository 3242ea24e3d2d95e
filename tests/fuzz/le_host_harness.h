// The LE host stack of cis_acceptor_fw for the fuzz targets, over host memory:
// the kit from rwip_init with its real kernel, HCI layer and H4 transport, a
// controller of the harness's own behind the transport (every command
// answered, Command Complete or Command Status, zeroed return parameters),
// an application that answers every request of the stack at once (the
// connection, pairing, the GAP service's tokens, every ASE request, the data
// path), the capabilities and unicast servers as the image configures them,
// and the scripted phone on the far side to bring a link up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "gapc.h"

namespace sim::peers {
class LeAudioPhone;
}

namespace fuzz_host {

using Bytes = std::vector<uint8_t>;

// A failed check is a crash that libFuzzer reports, whatever NDEBUG says.
#define CHECK(x)            \
  do {                      \
    if (!(x)) {             \
      __builtin_trap();     \
    }                       \
  } while (0)

constexpr uint16_t kAclHdl = 0x0040;
constexpr uint16_t kCisHdl = 0x0060;

// How far the link is brought before the input is played.
enum class Setup : uint8_t {
  None,       // the stack configured, no link
  Connected,  // the phone's link confirmed
  Ready,      // paired, encrypted, discovered, every CCC of the audio services on
  Streaming,  // and its ASE streaming over the CIS
};

// The host's packets to the controller since the start, H4 type byte first.
const std::vector<Bytes>& written();
// ATT PDUs the host sent on the phone's link, in order.
const std::vector<Bytes>& att_sent();

// Starts everything from reset; bond (may be null) is the bond data the
// application gives back with the connection's confirmation.
void start(Setup setup, const gapc_bond_data_t* bond);
// Bytes the controller sends to the host, as they come (any framing).
void to_host(const uint8_t* p, size_t n);
void to_host(const Bytes& h4);
void acl_to_host(uint16_t conhdl, uint16_t cid, const uint8_t* p, size_t n);
void event(uint8_t code, const uint8_t* p, size_t n);
// Lets virtual time pass (the kit's timers).
void advance_ms(uint32_t ms);
// Runs the kit's kernel until it has nothing to do; a kernel that never
// idles is a fault.
void pump();
sim::peers::LeAudioPhone* phone();

}  // namespace fuzz_host
