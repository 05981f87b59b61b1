// Keeps the button prompts that the console game paints into its own world
// textures in step with the player's device. One such label exists: the
// texture on which the console game shows R3, the zoom button ("the fallen
// frame's R3" in the log).
//
// Each frame Update takes the frame's prompt style and derives a prompt from
// it ("mouse{n}" from the zoom binding on keyboard and mouse, "rs" on Xbox,
// "stick" on Nintendo, none on PlayStation and Steam, whose console drawing
// is right as it is). A prompt is painted once (PaintPrompt), uploaded as a
// texture of its own and the console texture is remapped to it; every
// painted prompt stays cached, so switching back only changes the remap.
// The game may free the console texture (unused assets released) and load it
// again at another index: the remap of the old slot is undone and the label
// shows again at the new one.
//
// Threads: everything runs on the main thread except the paints, which run
// as std::async tasks when the worker is on. A paint reads only the label's
// first texture (path and decoded ftex) and its own copy of the prompt; the
// main thread does not touch those while it runs and polls the result with a
// zero wait, so no frame blocks. Shutdown and the destructor wait for paints
// still in flight and discard them.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/texture/ftex.h"
#include "gpu/types.h"
#include "input/state/input_state.h"
#include "render/textures/texture_manager.h"
#include "ui/prompts/prompt_paint.h"

namespace hv {
class Vfs;
}

namespace hv::game {

// What the prompt textures ask of the texture manager and the texture
// archive. The program's host is made by Init(Vfs&, TextureManager&, bool);
// tests hand in their own.
class PromptTextureHost {
 public:
  virtual ~PromptTextureHost() = default;
  // The index of the loaded texture of that name; 0 when none is loaded.
  virtual std::uint32_t Find(std::string_view name) = 0;
  // Uploads one layer under `name`; an existing name gives its index, a
  // texture that cannot be made 0.
  virtual std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) = 0;
  // Material records naming `from` use `to`; equal indices remove the remap.
  virtual void Remap(std::uint32_t from, std::uint32_t to) = 0;
  // The decoded .ftex at `path`; false when it cannot be read.
  virtual bool ReadFtex(std::string_view path, FtexTexture& out) = 0;
};

class PromptTextures {
 public:
  using Painted = PaintedPrompt;

  struct LabelTexture {
    std::string path;         // asset path without extension
    // The console texture; 0 until it is first loaded, its last index while
    // the game has it freed.
    std::uint32_t index = 0;
    FtexTexture ftex;         // the console texture as read, never changed
    // The texture that shows each prompt painted so far (the console index
    // for a prompt that could not be painted).
    std::map<std::string, std::uint32_t> painted;
  };

  struct Label {
    std::vector<LabelTexture> textures;  // at least one
    bool prepared = false;               // textures resolved and read
    bool failed = false;                 // a texture was unreadable: skipped for good
    bool hasShown = false;
    std::string shown;             // the prompt shown; empty: the console texture
    std::future<Painted> pending;  // the paint in flight while valid()
    std::string pendingPrompt;     // its prompt
  };

  // The one label's texture.
  static constexpr std::string_view kLabelPath =
      "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/qorvsb_labl001_p1_bsm_alp";

  PromptTextures() = default;
  ~PromptTextures();
  PromptTextures(const PromptTextures&) = delete;
  PromptTextures& operator=(const PromptTextures&) = delete;

  // Keeps the file system and the texture manager (both must outlive this
  // object or its Shutdown) and builds the label table. The worker is on
  // when `worker` is set or HV_PROMPT_TEXTURE_WORKER begins with '1'; the
  // frame loop sets it with a window.
  void Init(Vfs& vfs, TextureManager& textures, bool worker);
  // The paint itself; PaintPrompt unless a test hands in its own.
  using Painter = std::function<Painted(const FtexTexture& first, std::string_view path, std::size_t textureCount,
                                        std::string_view prompt)>;
  void Init(std::unique_ptr<PromptTextureHost> host, bool worker, Painter painter = {});
  // Once a frame on the main thread, with the frame's prompt style.
  void Update(const PromptFamily& style);
  // Waits for the paints in flight, discards them and drops the labels and
  // the services; Update does nothing afterwards. The painted textures stay
  // in the texture manager, which releases them itself.
  void Shutdown();

  // Whether paints run on their own threads; turned off for good when such a
  // thread cannot start (the paints then run on the main thread).
  bool worker() const { return worker_; }

  // Starts `task` on a thread of its own, as StartAsync does; throws
  // std::system_error when the thread cannot start.
  using AsyncStart = std::function<std::future<Painted>(std::function<Painted()> task)>;
  // Replaces StartAsync as the way the worker's paints start, so that tests
  // can make the start fail; empty restores StartAsync.
  void SetAsyncStartForTesting(AsyncStart start) { asyncStart_ = std::move(start); }
  const std::vector<Label>& labels() const { return labels_; }

  // The prompt a style shows: "mouse{n}" for keyboard and mouse when zoom's
  // first binding is mouse button n (else empty), empty for PlayStation and
  // Steam, "stick" for Nintendo, "rs" for Xbox and any other family.
  static std::string PromptFor(const PromptFamily& style);

 private:
  void Prepare(Label& label);
  // Follows a prepared label's textures to where the game has them loaded
  // now, undoing the remap of slots they left; false while one is not loaded.
  bool Follow(Label& label);
  // Takes a finished paint (or the failure of one) into the label.
  void Take(Label& label);
  void Apply(Label& label, Painted&& painted);
  void Show(Label& label, const std::string& prompt, std::uint8_t family);

  Painted Paint(const Label& label, const std::string& prompt) const;

  std::unique_ptr<PromptTextureHost> host_;
  Painter painter_;
  AsyncStart asyncStart_;  // empty: StartAsync
  bool worker_ = false;
  std::vector<Label> labels_;
  PromptFamily lastStyle_;
  bool styleSeen_ = false;
};

}  // namespace hv::game
