/*
 * Builds the two archives of a small game folder. DefaultSessionFiles fills a map from archive
 * path to script bytes, which a test may change or empty before it passes the map to
 * WriteSessionGame. That function packs the optional resident package, two hallway stages and the
 * map's files into one archive, then writes it to disk beside a second one.
 */
#include "support/game/session_files.h"

#include <fstream>

#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/archive_name.h"

namespace hv::test {

SessionFiles DefaultSessionFiles() {
  SessionFiles files;
  files.files[std::string(kParameterScriptPath)] = ToBytes(ParameterScriptText());
  files.files[std::string(kGimmickScriptPath)] = ToBytes("Gimmick.AddPartsPath({partName = 'Baby', path = '/Assets/test/baby.parts'})\n");
  files.files[std::string(kMotionScriptPath)] = ToBytes("SoundDaemon.RegisterAnimEvent('step_soft', 'Play_sfx_step_soft')\n");
  return files;
}

bool WriteSessionGame(const SessionFiles& files, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  PsarcWriter psarc;
  // A package and its data package go in as a pair, the second under the same path with a "d"
  // appended. The stages below follow the same rule.
  if (files.resident) {
    psarc.Add(ArchiveName(kResidentPath), ResidentPackage());
    psarc.Add(ArchiveName(std::string(kResidentPath) + "d"), ResidentDataPackage());
  }
  // The hallway stages the level scripts' loads name in session tests.
  const std::pair<std::string, std::string> stages[] = {{kHallwayStageA, kHallwayStageB}, {kHallwayStageB, ""}};
  for (const auto& [path, next] : stages) {
    StagePackages stage = HallwayStage(path, next);
    psarc.Add(ArchiveName(path), std::move(stage.package));
    psarc.Add(ArchiveName(path + "d"), std::move(stage.dataPackage));
  }
  for (const auto& [path, bytes] : files.files) psarc.Add(ArchiveName(path), bytes);
  const auto write = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  // The texture archive is written without any entries. It is not attempted when the first write
  // fails.
  return write(folder / "chunk1.psarc", psarc.Build()) && write(folder / "texture.qar", QarWriter().Build());
}

}  // namespace hv::test
