/*
 * Checks how the bus of a HID device is told from the HID_ID line of its uevent text, first on
 * plain strings, then from a device path looked up below a scratch folder in place of the sysfs
 * root.
 */
#include "platform/sdl_hid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/common/scratch.h"

namespace hv::sdl {
namespace {

TEST(SdlHidTest, BusTypeFromUevent) {
  struct Case {
    const char* text;
    HidBusType bus;
  };
  // The hex field before the first colon decides: 0005 is Bluetooth, 0003 USB. Nine digits are
  // refused even though 000000005 still has the value 5.
  const Case cases[] = {
      {"DRIVER=playstation\nHID_ID=0005:0000054C:000009CC\nHID_NAME=Wireless Controller\n", HidBusType::Bluetooth},
      {"HID_ID=0003:0000054C:00000CE6", HidBusType::Usb},
      {"HID_ID=0018:000004F3:00003087\n", HidBusType::Unknown},  // I2C
      {"HID_NAME=x\n", HidBusType::Unknown},
      {"HID_ID=:0000054C\n", HidBusType::Unknown},
      {"HID_ID=00x5:0000054C\n", HidBusType::Unknown},
      {"HID_ID=000000005:0\n", HidBusType::Unknown},  // more than 8 digits
      {"XHID_ID=0005:0\n", HidBusType::Unknown},
      {"", HidBusType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(HidBusTypeFromUevent(c.text), c.bus) << c.text;
}

TEST(SdlHidTest, BusTypeOfPathReadsTheHidrawUevent) {
  test::ScratchDir sys;
  const auto dir = sys / "class/hidraw/hidraw3/device";
  std::filesystem::create_directories(dir);
  test::WriteFileText(dir / "uevent", "HID_ID=0005:0000054C:000005C4\n");
  EXPECT_EQ(HidBusTypeOfPath("/dev/hidraw3", sys.path()), HidBusType::Bluetooth);
  EXPECT_EQ(HidBusTypeOfPath("/dev/hidraw4", sys.path()), HidBusType::Unknown);  // no such device
  EXPECT_EQ(HidBusTypeOfPath("/dev/hidraw", sys.path()), HidBusType::Unknown);
  // hidraw3 has a readable uevent here, so Unknown shows that a longer path is not cut down to
  // that name.
  EXPECT_EQ(HidBusTypeOfPath("/dev/hidraw3/../x", sys.path()), HidBusType::Unknown);
  EXPECT_EQ(HidBusTypeOfPath("1-2:1.0", sys.path()), HidBusType::Unknown);  // a libusb path
}

}  // namespace
}  // namespace hv::sdl
