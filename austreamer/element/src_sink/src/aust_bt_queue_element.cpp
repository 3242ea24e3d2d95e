#include "aust_bt_queue_element.h"

#include "acore_dbgio.h"
#include "aust_packet_queue.h"
#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

constexpr uint32_t kDefaultSlots = 30u;
constexpr uint32_t kMaxSlots = 35u;
constexpr int kDefaultDelay = 2;

} // namespace

BtQueueElement::BtQueueElement()
    : queue_size_(kDefaultSlots),
      buffer_queue_(nullptr),
      interval_node_(4),
      delay_node_(kDefaultDelay),
      delay_flag_(1),
      out_pad_(nullptr),
      intake_open_(false)
{
}

bool BtQueueElement::pipelinePlaying() { return aust_pipeline_playing(pipeline_); }

STATE_RETURN BtQueueElement::handleIdleToReady()
{
    // Input pads are not checked, as packets arrive through inQueue and not through a pad.
    if (!checkPads("BtQueueElement", PADS_UNCHECKED, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    out_pad_ = srcPads_[0];
    if (!aust_queue_read_options("BtQueueElement", kMaxSlots, property("max-node"), property("interval-node"),
                                 property("delay-node"), queue_size_, interval_node_, delay_node_)) {
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN BtQueueElement::stateChange(STATE_CHANGE change)
{
    switch (change) {
    case IDLE_TO_READY:
        return handleIdleToReady();
    case PAUSE_TO_PLAY:
        buffer_queue_ = aust_queue_create(queue_size_);
        if (buffer_queue_ == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "BtQueueElement aust_queue_create failed\r\n");
            return CHANGE_FAIL;
        }
        // Only the ring is destroyed on failure: initQueue must itself have emptied the slots it
        // filled before returning false.
        if (!initQueue()) {
            aust_queue_destroy(&buffer_queue_);
            return CHANGE_FAIL;
        }
        aust_task_enter_critical();
        // Opened last, since from this moment inQueue may claim a slot and expects a buffer in it.
        intake_open_ = true;
        aust_task_exit_critical();
        return CHANGE_SUCCESS;
    case PLAY_TO_PAUSE:
        stopQueue();
        return CHANGE_SUCCESS;
    case PAUSE_TO_READY:
        delay_flag_ = 1;
        return CHANGE_SUCCESS;
    case READY_TO_IDLE:
        queue_size_ = kDefaultSlots;
        delay_node_ = kDefaultDelay;
        return CHANGE_SUCCESS;
    default:
        return CHANGE_SUCCESS;
    }
}

// Can be called when no ring exists; it then only closes the intake. A derived destructor has to
// call it itself, because its deinitQueue can no longer be reached once the base destructor runs.
void BtQueueElement::stopQueue()
{
    /* From here on the intake leaves the ring alone, so no packet enters a
       slot after deinitQueue emptied it. */
    aust_task_enter_critical();
    intake_open_ = false;
    aust_task_exit_critical();
    if (buffer_queue_ != nullptr) {
        deinitQueue();
        aust_queue_destroy(&buffer_queue_);
    }
}

// node is the address of the value to store, so a caller passes the address of its buffer pointer,
// not the buffer.
bool BtQueueElement::setNodeByIndex(void* node, int index)
{
    return buffer_queue_ != nullptr && aust_queue_set_node_by_index(buffer_queue_, index, node) == 0;
}

void** BtQueueElement::getNodeByIndex(int index)
{
    return buffer_queue_ != nullptr ? aust_queue_get_node_by_index(buffer_queue_, index) : nullptr;
}

uint32_t BtQueueElement::inQueue(const uint8_t* payload, uint32_t offset, uint32_t size, int priv)
{
    bool open;
    {
        AustTaskCritical critical;
        void* slot = nullptr;
        open = intake_open_;
        if (open && aust_queue_enqueue_claim(buffer_queue_, &slot) == 0) {
            AustBuffer* buffer = *static_cast<AustBuffer**>(slot);
            if (buffer == nullptr) {
                /* initQueue fills every slot or none: this cannot happen, and the
                   packet must not be taken into a slot that cannot return it. */
                (void)aust_queue_enqueue_finish(buffer_queue_, false);
                return BT_QUEUE_ERR_IN_QUEUE;
            }
            /* Filled and committed in one section: the consumer never sees a
               half-filled slot. */
            fillBuffer(buffer, payload, offset, size, priv);
            (void)aust_queue_enqueue_finish(buffer_queue_, true);
            return 0u;
        }
    }
    if (open) {
        aust_log_printf(AUST_LOG_ERR, "BtQueueElement Queue is full, drop the payload\r\n");
    }
    return BT_QUEUE_ERR_IN_QUEUE;
}

void BtQueueElement::msgHandler(AustMessage* msg)
{
    if (J.getMsgID(msg) == MSG_NEED_DATA) {
        HandleNeedDataMsg();
    }
}

void BtQueueElement::HandleNeedDataMsg()
{
    /* State changes run in this task too: the ring cannot vanish below. */
    if (!aust_queue_may_drain(buffer_queue_, delay_flag_, delay_node_)) {
        return;
    }
    acore_dbgio_set(DBGIO_AUST_QUEUE);
    // Submits interval_node_ buffers whatever the ring holds: with 4 wanted and 3 queued, three
    // packets go out and then empty_buffer_ once.
    for (int i = 0; i < interval_node_; i++) {
        void* slot = nullptr;
        if (aust_queue_claim_oldest(buffer_queue_, &slot) != 0) {
            /* A missing frame: the decoder conceals it. */
            J.setBufferRef(out_pad_, &empty_buffer_);
            J.submit(out_pad_);
            continue;
        }
        AustBuffer* buffer = *static_cast<AustBuffer**>(slot);
        if (buffer == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "BtQueueElement dequeue NULL buffer\r\n");
            buffer = &empty_buffer_;
        }
        /* The downstream graph runs inside the submit; the decoder's release
           returns the packet. */
        J.setBufferRef(out_pad_, buffer);
        J.submit(out_pad_);
        // Freed only after the submit, so the producer cannot refill the slot while downstream
        // still reads it.
        aust_queue_free_oldest(buffer_queue_);
    }
    acore_dbgio_clear(DBGIO_AUST_QUEUE);
}
