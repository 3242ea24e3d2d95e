/*
 * Checks that a message's sub-blocks exactly fill its stated length, steps through them, and
 * builds request and response headers. The message manager's control path validates first, because
 * its own block walk then follows the block lengths without bounds checks. The total comes from
 * the message's length field, so the caller must already have compared it with the received size.
 */
#include "acore_msg_helper.h"

#include <stddef.h>

#include "aust_port.h"

// The structs are laid straight over received bytes, so any padding would shift every later field.
static_assert(sizeof(acore_msg_t) == ACORE_MSG_HEADER_SIZE, "the header is 10 bytes");
static_assert(offsetof(acore_msg_t, pn_length) == 4 && offsetof(acore_msg_t, msg_id) == 9, "wire offsets");
static_assert(sizeof(acore_msg_sb_header_t) == ACORE_MSG_SB_HEADER_SIZE, "a sub-block header is 4 bytes");

namespace {

bool total_mismatch(uint32_t sum)
{
    aust_log_printf(AUST_LOG_ERR, "AcoreHelper: acore_msg_validate_sb total_len %d\r\n", (int)sum);
    return false;
}

} // namespace

extern "C" {

bool acore_msg_validate_sb(acore_msg_t* msg)
{
    const uint8_t* const base = (const uint8_t*)msg;
    const uint32_t total = acore_msg_total_len(msg);
    /* 32 bits: a 16-bit sum of many short blocks could wrap round to the
       right total. */
    uint32_t sum = 0;
    if (total < ACORE_MSG_SB_OFFSET) {
        return total_mismatch(sum);
    }
    const uint32_t count = acore_msg_rd16(msg->user_data);
    uint32_t offset = ACORE_MSG_SB_OFFSET;
    // offset never exceeds total here, so the unsigned total - offset cannot wrap.
    for (uint32_t i = 0; i < count; i++) {
        /* Each header is read only when it lies inside the message. */
        if (total - offset < ACORE_MSG_SB_HEADER_SIZE) {
            return total_mismatch(sum);
        }
        const acore_msg_sb_header_t* sb = (const acore_msg_sb_header_t*)(base + offset);
        const uint32_t len = acore_msg_rd16(sb->block_len);
        // block_len includes its own header: a smaller value would make a walker's payload length
        // wrap, and 0 would never advance.
        if (len < ACORE_MSG_SB_HEADER_SIZE) {
            aust_log_printf(AUST_LOG_ERR, "AcoreHelper: acore_msg_validate_sb block %d length %d less than %d\r\n",
                            (int)acore_msg_rd16(sb->block_id), (int)len, (int)ACORE_MSG_SB_HEADER_SIZE);
            return false;
        }
        sum += len;
        if (len > total - offset) {
            return total_mismatch(sum);
        }
        offset += len;
    }
    // Bytes left after the last counted block also fail; with a count of 0 the message must end
    // right at the first block's offset.
    if (offset != total) {
        return total_mismatch(sum);
    }
    return true;
}

// No bounds check: after the last block the result points just past the message.
uint8_t* acore_msg_get_next_sb(uint8_t* block)
{
    return block + acore_msg_rd16(((const acore_msg_sb_header_t*)block)->block_len);
}

// msg_len is the whole message, header included; a 12-byte message stores 6 in pn_length.
void acore_msg_fill_req_header(acore_msg_t* req, uint8_t rcv_dev, uint8_t send_dev, uint8_t rcv_obj,
                               uint8_t send_obj, uint8_t trans_id, uint8_t msg_id, uint16_t msg_len)
{
    req->pn_media = 0;
    req->pn_rdev = rcv_dev;
    req->pn_sdev = send_dev;
    req->pn_res = 0;
    acore_msg_wr16(req->pn_length, (uint16_t)(msg_len - ACORE_MSG_LENGTH_BIAS));
    req->pn_robj = rcv_obj;
    req->pn_sobj = send_obj;
    req->trans_id = trans_id;
    req->msg_id = msg_id;
}

// Swaps sender and receiver so the reply returns to the requester, and keeps trans_id so it can be
// matched. The block count is left to the caller.
void acore_msg_fill_resp_header(acore_msg_t* resp, uint16_t msg_len, uint8_t msg_id, acore_msg_t* req)
{
    /* Everything is read before anything is written, so resp may be req. */
    const acore_msg_t in = *req;
    resp->pn_media = in.pn_media;
    resp->pn_rdev = in.pn_sdev;
    resp->pn_sdev = in.pn_rdev;
    resp->pn_res = in.pn_res;
    acore_msg_wr16(resp->pn_length, (uint16_t)(msg_len - ACORE_MSG_LENGTH_BIAS));
    resp->pn_robj = in.pn_sobj;
    resp->pn_sobj = in.pn_robj;
    resp->trans_id = in.trans_id;
    resp->msg_id = msg_id;
}

} // extern "C"
