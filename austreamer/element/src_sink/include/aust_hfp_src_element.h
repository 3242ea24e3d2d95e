/*
 * The SCO source of the hands-free playback graph: the hands-free device
 * hands it every received voice packet, which is queued whole as a copy
 * (QueueElement). callback runs in the radio task; the caller keeps its
 * packet. dualmode_media_fw and handsfree_fw.
 */
#ifndef AUST_HFP_SRC_ELEMENT_H
#define AUST_HFP_SRC_ELEMENT_H

#include <stdint.h>

#include "aust_queue_element.h"

#define HFP_SRC_ERR_NOT_PLAYING 0x03000140u

class HfpSrcElement : public QueueElement {
public:
    /* 0; HFP_SRC_ERR_NOT_PLAYING outside PLAY; QUEUE_ERR_IN_QUEUE (logged)
       when the packet could not be queued. ps_flag, the packet status, is
       not used. */
    uint32_t callback(const uint8_t* data, uint16_t len, uint8_t ps_flag);
};

#endif /* AUST_HFP_SRC_ELEMENT_H */
