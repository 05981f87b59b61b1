// UI layout files (".uilb", magic "UILB"): a screen of the console game's UI
// assembled from UI models, with the screen's named animations, each playing
// up to two UI animation files.
//
// File layout (little-endian, unaligned; "base" is the data base):
//   header   48 bytes: +0 "UILB", +8 u16 element count E, +10 u16 animation
//            count A, +16 u16 name count H, +18 u16 string count S, +20 u32
//            element table, +24 u32 animation table, +28 u32 extra block
//            (0xFFFFFFFF: none), +36 u32 name table (from base), +40 u32
//            string table, +44 u32 data base
//   names    H x u64, low 48 bits kept
//   strings  S x {u32 maximum length, u32 text offset from base}
//   element  100 bytes: +2 u16 model path string index, +44 position (3 f32),
//            +92 u32 animation name list (from base), +96 u16 list length L;
//            the list holds L u16 name indices and must end at or before
//            the name table
//   animation  20 bytes: +0 u16 name index, +2 and +4 u16 string indices of
//              the first and second animation file (0xFFFF: none), +16 f32
//              speed
//   extra    when its 32 bytes fit: f32 at +28
//
// Range checks are 64-bit. Elements that share one animation name list are
// charged against an allowance proportional to the file size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/pathcode/span_read.h"

namespace hv::ui {

inline constexpr std::uint32_t kUilbMagic = 0x424C4955;  // "UILB"

struct UilbElement {
  std::string modelPath;  // empty when the string index was out of range
  glm::vec3 position{0.0f};
  std::vector<std::uint64_t> animationNames;  // 48-bit codes; 0 for an index out of range
};

struct UilbAnimation {
  std::uint64_t name = 0;
  std::string firstPath;
  std::string secondPath;
  float speed = 1.0f;
};

class UilbLayout {
 public:
  std::vector<UilbElement> elements;
  std::vector<UilbAnimation> animations;
  float extraValue = 0.0f;

  // Empties the layout, then reads a whole file. False with the reason in
  // `error` (may be null): "not a UILB file", "UILB tables out of range",
  // "UILB string out of range", "UILB animation lists too large".
  bool Load(ByteSpan bytes, std::string* error = nullptr);

  // The first animation whose name equals the low 48 bits of `code`, or null.
  const UilbAnimation* FindAnimation(std::uint64_t code) const;
};

}  // namespace hv::ui
