/*
 * Profile interface table of the BR/EDR images' host stack: the
 * application fills prf_itf (indexed by profile id) with the getters of the
 * profiles it links and maps task API ids to profile ids (prf_id_get); the
 * profiles reach each other's interfaces through prf_itf_get_by_task. The
 * table survives rwip_reset (the application fills it once, in app_init).
 */
#ifndef PRF_H
#define PRF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRF_ID_MAX 80u
#define PRF_ID_INVALID 0xFFu
#define PRF_ID_A2DP_SINK 61u
#define PRF_ID_AVRCP 63u
#define PRF_ID_HFP_HF 64u

#define TASK_ID_A2DP_SINK 151u
#define TASK_ID_AVRCP 152u
#define TASK_ID_HFP_HF 153u

/* A profile's interface record: each profile's getter returns its own. */
struct prf_task_cbs {
    uint8_t prf_id;
    /* Called by rwip_reset: the profile forgets its links and its
       registration without callbacks, so the application can add it again. */
    void (*reset)(void);
};
typedef const struct prf_task_cbs* (*prf_itf_get_func_t)(void);

extern prf_itf_get_func_t prf_itf[PRF_ID_MAX];

/* The application's mapping of a task API id to a profile id
   (PRF_ID_INVALID when it links no such profile). */
uint8_t prf_id_get(uint8_t api_id);

/* The interface of the profile serving api_id; NULL when none. */
const struct prf_task_cbs* prf_itf_get_by_task(uint8_t api_id);

/* Resets every profile in the table (rwip_reset). */
void prf_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif /* PRF_H */
