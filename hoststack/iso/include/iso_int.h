/*
 * What the ISO data paths take from the unicast server (not an application
 * API): the life of each connected isochronous stream.
 */
#ifndef ISO_INT_H
#define ISO_INT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A CIS is established (iso_interval in 1.25 ms units). */
void iso_stream_up(uint16_t conhdl, uint16_t iso_interval);
/* A CIS is gone: its output data path object is detached and destroyed. */
void iso_stream_down(uint16_t conhdl);

/* rwip_init and rwip_reset: no stream, no object; the ISO data client set. */
void hl_isoohci_init(void);

#ifdef __cplusplus
}
#endif

#endif /* ISO_INT_H */
