#include "aust_a2dp_src_element.h"

#include "acore_dbgio.h"
#include "aust_port.h"
#include "sbc_adapter.h"

uint32_t A2dpSrcElement::handleBtPacket(const uint8_t* data, uint16_t len)
{
    if (!pipelinePlaying()) {
        return A2DP_SRC_ERR_NOT_PLAYING;
    }
    if (codec_type_ != AUDIO_CODEC_SBC) {
        return A2DP_SRC_ERR_CODEC;
    }
    return handleSbcPacket(data, len);
}

void A2dpSrcElement::queueFrame(const uint8_t* data, uint32_t size)
{
    acore_dbgio_set(DBGIO_AUST_LE_AUDIO_SRC);
    /* A refused frame is dropped with the queue's own log line. */
    (void)inQueue(data, size);
    acore_dbgio_clear(DBGIO_AUST_LE_AUDIO_SRC);
}

int A2dpSrcElement::parseSbcFrames(const uint8_t* data, uint16_t len, int n, Frame* frames, uint32_t* end)
{
    *end = 1u;
    if (len == 0u) {
        return -2;
    }
    if (n > (int)A2DP_SRC_MAX_FRAMES) {
        return -3;
    }
    if (len <= SBC_HEADER_SIZE) {
        return 0;
    }
    int found = 0;
    uint32_t offset = 1u;
    /* At least a header's bytes remain at every probe. */
    while (found < n) {
        sbc_frame frame;
        if (sbc_probe(data + offset, &frame) != 0) {
            break;
        }
        const uint32_t size = sbc_get_frame_size(&frame);
        if (size == 0u || offset + size > len) {
            break;
        }
        frames[found++] = Frame{data + offset, size};
        offset += size;
        if (offset >= len || len - offset < SBC_HEADER_SIZE) {
            break;
        }
    }
    *end = offset;
    return found;
}

uint32_t A2dpSrcElement::handleSbcPacket(const uint8_t* data, uint16_t len)
{
    if (data == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "A2dpSrc: sbc buffer pointer is NULL\r\n");
        return A2DP_SRC_ERR_NO_DATA;
    }
    /* Without a header byte there is no frame count to read. */
    const int n = len != 0u ? data[0] : 0;
    if (len != 0u && n == 0) {
        aust_log_printf(AUST_LOG_ERR, "A2dpSrc: sbc buffer frame size is zero\r\n");
        return A2DP_SRC_ERR_NO_FRAMES;
    }
    /* Each frame is found by its own header, as frames of one packet need
       not be of one length (a bitpool change inside the packet): cut into
       equal pieces, such a packet would lose every frame it holds. A packet
       whose frames do not add up to its length is refused whole, as its
       count or its lengths are wrong and nothing past them can be trusted. */
    Frame frames[A2DP_SRC_MAX_FRAMES];
    uint32_t end = 1u;
    const int found = parseSbcFrames(data, len, n, frames, &end);
    if (found != n) {
        aust_log_printf(AUST_LOG_ERR, "A2dpSrc: sbc buffer packet is invalid, received %d, extracted result %d\r\n", n,
                        found);
        return 0u;
    }
    if (end != len) {
        aust_log_printf(AUST_LOG_ERR, "A2dpSrc: sbc buffer packet is invalid, %d bytes after its %d frames\r\n",
                        (int)(len - end), n);
        return 0u;
    }
    for (int i = 0; i < found; i++) {
        queueFrame(frames[i].data, frames[i].size);
    }
    return 0u;
}
