/*
 * What every audio device source carries for its own device kind: the
 * pipeline pointer, the need-data ring, the port record handed to the
 * streamer, the need-data clocking between a hardware event and the
 * pipeline's bus, and the steps of graph building and of the life cycle
 * that the devices share.
 *
 * Each device source instantiates DeviceKind with a tag type of its own,
 * declared in an unnamed namespace, so that every source has its own copy
 * of the state and of the code (internal linkage) and no two kinds ever
 * share state, even in an image that holds two devices:
 *
 *     namespace { struct LeAudioTag; using Kind = DeviceKind<LeAudioTag>; }
 *
 * Need-data clocking. A producer (the endpoint's DMA interrupt through
 * isr_dev_notify, or another frame clock through frame_due) queues one
 * 32-bit item per due frame in a ring of DEVICE_NEED_DATA_SLOTS and raises
 * AUDIO_EVENT_NEED_DATA; a full ring drops the notification, the event is
 * raised in every case. The consumer, need_data_event_handler, runs in the
 * audio task and turns one item per scheduler pass into one MSG_NEED_DATA
 * message on the pipeline's bus; it clears the event once the ring is
 * empty. The empty test and the clear are two steps: a notification that
 * lands between them stays queued with the event cleared, and goes out
 * after the next notification raises the event again. The item (the
 * endpoint device, or 0) is never read: the ring only counts frames.
 *
 * The ring has one producer at a time and one consumer, so it needs no
 * lock. The interrupt path allocates nothing: one claim and commit and one
 * event bit. Event 0 has one callback slot, which every kind shares
 * (DeviceNeedData): from create_scheduler to destroy_scheduler a kind is
 * one of the consumers the callback serves in turn, one frame each per
 * pass, and the event is cleared once no kind's ring holds a frame. So two
 * devices standing side by side (an A2DP stream and an HFP call) are both
 * clocked, and one of them leaving takes only itself off.
 *
 * The event and debug-pin calls of the clocking go through the kind's own
 * port record (the same functions as the framework's shared record), so a
 * test can observe them.
 *
 * Contexts: isr_dev_notify and frame_due in the producing interrupt or
 * task; everything else in the audio task.
 */
#ifndef DEVICE_KIND_H
#define DEVICE_KIND_H

#include <stdint.h>
#include <stdio.h>

#include "acore_dbgio.h"
#include "acore_event.h"
#include "acore_queue.h"
#include "adev_dev.h"
#include "audio_device.h"
#include "aust_element_factory.h"
#include "aust_port.h"
#include "lib_jumptable.h"

/* Frames a need-data ring counts; one 32-bit item each. */
#define DEVICE_NEED_DATA_SLOTS 10u
#define DEVICE_NEED_DATA_ITEM_SIZE 4u

static_assert(sizeof(adev_dev_t*) == DEVICE_NEED_DATA_ITEM_SIZE, "a need-data item holds an endpoint device pointer");

/* One string property of a graph element. */
struct DeviceProp {
    const char* key;
    const char* value;
};

/* A number as the decimal string a property takes. */
struct DeviceDecimal {
    explicit DeviceDecimal(uint32_t v) { (void)snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(v)); }
    char text[12];
};

/* The kinds AUDIO_EVENT_NEED_DATA serves (one image-wide table: inline
   variables have one instance across the devices' units). Audio task
   only. */
struct DeviceNeedData {
    /* One kind's pass: one queued frame published; true while its ring
       still holds frames. */
    using Step = bool (*)();
    static constexpr int kKinds = 4;
    static inline Step steps[kKinds] = {};
    /* The record the callback was registered through, whose event calls
       the shared handler uses. */
    static inline aust_port_func_tbl_t* port = nullptr;

    static bool empty()
    {
        for (Step st : steps) {
            if (st != nullptr) {
                return false;
            }
        }
        return true;
    }

    /* The kind's step joins; the first registers the callback. */
    static void add(Step step, aust_port_func_tbl_t* tbl)
    {
        int free_slot = -1;
        for (int i = 0; i < kKinds; i++) {
            if (steps[i] == step) {
                return;
            }
            if (steps[i] == nullptr && free_slot < 0) {
                free_slot = i;
            }
        }
        if (free_slot < 0) {
            return;
        }
        if (empty()) {
            port = tbl;
            (void)tbl->audio_event_callback_set(AUDIO_EVENT_NEED_DATA, handler, nullptr);
        }
        steps[free_slot] = step;
    }

    /* The kind's step leaves; the last takes the callback along. */
    static void remove(Step step)
    {
        bool was = false;
        for (Step& st : steps) {
            if (st == step) {
                st = nullptr;
                was = true;
            }
        }
        if (was && empty() && port != nullptr) {
            (void)port->audio_event_callback_unset(AUDIO_EVENT_NEED_DATA);
            port = nullptr;
        }
    }

    static void handler(void* arg)
    {
        (void)arg;
        aust_port_func_tbl_t* const tbl = port;
        bool more = false;
        for (Step st : steps) {
            if (st != nullptr && st()) {
                more = true;
            }
        }
        /* A notification between the kinds' tests and this clear stays
           queued and goes out after the next one raises the event. */
        if (!more && tbl != nullptr) {
            tbl->audio_event_clear(AUDIO_EVENT_NEED_DATA);
        }
    }
};

template <class Tag>
class DeviceKind {
public:
    /* The kind's pipeline; a graph exists exactly when it is not null. */
    static inline AustPipeline* pipeline = nullptr;
    /* The need-data ring, from create_scheduler to destroy_scheduler. */
    static inline acore_queue_t* need_data_queue = nullptr;
    /* The kind's platform-service record (a record, despite the name): the
       DSP bus event, the data-flow probe and the framework's functions. */
    static inline aust_port_func_tbl_t port_func_tbl_ptr = AUST_PORT_FUNC_TBL_INIT;

    /* ---- need-data clocking ------------------------------------------------ */

    /* Makes the ring and joins the consumers of AUDIO_EVENT_NEED_DATA; a
       ring that cannot be made is ignored (notifications then only raise
       the event, and the consumer finds nothing). */
    static void create_scheduler()
    {
        need_data_queue = acore_queue_create(DEVICE_NEED_DATA_SLOTS, DEVICE_NEED_DATA_ITEM_SIZE);
        DeviceNeedData::add(need_data_step, &port_func_tbl_ptr);
    }

    /* Leaves the consumers and frees the ring, when there is one; later
       notifications queue nothing. */
    static void destroy_scheduler()
    {
        DeviceNeedData::remove(need_data_step);
        if (need_data_queue != nullptr) {
            acore_queue_destroy(&need_data_queue);
        }
    }

    /* The endpoint's interrupt hook (adev_notify_f), handed to the
       endpoint element with setIsrDeviceNotify: one frame is due. */
    static void isr_dev_notify(adev_dev_t* dev)
    {
        frame_due(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dev)));
    }

    /* The producer: queues item (dropped when the ring is full or gone) and
       raises the need-data event in every case. */
    static void frame_due(uint32_t item)
    {
        acore_queue_t* q = need_data_queue;
        void* node = nullptr;
        if (q != nullptr && acore_queue_enqueue_claim(q, &node) == 0) {
            *static_cast<uint32_t*>(node) = item;
            (void)acore_queue_enqueue_finish(q, true);
        }
        port_func_tbl_ptr.audio_event_set(AUDIO_EVENT_NEED_DATA);
    }

    /* The kind's consumer (its pass of AUDIO_EVENT_NEED_DATA): one queued
       frame becomes one MSG_NEED_DATA on the pipeline's bus; true while
       the ring holds more. */
    static bool need_data_step()
    {
        const aust_jump_table_t& j = g_aust_jump_table;
        port_func_tbl_ptr.acore_dbgio_set(DBGIO_AUST_SCHEDULER);
        acore_queue_t* q = need_data_queue;
        void* node = nullptr;
        if (q != nullptr && acore_queue_dequeue_claim(q, &node) == 0) {
            AustMessage* msg = j.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr);
            AustBus* bus = j.getBus(pipeline);
            if (bus != nullptr) {
                bus->publish(msg);
            } else {
                j.publish(nullptr, msg); /* no graph: the message is freed */
            }
            (void)acore_queue_dequeue_finish(q, true);
        }
        port_func_tbl_ptr.acore_dbgio_clear(DBGIO_AUST_SCHEDULER);
        /* No ring (it could not be made): nothing will ever be counted. */
        return q != nullptr && acore_queue_get_used(q) != 0;
    }

    /* ---- graph building ------------------------------------------------------ */

    /* Step 1 of every builder: the pipeline on the kind's record; false
       when it could not be made. */
    static bool create_pipeline()
    {
        (void)ElementFactory::getInstance();
        pipeline = g_aust_jump_table.pipelineCreate(&port_func_tbl_ptr);
        return pipeline != nullptr;
    }

    /* An element of type named name from the factory (null when refused),
       stored where the builder keeps it. */
    template <class E>
    static bool make(E*& into, const char* type, const char* name)
    {
        into = static_cast<E*>(ElementFactory::getInstance().make(aust::string(type), aust::string(name)));
        return into != nullptr;
    }

    /* Adds the elements to the pipeline in the order given. */
    template <class... E>
    static void add(E*... elements)
    {
        (g_aust_jump_table.addElement(pipeline, elements), ...);
    }

    /* Links the elements upstream to downstream, each to the next. */
    template <class First, class... Rest>
    static void link(First* up, Rest*... rest)
    {
        AustElement* chain[] = {up, rest...};
        for (size_t i = 1; i < sizeof...(Rest) + 1; i++) {
            (void)g_aust_jump_table.linkElement(chain[i - 1], chain[i]);
        }
    }

    static void set(AustObject* obj, const char* key, const char* value)
    {
        (void)g_aust_jump_table.setProperty(obj, aust::string(key), aust::string(value));
    }
    static void set(AustObject* obj, const char* key, uint32_t value) { set(obj, key, DeviceDecimal(value).text); }
    template <size_t N>
    static void set(AustObject* obj, const DeviceProp (&props)[N])
    {
        for (const DeviceProp& p : props) {
            set(obj, p.key, p.value);
        }
    }

    /* The graph destructor's steps: an element through its deleting
       destructor (when there is one), then the pipeline. */
    template <class E>
    static void drop(E*& element)
    {
        if (element != nullptr) {
            delete element;
            element = nullptr;
        }
    }
    static void destroy_pipeline()
    {
        g_aust_jump_table.pipelineDestroy(pipeline);
        pipeline = nullptr;
    }

    /* ---- life cycle -------------------------------------------------------------- */

    /* init after the device's "create" line and its own set-up: the
       scheduler, then the graph (build returns its result); a failed graph
       logs fail_line and undoes the scheduler. */
    template <class Build>
    static int create(Build&& build, int fail_level, const char* fail_line)
    {
        create_scheduler();
        const int r = build();
        if (r != DEVICE_OK) {
            aust_log_printf(fail_level, "%s", fail_line);
            destroy_scheduler();
        }
        return r;
    }

    /* play, pause and stop: without a graph 0; otherwise line, the request,
       and on a refusal fail_line and DEVICE_ERR_STATE. */
    static int change_state(STATE target, int level, const char* line, int fail_level, const char* fail_line)
    {
        if (pipeline == nullptr) {
            return DEVICE_OK;
        }
        aust_log_printf(level, "%s", line);
        if (pipeline->setState(target) != CHANGE_SUCCESS) {
            aust_log_printf(fail_level, "%s", fail_line);
            return DEVICE_ERR_STATE;
        }
        return DEVICE_OK;
    }

    /* deinit after the device's "destroy" line and its own steps: the
       scheduler goes, IDLE is requested (a refusal logs idle_fail_line and
       teardown goes on), then the graph destructor (a non-zero result logs
       destroy_fail_line); its result. */
    template <class Destroy>
    static int destroy(Destroy&& destroy_graph, int fail_level, const char* idle_fail_line,
                       const char* destroy_fail_line)
    {
        destroy_scheduler();
        if (pipeline->setState(STATE_IDLE) != CHANGE_SUCCESS) {
            aust_log_printf(fail_level, "%s", idle_fail_line);
        }
        const int r = destroy_graph();
        if (r != DEVICE_OK) {
            aust_log_printf(fail_level, "%s", destroy_fail_line);
        }
        return r;
    }
};

#endif /* DEVICE_KIND_H */
