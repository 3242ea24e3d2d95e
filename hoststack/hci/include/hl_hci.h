/*
 * The host's HCI layer: commands with credits and completion, events by
 * code, and the seams where the layers above take HCI data.
 *
 * Commands: hl_hci_cmd_send queues a command and gives the caller its
 * parameter area to fill before returning to the kernel; the command leaves
 * from the host task in queue order while the controller grants credits
 * (Num_HCI_Command_Packets of the last Command Complete or Command Status
 * event; one before the first). Its completion runs once, in the host task,
 * when the Command Complete or the Command Status event with its opcode
 * arrives: cb(opcode, metainfo, p_evt, evt_len) where p_evt[0] is the status
 * and, for Command Complete, the return parameters follow. A command the
 * controller never answers keeps its credit; nothing times out (the
 * application's heartbeat watches for that). rwip_reset drops queued and
 * unanswered commands without calling them back.
 *
 * Events: Command Complete and Command Status serve the commands; Hardware
 * Error goes to the GAP manager; other events go to the handler set for
 * their code (LE meta events for their subevent), else they are logged and
 * dropped.
 *
 * Data (ACL, SCO, ISO): the client set for the packet type is asked, after
 * the header, where to put the payload (rwtl_rx_next_t, as for logical
 * channels), and told when it has arrived; without a client the payload is
 * dropped (logged). hl_hci_send writes a packet of any type through the HCI
 * transport.
 *
 * Host task only.
 */
#ifndef HL_HCI_H
#define HL_HCI_H

#include <stdint.h>

#include "rwtl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*hl_hci_cmd_cb_t)(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len);

/* 0 when the command is queued (*pp_params is its length bytes of
   parameters, to be filled now); GAP_ERR_INVALID_PARAM for a length above
   255, a NULL callback or pp_params; GAP_ERR_INSUFF_RESOURCES without
   memory. */
uint16_t hl_hci_cmd_send(uint16_t opcode, uint32_t metainfo, uint16_t length, hl_hci_cmd_cb_t cb,
                         void** pp_params);

/* Commands queued and sent but not answered, and the credits held. */
uint32_t hl_hci_cmd_pending(void);
uint8_t hl_hci_cmd_credits(void);

typedef void (*hl_hci_evt_cb_t)(uint8_t evt_code, const uint8_t* p_params, uint8_t length);

/* Sets (NULL: clears) the handler of event code evt_code, or of LE meta
   subevent subevt_code (the parameters then start with the subevent code).
   GAP_ERR_INSUFF_RESOURCES when the table is full. */
uint16_t hl_hci_evt_handler_set(uint8_t evt_code, hl_hci_evt_cb_t cb);
uint16_t hl_hci_le_evt_handler_set(uint8_t subevt_code, hl_hci_evt_cb_t cb);

typedef struct {
    /* After the header (p_hdr: the HCI data header): where the payload of
       length bytes goes; {0, NULL} or a shorter answer drops it. */
    rwtl_rx_next_t (*cb_header)(uint8_t type, const uint8_t* p_hdr, uint16_t length);
    /* The payload has arrived where cb_header said. */
    void (*cb_received)(uint8_t type, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data);
} hl_hci_data_client_t;

/* Client of ACL (2), SCO (3) or ISO (5) data; NULL clears it. */
uint16_t hl_hci_data_client_set(uint8_t type, const hl_hci_data_client_t* p_client);

/* Writes one packet of type p_client->lc through the HCI transport (as
   rwtl_itf_t.cb_send). */
uint16_t hl_hci_send(rwtl_tx_client_t* p_client);

/* rwip_init and rwip_reset. */
void hl_hci_init(void);
void hl_hci_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* HL_HCI_H */
