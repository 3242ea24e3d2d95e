/*
 * The entry-point table of the streamer core: the one way elements, devices
 * and the element factory reach the core (besides the direct calls of
 * AustPipeline::setState, AustBus::publish and the C-string property
 * lookup). Each entry makes its operation safe on a null object, with the
 * result given beside it, and forwards to the class.
 *
 * The table is constant and lies alone in the read-only section
 * .aust_jump_table (120 bytes), which the target's linker script places in
 * flash between the two exception-handling table sections.
 *
 * pipelineCreate and messageCreate are the only entries that check a port
 * table; every other core object inherits a checked table from its pipeline
 * or message.
 */
#ifndef LIB_JUMPTABLE_H
#define LIB_JUMPTABLE_H

#include <stdint.h>

#include "aust_buffer.h"
#include "aust_bus.h"
#include "aust_element.h"
#include "aust_pad.h"
#include "aust_pipeline.h"

typedef struct {
    /* 0, 1: library information */
    const char* (*aust_get_compiling_date)(void);
    const char* (*aust_get_sha1_id)(void);
    /* 2: false */
    bool (*setProperty)(AustObject* obj, aust::string key, aust::string value);
    /* 3: the shared empty string */
    const aust::string& (*getPropertyValue)(AustObject* obj, const aust::string& key);
    /* 4: the shared empty map */
    const Properties& (*getProperties)(AustObject* obj);
    /* 5: see pipelineCreate */
    AustMessage* (*messageCreate)(int msg_id, aust_port_func_tbl_t* tbl);
    /* 6: -1 */
    int (*getMsgID)(AustMessage* msg);
    /* 7: nothing */
    void (*subscribe)(AustBus* bus, AustListener* listener);
    /* 8: a null bus frees the message, which publishing always hands over */
    void (*publish)(AustBus* bus, AustMessage* msg);
    /* 9, 10: nothing; 11: null; 12: nothing */
    void (*submit)(AustPad* pad);
    void (*setBufferRef)(AustPad* pad, AustBuffer* buffer);
    AustBuffer* (*getBuffer)(AustPad* pad);
    void (*setCtrlInfo)(AustPad* pad, uint32_t info);
    /* 13: null; 14: nothing; 15: null; 16: 0 */
    void* (*require)(AustBuffer* buffer, int n);
    void (*release)(AustBuffer* buffer);
    void* (*payload)(AustBuffer* buffer);
    int (*size)(AustBuffer* buffer);
    /* 17, 18: nothing; 19: the shared empty string; 20: nothing */
    void (*padDestroy)(AustElement* element);
    void (*setName)(AustElement* element, aust::string name);
    const aust::string& (*getName)(AustElement* element);
    void (*setBuffer)(AustElement* element, AustBuffer* buffer);
    /* 21: 1; 22: 4; 23: nothing */
    uint32_t (*linkElement)(AustElement* up, AustElement* down);
    uint32_t (*process)(AustElement* element, AustPad* pad);
    void (*registerCallback)(AustElement* element, AustElementCb_t cb);
    /* 24: null for a null table, a table without a log entry (silently) or
       with another null entry (level 3 "AustPipeline: %s is NULL\n" naming
       it), or when the pipeline or its bus cannot be made */
    AustPipeline* (*pipelineCreate)(aust_port_func_tbl_t* tbl);
    /* 25: nothing */
    void (*pipelineDestroy)(AustPipeline* pipeline);
    /* 26: CHANGE_FAIL; 27: CHANGE_FAIL, *out untouched; 28: nothing; 29: null */
    STATE_RETURN (*setState)(AustPipeline* pipeline, STATE state);
    STATE_RETURN (*getState)(AustPipeline* pipeline, STATE* out);
    void (*addElement)(AustPipeline* pipeline, AustElement* element);
    AustBus* (*getBus)(AustPipeline* pipeline);
} aust_jump_table_t;

extern const aust_jump_table_t g_aust_jump_table;

#endif /* LIB_JUMPTABLE_H */
