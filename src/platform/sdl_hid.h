// SDL2's HID calls behind the shape of SDL3's (SDL_hid_init, SDL_hid_enumerate,
// SDL_hid_open_path, SDL_hid_write, ...), so that a move to SDL3 changes only
// this layer. SDL2 has no bus type in its device information; on Linux it is
// read from the hidraw device's sysfs uevent, whose HID_ID line begins with
// the bus number ("HID_ID=0005:0000054C:000009CC": 0005 Bluetooth, 0003 USB).
//
// HidInit and HidExit belong to one thread (the main thread); an open device
// may be written from another thread while nothing else uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_hid_device_;

namespace hv::sdl {

using HidDevice = SDL_hid_device_;

// SDL3's SDL_hid_bus_type values.
enum class HidBusType : int { Unknown = 0, Usb = 1, Bluetooth = 2 };

struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int interfaceNumber = -1;
  int usagePage = 0;  // 0 where the system does not tell
  int usage = 0;
  HidBusType busType = HidBusType::Unknown;
};

// SDL_hid_init: true on success.
bool HidInit();
// SDL_hid_exit.
void HidExit();
// SDL_hid_enumerate and SDL_hid_free_enumeration: the devices of a vendor
// and product (0 matches any), in SDL's order.
std::vector<HidDeviceInfo> HidEnumerate(std::uint16_t vendorId, std::uint16_t productId);
// SDL_hid_open_path; null on failure (GetError says why).
HidDevice* HidOpenPath(const std::string& path);
// SDL_hid_write: the bytes written, -1 on failure.
int HidWrite(HidDevice* device, std::span<const std::uint8_t> report);
// SDL_hid_close; nothing for null.
void HidClose(HidDevice* device);

// The bus of a uevent text's HID_ID line; Unknown without one.
HidBusType HidBusTypeFromUevent(std::string_view uevent);
// The bus of a device path "/dev/hidrawN", from
// <sysRoot>/class/hidraw/hidrawN/device/uevent; Unknown for other paths or
// when the file cannot be read.
HidBusType HidBusTypeOfPath(const std::string& path, const std::filesystem::path& sysRoot = "/sys");

}  // namespace hv::sdl
