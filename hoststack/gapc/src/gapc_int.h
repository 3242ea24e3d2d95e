// Inside the LE connection layer: the link table shared by the connection,
// L2CAP/ATT and security sources, and the seams the audio layers use.
#pragma once

#include <stdint.h>

#include "gapc.h"
#include "gatt_srv.h"

namespace gapc {

enum class LinkState : uint8_t { Free, Pending, Requested, Established };

// Procedures, one of each kind per link at a time.
enum Proc : uint8_t {
    kProcDisconnect,
    kProcFeatures,
    kProcPing,
    kProcSubrate,
    kProcPast,
    kProcEncrypt,
    kProcBond,
    kProcNb
};

struct ProcSlot {
    bool busy;
    uint32_t metainfo;
    gapc_proc_cmp_cb cb;
    gapc_le_get_feats_cmp_cb feats_cb;
};

// Token requests of the GATT server's own characteristics.
enum TokenKind : uint8_t { kTokNone, kTokName, kTokAppearance, kTokSetAppearance, kTokSetName };

struct Link {
    LinkState state;
    uint8_t role;
    uint8_t actv_idx;
    uint16_t conhdl;
    gap_bdaddr_t peer;
    gapc_le_con_param_t con;
    uint8_t clk_accuracy;
    bool encrypted;
    uint8_t key_size;
    uint8_t pairing_lvl;  // bond restored or pairing reached, 0 none
    bool ltk_present;
    ProcSlot proc[kProcNb];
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
uint8_t conidx_of(const Link* l);

// Connection-information callbacks as installed (NULL when none).
const gapc_connection_info_cb_t* info_cbs();
const gapc_security_cb_t* sec_cbs();

// L2CAP fixed channels (ACL over HCI).
constexpr uint16_t kCidAtt = 0x0004;
constexpr uint16_t kCidSig = 0x0005;
constexpr uint16_t kCidSmp = 0x0006;
// Sends one PDU on a fixed channel of an established link (copied).
uint16_t l2cap_send(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len);
void l2cap_init();
void l2cap_link_down(uint8_t conidx);

// ATT bearer.
void att_rx(uint8_t conidx, const uint8_t* p, uint16_t len);
void att_init();
void att_link_up(uint8_t conidx);
// Answers the outstanding read of a token request (status 0: data).
void att_read_answer(uint8_t conidx, uint16_t status, const uint8_t* p, uint16_t len);
void att_write_answer(uint8_t conidx, uint16_t status);

// Security manager.
void smp_rx(uint8_t conidx, const uint8_t* p, uint16_t len);
void smp_init();
void smp_link_down(uint8_t conidx);
// The controller asks for the LTK of the link (LE Long Term Key Request).
void smp_ltk_request(uint8_t conidx, uint16_t ediv, const uint8_t* p_rand);
// Encryption on the link started, failed or was refreshed (hci_status 0 ok).
void smp_encryption_changed(uint8_t conidx, uint8_t hci_status, bool enabled);

// Procedures without a command of their own (bond, encrypt as peripheral).
uint16_t proc_begin(uint8_t conidx, Proc kind, uint32_t metainfo, gapc_proc_cmp_cb cb);
// Procedure completion.
void proc_done(uint8_t conidx, Proc kind, uint16_t status, const gap_le_feats_t* p_feats = nullptr);

}  // namespace gapc
