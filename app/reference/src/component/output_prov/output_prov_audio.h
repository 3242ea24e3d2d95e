/*
 * Payload records of the audio output kinds (output_prov.h numbers them):
 * what the LE, A2DP and HFP applets report to the audio output provider,
 * which turns them into calls on the image's application audio table
 * (output_prov_audio_itf_t, bound by the image's mediator as type
 * COMPONENT_TYPE_OUTPUT_PROV_AUDIO). The provider knows no audio pipeline.
 */
#ifndef OUTPUT_PROV_AUDIO_H
#define OUTPUT_PROV_AUDIO_H

#include <stdint.h>

#include "component.h"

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

/* OUTPUT_TYPE_AUDIO_START. codec_id is the HCI codec id, coding format
   first (3: transparent, an A2DP stream; 2 CVSD, 5 mSBC: an HFP voice
   stream); a2dp_codec the A2DP media codec type (0 SBC); cfg the A2DP codec
   configuration, or in cis_acceptor_fw the stream's bap_cfg_t. */
#define OUTPUT_AUDIO_CODEC_ID_LEN 5u
typedef struct {
    uint8_t codec_id[OUTPUT_AUDIO_CODEC_ID_LEN];
    uint8_t a2dp_codec;
    const void* cfg;
} output_type_audio_start_t;

/* OUTPUT_TYPE_AUDIO_DATA: one received media or voice packet. */
typedef struct {
    uint16_t size;
    const uint8_t* p_data;
    uint16_t seq_number;
} output_type_audio_data_t;

/* OUTPUT_TYPE_AUDIO_BUFFER: one packet in a host stack buffer (co_buf_t),
   which the reporter keeps; a receiver that holds it acquires it. */
typedef struct {
    struct co_buf* p_buf;
} output_type_audio_buffer_t;

/* The application audio table of an image: a NULL entry is a kind the image
   does not handle. Called in the radio task: no entry may block. */
typedef struct {
    void (*start)(uint8_t profile_id, uint8_t codec_id);
    void (*packet)(uint16_t size, const uint8_t* p_data, uint16_t seq_number);
    void (*volume)(uint8_t volume);
    void (*end)(void);
    void (*qos)(uint32_t pres_delay_us, uint32_t sdu_intv_us);
    void (*config)(uint16_t component_id, uint8_t codec_id, uint32_t dir, const void* cfg);
    void (*config_delete)(uint32_t dir);
} output_prov_audio_itf_t;

/* The host stack's profile ids that start() receives. */
#define OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK 61u
#define OUTPUT_PROV_AUDIO_PROFILE_HFP_HF 64u
/* Coding format of an HCI codec id that marks an A2DP stream. */
#define OUTPUT_PROV_AUDIO_CODING_TRANSPARENT 3u

/* Binds the image's table (type COMPONENT_TYPE_OUTPUT_PROV_AUDIO, non-NULL;
   anything else is ignored); binding again replaces the whole table. */
void output_prov_audio_mediator_bind(uint8_t type, const void* p_intf);
/* Turns an audio output kind into a call on the bound table; other kinds,
   and kinds whose entry is NULL, are ignored. */
void output_prov_audio_output(uint16_t component_id, uint16_t type, const void* p_param);

extern const output_prov_intf_t output_prov_audio_intf;
extern const component_mediator_intf_t output_prov_audio_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* OUTPUT_PROV_AUDIO_H */
