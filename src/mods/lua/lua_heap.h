// The heap of a Lua state counted against a limit, for the states that run
// outside code: the mods' own state and the game's scripts' state. Lua 5.1
// gives every allocation to the state's allocator, which resizes through
// Resize; the state's owner runs a full collection when CollectionDue says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

struct LuaHeap {
  std::uint64_t limit = 0;
  std::uint64_t bytesInUse = 0;
  // Bytes in use after the last collection the owner made, or fewer since.
  std::uint64_t heldAfterCollection = 0;

  // Lua's allocator step: frees when `newSize` is 0, else resizes `block`
  // from `oldSize`. Growth past the limit gives null when `mayRefuse` (Lua
  // then raises its memory error); shrinking always succeeds, as Lua relies on.
  void* Resize(void* block, std::size_t oldSize, std::size_t newSize, bool mayRefuse);

  // Lua 5.1 never collects when an allocation fails, and starts a cycle only
  // once the heap has doubled since the last one: with more than half the
  // limit live, garbage would reach the limit first and a script would fail
  // with memory to spare. So past 3/4 of the limit, once the heap has grown
  // by half the room that was left after the last collection (and by
  // `leastGrowth` at least, so that a heap kept full is not collected at
  // every check), a full collection is due. The owner sets
  // heldAfterCollection after it collects.
  bool CollectionDue(std::uint64_t leastGrowth);
};

}  // namespace hv
