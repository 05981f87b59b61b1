/*
 * Lists, opens and writes HID devices through SDL and works out the bus type itself. HidEnumerate
 * copies SDL's linked list into plain values and sends each path to HidBusTypeOfPath, which reads
 * the device's uevent from sysfs and hands the text to HidBusTypeFromUevent. That parser touches
 * no files, so it works on text from anywhere. Whatever goes wrong on the way to a bus type ends
 * as Unknown, not as an error.
 */
#include "platform/sdl_hid.h"

#include <SDL.h>
#include <SDL_hidapi.h>

#include <fstream>

namespace hv::sdl {

bool HidInit() { return SDL_hid_init() == 0; }

void HidExit() { SDL_hid_exit(); }

std::vector<HidDeviceInfo> HidEnumerate(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<HidDeviceInfo> out;
  SDL_hid_device_info* list = SDL_hid_enumerate(vendorId, productId);
  for (const SDL_hid_device_info* d = list; d; d = d->next) {
    HidDeviceInfo info;
    info.path = d->path ? d->path : "";
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.interfaceNumber = d->interface_number;
    info.usagePage = d->usage_page;
    info.usage = d->usage;
    info.busType = HidBusTypeOfPath(info.path);
    out.push_back(std::move(info));
  }
  // The list is freed only here, after its strings have been copied into `out`; a failed
  // enumeration gives a null list and so an empty result.
  SDL_hid_free_enumeration(list);
  return out;
}

HidDevice* HidOpenPath(const std::string& path) { return SDL_hid_open_path(path.c_str(), 0); }

int HidWrite(HidDevice* device, std::span<const std::uint8_t> report) {
  if (!device) return -1;
  return SDL_hid_write(device, report.data(), report.size());
}

void HidClose(HidDevice* device) {
  if (device) SDL_hid_close(device);
}

HidBusType HidBusTypeFromUevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  std::size_t at = 0;
  while (at < uevent.size()) {
    std::size_t end = uevent.find('\n', at);
    if (end == std::string_view::npos) end = uevent.size();
    const std::string_view line = uevent.substr(at, end - at);
    // For a last line without a newline this lands one past the end, which ends the loop.
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    const std::string_view value = line.substr(kKey.size());
    const std::size_t colon = value.find(':');
    // From "0005:0000054C:000009CC" this takes "0005", which the loop below turns into 5,
    // Bluetooth. Without a colon the whole rest of the line is taken.
    const std::string_view bus = value.substr(0, colon);
    // Eight hex digits fill 32 bits exactly, so a longer number would overflow `number`.
    if (bus.empty() || bus.size() > 8) return HidBusType::Unknown;
    std::uint32_t number = 0;
    for (char c : bus) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return HidBusType::Unknown;
      }
      number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    if (number == 0x05) return HidBusType::Bluetooth;
    if (number == 0x03) return HidBusType::Usb;
    return HidBusType::Unknown;
  }
  return HidBusType::Unknown;
}

HidBusType HidBusTypeOfPath(const std::string& path, const std::filesystem::path& sysRoot) {
  constexpr std::string_view kPrefix = "/dev/hidraw";
  if (!std::string_view(path).starts_with(kPrefix)) return HidBusType::Unknown;
  const std::string name = path.substr(5);  // "hidrawN"
  // Six characters are a bare "hidraw" without a number; a slash would make the name more than one
  // directory below the class.
  if (name.size() == 6 || name.find('/') != std::string::npos) return HidBusType::Unknown;
  std::ifstream file(sysRoot / "class" / "hidraw" / name / "device" / "uevent", std::ios::binary);
  if (!file) return HidBusType::Unknown;
  // A uevent is a few hundred bytes; more is not one.
  std::string text(4096, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early, so gcount tells how much of the text is
  // real.
  text.resize(static_cast<std::size_t>(file.gcount()));
  return HidBusTypeFromUevent(text);
}

}  // namespace hv::sdl
