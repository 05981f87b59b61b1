/*
 * Gathers fixture jobs as JSON text and has a Python script create them under the root folder. The
 * named helpers all end in Job, which appends to one string and returns the object for chaining.
 * Nothing reaches the disk until Write wraps that string in an array, runs the script and starts
 * over with an empty list.
 */
#include "support/updater/game_source_files.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/common/scratch.h"

namespace hv::test {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The separator goes in front of every job but the first, so the text is always ready to stand
// between brackets. `json` is added unchecked.
GameSourceFiles& GameSourceFiles::Job(std::string json) {
  if (!jobs_.empty()) jobs_ += ",\n";
  jobs_ += json;
  return *this;
}

GameSourceFiles& GameSourceFiles::File(std::string_view path, std::string_view data) {
  return Job(R"({"op": "file", "path": )" + JsonText(path) + R"(, "data": )" + JsonText(data) + "}");
}

GameSourceFiles& GameSourceFiles::Folder(std::string_view path) {
  return Job(R"({"op": "dir", "path": )" + JsonText(path) + "}");
}

GameSourceFiles& GameSourceFiles::Link(std::string_view path, std::string_view target) {
  return Job(R"({"op": "link", "path": )" + JsonText(path) + R"(, "target": )" + JsonText(target) + "}");
}

GameSourceFiles& GameSourceFiles::TitleInfo(std::string_view folder, std::string_view titleId,
                                            std::string_view contentId) {
  std::string entries;
  // An empty id leaves its entry out altogether; with both empty the job has an empty entry list.
  if (!titleId.empty()) entries += R"({"key": "TITLE_ID", "value": )" + JsonText("text:" + std::string(titleId)) + "}";
  if (!contentId.empty()) {
    if (!entries.empty()) entries += ", ";
    entries += R"({"key": "CONTENT_ID", "value": )" + JsonText("text:" + std::string(contentId)) + "}";
  }
  // An empty folder means the root itself, and the slash is left out so that the path stays
  // relative.
  const std::string path = std::string(folder) + (folder.empty() ? "" : "/") + "sce_sys/param.sfo";
  return Job(R"({"op": "sfo", "path": )" + JsonText(path) + R"(, "entries": [)" + entries + "]}");
}

GameSourceFiles& GameSourceFiles::Dump(std::string_view folder) {
  const std::string prefix = std::string(folder) + (folder.empty() ? "" : "/");
  File(prefix + "chunk1.psarc", "psarc:64");
  return File(prefix + "texture.qar", "qar:64");
}

bool GameSourceFiles::Write() {
  // Process id, object address and counter together keep plans of parallel test processes and of
  // several objects apart in the shared scratch folder.
  const std::filesystem::path plan =
      ScratchParent() /
      ("hv-game-source-plan-" + std::to_string(::getpid()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" + std::to_string(plans_++) + ".json");
  WriteFileText(plan, "[\n" + jobs_ + "\n]\n");
  // Cleared whatever the outcome, so a later Write does not repeat jobs that failed.
  jobs_.clear();
  const std::string command =
      "/usr/bin/python3 " + Quoted(HV_GAME_SOURCE_SCRIPT) + " " + Quoted(root_) + " " + Quoted(plan);
  const bool ok = std::system(command.c_str()) == 0;
  std::filesystem::remove(plan);
  return ok;
}

}  // namespace hv::test
