// LiveSplit's splits file of the speedrun's personal best: UTF-8 XML with
// line feeds only, one segment per split of the best run in the timer's
// measure, with the split times of that run and the best segment of each
// split key in both measures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "game/extras/speedrun_timer.h"
#include "platform/durable_write.h"

namespace hv::game {

namespace {

constexpr const char* kLssName = "speedrun_pb.lss";

// The best segment stored for `key` (the first entry with that key), 0 when none.
double GoldFor(const std::vector<SpeedrunGold>& golds, const std::string& key) {
  for (const SpeedrunGold& gold : golds) {
    if (gold.key == key) return gold.seconds;
  }
  return 0.0;
}

}  // namespace

std::string FormatLssTime(double seconds) {
  std::int64_t units = 0;
  // nearbyint rounds in the default mode, to the nearest with ties to even;
  // the cap keeps the conversion defined for absurd times.
  if (std::isfinite(seconds) && seconds > 0.0) units = static_cast<std::int64_t>(std::nearbyint(std::min(seconds * 1e7, 9e18)));
  const std::int64_t fraction = units % 10'000'000;
  const std::int64_t whole = units / 10'000'000;
  return fmt::format("{:02}:{:02}:{:02}.{:07}", whole / 3600, whole / 60 % 60, whole % 60, fraction);
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string SpeedrunTimer::LiveSplitFileText() const {
  const SpeedrunBest& best = GameTimeMeasure() ? bestGame : bestReal;
  if (best.splits.empty()) return {};
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<Run version=\"1.7.0\">\n";
  out += "  <GameIcon />\n";
  out += "  <GameName>Halvane</GameName>\n";
  out += "  <CategoryName>Any% (PC port)</CategoryName>\n";
  out += "  <Metadata>\n";
  out += "    <Run id=\"\" />\n";
  out += "    <Platform usesEmulator=\"False\">PC</Platform>\n";
  out += "    <Region>\n";
  out += "    </Region>\n";
  out += "    <Variables />\n";
  out += "  </Metadata>\n";
  out += "  <Offset>00:00:00</Offset>\n";
  out += fmt::format("  <AttemptCount>{}</AttemptCount>\n", attempts);
  out += "  <AttemptHistory />\n";
  out += "  <Segments>\n";
  for (const SpeedrunSplit& split : best.splits) {
    const std::string key = split.Key();
    out += "    <Segment>\n";
    out += fmt::format("      <Name>{}</Name>\n", XmlEscape(SpeedrunSplitLabel(split, 0)));
    out += "      <Icon />\n";
    out += "      <SplitTimes>\n";
    out += "        <SplitTime name=\"Personal Best\">\n";
    out += fmt::format("          <RealTime>{}</RealTime>\n", FormatLssTime(split.splitReal));
    out += fmt::format("          <GameTime>{}</GameTime>\n", FormatLssTime(split.splitGame));
    out += "        </SplitTime>\n";
    out += "      </SplitTimes>\n";
    out += "      <BestSegmentTime>\n";
    out += fmt::format("        <RealTime>{}</RealTime>\n", FormatLssTime(GoldFor(goldReal, key)));
    out += fmt::format("        <GameTime>{}</GameTime>\n", FormatLssTime(GoldFor(goldGame, key)));
    out += "      </BestSegmentTime>\n";
    out += "      <SegmentHistory />\n";
    out += "    </Segment>\n";
  }
  out += "  </Segments>\n";
  out += "  <AutoSplitterSettings />\n";
  out += "</Run>\n";
  return out;
}

void SpeedrunTimer::WriteLiveSplitFile() const {
  if (recordsFolder.empty()) return;
  // Records that stand but could not be read may hold the player's best
  // splits and golds: a file built from this run alone must not replace the
  // splits file made from them.
  if (!recordsWritable) {
    LogWarn("speedrun: records unread, {} left as it is", recordsFolder / kLssName);
    return;
  }
  const std::string text = LiveSplitFileText();
  if (text.empty()) return;
  const std::filesystem::path path = recordsFolder / kLssName;
  std::filesystem::path temp = path;
  temp += ".tmp";
  // Replaced whole, so that a failed write leaves the older file as it was.
  const DurableWriteResult written =
      WriteFileDurably(path, temp, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written.ok) LogWarn("speedrun: cannot write {}", path);
}

}  // namespace hv::game
