#include "aust_bus.h"

#include <stddef.h>

#include "aust_element.h"

namespace {

/* The live buses with a ring, newest first. Changed in the audio task under
   the critical section; read by delivery in the audio task. */
AustBus* s_live;
/* Messages delivered by all buses: the clock of AustBus::served_at_. */
uint32_t s_deliveries;

void* event_arg(uint32_t event) { return reinterpret_cast<void*>(static_cast<uintptr_t>(event)); }

} // namespace

AustBus::AustBus(aust_port_func_tbl_t* tbl)
    : event_id_(tbl->event_id),
      port_func_tbl_ptr_(tbl),
      alloc_(tbl),
      queue_(new (tbl) AustQueue(tbl)),
      listeners_(alloc_),
      msg_queue_(nullptr),
      next_live_(nullptr),
      served_at_(s_deliveries)
{
    if (queue_ != nullptr) {
        msg_queue_ = queue_->aust_queue_create(AUST_BUS_QUEUE_SIZE);
    }
    if (msg_queue_ == nullptr) {
        AUST_TBL_LOG(tbl, AUST_LOG_ERR, "AustBus: init queue fail\r\n");
        return;
    }
    addLive();
    /* Every bus registers the same callback and argument for its event, so
       a second bus on the event changes nothing and the first one's
       destruction leaves the second one served. */
    const uint8_t result = tbl->audio_event_callback_set((uint8_t)event_id_, msgHandleThread, event_arg(event_id_));
    if (result != 0u) {
        AUST_TBL_LOG(tbl, AUST_LOG_ERR, "AustBus: set audio event callback fail, error: %d\r\n", result);
    }
}

AustBus::~AustBus()
{
    aust_port_func_tbl_t* tbl = port_func_tbl_ptr_;
    listeners_.clear();
    if (msg_queue_ != nullptr) {
        removeLive();
        if (firstLiveOn(event_id_) == nullptr) {
            (void)tbl->audio_event_callback_unset((uint8_t)event_id_);
        }
        for (uint32_t i = 0; i < msg_queue_->size; i++) {
            void** cell = queue_->aust_queue_get_node_by_index(msg_queue_, (int)i);
            if (*cell != nullptr) {
                freeMessage(static_cast<AustMessage*>(*cell));
                *cell = nullptr;
            }
        }
        queue_->aust_queue_destroy(&msg_queue_);
    }
    if (queue_ != nullptr) {
        aust::destroy(queue_, tbl);
    }
}

void AustBus::subscribe(AustListener* l)
{
    if (l == nullptr) {
        AUST_TBL_LOG(port_func_tbl_ptr_, AUST_LOG_ERR, "AustBus: subscribe instance is null\r\n");
        return;
    }
    listeners_.push_back(l);
}

void AustBus::publish(AustMessage* msg)
{
    if (msg == nullptr) {
        AUST_TBL_LOG(port_func_tbl_ptr_, AUST_LOG_ERR, "AustBus: publish msg is null\r\n");
        return;
    }
    if (msg_queue_ == nullptr) {
        freeMessage(msg);
        return;
    }
    aust_port_func_tbl_t* tbl = port_func_tbl_ptr_;
    /* Publishers may run in different tasks: claim, store and commit are one
       step for them. Delivery, the one consumer, needs no lock. */
    tbl->aust_task_enter_critical();
    void* slot = nullptr;
    const bool stored = queue_->aust_queue_enqueue_claim(msg_queue_, &slot) == 0;
    if (stored) {
        *static_cast<void**>(slot) = msg;
        (void)queue_->aust_queue_enqueue_finish(msg_queue_, true);
    }
    tbl->aust_task_exit_critical();
    if (!stored) {
        AUST_TBL_LOG(tbl, AUST_LOG_WARNING, "AustBus: msg queue is full\r\n");
        freeMessage(msg);
        return;
    }
    tbl->audio_event_set((uint8_t)event_id_);
}

void AustBus::msgHandleThread(void* arg)
{
    const uint32_t event = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    AustBus* bus = nextToServe(event);
    if (bus != nullptr) {
        bus->msgHandleThreadImpl();
    } else if ((bus = firstLiveOn(event)) == nullptr) {
        return;
    }
    if (anyPending(event)) {
        /* Left raised: the scheduler calls again in its next pass. */
        return;
    }
    /* A message committed after the test above and before the clear would
       be left without its event: test again once cleared. */
    aust_port_func_tbl_t* tbl = bus->port_func_tbl_ptr_;
    tbl->audio_event_clear((uint8_t)event);
    if (anyPending(event)) {
        tbl->audio_event_set((uint8_t)event);
    }
}

void AustBus::msgHandleThreadImpl()
{
    void* slot = nullptr;
    if (queue_->aust_queue_dequeue_claim(msg_queue_, &slot) != 0) {
        return;
    }
    void** cell = static_cast<void**>(slot);
    auto* msg = static_cast<AustMessage*>(*cell);
    served_at_ = ++s_deliveries;
    /* By index: a handler may subscribe, which can move the storage. */
    for (size_t i = 0; i < listeners_.size(); i++) {
        if (AustListener* l = listeners_[i]) {
            static_cast<AustElement*>(l)->msgHandler(msg);
        }
    }
    freeMessage(msg);
    *cell = nullptr;
    (void)queue_->aust_queue_dequeue_finish(msg_queue_, true);
}

bool AustBus::pending() { return queue_->aust_queue_get_used(msg_queue_) > 0; }

void AustBus::freeMessage(AustMessage* msg)
{
    /* Through the table the message was made from; the destructor runs
       first, so the table is read before. */
    aust_port_func_tbl_t* tbl = msg->getPortFuncTbl();
    aust::destroy(msg, tbl);
}

AustBus* AustBus::nextToServe(uint32_t event)
{
    AustBus* best = nullptr;
    for (AustBus* b = s_live; b != nullptr; b = b->next_live_) {
        if (b->event_id_ != event || !b->pending()) {
            continue;
        }
        /* Wrap-around age: the bus served longest ago goes first, on a tie
           the older bus (later in the list). */
        if (best == nullptr || s_deliveries - b->served_at_ >= s_deliveries - best->served_at_) {
            best = b;
        }
    }
    return best;
}

AustBus* AustBus::firstLiveOn(uint32_t event)
{
    AustBus* b = s_live;
    while (b != nullptr && b->event_id_ != event) {
        b = b->next_live_;
    }
    return b;
}

bool AustBus::anyPending(uint32_t event)
{
    for (AustBus* b = s_live; b != nullptr; b = b->next_live_) {
        if (b->event_id_ == event && b->pending()) {
            return true;
        }
    }
    return false;
}

void AustBus::addLive()
{
    port_func_tbl_ptr_->aust_task_enter_critical();
    next_live_ = s_live;
    s_live = this;
    port_func_tbl_ptr_->aust_task_exit_critical();
}

void AustBus::removeLive()
{
    port_func_tbl_ptr_->aust_task_enter_critical();
    for (AustBus** link = &s_live; *link != nullptr; link = &(*link)->next_live_) {
        if (*link == this) {
            *link = next_live_;
            break;
        }
    }
    next_live_ = nullptr;
    port_func_tbl_ptr_->aust_task_exit_critical();
}
