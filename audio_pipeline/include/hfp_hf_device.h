/*
 * The hands-free audio device (dualmode_media_fw and handsfree_fw, the same
 * code): the two-way voice of a call, in one pipeline clocked by the PDM 0
 * interrupt.
 *
 * mSBC (HCI coding format 5), 16 kHz mono, 120 samples (7.5 ms) a frame:
 *     HfpSrc -> mSbcDecoder -> Gain -> ConvertDl -> AdevSinkI2s0
 *     AdevSrcPdm -> ConvertUl -> mSbcEncoder -> HfpSink
 * CVSD (format 2), 32 kHz mono, 4 x packet_size samples a frame (240 for
 * 60-byte packets): the codec runs at its 64 kHz bit rate, so
 *     HfpSrc -> CvsdDecoder -> ResampleDl -> Gain -> ConvertDl -> AdevSinkI2s0
 *     AdevSrcPdm -> ConvertUl -> ResampleUl -> CvsdEncoder -> HfpSink
 * The speaker gets both I2S 0 channels, the two PDM 0 microphones are
 * averaged to one; a Sniffer is in the pipeline, unlinked.
 *
 * init(codec_id, packet_size) builds the graph of the codec; another codec
 * builds none and fails with DEVICE_ERR_GRAPH (the set-up is undone). The
 * slot-2 init() is the CVSD graph with packet size 0. Results as every
 * device's (audio_device.h).
 *
 * bt_sco_pkt_recv_callback runs in the radio task; everything else in the
 * audio task. The SCO source pointer and the codec it reads are written by
 * the audio task.
 */
#ifndef HFP_HF_DEVICE_H
#define HFP_HF_DEVICE_H

#include <stdint.h>

#include "audio_device.h"
#include "aust_msg_element.h"

/* HCI coding formats of the voice link. */
#define HFP_CODEC_ID_CVSD 2u
#define HFP_CODEC_ID_MSBC 5u

/* The graph last built (0 before the first; kept after the device). */
#define HFP_TYPE_CVSD 1
#define HFP_TYPE_MSBC 2

class HfpDevice : public Device {
public:
    HfpDevice() = default;
    ~HfpDevice() override = default;

    /* The CVSD graph with packet size 0. */
    int init() override;
    int init(uint8_t codec_id, uint16_t packet_size);
    int deinit() override;
    int play() override;
    int pause() override;
    int stop() override;

private:
    int create_hfp_hf_msbc_pipeline();
    int create_hfp_hf_cvsd_pipeline(uint16_t packet_size);
    /* The elements, adds, links and properties both graphs share around the
       codec-specific ones. */
    bool make_downlink(bool cvsd);
    bool make_uplink(bool cvsd);
    void set_common_properties();
    int destroy_hfp_hf_pipeline();

    MsgElement* decoder = nullptr;
    MsgElement* resample_dl = nullptr;
    MsgElement* gain = nullptr;
    MsgElement* convert_ul = nullptr;
    MsgElement* convert_dl = nullptr;
    MsgElement* adevsink_i2s0 = nullptr;
    MsgElement* sniffer = nullptr;
    MsgElement* adevsrc = nullptr;
    MsgElement* resample_ul = nullptr;
    MsgElement* encoder = nullptr;
};

/* One received voice packet (a CVSD packet, or one 57-byte mSBC frame) with
   its packet status, copied into the graph while it plays; ignored without
   a graph. */
void bt_sco_pkt_recv_callback(uint8_t* p_data, uint16_t length, uint8_t ps_flag);

#endif /* HFP_HF_DEVICE_H */
