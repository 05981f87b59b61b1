// The base behaviour of the upscaler and frame-generation interfaces, seen
// through derived classes that override only the pure slots.
#include "upscale/backend/upscale_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace hv {
namespace {

// Derives the smallest possible classes from UpscaleBackend and FrameGeneration and calls the
// slots they leave alone, which pins the answers a backend inherits when it overrides nothing
// more. The last tests do the same for the plain records: when an image counts as present, and
// which values a default config and frame hold.
class MinimalBackend final : public UpscaleBackend {
 public:
  UpscalerKind Kind() const override { return UpscalerKind::Fsr3; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  void Release() override {}
};

class MinimalFrameGeneration final : public FrameGeneration {
 public:
  bool CheckAvailable(std::string&) override { return true; }
  bool Start(bool) override { return false; }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}
};

TEST(UpscaleBackendBase, AnswersOfTheSlotsLeftAlone) {
  MinimalBackend backend;
  // Starts with old text, so the check below proves that a supported answer empties the reason.
  std::string reason = "stale";
  EXPECT_TRUE(backend.CheckSupported(reason));
  EXPECT_EQ(reason, "");
  EXPECT_FALSE(backend.DenoiserSupported(reason));
  EXPECT_EQ(reason, "only with DLSS");
  EXPECT_EQ(backend.CreatePostUpscaleNeural(reason), nullptr);
  EXPECT_EQ(reason, "native NGX is unavailable");
  const UpscaleFrame frame;
  const RayRegenerationInputs inputs;
  // Real inputs and null get the same refusal from the base.
  EXPECT_FALSE(backend.EvaluateDenoise(&inputs));
  EXPECT_FALSE(backend.EvaluateDenoise(nullptr));
  EXPECT_FALSE(backend.ContinueExternalEvaluate(frame));
  EXPECT_FALSE(backend.HasExternalEvaluate());
  EXPECT_TRUE(backend.AlwaysTrue());
  backend.StopDenoise("no reason");
}

TEST(UpscaleBackendBase, MipBiasIsTheLogOfTheRatio) {
  MinimalBackend backend;
  EXPECT_FLOAT_EQ(backend.MipBias(0.5f), -1.0f);
  EXPECT_FLOAT_EQ(backend.MipBias(1.0f), 0.0f);
  // The ratio is held at 0.001 or more, which gives about -9.97. Zero and negative ratios have no
  // finite logarithm, and NaN fails each ordered comparison, so all three must end on this floor.
  const float floor = std::log2(0.001f);
  EXPECT_FLOAT_EQ(backend.MipBias(0.0f), floor);
  EXPECT_FLOAT_EQ(backend.MipBias(-3.0f), floor);
  EXPECT_FLOAT_EQ(backend.MipBias(std::nanf("")), floor);
}

TEST(UpscaleBackendBase, BeginExternalEvaluateClearsItsOutputs) {
  MinimalBackend backend;
  // The outputs start as non-null pointers and 77, so that a base which returned false without
  // writing them would be caught.
  int a = 0, b = 0, c = 0;
  void* callback = &a;
  void* first = &b;
  void* second = &c;
  std::uint64_t value = 77;
  EXPECT_FALSE(backend.BeginExternalEvaluate(callback, first, second, value));
  EXPECT_EQ(callback, nullptr);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(value, 0u);
}

TEST(FrameGenerationBase, AnswersOfTheSlotsLeftAlone) {
  MinimalFrameGeneration generation;
  EXPECT_EQ(generation.SetEnabled(false), FrameStartAction::Continue);
  EXPECT_EQ(generation.SetEnabled(true), FrameStartAction::Continue);
  // Pins the number behind Continue as well as its name.
  EXPECT_EQ(static_cast<int>(generation.SetEnabled(true)), 0);
  EXPECT_EQ(generation.UiImage(0), nullptr);
  EXPECT_FALSE(generation.SeparateUi());
  EXPECT_FALSE(generation.OnSwapchainRefused());
  EXPECT_EQ(generation.Spare1(), 0);
  EXPECT_EQ(generation.Spare2(), 0);
  EXPECT_EQ(generation.Spare3(), 0);
}

TEST(UpscaleImageSlot, PresentWithAnImageOfEitherApi) {
  UpscaleImage image;
  EXPECT_FALSE(image.Present());
  image.view = 5;  // a view alone is no image
  EXPECT_FALSE(image.Present());
  image.image = 0x1234;
  EXPECT_TRUE(image.Present());
  UpscaleImage d3d12;
  // Any non-null address will do here; it points to no real image, so Present may not look through
  // it.
  d3d12.d3d12Image = reinterpret_cast<gpu::d3d12::D3D12Image*>(&d3d12);
  EXPECT_TRUE(d3d12.Present());
}

TEST(UpscaleRecords, DefaultsCallersRelyOn) {
  const UpscaleConfig config;
  EXPECT_EQ(config.colourFormat, 97u);
  EXPECT_EQ(config.commandList, nullptr);
  const UpscaleFrame frame;
  // A frame nobody fills in asks for default neural options and no history reset.
  EXPECT_EQ(frame.neural, NeuralOptions{});
  EXPECT_EQ(frame.reset, 0);
  EXPECT_FALSE(frame.colour.Present());
}

}  // namespace
}  // namespace hv
