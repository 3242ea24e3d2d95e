#include "aust_le_audio_src_element.h"

#include "acore_dbgio.h"
#include "audio_bt_api.h"
#include "aust_element_factory.h"
#include "aust_port.h"
#include "bt_buffer.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* The handle is the packet's address, carried in an int (32-bit pointers). */
void return_packet(int priv)
{
    if (priv != 0) {
        (void)audio_bt_pkt_free(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(priv)));
    }
}

} // namespace

LeAudioSrcElement::~LeAudioSrcElement() { stopQueue(); }

uint32_t LeAudioSrcElement::handleLeAudioPacket(const uint8_t* sdu, uint16_t length, int priv)
{
    acore_dbgio_set(DBGIO_AUST_LE_AUDIO_SRC);
    uint32_t result = 0u;
    if (!pipelinePlaying()) {
        return_packet(priv);
        result = LE_AUDIO_SRC_ERR_NOT_PLAYING;
    } else if (const uint32_t err = inQueue(sdu, 0u, length, priv); err != 0u) {
        aust_log_printf(AUST_LOG_ERR, "%s Error: inQueue fail %d\r\n", J.getName(this).c_str(), (int)err);
        return_packet(priv);
        result = LE_AUDIO_SRC_ERR_IN_QUEUE;
    }
    acore_dbgio_clear(DBGIO_AUST_LE_AUDIO_SRC);
    return result;
}

void LeAudioSrcElement::fillBuffer(AustBuffer* buffer, const uint8_t* payload, uint32_t offset, uint32_t size,
                                   int priv)
{
    /* The packet is only referred to, never written: the buffer's payload is
       read by the decoder alone. Without a payload there are no bytes to
       refer to. */
    const bool none = payload == nullptr;
    static_cast<BtBuffer*>(buffer)->setBuffer(const_cast<uint8_t*>(payload), none ? 0 : (int)offset,
                                              none ? 0 : (int)size, priv);
}

bool LeAudioSrcElement::initQueue()
{
    const char* name = J.getName(this).c_str();
    for (uint32_t i = 0; i < queue_size_; i++) {
        AustBuffer* buffer = ElementFactory::getInstance().make("btbuffer");
        bool stored = false;
        if (buffer == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "%s new [%s] failed\r\n", name, "btbuffer");
        } else if (!setNodeByIndex(&buffer, (int)i)) {
            aust_log_printf(AUST_LOG_ERR, "BtQueueElement set node[%d] failed\r\n", (int)i);
            aust_log_printf(AUST_LOG_ERR, "%s set node[%d] failed\r\n", name, (int)i);
            /* It is in no slot, so emptying the slots would not find it. */
            delete buffer;
        } else {
            stored = true;
        }
        if (!stored) {
            deinitQueue();
            return false;
        }
    }
    return true;
}

void LeAudioSrcElement::deinitQueue()
{
    if (buffer_queue_ == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < buffer_queue_->size; i++) {
        void** slot = getNodeByIndex((int)i);
        if (auto* buffer = static_cast<AustBuffer*>(*slot)) {
            /* Returns the packet the slot still refers to, if any. */
            J.release(buffer);
            delete buffer;
            *slot = nullptr;
        }
    }
}
