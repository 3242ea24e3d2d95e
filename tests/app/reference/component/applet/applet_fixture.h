// The LE applets on the simulated board: the host stack driven as the radio
// task drives it, over the radio link to the controller model with the LE
// Audio phone in front of it. The applets are configured and bound as the
// cis_acceptor_fw mediator does, with the volatile bond data provider; a
// recording output provider stands for the console, recording audio and
// data path providers for the audio side, and the LE peripheral
// intermediary's fan-out of connection and security events is played by the
// fixture's event callbacks (or, in cis_acceptor_fw, the intermediary itself
// configures the LE connection and security applets when a test sets
// intermediary_cfg).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bap.h"
#include "component.h"
#include "host_fixture.h"
#include "sim/peers/le_audio_phone_link.h"

namespace zv_test {

struct Output {
    uint16_t component_id;
    uint16_t type;
    std::string text;  // OUTPUT_TYPE_STRING
    int conidx;        // first payload byte of the connection kinds and ADVERTISING, else -1
};

struct Event {
    uint16_t component_id;  // who reported it (33, 81)
    uint16_t type;
    uint16_t status;
    uint8_t conidx;
    uint8_t level;
};

// What the audio output provider was told (copies of the payloads).
struct AudioOutput {
    uint16_t type;
    uint32_t dir;
    bool has_cfg;
    bap_cfg_param_t cfg;
    uint32_t pres_delay_us;
    uint32_t sdu_intv_us;
};

// A request to a data path provider.
struct DpRequest {
    bool out;  // the out provider (received audio) or the in provider
    uint16_t type;
    uint16_t conhdl;
    bool has_cfg;
    uint16_t frame_octet;
};

// What the recording providers and the event callbacks saw.
struct Recorded {
    std::vector<Output> outputs;
    std::vector<Event> events;
    std::vector<AudioOutput> audio;
    std::vector<DpRequest> dp;
};
extern Recorded rec;

// The recording providers.
extern const output_prov_intf_t kOutput;
extern const output_prov_intf_t kAudioOutput;
extern const data_path_prov_intf_t kDpOut;
extern const data_path_prov_intf_t kDpIn;

class AppletTest : public HostStackTest {
 protected:

    std::unique_ptr<sim::peers::LeAudioPhoneLink> link;
    // In front of the phone: every command the host sent, whoever answers it.
    struct Tap : sim::HciController {
        sim::HciController* next = nullptr;
        // Takes a host packet before the phone does (true: taken).
        std::function<bool(const std::vector<uint8_t>&)> intercept;
        std::vector<sim::HciControllerModel::Command> commands;
        std::vector<std::vector<uint8_t>> smp;  // security manager PDUs the host sent
        void on_h4(const std::vector<uint8_t>& packet) override;
    } tap;

    void SetUp() override;
    void TearDown() override;

    // Inside run_host: the link up, the host stack and every component
    // configured, bound and configured into the host stack. security: the
    // pairing record the security applet gets (NULL: the image's), unicast
    // the unicast server's configuration (NULL: the image's).
    void boot(const void* security = nullptr, const void* unicast = nullptr);
    // cis_acceptor_fw: an intermediary_le_peripheral_cfg_t; boot then has the
    // intermediary configure the LE connection and security applets (with
    // the mediator's pairing record when the cfg gives none).
    const void* intermediary_cfg = nullptr;
    sim::peers::LeAudioPhone& phone() { return link->phone(); }

    // The text lines a component printed, in order.
    static std::vector<std::string> lines(uint16_t component_id);
    static bool printed(uint16_t component_id, const std::string& line);
    static bool printed_start(uint16_t component_id, const std::string& start);
    // The phone connects, pairs, finds the services, enables every
    // notification and leaves again: a bonded client.
    void bond_client_and_leave();
    static size_t count_outputs(uint16_t component_id, uint16_t type);
    // Commands the host sent since the mark, of one opcode.
    std::vector<std::vector<uint8_t>> sent(uint16_t opcode) const;
    void mark() { mark_ = tap.commands.size(); }

 private:
    size_t mark_ = 0;
};

}  // namespace zv_test
