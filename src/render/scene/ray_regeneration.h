// What FSR Ray Regeneration's pass needs without a GPU: its seven input
// images, the projection it hands the denoiser, when and where the input
// check samples its images, the decoding and statistics of a read-back
// sample, and the pass's once-only state.
//
// The input check copies the centre of sixteen images (at most 480 x 270
// pixels) to the CPU at dispatches 240, 3600 and 18000 and reads them nine
// passes later: each sample is decoded to four floats a pixel and one line of
// statistics is logged for it; from the diffuse and specular targets and the
// G-buffer albedo an estimate of the composed colour is logged too.
//
// Main thread only, but for the once-only state, which any thread may ask.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/types.h"
#include "upscale/backend/amd_inference_switch.h"

namespace hv {

// The seven input images, in the order they are made.
enum RayRegenerationInput : std::uint32_t {
  kRrDirectDiffuseIn, kRrDirectSpecularIn, kRrIndirectDiffuseIn, kRrIndirectSpecularIn, kRrLinearDepth, kRrMotion,
  kRrNormalRoughness, kRayRegenerationInputs
};
// RGBA16F but for the linear depth (R32F).
gpu::Format RayRegenerationInputFormat(std::uint32_t input);
// Transfer source, sampled and colour attachment.
inline constexpr std::uint32_t kRayRegenerationInputUsage = 21;

// The denoised signals land in render-size path images of the second list
// that the frame no longer needs once the prepare pass has read them: the
// full-size indirect light (0) and the three layers (7-9). In signal order:
// direct diffuse, direct specular, indirect diffuse, indirect specular.
inline constexpr std::array<std::uint32_t, 4> kRayRegenerationOutputs{0, 7, 8, 9};

// The infinite reversed-depth perspective handed to the denoiser
// (column-major): element 0 f / aspect, 5 f, 11 -1, 14 the near plane, every
// other 0, with f = 1 / tan(fov / 2).
std::array<float, 16> RayRegenerationProjection(float verticalFov, float aspect, float nearPlane);

// --- sampling ---

inline constexpr std::uint32_t kSampleImages = 16;
inline constexpr std::uint32_t kSampleAnalysisPass = 9;  // passes after a capture
// The sixteen images in sampling order: the four inputs, the four outputs,
// linear depth, motion, normal roughness, the two albedo guides, the
// G-buffer albedo and the two lighting targets.
extern const std::array<const char*, kSampleImages> kSampleLabels;

// A capture is taken at dispatches 240, 3600 and 18000 while no samples are
// pending.
bool SampleCaptureDue(std::uint32_t dispatches, bool pending);

// The centred sample of a render size: at most 480 x 270, at offset
// (render - size) / 2 per axis.
struct RrSampleRegion {
  gpu::Extent2D size;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
RrSampleRegion CentredSampleRegion(gpu::Extent2D render);

// Pixel `pixel` of read-back bytes of `format` as four floats: RGBA8 unorm
// (37) the bytes / 255, R32F (100) (value, 0, 0, 0), RGBA16F (97) the four
// halves widened. False for any other format, for no bytes and for a pixel
// past their end.
bool DecodeSamplePixel(std::span<const std::uint8_t> bytes, std::size_t pixel, std::uint32_t format, float out[4]);
// The first `count` pixels into `out` (four floats each, resized); false
// (and `out` untouched) when the format is not readable or the bytes are
// short.
bool DecodeSamplePixels(std::span<const std::uint8_t> bytes, std::uint32_t format, std::size_t count,
                        std::vector<float>& out);

// The statistics of width x height pixels of four floats. A pixel with any
// channel not finite is counted as such and takes no further part. Means over
// the finite pixels; min and max over their red, green and blue (1e30 and
// -1e30 when none); black: the share of finite pixels whose red, green and
// blue are exactly 0, in percent; detail: the mean of |Y(right) - Y| and
// |Y(below) - Y| over finite pixels with both neighbours finite (luma Y of
// Rec. 709). Every divisor is at least 1.
struct SampleStatistics {
  std::array<double, 4> mean{};
  float min = 1e30f;
  float max = -1e30f;
  double blackPercent = 0.0;
  std::uint64_t notFinite = 0;
  double detail = 0.0;
};
SampleStatistics ComputeSampleStatistics(std::span<const float> pixels, std::uint32_t width, std::uint32_t height);
// Computes them and logs "fsr rr sample: {label}: mean ..." at info.
SampleStatistics LogSampleStatistics(std::string_view label, std::span<const float> pixels, std::uint32_t width,
                                     std::uint32_t height);

// The sRGB decode of one channel.
float DecodeSrgbChannel(float c);
// Per pixel: diffuse x the sRGB-decoded albedo + specular for red, green and
// blue, alpha 0 (`out` resized). The three spans hold the same pixel count.
void ComposeSampleEstimate(std::span<const float> diffuse, std::span<const float> specular,
                           std::span<const float> albedo, std::vector<float>& out);

// One read-back sample as the analysis reads it; null bytes: no mapped
// pointer.
struct SampleBytes {
  const char* label = "";
  const std::uint8_t* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint32_t format = 0;
};
// What the analysis logged for a sample (or the composed estimate, last).
struct SampleReport {
  const char* label = "";
  bool readable = false;
  SampleStatistics statistics;
};
// Scratch space reused across analyses: the decoded pixels of the three
// images the composed estimate reads, and the estimate.
struct SampleWorkspace {
  std::vector<float> diffuse, specular, albedo, composed;
};
// The analysis of samples of width x height pixels: the statistics of each
// readable one ("fsr rr sample: {}: format {} not read" at info for the
// others), then the composed estimate when the diffuse target, the specular
// target and the G-buffer albedo were all read. `reports` gets one entry per
// sample and one for the estimate (cleared first).
void AnalyseSamples(std::span<const SampleBytes> samples, std::uint32_t width, std::uint32_t height,
                    SampleWorkspace& work, std::vector<SampleReport>& reports);

// --- once-only state of the process ---

// AmdInferenceSwitch (upscale/backend/amd_inference_switch.h): the input
// check still calls the denoiser.
// True at the first call of the process, false after.
bool FirstPassThroughAnnouncement();
bool FirstMissingLightReport();
// Forgets the three, as if the process had just started (tests).
void ResetRayRegenerationOnceState();

}  // namespace hv
