// The survival visions' stills: each raw shot of a visions run
// ("{name}-shot.png") becomes an old, faded instant photograph on a paper
// mount with two torn sides, "{name}.png", 768 x 1024 RGBA with transparency
// outside the torn outline. The game's task vision shows these pictures.
//
//   shot (any size) --centred crop, bilinear--> photo 640 x 880, float RGB
//   photo: levelled at its 98.5th percentile, vignette and faded tones,
//          softened (5-tap blur), grain
//   canvas 768 x 1024: paper (darker within 60 px of its border), the photo
//          at (64, 62), three light scratches, torn outline (two deep sides)
//
// Everything is deterministic: one 32-bit noise state per still, seeded from
// the vision's index (its studio number + 5), advanced by every draw in a
// fixed order, so the same shot always gives the same bytes. A still is
// written as "{name}.part" and renamed onto "{name}.png", so a failed write
// never leaves a cut picture under the final name.
//
// One still needs about 32 MB while it is made; nothing is kept between
// stills. Any thread; the functions share no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace hv::capture {

inline constexpr int kPhotoWidth = 640;
inline constexpr int kPhotoHeight = 880;
inline constexpr int kStillWidth = 768;
inline constexpr int kStillHeight = 1024;
inline constexpr int kTornEdgeSamples = 160;

// The first state of a still's noise: 17 + index x 2654435761 (mod 2^32).
std::uint32_t VisionSeedState(std::uint32_t seedIndex);
// A noise value of about zero mean and unit variance (four hashes of the
// state summed), advancing the state to the fourth hash.
float VisionNoise(std::uint32_t& state);
// A uniform value in [0, 1): one linear congruential step of the state.
float VisionUniform(std::uint32_t& state);

// The depth of one torn side along its length: a smoothed random walk with a
// little jitter, every value between 0.25 and 1.0 times `amplitude`.
std::vector<float> TornEdgeProfile(float amplitude, std::uint32_t& state);
// The profile at t in [0, 1] (clamped), linear between its samples.
float SampleProfile(const std::vector<float>& profile, float t);

// The photo of a shot: `rgb` (width x height x 3 bytes, rows top first)
// cropped about its centre to the photo's aspect and scaled to fill
// 640 x 880, sampled bilinearly at pixel centres; channels in [0, 1].
std::vector<float> CropToPhoto(const std::uint8_t* rgb, int width, int height);

// Makes one still from `shot` into `still`; false when the shot cannot be
// decoded or the still cannot be written and renamed into place (a ".part"
// file may then be left beside it).
bool MakeVisionStill(const std::filesystem::path& shot, const std::filesystem::path& still, std::uint32_t seedIndex);

// Makes the still of every vision whose shot is in `folder`, removing each
// shot once its still is made; logs "survival visions: {name} made" or
// "... not shot". A vision without a shot whose still is already there is
// left as it is. True when every vision has its still.
bool MakeSurvivalVisionStills(const std::filesystem::path& folder);

// Whether `folder` holds every vision's still (the shots do not count).
bool SurvivalVisionsComplete(const std::filesystem::path& folder);

}  // namespace hv::capture
