/*
 * Maps anonymous pages and requests huge-page backing on Linux; elsewhere the functions do nothing
 * or return null.
 */
#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hv {

void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
  if (size < 2 * kPage) return;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down so that no memory outside the buffer is advised: 5 MiB
  // starting at address 1 MiB gives the range 2 MiB to 6 MiB.
  const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (at + size) & ~(kPage - 1);
  // A refusal (no such support, or not a private mapping) changes nothing.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void* ReservePages(std::size_t size) {
  if (size == 0) return nullptr;
#if defined(__linux__)
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  return pages == MAP_FAILED ? nullptr : pages;
#else
  return nullptr;
#endif
}

void ReleasePages([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t size) {
#if defined(__linux__)
  if (pages != nullptr) ::munmap(pages, size);
#endif
}

}  // namespace hv
