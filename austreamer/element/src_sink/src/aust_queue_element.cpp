#include "aust_queue_element.h"

#include <stdint.h>
#include <string.h>

#include "acore_dbgio.h"
#include "aust_element_factory.h"
#include "aust_packet_queue.h"
#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

constexpr uint32_t kDefaultSlots = 30u;
constexpr uint32_t kMaxSlots = 200u;
constexpr int kDefaultDelay = 2;

/* The buffer a slot's pointer holds (null for an empty slot). */
AustBuffer* buffer_in(void* slot) { return *static_cast<AustBuffer**>(slot); }

/* The queues AUDIO_EVENT_QUEUE serves: every element from IDLE_TO_READY to
   READY_TO_IDLE (or its destruction). The event has one callback, so it is
   one handler for all of them: an A2DP and an HFP graph standing side by
   side (a call during music) are both fed, and one of them leaving takes
   only itself off. Audio task only, as are state changes. */
constexpr int kEventQueues = 4;
QueueElement* s_event_queues[kEventQueues] = {};

bool event_queues_empty()
{
    for (QueueElement* q : s_event_queues) {
        if (q != nullptr) {
            return false;
        }
    }
    return true;
}

/* Serves every registered queue once; the event stays raised while one of
   them has frames of its cycle left to hand on. */
void queue_event_handler(void* arg)
{
    (void)arg;
    bool more = false;
    for (QueueElement* q : s_event_queues) {
        if (q != nullptr && QueueElement::serveQueueEvent(q)) {
            more = true;
        }
    }
    if (!more) {
        audio_event_clear(AUDIO_EVENT_QUEUE);
    }
}

} // namespace

bool QueueElement::registerQueueEvent()
{
    int free_slot = -1;
    for (int i = 0; i < kEventQueues; i++) {
        if (s_event_queues[i] == this) {
            return true;
        }
        if (s_event_queues[i] == nullptr && free_slot < 0) {
            free_slot = i;
        }
    }
    if (free_slot < 0) {
        aust_log_printf(AUST_LOG_ERR, "QueueElement: set audio event callback fail, error: %d\r\n",
                        (int)AUDIO_EVENT_CAPA_EXCEEDED);
        return false;
    }
    if (event_queues_empty()) {
        const uint8_t err = audio_event_callback_set(AUDIO_EVENT_QUEUE, queue_event_handler, nullptr);
        if (err != 0u) {
            aust_log_printf(AUST_LOG_ERR, "QueueElement: set audio event callback fail, error: %d\r\n", err);
            return false;
        }
    }
    s_event_queues[free_slot] = this;
    return true;
}

void QueueElement::unregisterQueueEvent()
{
    bool was = false;
    for (QueueElement*& q : s_event_queues) {
        if (q == this) {
            q = nullptr;
            was = true;
        }
    }
    if (was && event_queues_empty()) {
        (void)audio_event_callback_unset(AUDIO_EVENT_QUEUE);
    }
}

QueueElement::QueueElement()
    : max_buffer_num_(kDefaultSlots),
      buffer_queue_(nullptr),
      interval_node_(4),
      handled_node_(0),
      delay_node_(kDefaultDelay),
      delay_flag_(1),
      out_pad_(nullptr),
      intake_open_(false)
{
}

QueueElement::~QueueElement()
{
    destroyBufferQueue();
    /* Left registered, the event would call into freed memory. */
    unregisterQueueEvent();
}

bool QueueElement::pipelinePlaying() { return aust_pipeline_playing(pipeline_); }

STATE_RETURN QueueElement::handleIdleToReady()
{
    if (!checkPads("QueueElement", PADS_UNCHECKED, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    out_pad_ = srcPads_[0];
    const bool ok = aust_queue_read_options("QueueElement", kMaxSlots, getPropertyValue("max-node"),
                                            getPropertyValue("interval-node"), getPropertyValue("delay-node"),
                                            max_buffer_num_, interval_node_, delay_node_);
    if (!ok) {
        return CHANGE_FAIL;
    }
    (void)registerQueueEvent();
    return CHANGE_SUCCESS;
}

STATE_RETURN QueueElement::stateChange(STATE_CHANGE change)
{
    switch (change) {
    case IDLE_TO_READY:
        return handleIdleToReady();
    case PAUSE_TO_PLAY:
        return createBufferQueue() ? CHANGE_SUCCESS : CHANGE_FAIL;
    case PLAY_TO_PAUSE:
        destroyBufferQueue();
        return CHANGE_SUCCESS;
    case PAUSE_TO_READY:
        delay_flag_ = 1;
        return CHANGE_SUCCESS;
    case READY_TO_IDLE:
        max_buffer_num_ = kDefaultSlots;
        delay_node_ = kDefaultDelay;
        unregisterQueueEvent();
        return CHANGE_SUCCESS;
    default:
        return CHANGE_SUCCESS;
    }
}

bool QueueElement::createBufferQueue()
{
    const char* name = J.getName(this).c_str();
    buffer_queue_ = aust_queue_create(max_buffer_num_);
    if (buffer_queue_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "%s aust_queue_create failed\r\n", name);
        return false;
    }
    for (uint32_t i = 0; i < max_buffer_num_; i++) {
        AustBuffer* buffer = ElementFactory::getInstance().make("dtcmbuffer");
        if (buffer == nullptr) {
            /* The slot stays empty: the intake passes it over. */
            aust_log_printf(AUST_LOG_ERR, "%s new %s failed\r\n", name, "dtcmbuffer");
            continue;
        }
        if (aust_queue_set_node_by_index(buffer_queue_, (int)i, &buffer) != 0) {
            aust_log_printf(AUST_LOG_ERR, "%s set node failed, index %d\r\n", name, (int)i);
            /* It is in no slot, so emptying the slots would not find it. */
            delete buffer;
            destroyBufferQueue();
            return false;
        }
    }
    aust_task_enter_critical();
    intake_open_ = true;
    aust_task_exit_critical();
    return true;
}

void QueueElement::destroyBufferQueue()
{
    /* From here on the intake leaves the ring alone. */
    aust_task_enter_critical();
    intake_open_ = false;
    aust_task_exit_critical();
    if (buffer_queue_ == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < buffer_queue_->size; i++) {
        void** slot = aust_queue_get_node_by_index(buffer_queue_, (int)i);
        if (AustBuffer* buffer = buffer_in(slot)) {
            J.release(buffer);
            delete buffer;
            *slot = nullptr;
        }
    }
    aust_queue_destroy(&buffer_queue_);
}

uint32_t QueueElement::inQueue(const uint8_t* data, uint32_t len)
{
    if (data == nullptr || len > (uint32_t)INT32_MAX) {
        return QUEUE_ERR_IN_QUEUE;
    }
    bool full = false;
    bool require_failed = false;
    {
        AustTaskCritical critical;
        AustBuffer* buffer = nullptr;
        if (intake_open_) {
            void* slot = nullptr;
            while (aust_queue_enqueue_claim(buffer_queue_, &slot) == 0) {
                buffer = buffer_in(slot);
                if (buffer != nullptr) {
                    break;
                }
                /* A slot whose buffer could not be made goes to the consumer
                   empty (it skips it); held back, it would block the ring. */
                (void)aust_queue_enqueue_finish(buffer_queue_, true);
            }
        }
        full = buffer == nullptr && intake_open_;
        if (buffer != nullptr) {
            void* payload = J.require(buffer, (int)len);
            if (payload != nullptr) {
                /* Copied and committed in one section: the consumer never sees a
                   half-written frame. */
                memcpy(payload, data, len);
                (void)aust_queue_enqueue_finish(buffer_queue_, true);
                return 0u;
            }
            (void)aust_queue_enqueue_finish(buffer_queue_, false);
            require_failed = true;
        }
    }
    /* Logged once the section is left: a print may wait for its lock. */
    if (full) {
        aust_log_printf(AUST_LOG_ERR, "QueueElement Queue is full, drop the payload\r\n");
    } else if (require_failed) {
        aust_log_printf(AUST_LOG_ERR, "%s require size %d failed\r\n", J.getName(this).c_str(), (int)len);
    }
    return QUEUE_ERR_IN_QUEUE;
}

void QueueElement::msgHandler(AustMessage* msg)
{
    if (J.getMsgID(msg) == MSG_NEED_DATA) {
        HandleNeedDataMsg();
    }
}

bool QueueElement::submitSlot(void** slot)
{
    AustBuffer* buffer = buffer_in(slot);
    if (buffer == nullptr) {
        return false;
    }
    /* The downstream graph runs inside the submit and releases the buffer. */
    J.setBufferRef(out_pad_, buffer);
    J.submit(out_pad_);
    return true;
}

void QueueElement::HandleNeedDataMsg()
{
    /* State changes run in this task too: the ring cannot vanish below. */
    if (!aust_queue_may_drain(buffer_queue_, delay_flag_, delay_node_)) {
        return;
    }
    /* A new cycle: the frames handed on in it, by this message and then by
       the queue event. */
    handled_node_ = 0;
    while (handled_node_ < interval_node_) {
        acore_dbgio_set(DBGIO_AUST_QUEUE);
        void* slot = nullptr;
        if (aust_queue_claim_oldest(buffer_queue_, &slot) != 0) {
            /* Dry: nothing stands in for the missing frames. */
            acore_dbgio_clear(DBGIO_AUST_QUEUE);
            return;
        }
        /* A slot whose buffer could not be made is passed over, not
           counted. */
        if (submitSlot(static_cast<void**>(slot))) {
            handled_node_++;
        }
        aust_queue_free_oldest(buffer_queue_);
        acore_dbgio_clear(DBGIO_AUST_QUEUE);
    }
}

bool QueueElement::serveQueueEvent(QueueElement* self)
{
    acore_dbgio_set(DBGIO_AUST_QUEUE);
    if (self->buffer_queue_ != nullptr && self->handled_node_ < self->interval_node_) {
        self->handled_node_++;
        void* slot = nullptr;
        if (aust_queue_claim_oldest(self->buffer_queue_, &slot) == 0) {
            if (!self->submitSlot(static_cast<void**>(slot))) {
                aust_log_printf(AUST_LOG_ERR, "%s mqueue receive NULL buffer \r\n", J.getName(self).c_str());
            }
            aust_queue_free_oldest(self->buffer_queue_);
        }
    }
    acore_dbgio_clear(DBGIO_AUST_QUEUE);
    /* A cycle handed on whole (or no ring to take from) leaves nothing for
       the event. */
    return self->buffer_queue_ != nullptr && self->handled_node_ < self->interval_node_;
}

void QueueElement::queueNodeHandler(void* element)
{
    /* Left set with nothing to hand on, the event would run again at once. */
    if (!serveQueueEvent(static_cast<QueueElement*>(element))) {
        audio_event_clear(AUDIO_EVENT_QUEUE);
    }
}
