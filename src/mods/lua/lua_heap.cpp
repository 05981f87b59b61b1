/*
 * Counts the bytes of each resize against the limit, and works out from that count when a
 * collection is worthwhile.
 */
#include "mods/lua/lua_heap.h"

#include <algorithm>
#include <cstdlib>

namespace hv {

void* LuaHeap::Resize(void* block, std::size_t oldSize, std::size_t newSize, bool mayRefuse) {
  if (newSize == 0) {
    std::free(block);
    bytesInUse -= oldSize;
    return nullptr;
  }
  if (mayRefuse && newSize > oldSize && bytesInUse + (newSize - oldSize) > limit) return nullptr;
  void* moved = std::realloc(block, newSize);
  if (!moved) return nullptr;
  bytesInUse = bytesInUse - oldSize + newSize;
  return moved;
}

bool LuaHeap::CollectionDue(std::uint64_t leastGrowth) {
  heldAfterCollection = std::min(heldAfterCollection, bytesInUse);
  if (bytesInUse <= limit / 4 * 3) return false;
  // With limit 400 and 320 held, room is 80: a leastGrowth of 10 makes a collection due above 360.
  const std::uint64_t room = heldAfterCollection < limit ? limit - heldAfterCollection : 0;
  return bytesInUse - heldAfterCollection > std::max(room / 2, leastGrowth);
}

}  // namespace hv
