// The museum pages: page 10 lists the ten halls with their counts, the
// overall completion and the row that locks every exhibit again; page 11
// lists one hall's exhibits. Pressing an exhibit opens it: a picture in the
// full-screen viewer, a voice as a preview in the menu, a cutscene, model or
// the date in the archive theater, a piece of music in the museum's music
// player.
//
// The exhibits, their unlocks, the game sound and the music player are the
// game's; the pages reach them through the game seam by entry index. Only
// one voice previews at a time, and never together with the music: starting
// either stops the other. Main thread only.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::int32_t kExhibitRows = 4000;
constexpr std::int32_t kLockRow = 114;
// The voice event posted by id with the exhibit's two sound names.
constexpr std::uint32_t kArgumentVoiceEvent = 0xC48783C5u;

enum Kind : int {
  kVoiceByName = 3,
  kVoiceByArguments = 4,
  kCutscene = 6,
  kModel = 7,
  kDate = 8,
  kMusic = 9,
};

bool Viewed(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 5; }

// A row the player presses; it has no value arrows.
PcSettings::Item LinkRow(std::int32_t id, std::string label, std::string choice, std::string note) {
  PcSettings::Item item(id, std::move(label), {std::move(choice)}, 0, std::move(note));
  item.isAction = true;
  return item;
}

// Integer per cent of found over total; 100 when there is nothing to find.
std::int32_t PerCent(const ArchiveCounts& counts) {
  return counts.total < 1 ? 100 : counts.found * 100 / counts.total;
}

}  // namespace

ArchiveCounts CountArchiveEntries(PcGameServices& game, std::int32_t hall) {
  ArchiveCounts counts;
  const int count = game.ArchiveEntryCount();
  for (int i = 0; i < count; ++i) {
    const PcArchiveEntry entry = game.ArchiveEntryAt(i);
    if (hall >= 0 && entry.hall != hall) continue;
    const int open = game.ArchiveEntryOpen(i) ? 1 : 0;
    if (entry.bonus) {
      counts.bonus += open;
    } else {
      counts.total += 1;
      counts.found += open;
    }
  }
  return counts;
}

std::string ArchiveCountText(const ArchiveCounts& counts, int language) {
  if (counts.total != 0) {
    return LocalizeFormatted(
        PackedMessage("pc_archive_found", {std::to_string(counts.found), std::to_string(counts.total)}), language);
  }
  return LocalizeFormatted(PackedMessage("pc_archive_bonus", {std::to_string(counts.bonus)}), language);
}

int PcSettings::ArchiveLanguage() { return std::clamp(game_.Language(), 0, kLanguageCount - 1); }

// ---------------------------------------------------------------- building

void PcSettings::BuildArchivePage(std::vector<Page>& out) {
  if (currentPage == 11) {
    BuildHall(out);
  } else {
    BuildHallList(out);
  }
}

void PcSettings::BuildHallList(std::vector<Page>& out) {
  const int language = ArchiveLanguage();
  const ArchiveCounts all = CountArchiveEntries(game_, -1);
  const std::int32_t perCent = PerCent(all);
  const std::string completion = LocalizeFormatted(
      PackedMessage("pc_archive_complete",
                    {std::to_string(perCent), std::to_string(all.found), std::to_string(all.total)}),
      language);
  Page section;
  section.title = fmt::format("{}   {}", Localize("pc_archive_sections", language), completion);
  if (all.bonus >= 1) {
    section.title += "   ";
    section.title += LocalizeFormatted(PackedMessage("pc_archive_bonus", {std::to_string(all.bonus)}), language);
  }
  // Once per change of the counts; a build for the audit or a row search
  // leaves no trace.
  if (!BuildingForAudit() && all != loggedArchiveCounts) {
    loggedArchiveCounts = all;
    LogInfo("museum: {} / {} found ({}%), bonus {}", all.found, all.total, perCent, all.bonus);
  }

  for (int hall = 0; hall < kArchiveHalls; ++hall) {
    const ArchiveCounts counts = CountArchiveEntries(game_, hall);
    if (counts.total == 0 && counts.bonus == 0) continue;
    section.items.push_back(LinkRow(kArchiveHallRows + hall, std::string(game_.ArchiveHallTitle(hall)),
                                    ArchiveCountText(counts, language), std::string(game_.ArchiveHallNote(hall))));
  }
  if (app_.ReleaseLocks()) {
    Item lock(kLockRow, "pc_archive_lock", {"pc_extras_start"}, 0, "pc_note_archive_lock");
    lock.confirms = true;
    lock.confirmText = "pc_dlg_archive_lock";
    lock.confirmDefaultYes = false;
    lock.enabled = game_.ArchiveReachedAny();
    section.items.push_back(std::move(lock));
  }
  out.push_back(std::move(section));
}

void PcSettings::BuildHall(std::vector<Page>& out) {
  const int language = ArchiveLanguage();
  const std::int32_t hall = archiveEntry;
  const ArchiveCounts counts = CountArchiveEntries(game_, hall);
  Page section;
  section.title = fmt::format("{}   {}", Localize(game_.ArchiveHallTitle(hall), language),
                              ArchiveCountText(counts, language));

  if (!BuildingForAudit()) {
    // A voice whose sound has ended previews no longer.
    if (previewPlayingId != 0 && !game_.IsPlaying(previewPlayingId)) {
      previewPlayingId = 0;
      previewEntry = -1;
    }
    if (game_.GameSoundUp()) game_.UpdateMuseumMusic();
  }

  const int count = game_.ArchiveEntryCount();
  for (int i = 0; i < count; ++i) {
    const PcArchiveEntry entry = game_.ArchiveEntryAt(i);
    if (entry.hall != hall) continue;
    const bool open = game_.ArchiveEntryOpen(i);
    if (!open && entry.bonus) continue;
    std::string note;
    if (!open) {
      note = game_.ArchiveLockedNote(i);
    } else if (i == previewEntry) {
      note = "pc_note_archive_playing";
    } else {
      note = std::string(entry.noteKey);
    }
    Item row = LinkRow(kExhibitRows + i, open ? game_.ArchiveEntryLabel(i, language) : std::string("???"),
                       std::string(), std::move(note));
    row.enabled = open;
    section.items.push_back(std::move(row));
  }
  out.push_back(std::move(section));
}

// ---------------------------------------------------------------- activating

void PcSettings::LockArchive() {
  game_.ClearArchiveReached();
  app_.AppSettings().progress.archive.clear();
  SaveSettingsFile();
  LogInfo("archive: unlocks cleared from the Archive page");
}

bool PcSettings::ActivateExhibitRow(std::int32_t rowId) {
  if (rowId < kExhibitRows) return false;
  const std::int32_t index = rowId - kExhibitRows;
  if (index >= game_.ArchiveEntryCount()) return false;
  keepFocus = true;
  if (!game_.ArchiveEntryOpen(index)) return true;
  const PcArchiveEntry entry = game_.ArchiveEntryAt(index);
  if (Viewed(entry.kind)) {
    archiveViewing = true;
    return true;
  }
  switch (entry.kind) {
    case kVoiceByName:
    case kVoiceByArguments: {
      game_.StopMuseumMusic();
      const bool same = previewPlayingId != 0 && previewEntry == index;
      StopPreviewSound();
      if (same) return true;  // pressing the playing voice stops it
      if (!game_.GameSoundUp()) {
        LogWarn("archive: no sound to play {}", entry.id);
        return true;
      }
      const std::uint32_t playing =
          entry.kind == kVoiceByArguments
              ? game_.PostSoundWithArgumentsAtCamera(kArgumentVoiceEvent, entry.firstSound, entry.secondSound)
              : game_.PostSoundAtCamera(entry.firstSound);
      previewPlayingId = playing;
      previewEntry = playing != 0 ? index : -1;
      previewStartFrames = game_.SoundFrameClock();
      LogInfo("archive: {} plays {} (playing id {})", entry.id, entry.firstSound, playing);
      return true;
    }
    case kCutscene:
    case kModel:
    case kDate:
      StopPreviewSound();
      game_.StopMuseumMusic();
      app_.RequestArchivePlay(entry.id);
      return true;
    case kMusic:
      StopPreviewSound();
      ToggleArchiveMusic(index);
      return true;
    default:
      return true;  // a kind above 9 does nothing
  }
}

void PcSettings::ToggleArchiveMusic(std::int32_t index) {
  if (!game_.GameSoundUp()) {
    LogWarn("archive: no sound to play {}", game_.ArchiveEntryAt(index).id);
    return;
  }
  const PcMuseumMusic music = game_.MuseumMusicState();
  if (music.entry != index) {
    game_.PlayMuseumMusic(index, 0.0);
    return;
  }
  if (!music.hasPlayingId || music.paused) {
    if (music.paused) {
      game_.ResumeMuseumMusic();
    } else {
      game_.PlayMuseumMusic(index, 0.0);
    }
    return;
  }
  game_.PauseMuseumMusic();
}

void PcSettings::ArchiveMusicControl(std::int32_t rowId, std::int32_t command, float value) {
  if (rowId < kExhibitRows) return;
  const std::int32_t index = rowId - kExhibitRows;
  if (index >= game_.ArchiveEntryCount()) return;
  if (game_.ArchiveEntryAt(index).kind != kMusic || !game_.ArchiveEntryOpen(index) || !game_.GameSoundUp()) return;
  StopPreviewSound();
  if (command < 0 || command > 4) return;
  const PcMuseumMusic music = game_.MuseumMusicState();
  switch (command) {
    case 0: ToggleArchiveMusic(index); return;
    case 4: game_.SetMuseumMusicLoop(!music.loop); return;
    default: break;
  }
  if (music.entry == index) {
    switch (command) {
      case 1: game_.SeekMuseumMusic(music.position + static_cast<double>(value)); break;
      case 2: game_.SeekMuseumMusic(static_cast<double>(value) * music.duration); break;
      case 3:
        game_.SeekMuseumMusic(0.0);
        if (music.paused) game_.ResumeMuseumMusic();
        break;
      default: break;
    }
    return;
  }
  switch (command) {
    case 1: game_.PlayMuseumMusic(index, std::max(static_cast<double>(value), 0.0)); break;
    case 2: game_.PlayMuseumMusic(index, static_cast<double>(value) * game_.MusicTrackLength(index)); break;
    case 3: game_.PlayMuseumMusic(index, 0.0); break;
    default: break;
  }
}

}  // namespace hv
