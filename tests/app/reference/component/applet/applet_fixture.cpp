/*
 * Boots the applets against a simulated radio and logs what they send and report. Host packets go
 * from the radio through tap to the phone link, and tap notes commands and security manager PDUs
 * on the way. In the other direction the recording providers and event callbacks append to the
 * global rec, which SetUp empties. boot must run before phone() is used, because it creates the
 * link, and it ends by setting the mark that sent() counts from. lines(), printed() and
 * count_outputs() search the whole of rec and ignore that mark.
 */
#include "applet_fixture.h"

#include "applet_le_connection.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "applet_audio_capabilities_server.h"
#include "applet_audio_unicast_server.h"
#include "applet_security.h"
#include "intermediary_le_peripheral.h"
#endif
#include "bond_data_prov_volatile.h"
#include "data_path_prov.h"
#include "gapm.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "utils.h"

namespace zv_test {

// Global because the recording providers and event callbacks are plain functions that receive no
// fixture pointer.
Recorded rec;

namespace {

// The event callbacks are not told which component reports, so each passes its own id to
// note_event.
constexpr uint16_t kLeConnection = 33;
constexpr uint16_t kSecurity = 81;

void record_output(uint16_t component_id, uint16_t type, const void* p_param)
{
    // -1 means no index was taken, which keeps it apart from a genuine index 0.
    Output o{component_id, type, "", -1};
    if (type == OUTPUT_TYPE_STRING) {
        // The text is copied into the record, so it stays readable after the caller's buffer is
        // gone.
        o.text = static_cast<const char*>(p_param);
    } else if ((type == OUTPUT_TYPE_CONNECTED || type == OUTPUT_TYPE_DISCONNECTED || type == OUTPUT_TYPE_ADVERTISING) &&
               p_param != nullptr) {
        o.conidx = *static_cast<const uint8_t*>(p_param);
    }
    rec.outputs.push_back(o);
}

void record_audio(uint16_t /*component_id*/, uint16_t type, const void* p)
{
    AudioOutput a{type, 0, false, {}, 0, 0};
    if (type == OUTPUT_TYPE_AUDIO_CONFIG) {
        const auto* c = static_cast<const output_type_audio_config_t*>(p);
        a.dir = c->dir;
        a.has_cfg = c->cfg != nullptr;
        // A codec configuration may be absent; has_cfg then stays false and cfg stays zeroed. Test
        // has_cfg before reading cfg.
        if (a.has_cfg) {
            a.cfg = static_cast<const bap_cfg_t*>(c->cfg)->param;
        }
    } else if (type == OUTPUT_TYPE_AUDIO_CONFIG_DELETE) {
        a.dir = static_cast<const output_type_audio_config_delete_t*>(p)->dir;
    } else if (type == OUTPUT_TYPE_AUDIO_QOS) {
        a.pres_delay_us = static_cast<const output_type_audio_qos_t*>(p)->pres_delay_us;
        a.sdu_intv_us = static_cast<const output_type_audio_qos_t*>(p)->sdu_intv_us;
    }
    rec.audio.push_back(a);
}

// Shared by both data path providers; out is the only thing that tells their requests apart in
// rec.dp. Types other than the two start requests are logged with a zero handle and no
// configuration.
void record_dp(bool out, uint16_t type, const void* p)
{
    DpRequest r{out, type, 0, false, 0};
    if (type == DATA_PATH_CONTROL_OUT_START && p != nullptr) {
        const auto* s = static_cast<const data_path_control_out_start_t*>(p);
        r.conhdl = s->conhdl;
        r.has_cfg = s->p_bap_cfg != nullptr;
        r.frame_octet = r.has_cfg ? s->p_bap_cfg->param.frame_octet : 0;
    } else if (type == DATA_PATH_CONTROL_IN_START && p != nullptr) {
        r.conhdl = static_cast<const data_path_control_in_start_t*>(p)->conhdl;
    }
    rec.dp.push_back(r);
}

// Takes the first payload byte as the connection index whatever the event type, so an event whose
// payload starts with something else shows that byte in conidx. Without a payload conidx is 0xFF.
// level stays 0 except for PAIRED.
void note_event(uint16_t id, uint16_t type, uint16_t status, const void* p)
{
    Event e{id, type, status, 0xFF, 0};
    if (p != nullptr) {
        e.conidx = static_cast<const uint8_t*>(p)[0];
        if (type == COMPONENT_EVENT_PAIRED) {
            e.level = static_cast<const component_event_paired_t*>(p)->pairing_level;
        }
    }
    rec.events.push_back(e);
}

// The LE peripheral intermediary's part: connection and security events
// become forwarded events, the resolving-list entry is added at once (no
// advertising to stop here).
void cb_connection(uint16_t type, uint16_t status, const void* p)
{
    note_event(kLeConnection, type, status, p);
    if (type == COMPONENT_EVENT_CONNECTED || type == COMPONENT_EVENT_DISCONNECTED) {
        utils_forward_event((uint8_t)type, p);
    }
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void cb_security(uint16_t type, uint16_t status, const void* p)
{
    note_event(kSecurity, type, status, p);
    if (type == COMPONENT_EVENT_ENCRYPTION_STARTED) {
        // Encryption is passed on as two events, CONNECTED first, so a component sees the
        // connection before it hears that the link is encrypted.
        utils_forward_event(COMPONENT_EVENT_CONNECTED, p);
        utils_forward_event(COMPONENT_EVENT_ENCRYPTION_STARTED, p);
    } else if (type == COMPONENT_EVENT_PAIRED && status == 0) {
        // A failed pairing is logged by note_event above but not forwarded.
        utils_forward_event(COMPONENT_EVENT_PAIRED, p);
    } else if (type == APPLET_SECURITY_EVENT_RAL_PENDING) {
        applet_security_try_add_pending_ral();
    }
}
#endif

// At namespace scope so that the captureless completion callback in boot can write it.
uint16_t g_cfg_status;

}  // namespace

// The extern declarations in the header give these constants external linkage; without them const
// would make them private to this source.
const output_prov_intf_t kOutput = {record_output};
const output_prov_intf_t kAudioOutput = {record_audio};
const data_path_prov_intf_t kDpOut = {[](uint16_t, uint16_t type, const void* p) { record_dp(true, type, p); }};
const data_path_prov_intf_t kDpIn = {[](uint16_t, uint16_t type, const void* p) { record_dp(false, type, p); }};

void AppletTest::SetUp()
{
    HostStackTest::SetUp();
    // rec outlives a single test, so leftovers from the previous one must be dropped here.
    rec = Recorded{};
}

void AppletTest::Tap::on_h4(const std::vector<uint8_t>& packet)
{
    if (packet.size() >= 4 && packet[0] == 1) {
        // Skips the packet type, the two opcode bytes (low byte first) and the length byte. For 01
        // 39 20 02 followed by two bytes, the opcode is 0x2039 and params holds those two bytes.
        commands.push_back({(uint16_t)(packet[1] | (packet[2] << 8)), {packet.begin() + 4, packet.end()}, 0});
    }
    // ACL: handle, length, then L2CAP length and channel; 6 is the security manager's.
    if (packet.size() > 9 && packet[0] == 2 && packet[7] == 6 && packet[8] == 0) {
        smp.emplace_back(packet.begin() + 9, packet.end());
    }
    // Runs after the logging above, so a command that a test takes over still shows up in sent().
    if (intercept && intercept(packet)) {
        return;
    }
    next->on_h4(packet);
}

void AppletTest::TearDown()
{
    // The radio must stop using tap before the link is destroyed, since tap.next points into it.
    radio.set_hci_controller(&ctrl);
    link.reset();
    HostStackTest::TearDown();
}

void AppletTest::boot(const void* security, const void* unicast)
{
    link = std::make_unique<sim::peers::LeAudioPhoneLink>(radio, ctrl, [] { run_for(3); });
    // The chain is complete before start(), so commands sent from there on are logged and reach
    // the phone.
    tap.next = link.get();
    radio.set_hci_controller(&tap);
    start();
    utils_init();
    const component_mediator_intf_t* const le = &applet_le_connection_mediator_intf;
    // With an intermediary_cfg the intermediary configures this applet further down, and
    // cb_connection is not installed.
    if (intermediary_cfg == nullptr) {
        le->configure(nullptr, cb_connection);
    }
    bond_data_prov_volatile_mediator_intf.configure(nullptr, nullptr);
    le->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kOutput);
    le->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // The cis_acceptor_fw mediator's records.
    static const applet_security_mediator_cfg_t kSecurityCfg = {
        GAP_NO_SEC,
        {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY,
         GAP_KDIST_ENCKEY}};
    static const applet_audio_capabilities_server_cfg_t kCapa = {GAF_LOC_FRONT_CENTER_BIT, 0, 0, 0, 1, 1};
    static const applet_audio_unicast_server_cfg_t kUc = {1, 0, 1};
    const component_mediator_intf_t* const sec = &applet_security_mediator_intf;
    const component_mediator_intf_t* const capa = &applet_audio_capabilities_server_mediator_intf;
    const component_mediator_intf_t* const uc = &applet_audio_unicast_server_mediator_intf;
    if (intermediary_cfg == nullptr) {
        sec->configure(security != nullptr ? security : &kSecurityCfg, cb_security);
    } else {
        // A copy, so that filling in the security record leaves the test's own configuration
        // untouched. It is assigned separately because a static initialiser would run only on the
        // first boot in the process.
        static intermediary_le_peripheral_cfg_t cfg;
        cfg = *static_cast<const intermediary_le_peripheral_cfg_t*>(intermediary_cfg);
        if (cfg.p_security_cfg == nullptr) {
            cfg.p_security_cfg = security != nullptr ? static_cast<const applet_security_mediator_cfg_t*>(security)
                                                     : &kSecurityCfg;
        }
        intermediary_le_peripheral_mediator_intf.configure(&cfg, nullptr);
        // Here the LE connection applet is configured only by the call above, after its first
        // bindings, so they are made again.
        le->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kOutput);
        le->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
    }
    capa->configure(&kCapa, nullptr);
    uc->configure(unicast != nullptr ? unicast : &kUc, nullptr);
    for (const component_mediator_intf_t* c : {sec, uc, capa}) {
        c->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kOutput);
        c->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
    }
    // Audio reports get their own provider slot, so they land in rec.audio while text and state go
    // to rec.outputs. kDpIn is not bound here.
    uc->bind(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, &kDpOut);
    uc->bind(APPLET_AUDIO_UNICAST_SERVER_OUTPUT_PROV_AUDIO, &kAudioOutput);
#else
    (void)security;
    (void)unicast;
#endif

    // Static, so fields that a build variant does not assign, such as privacy_cfg for the
    // acceptor, stay zero.
    static gapm_config_t cfg = {};
    cfg.pairing_mode = GAPM_PAIRING_MODE_ALL;
    cfg.renew_dur = 1500;
    cfg.class_of_device = 0x200408;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    cfg.role = GAP_ROLE_LE_PERIPHERAL;
    cfg.sugg_max_tx_octets = 251;
    cfg.sugg_max_tx_time = 17040;
#else
    cfg.role = GAP_ROLE_LE_PERIPHERAL | GAP_ROLE_BT_CLASSIC;
    cfg.privacy_cfg = GAPM_PRIV_CFG_PRIV_EN_BIT;
    cfg.sugg_max_tx_octets = 27;
    cfg.sugg_max_tx_time = 328;
    cfg.dflt_link_policy = 7;
#endif
    // 0xFFFF means still pending. It must be set before the call, or a status left by an earlier
    // boot would end the wait at once.
    g_cfg_status = 0xFFFF;
    // The return value tells only whether the request was accepted; the outcome arrives later
    // through the callback. A failing ASSERT leaves boot but not the test body that called it.
    ASSERT_EQ(0, gapm_configure(0, &cfg, utils_cb_gap_get(), [](uint32_t, uint16_t st) { g_cfg_status = st; }));
    ASSERT_TRUE(run_until([] { return g_cfg_status != 0xFFFF; }));
    ASSERT_EQ(0, g_cfg_status);
    // Keeps the commands of the setup out of what sent() returns.
    mark();
}

std::vector<std::string> AppletTest::lines(uint16_t component_id)
{
    std::vector<std::string> v;
    for (const Output& o : rec.outputs) {
        if (o.component_id == component_id && o.type == OUTPUT_TYPE_STRING) {
            v.push_back(o.text);
        }
    }
    return v;
}

bool AppletTest::printed(uint16_t component_id, const std::string& line)
{
    for (const std::string& l : lines(component_id)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

bool AppletTest::printed_start(uint16_t component_id, const std::string& start)
{
    for (const std::string& l : lines(component_id)) {
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test. An empty start matches any line.
        if (l.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

void AppletTest::bond_client_and_leave()
{
    phone().connect();
    // On failure this returns at once and the phone stays connected.
    ASSERT_TRUE(phone().pair());
    ASSERT_TRUE(phone().discover());
    phone().enable_notifications();
    phone().disconnect();
}

size_t AppletTest::count_outputs(uint16_t component_id, uint16_t type)
{
    size_t n = 0;
    for (const Output& o : rec.outputs) {
        n += o.component_id == component_id && o.type == type ? 1 : 0;
    }
    return n;
}

std::vector<std::vector<uint8_t>> AppletTest::sent(uint16_t opcode) const
{
    std::vector<std::vector<uint8_t>> v;
    const auto& cmds = tap.commands;
    // mark_ is an index into the log, not a time: with 40 commands logged at mark(), the search
    // begins at element 40.
    for (size_t i = mark_; i < cmds.size(); i++) {
        if (cmds[i].opcode == opcode) {
            v.push_back(cmds[i].params);
        }
    }
    return v;
}

}  // namespace zv_test
