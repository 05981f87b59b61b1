// The UI draw list: every textured triangle the game's two-dimensional layer
// draws in one frame, grouped into draws that each carry their own 176-byte
// shader state, and the GPU objects that upload and record them.
//
// Per frame: BeginFrame (empty, nothing uploaded, no split) -> the caller
// sets the frame values and the layer mode -> appends in drawing order (a
// later draw lands over an earlier one) -> RecordAll, or RecordFirst and
// later RecordRest. The first recording call of a frame uploads the arrays
// into the frame's buffer set; later calls reuse that upload, so appends made
// after it wait for the next frame.
//
// Caps: 2048 draws and 65536 vertices a frame, the sizes of the GPU buffers.
// A draw that would pass either is dropped whole, silently; a smaller later
// draw that still fits is kept.
//
// GPU side: a sampler, the UI set layout (binding 0: the draw-state array,
// binding 1: the renderer's output colour image), a pool of two sets, the
// pipeline layout (set 0: the texture manager's set, set 1: the UI set;
// 12 bytes of push constants) and six pipelines that differ only in their
// blend factors (direct, layer mode and HDR output, each plain and additive).
// Two buffer sets alternate by the renderer's frame index. The pipelines are
// made again, after a device idle wait, when the renderer's UI target format
// changes; a failed rebuild skips the UI until the format changes again.
//
// The renderer, the texture manager and the device are borrowed: they must
// outlive the list or see Shutdown first.
//
// Threads: one thread appends to and records the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "gpu/types.h"

namespace hv {
class Renderer;
class TextureManager;
namespace gpu {
class CommandList;
class Device;
}  // namespace gpu
}  // namespace hv

namespace hv::ui {

class BitmapFont;
struct TextLayout;
struct UiCanvas;

// One vertex as the vertex shader reads it (32 bytes).
struct UiVertex {
  glm::vec2 position{0.0f};  // target pixels, x to the right, y downwards
  glm::vec2 texcoord{0.0f};  // normalised, in the draw's image
  glm::vec4 colour{1.0f};    // multiplier; effect 5 text: the glyph's atlas rectangle
};
static_assert(sizeof(UiVertex) == 32, "the vertex buffer holds 32-byte vertices");

// The effect number of a draw; the fragment shader's rule for each is written
// in ui_sprite.frag.
enum UiEffect : std::uint32_t {
  kUiEffectImage = 0,         // images and textured quads
  kUiEffectText = 1,          // glyphs from a font atlas
  kUiEffectPicture = 2,       // picture overlays: BaseTex with a second image (LayerTex)
  kUiEffectOverlay = 3,       // the output image seen through the draw, shifted by BaseTex
  kUiEffectFill = 4,          // untextured colour fills
  kUiEffectSurroundText = 5,  // glyphs with a surround
  kUiEffectFlashNoise = 6,    // the flash's noise over the picture, by its envelopes and the output level
  kUiEffectStaticLines = 7,   // the flash's noise as tinted lines, by the same envelopes and the window aspect
};

// One draw's shader state (176 bytes, uploaded as it is).
struct UiDrawState {
  // The defaults: `image` as BaseTex, the other images 0, every image's
  // texture-coordinate parameters (UCenter, VCenter, UShift, VShift, URepeat,
  // VRepeat) 0.5, 0.5, 0, 0, 1, 1, the blends 1, 0, 0, 0, the rest 0.
  explicit UiDrawState(std::uint32_t image = 0);

  // BaseTex, LayerTex, MaskTex, ScreenTex: a texture index, bits 30 and 31
  // may carry the texture's flag bits.
  std::uint32_t images[4];
  float parameters[24];  // parameter k of image i at 6 i + k
  float blends[4];       // Blend_BaseTex .. Blend_ScreenTex
  // Stamped by AddTriangles: the frame values at the append and the effect.
  float canvasOffset[2];
  float inverseCanvasHeight;
  float effect;
  float effectParameters[8];
};
static_assert(sizeof(UiDrawState) == 176, "the draw-state buffer holds 176-byte states");

// One draw as the list records it (CPU only).
struct UiDrawCommand {
  std::uint32_t firstVertex = 0;
  std::uint32_t vertexCount = 0;  // a multiple of 3
  std::uint32_t drawIndex = 0;    // its state in this frame's state array
  std::uint8_t additive = 0;      // 1: the additive pipeline variant
};

// One of the two per-frame buffer sets.
struct UiFrameBuffers {
  gpu::BufferResource vertexBuffer;  // kMaxVertices x 32 bytes, host-visible
  gpu::BufferResource stateBuffer;   // kMaxDraws x 176 bytes, host-visible
  std::uint64_t set = 0;             // binding 0: stateBuffer; binding 1: boundImage
  std::uint64_t boundImage = 0;       // the renderer's output view at the last write of binding 1
  std::uint64_t imageGeneration = 0;  // the device's destroyed-image count at that write
  bool imageWritten = false;          // binding 1 holds an image (the white texture without an output)
};

// A growable array of trivially copyable records that keeps its storage
// when emptied; appends write into storage grown ahead, so a frame that fits
// in the storage of earlier frames allocates nothing and writes each record
// once.
template <class T>
class UiArray {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  const T* data() const { return store_.data(); }
  const T* begin() const { return store_.data(); }
  const T* end() const { return store_.data() + size_; }
  const T& operator[](std::size_t i) const { return store_[i]; }
  void clear() { size_ = 0; }
  // Room for `count` more records at the end, counted as appended; the
  // caller writes them.
  T* Append(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    T* out = store_.data() + size_;
    size_ += count;
    return out;
  }

 private:
  // Out of line: it runs in the first frames only, and the appends that
  // call it stay small enough to inline.
  [[gnu::noinline]] void Grow(std::size_t count) {
    store_.resize(std::max(store_.size() * 2, size_ + count));
    capacity_ = store_.size();
  }

  std::vector<T> store_;
  std::size_t size_ = 0;
  // store_.size(), kept apart: the vector's own size is a division of its
  // end pointer's distance by sizeof(T), once per append.
  std::size_t capacity_ = 0;
};

class UiDrawList {
 public:
  static constexpr std::uint32_t kMaxDraws = 2048;
  static constexpr std::uint32_t kMaxVertices = 65536;
  static constexpr std::uint32_t kNoSplit = 0xFFFFFFFFu;
  static constexpr std::uint32_t kPipelineCount = 6;

  UiDrawList();
  // Shutdown.
  ~UiDrawList();
  UiDrawList(const UiDrawList&) = delete;
  UiDrawList& operator=(const UiDrawList&) = delete;

  // --- CPU side ---

  // Stores the target's extent, empties the arrays (keeping their storage),
  // clears the split and the uploaded flag. Once per frame, before appending.
  void BeginFrame(gpu::Extent2D extent);
  // Appends one draw: the vertices (three per triangle), a copy of the state
  // with bytes 128-143 overwritten by the frame values and the effect, and
  // its command. Nothing for an empty span or past a cap.
  void AddTriangles(std::span<const UiVertex> vertices, const UiDrawState& state, std::uint32_t effect,
                    std::uint8_t additive);
  // Two triangles from p0 (top-left) to p1 (bottom-right) with texture
  // coordinates t0 and t1 at those corners, all in one colour. The corners
  // are not sorted: p1 left of p0 mirrors the quad.
  void AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 t0, glm::vec2 t1, glm::vec4 colour, const UiDrawState& state,
               std::uint32_t effect, std::uint8_t additive);

  // One draw of the layout's glyphs, one quad each, from the font's atlas
  // texture (effect 1 text or 5 surround text). Inline icons are left to the
  // caller. A pixel-exact font's lines move to whole pixels and its glyphs
  // cover at least one pixel each way; effect 5 quads keep room for the
  // surround and carry the glyph's atlas rectangle in place of the colour,
  // which goes into the draw state's effect parameters 4-7 instead.
  // Nothing when no glyph is placed, the font has no atlas, or the text does
  // not fit the caps as a whole.
  void AddText(const UiCanvas& canvas, const BitmapFont& font, const TextLayout& layout, glm::vec4 colour,
               std::uint8_t additive, std::uint32_t effect);

  // The frame values stamped into every draw appended after they are set:
  // the canvas offset in pixels and 1 / the canvas height in pixels.
  glm::vec2 canvasOffset{0.0f};
  float inverseCanvasHeight = 0.0f;
  // Set after BeginFrame: record into a transparent layer (its alpha keeps
  // the coverage), and the number of commands RecordFirst draws.
  std::uint8_t layerMode = 0;
  std::uint32_t splitIndex = kNoSplit;

  const UiArray<UiVertex>& Vertices() const { return vertices_; }
  const UiArray<UiDrawState>& States() const { return states_; }
  const UiArray<UiDrawCommand>& Commands() const { return commands_; }
  gpu::Extent2D Extent() const { return extent_; }
  bool Uploaded() const { return uploaded_; }

  // --- GPU side ---

  // Keeps both and the renderer's device, then makes the sampler, the set
  // layout, the pool, the two buffer sets, the pipeline layout and the
  // pipelines for the renderer's UI target format. False when a step fails
  // (logged for the set layout, the pool, a set and the pipeline layout);
  // what was made stays for Shutdown.
  bool Init(Renderer* renderer, TextureManager* textures);
  // Destroys the pipelines and makes the six for `format` in one batch; the
  // pipeline format becomes `format` whatever the result. True when all six
  // were made.
  bool CreatePipelines(std::uint32_t format);
  void DestroyPipelines();
  // Destroys every device object; the device becomes null and recording
  // draws nothing. Harmless when repeated.
  void Shutdown();

  // Record commands [0, count), [0, min(split, count)) or [split, count)
  // into `list`, drawing into a target of `extent`. RecordAll and RecordFirst
  // use the list's layer mode; RecordRest always draws in layer mode.
  void RecordAll(gpu::CommandList& list, gpu::Extent2D extent);
  void RecordFirst(gpu::CommandList& list, gpu::Extent2D extent);
  void RecordRest(gpu::CommandList& list, gpu::Extent2D extent);
  // The worker of the three: commands [first, last) with the given mode.
  void RecordRange(gpu::CommandList& list, gpu::Extent2D extent, std::uint32_t first, std::uint32_t last,
                   std::uint8_t layer);
  // The renderer's UI target format (0 without a renderer).
  std::uint32_t TargetFormat() const;

  gpu::Device* device() const { return device_; }
  std::uint32_t PipelineFormat() const { return pipelineFormat_; }
  std::uint64_t Pipeline(std::uint32_t index) const { return index < kPipelineCount ? pipelines_[index] : 0; }
  std::uint64_t PipelineLayout() const { return pipelineLayout_; }
  const std::vector<UiFrameBuffers>& Frames() const { return frames_; }

 private:
  // Checks the caps for a draw of `vertexCount` vertices and appends its
  // command and stamped state; returns where its vertices go (appended, for
  // the caller to write). Null, with nothing appended, when the draw is
  // empty or does not fit. Inline: it is most of the work of every append.
  UiVertex* BeginDraw(std::size_t vertexCount, const UiDrawState& state, std::uint32_t effect, std::uint8_t additive);
  bool InitFrame(UiFrameBuffers& frame);
  bool PipelinesReady() const;
  void Upload(UiFrameBuffers& frame);
  void BindOutputImage(UiFrameBuffers& frame);

  Renderer* renderer_ = nullptr;
  TextureManager* textures_ = nullptr;
  gpu::Device* device_ = nullptr;
  std::uint64_t sampler_ = 0;
  std::uint64_t setLayout_ = 0;
  std::uint64_t pool_ = 0;
  std::uint64_t pipelineLayout_ = 0;
  std::uint64_t pipelines_[kPipelineCount] = {};
  bool uploaded_ = false;
  std::uint32_t pipelineFormat_ = 0;
  std::vector<UiFrameBuffers> frames_;
  UiArray<UiVertex> vertices_;
  UiArray<UiDrawState> states_;
  UiArray<UiDrawCommand> commands_;
  gpu::Extent2D extent_;
};

inline UiVertex* UiDrawList::BeginDraw(std::size_t vertexCount, const UiDrawState& state, std::uint32_t effect,
                                      std::uint8_t additive) {
  // Every draw appends one command and one state, so the command count is
  // the draw's state index too.
  const std::size_t draw = commands_.size();
  const std::size_t firstVertex = vertices_.size();
  // The sum in 64 bits: a span's count is not bounded by anything here.
  if (vertexCount == 0 || draw >= kMaxDraws || std::uint64_t{firstVertex} + vertexCount > kMaxVertices) return nullptr;

  // All three appends before the first write: a write through a byte
  // pointer would make the arrays' sizes be read again.
  UiDrawCommand* command = commands_.Append(1);
  auto* stored = reinterpret_cast<std::uint8_t*>(states_.Append(1));
  UiVertex* vertices = vertices_.Append(vertexCount);
  command->firstVertex = static_cast<std::uint32_t>(firstVertex);
  command->vertexCount = static_cast<std::uint32_t>(vertexCount);
  command->drawIndex = static_cast<std::uint32_t>(draw);
  command->additive = additive;
  // Bytes 128-143 are written once, with the frame values and the effect.
  constexpr std::size_t kStamp = offsetof(UiDrawState, canvasOffset);
  constexpr std::size_t kRest = offsetof(UiDrawState, effectParameters);
  std::memcpy(stored, &state, kStamp);
  const float stamp[4] = {canvasOffset.x, canvasOffset.y, inverseCanvasHeight, static_cast<float>(effect)};
  std::memcpy(stored + kStamp, stamp, sizeof stamp);
  std::memcpy(stored + kRest, reinterpret_cast<const std::uint8_t*>(&state) + kRest, sizeof state - kRest);
  return vertices;
}

}  // namespace hv::ui
