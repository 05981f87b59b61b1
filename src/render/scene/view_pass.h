// Recording one view of the scene: the constants of its compose pass and
// the once-read switches of the view recording.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec4.hpp>

namespace hv {

// What the compose pass's constants depend on.
struct ComposeInputs {
  std::uint32_t viewIndex = 0;
  bool occlusionRan = false;
  bool atmosphere = false;  // the lighting's atmosphere flag and the atmosphere switch
  bool sky = false;         // additionally the sky flag, and HV_SKY does not turn it off
  bool rollOff = false;     // the lighting's roll-off flag and the atmosphere switch
  float rollOffStart = 0.0f;
  float rollOffEnd = 0.0f;
  bool hdr = false;          // the post chain is HDR
  float peakToWhite = 1.0f;  // the frame's peak-to-white ratio
};

struct ComposeConstants {
  std::array<std::uint8_t, 128> block{};
  // (x, u, o, 1) with the roll-off on an HDR post chain, else zero; the
  // main view hands it to the post chain.
  glm::vec4 rollOffRecord{0.0f};
};

// Words 0..2 the view, the occlusion and the atmosphere bits (1 atmosphere,
// 2 highlight roll-off, 4 sky); words 4..7 the roll-off terms
// (1 / x², o, x, 0); the identity matrix.
ComposeConstants MakeComposeConstants(const ComposeInputs& in);

// HV_SKY: only the exact text "0" turns the sky off.
bool SkyAllowed(const char* value);

}  // namespace hv
