/*
 * Creates a codec state in DTCM using the caller's size and init functions, and frees it through
 * the same pointer.
 */
#include "aust_cvsd_common.h"

#include "aust_port.h"

STATE_RETURN cvsd_make_state(const char* cls, uint32_t (*size)(void), int (*init)(void*), void** state)
{
    if (*state != nullptr) {
        return CHANGE_SUCCESS;
    }
    void* mem = aust_alloc_dtcm_memory(size());
    if (mem == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "%s aust_alloc_dtcm_memory failed\r\n", cls);
        // *state is still null here, so a later call tries again.
        return CHANGE_FAIL;
    }
    (void)init(mem);
    *state = mem;
    return CHANGE_SUCCESS;
}

void cvsd_free_state(void** state)
{
    aust_free_dtcm_memory(*state);
    *state = nullptr;
}
