// Opening and closing the I2C bus, the same for the three chip drivers:
// pins, the master's life cycle and its clock, a second open, a module the
// chip does not have, a failed open that releases the master again, and
// every transfer failing while the bus is closed.
#include "devices_fixture.h"
#include "zv_devices_adau1777.h"
#include "zv_devices_ssm6515.h"
#include "zv_devices_tas2560.h"
#include "zv_hal_gpio.h"

namespace {

using zv_test::clock_holders;

struct Driver {
  const char* name;
  uint32_t (*open)(uint32_t, zv_hal_iom_config_t*);
  uint32_t (*close)(uint32_t);
  void** handle;
  uint32_t (*chip_init)(uint8_t);
  uint8_t addr;
};

const Driver kDrivers[] = {
    {"adau1777", zv_devices_adau1777_i2c_init, zv_devices_adau1777_i2c_deinit, &g_adau1777_IOMHandle,
     zv_devices_adau1777_init, 0x3C},
    {"ssm6515", zv_devices_ssm6515_i2c_init, zv_devices_ssm6515_i2c_deinit, &g_ssm6515_IOMHandle,
     zv_devices_ssm6515_init, 0x36},
    {"tas2560", zv_devices_tas2560_i2c_init, zv_devices_tas2560_i2c_deinit, &g_tas2560_IOMHandle,
     zv_devices_tas2560_init, 0x4C},
};

void PrintTo(const Driver& d, std::ostream* os) { *os << d.name; }

class I2cBusTest : public zv_test::DevicesTest, public ::testing::WithParamInterface<Driver> {};

TEST_P(I2cBusTest, OpenAndCloseTheMasterAndItsPins) {
  const Driver& d = GetParam();
  run_ok([&] {
    ASSERT_EQ(*d.handle, nullptr);
    ASSERT_EQ(d.open(1, &cfg), 0u);
    EXPECT_NE(*d.handle, nullptr);
    EXPECT_EQ(gpio.pincfg(8), 0x4201u);
    EXPECT_EQ(gpio.pincfg(9), 0x4201u);
    EXPECT_EQ(iom.reg(ZV_HAL_IOM_SUBMODCTRL) & 0x11u, 0x10u);  // the I2C master, enabled
    EXPECT_EQ(iom.reg(ZV_HAL_IOM_CLKCFG), 0x1D0E2001u);          // 400 kHz
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);

    // Open again: refused, nothing touched.
    void* before = *d.handle;
    EXPECT_EQ(d.open(1, &cfg), 3u);
    EXPECT_EQ(*d.handle, before);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);

    ASSERT_EQ(d.close(1), 0u);
    EXPECT_EQ(*d.handle, nullptr);
    EXPECT_EQ(gpio.pincfg(8), 0x3u);
    EXPECT_EQ(gpio.pincfg(9), 0x3u);
    EXPECT_EQ(iom.reg(ZV_HAL_IOM_SUBMODCTRL) & 0x11u, 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);

    // Closed already: the pins are released again and that is all.
    ASSERT_EQ(zv_hal_gpio_pinconfig(8, zv_hal_gpio_pincfg_t{0x4201u}), 0u);
    EXPECT_EQ(d.close(1), 0u);
    EXPECT_EQ(gpio.pincfg(8), 0x3u);

    // And the bus opens again.
    ASSERT_EQ(d.open(1, &cfg), 0u);
    ASSERT_EQ(d.close(1), 0u);
  });
}

TEST_P(I2cBusTest, AModuleTheChipDoesNotHaveIsOutOfRange) {
  const Driver& d = GetParam();
  run_ok([&] {
    // The chip's I/O masters are 0 to 5.
    for (uint32_t module : {6u, 7u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(module);
      EXPECT_EQ(d.open(module, &cfg), 5u);
      EXPECT_EQ(*d.handle, nullptr);
      EXPECT_EQ(d.close(module), 5u);
    }
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
  });
}

TEST_P(I2cBusTest, AFailedOpenReleasesTheMasterSoThatTheNextOpenWorks) {
  const Driver& d = GetParam();
  run_ok([&] {
    zv_hal_iom_config_t bad = cfg;
    bad.ui32ClockFreq = 200000u;  // no I2C rate of the master
    EXPECT_EQ(d.open(1, &bad), 9u);
    EXPECT_EQ(*d.handle, nullptr);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_EQ(d.open(1, nullptr), 9u);
    EXPECT_EQ(*d.handle, nullptr);

    // Another owner of the module: refused by the master, and left alone.
    void* other = nullptr;
    ASSERT_EQ(zv_hal_iom_initialize(1, &other), 0u);
    EXPECT_EQ(d.open(1, &cfg), 9u);
    EXPECT_EQ(*d.handle, nullptr);
    ASSERT_EQ(zv_hal_iom_uninitialize(other), 0u);

    ASSERT_EQ(d.open(1, &cfg), 0u);
    EXPECT_EQ(d.chip_init(d.addr), 0u);
    ASSERT_EQ(d.close(1), 0u);
  });
}

TEST_P(I2cBusTest, WithTheBusClosedEveryTransferFails) {
  const Driver& d = GetParam();
  run_ok([&] { EXPECT_EQ(d.chip_init(d.addr), 7u); });
  EXPECT_EQ(iom.commands(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, I2cBusTest, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(i.param.name); });

}  // namespace
