// Effect node files ("vfx"): one visual effect as a graph of typed nodes.
//
// File layout (little-endian, unaligned):
//   0   3  "vfx"
//   3   u16 header value, kept as read
//   5   u16 node count N
//   7   u16 edge count E
//   9   6  not read
//   15  N node records: u64 class code (its low 32 bits pick the class of
//       vfx_classes.h), then per class parameter, in table order, a value
//       block: u8 count n and n values of the parameter's type
//   ..  E edge records: N < 255: u8 source, u8 destination, 4 port bytes;
//       N >= 255: u16 source, u16 destination, 4 port bytes. The fourth port
//       byte is the destination's input port.
// The last edge must end exactly at the end of the file; a file shorter than
// 16 bytes is never readable. Any class id outside the table makes the whole
// file unreadable.
//
// Reading is pure: ReadVfxFile keeps no state and may run on any thread; a
// loaded VfxFile is only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/effect/vfx_classes.h"

namespace hv::vfx {

struct VfxParam {
  std::uint32_t key = 0;
  ParamType type = ParamType::kBool;
  std::vector<glm::vec4> vectors;        // float (as (v, 0, 0, 0)) and vector parameters
  std::vector<std::uint64_t> integers;   // bool, uint and code parameters
  std::vector<std::string> strings;      // string parameters
};

struct VfxNode {
  const NodeClass* nodeClass = nullptr;  // never null after a successful read
  std::uint32_t index = 0;               // position in the file
  std::vector<VfxParam> params;          // one per class parameter, in table order

  // The first parameter with that key, or null.
  const VfxParam* FindParam(std::uint32_t key) const;

  // Float or vector parameter: first component of vector value `index`;
  // bool, uint or code parameter: integer value `index` as a float; else, or
  // when there is no such value, `fallback`.
  float GetFloat(std::uint32_t key, float fallback, std::size_t index = 0) const;
  // Low 32 bits of integer value `index`; `fallback` when there is none (so
  // also for float, vector and string parameters).
  std::uint32_t GetUint(std::uint32_t key, std::uint32_t fallback, std::size_t index = 0) const;
  // The first vector value; `fallback` when there is none.
  glm::vec4 GetVector(std::uint32_t key, glm::vec4 fallback) const;
  // The first string value, or the empty text.
  std::string GetString(std::uint32_t key) const;
  // The first integer value, or 0.
  std::uint64_t GetCode(std::uint32_t key) const;

  // The same, with the key computed from a parameter name.
  float GetFloat(std::string_view name, float fallback, std::size_t index = 0) const;
  std::uint32_t GetUint(std::string_view name, std::uint32_t fallback, std::size_t index = 0) const;
  glm::vec4 GetVector(std::string_view name, glm::vec4 fallback) const;
  std::string GetString(std::string_view name) const;
  // First component of every vector value of the named parameter, in order.
  std::vector<float> GetFloatList(std::string_view name) const;

  // True when the class name is exactly `name`.
  bool Is(std::string_view name) const { return nodeClass && nodeClass->name == name; }
};

struct VfxEdge {
  std::uint16_t source = 0;
  std::uint16_t destination = 0;
  std::array<std::uint8_t, 4> ports{};  // ports[3]: the destination's input port

  std::uint8_t InputPort() const { return ports[3]; }
};

struct VfxFile {
  std::uint16_t headerValue = 0;
  std::vector<VfxNode> nodes;
  std::vector<VfxEdge> edges;

  // The source node of the first edge, in file order, that feeds input port
  // `port` of node `node`; null when there is none.
  const VfxNode* FindInput(std::uint32_t node, std::uint8_t port) const;
};

// Reads a whole vfx file held in memory into `out` (emptied first). On
// failure returns false and, when `error` is given, the reason; `out` then
// holds what was read before the fault and is to be discarded.
bool ReadVfxFile(std::span<const std::uint8_t> bytes, VfxFile& out, std::string* error = nullptr);

// What an effect's sound call node plays. The member initialisers are the
// defaults that ReadSoundEvents applies to missing parameters.
struct SoundCall {
  std::string soundEvent;
  std::string soundStop;
  bool flag1 = false;       // parameter #37CD447C
  bool flag7 = false;       // parameter #6F15D5A0
  float value = 0.0f;       // parameter #D2ECAC68
  std::uint32_t count = 4;  // parameter #E3A9CADA
};

// Reads the file and takes, in file order, the first FxSoundCallProgramEffectNode
// whose "soundEvent" is not empty: true with `out` filled from it. False when
// the file is unreadable or no sound call has an event; `out` then keeps the
// values of the last sound call seen, if any.
bool ReadSoundEvents(std::span<const std::uint8_t> bytes, SoundCall& out);

}  // namespace hv::vfx
