// The host stack on the simulated board with a controller model of its own
// behind the H4 transport: the real kernel, HCI layer, transport and LE
// layers run; the controller answers every command (Command Complete with
// status 0 and zeroed return parameters, Command Status for the commands
// that have one) unless a test or the phone takes it, and records what the
// host sent. Events, ACL and ISO data are queued to the host as H4 bytes.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "gapc.h"
#include "gapm.h"
#include "gapm_le.h"

namespace zv_test {

using Bytes = std::vector<uint8_t>;

struct HciCmd {
    uint16_t opcode;
    Bytes params;
};

class FakeController {
 public:
    // Packets the host wrote, in order (H4 type byte first).
    std::vector<Bytes> written;
    std::vector<HciCmd> commands;
    // Status the controller answers an opcode with (default 0); a hold
    // leaves it unanswered.
    std::map<uint16_t, uint8_t> status;
    std::map<uint16_t, bool> hold;
    // Takes a host packet first; true when it answered it.
    std::function<bool(const Bytes&)> peer;
    // Each ACL packet frees its buffer at once (Number Of Completed
    // Packets); false leaves that to the test.
    bool auto_complete = true;
    // The LE ACL packet length LE Read Buffer Size reports.
    uint8_t le_acl_len = 251;

    void to_host(const Bytes& h4);
    void event(uint8_t code, const Bytes& params);
    void le_event(const Bytes& params) { event(0x3E, params); }
    // The commands with this opcode, in order.
    std::vector<Bytes> sent(uint16_t opcode) const;
    size_t count(uint16_t opcode) const { return sent(opcode).size(); }
    // ACL PDUs the host sent on a channel of a handle.
    std::vector<Bytes> acl_sent(uint16_t conhdl, uint16_t cid) const;

    // rwip_eif_api
    void read(uint8_t* buf, uint32_t size, void (*cb)(void*, uint8_t), void* dummy);
    void write(uint8_t* buf, uint32_t size, void (*cb)(void*, uint8_t), void* dummy);

 private:
    std::deque<uint8_t> in_;
    uint8_t* rd_buf_ = nullptr;
    uint32_t rd_size_ = 0;
    void (*rd_cb_)(void*, uint8_t) = nullptr;
    void* rd_dummy_ = nullptr;
    void serve();
    void answer(uint16_t opcode, const uint8_t* p, uint8_t len);
};

// The application side: every callback of the LE tables recorded as a line,
// with hooks a test sets to answer.
struct AppLog {
    std::vector<std::string> lines;
    std::function<void(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx)> on_con_req;
    std::function<void(uint8_t conidx, uint8_t auth)> on_pairing_req;
    std::function<void(uint8_t conidx, uint8_t info)> on_info_req;
    std::function<void(uint8_t conidx, uint16_t token)> on_name_get;
    std::function<void(uint8_t conidx)> on_param_req;
    std::function<void(uint8_t conidx)> on_encrypt_req;
    std::function<void(uint8_t conidx)> on_ltk_req;
    gapc_pairing_keys_t last_keys{};
    bool has(const std::string& prefix) const;
    size_t count(const std::string& prefix) const;
};

class LeHostTest : public BoardTest {
 protected:
    FakeController ctrl;
    AppLog app;

    LeHostTest();
    ~LeHostTest() override;

    // Runs the host stack's kernel until it has nothing more to do.
    void pump();
    // rwip_init and a configured LE peripheral (gapm_configure with the
    // recording callback tables), then body, on the simulated CPU.
    void run(const std::function<void()>& body);
    // A peer's connection on a connectable advertising set (handle conhdl).
    void peer_connects(uint16_t conhdl, uint8_t adv_hdl, uint8_t role = 1);
    // An established, confirmed link.
    uint8_t connected(uint16_t conhdl);
    void acl_to_host(uint16_t conhdl, uint16_t cid, const Bytes& pdu);
    // Sends an ATT request and returns the host's answer on that link.
    Bytes att(uint16_t conhdl, const Bytes& pdu);
    void encryption_on(uint16_t conhdl);

    static const gapc_connection_req_cb_t kConReq;
    static const gapc_security_cb_t kSec;
    static const gapc_connection_info_cb_t kInfo;
    static const gapc_le_config_cb_t kLeCfg;
    static const gapm_callbacks_t kCbs;
};

// Hex of a byte string, "0A 1B ...", for readable expectations.
std::string hex(const Bytes& b);
Bytes from_hex(const std::string& s);

}  // namespace zv_test
