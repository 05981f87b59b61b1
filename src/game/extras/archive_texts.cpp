// The Archive's text builders over its table: titles, the detail line,
// hints, the voice entries' preview models and the thumbnail capture's
// script.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "game/extras/archive_keys.h"
#include "text/localize.h"

namespace hv::game {

namespace {

// Cuts at the first colon only, so "a:b:c" gives "b:c", and text without a colon comes back whole.
// The result is a view into the caller's characters and lives no longer than they do.
std::string_view AfterFirstColon(std::string_view text) {
  const std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// "{first} / {second}" when `second` is not empty, else `whenEmpty`.
std::string Pair(std::string_view first, std::string_view second, std::string whenEmpty) {
  if (second.empty()) return whenEmpty;
  return fmt::format("{} / {}", first, second);
}

// "media:rain" becomes "media rain". A bare "media:" fails the size test and falls through to the
// stem, which is then empty. Any other asset loses its prefix and folders, so "x:music/hall.ogg"
// gives "hall".
std::string MusicSource(std::string_view asset) {
  constexpr std::string_view kMedia = "media:";
  if (asset.size() > kMedia.size() && asset.starts_with(kMedia)) return "media " + std::string(asset.substr(kMedia.size()));
  return ArchiveFileStem(AfterFirstColon(asset));
}

}  // namespace

// Binds the game's own text lookup; the other overload takes the lookup as an argument, so labels
// can be built from another text source.
std::string ArchiveEntryLabel(const ArchiveEntry& entry, int language) {
  return ArchiveEntryLabel(entry, language, &hv::Localize);
}

std::string ArchiveEntryLabel(const ArchiveEntry& entry, int language, ArchiveTextLookup lookup) {
  std::string text(lookup(entry.titleKey, language));
  // The loop browser's rows use the same record, titled "pc_loop_...".
  if (entry.titleKey.starts_with("pc_loop_")) {
    // This return comes before the placeholder step, so a loop title keeps a literal "{1}". With
    // number 3 the row reads "title (3)"; zero or less adds nothing.
    return entry.number <= 0 ? text : fmt::format("{} ({})", text, entry.number);
  }
  // Replaces the first "{1}" only; 3 is the length of that placeholder. "Photo {1}" with number 7
  // becomes "Photo 7", and a title without the placeholder is left as it is.
  if (const std::size_t at = text.find("{1}"); at != std::string::npos) text.replace(at, 3, std::to_string(entry.number));
  return text;
}

std::string ArchiveEntryDetail(const ArchiveEntry& entry) {
  switch (entry.kind) {
    case ArchiveKind::Image:
    case ArchiveKind::TextPicture:
    case ArchiveKind::BugPicture:
      return ArchiveFileStem(entry.asset);
    case ArchiveKind::Voice:
    case ArchiveKind::BagVoice:
      return Pair(entry.asset, entry.variant, std::string(entry.asset));
    case ArchiveKind::Photo:
      // The completed photo has no piece of its own: the label model and the
      // hallway it hangs in.
      return entry.asset.empty() ? std::string("qorvsb_labl001 / hv14_hallway") : ArchiveFileStem(entry.asset);
    case ArchiveKind::Demo:
      return fmt::format("{} / {}", entry.asset, entry.floor);
    case ArchiveKind::Model:
      // With a variant the full asset path is shown, without one only its stem: "m/a.x" and "b"
      // give "m/a.x / b", while "m/a.x" alone gives "a".
      return Pair(entry.asset, entry.variant, ArchiveFileStem(entry.asset));
    case ArchiveKind::Date:
      return "nerith_date / Game+ 4";
    case ArchiveKind::Music: {
      std::string source = MusicSource(entry.asset);
      // A variant equal to the source would only print the same word twice, as in "hall / hall".
      if (entry.variant.empty() || entry.variant == source) return source;
      return fmt::format("{} / {}", entry.variant, source);
    }
  }
  return {};
}

std::string ArchiveEntryHint(const ArchiveEntry& entry) {
  std::string out(entry.hintKey.empty() ? std::string_view("pc_note_archive_locked") : entry.hintKey);
  for (const std::int32_t arg : entry.hintArgs) {
    // A skipped argument leaves no empty slot: {2, 0, 5} appends 2 and then 5, so the arguments
    // after a zero move up one place.
    if (arg <= 0) continue;
    out += kMessageSeparator;
    out += std::to_string(arg);
  }
  return out;
}

// The folders go first, so a dot in a folder name cannot cut the result: "v1.2/door" gives "door".
// Only the last extension is dropped, and a name that starts with its only dot gives an empty
// string.
std::string ArchiveFileStem(std::string_view path) {
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

// An empty result means the entry has no preview. The views returned point at string literals, so
// they stay valid after the entry is gone.
std::string_view ArchivePreviewModel(const ArchiveEntry& entry) {
  if (entry.kind != ArchiveKind::Voice && entry.kind != ArchiveKind::BagVoice) return {};
  struct Preview {
    std::string_view eventPrefix;
    std::string_view model;
  };
  // First match wins; the results are ids of the model and picture entries.
  static constexpr Preview kPreviews[] = {
      {"Play_radio", "radio"},
      {"Play_tel", "phone_model"},
      {"Play_Peephole", "peephole_mask"},
      {"Play_voice_baby", "baby"},
  };
  for (const Preview& p : kPreviews)
    if (entry.asset.starts_with(p.eventPrefix)) return p.model;
  // Reached when no prefix matched, so a bag voice whose event starts with "Play_tel" still shows
  // the phone, not the bag.
  return entry.kind == ArchiveKind::BagVoice ? std::string_view("bag_model") : std::string_view();
}

int ArchiveCaptureFrames(const ArchiveEntry& entry) {
  if (entry.kind == ArchiveKind::Model) return 30;
  struct Wait {
    std::string_view id;
    int frames;
  };
  // The long cutscenes take their time before the picture worth keeping.
  static constexpr Wait kWaits[] = {
      {"preface", 420},      {"awakening", 420},           {"teaser", 60},           {"ending", 600},
      {"nerith_catch", 200}, {"nerith_bathroom_walk", 900}, {"nerith_backwards", 900},
  };
  // Ids are compared whole, unlike the prefixes in ArchivePreviewModel: an id that merely starts
  // with "ending" gets the default 150 frames.
  for (const Wait& w : kWaits)
    if (entry.id == w.id) return w.frames;
  return 150;
}

// The order of the lines matters: the entry is opened and awaited, then the frame count from
// ArchiveCaptureFrames passes, and only then comes the sshot line with the picture name. A model
// entry gets "swait 30" there.
std::string ArchiveCaptureScript(const ArchiveEntry& entry, std::string_view pictureName) {
  return fmt::format(
      "20 sarchive {}\n20 sarchiveshown 3600\n20 swait {}\n20 sshot {}\n20 swait 2\n20 sarchive -\n20 sarchived\n"
      "20 swait 5\n",
      entry.id, ArchiveCaptureFrames(entry), pictureName);
}

}  // namespace hv::game
