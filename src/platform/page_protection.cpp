/*
 * Changes page protection with mprotect while speaking the header's constants. A request is
 * translated to PROT_ bits, the old protection is read from /proc/self/maps, and only then are the
 * pages changed. An unknown constant or an unmapped start address stops it before mprotect.
 */
#include "platform/page_protection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace hv {
namespace {

std::optional<int> SystemProtection(std::uint32_t protection) {
  switch (protection) {
    case kPageNoAccess: return PROT_NONE;
    case kPageReadOnly: return PROT_READ;
    case kPageReadWrite: return PROT_READ | PROT_WRITE;
    case kPageExecute: return PROT_EXEC;
    case kPageExecuteRead: return PROT_READ | PROT_EXEC;
    case kPageExecuteReadWrite: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return std::nullopt;
  }
}

std::uint32_t PageProtection(bool read, bool write, bool execute) {
  // No constant is write-only or write-execute, so "-w-" becomes read-write and "-wx"
  // execute-read-write.
  if (execute) return write ? kPageExecuteReadWrite : read ? kPageExecuteRead : kPageExecute;
  if (write) return kPageReadWrite;
  return read ? kPageReadOnly : kPageNoAccess;
}

// The protection of the mapping holding `address`, from the process's map.
std::optional<std::uint32_t> CurrentProtection(std::uintptr_t address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return std::nullopt;
  std::optional<std::uint32_t> found;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    // The start of a line holds all that is read; the rest of a longer one
    // (a long mapped file's path) is skipped, never taken for a line of its own.
    if (std::strchr(line, '\n') == nullptr) {
      int c;
      while ((c = std::fgetc(maps)) != EOF && c != '\n') {
      }
    }
    unsigned long long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%llx-%llx %4s", &lo, &hi, perms) != 3) continue;
    // The map's upper bound is exclusive: an address equal to `hi` belongs to a later mapping, if
    // any.
    if (address < lo || address >= hi) continue;
    found = PageProtection(perms[0] == 'r', perms[1] == 'w', perms[2] == 'x');
    break;
  }
  std::fclose(maps);
  return found;
}

}  // namespace

bool ProtectPages(void* at, std::size_t bytes, std::uint32_t protection, std::uint32_t* old) {
  const std::optional<int> wanted = SystemProtection(protection);
  if (!wanted || at == nullptr || bytes == 0) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  // Must come before mprotect, after which the map shows the new protection.
  const std::optional<std::uint32_t> before = CurrentProtection(address);
  if (!before) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = address & ~(page - 1);
  // Rounds up to a page boundary. With 4096-byte pages, 0x20 bytes at 0x1ff0 give `first` 0x1000
  // and `end` 0x3000, so both pages touched are changed.
  const std::uintptr_t end = (address + bytes + page - 1) & ~(page - 1);
  if (mprotect(reinterpret_cast<void*>(first), end - first, *wanted) != 0) return false;
  if (old != nullptr) *old = *before;
  return true;
}

ModuleImage LoadedModuleImage(void*) { return {}; }

}  // namespace hv
