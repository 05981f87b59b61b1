// The tick blend record: the state of the game before the last fixed tick of
// a frame, so that the picture of a frame that falls between two ticks can be
// blended from that state (factor 0) to the newest one (factor 1).
//
// The frame loop captures it once per frame, on the last tick of a paced
// frame; frames without a tick keep it and only raise the factor. Scene
// building reads it. Draws are matched across ticks by their draw key:
//
//   base = k2 * 0x9E3779B97F4A7C15 ^ k1 * 0xC2B2AE3D27D4EB4F   when k2 != 0
//   base = k1 << 12                                           when k2 == 0
//   key  = base - n * 0x2917014799A6026D   for the n-th earlier draw of the
//                                          same list with the same base
//
// (64-bit wrap-around; k1 is the model key, k2 the second key.) A draw whose
// model key is 0 has no identity and never enters the key map.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// How much the picture is blended between ticks, read once per process from
// HV_TICK_BLEND: 2 the camera and the draws (unset or any other value), 1 the
// camera only ("camera"), 0 nothing (a value beginning with "0").
int TickBlendMode();
// The same rule over a given value (null: unset).
int ParseTickBlendMode(const char* value);

// The base key of a draw's identity words (see the file comment).
std::uint64_t DrawKeyBase(std::uint64_t k1, std::uint64_t k2);

// A map from a 64-bit key to a 32-bit value in one flat table (open
// addressing, linear probing), so that capturing a frame's draws allocates
// nothing once the table has grown to the frame's size.
class DrawKeyMap {
 public:
  // Empties the map and makes room for `count` keys without growing.
  void Reset(std::size_t count);
  // The value stored for `key`, or null.
  const std::uint32_t* Find(std::uint64_t key) const;
  // The value slot of `key`, made (with value 0) when missing.
  std::uint32_t& operator[](std::uint64_t key);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::size_t Slot(std::uint64_t key) const;
  void Grow();

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint8_t> used_;
  std::size_t size_ = 0;
};

// Keys of one draw list in list order, telling equal base keys apart by how
// many came before. Reset before each list.
class DrawKeyCounter {
 public:
  std::uint64_t Next(std::uint64_t k1, std::uint64_t k2);
  void Reset(std::size_t count = 0) { seen_.Reset(count); }

 private:
  DrawKeyMap seen_;
};

namespace game {

// One cutscene light as placed at the previous tick.
struct CutsceneLightPlacement {
  std::string demo;
  std::string light;
  glm::mat4 world{1.0f};
};

struct TickBlend {
  float alpha = 1.0f;  // 0 the state before the last tick, 1 the newest
  glm::vec3 viewerPoint{0.0f};
  float maskRollOffset = 0.0f, maskRollTarget = 0.0f, maskRollWeight = 0.0f;  // degrees
  Camera eyeCamera;  // the player's eye camera plus the game's view offset
  glm::vec3 bodyFlashPoint{0.0f};
  bool bodyFlashValid = false;
  std::vector<CutsceneLightPlacement> cutsceneLights;

  // The game's draws before the last tick, each skinned draw pointing at its
  // own copy of the bone matrices in `bones` (with the stamp they had), and
  // the key of each draw.
  std::vector<DrawItem> draws;
  std::vector<glm::mat4> bones;
  DrawKeyMap keyIndex;
  // For each captured draw, the draw its key finds in `keyIndex` (itself
  // unless a later draw has the same key; no meaning for draws without a
  // model key). A frame list that repeats the captured keys in the same
  // order finds its matches here without hashing.
  std::vector<std::uint32_t> matchOf;
  bool captured = false;  // draws were captured at least once
  // Scratch of the captures and of BlendDrawList's matching, kept for its table.
  mutable DrawKeyCounter keyCounter;

  // Takes `list` as the draws before the tick: copies the draws, copies each
  // skinned draw's bone matrices into `bones` (room for all of them is
  // reserved first, so the pointers stay valid) and enters the keys. The
  // earlier draws are dropped. The list may be moved from afterwards.
  void CaptureDraws(const std::vector<DrawItem>& list);
};

}  // namespace game
}  // namespace hv
