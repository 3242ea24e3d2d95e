/*
 * The tuning message manager: applies acore messages (acore_msg_helper.h) of
 * the audio tuning and control protocol. A control request changes
 * configuration records through the configuration endpoint, switches
 * algorithm sniffing and bypass, passes prompt and pipeline commands on, and
 * saves or resets the configuration; a read request returns every
 * configuration record as parameter blocks, or the cycle counts of the
 * algorithm modules.
 *
 * Requests come from the tool transport (request_callback, registered with
 * transport_init) and from inside the firmware (audio_message_send). Each is
 * handled synchronously in the caller's task, without a lock, and may give one
 * response message in a scheduler-heap buffer that its receiver frees
 * (free_callback).
 *
 * A request is outside input: it is checked against the size it came in
 * before anything reads it (the header, pn_length, every sub-block inside the
 * message, then each block against the fields and band counts of its kind). A
 * message that fails the structure check is dropped with a log line; a block
 * that fails its own check gives the error entry {id, ACORE_MSG_ERR_BAD_BLOCK}
 * and changes nothing.
 *
 * Block ids: every algorithm has a base; base + 0 is its parameter block,
 * base + 1 its sniffer switch, base + 3 its bypass switch. A switch block
 * carries one byte (0 off, other on) after the sub-block header. Parameter
 * payloads are big-endian; floats are the 4 bytes of their IEEE bit pattern.
 */
#ifndef MESSAGE_MANAGER_H
#define MESSAGE_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "config_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ACORE_BLOCK_AEC_PARAM = 0x00,
    ACORE_BLOCK_AGC_PARAM = 0x08,
    ACORE_BLOCK_NS_PARAM = 0x10,
    ACORE_BLOCK_PEQ_UL_PARAM = 0x18,
    ACORE_BLOCK_DRC_UL_PARAM = 0x20,
    ACORE_BLOCK_NNSE_PARAM = 0x28,
    ACORE_BLOCK_WNR_PARAM = 0x30,
    ACORE_BLOCK_VAD_PARAM = 0x38,
    ACORE_BLOCK_FBF_PARAM = 0x40,
    ACORE_BLOCK_SUBBAND_AEC_PARAM = 0x44,
    ACORE_BLOCK_PEQ_DL_PARAM = 0x80,
    ACORE_BLOCK_DRC_DL_PARAM = 0x88,
    ACORE_BLOCK_MBDRC_PARAM = 0x90,
    ACORE_BLOCK_WDRC_PARAM = 0x94,
    ACORE_BLOCK_GAIN_PARAM = 0x98,
    ACORE_BLOCK_MIXER_SNIFFER = 0xA1,
    ACORE_BLOCK_IIR_PARAM = 0xA8,
    ACORE_BLOCK_USER_PIPELINE = 0xD0,
    ACORE_BLOCK_CUSTOM_SNIFFER = 0xD9,
    ACORE_BLOCK_PROMPT = 0xE0,
    ACORE_BLOCK_DISABLE_USB = 0xE1,
    ACORE_BLOCK_PDM = 0xE2,
    ACORE_BLOCK_SPK_SSM6515 = 0xE3,
    ACORE_BLOCK_SPK_ADAU1777 = 0xE4,
    ACORE_BLOCK_CONFIG = 0xF0,
    ACORE_BLOCK_MCPS = 0xF1,
    ACORE_BLOCK_DSP_BYPASS = 0xF2,
} acore_block_id_e;

#define ACORE_BLOCK_SNIFFER_OFFSET 1u
#define ACORE_BLOCK_BYPASS_OFFSET 3u

/* Error code of a block shorter than its fields or with more bands than its
   kind has records (the 16-bit form of the store's -1 for bad arguments). */
#define ACORE_MSG_ERR_BAD_BLOCK 0xFFFFu

/* Largest response, and the error entries a control response keeps. */
#define MSG_MGMT_RSP_MAX 4096u
#define MSG_MGMT_ERR_ENTRIES_MAX 20u

/* The type argument of the message handler. */
typedef enum {
    MSG_SNIFFER = 0,  /* pairs {u8 object id, u8 on/off} */
    MSG_PROMPT = 1,   /* 14-byte prompt entries */
    MSG_BYPASS = 2,   /* {u8 object id, u8 on/off}; object 16 is the whole DSP */
    MSG_PIPELINE = 3, /* user pipeline command */
} message_type_e;

/* The message handler (the tuning bridge element): 0 accepts. */
typedef uint16_t (*message_cb_t)(uint8_t type, uint8_t* data, uint32_t len, void* priv);

/* The tool-control record (no operation of the system registers one). */
typedef struct {
    void (*disable_usb)(void);
} audio_tool_control_t;

/* Registers the transport endpoint with the transport; true. Called once at
   audio set-up. */
bool audio_message_init(void);

/* Stores the configuration endpoint (the store registers its own at load);
   true. */
bool audio_message_register_config_ep(config_ep_t* ep);

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* Stores the message handler and its argument (NULL removes it); true. */
bool audio_message_register_message_handler(message_cb_t cb, void* priv);
#endif

/* Applies one request of msg_size bytes without a response; 0. */
int audio_message_send(const uint8_t* msg, uint32_t msg_size);

/*
 * Handles one request of in_size bytes; 0 always. When out_buf is given,
 * *out_buf is the response (scheduler heap, freed with free_callback) or NULL
 * when there is none, and *out_size (when out_size is given) its length or
 * 0. Read requests are answered only when both are given. priv is not used.
 */
int request_callback(const uint8_t* in_buf, uint32_t in_size, uint8_t** out_buf, uint32_t* out_size, void* priv);

/* Frees a response buffer (NULL does nothing). */
void free_callback(void* ptr);

/* Uplink stream start and stop requests: check the test pattern of their
   data (0, 1, 2, ... 255, 0, ...); 0. */
int uplink_stream_start_callback(const uint8_t* in_buf, uint32_t in_size, void* priv);
int uplink_stream_stop_callback(const uint8_t* in_buf, uint32_t in_size, void* priv);

/* Downlink stream start: reads and discards 64 bytes of stream data; stop:
   logs. 0. */
int downlink_stream_start_callback(void* priv);
int downlink_stream_stop_callback(void* priv);

#ifdef __cplusplus
}
#endif

#endif /* MESSAGE_MANAGER_H */
