// Profile interface table of the BR/EDR images.
#include "prf.h"

extern "C" {

const struct prf_task_cbs* prf_itf_get_by_task(uint8_t api_id)
{
    const uint8_t id = prf_id_get(api_id);
    if (id >= PRF_ID_MAX || prf_itf[id] == nullptr) {
        return nullptr;
    }
    return prf_itf[id]();
}

}  // extern "C"
