/*
 * Plays a short indicator animation on a UI model, from appearing through looping to disappearing.
 * Init loads the model, layout and animations, and without a model Draw does nothing. Show
 * restarts the player and the phase, Update spends the elapsed time in fixed steps and writes the
 * resulting pose into the instance, and Draw renders that pose. The three pair pointers refer to
 * entries of the pair map, which Init alone fills.
 */
#include "game/ui/save_icon.h"

#include <string>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/ui/uilb.h"
#include "game/ui_assets/ui_assets.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

// Steps whose start lies within this of a whole step still run, so that
// three ticks of 1/30 s summed in floats make three steps.
constexpr float kStepTolerance = 0.0001f;

}  // namespace

bool SaveIcon::Init(UiAssets& assets, const Vfs& vfs) {
  model_ = assets.Model(kModelPath);
  if (model_ == nullptr) {
    LogWarn("ui: save icon model {} not found", kModelPath);
    return false;
  }

  ui::UilbLayout layout;
  bool haveLayout = false;
  if (const auto bytes = vfs.Read(kLayoutPath)) {
    std::string error;
    if (layout.Load(ByteSpan(*bytes), &error)) {
      haveLayout = true;
    } else {
      LogWarn("ui: save icon layout {}: {}", kLayoutPath, error);
    }
  } else {
    LogWarn("ui: save icon layout {}: {}", kLayoutPath, "not found");
  }

  if (haveLayout) {
    for (const ui::UilbAnimation& entry : layout.animations) {
      AnimationPair pair;
      pair.first = LoadAnimation(vfs, entry.firstPath);
      pair.second = LoadAnimation(vfs, entry.secondPath);
      pair.speed = entry.speed;
      // The key is cut to 48 bits to match the HashName48 lookups below. With a repeated name the
      // first entry stays, as emplace does not overwrite.
      pairs_.emplace(entry.name & 0xFFFFFFFFFFFFull, pair);
    }
    if (!layout.elements.empty()) {
      rootTranslation_ = glm::vec2(layout.elements.front().position.x, layout.elements.front().position.y);
    }
  }

  // Pointers to unordered_map values survive rehashing, so the results can be kept as members. A
  // name not found gives null, which PlayPair and PairPlaying accept.
  const auto find = [this](std::string_view name) -> const AnimationPair* {
    const auto it = pairs_.find(HashName48(name));
    return it == pairs_.end() ? nullptr : &it->second;
  };
  setIn_ = find("UI_sys_loadicon_setin");
  loop_ = find("UI_sys_loadicon_lp");
  setOut_ = find("UI_sys_loadicon_setout");
  if (setIn_ == nullptr) {
    LogWarn("ui: save icon layout lacks {}", "set-in");
  } else if (loop_ == nullptr) {
    LogWarn("ui: save icon layout lacks {}", "loop");
  } else if (setOut_ == nullptr) {
    LogWarn("ui: save icon layout lacks {}", "set-out");
  }

  instance_.Init(model_, &assets);
  // The pictures are asked for now so that the first show finds them ready.
  for (const std::string& path : model_->texturePaths) assets.Texture(path);
  return true;
}

const ui::UiaAnimation* SaveIcon::LoadAnimation(const Vfs& vfs, std::string_view file) {
  if (file.empty()) return nullptr;
  const auto bytes = vfs.Read(file);
  if (!bytes) {
    LogWarn("ui: save icon animation {}: {}", file, "not found");
    return nullptr;
  }
  auto animation = std::make_unique<ui::UiaAnimation>();
  std::string error;
  if (!animation->Load(ByteSpan(*bytes), &error)) {
    LogWarn("ui: save icon animation {}: {}", file, error);
    return nullptr;
  }
  // Each animation has its own allocation, so pointers handed out earlier stay valid when the
  // vector grows.
  animations_.push_back(std::move(animation));
  return animations_.back().get();
}

void SaveIcon::PlayPair(const AnimationPair* pair, bool loop) {
  if (pair == nullptr) return;
  player_.Play(pair->first, pair->speed, loop);
  player_.Play(pair->second, pair->speed, loop);
}

bool SaveIcon::PairPlaying(const AnimationPair* pair) const {
  if (pair == nullptr) return false;
  return player_.IsPlaying(pair->first) || player_.IsPlaying(pair->second);
}

void SaveIcon::Show(bool loading) {
  if (model_ != nullptr) {
    // No text node of the indicator draws: its texts are the console's.
    for (const ui::UifNode& node : model_->nodes) {
      if (node.kind != ui::kUifKindText) continue;
      ui::UifNodeState& state = instance_.NodeState(node.id);
      state.text.clear();
      state.textSet = true;
    }
  }
  // Drops whatever an earlier run left playing, such as a half-finished set-out.
  player_.Clear();
  instance_.ResetNodeStates();
  PlayPair(setIn_, false);
  // The loop starts together with the set-in, not after it.
  PlayPair(loop_, true);
  phase_ = loading ? 2u : 1u;
  shownTime_ = 0.0f;
  remainder_ = 0.0f;
  LogInfo("ui: save icon shows ({})", loading ? "loading" : "saving");
}

void SaveIcon::Update(float seconds) {
  if (phase_ == 0) return;
  remainder_ += seconds;
  // A tick of 0.05 s runs one step and leaves about 0.0167 s; the next such tick makes 0.0667 s
  // and runs two. The tolerance can leave the remainder slightly below zero, which the next tick
  // absorbs.
  while (remainder_ + kStepTolerance >= kStep) {
    remainder_ -= kStep;
    player_.Advance(kStep);
    if (phase_ == 1 || phase_ == 2) {
      shownTime_ += kStep;
      if (shownTime_ > kShownSeconds) {
        // A null set-out pair starts nothing, and the next step then finds it not playing and
        // hides the icon.
        PlayPair(setOut_, false);
        phase_ = 3;
      }
    } else if (!PairPlaying(setOut_)) {
      phase_ = 0;
      player_.Clear();
      LogInfo("ui: save icon hidden");
      break;
    }
  }
  // Applied once after the steps, since only the last pose is drawn.
  player_.Apply(instance_);
}

void SaveIcon::Draw(ui::UiDrawList& list, const ui::UiCanvas& canvas) {
  if (phase_ == 0 || model_ == nullptr) return;
  instance_.Draw(list, canvas, 0, 1.0f, rootTranslation_);
}

}  // namespace hv::game
