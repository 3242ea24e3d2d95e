/*
 * Payload records of the audio output kinds (output_prov.h numbers them):
 * what the LE, A2DP and HFP applets report to the audio output provider,
 * which turns them into calls on the image's application audio table.
 */
#ifndef OUTPUT_PROV_AUDIO_H
#define OUTPUT_PROV_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Direction of an audio stream seen from the application. */
enum output_prov_audio_dir {
    OUTPUT_AUDIO_DIR_INPUT = 0,  /* captured and sent (a source ASE) */
    OUTPUT_AUDIO_DIR_OUTPUT = 1, /* received and played (a sink ASE) */
};

/* OUTPUT_TYPE_AUDIO_CONFIG: cfg points to the codec configuration (the
   ASE's bap_cfg_t for LE Audio), valid during the call. */
typedef struct {
    uint8_t codec_id;
    uint32_t dir; /* output_prov_audio_dir */
    const void* cfg;
} output_type_audio_config_t;

/* OUTPUT_TYPE_AUDIO_CONFIG_DELETE */
typedef struct {
    uint32_t dir;
} output_type_audio_config_delete_t;

/* OUTPUT_TYPE_AUDIO_QOS */
typedef struct {
    uint32_t pres_delay_us;
    uint32_t sdu_intv_us;
} output_type_audio_qos_t;

#ifdef __cplusplus
}
#endif

#endif /* OUTPUT_PROV_AUDIO_H */
