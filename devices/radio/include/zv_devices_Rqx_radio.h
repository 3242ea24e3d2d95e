/*
 * Radio-core device driver: powers the radio subsystem up, agrees the
 * shared-memory window with it over the mailbox, opens the IPC service on
 * that window and binds the rpmsg endpoint "zv_ipc"; then moves one packet
 * per rpmsg message both ways.
 *
 * Packets by first byte: 1-5 H4 HCI packets and 0, 6-16 (16 the vendor
 * channel) and 17 (the command channel of cis_acceptor_fw's host, a logical
 * channel of the H4 transport) go to module 0 (the H4 transport), except
 * controller debug traces (6), which the driver prints; 18-223 are dropped
 * with a log line; 0xE0 is
 * a system request to the radio, 0xE1 a system response and 0xE2 a system
 * notification, both for module 1 (this driver). A system message starts
 * with the 4-byte header {type, opcode, size u16 little-endian = bytes after
 * the header}; opcodes 0 set operating mode, 1 read register, 2 write
 * register, 3 read memory, 4 write memory, 5 set RF trim.
 *
 * Contexts: init, deinit, the writes and the mode and trim requests run in
 * the radio task; the receive task "ipc_rx_task" (1024 words, priority 4)
 * waits for the radio core's mailbox kick, lets the IPC service deliver what
 * arrived and dispatches one queued packet per pass; the kick handler runs
 * in the mailbox interrupt (priority 0x40) and only sets an event bit.
 *
 * Receive callbacks (module 0 set by the H4 transport, module 1 the driver's
 * system response handler) run in the receive task; a callback returns true
 * when the driver may release the receive buffer at once, false when it
 * keeps the buffer and releases it later through
 * zv_devices_Rqx_radio_release_ipc_rx_buf.
 *
 * Everything the radio core sends is checked here before it is read: a
 * packet longer than the largest one, a system message shorter than its
 * header or a response shorter than its opcode's layout, a trace shorter
 * than its fields: each gets a log line, and its buffer goes back.
 */
#ifndef ZV_DEVICES_RQX_RADIO_H
#define ZV_DEVICES_RQX_RADIO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest packet, and the IPC buffer it travels in (the packet plus the
   16-byte rpmsg header). */
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#define ZV_DEVICES_Rqx_RADIO_MAX_PACKET_LEN 688u
#define ZV_DEVICES_Rqx_RADIO_IPC_BUFFER_SIZE 704u
#else
#define ZV_DEVICES_Rqx_RADIO_MAX_PACKET_LEN 1040u
#define ZV_DEVICES_Rqx_RADIO_IPC_BUFFER_SIZE 1056u
#endif

typedef enum __attribute__((packed)) {
    ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS = 0,
    ZV_DEVICES_Rqx_RADIO_STATUS_ERROR = 1,             /* boot, IPC or mailbox failure */
    ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT = 2,           /* no response in time */
    ZV_DEVICES_Rqx_RADIO_STATUS_OUT_OF_RANGE = 3,      /* (not produced) */
    ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG = 4,       /* null pointer, length or range */
    ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_OPERATION = 5, /* same mode again, or a request already pending */
    ZV_DEVICES_Rqx_RADIO_STATUS_MEM_ERR = 6,           /* object creation or buffer release failed */
    ZV_DEVICES_Rqx_RADIO_STATUS_HW_ERR = 7             /* (not produced) */
} zv_devices_Rqx_radio_status_e;

typedef enum {
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_CP = 0,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP = 1,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP_XO = 2,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_XO_CP_ON = 3,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_XO_CP_OFF = 4,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF = 5,
    ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_INVALID = 6
} zv_devices_Rqx_radio_rss_opmode_e;

/* Receive modules. */
#define ZV_DEVICES_Rqx_RADIO_MODULE_RADIO 0u  /* H4 packets: the host stack's transport */
#define ZV_DEVICES_Rqx_RADIO_MODULE_SYSTEM 1u /* system responses: this driver */

/* Packet types (first byte). */
#define ZV_DEVICES_Rqx_RADIO_PKT_TRACE 6u
#define ZV_DEVICES_Rqx_RADIO_PKT_MM_AHI 16u
#define ZV_DEVICES_Rqx_RADIO_PKT_CMD_CHANNEL 17u
#define ZV_DEVICES_Rqx_RADIO_PKT_SYS_REQ 0xE0u
#define ZV_DEVICES_Rqx_RADIO_PKT_SYS_RSP 0xE1u
#define ZV_DEVICES_Rqx_RADIO_PKT_SYS_NTF 0xE2u

/* System message opcodes. */
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_SET_OPMODE 0u
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_REG 1u
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_REG 2u
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_MEM 3u
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_MEM 4u
#define ZV_DEVICES_Rqx_RADIO_SYS_OP_SET_RFTRIM 5u

/* System message header. */
typedef struct __attribute__((packed)) {
    uint8_t ui8Type;
    uint8_t ui8Opcode;
    uint16_t ui16Size; /* bytes after the header */
} zv_devices_Rqx_radio_ipc_sys_hdr;

#define ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE 224u

/* The RF trim record's first 220 bytes (the record is 224 bytes; the last
   four are sent as read from storage). */
typedef struct __attribute__((packed)) {
    uint8_t rf_trim_verion : 4;
    uint8_t : 4;
    uint8_t ui8ChipRev; /* the chip revision's low byte, written before sending */
    uint8_t aui8Reserved[2];
    uint32_t xoconfig;
    uint32_t osctrim;
    uint32_t rtune;
    uint8_t aui8Reg0FCto1AB[176];
    uint8_t aui8Reg1BCto1D3[24];
    uint8_t rf_main_ana_trx_rf_vref_lna_prepa_bqf : 7;
    uint8_t : 1;
    uint8_t rf_main_ana_trx_bb_adcs_ldo_vref_tune : 7;
    uint8_t : 1;
    uint8_t rf_main_refe_ldo_msic_vref_tune : 7;
    uint8_t : 1;
    uint8_t rf_adpll_pmu_adpll_vref_tune : 7;
    uint8_t : 1;
} rf_trim_data_t;

/* The shared-memory window described by main. */
typedef struct {
    uint32_t ui32IpcShmAddr;
    uint32_t ui32IpcShmSize; /* bytes */
} zv_devices_Rqx_radio_ipc_shm_t;

/* Receive callback of a module: true lets the driver release the buffer at
   once, false keeps it for a later zv_devices_Rqx_radio_release_ipc_rx_buf. */
typedef bool (*zv_devices_Rqx_radio_rx_cb_t)(uint8_t* pui8Data, uint32_t ui32Len);

/* Stores the window for the IPC backend (before the scheduler starts).
   NULL -> 4. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_ipc_shm_init(const zv_devices_Rqx_radio_ipc_shm_t* psIpcShm);

/* Module above 1 -> 4; a NULL callback is ignored (0, the old one kept). */
zv_devices_Rqx_radio_status_e zv_devices_Rqn_radio_ipc_register_rx_cback(zv_devices_Rqx_radio_rx_cb_t pfnCb,
                                                                         uint32_t ui32Module);

/*
 * Boots the radio core (up to 5 tries), creates the driver's objects and the
 * receive task, agrees the window, opens the IPC instance "ipc0", binds the
 * endpoint, sends the RF trim record and selects the operating mode (NP_XO
 * while the high-speed crystal has users, else NP). 1 for boot, IPC and
 * mailbox failures, 6 when an object cannot be created, 2 when the radio core
 * does not answer the window agreement or does not bind the endpoint within
 * 1000 ticks, else the trim's or the mode request's result.
 */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_init(void);

/* Powers the radio subsystem off and tears down what init set up; 1 when
   the endpoint or the instance cannot be ended. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_deinit(void);

/* One packet to the radio core, no response awaited: more than the largest
   packet, none, or NULL -> 4; IPC failure -> 1. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_write(const uint8_t* pui8Data, uint32_t ui32Len);

/* One system request (at least its header), waiting up to 1000 ticks for the
   response with its opcode: 5 while another request waits, 2 without an
   answer, else as zv_devices_Rqx_radio_write. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_write_sync(const uint8_t* pui8Data, uint32_t ui32Len);

/* Mode above 5 -> 4; the current mode -> 5; from XO_CP_OFF or OFF the link
   is rebuilt first; mode OFF then powers the always-on domain down. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_set_rss_opmode(zv_devices_Rqx_radio_rss_opmode_e eMode);

/* Sends the 224-byte trim record as a system request (opcode 5). NULL -> 4. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_set_rftrim_req(const uint8_t* pui8RfTrim);

/* Returns a kept receive buffer: NULL or outside [window, window + size] -> 4;
   a failed release -> 6. */
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_release_ipc_rx_buf(uint8_t* pui8Buf);

/* Mailbox hooks of the IPC backend: one word to the radio core; the kick
   handler for 0xA869. */
uint32_t ipc_mbox_send(uint32_t ui32Data);
void ipc_mbox_init(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_DEVICES_RQX_RADIO_H */
