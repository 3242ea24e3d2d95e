/*
 * Start of the LE Audio layers (ISO data paths, generic audio advertising,
 * the capabilities and unicast servers), called by rwip_init and rwip_reset
 * after the LE layers (hs_le.h): their state is forgotten without callbacks
 * and their HCI handlers are installed. The audio servers must be
 * configured again afterwards.
 */
#ifndef HS_LE_AUDIO_H
#define HS_LE_AUDIO_H

#ifdef __cplusplus
extern "C" {
#endif

void hs_le_audio_init(void);

#ifdef __cplusplus
}
#endif

#endif /* HS_LE_AUDIO_H */
