// Inside the connection layer: the one link table of both transports, its
// procedures, and the seam where each transport's sources (the LE links in
// gapc_le/, the BR/EDR links in bredr/) meet the shared parts (connection
// index allocation, the ACL path, the disconnection path). Not for the
// application.
#pragma once

#include <stdint.h>

#include "gapc.h"

namespace gapc {

enum class LinkState : uint8_t { Free, Pending, Requested, Established };

enum class Transport : uint8_t { Le, Bt };

// Procedures, one of each kind per link at a time.
enum Proc : uint8_t {
    kProcDisconnect,
    kProcFeatures,
    kProcPing,
    kProcSubrate,
    kProcPast,
    kProcEncrypt,
    kProcBond,
    kProcRoleSwitch,
    kProcNb
};

struct ProcSlot {
    bool busy;
    uint32_t metainfo;
    gapc_proc_cmp_cb cb;
    gapc_le_get_feats_cmp_cb feats_cb;
};

// Token requests of the GATT server's own characteristics (LE links).
enum TokenKind : uint8_t { kTokNone, kTokName, kTokAppearance, kTokSetAppearance, kTokSetName };

struct Link {
    LinkState state;
    Transport transport;
    uint8_t role;
    uint8_t actv_idx;
    uint16_t conhdl;
    gap_bdaddr_t peer;
    bool encrypted;
    uint8_t key_size;
    uint8_t pairing_lvl;  // bond restored or pairing reached, 0 none
    bool ltk_present;
    ProcSlot proc[kProcNb];
    // ACL path
    uint16_t acl_in_flight;  // packets sent the controller has not reported completed
    uint8_t* rx_buf;         // an incoming L2CAP frame being joined, NULL when none
    uint16_t rx_len;
    uint16_t rx_need;
    // LE links
    gapc_le_con_param_t con;
    uint8_t clk_accuracy;
    bool param_req_pending;
    gapc_le_con_param_nego_t param_req;  // kept for the reply, which repeats its values
    uint16_t token;       // last token given out
    TokenKind tok_kind;   // outstanding token request
    uint16_t att_mtu;
    uint8_t att_req_op;   // request waiting for its answer (0 none)
    uint16_t att_req_hdl;
    uint16_t att_req_offset;
};

Link* link_get(uint8_t conidx);  // an existing link (any state but Free)
Link* link_established(uint8_t conidx);
Link* link_of_hdl(uint16_t conhdl);
uint8_t conidx_of(const Link* l);
// A free entry for a new link of transport t on conhdl, zeroed, in state
// Pending; NULL when every entry is taken or the handle is in use (the
// caller then refuses the link with refuse_link).
Link* link_alloc(Transport t, uint16_t conhdl);
// Disconnects a handle the layer keeps no link for.
void refuse_link(uint16_t conhdl, uint8_t hci_reason);

// What a transport's sources are told by the shared parts. Any slot may be
// NULL.
struct TransportOps {
    // One whole L2CAP frame on an established link: its channel id and the
    // payload after the basic header (valid during the call only).
    void (*l2cap_rx)(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len);
    // The link ends: its procedures have ended; the application hears of
    // the disconnection after this returns.
    void (*link_down)(uint8_t conidx, uint16_t reason);
    // Encryption Change (0x08) or Encryption Key Refresh Complete (0x30).
    void (*encryption_changed)(uint8_t conidx, uint8_t hci_status, bool enabled);
    // A Disconnection Complete for a handle with no link (an isochronous or
    // synchronous link of this transport); true when it was one.
    bool (*other_disconnected)(uint16_t conhdl, uint8_t hci_reason);
    // The application's answer to a numeric comparison (passkey false) or
    // a passkey request of one of the transport's links.
    uint16_t (*pairing_answer)(uint8_t conidx, bool accept, bool passkey, uint32_t value);
};
void transport_set(Transport t, const TransportOps* p_ops);
const TransportOps* transport_ops(Transport t);

// Callback tables as installed (NULL when none): set directly or, at the
// first use, taken from the manager's configuration.
const gapc_connection_req_cb_t* con_req_cbs();
const gapc_connection_info_cb_t* info_cbs();
const gapc_security_cb_t* sec_cbs();
const gapc_le_config_cb_t* le_config_cbs();
const gapc_bt_config_cb_t* bt_config_cbs();
void callbacks_set(const gapc_connection_req_cb_t* p_con_req, const gapc_security_cb_t* p_sec,
                   const gapc_connection_info_cb_t* p_info, const gapc_le_config_cb_t* p_le_config);

// L2CAP fixed channels.
constexpr uint16_t kCidSig = 0x0001;   // BR/EDR signalling
constexpr uint16_t kCidAtt = 0x0004;
constexpr uint16_t kCidLeSig = 0x0005;
constexpr uint16_t kCidSmp = 0x0006;
// Sends one L2CAP frame (basic header added) on an established link, over
// the ACL path (copied, cut to the controller's packet length, sent as its
// buffers free up). GAP_ERR_NOT_READY before the controller's buffers are
// known, GAP_ERR_INSUFF_RESOURCES without memory (nothing queued).
uint16_t l2cap_send(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len);

// Procedures. A procedure's HCI command carries conidx and kind in its
// metainfo; a refused command ends it, a command in ends_at_complete ends
// it with its Command Complete, the others end with their own event.
uint16_t proc_start(uint8_t conidx, Proc kind, uint32_t metainfo, gapc_proc_cmp_cb cb, uint16_t opcode,
                    const uint8_t* p, uint8_t len, gapc_le_get_feats_cmp_cb feats_cb = nullptr);
// A command for a link outside any procedure slot (replies).
uint16_t cmd_send(uint8_t conidx, uint16_t opcode, const uint8_t* p, uint8_t len);
// Procedures without a command of their own (bond, encrypt as peripheral).
uint16_t proc_begin(uint8_t conidx, Proc kind, uint32_t metainfo, gapc_proc_cmp_cb cb);
bool proc_busy(uint8_t conidx, Proc kind);
// Procedure completion (once; nothing when the kind is not running).
void proc_done(uint8_t conidx, Proc kind, uint16_t status, const gap_le_feats_t* p_feats = nullptr);

// rwip_init (reset false: the heaps are new) and rwip_reset (true: what
// the links held is freed), before the transports' own init: every link
// forgotten without callbacks, the shared HCI handlers installed.
void core_init(bool reset);

}  // namespace gapc
