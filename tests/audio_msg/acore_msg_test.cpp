// The acore message format: the sub-block walk that decides whether a
// message is whole, inside its own length only, and the request and response
// headers.
#include <memory>
#include <string>
#include <vector>

#include "acore_msg_builder.h"
#include "acore_msg_helper.h"
#include "aust_port.h"
#include "board_fixture.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::Bytes;
using zv_test::Msg;
using zv_test::words;

class AcoreMsgTest : public zv_test::BoardTest {
 protected:
  void SetUp() override { board.itm().enable_for_test(); }

  // Validates a copy of b in a heap block of exactly its size, so a read past
  // the message is an AddressSanitizer report.
  bool validate(const Bytes& b) {
    bool ok = false;
    run_ok([&] {
      zv_util_stdio_printf_init(zv_hal_itm_print);
      aust_set_log_lvl_mask(127);
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
      std::copy(b.begin(), b.end(), exact.get());
      ok = acore_msg_validate_sb(reinterpret_cast<acore_msg_t*>(exact.get()));
    });
    return ok;
  }
};

TEST_F(AcoreMsgTest, TheWalkAcceptsOnlyBlocksOfFourBytesOrMoreThatFillTheMessageExactly) {
  const Msg two = Msg::ctrl(16).block(0x0098, words({1, 2})).block(0x0010, words({1, 2, 3, 4}));  // 8 + 12
  struct Case {
    const char* what;
    Bytes msg;
    bool valid;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"count 0, 12 bytes", Msg::ctrl(16).bytes(), true, {}},
      {"8 + 12 with pn_length 26", two.bytes(), true, {}},
      {"8 + 12 with pn_length 27", [&] { Bytes b = two.bytes_with(27, 2); b.push_back(0); return b; }(), false,
       {"AcoreHelper: acore_msg_validate_sb total_len 20"}},
      // Blocks of 2 and 6 add up to the 8 bytes after the count, but a block
      // shorter than its own header is never valid.
      {"a block of length 2",
       [] { Bytes b = Msg::ctrl(16).bytes_with(14, 2); zv_test::put16(b, 0x0055); zv_test::put16(b, 2);
            zv_test::put16(b, 0x0056); zv_test::put16(b, 6); zv_test::put16(b, 0); return b; }(),
       false, {"AcoreHelper: acore_msg_validate_sb block 85 length 2 less than 4"}},
      {"a count one past the blocks", two.bytes_with(26, 3), false,
       {"AcoreHelper: acore_msg_validate_sb total_len 20"}},
      {"a count that runs out of message", two.bytes_with(26, 1), false,
       {"AcoreHelper: acore_msg_validate_sb total_len 8"}},
      {"a block length past the message",
       [] { Bytes b = Msg::ctrl(16).bytes_with(10, 1); zv_test::put16(b, 0x0098); zv_test::put16(b, 0xFFF0);
            return b; }(),
       false, {"AcoreHelper: acore_msg_validate_sb total_len 65520"}},
      {"a header shorter than its count", Bytes{0, 4, 12, 0, 0, 4, 16, 2, 1, 27, 0, 0}, false,
       {"AcoreHelper: acore_msg_validate_sb total_len 0"}},
  };
  for (const Case& c : cases) {
    board.itm().clear();
    EXPECT_EQ(validate(c.msg), c.valid) << c.what;
    EXPECT_EQ(board.itm().lines(), c.log) << c.what;
  }
}

TEST_F(AcoreMsgTest, HeadersAreBigEndianAndAResponseSwapsDevicesAndObjectsEvenInPlace) {
  run_ok([] {
    uint8_t req[10];
    acore_msg_fill_req_header(reinterpret_cast<acore_msg_t*>(req), 4, 12, 16, 2, 0x77, 27, 0x0123);
    EXPECT_EQ(Bytes(req, req + 10), (Bytes{0, 4, 12, 0, 0x01, 0x1D, 16, 2, 0x77, 27}));

    // A request from device 12, object 2 to device 4, object 16, with media
    // and reserved bytes that the response echoes; turned around in place.
    uint8_t msg[12] = {0xA5, 4, 12, 0x3C, 0, 6, 16, 2, 0x42, 27, 0, 0};
    auto* m = reinterpret_cast<acore_msg_t*>(msg);
    acore_msg_fill_resp_header(m, 16, 28, m);
    EXPECT_EQ(Bytes(msg, msg + 10), (Bytes{0xA5, 12, 4, 0x3C, 0, 10, 2, 16, 0x42, 28}));

    // The next sub-block lies block_len bytes on, at any alignment.
    uint8_t blocks[13] = {0, 0, 0, 0x98, 0, 9};
    EXPECT_EQ(acore_msg_get_next_sb(blocks + 2), blocks + 11);
  });
}

}  // namespace
