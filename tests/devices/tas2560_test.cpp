// TAS2560 amplifier driver: the configuration table's writes in books and
// pages with its three waits, the presence test, the rate, mute and channel
// lists with the transfers they cost, refusals before any transfer, and the
// command-list walk's special records, counts and failures.
#include "devices_fixture.h"
#include "zv_devices_tas2560.h"

namespace {

using zv_test::RegWrite;
using zv_test::writes_of;

// A write as the amplifier sees it: the bank (book << 8 | page) it landed
// in, its register and its data.
struct BankWrite {
  uint32_t bank;
  uint32_t reg;
  std::vector<uint8_t> data;
  // Compares bank, register and data together, so a right value in the wrong page counts as a
  // difference.
  bool operator==(const BankWrite&) const = default;
};

// Copies the chip's own records into a type that can be compared with an expected list; the order
// of arrival is kept.
std::vector<BankWrite> bank_writes(const sim::Tas2560& chip) {
  std::vector<BankWrite> out;
  for (const auto& w : chip.writes()) {
    out.push_back({w.bank, w.reg, w.data});
  }
  return out;
}

// The three writes that select a book and page, as the chip records them.
std::vector<BankWrite> select(uint32_t from_bank, uint8_t book, uint8_t page) {
  // The book register 0x7F is reached through page 0, so page 0 of the current book is chosen
  // first, then the book, then the page. Each write is recorded in the bank in force before it
  // takes effect. For select(0, 1, 2) that gives register 0x00 in bank 0, 0x7F in bank 0, and 0x00
  // in bank 0x100.
  return {{from_bank, 0x00, {0x00}},
          {sim::Tas2560::bank_of(from_bank >> 8, 0), 0x7F, {book}},
          {sim::Tas2560::bank_of(book, 0), 0x00, {page}}};
}

// The tests reach tas0 at 0x4C and tas1 at 0x4F, both on module 1, which open() must set up before
// any driver call.
class Tas2560Test : public zv_test::DevicesTest {
 protected:
  void open() { ASSERT_EQ(zv_devices_tas2560_i2c_init(1, &cfg), 0u); }
};

TEST_F(Tas2560Test, ConfigurationWritesTheTableWithItsWaits) {
  sim::Time took = 0;
  run_ok([&] {
    open();
    took = elapsed([] { EXPECT_EQ(zv_devices_tas2560_init(0x4C), 0u); });
  });
  std::vector<BankWrite> w = bank_writes(tas0);
  // 205 entries, three of them waits; every write is two bytes.
  ASSERT_EQ(w.size(), 202u);
  for (const BankWrite& b : w) {
    // The second of the two bytes; the first is the register number, which the model keeps apart
    // in reg.
    EXPECT_EQ(b.data.size(), 1u);
  }
  // The table carries its own page and book selections as ordinary entries, so they count among
  // the 202 writes.
  const std::vector<BankWrite> head = {{0, 0x00, {0x00}}, {0, 0x7F, {0x00}}, {0, 0x07, {0x41}},
                                       {0, 0x00, {0x00}}, {0, 0x7F, {0x00}}, {0, 0x07, {0x00}},
                                       {0, 0x00, {0x00}}, {0, 0x7F, {0x00}}, {0, 0x01, {0x01}}};
  EXPECT_EQ(std::vector<BankWrite>(w.begin(), w.begin() + 9), head);
  EXPECT_EQ(w.back(), (BankWrite{0, 0x07, {0x41}}));

  // Settings and coefficients where they belong.
  auto bank = sim::Tas2560::bank_of;
  struct Reg {
    uint32_t bank;
    uint8_t reg;
    std::vector<uint8_t> bytes;
  };
  // Each row lists the bytes expected from reg upwards once the table is done. The first row
  // therefore checks 0x0D for 0x08 and 0x0E for 0x10. These are final values, so where the table
  // writes a register more than once, the last write is the one seen.
  const Reg regs[] = {
      {bank(0, 0), 0x0D, {0x08, 0x10}},
      {bank(0, 0), 0x15, {0x02}},
      {bank(0, 0), 0x09, {0x83}},
      {bank(0, 0), 0x50, {0x31}},
      {bank(0, 0xFD), 0x36, {0xC0}},
      {bank(0, 0), 0x49, {0x0C}},
      {bank(0, 0), 0x02, {0x02}},
      {bank(0, 0x32), 0x28, {0x7F, 0xFB, 0xB5, 0x00, 0x80, 0x04, 0x4C, 0x00, 0x7F, 0xF7, 0x6A, 0x00}},
      {bank(0, 0x32), 0x1C, {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {bank(0, 0x33), 0x18, {0x06, 0x66, 0x66, 0x66}},
      {bank(0, 0x34), 0x34, {0x3A, 0x46, 0x74, 0x00, 0x22, 0xF3, 0x07, 0x00, 0x80, 0x77, 0x61, 0x00,
                             0x22, 0xA7, 0xCC, 0x00, 0x3A, 0x0C, 0x93, 0x00}},
      {bank(0, 0x33), 0x10, {0x75, 0xC2, 0x8E, 0x00, 0x6C, 0x14, 0x79, 0x00}},
      {bank(0, 0x33), 0x20, {0x1E, 0x00, 0x00, 0x00, 0x21, 0x3D, 0x71, 0x00}},
      {bank(0, 0x33), 0x3C, {0x34, 0xAE, 0x14, 0x00}},
      {bank(0, 0x32), 0x3C, {0x3D, 0x99, 0x9A, 0x00, 0x30, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00}},
      {bank(0, 0x32), 0x4C, {0x02, 0x00, 0x00, 0x00}},
      {bank(0, 0x32), 0x54, {0x00, 0x88, 0x40, 0x00, 0x00, 0x06, 0xD3, 0x00}},
      {bank(0, 0x32), 0x60, {0x28, 0x00, 0x00, 0x00}},
      {bank(0, 0x33), 0x40, {0x00, 0x00, 0x00, 0x00}},
      {bank(0, 0x33), 0x64, {0x39, 0x80, 0x00, 0x00}},
  };
  for (const Reg& r : regs) {
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      EXPECT_EQ(tas0.reg(r.reg + i, r.bank), r.bytes[i]) << std::hex << r.bank << ":" << r.reg + i;
    }
  }
  // The coefficient registers are written one entry each, once.
  size_t coef_writes = 0;
  for (const BankWrite& b : w) {
    // The low byte of the bank is the page. Register 0x00 is left out because writes to it select
    // a page and carry no coefficient.
    coef_writes += (b.bank & 0xFF) >= 0x32 && (b.bank & 0xFF) <= 0x34 && b.reg != 0x00 ? 1 : 0;
  }
  // The sum is 124 single-byte writes. A coefficient written twice would leave the final values
  // above unchanged but would raise this count.
  EXPECT_EQ(coef_writes, 12u + 12u + 4u + 20u + 8u + 32u + 9u * 4u);
  // Three 16 ms waits and 202 two-byte writes at 400 kHz.
  EXPECT_GE(took, 48 * sim::kMs);
  // With its address byte, a write takes 27 clocks, about 68 us at 400 kHz, so 202 of them need
  // some 14 ms on top of the 48 ms of waiting.
  EXPECT_LT(took, 80 * sim::kMs);
  EXPECT_TRUE(tas1.writes().empty());
}

TEST_F(Tas2560Test, ConfigurationStopsAtTheFirstFailedWrite) {
  run_ok([&] {
    open();
    tas0.set_present(false);
    EXPECT_EQ(zv_devices_tas2560_init(0x4C), 7u);
    // An absolute count: opening the module makes no transfer of its own, so the single command is
    // the failed first write.
    EXPECT_EQ(iom.commands(), 1u);
    tas0.set_present(true);
    tas0.fail_after(5);
    uint64_t before = iom.commands();
    EXPECT_EQ(zv_devices_tas2560_init(0x4C), 7u);
    // Five writes are answered, the sixth fails and the walk ends there.
    EXPECT_EQ(iom.commands() - before, 6u);
  });
}

TEST_F(Tas2560Test, RateListsCostFourTransfersPerRegister) {
  struct Case {
    uint32_t hz;
    std::vector<std::pair<uint8_t, uint8_t>> regs;
  };
  // 44100 sets one register only and leaves 0x0D and 0x0E as the previous rate had them; the other
  // rates write all three.
  const Case cases[] = {
      {8000, {{0x08, 0x01}, {0x0D, 0x30}, {0x0E, 0x20}}},
      {16000, {{0x08, 0x01}, {0x0D, 0x18}, {0x0E, 0x20}}},
      {44100, {{0x08, 0x11}}},
      {48000, {{0x08, 0x01}, {0x0D, 0x08}, {0x0E, 0x10}}},
  };
  run_ok([&] {
    open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.hz);
      tas1.clear_writes();
      EXPECT_EQ(zv_devices_tas2560_set_sample_rate(0x4F, c.hz), 0u);
      std::vector<BankWrite> expected;
      for (auto [reg, value] : c.regs) {
        // The selection is repeated before every register although the chip is already in book 0,
        // page 0. At 48000 three registers thus cost twelve writes.
        for (const BankWrite& s : select(0, 0, 0)) {
          expected.push_back(s);
        }
        expected.push_back({0, reg, {value}});
      }
      EXPECT_EQ(bank_writes(tas1), expected);
    }
    uint64_t before = iom.commands();
    for (uint32_t hz : {32000u, 0u, 96000u}) {
      EXPECT_EQ(zv_devices_tas2560_set_sample_rate(0x4F, hz), 6u);
    }
    // The count has not moved after three refused rates, 0 among them.
    EXPECT_EQ(iom.commands(), before);
  });
}

TEST_F(Tas2560Test, MuteAndUnmuteWaitTwentyMilliseconds) {
  run_ok([&] {
    open();
    // Only the page register is preset. The call must return to page 0 itself, or its write to
    // 0x07 would land among the coefficients.
    tas0.set_reg(0x00, 0x32);  // left in a coefficient page
    sim::Time took = elapsed([] { EXPECT_EQ(zv_devices_tas2560_set_mute(0x4C, TAS2560_MUTE), 0u); });
    EXPECT_GE(took, 20 * sim::kMs);
    // The four writes need well under 1 ms, so the upper bound leaves room for them but not for a
    // second wait.
    EXPECT_LT(took, 22 * sim::kMs);
    EXPECT_EQ(zv_devices_tas2560_set_mute(0x4C, TAS2560_UNMUTE), 0u);
    uint64_t before = iom.commands();
    // An unknown mute value gives 5, whereas an unsupported rate gives 6.
    EXPECT_EQ(zv_devices_tas2560_set_mute(0x4C, static_cast<zv_devices_tas2560_mute_t>(2)), 5u);
    EXPECT_EQ(iom.commands(), before);
  });
  const std::vector<RegWrite> expected = {{0x00, {0x00}}, {0x7F, {0x00}}, {0x00, {0x00}}, {0x07, {0x01}},
                                          {0x00, {0x00}}, {0x7F, {0x00}}, {0x00, {0x00}}, {0x07, {0x40}}};
  // Compared without banks, since the first write lands in page 0x32 and the others do not.
  EXPECT_EQ(writes_of(tas0), expected);
}

TEST_F(Tas2560Test, ChannelIsWrittenInBookZeroPageZero) {
  run_ok([&] {
    open();
    EXPECT_EQ(zv_devices_tas2560_set_channel(0x4C, TAS2560_LEFT), 0u);
    EXPECT_EQ(zv_devices_tas2560_set_channel(0x4F, TAS2560_RIGHT), 0u);
    EXPECT_EQ(zv_devices_tas2560_set_channel(0x4F, TAS2560_MONO), 0u);
    // A channel call is three selection writes and one value write. Failing after 0, 1, 2 and 3
    // answered transfers covers each of them in turn.
    for (uint64_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      tas0.fail_after(n);
      EXPECT_EQ(zv_devices_tas2560_set_channel(0x4C, TAS2560_LEFT_RIGHT), 7u);
      tas0.set_present(true);
    }
  });
  // Still the value from the successful left call: even with n at 3 the selections pass but the
  // value write is not taken.
  EXPECT_EQ(tas0.reg(0x15), 0);
  EXPECT_EQ(tas1.reg(0x15), 3);
  // Two calls of four writes each; the second leaves the 3 seen above.
  EXPECT_EQ(tas1.writes().size(), 8u);
}

TEST_F(Tas2560Test, ListWalkSpecialRecordsAndCounts) {
  using W = uint32_t;
  struct Case {
    const char* what;
    std::vector<W> list;
    uint32_t result;
    std::vector<BankWrite> writes;
    sim::Time at_least;
  };
  const W end = TAS2560_LIST_END, wait = TAS2560_LIST_DELAY, skip = TAS2560_LIST_SKIP;
  auto bank = sim::Tas2560::bank_of;
  // Expected writes start from bank 0, the state in which the loop below puts the chip before each
  // row.
  auto with_select = [&](uint8_t book, uint8_t page, BankWrite w) {
    std::vector<BankWrite> v = select(0, book, page);
    v.push_back(w);
    return v;
  };
  // A record is a register word, a count and that many data words; skip and wait records have the
  // same layout. A count of 0 is an error at the end of a list but is passed over when another
  // register follows. The count of 129 is met only when the walk gets there, so the record before
  // it has already been written.
  const Case cases[] = {
      {"empty", {end, end}, 0u, {}, 0},
      {"skip and wait", {skip, 2, 0x11, 0x22, wait, 1, 5, end, end}, 0u, {}, 5 * sim::kMs},
      {"book 1 page 2",
       {TAS2560_REG(1, 2, 0x44), 1, 0x5A, end, end},
       0u,
       with_select(1, 2, {bank(1, 2), 0x44, {0x5A}}),
       0},
      {"three words, one byte each from the low bits",
       {TAS2560_REG(0, 0x33, 0x10), 3, 0x1AB, 0xCD, 0xFFFFFF01, end, end},
       0u,
       with_select(0, 0x33, {bank(0, 0x33), 0x10, {0xAB, 0xCD, 0x01}}),
       0},
      {"count 0 last", {TAS2560_REG(0, 0, 0x07), 0, end, end}, 6u, {}, 0},
      {"count 0 then a register",
       {TAS2560_REG(0, 0, 0x07), 0, TAS2560_REG(0, 0, 0x08), 1, 0x01, end, end},
       0u,
       with_select(0, 0, {0, 0x08, {0x01}}),
       0},
      {"count 129 after a register",
       {TAS2560_REG(0, 0, 0x08), 1, 0x01, TAS2560_REG(0, 0, 0x07), 129, end, end},
       5u,
       with_select(0, 0, {0, 0x08, {0x01}}),
       0},
  };
  run_ok([&] {
    open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      tas0.set_reg(0x00, 0);
      tas0.set_reg(0x7F, 0);
      // An earlier row may leave another bank selected, as book 1 page 2 does. This call brings
      // the chip back through the driver, and the log is cleared only afterwards.
      ASSERT_EQ(zv_devices_tas2560_set_channel(0x4C, TAS2560_MONO), 0u);  // book 0, page 0
      tas0.clear_writes();
      sim::Time took = elapsed([&] { EXPECT_EQ(tas2560_load_data(0x4C, c.list.data()), c.result); });
      EXPECT_EQ(bank_writes(tas0), c.writes);
      // The busy-wait leaves out the cycles of its own call.
      EXPECT_GE(took + 1 * sim::kUs, c.at_least);
    }
  });
}

TEST_F(Tas2560Test, ListWalkAndWritesFailWithTheTransfer) {
  run_ok([&] {
    open();
    const uint32_t list[] = {TAS2560_REG(0, 0, 0x08), 1, 0x01, TAS2560_REG(0, 0, 0x0D), 1, 0x08,
                             TAS2560_LIST_END, TAS2560_LIST_END};
    // One register record costs four transfers, so 0 and 2 fail in the first selection, 3 at the
    // first value and 6 in the selection for the second register.
    for (uint64_t n : {0u, 2u, 3u, 6u}) {
      SCOPED_TRACE(n);
      tas0.fail_after(n);
      EXPECT_EQ(tas2560_load_data(0x4C, list), 7u);
      tas0.set_present(true);
    }
    uint8_t b = 1;
    // Null data and a zero length give 1, distinct from the 7 of a failed transfer; the chip is
    // present for both calls.
    EXPECT_EQ(tas2560_write(0x4C, 0x07, nullptr, 1), 1u);
    EXPECT_EQ(tas2560_write(0x4C, 0x07, &b, 0), 1u);
    tas0.set_present(false);
    EXPECT_EQ(tas2560_write(0x4C, 0x07, &b, 1), 7u);
    // Arbitration is lost for one transfer only: the next write returns 7 and the same call after
    // it returns 0.
    iom.lose_arbitration();
    tas0.set_present(true);
    EXPECT_EQ(tas2560_write(0x4C, 0x07, &b, 1), 7u);
    EXPECT_EQ(tas2560_write(0x4C, 0x07, &b, 1), 0u);
  });
}

}  // namespace
