#include "adev_drv_i2s.h"

#include <stdlib.h>
#include <string.h>

#include "acore_dbgio.h"
#include "acore_event.h"
#include "aust_port.h"
#include "cpu/cpu.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_gpio.h"
#include "zv_util_delay.h"

namespace {

constexpr IRQn_Type I2S0_IRQn = ZV_HAL_I2S0_IRQn;
/* 0x30 in the priority register: CMSIS takes the unshifted value. */
constexpr uint32_t kIrqPriority = 0x30u >> (8u - __NVIC_PRIO_BITS);

constexpr uint32_t kIntTxDmaCpl = ZV_HAL_I2S_INT_TXDMACPL; /* 0x08 */
constexpr uint32_t kIntRxDmaCpl = ZV_HAL_I2S_INT_RXDMACPL; /* 0x10 */
constexpr uint32_t kTxLowerLimit = 4u;
constexpr uint32_t kRxUpperLimit = 8u;
constexpr uint32_t kMonoSlots = 2u;

/* The four I2S signals of module 0, in configuration order: function 12,
   drive strength 0.5x. */
constexpr uint32_t kPins[] = {11u, 44u, 43u, 45u};
constexpr uint32_t kPinFunctionWord = 0x40Cu;

/* The device of each module, for the interrupt handler. */
adev_dev_t* i2s_devs[2];

struct ModuleConsts {
    uint32_t rx_dbgio, tx_dbgio, rx_ready_event, tx_ready_event;
    uint16_t interrupt;
};
constexpr ModuleConsts kModule0 = {DBGIO_ADEV_I2S0_READ, DBGIO_ADEV_I2S0_WRITE, AUDIO_EVENT_I2S0_RX_READY,
                                   AUDIO_EVENT_I2S0_TX_READY, (uint16_t)I2S0_IRQn};
constexpr ModuleConsts kModuleOther = {DBGIO_ADEV_I2S1_READ, DBGIO_ADEV_I2S1_WRITE, AUDIO_EVENT_I2S1_RX_READY,
                                       AUDIO_EVENT_I2S1_TX_READY, 0u};

/* Bit clocks the controller can make, with the settings per source. The PLL
   entries take the post-divider at 24.576 MHz and the third and fourth
   outputs at 4.096 and 3.072 MHz, which the clock device configures. The
   HFRC entries divide the HFRC's 96 MHz reference of the fractional divider
   (NCO): the integer master-clock divider of the HFRC could only make these
   clocks from a 49.152 MHz oscillator, and this chip's HFRC runs at 48 MHz. */
struct BclkSetting {
    uint32_t bclk_hz;
    bool pll_ok;
    zv_hal_i2s_clksel_e pll_clock;
    uint32_t pll_ratio;
};
constexpr BclkSetting kBclkTable[] = {
    {256000u, false, ZV_HAL_I2S_CLKSEL_OFF, 0u},
    {512000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT3, 8u},
    {1024000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT3, 4u},
    {1536000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT4, 2u},
    {2048000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT3, 2u},
    {3072000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT4, 1u},
    {4096000u, true, ZV_HAL_I2S_CLKSEL_PLL_FOUT3, 1u},
    {6144000u, true, ZV_HAL_I2S_CLKSEL_PLL_POSTDIV, 4u},
    {8192000u, false, ZV_HAL_I2S_CLKSEL_OFF, 0u},
    {12288000u, false, ZV_HAL_I2S_CLKSEL_OFF, 0u},
};
constexpr double kHfrcNcoRefHz = 96000000.0;

adev_conf_i2s_t* record_of(adev_dev_t* dev)
{
    /* The device layer owns the record and lets this driver write the
       derived fields back into it. */
    return reinterpret_cast<adev_conf_i2s_t*>(const_cast<adev_conf_t*>(dev->conf));
}

drv_i2s_t* drv_of(adev_dev_t* dev) { return static_cast<drv_i2s_t*>(dev->priv); }

bool transmits(const adev_conf_t& c) { return c.dir == ADEV_DATA_TX || c.dir == ADEV_DATA_RX_TX; }
bool receives(const adev_conf_t& c) { return c.dir == ADEV_DATA_RX || c.dir == ADEV_DATA_RX_TX; }

const BclkSetting* bclk_setting(uint32_t bclk)
{
    for (const BclkSetting& s : kBclkTable) {
        if (s.bclk_hz == bclk) {
            return &s;
        }
    }
    return nullptr;
}

/* Bytes of one converted value in the DMA half: the conversions write 32-bit
   slots for depths 24 and 32, 16-bit slots otherwise. */
uint32_t converted_slot_bytes(uint32_t depth) { return depth == 24u || depth == 32u ? 4u : 2u; }
/* Bytes of one slot as the buffer is placed (adev_drv_buf_alloc_static). */
uint32_t placed_slot_bytes(uint32_t width) { return width == 24u || width == 32u ? 4u : width == 16u ? 2u : 1u; }

bool frame_format(const adev_conf_i2s_t& c, zv_hal_i2s_data_format_t* d)
{
    d->ePhase = ZV_HAL_I2S_DATA_PHASE_SINGLE;
    d->ui32ChannelNumbersPhase1 = c.comm.channels;
    if (c.align == ADEV_I2S_STANDARD) {
        d->eDataDelay = ZV_HAL_I2S_DATA_DELAY_1BIT;
    } else if (c.align == ADEV_I2S_RIGHT_JUSTIFIED) {
        d->eDataJust = ZV_HAL_I2S_DATA_JUSTIFIED_RIGHT;
    }
    switch (c.frame_bit_width) {
    case 8u: d->eChannelLenPhase1 = ZV_HAL_I2S_FRAME_WDLEN_8BITS; break;
    case 16u: d->eChannelLenPhase1 = ZV_HAL_I2S_FRAME_WDLEN_16BITS; break;
    case 32u: d->eChannelLenPhase1 = ZV_HAL_I2S_FRAME_WDLEN_32BITS; break;
    default: return false;
    }
    switch (c.comm.sample_bit_depth) {
    case 8u: d->eSampleLenPhase1 = ZV_HAL_I2S_SAMPLE_LENGTH_8BITS; break;
    case 16u: d->eSampleLenPhase1 = ZV_HAL_I2S_SAMPLE_LENGTH_16BITS; break;
    case 24u: d->eSampleLenPhase1 = ZV_HAL_I2S_SAMPLE_LENGTH_24BITS; break;
    case 32u: d->eSampleLenPhase1 = ZV_HAL_I2S_SAMPLE_LENGTH_32BITS; break;
    default: return false;
    }
    return true;
}

/* Step 7 of probe: role and clock by source; 0 or ADEV_ERR_UNSUPPORTED. */
uint32_t clock_config(const adev_conf_i2s_t& c, zv_hal_i2s_config_t* cfg)
{
    cfg->eMode = c.role == ADEV_I2S_MASTER ? ZV_HAL_I2S_IO_MODE_MASTER : ZV_HAL_I2S_IO_MODE_SLAVE;
    cfg->eASRC = ZV_HAL_I2S_ASRC_DISABLE;
    /* None of the sources is driven out as a master clock: with an external
       master clock the controller is fed, it does not feed. */
    cfg->eMclkout = ZV_HAL_I2S_MCLKOUT_SEL_OFF;
    cfg->ui32MclkoutDiv = 1u;
    switch (c.comm.clksrc) {
    case ADEV_CLKSRC_HF2ADJ:
    case ADEV_CLKSRC_MCLK:
        return 0u;
    case ADEV_CLKSRC_HFRC:
    case ADEV_CLKSRC_PLL:
        break;
    default:
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe clksrc unsupported[%d]\r\n", c.comm.clksrc);
        return ADEV_ERR_UNSUPPORTED;
    }
    const BclkSetting* s = bclk_setting(c.comm.bclk_freq);
    bool pll = c.comm.clksrc == ADEV_CLKSRC_PLL;
    if (s == nullptr || (pll && !s->pll_ok)) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe BCLK unsupported %d\r\n", (int)c.comm.bclk_freq);
        return ADEV_ERR_UNSUPPORTED;
    }
    if (pll) {
        cfg->eClock = s->pll_clock;
        cfg->ui32ClockDivideRatio = s->pll_ratio;
    } else {
        cfg->eClock = ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz;
        cfg->f64NcoDiv = kHfrcNcoRefHz / (double)s->bclk_hz;
        cfg->ui32ClockDivideRatio = 1u;
    }
    return 0u;
}

/* What a probe cannot serve before any clock is looked at; logs and returns
   ADEV_ERR_UNSUPPORTED, or 0. */
uint32_t check_layout(const adev_conf_i2s_t& c)
{
    if (c.comm.sample_number == 0u || c.comm.sample_rate == 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe sample_number[%d] sample_rate[%d] unsupported\r\n",
                        (int)c.comm.sample_number, (int)c.comm.sample_rate);
        return ADEV_ERR_UNSUPPORTED;
    }
    /* A conversion wider than the placed slots would run past the half. */
    if (converted_slot_bytes(c.comm.sample_bit_depth) > placed_slot_bytes(c.comm.sample_bit_width)) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe sample_bit_width[%d] too narrow for depth[%d]\r\n",
                        c.comm.sample_bit_width, c.comm.sample_bit_depth);
        return ADEV_ERR_UNSUPPORTED;
    }
    /* The caller's channels are placed into the frame's slots: more of them
       than the frame has would write past the half. */
    if (c.data_channels > c.comm.channels) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe data_channels[%d] above channels[%d]\r\n",
                        (int)c.data_channels, c.comm.channels);
        return ADEV_ERR_UNSUPPORTED;
    }
    return 0u;
}

void derive_sizes(adev_conf_i2s_t* c)
{
    c->sample_size = c->comm.sample_bit_width / 8u;
    c->frame_size = c->comm.channels * c->sample_size;
    c->samples = c->comm.channels * c->comm.sample_number;
    c->buffer_size = c->frame_size * c->comm.sample_number;
    c->samples_offset = c->comm.channels;
    if (c->mode == ADEV_I2S_MODE_TDM) {
        c->comm.bclk_freq = c->frame_bit_width * c->comm.channels * c->comm.sample_rate;
        c->samples = c->comm.sample_number * c->data_channels;
    } else {
        c->comm.bclk_freq = 2u * c->frame_bit_width * c->comm.sample_rate;
    }
}

void configure_pins(zv_hal_gpio_pincfg_t cfg)
{
    for (uint32_t pin : kPins) {
        (void)zv_hal_gpio_pinconfig(pin, cfg);
    }
}

void pulse_dma_start(void)
{
    acore_dbgio_set(DBGIO_ADEV_I2S_DMA_START);
    acore_dbgio_clear(DBGIO_ADEV_I2S_DMA_START);
}

/* Enables the controller and starts its DMA; the first failure is logged and
   returned. A DMA start failure is also marked on *dma_failed. */
uint32_t enable_and_start(drv_i2s_t* d, bool* dma_failed)
{
    uint32_t result = zv_hal_i2s_enable(d->handle);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s prepare enable fail[%d]\r\n", (int)result);
        return result;
    }
    result = zv_hal_i2s_dma_transfer_start(d->handle, &d->i2s_config);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s start transfer fail[%d]\r\n", (int)result);
        *dma_failed = true;
        return result;
    }
    return 0u;
}

/* Gives back what prepare and start took, in any partial state: DMA and
   interrupts off, controller clocks off and powered down, buffers freed. */
void release_transfer(drv_i2s_t* d)
{
    if (!d->is_prepared) {
        return;
    }
    (void)zv_hal_i2s_dma_transfer_complete(d->handle);
    (void)zv_hal_i2s_interrupt_clear(d->handle, kIntTxDmaCpl | kIntRxDmaCpl);
    (void)zv_hal_i2s_interrupt_disable(d->handle, kIntTxDmaCpl | kIntRxDmaCpl);
    NVIC_DisableIRQ((IRQn_Type)d->interrupt);
    (void)zv_hal_i2s_disable(d->handle);
    (void)zv_hal_i2s_power_control(d->handle, ZV_HAL_SYSCTRL_NORMALSLEEP, false);
    adev_drv_buf_free(d->tx_buf);
    adev_drv_buf_free(d->rx_buf);
    d->tx_buf = nullptr;
    d->rx_buf = nullptr;
    d->is_prepared = 0u;
}

/* A double buffer in one of the static areas; false when it could not be
   placed (logged). */
bool place_buffer(const adev_conf_i2s_t& c, uint32_t* area, adev_drv_buf_t** out, uint32_t* ping, uint32_t* pong,
                  uint32_t* count)
{
    adev_drv_buf_t* b = adev_drv_buf_alloc_static(c.comm.sample_bit_width, c.comm.channels * c.comm.sample_number,
                                                  area, ADEV_DMA_BUF_WORDS * 4u);
    *out = b;
    if (b == nullptr || b->addr == 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s prepare alloc buf fail[%d]\r\n", (int)ADEV_ERR_NO_MEMORY);
        return false;
    }
    *ping = b->addr;
    *pong = b->addr + b->size / 2u;
    *count = b->data_size / 8u; /* 32-bit words per half */
    return true;
}

/* One HAL step of prepare; a failure is logged with its text and returned. */
bool step_ok(uint32_t result, const char* text, uint32_t* failed)
{
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, text, (int)result);
        *failed = result;
        return false;
    }
    return true;
}

int32_t to_int32(float v)
{
    /* Truncation toward zero, saturating at the 32-bit limits (NaN -> 0):
       an out-of-range float conversion is undefined. */
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v < -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)v;
}

void convert_out(const adev_conf_i2s_t& c, const float* in, uint32_t half)
{
    const uint32_t dc = c.data_channels, n_frames = c.comm.sample_number, off = c.samples_offset;
    if (c.comm.sample_bit_depth == 24u || c.comm.sample_bit_depth == 32u) {
        auto* slots = reinterpret_cast<int32_t*>((uintptr_t)half);
        for (uint32_t ch = 0; ch < dc; ch++) {
            for (uint32_t n = 0; n < n_frames; n++) {
                slots[n * off + ch] = to_int32(in[n * dc + ch]);
            }
        }
    } else {
        /* Saturated at the 16-bit limits: a sample beyond full scale after
           resampling or gain clips rather than wrapping round to the other
           sign. */
        auto* slots = reinterpret_cast<int16_t*>((uintptr_t)half);
        for (uint32_t ch = 0; ch < dc; ch++) {
            for (uint32_t n = 0; n < n_frames; n++) {
                const int32_t v = to_int32(in[n * dc + ch]);
                slots[n * off + ch] = (int16_t)(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
            }
        }
    }
}

/* Bytes of one transmit half as the DMA reads it. */
uint32_t tx_half_bytes(const drv_i2s_t* d) { return d->transfer.ui32TxTotalCount * 4u; }

void clean(uint32_t addr, uint32_t bytes)
{
    zv_hal_cachectrl_range_t range = {addr, bytes};
    (void)zv_hal_cachectrl_dcache_clean(&range);
}

/* The transmit half the DMA has just finished plays again after the other
   one: cleared now, it plays silence unless a write brings new data in
   time, instead of repeating what it held. */
void silence_finished_half(drv_i2s_t* d)
{
    const uint32_t half = zv_hal_i2s_dma_get_buffer(d->handle, ZV_HAL_I2S_XFER_TX);
    memset(reinterpret_cast<void*>((uintptr_t)half), 0, tx_half_bytes(d));
    clean(half, tx_half_bytes(d));
}

void invalidate(uint32_t addr, uint32_t bytes)
{
    zv_hal_cachectrl_range_t range = {addr, bytes};
    (void)zv_hal_cachectrl_dcache_invalidate(&range, false);
}

void convert_in(const adev_conf_i2s_t& c, uint32_t half, float* out, uint32_t size)
{
    const uint32_t samples = c.samples;
    switch (c.comm.sample_bit_depth) {
    case 16u: {
        invalidate(half, size / 2u);
        const auto* slots = reinterpret_cast<const int16_t*>((uintptr_t)half);
        for (uint32_t i = 0; i < samples; i++) {
            out[i] = (float)slots[i];
        }
        break;
    }
    case 24u: {
        invalidate(half, size);
        const auto* slots = reinterpret_cast<const uint32_t*>((uintptr_t)half);
        for (uint32_t i = 0; i < samples; i++) {
            /* The low 24 bits, sign-extended. */
            out[i] = (float)((int32_t)(slots[i] << 8) >> 8);
        }
        break;
    }
    case 32u: {
        invalidate(half, size);
        const auto* slots = reinterpret_cast<const int32_t*>((uintptr_t)half);
        for (uint32_t i = 0; i < samples; i++) {
            out[i] = (float)slots[i];
        }
        break;
    }
    default:
        break; /* depth 8: nothing is converted */
    }
}

} // namespace

extern "C" {

const adev_drv_t adev_drv_i2s = {
    ADEV_DAPM_AIF,
    {adev_drv_i2s_probe, adev_drv_i2s_prepare, adev_drv_i2s_start, adev_drv_i2s_read, adev_drv_i2s_write,
     adev_drv_i2s_stop, adev_drv_i2s_remove},
};

uint32_t adev_drv_i2s_probe(adev_dev_t* dev)
{
    adev_conf_i2s_t* c = record_of(dev);
    auto* d = static_cast<drv_i2s_t*>(calloc(1u, sizeof(drv_i2s_t)));
    if (d == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe malloc fail[%d]\r\n", (int)sizeof(drv_i2s_t));
        return ADEV_ERR_NO_MEMORY;
    }
    d->module = c->comm.id;
    const ModuleConsts& k = d->module == 0u ? kModule0 : kModuleOther;
    d->rx_dbgio = k.rx_dbgio;
    d->tx_dbgio = k.tx_dbgio;
    d->rx_ready_event = k.rx_ready_event;
    d->tx_ready_event = k.tx_ready_event;
    d->interrupt = k.interrupt;
    dev->priv = d;
    /* Module 1 has no pins, interrupt line, power domain or clocks of its
       own on this chip, no handler serves it, and it would share module 0's
       DMA areas: it is refused rather than left to look as if it ran. */
    if (d->module != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe module[%d] unsupported\r\n", (int)d->module);
        return ADEV_ERR_UNSUPPORTED;
    }
    __atomic_store_n(&i2s_devs[0], dev, __ATOMIC_RELEASE);

    if (c->mode == ADEV_I2S_MODE_TDM) {
        d->i2s_io.sFsyncPulseCfg.eFsyncPulseType = ZV_HAL_I2S_FSYNC_PULSE_ONE_BIT_CLOCK;
        d->i2s_io.eFyncCpol = ZV_HAL_I2S_IO_FSYNC_CPOL_HIGH;
    } else {
        d->i2s_io.sFsyncPulseCfg.eFsyncPulseType = ZV_HAL_I2S_FSYNC_PULSE_HALF_FRAME_PERIOD;
        d->i2s_io.eFyncCpol = ZV_HAL_I2S_IO_FSYNC_CPOL_LOW;
    }
    bool format_ok = frame_format(*c, &d->i2s_data);

    switch (c->comm.dir) {
    case ADEV_DATA_TX:
        d->i2s_config.eXfer = ZV_HAL_I2S_XFER_TX;
        d->interrupt_notify_mask = kIntTxDmaCpl;
        break;
    case ADEV_DATA_RX_TX:
        d->i2s_config.eXfer = ZV_HAL_I2S_XFER_RXTX;
        d->interrupt_notify_mask = kIntRxDmaCpl;
        break;
    case ADEV_DATA_RX:
        d->i2s_config.eXfer = ZV_HAL_I2S_XFER_RX;
        d->interrupt_notify_mask = kIntRxDmaCpl;
        break;
    default:
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe data direction unsupported[%d]\r\n", c->comm.dir);
        d->i2s_config.eXfer = ZV_HAL_I2S_XFER_RX;
        d->interrupt_notify_mask = 0u;
        break;
    }

    derive_sizes(c);
    uint32_t result = check_layout(*c);
    if (result == 0u) {
        result = clock_config(*c, &d->i2s_config);
    }
    if (result == 0u && !format_ok) {
        result = ADEV_ERR_UNSUPPORTED;
    }
    d->i2s_config.eData = &d->i2s_data;
    d->i2s_config.eIO = &d->i2s_io;

    float duration_ms = c->comm.sample_rate != 0u ? (float)c->comm.sample_number * 1000.0f / (float)c->comm.sample_rate
                                                  : 0.0f;
    aust_log_printf(AUST_LOG_DEBUG,
                    "[ADRV] i2s probe: module[%d] dir[%d]  sample_rate[%d] channels[%d] sample_bit_width[%d] "
                    "depth[%d] clksrc[%d] mclk_freq[%d] duration[%0.3f] role[%d] align[%d] frame_bit_width[%d] "
                    "bclk[%d] data_channels[%d]\r\n",
                    (int)d->module, c->comm.dir, (int)c->comm.sample_rate, c->comm.channels, c->comm.sample_bit_width,
                    c->comm.sample_bit_depth, c->comm.clksrc, (int)c->comm.mclk_freq, (double)duration_ms, c->role,
                    c->align, c->frame_bit_width, (int)c->comm.bclk_freq, (int)c->data_channels);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s probe config fail[%d]\r\n", (int)result);
        return ADEV_ERR_UNSUPPORTED;
    }
    configure_pins(zv_hal_gpio_pincfg_t{kPinFunctionWord});
    (void)zv_hal_i2s_initialize(d->module, &d->handle);
    return 0u;
}

uint32_t adev_drv_i2s_prepare(adev_dev_t* dev)
{
    const adev_conf_i2s_t& c = *record_of(dev);
    drv_i2s_t* d = drv_of(dev);
    zv_hal_i2s_transfer_t& t = d->transfer;
    d->is_prepared = 1u;
    if (transmits(c.comm) &&
        !place_buffer(c, dma_tx_buf, &d->tx_buf, &t.ui32TxTargetAddr, &t.ui32TxTargetAddrReverse, &t.ui32TxTotalCount)) {
        return ADEV_ERR_NO_MEMORY;
    }
    if (receives(c.comm) &&
        !place_buffer(c, dma_rx_buf, &d->rx_buf, &t.ui32RxTargetAddr, &t.ui32RxTargetAddrReverse, &t.ui32RxTotalCount)) {
        return ADEV_ERR_NO_MEMORY;
    }
    aust_log_printf(AUST_LOG_DEBUG,
                    "[ADRV] i2s prepare: module[%d] TxCount[%d] TxAddr[0x%x] TxAddrR[0x%x] RxCount[%d] RxAddr[0x%x] "
                    "RxAddrR[0x%x]\r\n",
                    (int)d->module, (int)t.ui32TxTotalCount, (unsigned)t.ui32TxTargetAddr,
                    (unsigned)t.ui32TxTargetAddrReverse, (int)t.ui32RxTotalCount, (unsigned)t.ui32RxTargetAddr,
                    (unsigned)t.ui32RxTargetAddrReverse);

    uint32_t failed = 0u;
    uint32_t tx_limit = kTxLowerLimit, rx_limit = kRxUpperLimit, mono_slots = kMonoSlots;
    bool ok = step_ok(zv_hal_i2s_power_control(d->handle, ZV_HAL_SYSCTRL_WAKE, false),
                      "[ADRV] i2s prepare power control fail[%d]\r\n", &failed) &&
              step_ok(zv_hal_i2s_configure(d->handle, &d->i2s_config), "[ADRV] i2s prepare configure fail[%d]\r\n",
                      &failed) &&
              step_ok(zv_hal_i2s_control(d->handle, ZV_HAL_I2S_REQ_WRITE_TXLOWERLIMIT, &tx_limit),
                      "[ADRV] i2s prepare control TXLOWERLIMIT fail[%d]\r\n", &failed) &&
              step_ok(zv_hal_i2s_control(d->handle, ZV_HAL_I2S_REQ_WRITE_RXUPPERLIMIT, &rx_limit),
                      "[ADRV] i2s prepare control RXUPPERLIMIT fail[%d]\r\n", &failed);
    if (ok && c.mode == ADEV_I2S_MODE_I2S && c.comm.channels == 1u) {
        ok = step_ok(zv_hal_i2s_control(d->handle, ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO, &mono_slots),
                     "[ADRV] i2s prepare control CH_NUM_FOR_MONO fail[%d]\r\n", &failed);
    }
    ok = ok && step_ok(zv_hal_i2s_dma_configure(d->handle, &d->i2s_config, &d->transfer),
                       "[ADRV] i2s start dma configure fail[%d]\r\n", &failed);
    if (!ok) {
        return failed;
    }
    NVIC_SetPriority((IRQn_Type)d->interrupt, kIrqPriority);
    NVIC_EnableIRQ((IRQn_Type)d->interrupt);
    return 0u;
}

uint32_t adev_drv_i2s_start(adev_dev_t* dev)
{
    const adev_conf_i2s_t& c = *record_of(dev);
    drv_i2s_t* d = drv_of(dev);
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] i2s start\r\n");
    if (c.comm.dir == ADEV_DATA_TX && c.trx_delay_us != 0u) {
        d->is_dma_started = 0u;
        return 0u;
    }
    bool dma_failed = false;
    uint32_t result = enable_and_start(d, &dma_failed);
    if (result != 0u) {
        return result;
    }
    d->is_dma_started = 1u;
    pulse_dma_start();
    return 0u;
}

uint32_t adev_drv_i2s_write(adev_dev_t* dev, char* buf, uint32_t size)
{
    const adev_conf_i2s_t& c = *record_of(dev);
    drv_i2s_t* d = drv_of(dev);
    if (d->tx_buf == nullptr) {
        return ADEV_ERR_UNSUPPORTED; /* not a transmitting endpoint */
    }
    if (size / 4u != c.samples) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Error: i2s_write samples %d, expected %d\r\n", (int)(size / 4u),
                        (int)c.samples);
        return ADEV_ERR_UNSUPPORTED;
    }
    uint32_t half;
    if (d->is_dma_started) {
        /* A frame goes only into the half the DMA has finished and not yet
           started again. When a frame written since the last completion
           still waits there, the write waits for the next completion, which
           raises the transmit-ready event. */
        const adev_drv_buf_result_t access = adev_drv_buf_state_data_access(&d->tx_buf_state);
        if (access == ADEV_BUF_WAIT_FOR_INTERRUPT || access == ADEV_BUF_OVER_RUN) {
            return ADEV_ERR_NO_DATA;
        }
        half = zv_hal_i2s_dma_get_buffer(d->handle, ZV_HAL_I2S_XFER_TX);
    } else {
        /* The deferred start: the frame goes into the second half and the
           zeroed first half plays while the frame clock brings the next
           frame, which the first completion then lets in. A frame put first
           would leave the second half empty, as the next frame arrives only
           about when the first half ends. */
        half = d->transfer.ui32TxTargetAddrReverse;
    }
    if (half == d->tx_last_addr) {
        /* The half between played silence. */
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s_write to 0x%x in a row.\r\n", (unsigned)half);
    }
    d->tx_last_addr = half;
    acore_dbgio_set((uint8_t)d->tx_dbgio);
    convert_out(c, reinterpret_cast<const float*>(buf), half);
    /* What the DMA reads of the half: its count of 32-bit words. */
    clean(half, tx_half_bytes(d));
    d->tx_frame_count++;

    uint32_t result = 0u;
    if (!d->is_dma_started) {
        /* An enable that failed is tried again at the next write, so the
           endpoint does not go on taking frames that never play; a failed DMA
           start is not tried again. */
        zv_util_delay_us(c.trx_delay_us);
        /* Once started, both halves are taken: the first plays, the second
           holds the frame. */
        d->tx_buf_state = ADEV_DRV_BUF_STATE_COMPLETE;
        bool dma_failed = false;
        result = enable_and_start(d, &dma_failed);
        if (result == 0u || dma_failed) {
            d->is_dma_started = 1u;
            pulse_dma_start();
        }
        if (dma_failed) {
            result = ADEV_ERR_DMA;
        }
    }
    acore_dbgio_clear((uint8_t)d->tx_dbgio);
    return result;
}

uint32_t adev_drv_i2s_read(adev_dev_t* dev, char* buf, uint32_t size)
{
    const adev_conf_i2s_t& c = *record_of(dev);
    drv_i2s_t* d = drv_of(dev);
    if (d->rx_buf == nullptr) {
        return ADEV_ERR_UNSUPPORTED; /* not a receiving endpoint */
    }
    if (adev_drv_buf_state_data_access(&d->rx_buf_state) == ADEV_BUF_WAIT_FOR_INTERRUPT) {
        return ADEV_ERR_NO_DATA;
    }
    acore_dbgio_set((uint8_t)d->rx_dbgio);
    uint32_t half = zv_hal_i2s_dma_get_buffer(d->handle, ZV_HAL_I2S_XFER_RX);
    if (half == d->rx_last_addr) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] i2s_read from 0x%x in a row.\r\n", (unsigned)half);
    }
    d->rx_last_addr = half;
    if (size / 4u != c.samples) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Error: i2s_read samples %d, expected %d\r\n", (int)(size / 4u),
                        (int)c.samples);
        acore_dbgio_clear((uint8_t)d->rx_dbgio);
        return ADEV_ERR_UNSUPPORTED;
    }
    convert_in(c, half, reinterpret_cast<float*>(buf), size);
    d->rx_frame_count++;
    acore_dbgio_clear((uint8_t)d->rx_dbgio);
    return 0u;
}

void adev_drv_i2s_stop(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] i2s stop\r\n");
    drv_i2s_t* d = drv_of(dev);
    if (d == nullptr) {
        return;
    }
    release_transfer(d);
}

void adev_drv_i2s_remove(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] i2s remove\r\n");
    drv_i2s_t* d = drv_of(dev);
    if (d == nullptr) {
        return;
    }
    /* A power-up that failed after this device's prepare never stops it. */
    release_transfer(d);
    if (d->module == 0u) {
        if (i2s_devs[0] == dev) {
            __atomic_store_n(&i2s_devs[0], nullptr, __ATOMIC_RELEASE);
        }
        configure_pins(zv_hal_gpio_pincfg_disabled);
    }
    if (d->handle != nullptr) {
        (void)zv_hal_i2s_deinitialize(d->handle);
    }
    free(d);
    dev->priv = nullptr;
}

void zv_dspi2s0_isr(void)
{
    adev_dev_t* dev = __atomic_load_n(&i2s_devs[0], __ATOMIC_ACQUIRE);
    if (dev == nullptr) {
        return;
    }
    acore_dbgio_set(DBGIO_ADEV_I2S0_INT);
    drv_i2s_t* d = drv_of(dev);
    uint32_t status = 0u;
    (void)zv_hal_i2s_interrupt_status_get(d->handle, &status, true);
    (void)zv_hal_i2s_interrupt_clear(d->handle, status);
    const uint32_t serviced = zv_hal_i2s_interrupt_service(d->handle, status, &d->i2s_config);
    if ((status & kIntTxDmaCpl) && serviced == 0u && d->tx_buf != nullptr) {
        silence_finished_half(d);
    }
    if ((status & kIntRxDmaCpl) &&
        adev_drv_buf_state_interrupt_arrive(&d->rx_buf_state) == ADEV_BUF_WAIT_FOR_ACCESS) {
        audio_event_set((uint8_t)d->rx_ready_event);
    }
    if ((status & kIntTxDmaCpl) &&
        adev_drv_buf_state_interrupt_arrive(&d->tx_buf_state) == ADEV_BUF_WAIT_FOR_ACCESS) {
        audio_event_set((uint8_t)d->tx_ready_event);
    }
    if (dev->notify != nullptr && (status & d->interrupt_notify_mask)) {
        dev->notify(dev);
    }
    acore_dbgio_clear(DBGIO_ADEV_I2S0_INT);
}

} // extern "C"
