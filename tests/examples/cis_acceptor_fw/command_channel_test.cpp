// Scenario: cis_acceptor_fw from reset on its board with the command
// channel's host on the radio core (sim/image/command_host.h), as
// --command drives it: what the host hears back for GET_APP and GET_ADDRESS,
// and the refusals of a command without its digit, a word or name longer
// than its field, an unknown command and an audio frame shorter than its
// sequence number, as the device's log shows them; a broadcast code never
// reaches that log. With the LE Audio phone connected, the host hears of
// the link and ends it with DISCONNECT.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/image/command_host.h"
#include "sim/image/image_board.h"
#include "startup_gcc.h"

namespace {

sim::ImageConfig image_config() {
  sim::ImageConfig c;
  c.radio_buffer_size = 704;
  return c;
}

class CommandChannelImageTest : public ::testing::Test {
 protected:
  sim::ImageBoard image{image_config(), sim::Board::Options{}};
  sim::CommandHost host;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);

  void TearDown() override {
    std::fclose(out);
    std::free(text);
  }

  void command(const std::string& spec) {
    std::string arg = spec;
    char* argv[] = {const_cast<char*>("image"), const_cast<char*>("--command"), arg.data()};
    int i = 1;
    std::string error;
    ASSERT_EQ(host.take_option(3, argv, i, error), 1) << error;
  }

  // A frame the command host would not send, at ms of virtual time.
  void raw_at(uint32_t ms, std::vector<uint8_t> frame) {
    image.board.clock().at(ms * sim::kMs, [this, frame] { image.hci.send_raw(frame); });
  }

  // Runs the image for d of virtual time; false when it stopped.
  bool advance(sim::Time d) {
    const sim::RunResult r = image.resume(image.board.now() + d);
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << sim::to_string(r.reason) << ": " << r.message;
    return r.reason == sim::StopReason::TimeLimit;
  }

  bool run_until(const std::function<bool()>& done, sim::Time limit) {
    const sim::Time end = image.board.now() + limit;
    while (!done()) {
      if (image.board.now() >= end || !advance(10 * sim::kMs)) {
        return false;
      }
    }
    return true;
  }

  size_t count(uint16_t opcode, int first_param = -1) {
    size_t n = 0;
    for (const auto& c : image.commands()) {
      n += c.opcode == opcode && (first_param < 0 || (!c.params.empty() && c.params[0] == first_param));
    }
    return n;
  }

  std::string printed() {
    std::fflush(out);
    return std::string(text, size);
  }

  bool logged(const std::string& line) {
    for (const std::string& l : image.board.itm().lines()) {
      if (l == line) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(CommandChannelImageTest, TheHostHearsItsAnswersAndTheLogShowsTheRefusals) {
  command("@3000:GET_APP");
  command("@3010:DISCONNECT");
  command("@3020:CONNECT 112233445566778899AABBCCDDEEFF 0");
  command("@3030:SCAN start -n " + std::string(40, 'N'));
  command("@3040:BROADCAST configure -p hushhush");
  command("@3500:GET_ADDRESS");
  raw_at(3050, {0x11, 0x1D, 7, 0, 'F', 'O', 'O', ' ', 'b', 'a', 'r'});
  raw_at(3060, {0x11, 0xFF, 1, 0, 0x07});
  host.attach(image.board, image.hci, out);
  const sim::RunResult r = image.boot(__Vectors, 4 * sim::kSec);
  ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << sim::to_string(r.reason) << ": " << r.message;
  std::fflush(out);

  // The address the configuration applet read from the controller.
  std::string address;
  for (const std::string& l : image.board.itm().lines()) {
    const std::string head = "CONFIGURATION -> Controller BD Address = 0x";
    if (l.rfind(head, 0) == 0) {
      address = l.substr(head.size());
    }
  }
  ASSERT_EQ(address.size(), 12u);
  EXPECT_EQ(std::string(text, size),
            "host> GET_APP\nhost< EVENT_GET_APP ZELVANE_AUDIO\n"
            "host> DISCONNECT\n"
            "host> CONNECT 112233445566778899AABBCCDDEEFF 0\n"
            "host> SCAN start -n " + std::string(40, 'N') + "\n"
            "host> BROADCAST configure -p hushhush\n"
            "host> GET_ADDRESS\nhost< EVENT_ADDRESS " + address + "\n");

  EXPECT_TRUE(logged("APPLICATION CONTROL -> Received: GET_APP"));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> DISCONNECT refused: no connection index"));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Command refused: word 1 is longer than 19 characters"));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Scan for name: the name is longer than 19 characters"));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Unknown command: FOO..."));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Audio frame of 1 bytes dropped: no sequence number"));
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Received: BROADCAST configure -p "));
  for (const std::string& l : image.board.itm().lines()) {
    EXPECT_EQ(l.find("hushhush"), std::string::npos) << l;
  }
}

TEST_F(CommandChannelImageTest, TheHostHearsOfThePhonesLinkAndEndsIt) {
  host.attach(image.board, image.hci, out);
  ASSERT_EQ(image.boot(__Vectors, 100 * sim::kMs).reason, sim::StopReason::TimeLimit);
  image.place_phone(sim::peers::LeAudioPhone::Config{}, [this] { (void)advance(30 * sim::kMs); });
  // The device advertises once its application has started.
  ASSERT_TRUE(run_until([this] { return count(0x2039, 1) != 0; }, 10 * sim::kSec));
  sim::CommandHost::Command get_app;
  std::string error;
  ASSERT_TRUE(sim::CommandHost::parse("GET_APP", get_app, error));
  host.send(get_app);  // names the channel's interface to the device
  ASSERT_TRUE(advance(30 * sim::kMs));
  image.phone()->connect();
  ASSERT_TRUE(image.phone()->connected());
  ASSERT_TRUE(advance(30 * sim::kMs));
  sim::CommandHost::Command disconnect;
  ASSERT_TRUE(sim::CommandHost::parse("DISCONNECT 0", disconnect, error));
  host.send(disconnect);
  ASSERT_TRUE(run_until([this] { return !image.phone()->connected(); }, 2 * sim::kSec));
  ASSERT_TRUE(advance(30 * sim::kMs));
  EXPECT_EQ(count(0x0406), 1u);
  EXPECT_EQ(printed(),
            "host> GET_APP\nhost< EVENT_GET_APP ZELVANE_AUDIO\n"
            "host< EVENT_CONNECT 0\n"
            "host> DISCONNECT 0\nhost< EVENT_DISCONNECT 0\n");
  EXPECT_TRUE(logged("APPLICATION CONTROL -> Received: DISCONNECT 0"));
}

}  // namespace
