#include "lib_jumptable.h"

#include <stddef.h>

#include <utility>

#include "lib_info.h"

/* Target builds place the section by name in the linker script; in sim its
   name is a C identifier, so the linker marks its bounds. */
#if defined(ZV_TARGET)
#define AUST_JUMP_TABLE_SECTION __attribute__((section(".aust_jump_table"), used))
#else
#define AUST_JUMP_TABLE_SECTION __attribute__((section("aust_jump_table"), used))
#endif

namespace {

/* What a lookup on a null object answers; built before any constructor of
   another unit can reach the table. */
__attribute__((init_priority(101))) const aust::string shared_empty_string;
__attribute__((init_priority(101))) const Properties shared_empty_properties;

/* The entries a pipeline's table must have, in the order they are checked,
   with the names the refusal prints. */
struct TableEntry {
    const char* name;
    bool (*present)(const aust_port_func_tbl_t* tbl);
};

#define AUST_ENTRY(field) {"port_func_tbl_ptr->" #field, [](const aust_port_func_tbl_t* t) { return t->field != nullptr; }}

const TableEntry pipeline_entries[] = {
    AUST_ENTRY(audio_event_callback_set),
    AUST_ENTRY(audio_event_callback_unset),
    AUST_ENTRY(audio_event_set),
    AUST_ENTRY(audio_event_clear),
    AUST_ENTRY(aust_task_enter_critical),
    AUST_ENTRY(aust_task_exit_critical),
    AUST_ENTRY(aust_alloc_dtcm_memory),
    AUST_ENTRY(aust_free_dtcm_memory),
    AUST_ENTRY(acore_dbgio_set),
    AUST_ENTRY(acore_dbgio_clear),
};

const TableEntry message_entries[] = {
    AUST_ENTRY(aust_alloc_dtcm_memory),
    AUST_ENTRY(aust_free_dtcm_memory),
};

#undef AUST_ENTRY

/* A table with a log entry and every entry listed; the first missing one is
   logged. */
template <size_t N>
bool table_complete(aust_port_func_tbl_t* tbl, const TableEntry (&entries)[N])
{
    if (tbl == nullptr || tbl->aust_log_printf == nullptr) {
        return false;
    }
    for (const TableEntry& e : entries) {
        if (!e.present(tbl)) {
            tbl->aust_log_printf(AUST_LOG_ERR, "AustPipeline: %s is NULL\n", e.name);
            return false;
        }
    }
    return true;
}

bool set_property(AustObject* obj, aust::string key, aust::string value)
{
    return obj != nullptr && obj->setProperty(std::move(key), std::move(value));
}

const aust::string& get_property_value(AustObject* obj, const aust::string& key)
{
    return obj != nullptr ? obj->getPropertyValue(key) : shared_empty_string;
}

const Properties& get_properties(AustObject* obj)
{
    return obj != nullptr ? obj->getProperties() : shared_empty_properties;
}

AustMessage* message_create(int msg_id, aust_port_func_tbl_t* tbl)
{
    if (!table_complete(tbl, message_entries)) {
        return nullptr;
    }
    return new (tbl) AustMessage(tbl, msg_id);
}

int get_msg_id(AustMessage* msg) { return msg != nullptr ? msg->getMsgID() : -1; }

void subscribe(AustBus* bus, AustListener* listener)
{
    if (bus != nullptr) {
        bus->subscribe(listener);
    }
}

void publish(AustBus* bus, AustMessage* msg)
{
    if (bus != nullptr) {
        bus->publish(msg);
    } else if (msg != nullptr) {
        /* The publisher handed the message over and never touches it again. */
        aust_port_func_tbl_t* tbl = msg->getPortFuncTbl();
        aust::destroy(msg, tbl);
    }
}

void submit(AustPad* pad)
{
    if (pad != nullptr) {
        pad->submit();
    }
}

void set_buffer_ref(AustPad* pad, AustBuffer* buffer)
{
    if (pad != nullptr) {
        pad->setBuffer(buffer);
    }
}

AustBuffer* get_buffer(AustPad* pad) { return pad != nullptr ? pad->getBuffer() : nullptr; }

void set_ctrl_info(AustPad* pad, uint32_t info)
{
    if (pad != nullptr) {
        pad->setCtrlInfo(info);
    }
}

void* require(AustBuffer* buffer, int n) { return buffer != nullptr ? buffer->require(n) : nullptr; }

void release(AustBuffer* buffer)
{
    if (buffer != nullptr) {
        buffer->release();
    }
}

void* payload(AustBuffer* buffer) { return buffer != nullptr ? buffer->payload() : nullptr; }

int size(AustBuffer* buffer) { return buffer != nullptr ? buffer->size() : 0; }

void pad_destroy(AustElement* element)
{
    if (element != nullptr) {
        element->padDestroy();
    }
}

void set_name(AustElement* element, aust::string name)
{
    if (element != nullptr) {
        element->setName(std::move(name));
    }
}

const aust::string& get_name(AustElement* element)
{
    return element != nullptr ? element->getName() : shared_empty_string;
}

void set_buffer(AustElement* element, AustBuffer* buffer)
{
    if (element != nullptr) {
        element->setBuffer(buffer);
    }
}

uint32_t link_element(AustElement* up, AustElement* down) { return up != nullptr ? up->linkElement(down) : 1u; }

uint32_t process(AustElement* element, AustPad* pad) { return element != nullptr ? element->process(pad) : 4u; }

void register_callback(AustElement* element, AustElementCb_t cb)
{
    if (element != nullptr) {
        element->registerCallback(cb);
    }
}

void pipeline_destroy(AustPipeline* pipeline);

AustPipeline* pipeline_create(aust_port_func_tbl_t* tbl)
{
    if (!table_complete(tbl, pipeline_entries)) {
        return nullptr;
    }
    AustPipeline* pipeline = new (tbl) AustPipeline(tbl);
    /* A pipeline without a bus or without its ring can deliver nothing:
       refused as a failed allocation (the bus has logged why). */
    if (pipeline != nullptr && (pipeline->getBus() == nullptr || !pipeline->getBus()->hasQueue())) {
        pipeline_destroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

void pipeline_destroy(AustPipeline* pipeline)
{
    if (pipeline == nullptr) {
        return;
    }
    /* The destructor takes the pipeline's table with it: read it before. */
    aust_port_func_tbl_t* tbl = pipeline->getPortFuncTbl();
    aust::destroy(pipeline, tbl);
}

STATE_RETURN set_state(AustPipeline* pipeline, STATE state)
{
    return pipeline != nullptr ? pipeline->setState(state) : CHANGE_FAIL;
}

STATE_RETURN get_state(AustPipeline* pipeline, STATE* out)
{
    return pipeline != nullptr ? pipeline->getState(out) : CHANGE_FAIL;
}

void add_element(AustPipeline* pipeline, AustElement* element)
{
    if (pipeline != nullptr) {
        pipeline->addElement(element);
    }
}

AustBus* get_bus(AustPipeline* pipeline) { return pipeline != nullptr ? pipeline->getBus() : nullptr; }

} // namespace

static_assert(sizeof(aust_jump_table_t) == 30 * sizeof(void*), "30 entries");

AUST_JUMP_TABLE_SECTION const aust_jump_table_t g_aust_jump_table = {
    aust_get_compiling_date,
    aust_get_sha1_id,
    set_property,
    get_property_value,
    get_properties,
    message_create,
    get_msg_id,
    subscribe,
    publish,
    submit,
    set_buffer_ref,
    get_buffer,
    set_ctrl_info,
    require,
    release,
    payload,
    size,
    pad_destroy,
    set_name,
    get_name,
    set_buffer,
    link_element,
    process,
    register_callback,
    pipeline_create,
    pipeline_destroy,
    set_state,
    get_state,
    add_element,
    get_bus,
};
