/*
 * The kit's SDP server on BR/EDR links: the records the profiles add, served
 * to a peer's service search, attribute and service search attribute
 * requests (continuation states included) on L2CAP PSM 0x0001.
 * Runs in the radio task. Results are GAP_ERR_* of gap.h.
 */
#ifndef SDP_BT_H
#define SDP_BT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds a service record. p_attrs is the record as one data element sequence
 * of (attribute id as a 16-bit unsigned integer element, value element)
 * pairs in ascending attribute id order, without attribute 0x0000: the
 * server adds the ServiceRecordHandle it assigns (from 0x00010000 on) and
 * returns it in *p_handle. The bytes are copied. GAP_ERR_INVALID_PARAM when
 * the sequence is malformed, GAP_ERR_INSUFF_RESOURCES when no room is left. */
uint16_t sdp_bt_add_record(const uint8_t* p_attrs, uint16_t len, uint32_t* p_handle);

#ifdef __cplusplus
}
#endif

#endif /* SDP_BT_H */
