#include "le_audio_device.h"

#include "acore_dbgio.h"
#include "audio_bt_api.h"
#include "aust_adev_sink_element.h"
#include "aust_adev_src_element.h"
#include "aust_le_audio_sink_element.h"
#include "aust_le_audio_src_element.h"
#include "cpu/cpu.h"
#include "device_kind.h"
#include "zv_hal_timer.h"
#include "zv_util_delay.h"

namespace {

struct LeAudioTag;
using Kind = DeviceKind<LeAudioTag>;

/* The frame timer. */
constexpr uint32_t kTimer = 0u;
// Has to name the same timer as kTimer, since it selects the interrupt that is enabled and
// cleared.
constexpr uint32_t kTimerCompare0 = ZV_HAL_TIMER_MASK(0, 0);

// The radio task does not use this pointer; it goes through the copy in connection_info, which is
// guarded by a critical section.
LeAudioSrcElement* leAudioSrc = nullptr;
LeAudioSinkElement* leAudioSink = nullptr;
con_info_t connection_info[2] = {};
// Cleared by init and set by the first accepted SDU, so the timer is started once per graph.
bool first_packet_received = false;
// Frame duration in tenths of a millisecond (100 is 10 ms). init sets it, and the delay before the
// timer's start is worked out from it later.
uint16_t le_audio_frame_dms = 100u;

/* The stream format of a graph. */
struct LeGraphParams {
    uint32_t channels;    /* C */
    uint32_t rate;        /* R */
    uint32_t samples;     /* N */
    uint32_t bits;        /* B */
    uint32_t dir;         /* D */
    uint32_t enc_bitrate; /* E */
};

// Replaces zero fields of the record by defaults. dir has no default: with neither direction bit
// set, the pipeline is made without elements.
LeGraphParams graph_params(const audio_config_t* config)
{
    if (config == nullptr) {
        return {2u, 48000u, 480u, 16u, APP_LE_AUDIO_DIR_MASK, 192000u};
    }
    LeGraphParams p;
    p.channels = config->channel_mode != MONO ? 2u : 1u;
    p.rate = config->sampling_rate != 0u ? config->sampling_rate : 48000u;
    const uint32_t fd = config->frame_dms != 0u ? config->frame_dms : 100u;
    // Multiplied before dividing, since fd / 10000 alone would be 0 in integers. A 7.5 ms frame at
    // 48000 Hz: 75 x 48000 / 10000 = 360 samples.
    p.samples = fd * p.rate / 10000u;
    p.bits = config->bps_out != 0u ? config->bps_out : 16u;
    p.dir = config->dir;
    // The configured bit rate is per channel, the encoder's is the total: 96000 in stereo gives
    // 192000, the same as the stereo default.
    p.enc_bitrate = config->bit_rate != 0u ? p.channels * config->bit_rate : (p.channels == 2u ? 192000u : 96000u);
    return p;
}

/* Microseconds from the first accepted SDU to the start of the frame
   timer, for a frame of fd tenths of a millisecond. */
uint32_t le_audio_first_packet_delay_us(uint16_t fd)
{
    // For fd = 100 the terms are 2950 and 3500, so the cap of 2800 applies. For fd = 75 they are
    // 2650 and 2625, so the result is 2625. The second term is 35 percent of the frame and wins up
    // to fd = 76.
    uint32_t d = 12u * fd + 1750u;
    if (35u * fd < d) {
        d = 35u * fd;
    }
    return d < 2800u ? d : 2800u;
}

void pulse(uint8_t pin)
{
    acore_dbgio_set(pin);
    acore_dbgio_clear(pin);
}

// Takes milliseconds, not tenths. The timer is stopped and its compare flag cleared before the
// interrupt is enabled; otherwise a match left from an earlier run could announce a frame at once.
void init_timer(float frame_ms)
{
    zv_hal_timer_config_t cfg;
    (void)zv_hal_timer_default_config_set(&cfg);
    // LE_AUDIO_TIMER_COUNTS_PER_MS holds for this clock only, so the two must be changed together.
    cfg.eInputClock = ZV_HAL_TIMER_CLOCK_PLL_POSTDIV;
    cfg.eFunction = ZV_HAL_TIMER_FN_UPCOUNT;
    /* Single precision, truncated: 245760 counts for 10 ms, 184320 for 7.5. */
    cfg.ui32Compare0 = (uint32_t)(frame_ms * LE_AUDIO_TIMER_COUNTS_PER_MS);
    (void)zv_hal_timer_config(kTimer, &cfg);
    (void)zv_hal_timer_clear_stop(kTimer);
    (void)zv_hal_timer_interrupt_clear(kTimerCompare0);
    (void)zv_hal_timer_interrupt_enable(kTimerCompare0);
    // Set before the line is enabled, so that even the first interrupt runs at the intended
    // priority.
    NVIC_SetPriority((IRQn_Type)LE_AUDIO_TIMER_IRQ, LE_AUDIO_TIMER_PRIORITY);
    NVIC_EnableIRQ((IRQn_Type)LE_AUDIO_TIMER_IRQ);
}

/* The slots' sources are read and used by the radio task and set by the
   audio task; both do it inside a critical section, so a source element
   is never deleted while an SDU is being handed to it. A graph arms both
   slots (slot 0 fed to its source, the drop windows restarted); its
   destruction leaves them without a source (the handles stay). */
void arm_slots(LeAudioSrcElement* slot0_src)
{
    aust_task_enter_critical();
    connection_info[0].src = slot0_src;
    // A stream whose handle sits in slot 1 therefore has no source, and its SDUs are given back.
    connection_info[1].src = nullptr;
    connection_info[0].drop_packet_count = 0u;
    connection_info[1].drop_packet_count = 0u;
    aust_task_exit_critical();
}

void clear_sources()
{
    // The drop counts are left alone here; the next arm_slots restarts them.
    aust_task_enter_critical();
    connection_info[0].src = nullptr;
    connection_info[1].src = nullptr;
    aust_task_exit_critical();
}

void give_back(void* priv)
{
    if (priv != nullptr) {
        (void)audio_bt_pkt_free(static_cast<uint8_t*>(priv));
    }
}

/* The slot of conhdl, adding it late to the first free slot that has a
   source; -1 when there is none. */
int get_connection_src(uint16_t conhdl)
{
    // The caller holds the critical section, as a slot may be claimed below. A known handle is
    // returned even when its slot has no source, so the caller must test that too.
    for (int i = 0; i < 2; i++) {
        if (connection_info[i].conhdl == conhdl) {
            return i;
        }
    }
    for (int i = 0; i < 2; i++) {
        if (connection_info[i].conhdl == 0u && connection_info[i].src != nullptr) {
            connection_info[i].conhdl = conhdl;
            connection_info[i].drop_packet_count = 0u;
            aust_log_printf(AUST_LOG_INFO, "LE device conn[%d] 0x%x added (late), will drop first %d packets\r\n", i,
                            conhdl, (int)LE_AUDIO_DROP_PACKETS);
            return i;
        }
    }
    return -1;
}

/* True while the slot is inside its drop window (the SDU is counted). */
bool drop_le_audio_packets_on_connection(con_info_t& slot)
{
    // The count stops at 30 and cannot wrap. The 31st SDU is the first to pass; with one SDU every
    // 10 ms that is 300 ms after arming.
    if (slot.drop_packet_count < LE_AUDIO_DROP_PACKETS) {
        slot.drop_packet_count++;
        return true;
    }
    return false;
}

void app_le_iso_pkt(uint8_t* p_data, uint16_t size)
{
    pulse(DBGIO_AUST_BT_PKT_SEND);
    app_le_audio_pull_from_codec(p_data, size);
}

/* The frame timer's first frame: the one the first SDU makes due itself. */
void start_frame_timer()
{
    // The wait comes first, then the frame is queued, then the timer is enabled, so the timer's
    // first match falls one full period after this frame.
    zv_util_delay_us(le_audio_first_packet_delay_us(le_audio_frame_dms));
    Kind::frame_due(0u);
    // Two pulses set the start apart from the single pulse of each interrupt.
    pulse(DBGIO_TIMER);
    pulse(DBGIO_TIMER);
    (void)zv_hal_timer_enable(kTimer);
}

} // namespace

LeAudioDevice::LeAudioDevice() : LeAudioDevice(false) {}

LeAudioDevice::LeAudioDevice(bool is_dongle)
    : lc3decoder(nullptr), lc3decoder1(nullptr), gain(nullptr), mixer(nullptr), convert(nullptr),
      adevsink_i2s0(nullptr), adevsrc(nullptr), lc3encoder(nullptr), dongle(is_dongle)
{
}

int LeAudioDevice::init() { return init(nullptr); }

int LeAudioDevice::init(const audio_config_t* config)
{
    if (Kind::pipeline != nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "LE audio pipeline create\r\n");
    // Reset on each build, so a null configuration after a 7.5 ms one does not inherit 75.
    le_audio_frame_dms = 100u;
    if (config != nullptr && config->frame_dms != 0u) {
        le_audio_frame_dms = config->frame_dms;
    }
    init_timer((float)le_audio_frame_dms / 10.0f);
    const int r = Kind::create([this, config] { return create_le_audio_graph(config); }, AUST_LOG_INFO,
                               "LE audio pipeline create fail\r\n");
    // Lets the first SDU accepted for the new graph start the timer, which init_timer has left
    // stopped.
    first_packet_received = false;
    return r;
}

int LeAudioDevice::create_le_audio_graph(const audio_config_t* config)
{
    /* The dongle graph mixes two sources through a "mixer" element, which no
       factory offers: it cannot be built. */
    const auto fail = [this] {
        (void)destroy_le_audio_graph();
        return DEVICE_ERR_GRAPH;
    };
    // The dongle flag is tested first, so no pipeline is created for a graph that cannot be built.
    if (dongle || !Kind::create_pipeline()) {
        return fail();
    }
    const LeGraphParams p = graph_params(config);
    Kind::set(Kind::pipeline, "sample-rate", p.rate);
    Kind::set(Kind::pipeline, "channels", p.channels);
    Kind::set(Kind::pipeline, "sample-number", p.samples);
    Kind::set(Kind::pipeline, "sample-bit-depth", p.bits);
    Kind::set(Kind::pipeline, "clksrc", "pll");

    if (p.dir & APP_LE_AUDIO_DOWNLINK_BIT) {
        // The chain of tests stops at the first element that cannot be made; fail then drops those
        // made before it.
        if (!Kind::make(leAudioSrc, "leaudiosrc", "LeAudioSrc") || !Kind::make(lc3decoder, "lc3dec", "Lc3Decoder") ||
            !Kind::make(gain, "gain", "Gain") || !Kind::make(convert, "convert", "Convert") ||
            !Kind::make(adevsink_i2s0, "adevsink", "AdevSinkI2s0")) {
            return fail();
        }
        Kind::add(leAudioSrc, lc3decoder, gain, convert, adevsink_i2s0);
        Kind::link(leAudioSrc, lc3decoder, gain, convert, adevsink_i2s0);
        Kind::set(leAudioSrc, {{"interval-node", "1"}, {"max-node", "8"}, {"delay-node", "1"}});

        // From here the radio task can reach the source. The restarted drop window keeps the first
        // 30 SDUs away from it while the remaining properties are set.
        arm_slots(leAudioSrc);
        for (int i = 0; i < 2; i++) {
            // A stream may have connected before the graph existed; its slot kept the handle and
            // gets its source now.
            if (connection_info[i].conhdl != 0u) {
                aust_log_printf(AUST_LOG_INFO, "LE device conn[%d] 0x%x src assigned, will drop first %d packets\r\n",
                                i, connection_info[i].conhdl, (int)LE_AUDIO_DROP_PACKETS);
            }
        }

        Kind::set(gain, "gain", "0.0");
        // The output takes two channels whatever the stream has, so a mono stream is widened here.
        Kind::set(convert, "in-channels", p.channels);
        Kind::set(convert, {{"out-channels", "2"}, {"mode", "both"}});
        // No interrupt hook is set on this sink, unlike in the A2DP graph: the frame timer
        // announces the frames.
        Kind::set(adevsink_i2s0, {{"endpoint", "i2s-0"},
                                  {"role", "master"},
                                  {"frame-bit-width", "32"},
                                  {"data-channels", "2"},
                                  {"mode", "i2s"},
                                  {"amplifier", "adau1777"},
                                  {"trx_delay", "1800"}});
    }

    if (p.dir & APP_LE_AUDIO_UPLINK_BIT) {
        // A failure here also takes down a downlink built just above, and its slots lose their
        // source again.
        if (!Kind::make(adevsrc, "adevsrc", "AdevSrcPdm") || !Kind::make(lc3encoder, "lc3enc", "Lc3Encoder") ||
            !Kind::make(leAudioSink, "leaudiosink", "LeAudioSink")) {
            return fail();
        }
        Kind::add(adevsrc, lc3encoder, leAudioSink);
        Kind::link(adevsrc, lc3encoder, leAudioSink);
        Kind::set(adevsrc, "endpoint", "pdm-0");
        static_cast<AdevSrcElement*>(adevsrc)->setIsrDeviceNotify(Kind::isr_dev_notify);
        Kind::set(lc3encoder, "bitrate", p.enc_bitrate);
        leAudioSink->register_le_audio_sink_cb(app_le_iso_pkt);
    }
    return DEVICE_OK;
}

int LeAudioDevice::destroy_le_audio_graph()
{
    // Must come before the drops: once the critical section is left, no SDU can reach the source
    // that is deleted next.
    clear_sources();
    Kind::drop(leAudioSrc);
    Kind::drop(lc3decoder);
    Kind::drop(gain);
    Kind::drop(convert);
    Kind::drop(adevsink_i2s0);
    Kind::drop(adevsrc);
    Kind::drop(lc3encoder);
    Kind::drop(leAudioSink);
    Kind::destroy_pipeline();
    return DEVICE_OK;
}

// The timer is disabled before the graph is destroyed, so that its interrupt announces no more
// frames to a pipeline being taken apart.
int LeAudioDevice::deinit()
{
    if (Kind::pipeline == nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "LE audio pipeline destroy\r\n");
    (void)zv_hal_timer_disable(kTimer);
    return Kind::destroy([this] { return destroy_le_audio_graph(); }, AUST_LOG_ERR,
                         "LE audio set pipeline idle state fail\r\n", "LE audio pipeline destroy fail\r\n");
}

int LeAudioDevice::play()
{
    return Kind::change_state(STATE_PLAY, AUST_LOG_INFO, "LE audio start\r\n", AUST_LOG_INFO, "LE audio start fail\r\n");
}

int LeAudioDevice::pause()
{
    /* While it runs the frame timer holds the PLL, which the audio clock
       must set up anew at the next PLAY: a pause stops it, and the next
       accepted SDU starts it again as the first one did. */
    (void)zv_hal_timer_disable(kTimer);
    aust_task_enter_critical();
    first_packet_received = false;
    aust_task_exit_critical();
    return Kind::change_state(STATE_PAUSE, AUST_LOG_INFO, "LE audio pause\r\n", AUST_LOG_INFO, "LE audio pause fail\r\n");
}

// Neither this nor pause touches the frame timer; once started it runs until deinit, so a later
// play needs no new first SDU.
int LeAudioDevice::stop()
{
    return Kind::change_state(STATE_IDLE, AUST_LOG_INFO, "LE audio stop\r\n", AUST_LOG_INFO, "LE audio stop fail\r\n");
}

extern "C" {

void app_le_iso_pkt_recv_callback(uint8_t* p_sdu, uint16_t length, void* priv, uint16_t conhdl)
{
    pulse(DBGIO_AUST_BT_PKT_RECV);
    /* A length without data is a lost SDU, as the data path marks one. So
       is data without its packet's handle: the source element would hold
       it until its frame is decoded, and nothing says it lives that long
       (there is nothing to give back when the element is done with it). */
    const uint16_t len = p_sdu != nullptr && priv != nullptr ? length : 0u;
    bool taken = false;
    uint32_t r = 0u;
    {
        AustTaskCritical critical;
        const int i = get_connection_src(conhdl);
        taken = i >= 0 && connection_info[i].src != nullptr && !drop_le_audio_packets_on_connection(connection_info[i]);
        if (taken) {
            r = connection_info[i].src->handleLeAudioPacket(len != 0u ? p_sdu : nullptr, len,
                                                            (int)reinterpret_cast<uintptr_t>(priv));
        }
    }
    if (!taken) {
        give_back(priv);
        return;
    }
    if (!first_packet_received && r == 0u) {
        first_packet_received = true;
        start_frame_timer();
    }
}

void app_le_iso_conn_state_callback(uint16_t conhdl, bool state)
{
    if (conhdl == 0u) {
        return;
    }
    int found = -1;
    for (int i = 0; i < 2 && found < 0; i++) {
        if (connection_info[i].conhdl == conhdl) {
            found = i;
        }
    }
    if (state && found >= 0) {
        // The handle keeps its slot; only the drop window starts again.
        connection_info[found].drop_packet_count = 0u;
        aust_log_printf(AUST_LOG_INFO, "LE device conn[%d] 0x%x reconnected, will drop first %d packets\r\n", found,
                        conhdl, (int)LE_AUDIO_DROP_PACKETS);
    } else if (state) {
        // The slot's source is not touched, so a stream can be entered before any graph exists.
        for (int i = 0; i < 2 && found < 0; i++) {
            if (connection_info[i].conhdl == 0u) {
                found = i;
                connection_info[i].conhdl = conhdl;
                connection_info[i].drop_packet_count = 0u;
                aust_log_printf(AUST_LOG_INFO, "LE device conn[%d] 0x%x connected\n", i, conhdl);
            }
        }
        if (found < 0) {
            aust_log_printf(AUST_LOG_INFO, "LE device conn 0x%x connected but no available slot\r\n", conhdl);
        }
    } else if (found >= 0) {
        // Handle 0 frees the slot, while its source stays, so the next stream to take the slot
        // plays through the same graph.
        connection_info[found].conhdl = 0u;
        connection_info[found].drop_packet_count = 0u;
        aust_log_printf(AUST_LOG_INFO, "LE device conn[%d] 0x%x disconnected\r\n", found, conhdl);
    } else {
        aust_log_printf(AUST_LOG_INFO, "LE device conn 0x%x disconnected but not found in table\r\n", conhdl);
    }
}

void zv_timer00_isr(void)
{
    // The pin stays high for the length of the handler. The flag is cleared before the frame is
    // announced, so a match during that work raises a new interrupt instead of being wiped.
    acore_dbgio_set(DBGIO_TIMER);
    (void)zv_hal_timer_interrupt_clear(kTimerCompare0);
    Kind::frame_due(0u);
    acore_dbgio_clear(DBGIO_TIMER);
}

// Weak, so an ordinary definition elsewhere in the program takes its place at link time.
__attribute__((weak)) void app_le_audio_pull_from_codec(uint8_t* p_buffer, uint16_t length)
{
    (void)p_buffer;
    (void)length;
}
}
