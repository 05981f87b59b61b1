#include "app/loop/theater_slot.h"

#include <utility>

#include "app/loop/extra_starts.h"
#include "core/log.h"
#include "text/localize.h"

namespace hv {

bool TheaterCancels(const InputState& input, bool freeLook) {
  if (input.pause_pressed != 0 || input.back_pressed != 0 || (input.raw_pressed & raw_button::kCircle) != 0) return true;
  return !freeLook && (input.confirm_pressed != 0 || (input.raw_pressed & raw_button::kCross) != 0);
}

TheaterSlot::TheaterSlot(game::TheaterParts& parts, Hooks hooks) : parts_(parts), hooks_(std::move(hooks)) {}

TheaterSlot::~TheaterSlot() = default;

bool TheaterSlot::Open(const std::string& id) {
  ExtraStartState state;
  state.theaterRuns = theater_ != nullptr;
  state.dateRuns = hooks_.dateRuns && hooks_.dateRuns();
  state.uiStarted = hooks_.uiStarted && hooks_.uiStarted();
  switch (ArchiveEntryRequest(id, state)) {
    case TheaterRequest::kEnd:
      if (theater_ != nullptr) theater_->Leave();
      return false;
    case TheaterRequest::kRefused:
      return false;
    case TheaterRequest::kOpen:
      break;
  }
  const game::ArchiveEntry& entry = *game::FindArchiveEntry(id);
  auto theater =
      std::make_unique<game::ArchiveTheater>(parts_, entry, hooks_.options ? hooks_.options() : game::TheaterOptions{});
  if (!theater->Start()) return false;  // the new one goes, a previous one stays
  theater_ = std::move(theater);
  if (soundFrozen_) theater_->SetSoundFrozen(true);
  // Photo mode's own pause and sound go back before the theater's pause.
  if (hooks_.leaveCameraExtras) hooks_.leaveCameraExtras();
  if (hooks_.postSound) hooks_.postSound("Pause_All");
  if (hooks_.showTexts) {
    const int language = hooks_.language ? hooks_.language() : 0;
    const std::string_view hintKey = entry.kind == game::ArchiveKind::Model ? "pc_archive_model_hint"
                                     : entry.freeCamera                     ? "pc_archive_free_hint"
                                                                            : "pc_archive_demo_hint";
    // The hint leads with the label ("{1}. Walk freely. ..."); its prompt
    // tokens are left to the UI's text drawer.
    std::string label = game::ArchiveEntryLabel(entry, language);
    std::string hint;
    LocalizeWithArgs(hint, hintKey, language, {label});
    hooks_.showTexts(std::move(label), std::move(hint));
  }
  LogInfo("archive: theater opens {}", id);
  return true;
}

void TheaterSlot::SetSoundFrozen(bool frozen) {
  soundFrozen_ = frozen;
  if (theater_ != nullptr) theater_->SetSoundFrozen(frozen);
}

void TheaterSlot::Tick(float dt, const InputState& input) {
  if (theater_ == nullptr) return;
  if (TheaterCancels(input, theater_->InFreeLook())) theater_->Leave();
  // A menu left open over the replay may change the display options (the
  // captions' switch among them), the volume and the playback device: the
  // replay follows the main game's.
  if (hooks_.options) {
    const game::TheaterOptions now = hooks_.options();
    theater_->SetDisplay(now.display);
    theater_->SetSoundOutput(now.volume, now.outputDevice);
  }
  theater_->Tick(dt);
}

}  // namespace hv
