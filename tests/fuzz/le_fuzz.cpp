// libFuzzer target of the LE host stack from the radio link: LE link
// events, L2CAP frames, ATT requests to the GATT server with the GAP
// service, the published audio capabilities and the unicast server's ASEs
// and control point, SMP PDUs, ISO SDUs into the data path, and the bond data
// the application restores, on a link brought up by the scripted phone as far
// as the input asks (le_host_harness.h).
//
// Beyond the sanitizers it checks, while the link stands and the transport
// has only seen whole packets: every ATT request gets exactly one response;
// no ATT PDU is longer than the link's MTU; every notified ASE value has the
// layout of the state it names, and every control point notification one
// entry per ASE it answers.
//
// Input: byte 0 the set-up (bits 0-1: none, connected, paired and
// discovered, streaming; bit 2: the connection confirmed with bond data
// from the following bytes, and the servers' bond data restored from the
// bytes after those). Then records: a type byte, a length byte and that
// many bytes (a length past the input takes what is left):
//   0 raw bytes from the controller (any H4 framing; the checks end here)
//   1 an ATT PDU on the phone's link     2 an SMP PDU on the phone's link
//   3 an L2CAP frame: channel (2 bytes) and payload
//   4 an LE meta event's parameters      5 an event: code, parameters
//   6 ISO data on the CIS handle: flags (bits 0-1 packet boundary, bit 2
//     time stamp) and the rest of the packet as given
//   7 time: byte 0 times 10 ms
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bap_capa_srv.h"
#include "bap_uc_srv.h"
#include "gatt_srv.h"
#include "le_host_harness.h"

using namespace fuzz_host;

namespace {

uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The server's services in the order they are added: GAP, PACS, ASCS with
// one sink ASE and then its control point.
constexpr uint8_t kAscs = 2;
constexpr uint8_t kNbAse = 1;

bool is_request(uint8_t op) { return (op & 0x40) == 0 && (op & 0x01) == 0 && op != 0x1E; }

bool is_response(uint8_t op)
{
    switch (op) {
    case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0B: case 0x0D:
    case 0x0F: case 0x11: case 0x13: case 0x17: case 0x19: case 0x21:
        return true;
    default:
        return false;
    }
}

// The length an ASE value of its state has, 0 for a state that does not
// exist.
size_t ase_len(const Bytes& v)
{
    switch (v[1]) {
    case BAP_UC_ASE_STATE_IDLE:
    case BAP_UC_ASE_STATE_RELEASING:
        return 2;
    case BAP_UC_ASE_STATE_CODEC_CONFIGURED:
        return v.size() >= 25 ? 25u + v[24] : 25u;
    case BAP_UC_ASE_STATE_QOS_CONFIGURED:
        return 17;
    case BAP_UC_ASE_STATE_ENABLING:
    case BAP_UC_ASE_STATE_STREAMING:
    case BAP_UC_ASE_STATE_DISABLING:
        return v.size() >= 5 ? 5u + v[4] : 5u;
    default:
        return 0;
    }
}

void check_notification(const Bytes& pdu, uint16_t mtu)
{
    CHECK(pdu.size() >= 3);
    const uint16_t hdl = get16(&pdu[1]);
    const Bytes v(pdu.begin() + 3, pdu.end());
    const size_t room = mtu - 3u;
    for (uint8_t i = 0; i < kNbAse; i++) {
        if (hdl == gatt_srv_value_hdl(kAscs, i)) {
            CHECK(v.size() >= 2 && v[0] == i + 1);
            const size_t want = ase_len(v);
            CHECK(want != 0 && v.size() == (want < room ? want : room));
            return;
        }
    }
    if (hdl == gatt_srv_value_hdl(kAscs, kNbAse)) {
        CHECK(v.size() >= 2);
        const size_t want = v[1] == 0xFF ? 5u : 2u + 3u * v[1];
        CHECK(v.size() == (want < room ? want : room));
    }
}

// The ATT PDUs the host sent since `from`, against whether a request
// caused them.
void check_att(size_t from, bool request, uint16_t mtu)
{
    const std::vector<Bytes>& sent = att_sent();
    int responses = 0;
    for (size_t i = from; i < sent.size(); i++) {
        const Bytes& pdu = sent[i];
        CHECK(!pdu.empty() && pdu.size() <= mtu);
        if (is_response(pdu[0])) {
            responses++;
        } else if (pdu[0] == 0x1B) {
            check_notification(pdu, mtu);
        }
    }
    if (getenv("FUZZ_LOG") != nullptr) {
        for (size_t i = from; i < sent.size(); i++) {
            fprintf(stderr, "  att out:");
            for (uint8_t b : sent[i]) {
                fprintf(stderr, " %02X", b);
            }
            fprintf(stderr, "\n");
        }
    }
    CHECK(responses == (request ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    data++;
    size--;
    const Setup setup = static_cast<Setup>(mode & 3u);
    gapc_bond_data_t bond;
    const bool with_bond = (mode & 4u) != 0 && setup != Setup::None;
    if (with_bond) {
        if (size < sizeof bond + 9) {
            return 0;
        }
        memcpy(&bond, data, sizeof bond);
        // The record's flag as the application hands it: a bool.
        bond.enc_key_present = (data[offsetof(gapc_bond_data_t, enc_key_present)] & 1u) != 0;
        data += sizeof bond;
        size -= sizeof bond;
    }
    start(setup, with_bond ? &bond : nullptr);
    if (with_bond) {
        (void)bap_uc_srv_restore_bond_data(data[0] & 1u, data[1], get16(&data[2]), get16(&data[4]));
        (void)bap_capa_srv_restore_bond_data(data[0] & 1u, data[1], get16(&data[2]), data[6], get16(&data[4]),
                                             get16(&data[7]), get16(&data[2]));
        data += 9;
        size -= 9;
        pump();
    }
    bool whole = true;  // the transport has seen whole packets only
    while (size >= 2) {
        const uint8_t type = data[0] & 7u;
        size_t len = data[1];
        data += 2;
        size -= 2;
        if (len > size) {
            len = size;
        }
        const uint8_t* const p = data;
        if (getenv("FUZZ_LOG") != nullptr) {
            fprintf(stderr, "record %u:", type);
            for (size_t i = 0; i < len; i++) {
                fprintf(stderr, " %02X", p[i]);
            }
            fprintf(stderr, "\n");
        }
        data += len;
        size -= len;
        const bool linked = gapc_is_established(0);
        const uint16_t mtu_before = gatt_srv_mtu(0);
        const size_t from = att_sent().size();
        bool request = false;
        switch (type) {
        case 0:
            to_host(p, len);
            whole = false;
            break;
        case 1:
            request = len > 0 && is_request(p[0]);
            acl_to_host(kAclHdl, 0x0004, p, len);
            break;
        case 2:
            acl_to_host(kAclHdl, 0x0006, p, len);
            break;
        case 3:
            if (len >= 2) {
                request = get16(p) == 0x0004 && len > 2 && is_request(p[2]);
                acl_to_host(kAclHdl, get16(p), p + 2, len - 2);
            }
            break;
        case 4:
            event(0x3E, p, len);
            pump();
            break;
        case 5:
            if (len >= 1) {
                event(p[0], p + 1, len - 1);
                pump();
            }
            break;
        case 6:
            if (len >= 1) {
                const uint16_t hf = (uint16_t)(kCisHdl | ((p[0] & 3u) << 12) | ((p[0] & 4u) << 12));
                const size_t n = len - 1 < 0x3FFFu ? len - 1 : 0x3FFFu;
                Bytes b{5, (uint8_t)hf, (uint8_t)(hf >> 8), (uint8_t)n, (uint8_t)(n >> 8)};
                b.insert(b.end(), p + 1, p + 1 + n);
                to_host(b);
            }
            break;
        default:
            advance_ms(len > 0 ? 10u * p[0] : 10u);
            break;
        }
        if (whole && linked && gapc_is_established(0)) {
            const uint16_t mtu_after = gatt_srv_mtu(0);
            check_att(from, request, mtu_before > mtu_after ? mtu_before : mtu_after);
        }
    }
    return 0;
}
