// Memory protection of loaded code and data, named as a Windows module's
// loader names it, and the in-memory image of a loaded module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

// Page protections (the values of the Windows PAGE_* constants).
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

// Gives the pages covering [at, at + bytes) the protection `protection` and
// writes the protection the first of them had into `*old`. False, with
// nothing changed, when the range is not mapped, the protection is not one
// of the constants above, or the system refuses.
bool ProtectPages(void* at, std::size_t bytes, std::uint32_t protection, std::uint32_t* old);

// A loaded module's image as it lies in memory.
struct ModuleImage {
  unsigned char* base = nullptr;
  std::size_t size = 0;
  explicit operator bool() const { return base != nullptr && size != 0; }
};

// The PE image of the module behind `moduleHandle` (a handle of
// LoadModuleByPath). Empty on this system: a library loaded here is an ELF
// object, which has no PE image to read.
ModuleImage LoadedModuleImage(void* moduleHandle);

}  // namespace hv
