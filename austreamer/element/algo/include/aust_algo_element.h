/*
 * The base of the in-pipeline processing elements (gain, resampler, tuning
 * bridge). On top of the element base it gives a second level of life-cycle
 * hooks, cycle accounting per algorithm, a bypass that passes the input
 * buffer itself on, gating by a voice-activity flag, and a tap ("sniffer")
 * that copies the frames of selected pads to the tuning tool as acore
 * messages 0x38 on the tool transport's uplink stream.
 *
 * A subclass implements algoProcess and overrides the hooks it needs:
 *   getConfig           read the configuration store (IDLE_TO_READY and
 *                       every MSG_ALGO_PARAM_UPDATE); false fails READY
 *   initAlgo/deinitAlgo allocate / free the algorithm state (READY_TO_PAUSE /
 *                       PAUSE_TO_READY, and a restart after an update)
 *   handleIdleToReady   the base reads the stream format and "vad-enable",
 *                       "freq-in", "freq-out", then runs getConfig; a
 *                       subclass sets its object id (setObject) first
 *   handleReadyToIdle, handleReadyToPause, handlePauseToReady
 * algoProcess(pad) reads the input of pad, writes the element's own buffer
 * (bound to out_pad_0_ before the call), releases the input and ends with
 * algoSubmit(out_pad_0_).
 *
 * Bus messages: MSG_SNIFFER_ACTIVATE (pad descriptors keyed by the object id
 * in decimal: bit 0 enable, bit 1 output side, bits 2-5 pad index),
 * MSG_ALGO_PARAM_UPDATE, MSG_ALGO_BYPASS (keyed by the object id, else by
 * "16", the whole DSP), MSG_VAD_ACTIVE and MSG_VAD_INACTIVE; the rest is
 * ignored.
 *
 * Sniffer data message (acore message 0x38), 18 + N bytes: the 10-byte acore
 * header (DSP device to DSP device, object OBJ_ACORE_TOOL from the element's
 * object, transaction 0); then direction (the pad's type), pad index, stereo
 * flag (channels != 1), bit depth, the low 16 bits of the sample rate and N,
 * both big-endian; then N sample bytes. Each 32-bit float of the frame
 * (integer scale) is truncated toward zero to a 32-bit integer, saturating
 * (a NaN gives 0), and written little-endian in its low 2, 3 or 4 bytes for
 * depth 16, 24 or 32. Only whole floats of the frame are sent.
 *
 * The tapped pads of every algorithm element are counted together (one
 * count per image, the channel count of the uplink stream); disabling the
 * last tap, or destroying the element that held it, stops the stream.
 *
 * Audio task only (bus delivery and data flow both run there); the tap
 * count has no lock.
 */
#ifndef AUST_ALGO_ELEMENT_H
#define AUST_ALGO_ELEMENT_H

#include <stdint.h>
#include <stdlib.h>

#include "aust_mcps.h"
#include "aust_msg_element.h"

class AlgoElement : public MsgElement {
public:
    AlgoElement();
    /* Untaps the element's tapped pads first. */
    ~AlgoElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    void msgHandler(AustMessage* msg) override;
    /* The input pad: tap, accounting, then bypass (also while voice
       activity gates the element) or algoProcess. */
    uint32_t process(AustPad* pad) override;

    virtual bool getConfig();
    virtual bool initAlgo();
    virtual void deinitAlgo();
    virtual STATE_RETURN handleIdleToReady();
    virtual STATE_RETURN handleReadyToIdle();
    virtual STATE_RETURN handleReadyToPause();
    virtual STATE_RETURN handlePauseToReady();
    virtual uint32_t algoProcess(AustPad* pad) = 0;

    /* One sniffer data message of the size bytes of float samples at data,
       from DTCM, sent on the uplink stream and freed. */
    void snifferData(uint8_t dir, uint8_t index, const void* data, int size);
    /* The tap of pad: a message of its buffer when the pad is tapped, its
       side not excluded and the stream has channels. */
    void sniffProcess(AustPad* pad);
    /* Input 0's buffer itself goes on through out_pad_0_; anything else is
       released. */
    void bypassProcess(AustPad* pad);
    /* Ends accounting, taps pad and submits it. */
    void algoSubmit(AustPad* pad);
    void setObject(int obj) { obj_ = obj; }

    /* The cycle-accounting module of an acore object, MCPS_MAX for none;
       *name its display name (null for none). */
    static uint32_t getMcpsModuleByObjId(int obj, const char** name);

protected:
    /* A decimal property (atoi), or fallback when it is not set. */
    template <class T>
    static T decimalOr(const aust::string& value, T fallback)
    {
        return value.empty() ? fallback : (T)atoi(value.c_str());
    }
    /* Reads "sample-rate", "channels" and "sample-bit-depth" of the owning
       pipeline (each only when set). A depth other than 16, 24, 32 (or 8
       with accept8) logs "<prefix> unsupported this sample-bit-depth %s\r\n"
       at level 3 and gives false. */
    bool readStreamFormat(const char* prefix, bool accept8);
    /* Sets a pad's tap and keeps the count. */
    void setTap(AustPad* pad, bool on);
    void applySnifferRequest(AustMessage* msg);
    void applyBypassRequest(AustMessage* msg);
    /* getConfig, and a restart of a running algorithm with what it read. */
    void reloadConfig();

    uint32_t sample_rate_;     /* Hz */
    uint16_t channels_;        /* interleaved */
    uint8_t sample_bit_depth_; /* 16, 24 or 32 */
    uint32_t inst_size;
    uint8_t sniffer_active_; /* master switch of the tap */
    uint8_t bypass_;
    uint8_t vad_enable_;
    uint8_t vad_active_;
    uint8_t freq_in_;  /* 1: input pads never tapped */
    uint8_t freq_out_; /* 1: output pads never tapped */
    uint32_t mcps_;
    uint32_t mcps_module_; /* mcps_id_e, MCPS_MAX for none */
    const char* mcps_name_;
    int obj_; /* acore_obj_id_e the element answers to */

    /* Tapped pads over all algorithm elements. */
    static uint16_t ch_count_;
};

#endif /* AUST_ALGO_ELEMENT_H */
