#include "audio_volume.h"

#include <bit>
#include <math.h>
#include <stddef.h>

#include "acore_msg_helper.h"
#include "aust_port.h"
#include "config_manager.h"
#include "message_manager.h"

namespace {

/* Gain in dB of each volume index; rises strictly. */
const float dBGain[AUDIO_VOLUME_MAX + 1u] = {
    -90.0f, -74.0f, -65.0f, -58.0f, -51.0f, -44.0f, -37.0f, -32.0f, -27.0f,
    -22.0f, -17.0f, -13.0f, -10.0f, -7.0f,  -4.0f,  -2.0f,  0.0f,
};

/* The request: header, sub-block count, then one gain parameter block
   {id, length, u16 enable, f32 gain}, all big-endian. */
constexpr uint16_t kGainBlockLen = ACORE_MSG_SB_HEADER_SIZE + 2u + 4u;
constexpr uint16_t kRequestLen = ACORE_MSG_SB_OFFSET + kGainBlockLen;
static_assert(kRequestLen == 22u, "the volume request is 22 bytes");

} // namespace

extern "C" {

void audio_set_volume(uint8_t index)
{
    uint8_t* msg = (uint8_t*)aust_alloc_dtcm_memory(kRequestLen);
    if (msg == NULL) {
        aust_log_printf(AUST_LOG_ERR, "audio_volume: allocate volume msg memory failed\r\n");
        return;
    }
    acore_msg_fill_req_header((acore_msg_t*)msg, MSG_EP_AGENT_DSP, MSG_EP_AGENT_DSP, OBJ_ACORE_DSP_GAIN, OBJ_USER, 0u,
                              ACORE_MSG_ID_CTRL_REQ, kRequestLen);
    if (index > AUDIO_VOLUME_MAX) {
        index = AUDIO_VOLUME_MAX;
    }
    uint8_t* p = msg + ACORE_MSG_HEADER_SIZE;
    acore_msg_wr16(p, 1u);
    acore_msg_wr16(p + 2, ACORE_BLOCK_GAIN_PARAM);
    acore_msg_wr16(p + 4, kGainBlockLen);
    acore_msg_wr16(p + 6, 1u);
    acore_msg_wr32(p + 8, std::bit_cast<uint32_t>(dBGain[index]));
    (void)audio_message_send(msg, kRequestLen);
    aust_free_dtcm_memory(msg);
}

uint8_t audio_get_volume(void)
{
    const uint8_t* data = NULL;
    uint32_t size = 0u;
    /* Cannot fail for a record id in range; the pointer is into the live
       image, read in place. */
    if (!audio_config_read_sb(SB_ID_GAIN, &data, &size)) {
        return AUDIO_VOLUME_MAX;
    }
    const float gain = cfg_float_get(&((const gain_sb_t*)data)->gain);
    if (isnan(gain)) {
        aust_log_printf(AUST_LOG_WARNING, "audio_volume: stored gain is not a number, volume %u\r\n",
                        (unsigned)AUDIO_VOLUME_MAX);
        return AUDIO_VOLUME_MAX;
    }
    for (uint8_t i = 0u; i < AUDIO_VOLUME_MAX; i++) {
        if (dBGain[i] >= gain) {
            return i;
        }
    }
    return AUDIO_VOLUME_MAX;
}

} // extern "C"
