#include "game/prompt_textures/prompt_textures.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/texture/qar_texture_source.h"
#include "input/bindings/bindings.h"
#include "input/pads/gamepad_manager.h"
#include "platform/threads.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr const char* kLabelName = "the fallen frame's R3";

// The program's host: the texture manager, and the file system's texture
// archive with the mods' replacement files.
class ProgramHost final : public PromptTextureHost {
 public:
  ProgramHost(Vfs& vfs, TextureManager& textures) : vfs_(vfs), textures_(textures) {}
  std::uint32_t Find(std::string_view name) override { return textures_.Find(name); }
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    return textures_.Create(name, format, levels, 1, false);
  }
  void Remap(std::uint32_t from, std::uint32_t to) override { textures_.Remap(from, to); }
  bool ReadFtex(std::string_view path, FtexTexture& out) override {
    const std::shared_ptr<const AssetOverrides> overrides = vfs_.Overrides();
    return LoadFtexTexture(QarTextureSource(vfs_.TextureArchive()), overrides.get(), path, out);
  }

 private:
  Vfs& vfs_;
  TextureManager& textures_;
};

bool WorkerFromEnvironment() {
  const char* value = std::getenv("HV_PROMPT_TEXTURE_WORKER");
  return value != nullptr && value[0] == '1';
}

}  // namespace

PromptTextures::~PromptTextures() { Shutdown(); }

void PromptTextures::Init(Vfs& vfs, TextureManager& textures, bool worker) {
  Init(std::make_unique<ProgramHost>(vfs, textures), worker);
}

void PromptTextures::Init(std::unique_ptr<PromptTextureHost> host, bool worker, Painter painter) {
  Shutdown();  // a paint in flight reads the labels about to be replaced
  host_ = std::move(host);
  painter_ = std::move(painter);
  worker_ = worker || WorkerFromEnvironment();
  Label label;
  label.textures.push_back(LabelTexture{std::string(kLabelPath), 0, {}, {}});
  labels_.push_back(std::move(label));
  styleSeen_ = false;
}

void PromptTextures::Shutdown() {
  for (Label& label : labels_) {
    if (label.pending.valid()) label.pending.wait();
  }
  labels_.clear();
  host_.reset();
}

std::string PromptTextures::PromptFor(const PromptFamily& style) {
  switch (style.family) {
    case 0: {
      const std::optional<Binding> zoom = FindBinding(action::kZoom, false);
      if (zoom && zoom->mouse != 0) return fmt::format("mouse{}", static_cast<unsigned>(zoom->mouse));
      return {};
    }
    case 1:
    case 4:
      return {};
    case 3:
      return "stick";
    default:
      return "rs";
  }
}

void PromptTextures::Update(const PromptFamily& style) {
  if (host_ == nullptr) return;
  const bool changed = !styleSeen_ || !(style == lastStyle_);
  lastStyle_ = style;
  styleSeen_ = true;
  // On keyboard and mouse the prompt also follows the zoom binding, which
  // the settings may change under the same style.
  const std::string prompt = PromptFor(style);
  for (Label& label : labels_) {
    if (label.failed) continue;
    if (!label.prepared) {
      Prepare(label);
      if (!label.prepared) continue;
    } else if (!Follow(label)) {
      continue;
    } else if (label.hasShown && !changed && label.shown == prompt && !label.pending.valid()) {
      continue;
    }
    // A paint just taken is shown as it came out, even when its upload
    // failed: painting it again at once would fail again every frame.
    bool taken = false;
    if (label.pending.valid()) {
      if (label.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      taken = label.pendingPrompt == prompt;
      Take(label);
    }
    if (label.hasShown && label.shown == prompt) continue;
    LabelTexture& first = label.textures.front();
    if (!prompt.empty() && !taken && !first.painted.contains(prompt)) {
      if (worker_) {
        // An explicit async launch: a deferred task would never be ready to
        // the zero wait above, and the label would never change.
        try {
          std::function<Painted()> task = [this, &label, prompt] { return Paint(label, prompt); };
          label.pending = asyncStart_ ? asyncStart_(std::move(task)) : StartAsync(std::move(task));
          label.pendingPrompt = prompt;
          continue;
        } catch (const std::exception& e) {
          // Too many threads or too little memory: this and every later
          // paint runs on the main thread instead.
          LogWarn("prompt textures: paints go on the main thread: the worker's thread cannot start ({})", e.what());
          worker_ = false;
        }
      }
      Painted painted;
      try {
        painted = Paint(label, prompt);
      } catch (const std::exception& e) {
        LogWarn("prompt textures: {} painting {} failed: {}", kLabelName, prompt, e.what());
        for (LabelTexture& t : label.textures) t.painted[prompt] = t.index;
        Show(label, prompt, style.family);
        continue;
      }
      Apply(label, std::move(painted));
    }
    Show(label, prompt, style.family);
  }
}

// On a pool thread with the worker: reads only the label's texture count
// and first texture, and the painter, none of which change meanwhile.
PromptTextures::Painted PromptTextures::Paint(const Label& label, const std::string& prompt) const {
  const LabelTexture& first = label.textures.front();
  if (painter_) return painter_(first.ftex, first.path, label.textures.size(), prompt);
  return PaintPrompt(first.ftex, first.path, label.textures.size(), prompt);
}

void PromptTextures::Prepare(Label& label) {
  for (LabelTexture& t : label.textures) {
    t.index = host_->Find(StripExtension(t.path));
    if (t.index == 0) return;  // not loaded by the game yet: tried again next frame
  }
  for (LabelTexture& t : label.textures) {
    if (!host_->ReadFtex(t.path, t.ftex)) {
      LogWarn("prompt textures: {} not readable", t.path);
      label.failed = true;
    }
  }
  label.prepared = !label.failed;
}

bool PromptTextures::Follow(Label& label) {
  const auto moved = [this](const LabelTexture& t) { return host_->Find(StripExtension(t.path)) != t.index; };
  if (std::none_of(label.textures.begin(), label.textures.end(), moved)) return true;
  if (label.hasShown) {
    // The old slots are no longer the label's: what the game loads there
    // next is drawn as itself.
    for (const LabelTexture& t : label.textures) host_->Remap(t.index, t.index);
    label.hasShown = false;
  }
  for (LabelTexture& t : label.textures) {
    const std::uint32_t index = host_->Find(StripExtension(t.path));
    if (index == 0) return false;  // freed: followed once the game loads it again
    // A prompt that could not be painted keeps showing the console drawing.
    for (auto& [prompt, shown] : t.painted)
      if (shown == t.index) shown = index;
    t.index = index;
  }
  return true;
}

void PromptTextures::Take(Label& label) {
  const std::string prompt = std::move(label.pendingPrompt);
  label.pendingPrompt.clear();
  Painted painted;
  try {
    painted = label.pending.get();
  } catch (const std::exception& e) {
    // A cosmetic texture does not end the game: the prompt keeps the
    // console drawing and is not painted again.
    LogWarn("prompt textures: {} painting {} failed: {}", kLabelName, prompt, e.what());
    for (LabelTexture& t : label.textures) t.painted[prompt] = t.index;
    return;
  }
  Apply(label, std::move(painted));
}

void PromptTextures::Apply(Label& label, Painted&& painted) {
  std::vector<std::uint32_t> indices(label.textures.size());
  for (std::size_t i = 0; i < label.textures.size(); ++i) {
    LabelTexture& t = label.textures[i];
    std::uint32_t& index = indices[i];
    index = t.index;
    if (i < painted.painted.size() && painted.painted[i] && i < painted.textures.size()) {
      const FtexTexture& texture = painted.textures[i];
      // A file may claim more levels than a 32-bit extent halves into; the
      // texture loader stops at 32 too.
      const std::size_t levels = std::min<std::size_t>({texture.mipCount, texture.mips.size(), 32});
      std::size_t firstLevel = 0;
      while (firstLevel < levels && texture.mips[firstLevel].empty()) ++firstLevel;
      std::vector<TextureLevel> list;
      for (std::size_t level = firstLevel; level < levels; ++level) {
        list.push_back({std::max(1u, texture.width >> level), std::max(1u, texture.height >> level),
                        texture.mips[level].data(), texture.mips[level].size()});
      }
      index = host_->Create(StripExtension(t.path) + "#prompt:" + painted.prompt, texture.GpuFormat(), list);
      if (index == 0) {
        // Index 0 is the builtin white texture, not a failure marker to
        // remap to: the label keeps the console drawing and the prompt
        // stays uncached, so it is painted again the next time it is
        // asked for.
        LogWarn("prompt textures: {} with {} could not be uploaded", kLabelName, painted.prompt);
        return;
      }
    }
  }
  for (std::size_t i = 0; i < label.textures.size(); ++i) label.textures[i].painted[painted.prompt] = indices[i];
  LogInfo("prompt textures: {} painted with {} in {:.0f} ms{}", kLabelName, painted.prompt, painted.milliseconds,
          worker_ ? " (worker)" : "");
}

void PromptTextures::Show(Label& label, const std::string& prompt, std::uint8_t family) {
  for (LabelTexture& t : label.textures) {
    // A prompt not cached (its upload failed) shows the console drawing.
    const auto painted = prompt.empty() ? t.painted.end() : t.painted.find(prompt);
    const std::uint32_t target = painted != t.painted.end() ? painted->second : t.index;
    host_->Remap(t.index, target);
  }
  LogInfo("prompt textures: {} shows {} ({})", kLabelName, prompt.empty() ? std::string("the data's button") : prompt,
          PromptFamilyName(family));
  label.shown = prompt;
  label.hasShown = true;
}

}  // namespace hv::game
