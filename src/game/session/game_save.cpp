// The session's save and load policy: when a save is written, what goes into
// it, what a load applies, and the dialogs about failures.
#include "core/log.h"
#include "game/save/save_language.h"
#include "text/localize.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

constexpr int kPuzzleCount = Nazo::kCount;

}  // namespace

void Game::RequestSave(bool retry) {
  if (dateRunning) {
    saveHeldForDate = true;
    LogInfo("save: held while the date runs");
    return;
  }
  if (savesSuspended) {
    LogInfo("loop browser: save request suppressed until basement progression");
    return;
  }
  lastSaveTime = totalTime;
  SaveData record;
  if (retry && lastSaved && lastSaveWasFinish) {
    record = *lastSaved;
    LogInfo("save: the finish save is written again (floor {})", record.floor);
  } else {
    lastSaveWasFinish = false;
    record.floor = floors->saveFloor;
    for (int i = 0; i < kPuzzleCount; ++i) record.cleared[static_cast<std::size_t>(i)] = puzzles->cleared[static_cast<std::size_t>(i)] ? 1 : 0;
    record.photoBits = puzzles->PhotoPieces();
    record.finished = finished;
    record.finishes = finishes;
    record.tier = tier;
  }
  record.options = options;
  lastSaved = record;
  ++saveCount;
  justLoaded = false;
  if (saveStore.folder.empty()) {
    LogInfo("save: skipped (floor {})", record.floor);
    return;
  }
  OnSaveWritten(saveStore.Write(record));
}

void Game::SaveOptions() {
  if (dateRunning) {
    optionsSaveHeldForDate = true;
    LogInfo("save: options save held while the date runs");
    return;
  }
  if (!lastSaved) {
    RequestSave();
    return;
  }
  lastSaveTime = totalTime;
  SaveData record = *lastSaved;
  record.options = options;
  // The progress stays the last save's; its options are now the ones saved.
  lastSaved->options = options;
  ++saveCount;
  justLoaded = false;
  if (saveStore.folder.empty()) {
    LogInfo("save: options skipped");
    return;
  }
  LogInfo("save: options only (floor {} kept)", lastSaved->floor);
  OnSaveWritten(saveStore.Write(record));
}

void Game::OnSaveWritten(bool written) {
  if (written) {
    noSpaceDialogs = 0;
    resetUnsaved = false;
    return;
  }
  if (saveDialog) return;
  if (saveStore.lastError == SaveError::NoSpace && noSpaceDialogs <= 0) {
    ++noSpaceDialogs;
    saveDialog = SaveDialog{"pc_save_no_space", 2};
  } else {
    noSpaceDialogs = 0;
    saveDialog = SaveDialog{"sys_save_failed_4", 0};
  }
  LogInfo("save: dialog {} shown", saveDialog->textKey);
}

void Game::CloseSaveDialog() {
  if (!saveDialog) return;
  const SaveDialog closed = std::move(*saveDialog);
  saveDialog.reset();
  LogInfo("save: dialog {} closed", closed.textKey);
  if (closed.retryOnClose != 0) RequestSave(true);
}

void Game::OpenDialog(std::string textKey) {
  saveDialog = SaveDialog{std::move(textKey), 0};
  LogInfo("save: dialog {} shown", saveDialog->textKey);
}

void Game::LoadSave() {
  thresholdOverlap = false;
  ++saveCount;
  justLoaded = true;
  const SaveLoadResult result = saveStore.Load();
  switch (result.status) {
    case SaveStatus::Ok: {
      const SaveData& data = *result.data;
      options = data.options;
      finished = data.finished;
      finishes = data.finishes;
      tier = data.tier;
      // Saves before the next floor change write the loaded floor again; a
      // name the floors do not know starts play on the first floor, and the
      // saves write that floor instead of the bad name.
      const bool knownFloor = floors->SetFloorLevel(data.floor);
      floors->SetSaveFloor(knownFloor ? data.floor : floors->CurrentFloorName());
      // The last save keeps the flags as applied (1 solved, else 0): an
      // options save writes it again and must not turn another byte value,
      // which loads unsolved, into a solved riddle.
      SaveData applied = data;
      for (int i = 0; i < kPuzzleCount; ++i) {
        const bool solved = data.cleared[static_cast<std::size_t>(i)] == 1;
        if (solved) {
          puzzles->SetSolved(i);
        } else {
          puzzles->ResetPuzzle(i);
        }
        applied.cleared[static_cast<std::size_t>(i)] = solved ? 1 : 0;
      }
      // The pieces collected join the Photo word as play left them; the
      // floor's activation keeps them (a solved photo holds them all already).
      puzzles->words[Nazo::kPhoto] |= data.photoBits & Nazo::kPhotoPieceBits;
      puzzles->currentPuzzle = -1;
      lastSaved = applied;
      lastSaveWasFinish = false;
      steps->firstBoot = false;
      thresholdOverlap = data.floor == "f090" && puzzles->cleared[Nazo::kHello];
      LogInfo("save: loaded floor {} (game+ {}, finishes {}); native threshold overlap {}", data.floor,
              data.finished ? 1 : 0, data.finishes, thresholdOverlap ? "restored" : "off");
      // A finish hv.ini knows of whose Game+ finish save was missed; after a
      // progress reset the f120 save is the fresh run's own checkpoint.
      if (knownFinished && !resetSinceFinish && !data.finished && data.floor == "f120") {
        LogInfo("game+: recovering missed Game+ finish on f120 save (hv.ini already marked game_finished)");
        CountGamePlusFinish();
        floors->SetFloorLevel("f000");
        floors->ResetLoop();
        puzzles->ResetAll();
        SaveGamePlusFinish();
      }
      break;
    }
    case SaveStatus::OldVersion:
      steps->firstBoot = false;
      LogInfo("save: old save data ignored");
      break;
    case SaveStatus::BadHeader:
      steps->firstBoot = false;
      saveDialog = SaveDialog{"sys_load_failed_2", 0};
      LogInfo("save: unreadable save data, dialog {} shown", saveDialog->textKey);
      break;
    case SaveStatus::Broken:
      steps->firstBoot = false;
      saveDialog = SaveDialog{"sys_load_failed_3", 1};
      LogInfo("save: broken save data, dialog {} shown", saveDialog->textKey);
      break;
    case SaveStatus::Missing:
      steps->firstBoot = true;
      LogInfo("save: no save data, first boot");
      RequestSave();
      break;
  }
  if (!config.startFloor.empty()) {
    thresholdOverlap = false;
    floors->SetFloorLevel(config.startFloor);
    steps->firstBoot = false;
  }
  floors->ResetLoop();
  // The frame loop takes the save's progress into hv.ini from now on.
  saveLoaded = true;
  saveFinished = finished;
}

void Game::NewGameDefaults() {
  thresholdOverlap = false;
  floors->SetSaveFloor("f000");
  floors->SetFloorLevel("f000");
  floors->ResetLoop();
  puzzles->ResetAll();
  const std::string tag = SystemLanguageTag();
  options = DefaultOptionsForLanguage(tag);
  LogInfo("options: defaults for system language {}: subtitles {} language {}", tag, options.subtitles,
          options.language);
  finished = false;
  finishes = 0;
  tier = 0;
}

void Game::EndDateSaves() {
  const bool checkpoint = saveHeldForDate;
  const bool optionsOnly = optionsSaveHeldForDate;
  saveHeldForDate = optionsSaveHeldForDate = false;
  if (checkpoint) {
    LogInfo("save: the save held during the date is made now");
    RequestSave();
  } else if (optionsOnly) {
    SaveOptions();
  }
}

void Game::SaveOptionsBeforeQuit() {
  if (!dateRunning) {
    SaveOptions();
    return;
  }
  LogInfo("save: quitting while the date runs writes the held saves now");
  optionsSaveHeldForDate = true;
  WriteDateHeldSaves();
}

void Game::SaveAtProgramEnd() {
  // A level script's save is made at the start of the next tick: a pause in
  // that tick (no tick runs while paused) or the window closed in its frame
  // leaves it asked for. Made now, it carries the current options (also for
  // a last write that failed), and a running date holds it for its held
  // saves. Held back by the loop browser it writes nothing, as in a tick,
  // and the options below are still written.
  if (saveLoaded && steps->saveRequested) {
    const bool heldBack = savesSuspended && !dateRunning;
    if (!heldBack) LogInfo("save: the save a script asked for is made as the program ends");
    steps->MakeRequestedSave();
    if (!heldBack) {
      WriteDateHeldSaves();
      return;
    }
  }
  // The last save already holds the current options when it was made, but a
  // write that failed (a full disk) left it in memory only: it is written
  // again, with the options, now that space may have been freed.
  if (lastSaved && saveStore.lastError != SaveError::None) {
    LogInfo("save: the last save, whose write failed, is written again as the program ends");
    SaveOptionsBeforeQuit();
    return;
  }
  // After a progress reset the slots are gone until the restart's save; a
  // window closed before it would leave the next start a first boot, with
  // the system language and default options.
  if (lastSaved && resetUnsaved) {
    LogInfo("save: the fresh game after the progress reset is written as the program ends");
    SaveOptionsBeforeQuit();
    return;
  }
  if (lastSaved && options != lastSaved->options) {
    LogInfo("save: the options changed since the last save are written as the program ends");
    SaveOptionsBeforeQuit();
    return;
  }
  WriteDateHeldSaves();
}

void Game::WriteDateHeldSaves() {
  if (!dateRunning || (!saveHeldForDate && !optionsSaveHeldForDate)) return;
  // The writes run as at the date's end; the date itself keeps running until
  // the program ends.
  dateRunning = false;
  EndDateSaves();
  dateRunning = true;
}

}  // namespace hv::game
