// The image board's command host: what it takes from the command line, when
// it sends, and how it prints what the device sends on the channel.
#include "sim/image/command_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/models/hci_controller.h"
#include "sim/models/mailbox.h"
#include "sim/models/power.h"
#include "sim/models/radio_core.h"

namespace {

using sim::CommandHost;

// at_boot, at and id are compared only when ok is true, and error only when it is false.
struct ParseCase {
  const char* spec;
  bool ok;
  bool at_boot;
  sim::Time at;
  uint8_t id;
  const char* error;  // part of the reason
};

TEST(CommandHostTest, ParsesBootAndTimedCommandsAndSaysWhyOthersAreNot) {
  // Starts with a valid command name, so length is the only ground for refusal. It must outlive
  // cases, which keeps a pointer into it.
  const std::string overlong = "GET_APP " + std::string(CommandHost::kMaxText, 'x');
  // Time 0 is still a timed command: "@0:EXIT" has at_boot false, so at alone cannot tell the two
  // kinds apart. Names are case-sensitive, as "get_app" shows.
  const ParseCase cases[] = {
      {"GET_APP", true, true, 0, 12, ""},
      {"DISCONNECT 0", true, true, 0, 2, ""},
      {"@1500:SCAN start -n AB", true, false, 1500 * sim::kMs, 0, ""},
      {"@0:EXIT", true, false, 0, 28, ""},
      {"@x:GET_APP", false, false, 0, 0, "@MS:TEXT"},
      {"@15GET_APP", false, false, 0, 0, "@MS:TEXT"},
      {"@:GET_APP", false, false, 0, 0, "@MS:TEXT"},
      {"get_app", false, false, 0, 0, "no command named \"get_app\""},
      {"", false, false, 0, 0, "no command named \"\""},
      {overlong.c_str(), false, false, 0, 0, "longer than 684 characters"},
  };
  for (const ParseCase& c : cases) {
    CommandHost::Command out;
    std::string error;
    ASSERT_EQ(CommandHost::parse(c.spec, out, error), c.ok) << c.spec;
    if (c.ok) {
      EXPECT_EQ(out.at_boot, c.at_boot) << c.spec;
      EXPECT_EQ(out.at, c.at) << c.spec;
      EXPECT_EQ(out.id, c.id) << c.spec;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.spec << ": " << error;
    }
  }
  EXPECT_EQ(CommandHost::event_name(1), "EVENT_CONNECT");
  EXPECT_EQ(CommandHost::event_name(10), "EVENT_ADDRESS");
  // A number without a name falls back to the number itself.
  EXPECT_EQ(CommandHost::event_name(42), "EVENT_42");
}

TEST(CommandHostTest, TakesItsOptionsAndACommandFileWithCommentsAndBlankLines) {
  const std::string path = ::testing::TempDir() + "commands.txt";
  {
    // The inner scope closes the stream, so the text is on disk before the host reads the file.
    std::ofstream f(path);
    f << "# a session\r\nGET_APP\r\n\n   \n@2500:DISCONNECT 0\n";
  }
  const char* argv[] = {"image", "--command", "GET_ADDRESS", "--commands", path.c_str(), "--time-ms",
                        "5",     "--commands", "/no/such/file", "--command"};
  const int argc = sizeof argv / sizeof argv[0];
  CommandHost host;
  std::string error;
  int i = 1;
  // 1 means the option was taken, with i left on its value so that the caller's own increment
  // moves past it. 0 means the option belongs to someone else and i is untouched; -1 is an error
  // with the reason in error.
  EXPECT_EQ(host.take_option(argc, const_cast<char**>(argv), i, error), 1);
  EXPECT_EQ(i, 2);
  i = 3;
  EXPECT_EQ(host.take_option(argc, const_cast<char**>(argv), i, error), 1);
  EXPECT_EQ(i, 4);
  i = 5;
  EXPECT_EQ(host.take_option(argc, const_cast<char**>(argv), i, error), 0);
  EXPECT_EQ(i, 5);
  i = 7;
  EXPECT_EQ(host.take_option(argc, const_cast<char**>(argv), i, error), -1);
  EXPECT_NE(error.find("cannot read /no/such/file"), std::string::npos);
  // The last argument, so there is no value to read after it.
  i = 9;
  EXPECT_EQ(host.take_option(argc, const_cast<char**>(argv), i, error), -1);
  EXPECT_EQ(error, "--command needs a value");
  EXPECT_FALSE(host.empty());
}

// The host on a controller model: nothing leaves before the host stack's
// first command; then the boot commands in order, the timed ones at their
// time, all at least the spacing apart; and the device's frames printed.
TEST(CommandHostTest, SendsOnceTheChannelIsUpInOrderAndPrintsTheEvents) {
  sim::Board board;
  sim::PowerControl& power = board.add<sim::PowerControl>(board);
  sim::Mailbox& mailbox = board.add<sim::Mailbox>(board);
  sim::RadioCore& radio = board.add<sim::RadioCore>(board, power, mailbox);
  sim::HciControllerModel hci(board, radio);
  char* text = nullptr;
  size_t size = 0;
  // The stream's buffer and size are valid only after a flush or close, and the buffer is the
  // caller's to free.
  std::FILE* out = open_memstream(&text, &size);
  CommandHost host;
  // Timed commands are mixed with boot commands and given latest first, so the order sent cannot
  // simply be the order given.
  const char* argv[] = {"image", "--command", "@3:MUTE", "--command", "GET_APP", "--command", "@1:UNMUTE",
                        "--command", "GET_ADDRESS"};
  for (int i = 1; i < 9; i++) {
    std::string error;
    ASSERT_EQ(host.take_option(9, const_cast<char**>(argv), i, error), 1) << error;
  }
  host.attach(board, hci, out);
  // Goes well past the due times of 1 and 3 ms while the channel is still down, so both timed
  // commands are overdue when it opens.
  board.clock().advance_to(10 * sim::kMs);
  EXPECT_TRUE(host.sent().empty());
  // The host stack's first command: HCI Reset.
  hci.on_h4({0x01, 0x03, 0x0C, 0x00});
  std::vector<sim::Time> times;
  // Steps by 100 us and stamps each newly sent command with the step that revealed it, keeping
  // times parallel to sent(). The first step does not move the clock, so it catches a command sent
  // at once on the reset.
  for (sim::Time t = 10 * sim::kMs; t <= 20 * sim::kMs; t += 100 * sim::kUs) {
    board.clock().advance_to(t);
    while (times.size() < host.sent().size()) {
      times.push_back(t);
    }
  }
  ASSERT_EQ(host.sent().size(), 4u);
  // Channel byte, command id, length as two little-endian bytes, then the text without a
  // terminator: 4 + 7 = 11 bytes.
  EXPECT_EQ(host.sent()[0], (std::vector<uint8_t>{0x11, 12, 7, 0, 'G', 'E', 'T', '_', 'A', 'P', 'P'}));
  EXPECT_EQ(host.sent()[1][1], 25);  // GET_ADDRESS
  EXPECT_EQ(host.sent()[2][1], 19);  // UNMUTE, due at 1 ms, sent in its turn
  EXPECT_EQ(host.sent()[3][1], 18);  // MUTE
  // The backlog leaves 1 ms apart, though both timed commands were due long before.
  EXPECT_EQ(times, (std::vector<sim::Time>{10 * sim::kMs, 11 * sim::kMs, 12 * sim::kMs, 13 * sim::kMs}));
  // What the device sends on the channel.
  hci.on_h4({0x11, 1, 1, 0, '0'});
  // With no payload, the name is printed with nothing after it.
  hci.on_h4({0x11, 6, 0, 0});
  // This event's payload is printed as hex digits, not as text.
  hci.on_h4({0x11, 7, 3, 0, 0x01, 0xAB, 0xFF});
  // The length field says 5 but one byte follows; the byte is still printed, with a note.
  hci.on_h4({0x11, 6, 5, 0, 'a'});
  // Too short for the four-byte header, yet reported and not dropped.
  hci.on_h4({0x11, 4});
  // Adds nothing to the output, so six frames give five "host<" lines.
  hci.on_h4({0x10, 1, 0, 0});  // another channel
  // Must come before text and size are read, because closing brings them up to date.
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_EQ(printed,
            "host> GET_APP\nhost> GET_ADDRESS\nhost> UNMUTE\nhost> MUTE\n"
            "host< EVENT_CONNECT 0\n"
            "host< EVENT_GET_APP\n"
            "host< EVENT_AUDIO_DATA 01abff\n"
            "host< EVENT_GET_APP a (length field disagrees with the frame)\n"
            "host< (frame of 2 bytes, shorter than its header)\n");
}

}  // namespace
