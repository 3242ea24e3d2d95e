/*
 * Captures audio from the PDM converter by DMA and hands it out as float samples. Probe allocates
 * the state and picks the clock setting, prepare claims the buffer and powers and configures the
 * converter, and start sets it running. From then on the DMA fills two buffer halves in turn; the
 * interrupt handler records each completed half in rx_buf_state, and read uses that state to
 * decide whether there is data to convert. Stop and remove both go through release_transfer. The
 * handler finds its device through pdm_dev, which probe publishes and remove withdraws.
 */
#include "adev_drv_pdm.h"

#include <stdlib.h>

#include "acore_dbgio.h"
#include "acore_event.h"
#include "aust_port.h"
#include "cpu/cpu.h"
#include "zv_bsp.h"
#include "zv_hal_cachectrl.h"

namespace {

constexpr IRQn_Type PDM0_IRQn = ZV_HAL_PDM0_IRQn;
/* 0x30 in the priority register: CMSIS takes the unshifted value. */
constexpr uint32_t kIrqPriority = 0x30u >> (8u - __NVIC_PRIO_BITS);

/* Overflow, underflow, DMA complete, DMA error. */
constexpr uint32_t kInterrupts = ZV_HAL_PDM_INT_OVF | ZV_HAL_PDM_INT_UNDFL | ZV_HAL_PDM_INT_DCMP | ZV_HAL_PDM_INT_DERR;
constexpr uint32_t kFifoThreshold = 16u;
constexpr uint32_t kHighPassCutoff = 6u;
/* The converter delivers 24-bit samples in 32-bit words. */
constexpr uint32_t kDmaSlotWidth = 24u;
constexpr uint32_t kMaxDecimation = 127u; /* 7-bit field */

/* The single PDM device, for the interrupt handler. */
adev_dev_t* pdm_dev;

/* Converter clock, its divider field, clock-out divider field and
   decimation, per rate. Output rate = converter clock / (divider + 1) /
   (clock-out divider + 1) / (2 x decimation). The PLL rows run from the
   24.576 MHz post-divider. The HFRC rows run from the HFRC's 24 MHz (this
   chip's HFRC is 48 MHz, not 49.152 MHz): they are chosen for that clock so
   the rate comes out exact, with the microphone clock at 1.6 or 2.4 MHz;
   96 kHz has no exact setting in the microphones' clock range. */
struct RateSetting {
    uint32_t rate;
    zv_hal_pdm_mclkdiv_e divider;
    uint32_t clkout_divider;
    uint32_t decimation;
};
// Worked for 16 kHz: 24 MHz / 2 / (4 + 1) gives a 2.4 MHz microphone clock, and 2.4 MHz / (2 x 75)
// = 16000. A new row must come out exact in the same way.
constexpr RateSetting kHfrcRates[] = {
    {16000u, ZV_HAL_PDM_MCLKDIV_2, 4u, 75u},
    {24000u, ZV_HAL_PDM_MCLKDIV_2, 4u, 50u},
    {32000u, ZV_HAL_PDM_MCLKDIV_1, 14u, 25u},
    {48000u, ZV_HAL_PDM_MCLKDIV_2, 4u, 25u},
};
// Worked for 16 kHz: 24.576 MHz / 2 / (5 + 1) = 2.048 MHz, and 2.048 MHz / (2 x 64) = 16000.
constexpr RateSetting kPllRates[] = {
    {16000u, ZV_HAL_PDM_MCLKDIV_2, 5u, 64u},
    {24000u, ZV_HAL_PDM_MCLKDIV_2, 3u, 64u},
    {32000u, ZV_HAL_PDM_MCLKDIV_2, 3u, 48u},
    {48000u, ZV_HAL_PDM_MCLKDIV_2, 3u, 32u},
};

// The result is null once remove has run. Stop and remove check for that; prepare, start, read and
// the interrupt handler use it directly and so need a probed device.
drv_pdm_t* drv_of(adev_dev_t* dev) { return static_cast<drv_pdm_t*>(dev->priv); }

// The table length is deduced from the array, so rows can be added without touching the callers.
// Only an exact rate matches; null makes clock_config report the rate as unsupported.
template <size_t N>
const RateSetting* find_rate(const RateSetting (&table)[N], uint32_t rate)
{
    for (const RateSetting& s : table) {
        if (s.rate == rate) {
            return &s;
        }
    }
    return nullptr;
}

void log_unsupported_rate(const adev_conf_t& c)
{
    aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm config: clksrc[%x] unsupported sample_rate[%d]\r\n", c.clksrc,
                    (int)c.sample_rate);
}

/* The clock table for the endpoint; 0 or ADEV_ERR_UNSUPPORTED (logged). */
uint32_t clock_config(const adev_conf_t& c, zv_hal_pdm_config_t* cfg)
{
    const RateSetting* s = nullptr;
    switch (c.clksrc) {
    case ADEV_CLKSRC_HF2ADJ:
        return 0u;
    case ADEV_CLKSRC_MCLK: {
        /* The external master clock comes in as the external reference; the
           decimation follows from it (0 without a master clock). */
        uint32_t decimation = c.sample_rate != 0u ? c.mclk_freq / 8u / c.sample_rate : 0u;
        // The fixed dividers below split the clock by 2 and by 2, and the decimation counts twice,
        // hence the 8 above. A 12.288 MHz master clock at 16 kHz gives 12288000 / 8 / 16000 = 96,
        // which fits; 24.576 MHz would give 192, which the field cannot hold. The division
        // truncates, so the rate is exact only when the master clock is a multiple of 8 x
        // sample_rate.
        if (decimation == 0u || decimation > kMaxDecimation) {
            log_unsupported_rate(c);
            return ADEV_ERR_UNSUPPORTED;
        }
        cfg->ePDMClkSpeed = ZV_HAL_PDM_CLK_EXTREF;
        cfg->eClkDivider = ZV_HAL_PDM_MCLKDIV_2;
        cfg->ePDMAClkOutDivder = 1u;
        cfg->ui32DecimationRate = decimation;
        return 0u;
    }
    case ADEV_CLKSRC_HFRC:
        cfg->ePDMClkSpeed = ZV_HAL_PDM_CLK_HFRC_24MHZ;
        s = find_rate(kHfrcRates, c.sample_rate);
        break;
    case ADEV_CLKSRC_PLL:
        cfg->ePDMClkSpeed = ZV_HAL_PDM_CLK_PLL;
        s = find_rate(kPllRates, c.sample_rate);
        break;
    default:
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm config: clksrc[%x] is unsupported\r\n", c.clksrc);
        return ADEV_ERR_UNSUPPORTED;
    }
    if (s == nullptr) {
        log_unsupported_rate(c);
        return ADEV_ERR_UNSUPPORTED;
    }
    cfg->eClkDivider = s->divider;
    cfg->ePDMAClkOutDivder = s->clkout_divider;
    cfg->ui32DecimationRate = s->decimation;
    return 0u;
}

void fixed_config(const adev_conf_t& c, zv_hal_pdm_config_t* cfg)
{
    cfg->bDataPacking = true;
    // Two channels select stereo; any other count records the left channel alone.
    cfg->ePCMChannels = c.channels == 2u ? ZV_HAL_PDM_CHANNEL_STEREO : ZV_HAL_PDM_CHANNEL_LEFT;
    cfg->eLeftGain = ZV_HAL_PDM_GAIN_P150DB;
    cfg->eRightGain = ZV_HAL_PDM_GAIN_P150DB;
    cfg->ui32HighPassCutoff = kHighPassCutoff;
    cfg->bHighPassEnable = false; /* ADCHPD 0: the filter is on */
    cfg->eStepSize = ZV_HAL_PDM_GAIN_STEP_0_13DB;
    cfg->eDataFlowDirection = ZV_HAL_PDM_DATA_FLOW_TO_MEMORY;
    cfg->eWordWidth = ZV_HAL_PDM_WORD_WIDTH_24BITS;
}

/* Gives back what prepare and start took, in any partial state. */
void release_transfer(drv_pdm_t* d)
{
    // The flag makes a second call harmless, as when remove follows stop. Prepare sets it before
    // its first step, so a prepare that failed halfway is released here too.
    if (!d->is_prepared) {
        return;
    }
    (void)zv_hal_pdm_dma_stop(d->handle);
    (void)zv_hal_pdm_interrupt_clear(d->handle, kInterrupts);
    (void)zv_hal_pdm_interrupt_disable(d->handle, kInterrupts);
    NVIC_DisableIRQ((IRQn_Type)d->interrupt);
    (void)zv_hal_pdm_disable(d->handle);
    (void)zv_hal_pdm_power_control(d->handle, ZV_HAL_SYSCTRL_NORMALSLEEP, false);
    // The buffer goes back only after the DMA and the converter have been stopped, since until
    // then the hardware could still write into it.
    adev_drv_buf_free(d->rx_buf);
    d->rx_buf = nullptr;
    d->is_prepared = 0u;
}

// Returning a bool lets prepare chain its steps with &&, so the first failure skips the rest and
// its code stays in failed. The text must hold exactly one %d, for the result.
bool step_ok(uint32_t result, const char* text, uint32_t* failed)
{
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, text, (int)result);
        *failed = result;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// The entries are matched by position, so their order has to follow the operations struct. The
// slot between read and stop is left null.
const adev_drv_t adev_drv_pdm = {
    ADEV_DAPM_MIC,
    {adev_drv_pdm_probe, adev_drv_pdm_prepare, adev_drv_pdm_start, adev_drv_pdm_read, nullptr, adev_drv_pdm_stop,
     adev_drv_pdm_remove},
};

uint32_t adev_drv_pdm_probe(adev_dev_t* dev)
{
    const adev_conf_t& c = *dev->conf;
    auto* d = static_cast<drv_pdm_t*>(calloc(1u, sizeof(drv_pdm_t)));
    if (d == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm probe malloc fail[%d]\r\n", (int)sizeof(drv_pdm_t));
        return ADEV_ERR_NO_MEMORY;
    }
    d->module = c.id;
    d->interrupt = (uint16_t)PDM0_IRQn;
    // The state is attached to the device before anything below can fail, so after an unsupported
    // setting remove still finds it and frees it.
    dev->priv = d;
    // The release store pairs with the acquire load in zv_pdm0_isr: a handler that sees this
    // pointer also sees priv already set.
    __atomic_store_n(&pdm_dev, dev, __ATOMIC_RELEASE);
    fixed_config(c, &d->pdm_config);

    // For the log only: 480 frames at 48000 Hz give 10 ms. The check avoids dividing by a zero
    // rate.
    float duration_ms = c.sample_rate != 0u ? (float)c.sample_number * 1000.0f / (float)c.sample_rate : 0.0f;
    aust_log_printf(AUST_LOG_DEBUG,
                    "[ADRV] pdm probe: module[%d] dir[%d]  sample_rate[%d] channels[%d] sample_bit_width[%d] "
                    "depth[%d] clksrc[%d] mclk_freq[%d] duration[%0.3f]\r\n",
                    (int)d->module, c.dir, (int)c.sample_rate, c.channels, c.sample_bit_width, c.sample_bit_depth,
                    c.clksrc, (int)c.mclk_freq, (double)duration_ms);
    uint32_t result = clock_config(c, &d->pdm_config);
    if (result == 0u && c.sample_number == 0u) {
        /* No frames per half: nothing the DMA could fill. */
        log_unsupported_rate(c);
        result = ADEV_ERR_UNSUPPORTED;
    }
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm probe config fail[%d]\r\n", (int)result);
        return ADEV_ERR_UNSUPPORTED;
    }
    zv_bsp_pdm_pins_enable(d->module);
    (void)zv_hal_pdm_initialize(d->module, &d->handle);
    return 0u;
}

uint32_t adev_drv_pdm_prepare(adev_dev_t* dev)
{
    const adev_conf_t& c = *dev->conf;
    drv_pdm_t* d = drv_of(dev);
    // Set first, so that stop or remove undoes whatever part of the steps below was reached.
    d->is_prepared = 1u;
    d->rx_buf = adev_drv_buf_alloc_static(kDmaSlotWidth, c.channels * c.sample_number, dma_buf, sizeof dma_buf);
    if (d->rx_buf == nullptr || d->rx_buf->addr == 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm prepare alloc buf fail[%d]\r\n", (int)ADEV_ERR_NO_MEMORY);
        return ADEV_ERR_NO_MEMORY;
    }
    d->transfer.ui32TargetAddr = d->rx_buf->addr;
    // The two targets split one buffer: the DMA fills one half while read works on the other.
    d->transfer.ui32TargetAddrReverse = d->rx_buf->addr + d->rx_buf->size / 2u;
    d->transfer.ui32TotalCount = d->rx_buf->data_size / 2u; /* bytes per half */
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] pdm prepare: module[%d] Count[%d] Addr[0x%x] AddrR[0x%x]\r\n",
                    (int)d->module, (int)d->transfer.ui32TotalCount, (unsigned)d->transfer.ui32TargetAddr,
                    (unsigned)d->transfer.ui32TargetAddrReverse);

    // The order matters: the block is powered before its registers are configured, and its
    // interrupt sources are enabled last.
    uint32_t failed = 0u;
    bool ok = step_ok(zv_hal_pdm_power_control(d->handle, ZV_HAL_SYSCTRL_WAKE, false),
                      "[ADRV] pdm prepare power control fail[%d]\r\n", &failed) &&
              step_ok(zv_hal_pdm_configure(d->handle, &d->pdm_config), "[ADRV] pdm prepare configure fail[%d]\r\n",
                      &failed) &&
              step_ok(zv_hal_pdm_fifo_threshold_setup(d->handle, kFifoThreshold),
                      "[ADRV] pdm prepare fifo setup fail[%d]\r\n", &failed) &&
              step_ok(zv_hal_pdm_interrupt_enable(d->handle, kInterrupts),
                      "[ADRV] pdm prepare interrupt enable fail[%d]\r\n", &failed);
    // Nothing is undone here; is_prepared is still set, so stop or remove does the cleanup.
    if (!ok) {
        return failed;
    }
    // The interrupt is opened at the core only when every step has succeeded, with its priority
    // already in place.
    NVIC_SetPriority((IRQn_Type)d->interrupt, kIrqPriority);
    NVIC_EnableIRQ((IRQn_Type)d->interrupt);
    return 0u;
}

uint32_t adev_drv_pdm_start(adev_dev_t* dev)
{
    drv_pdm_t* d = drv_of(dev);
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] pdm start\r\n");
    uint32_t result = zv_hal_pdm_enable(d->handle);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm start enable fail[%d]\r\n", (int)result);
        return result;
    }
    // The converter is enabled before the DMA is armed. If either step fails the device stays
    // prepared, and release_transfer handles it.
    result = zv_hal_pdm_dma_start(d->handle, &d->transfer);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] pdm start dma start fail[%d]\r\n", (int)result);
        return result;
    }
    return 0u;
}

// Converts one completed half into floats in buf. Size is in bytes and counts the same on both
// sides, since a 32-bit word becomes a 4-byte float; buf must be aligned for float and hold size
// bytes.
uint32_t adev_drv_pdm_read(adev_dev_t* dev, char* buf, uint32_t size)
{
    drv_pdm_t* d = drv_of(dev);
    /* A frame larger than one half would be read on into the other half,
       which the DMA is filling, and past the DMA area. */
    if (size > d->transfer.ui32TotalCount) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Error: pdm_read size %d, half holds %d\r\n", (int)size,
                        (int)d->transfer.ui32TotalCount);
        return ADEV_ERR_UNSUPPORTED;
    }
    // Without a newly completed half the call returns at once with ADEV_ERR_NO_DATA and leaves buf
    // untouched; it does not block.
    if (adev_drv_buf_state_data_access(&d->rx_buf_state) == ADEV_BUF_WAIT_FOR_INTERRUPT) {
        return ADEV_ERR_NO_DATA;
    }
    acore_dbgio_set(DBGIO_ADEV_PDM_READ);
    uint32_t half = zv_hal_pdm_dma_get_buffer(d->handle);
    // The DMA writes memory behind the data cache, so the lines covering this half are dropped
    // first; otherwise the loop could read old samples.
    zv_hal_cachectrl_range_t range = {half, size};
    (void)zv_hal_cachectrl_dcache_invalidate(&range, false);
    const auto* words = reinterpret_cast<const uint32_t*>((uintptr_t)half);
    auto* out = reinterpret_cast<float*>(buf);
    const uint32_t depth = dev->conf->sample_bit_depth;
    for (uint32_t i = 0; i < size / 4u; i++) {
        // Shifting up and back down copies bit 23 into the top byte: 0x00FFFFFF becomes -1 and
        // 0x00800000 becomes -8388608. The floats keep this integer scale and are not normalised
        // to 1.0. At 16-bit scale the low 8 bits are dropped, so 0x00123456 gives 0x1234 = 4660.
        int32_t s24 = (int32_t)(words[i] << 8) >> 8;
        /* Other depths take the 24-bit sample at 16-bit scale. */
        out[i] = (depth == 24u || depth == 32u) ? (float)s24 : (float)(int16_t)((words[i] >> 8) & 0xFFFFu);
    }
    acore_dbgio_clear(DBGIO_ADEV_PDM_READ);
    return 0u;
}

void adev_drv_pdm_stop(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] pdm stop\r\n");
    drv_pdm_t* d = drv_of(dev);
    if (d == nullptr) {
        return;
    }
    release_transfer(d);
}

void adev_drv_pdm_remove(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] pdm remove\r\n");
    drv_pdm_t* d = drv_of(dev);
    if (d == nullptr) {
        return;
    }
    /* A power-up that failed after this device's prepare never stops it. */
    release_transfer(d);
    // A later probe may have published another device, whose interrupts must keep working, so only
    // this device's own pointer is withdrawn. That happens before d is freed, so the handler
    // cannot pick up the freed state.
    if (pdm_dev == dev) {
        __atomic_store_n(&pdm_dev, nullptr, __ATOMIC_RELEASE);
    }
    zv_bsp_pdm_pins_disable(d->module);
    // The handle is still null when probe gave up before initializing the converter.
    if (d->handle != nullptr) {
        (void)zv_hal_pdm_deinitialize(d->handle);
    }
    free(d);
    dev->priv = nullptr;
}

// Clears just the status bits it has read, so a source that fires later stays pending, and lets
// the HAL service the transfer before a reader is told. Overflow, underflow and DMA errors go no
// further than that service call.
void zv_pdm0_isr(void)
{
    acore_dbgio_set(DBGIO_ADEV_PDM0_INT);
    adev_dev_t* dev = __atomic_load_n(&pdm_dev, __ATOMIC_ACQUIRE);
    if (dev == nullptr) {
        acore_dbgio_clear(DBGIO_ADEV_PDM0_INT);
        return;
    }
    drv_pdm_t* d = drv_of(dev);
    uint32_t status = 0u;
    (void)zv_hal_pdm_interrupt_status_get(d->handle, &status, true);
    (void)zv_hal_pdm_interrupt_clear(d->handle, status);
    (void)zv_hal_pdm_interrupt_service(d->handle, status, &d->transfer);
    if (status & ZV_HAL_PDM_INT_DCMP) {
        // The event is raised only when the state says a half now waits for access.
        if (adev_drv_buf_state_interrupt_arrive(&d->rx_buf_state) == ADEV_BUF_WAIT_FOR_ACCESS) {
            audio_event_set(AUDIO_EVENT_PDM_RX_READY);
        }
        // The callback runs in interrupt context on every completed half, whether or not the event
        // was set, so it must be short and must not block.
        if (dev->notify != nullptr) {
            dev->notify(dev);
        }
    }
    acore_dbgio_clear(DBGIO_ADEV_PDM0_INT);
}

} // extern "C"
