/*
 * The radio shared-memory window of the image: the rpmsg vrings and buffers
 * the two cores share, in the shared SRAM after the audio DMA areas.
 */
#ifndef APP_IPC_SHM_H
#define APP_IPC_SHM_H

#include <stdint.h>

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#define APP_IPC_SHM_WORDS 3080u /* 12320 bytes: 704-byte buffers */
#else
#define APP_IPC_SHM_WORDS 4488u /* 17952 bytes: 1056-byte buffers */
#endif
#define APP_IPC_SHM_BYTES (APP_IPC_SHM_WORDS * 4u)

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_pui32IpcShm[APP_IPC_SHM_WORDS];

#ifdef __cplusplus
}
#endif

#endif /* APP_IPC_SHM_H */
