/*
 * The codec of the encoded frames a Bluetooth source element queues.
 */
#ifndef AUST_AUDIO_CODEC_H
#define AUST_AUDIO_CODEC_H

#include <stdint.h>

enum AudioCodec : uint32_t {
    AUDIO_CODEC_SBC = 0,
    AUDIO_CODEC_LC3 = 1
};

#endif /* AUST_AUDIO_CODEC_H */
