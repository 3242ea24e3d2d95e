/*
 * Keeps the configuration and state of the audio layer in one static record and forwards the
 * actual device work to adev_dev. Setters write single fields of the endpoint records; adev_active
 * completes the records with the clock values, has devices built from them, installs the callbacks
 * and powers up. Data calls pass through to the device layer only while the state is ADEV_ACTIVE.
 * adev_init has to run first, because it builds the table of record pointers that activation and
 * the common setters go through.
 */
#include <string.h>

#include "adev.h"
#include "adev_dev.h"
#include "adev_pvt.h"
#include "aust_port.h"

extern "C" {
// Static storage starts as zero, which is ADEV_NOT_INIT with an empty pointer table, so the first
// adev_init is accepted without any earlier set-up.
adev_pvt_t adev;
}

namespace {

adev_devs_conf_t& conf() { return adev.conf; }

/* The per-endpoint defaults; what adev_ep_reset keeps is left alone. */
void reset_common(adev_conf_t* c, uint8_t id, uint8_t type, uint8_t epid, uint8_t dir, uint8_t channels,
                  uint8_t width)
{
    // The module number within the peripheral kind, unlike epid, which is the position in the
    // confs table: the PDM record has id 0 and epid 2.
    c->id = id;
    c->type = type;
    c->epid = epid;
    c->enable = 0u;
    c->clksrc = ADEV_CLKSRC_HF2ADJ;
    c->dir = dir;
    c->channels = channels;
    c->sample_bit_width = width;
    c->sample_rate = ADEV_SAMPLE_RATE_16000_HZ;
    // Zero is a placeholder: the frame count must be set again after a reset, since the I2S driver
    // refuses an endpoint with no frames.
    c->sample_number = 0u;
}

// epid indexes the two-element array unchecked, so callers may pass 0 or 1 only.
void reset_i2s_conf(adev_ep_id_t epid)
{
    adev_conf_i2s_t* c = &conf().conf_i2s[epid];
    reset_common(&c->comm, epid, ADEV_EP_TYPE_I2S, epid, ADEV_DATA_TX, ADEV_CHANNEL_STEREO, ADEV_SAMPLE_BIT_WIDTH_16);
    c->frame_bit_width = ADEV_FRAME_BIT_WIDTH_16;
    c->role = ADEV_I2S_MASTER;
    c->align = ADEV_I2S_STANDARD;
    c->mode = ADEV_I2S_MODE_I2S;
}

void reset_pdm_conf(void)
{
    reset_common(&conf().conf_pdm, 0u, ADEV_EP_TYPE_PDM, ADEV_EP_PDM_0, ADEV_DATA_RX, ADEV_CHANNEL_MONO,
                 ADEV_SAMPLE_BIT_WIDTH_24);
}

void reset_adc_conf(void)
{
    reset_common(&conf().conf_adc, 0u, ADEV_EP_TYPE_ADC, ADEV_EP_ADC_0, ADEV_DATA_RX, ADEV_CHANNEL_MONO,
                 ADEV_SAMPLE_BIT_WIDTH_32);
}

void reset_clk_conf(void) { memset(&conf().conf_clk, 0, sizeof conf().conf_clk); }

void adev_init_conf(void)
{
    adev_devs_conf_t& c = conf();
    reset_i2s_conf(ADEV_EP_I2S_0);
    reset_i2s_conf(ADEV_EP_I2S_1);
    reset_pdm_conf();
    reset_adc_conf();
    reset_clk_conf();
    c.conf_spk.amp = ADEV_AMP_NONE;
    c.conf_spk.i2s_conf = &c.conf_i2s[0].comm;
    // The table points into the same static record, so resets rewrite the contents and the
    // pointers stay valid from here on.
    c.confs[ADEV_EP_I2S_0] = &c.conf_i2s[0].comm;
    c.confs[ADEV_EP_I2S_1] = &c.conf_i2s[1].comm;
    c.confs[ADEV_EP_PDM_0] = &c.conf_pdm;
    c.confs[ADEV_EP_ADC_0] = &c.conf_adc;
}

/* The endpoint's record, or NULL for an id beyond the table. */
adev_conf_t* ep_conf(adev_ep_id_t epid) { return epid < ADEV_EP_NUM ? conf().confs[epid] : nullptr; }

// Indexes the array directly, relying on the I2S endpoint ids being 0 and 1. It works without the
// pointer table, but whatever is written before adev_init is wiped there.
adev_conf_i2s_t* i2s_conf(adev_ep_id_t epid) { return epid <= ADEV_EP_I2S_1 ? &conf().conf_i2s[epid] : nullptr; }

/* With an external master clock the I2S endpoint that drives it sets its
   frequency: I2S 0, unless it is master and I2S 1 its slave. */
void set_ep_clksrc(void)
{
    adev_devs_conf_t& c = conf();
    if (c.conf_clk.clksrc != ADEV_CLKSRC_MCLK) {
        return;
    }
    const adev_conf_i2s_t& i2s0 = c.conf_i2s[0];
    const adev_conf_i2s_t& i2s1 = c.conf_i2s[1];
    const adev_conf_i2s_t* driver = nullptr;
    if (i2s0.comm.enable) {
        bool slave_on_1 = i2s0.role == ADEV_I2S_MASTER && i2s1.comm.enable && i2s1.role == ADEV_I2S_SLAVE;
        driver = slave_on_1 ? &i2s1 : &i2s0;
    } else if (i2s1.comm.enable) {
        driver = &i2s1;
    }
    if (driver != nullptr) {
        // Example: I2S 0 is master at 48000 Hz and I2S 1 an enabled slave at 16000 Hz, so I2S 1 is
        // the driver and the result is 256 * 16000 = 4096000 Hz. With no I2S endpoint enabled the
        // frequency keeps its earlier value.
        c.conf_clk.mclk_freq = 256u * driver->comm.sample_rate;
    }
}

void adev_set_need_data_notify(uint32_t epid, adev_notify_f notify) { adev_dev_set_notify(epid, notify); }

/* Writes one field of an endpoint's record. */
template <typename Field, typename Value>
uint32_t set_ep_field(adev_ep_id_t epid, Field adev_conf_t::*field, Value v)
{
    adev_conf_t* c = ep_conf(epid);
    if (c == nullptr) {
        return ADEV_ERR_INVALID_EP;
    }
    c->*field = v;
    return 0u;
}

template <typename Field, typename Value>
uint32_t set_i2s_field(adev_ep_id_t epid, Field adev_conf_i2s_t::*field, Value v)
{
    adev_conf_i2s_t* c = i2s_conf(epid);
    if (c == nullptr) {
        return ADEV_ERR_INVALID_EP;
    }
    c->*field = v;
    return 0u;
}

} // namespace

extern "C" {

void adev_init(void)
{
    if (adev.state != ADEV_NOT_INIT) {
        return;
    }
    aust_log_printf(AUST_LOG_DEBUG, "[ADEV] Init \r\n");
    // Also zeroes what the defaults do not load, such as sample depth, callback and transmit
    // delay; it must come before the state and defaults are written.
    memset(&adev, 0, sizeof adev);
    adev.state = ADEV_INACTIVE;
    adev_init_conf();
}

uint32_t adev_active(void)
{
    if (adev.state != ADEV_INACTIVE) {
        return ADEV_ERR_STATE;
    }
    adev_devs_conf_t& c = conf();
    // Must precede the loop, which copies the frequency computed here into the enabled endpoints.
    set_ep_clksrc();
    for (adev_conf_t* ep : c.confs) {
        if (ep->enable) {
            ep->clksrc = c.conf_clk.clksrc;
            ep->mclk_freq = c.conf_clk.mclk_freq;
        }
    }
    uint32_t result = adev_dev_init(c.confs, &c.conf_clk, &c.conf_spk);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADEV] Active: Dev init fail %d\r\n", (int)result);
        adev_dev_deinit();
        return ADEV_ERR_DEV_INIT;
    }
    // The devices exist only after adev_dev_init, and their interrupts can fire as soon as
    // adev_dev_enable starts them, so the callbacks go in between.
    for (uint32_t epid = 0; epid < ADEV_EP_NUM; epid++) {
        adev_set_need_data_notify(epid, c.confs[epid]->isr_device_notify);
    }
    result = adev_dev_enable();
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADEV] Active: Dev enable fail %d\r\n", (int)result);
        // Removes devices that may be only partly powered up; the state was not changed, so
        // adev_active can be called again.
        adev_dev_deinit();
        return ADEV_ERR_DEV_INIT;
    }
    adev.state = ADEV_ACTIVE;
    return 0u;
}

uint32_t adev_deactive(void)
{
    if (adev.state != ADEV_ACTIVE) {
        return ADEV_ERR_NOT_ACTIVE;
    }
    // Devices are stopped before they are removed and freed, so no transfer is left running on a
    // freed device.
    adev_dev_disable();
    adev_dev_deinit();
    adev.state = ADEV_INACTIVE;
    return 0u;
}

uint32_t adev_write_data(adev_ep_id_t ep, void* buf, uint32_t size)
{
    if (adev.state != ADEV_ACTIVE) {
        return ADEV_ERR_NOT_ACTIVE;
    }
    /* The caller is meant to pass 0..3; a byte beyond would index past the
       device table. */
    if (ep >= ADEV_EP_NUM) {
        return ADEV_ERR_INVALID_EP;
    }
    return adev_dev_write(ep, static_cast<char*>(buf), size);
}

uint32_t adev_ep_enable(adev_ep_id_t epid) { return set_ep_field(epid, &adev_conf_t::enable, 1u); }

uint32_t adev_ep_disable(adev_ep_id_t epid) { return set_ep_field(epid, &adev_conf_t::enable, 0u); }

uint32_t adev_ep_reset(adev_ep_id_t epid)
{
    switch (epid) {
    case ADEV_EP_I2S_0:
    case ADEV_EP_I2S_1:
        reset_i2s_conf(epid);
        return 0u;
    case ADEV_EP_PDM_0:
        reset_pdm_conf();
        return 0u;
    case ADEV_EP_ADC_0:
        reset_adc_conf();
        return 0u;
    default:
        return ADEV_ERR_INVALID_EP;
    }
}

// The source is stored in the clock record only; adev_active copies it to the enabled endpoints.
uint32_t adev_set_clksrc(adev_clksrc_t clksrc)
{
    if (adev.state != ADEV_INACTIVE) {
        return ADEV_ERR_STATE;
    }
    conf().conf_clk.clksrc = clksrc;
    return 0u;
}

// The choice belongs to the speaker record, so resetting I2S 0 does not clear it; ADEV_AMP_NONE
// does.
uint32_t adev_set_amp(adev_amp_t amp)
{
    if (adev.state != ADEV_INACTIVE) {
        return ADEV_ERR_STATE;
    }
    conf().conf_spk.amp = amp;
    return 0u;
}

uint32_t adev_set_sample_number(adev_ep_id_t epid, uint32_t sample_number)
{
    return set_ep_field(epid, &adev_conf_t::sample_number, sample_number);
}

// The master clock is derived from the rate at activation, so rate and clock source may be set in
// either order.
uint32_t adev_set_sample_rate(adev_ep_id_t epid, adev_sample_rate_t sample_rate)
{
    return set_ep_field(epid, &adev_conf_t::sample_rate, (uint32_t)sample_rate);
}

uint32_t adev_set_channels(adev_ep_id_t epid, adev_channels_t channels)
{
    return set_ep_field(epid, &adev_conf_t::channels, (uint8_t)channels);
}

uint32_t adev_set_sample_bit_width(adev_ep_id_t epid, adev_sample_bit_width_t width)
{
    return set_ep_field(epid, &adev_conf_t::sample_bit_width, (uint8_t)width);
}

uint32_t adev_set_sample_bit_depth(adev_ep_id_t epid, adev_sample_bit_depth_t depth)
{
    return set_ep_field(epid, &adev_conf_t::sample_bit_depth, (uint8_t)depth);
}

// Changes the record only; a running device keeps the callback it was given at activation.
uint32_t adev_set_isr_device_notify(adev_ep_id_t epid, adev_notify_f notify)
{
    return set_ep_field(epid, &adev_conf_t::isr_device_notify, notify);
}

uint32_t adev_set_pipeline(adev_ep_id_t epid, void* pipeline)
{
    return set_ep_field(epid, &adev_conf_t::pipeline, pipeline);
}

uint32_t adev_set_i2s_frame_bit_width(adev_ep_id_t epid, adev_i2s_frame_bit_width_t width)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::frame_bit_width, (uint8_t)width);
}

uint32_t adev_set_i2s_role(adev_ep_id_t epid, adev_i2s_role_t role)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::role, (uint8_t)role);
}

uint32_t adev_set_i2s_align(adev_ep_id_t epid, adev_i2s_align_t align)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::align, (uint8_t)align);
}

uint32_t adev_set_i2s_mode(adev_ep_id_t epid, adev_i2s_mode_t mode)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::mode, (uint8_t)mode);
}

uint32_t adev_set_i2s_dir(adev_ep_id_t epid, adev_data_dir_t dir)
{
    adev_conf_i2s_t* c = i2s_conf(epid);
    if (c == nullptr) {
        return ADEV_ERR_INVALID_EP;
    }
    // The default is transmit, so receive alone cannot be reached: 2 | 1 = 3. Repeating a
    // direction changes nothing.
    c->comm.dir = (uint8_t)(c->comm.dir | dir);
    return 0u;
}

uint32_t adev_set_i2s_trx_delay(adev_ep_id_t epid, uint32_t delay_us)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::trx_delay_us, delay_us);
}

uint32_t adev_set_i2s_data_channels(adev_ep_id_t epid, uint32_t data_channels)
{
    return set_i2s_field(epid, &adev_conf_i2s_t::data_channels, data_channels);
}

} // extern "C"
