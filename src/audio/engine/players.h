// The engine's players: a container player walks a continuous random or
// sequence container through time, item after item; a music player chains
// the segments of a music playlist from exit cue to entry cue. Both live in
// the engine's lists on the render thread, count what they started, and
// move on through scheduled steps of the block loop.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/banks/hirc_objects.h"
#include "audio/engine/engine_types.h"

namespace hv::audio {

// What a random/sequence container remembers between plays: the next index
// of a sequence and its direction, the recent picks that must not repeat
// (oldest first) and, in shuffle mode, the indices still to play.
struct ContainerState {
  std::uint64_t position = 0;
  bool backward = false;
  std::vector<std::uint64_t> recent;
  std::vector<std::uint64_t> pool;
};

// An item of a container player in flight: its live voices and child
// players, and the frame it started at (when known).
struct ItemInFlight {
  std::uint32_t serial = 0;
  std::int32_t voices = 0;
  bool hasStart = false;
  std::uint64_t start = 0;
};

struct ContainerPlayer {
  std::uint32_t id = 0;
  const RanSeqObject* container = nullptr;
  const NodeInfo* node = nullptr;
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  std::uint32_t parentPlayerId = 0;  // the enclosing player, 0: none
  std::uint32_t parentSerial = 0;    // its item that plays this player
  std::vector<LayerBinding> layers;
  std::shared_ptr<const Media> media;
  float volumeOffset = 0.0f;
  float pitchOffset = 0.0f;
  float lowPassOffset = 0.0f;
  std::int32_t depth = 0;           // container levels above its items
  std::int32_t passesLeft = 1;      // -1 endless
  std::uint64_t itemsLeft = 0;      // in the present pass
  std::vector<ItemInFlight> items;  // a handful at most: kept flat
  std::uint32_t nextSerial = 1;
  bool breakRequested = false;
  bool finished = false;  // no further item starts
  bool done = false;      // over; the block loop destroys it
  bool nextScheduled = false;
  std::uint64_t nextTime = 0;
  ContainerState state;
  float firstFadeMs = 0.0f;
  std::int32_t firstFadeShape = 4;
  bool firstFadePending = true;
  std::int32_t emptyItemsInARow = 0;
  // While the player starts an item: an item that ends before its start
  // returns (a container with nothing to play) is taken as one that started
  // nothing, rather than advancing the player again on the same stack.
  bool startingItem = false;
  bool itemEndedWhileStarting = false;
  std::vector<std::uint64_t> chosenOrder;  // the playing id's chosen items
  std::uint64_t chosenPosition = 0;
  bool paused = false;
  std::uint64_t pausedAt = 0;

  ItemInFlight* FindItem(std::uint32_t serial) {
    for (ItemInFlight& item : items)
      if (item.serial == serial) return &item;
    return nullptr;
  }
  // The item's entry, made without a start when missing.
  ItemInFlight& ItemFor(std::uint32_t serial) {
    if (ItemInFlight* item = FindItem(serial)) return *item;
    return items.emplace_back(ItemInFlight{serial, 0, false, 0});
  }
  void EraseItem(std::uint32_t serial) {
    std::erase_if(items, [serial](const ItemInFlight& item) { return item.serial == serial; });
  }
  // Back to a fresh player, keeping the memory of its item list.
  void Reset() {
    std::vector<ItemInFlight> kept = std::move(items);
    kept.clear();
    *this = ContainerPlayer{};
    items = std::move(kept);
  }
};

// One level of a music playlist walk: the item, its passes so far, the next
// position in its child order.
struct PlaylistLevel {
  const PlaylistItem* item = nullptr;
  std::int32_t passesDone = 0;
  std::uint64_t position = 0;
  std::vector<std::uint64_t> order;
};

struct MusicPlayer {
  std::uint32_t id = 0;
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  const NodeInfo* node = nullptr;
  const MusicRanSeqObject* playlist = nullptr;  // null for a single segment
  std::vector<PlaylistLevel> cursor;            // innermost level last
  std::vector<LayerBinding> layers;
  std::int32_t liveVoices = 0;
  bool stopping = false;
  bool done = false;
  bool nextScheduled = false;
  std::uint64_t nextTime = 0;
  std::uint32_t nextSegment = 0;
  std::uint32_t currentSegment = 0;
  float firstFadeMs = 0.0f;
  std::int32_t firstFadeShape = 4;
  bool firstFadePending = true;
  std::unordered_map<std::uint32_t, std::uint32_t> trackCounters;  // sequence tracks' next sub-track
  bool paused = false;
  std::uint64_t pausedAt = 0;

  void Reset() { *this = MusicPlayer{}; }
};

// Players made from the ones that ended, so that a block that starts many
// does not allocate each; at most kMaxSparePlayers of each kind are kept.
inline constexpr std::size_t kMaxSparePlayers = 64;

template <class Player>
std::unique_ptr<Player> TakeSparePlayer(std::vector<std::unique_ptr<Player>>& spares) {
  if (spares.empty()) return std::make_unique<Player>();
  std::unique_ptr<Player> player = std::move(spares.back());
  spares.pop_back();
  player->Reset();
  return player;
}

// Moves the players that are done out of `players` (the others keep their
// order) into `spares` while it has room.
template <class Player>
void RemoveDonePlayers(std::vector<std::unique_ptr<Player>>& players, std::vector<std::unique_ptr<Player>>& spares) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (!players[i]->done) {
      if (kept != i) players[kept] = std::move(players[i]);
      ++kept;
    } else if (spares.size() < kMaxSparePlayers) {
      spares.push_back(std::move(players[i]));
    }
  }
  players.resize(kept);
}

}  // namespace hv::audio
