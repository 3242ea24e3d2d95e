// The volatile bond data provider: records per peer identity in the
// profile heap, loads per connection or for every peer, the delete rules.
#include <string>
#include <vector>

#include "board_fixture.h"
#include "bond_data_prov_volatile.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "utils.h"

namespace {

// One call of the load callback, kept by value so a test can check it after the provider's buffer
// is gone.
struct Answer {
    uint16_t component_id;
    uint16_t type;
    uint8_t conidx;
    bool found;
    std::vector<uint8_t> data;
};
std::vector<Answer> g_answers;

// Runs inside prov.load() and appends one Answer for each call. A null p_data with a non-zero
// length gives a zero-filled vector of that length, so the reported length still shows in
// data.size().
void cb_data(uint16_t component_id, uint16_t type, uint8_t conidx, bool found, uint16_t length, const void* p_data)
{
    const uint8_t* p = static_cast<const uint8_t*>(p_data);
    g_answers.push_back({component_id, type, conidx, found, p != nullptr ? std::vector<uint8_t>(p, p + length)
                                                                         : std::vector<uint8_t>(length)});
}

// Two registered components, so the tests can tell what is private to a component (records) from
// what is shared (the peer's device).
constexpr uint16_t kSecurity = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_SECURITY);
constexpr uint16_t kUnicast = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_AUDIO_UNICAST_SERVER);
constexpr uint16_t kRecord = 1;

// The first address byte differs between kA, kB, kC and kD because store_tag() uses it as the
// record's content: 0xC0 in a result means kC's record.
const gap_bdaddr_t kA = {{0xA0, 1, 2, 3, 4, 5}, GAP_ADDR_PUBLIC};
const gap_bdaddr_t kB = {{0xB0, 1, 2, 3, 4, 5}, GAP_ADDR_PUBLIC};
const gap_bdaddr_t kC = {{0xC0, 1, 2, 3, 4, 5}, GAP_ADDR_RAND};
const gap_bdaddr_t kD = {{0xD0, 1, 2, 3, 4, 5}, GAP_ADDR_PUBLIC};
// The same address as kB of the other type: another device.
const gap_bdaddr_t kBRandom = {{0xB0, 1, 2, 3, 4, 5}, GAP_ADDR_RAND};

const bond_data_prov_intf_t& prov = bond_data_prov_volatile_intf;

class BondDataTest : public zv_test::BoardTest {
 protected:
  // Gives the body a fresh start: the heaps and the peer table are initialised before the provider
  // is configured, and the callbacks are registered last because configuring starts the provider
  // without registrations. A test may call it several times, as the delete cases do.
  void run(std::function<void()> body)
  {
      run_ok([body] {
          g_answers.clear();
          ke_mem_init();
          utils_init();
          bond_data_prov_volatile_mediator_intf.configure(nullptr, nullptr);
          prov.registrate(kSecurity, cb_data);
          prov.registrate(kUnicast, cb_data);
          body();
      });
  }

  // Links a connection index to an identity. Stores name the peer by identity but loads name it by
  // conidx, so a per-connection load finds a record only after this call.
  static void peer(uint8_t conidx, const gap_bdaddr_t& addr)
  {
      gap_addr_t a;
      memcpy(a.addr, addr.addr, GAP_BD_ADDR_LEN);
      utils_add_peer(conidx, &a, addr.addr_type, true);
  }

  // Stores the one-byte record kRecord naming the device.
  static void store_tag(const gap_bdaddr_t& addr)
  {
      // kB and kBRandom would both give 0xB0, so tags() could not tell those two apart.
      const uint8_t tag = addr.addr[0];
      prov.store(kSecurity, kRecord, &addr, 1, &tag);
  }

  // The devices that hold a tag record, in list order.
  static std::vector<uint8_t> tags()
  {
      // Discards the answers collected so far; a test that still needs them must read them first.
      // Devices without a kRecord answer with found = false and are skipped, as are records that
      // are not exactly one byte long.
      g_answers.clear();
      prov.load(kSecurity, kRecord, BOND_DATA_PROV_CONIDX_ALL);
      std::vector<uint8_t> t;
      for (const Answer& a : g_answers) {
          EXPECT_EQ(BOND_DATA_PROV_CONIDX_ALL, a.conidx);
          if (a.found && a.data.size() == 1) {
              t.push_back(a.data[0]);
          }
      }
      return t;
  }

  // Expects exactly one answer, delivered before load() returns. With none it records a failure
  // and returns an empty Answer, whose found is false, instead of reading past the vector.
  static Answer load_one(uint16_t component_id, uint16_t type, uint8_t conidx)
  {
      g_answers.clear();
      prov.load(component_id, type, conidx);
      EXPECT_EQ(1u, g_answers.size());
      return g_answers.empty() ? Answer{} : g_answers[0];
  }
};

TEST_F(BondDataTest, AComponentThatDidNotRegisterIsNotServed)
{
    run([] {
        // run() registers only kSecurity and kUnicast, so this id has no callback and both its
        // stores and its loads must be ignored.
        const uint16_t stranger = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_LE_CONNECTION);
        peer(0, kA);
        const uint8_t data[4] = {1, 2, 3, 4};
        prov.store(stranger, kRecord, &kA, sizeof data, data);
        prov.load(stranger, kRecord, 0);
        prov.load(stranger, BOND_DATA_TYPE_ALL, BOND_DATA_PROV_CONIDX_ALL);
        EXPECT_TRUE(g_answers.empty());
        // Its store made no device.
        EXPECT_FALSE(load_one(kSecurity, BOND_DATA_TYPE_ALL, 0).found);
        // Asking about every peer while none is stored gets no answer.
        g_answers.clear();
        // A load for all peers answers per stored device, so an empty table means no callback at
        // all, unlike a load for one conidx, which answers with found = false.
        prov.load(kSecurity, BOND_DATA_TYPE_ALL, BOND_DATA_PROV_CONIDX_ALL);
        EXPECT_TRUE(g_answers.empty());
    });
}

TEST_F(BondDataTest, ARecordIsLoadedBackForTheConnectionOfItsPeer)
{
    run([] {
        peer(0, kA);
        peer(1, kB);  // connected, nothing stored
        // 24 distinct bytes, 0x40 to 0x57, so a shifted or truncated copy would not compare equal.
        std::vector<uint8_t> ltk(24);
        for (size_t i = 0; i < ltk.size(); i++) {
            ltk[i] = (uint8_t)(0x40 + i);
        }
        prov.store(kSecurity, kRecord, &kA, (uint16_t)ltk.size(), ltk.data());

        Answer a = load_one(kSecurity, kRecord, 0);
        EXPECT_EQ(kSecurity, a.component_id);
        EXPECT_EQ(kRecord, a.type);
        EXPECT_EQ(0, a.conidx);
        EXPECT_TRUE(a.found);
        EXPECT_EQ(ltk, a.data);
        // Records are private to their component and type.
        EXPECT_FALSE(load_one(kSecurity, 2, 0).found);
        EXPECT_FALSE(load_one(kUnicast, kRecord, 0).found);
        // Does the peer exist at all: only the one with a device.
        a = load_one(kUnicast, BOND_DATA_TYPE_ALL, 0);
        // kUnicast stored nothing, yet gets found = true: BOND_DATA_TYPE_ALL asks about the
        // device, which the components share, and carries no data.
        EXPECT_TRUE(a.found);
        EXPECT_TRUE(a.data.empty());
        EXPECT_FALSE(load_one(kSecurity, BOND_DATA_TYPE_ALL, 1).found);
        EXPECT_FALSE(load_one(kSecurity, BOND_DATA_TYPE_ALL, 2).found);  // no connection
        // The identity is all seven bytes.
        peer(3, kBRandom);
        // Gives kB its first record. Connection 3 has the same six address bytes but the random
        // type, so it must still find nothing, while connection 1 now does.
        prov.store(kSecurity, kRecord, &kB, 1, ltk.data());
        EXPECT_FALSE(load_one(kSecurity, kRecord, 3).found);
        EXPECT_TRUE(load_one(kSecurity, kRecord, 1).found);
    });
}

TEST_F(BondDataTest, AFourthPeerIsNotStoredAndTheThreeKeepWorking)
{
    run([] {
        store_tag(kA);
        store_tag(kB);
        store_tag(kC);
        // Taken with three devices stored, so a refused fourth that left a partial allocation
        // behind would show as a higher figure.
        const uint32_t used = ke_mem_used(KE_MEM_PROFILE);
        store_tag(kD);
        EXPECT_EQ(used, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xB0, 0xC0}), tags());
        const uint8_t more[2] = {7, 8};
        // A full table refuses only new devices; one already stored still takes records, here from
        // another component.
        prov.store(kUnicast, 5, &kB, sizeof more, more);
        peer(0, kB);
        EXPECT_EQ((std::vector<uint8_t>{7, 8}), load_one(kUnicast, 5, 0).data);
    });
}

TEST_F(BondDataTest, AShorterRecordReusesItsPlaceAndALongerOneReplacesIt)
{
    run([] {
        peer(0, kA);
        const std::vector<uint8_t> long_data(24, 0x55);
        const uint8_t short_data[2] = {1, 2};
        prov.store(kSecurity, kRecord, &kA, (uint16_t)long_data.size(), long_data.data());
        // The figure for a 24-byte record. It must not change when 2 bytes are written into the
        // same place, nor after the later replacement by 24 bytes, where a record not freed would
        // raise it.
        const uint32_t used = ke_mem_used(KE_MEM_PROFILE);
        prov.store(kSecurity, kRecord, &kA, sizeof short_data, short_data);
        EXPECT_EQ(used, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ((std::vector<uint8_t>{1, 2}), load_one(kSecurity, kRecord, 0).data);
        // 24 bytes over a record now 2 long: a new record, the old one freed.
        prov.store(kSecurity, kRecord, &kA, (uint16_t)long_data.size(), long_data.data());
        EXPECT_EQ(used, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ(long_data, load_one(kSecurity, kRecord, 0).data);
    });
}

TEST_F(BondDataTest, AStoreThatCannotBeDoneKeepsWhatWasStored)
{
    run([] {
        peer(0, kA);
        const uint8_t old_data[2] = {0x0A, 0x0B};
        prov.store(kSecurity, kRecord, &kA, sizeof old_data, old_data);
        // Both rejected stores must leave this figure as it is, so they may neither allocate nor
        // free before checking their arguments.
        const uint32_t used = ke_mem_used(KE_MEM_PROFILE);

        // No identity, or a length without its bytes.
        prov.store(kSecurity, kRecord, nullptr, sizeof old_data, old_data);
        prov.store(kSecurity, kRecord, &kA, 16, nullptr);
        EXPECT_EQ(used, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x0B}), load_one(kSecurity, kRecord, 0).data);

        // A longer record while the heap is exhausted: the old one stays.
        std::vector<void*> held;
        // Takes 8-byte blocks until the heap returns null, so not even small gaps remain for the
        // stores below.
        while (void* p = ke_malloc_user(8, KE_MEM_PROFILE)) {
            held.push_back(p);
        }
        const std::vector<uint8_t> longer(32, 0xEE);
        prov.store(kSecurity, kRecord, &kA, (uint16_t)longer.size(), longer.data());
        // Holds only if the new record is allocated before the old one is released.
        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x0B}), load_one(kSecurity, kRecord, 0).data);
        // A new peer's device cannot be made either: nothing appears.
        store_tag(kB);
        // Empty although kA still has its record: that one is 2 bytes long and tags() counts only
        // one-byte records.
        EXPECT_EQ((std::vector<uint8_t>{}), tags());
        for (void* p : held) {
            ke_free(p);
        }
        // The same store succeeds once the blocks are freed, so the earlier refusal came from the
        // full heap and not from the arguments.
        prov.store(kSecurity, kRecord, &kA, (uint16_t)longer.size(), longer.data());
        EXPECT_EQ(longer, load_one(kSecurity, kRecord, 0).data);
    });
}

TEST_F(BondDataTest, AskingAboutEveryPeerAnswersOncePerDevice)
{
    run([] {
        store_tag(kA);
        const uint8_t other[1] = {9};
        prov.store(kUnicast, 3, &kB, sizeof other, other);
        g_answers.clear();
        prov.load(kUnicast, BOND_DATA_TYPE_ALL, BOND_DATA_PROV_CONIDX_ALL);
        ASSERT_EQ(2u, g_answers.size());
        EXPECT_TRUE(g_answers[0].found && g_answers[1].found);
        g_answers.clear();
        prov.load(kUnicast, 3, BOND_DATA_PROV_CONIDX_ALL);
        ASSERT_EQ(2u, g_answers.size());
        // Answers follow the order of storing: kA first, which has a device but no record of type
        // 3 for kUnicast, then kB, which has it.
        EXPECT_FALSE(g_answers[0].found);
        EXPECT_TRUE(g_answers[1].found);
        EXPECT_EQ((std::vector<uint8_t>{9}), g_answers[1].data);
    });
}

// Devices A, B, C stored; conidx 0 is B's link, 1 a link of D (no device), 2
// no link at all.
struct DeleteCase {
    // Names the failing row in the test output, since all rows share the same checks.
    const char* name;
    uint16_t control;
    uint8_t conidx;
    // Read only for the delete by identity, where conidx is ignored; null in the rows that delete
    // by connection.
    const gap_bdaddr_t* p_identity;
    bool all_but;
    // The tags expected to remain, in list order.
    std::vector<uint8_t> left;
};

TEST_F(BondDataTest, DeletesByConnectionAndByIdentity)
{
    // When the connection or identity matches no device, a plain delete removes nothing, while
    // all_but spares nothing and empties the table. For conidx 0, which is kB's link, the plain
    // delete leaves 0xA0 and 0xC0, and all_but leaves 0xB0.
    const std::vector<DeleteCase> cases = {
        {"every device", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 0xFF, nullptr, false, {}},
        {"every device (all_but ignored)", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 0xFF, nullptr, true, {}},
        {"the peer's device", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 0, nullptr, false, {0xA0, 0xC0}},
        {"all but the peer's", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 0, nullptr, true, {0xB0}},
        {"a peer without a device", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 1, nullptr, false, {0xA0, 0xB0, 0xC0}},
        {"all but a peer without a device", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 1, nullptr, true, {}},
        {"no connection", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 2, nullptr, false, {0xA0, 0xB0, 0xC0}},
        {"all but no connection", BOND_DATA_PROV_CONTROL_DELETE_CONIDX, 2, nullptr, true, {}},
        {"an identity", BOND_DATA_PROV_CONTROL_DELETE_IDENTITY, 0, &kC, false, {0xA0, 0xB0}},
        {"all but an identity", BOND_DATA_PROV_CONTROL_DELETE_IDENTITY, 0, &kA, true, {0xA0}},
        {"an unknown identity", BOND_DATA_PROV_CONTROL_DELETE_IDENTITY, 0, &kD, false, {0xA0, 0xB0, 0xC0}},
        {"all but an unknown identity", BOND_DATA_PROV_CONTROL_DELETE_IDENTITY, 0, &kD, true, {}},
    };
    for (const DeleteCase& c : cases) {
        run([&c] {
            // Measured after run() has registered the callbacks, so whatever the registrations
            // occupy is not mistaken for a leaked device.
            const uint32_t empty = ke_mem_used(KE_MEM_PROFILE);
            store_tag(kA);
            store_tag(kB);
            store_tag(kC);
            peer(0, kB);
            peer(1, kD);
            if (c.control == BOND_DATA_PROV_CONTROL_DELETE_CONIDX) {
                const bond_data_prov_control_delete_conidx_t del = {c.conidx, c.all_but};
                bond_data_prov_volatile_mediator_intf.control(c.control, &del);
            } else {
                const bond_data_prov_control_delete_identity_t del = {*c.p_identity, c.all_but};
                bond_data_prov_volatile_mediator_intf.control(c.control, &del);
            }
            EXPECT_EQ(c.left, tags()) << c.name;
            if (c.left.empty()) {
                // Every device and record went back to the heap.
                EXPECT_EQ(empty, ke_mem_used(KE_MEM_PROFILE)) << c.name;
            }
        });
    }
}

// Filled by the fake input provider below. run() does not reset them, so the check for nullptr
// relies on no earlier test having bound an input provider.
input_prov_cb_input g_input_cb;
uint16_t g_input_id;

TEST_F(BondDataTest, TheDeleteInputOfTheBoundInputProviderClearsTheTable)
{
    run([] {
        // Static, so the interface outlives the bind call. Its lambda has no captures, as a plain
        // function pointer requires, and therefore hands the callback over through the globals.
        static const input_prov_intf_t input = {
            [](uint16_t component_id, input_prov_cb_input cb) {
                g_input_id = component_id;
                g_input_cb = cb;
            },
            nullptr};
        // Only an input provider is bound.
        bond_data_prov_volatile_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &input);
        EXPECT_EQ(nullptr, g_input_cb);
        bond_data_prov_volatile_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &input);
        EXPECT_EQ(BOND_DATA_PROV_VOLATILE_ID, g_input_id);
        ASSERT_NE(nullptr, g_input_cb);
        store_tag(kA);
        store_tag(kB);
        // This input type must leave the table alone; only INPUT_TYPE_DELETE_BOND_DATA deletes.
        g_input_cb(INPUT_TYPE_CLEAR_BOND_DATA, nullptr);
        EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xB0}), tags());
        const input_prov_delete_bond_data_t del = {0, 0};
        g_input_cb(INPUT_TYPE_DELETE_BOND_DATA, &del);
        EXPECT_EQ((std::vector<uint8_t>{}), tags());
    });
}

TEST_F(BondDataTest, TheProfileHeapsResetForgetsEveryBondAndRegistration)
{
    run([] {
        store_tag(kA);
        // What the radio recovery does to the provider.
        app_rwip_profile_heap_reset();
        // Must follow the heap reset, because the provider's devices and registrations lived in
        // that heap.
        bond_data_prov_volatile_mediator_intf.configure(nullptr, nullptr);
        g_answers.clear();
        // Not even a found = false answer arrives, as the registration is gone too.
        prov.load(kSecurity, kRecord, BOND_DATA_PROV_CONIDX_ALL);
        EXPECT_TRUE(g_answers.empty());
        // Without registering again, an empty tags() would only show that there is no callback;
        // with it, the result proves that kA's record is gone.
        prov.registrate(kSecurity, cb_data);
        EXPECT_EQ((std::vector<uint8_t>{}), tags());
    });
}

}  // namespace
