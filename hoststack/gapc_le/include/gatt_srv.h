/*
 * The host's GATT server as the LE layers use it (not an application API):
 * services with 16-bit UUIDs, each a list of characteristics, laid out at
 * add time as service declaration, then per characteristic its declaration,
 * its value and, for notifying ones, its client characteristic
 * configuration (CCC). The server answers discovery (primary services by
 * group type, characteristics by type, descriptors by find information),
 * reads, writes and MTU exchange on the ATT fixed channel of each link, and
 * keeps every link's CCC values. The GAP service (device name, appearance)
 * is always the first service.
 *
 * A read handler fills at most max bytes at p_out and sets *p_len, or
 * returns GATT_READ_PENDING and later answers with gatt_srv_read_answer (one
 * outstanding read per link, as ATT allows). Handlers return an ATT error
 * code, 0 for success.
 * Host task only.
 */
#ifndef GATT_SRV_H
#define GATT_SRV_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GATT_SRV_NB_MAX 4u
#define GATT_SRV_ATTS_MAX 48u
/* The MTU this server offers in an exchange. */
#define GATT_SRV_MTU 247u
#define GATT_READ_PENDING 0xFFu

/* ATT error codes. */
enum att_err {
    ATT_ERR_NO_ERROR = 0x00,
    ATT_ERR_INVALID_HANDLE = 0x01,
    ATT_ERR_READ_NOT_PERMITTED = 0x02,
    ATT_ERR_WRITE_NOT_PERMITTED = 0x03,
    ATT_ERR_INVALID_PDU = 0x04,
    ATT_ERR_INSUFF_AUTHEN = 0x05,
    ATT_ERR_REQUEST_NOT_SUPPORTED = 0x06,
    ATT_ERR_INVALID_OFFSET = 0x07,
    ATT_ERR_ATTRIBUTE_NOT_FOUND = 0x0A,
    ATT_ERR_INVALID_ATTRIBUTE_VAL_LEN = 0x0D,
    ATT_ERR_UNLIKELY_ERR = 0x0E,
    ATT_ERR_INSUFF_ENC = 0x0F,
    ATT_ERR_INSUFF_RESOURCE = 0x11,
    ATT_ERR_VALUE_NOT_ALLOWED = 0x13,
};

/* Characteristic properties. */
enum gatt_prop {
    GATT_PROP_READ = 0x02,
    GATT_PROP_WRITE_NO_RSP = 0x04,
    GATT_PROP_WRITE = 0x08,
    GATT_PROP_NOTIFY = 0x10,
};

typedef struct {
    uint16_t uuid;
    uint8_t prop; /* gatt_prop; GATT_PROP_NOTIFY adds a CCC */
} gatt_char_desc_t;

typedef struct {
    uint8_t (*read)(uint8_t conidx, uint8_t char_idx, uint16_t offset, uint8_t* p_out, uint16_t max,
                    uint16_t* p_len);
    /* with_rsp false: write command, the result is not sent. */
    uint8_t (*write)(uint8_t conidx, uint8_t char_idx, const uint8_t* p, uint16_t len, bool with_rsp);
    /* A client wrote the CCC of char_idx (value: bit 0 notifications). */
    void (*ccc_written)(uint8_t conidx, uint8_t char_idx, uint16_t value);
    /* Optional: runs after the write response of a write request was queued
       (the order the client sees: response, then notifications). */
    void (*write_done)(uint8_t conidx, uint8_t char_idx);
} gatt_srv_ops_t;

typedef struct {
    uint16_t uuid;
    uint8_t nb_chars;
    const gatt_char_desc_t* p_chars;
    const gatt_srv_ops_t* p_ops;
} gatt_srv_desc_t;

/* Adds a service (kept by pointer); *p_srv_id identifies it. 0,
   GAP_ERR_INSUFF_RESOURCES (table full) or GAP_ERR_INVALID_PARAM. */
uint16_t gatt_srv_add(const gatt_srv_desc_t* p_desc, uint8_t* p_srv_id);
/* Value handle of a characteristic (0 when unknown). */
uint16_t gatt_srv_value_hdl(uint8_t srv_id, uint8_t char_idx);
/* Sends a notification of the value when the link's client enabled it
   (else nothing, GAP_ERR_NOT_FOUND is not returned: 0 means sent or not
   wanted); the value is cut to the link's MTU - 3. */
uint16_t gatt_srv_notify(uint8_t conidx, uint8_t srv_id, uint8_t char_idx, const uint8_t* p, uint16_t len);
/* A link's CCC value of a characteristic, and its restoration (bond data). */
uint16_t gatt_srv_ccc_get(uint8_t conidx, uint8_t srv_id, uint8_t char_idx);
void gatt_srv_ccc_set(uint8_t conidx, uint8_t srv_id, uint8_t char_idx, uint16_t value);
/* The part of a value from offset that fits max (a read handler's answer):
   ATT_ERR_INVALID_OFFSET past its end. */
uint8_t gatt_srv_read_part(const uint8_t* p_value, uint16_t len, uint16_t offset, uint8_t* p_out, uint16_t max,
                           uint16_t* p_len);
/* Answers the pending read of a link. */
void gatt_srv_read_answer(uint8_t conidx, uint8_t att_err, const uint8_t* p, uint16_t len);
/* MTU of a link's bearer. */
uint16_t gatt_srv_mtu(uint8_t conidx);

/* Services are registered again after every host stack reset (rwip_init). */
void gatt_srv_init(void);

#ifdef __cplusplus
}
#endif

#endif /* GATT_SRV_H */
