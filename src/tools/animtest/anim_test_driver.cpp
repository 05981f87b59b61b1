/*
 * Reads the arguments, loads two packages, lists and sorts the reference files, then sends each
 * one, by the prefix of its name, to the help-bone, motion or cutscene comparison. Packages and
 * motion archives are loaded before that loop because the comparisons look their data up there. A
 * failed load, parse or comparison adds to one failure count and the run goes on, so a single run
 * reports as much as it can. That count alone decides between exit codes 0 and 2.
 */
#include "tools/animtest/anim_test_driver.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "formats/anim/motion.h"
#include "formats/demo/demo_stream.h"
#include "formats/pathcode/path_code.h"
#include "tools/animtest/demo_stream_test.h"
#include "tools/animtest/help_bone_test.h"
#include "tools/animtest/motion_rig_test.h"
#include "tools/animtest/motion_track_test.h"
#include "tools/animtest/ref_document.h"
#include "tools/animtest/skeleton_checks.h"
#include "vfs/vfs.h"

namespace hv::animtest {

namespace {

constexpr std::string_view kDemoStreamFolder = "/Assets/qorv/demo/demo_stream/";

// Prefix and extension are matched with case, so "gc_a.JSON" is passed over. The final else of the
// dispatch in RunAnimTests relies on this test: a stem with neither of the other two prefixes must
// begin with "gc_".
bool IsReferenceName(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return path.extension() == ".json" &&
         (name.starts_with("gc_") || name.starts_with("helpbones_") || name.starts_with("motion_"));
}

// The motion archive at `path`, or a logged failure.
bool LoadArchive(const Vfs& vfs, const char* path, anim::MotionArchive& archive) {
  std::string error;
  auto bytes = vfs.Read(path);
  // Only Load fills `error`; when the read itself fails, the log line ends with an empty reason.
  if (bytes && archive.Load(std::move(*bytes), &error)) return true;
  LogError("anim test: {} unreadable {}", path, error);
  return false;
}

bool Report(std::string_view name, std::initializer_list<NamedMetric> metrics) {
  return ReportTest(name, std::span<const NamedMetric>(metrics.begin(), metrics.size()));
}

}  // namespace

AnimTestArguments ReadAnimTestArguments(int argc, char** argv) {
  AnimTestArguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--anim-test") {
      args.on = true;
      // Set again here so that a later "--anim-test" without a folder returns to the default
      // instead of keeping an earlier folder. In "--anim-test --anim-only gc_" the next argument
      // begins with "--", so it is not consumed here and the following pass reads it as the filter
      // option.
      args.folder = kDefaultReferenceFolder;
      if (i + 1 < argc) {
        const std::string_view next = argv[i + 1];
        if (next.size() < 2 || !next.starts_with("--")) {
          args.folder = next;
          ++i;
        }
      }
    } else if (arg == "--anim-only" && i + 1 < argc) {
      args.filter = argv[++i];
    }
  }
  return args;
}

// "gc_x_Eng" gives "#Eng/gc_x.fsm" under the stream folder, "gc_x" gives "gc_x.fsm".
std::string DemoStreamPathOf(std::string_view stem) {
  if (stem.size() >= 4 && stem.ends_with("_Eng")) {
    return std::string(kDemoStreamFolder) + "#Eng/" + std::string(stem.substr(0, stem.size() - 4)) + ".fsm";
  }
  return std::string(kDemoStreamFolder) + std::string(stem) + ".fsm";
}

int RunAnimTests(int argc, char** argv, Vfs& vfs) {
  const AnimTestArguments args = ReadAnimTestArguments(argc, argv);
  if (!args.on) return -1;

  // The packages are kept by the file system, which makes their entries
  // readable by path.
  vfs.LoadPackage(kResidentPackage);
  vfs.LoadPackage(kPlayerMotionPackage);

  const std::filesystem::path folder(args.folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    LogError("anim test: no reference folder {} (pass it after --anim-test)", args.folder);
    return 1;
  }

  int checked = 0;
  int matched = 0;  // files the filter lets through, read or not
  int failures = 0;
  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator it(folder, ec);
  // A failed construction or increment sets `ec` and ends the loop; the files found until then are
  // still tested.
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (IsReferenceName(it->path())) files.push_back(it->path());
  }
  if (ec) {
    // A folder that cannot be listed (wholly or in part) must not pass as
    // one without references.
    LogError("anim test: cannot list {}: {}", args.folder, ec.message());
    ++failures;
  }
  std::sort(files.begin(), files.end());

  anim::MotionArchive gimmick;
  anim::MotionArchive player;
  if (!LoadArchive(vfs, kGimmickMotionArchive, gimmick)) ++failures;
  if (!LoadArchive(vfs, kPlayerMotionArchive, player)) ++failures;

  for (const std::filesystem::path& path : files) {
    const std::string stem = path.stem().string();
    if (!args.filter.empty() && stem.find(args.filter) == std::string::npos) continue;
    // Counted before the load, so that a broken file the filter did select is not also reported as
    // a filter that matched nothing.
    ++matched;
    RefDocument document;
    if (!document.Load(path)) {
      LogError("anim test: {} is not valid JSON", path.string());
      ++failures;
      continue;
    }
    ++checked;
    const RefView root = RefView::Root(document);

    if (stem.size() >= 10 && stem.starts_with("helpbones_")) {
      const HelpBoneReport r = CompareHelpBonePoses(root, vfs);
      if (!Report(stem, {{"rotation", &r.rotation}, {"position", &r.position}})) ++failures;
    } else if (stem.size() >= 7 && stem.starts_with("motion_")) {
      const std::string_view pathText = root.Member("path").Text();
      // Without a path in the reference, the id comes from the file name: "motion_abc" gives the
      // text "#abc". The gimmick archive wins when both archives hold the id.
      const std::uint64_t id = !pathText.empty() ? PathCode64(pathText) : IdFromText64("#" + stem.substr(7));
      const anim::Gani* motion = gimmick.Find(id);
      if (!motion) motion = player.Find(id);
      if (!motion) {
        LogError("anim test: {} has no motion {:#x}", stem, id);
        ++failures;
        continue;
      }
      const MotionTrackReport tracks = CompareMotionTracks(root, *motion);
      if (!Report(stem, {{"keys", &tracks.keys}, {"samples", &tracks.samples}, {"events", &tracks.events}})) {
        ++failures;
      }
      const RigReport rig = CompareMotionRig(*motion, root, vfs);
      // The rig result counts separately from the tracks, so one motion file can add two failures.
      // A rig report that is not present is neither written nor counted.
      if (rig.present && !Report(stem + " rig", {{"pose", &rig.pose}, {"relative", &rig.relative}})) ++failures;
    } else {
      const std::string streamPath = DemoStreamPathOf(stem);
      auto bytes = vfs.Read(streamPath);
      DemoStream stream;
      std::string error;
      if (!bytes || !stream.file.Parse(std::move(*bytes), &error)) {
        LogError("anim test: {} unreadable {}", streamPath, error);
        ++failures;
        continue;
      }
      const DemoStreamReport r = CompareDemoStream(stream, root);
      if (!Report(stem, {{"header", &r.header}, {"keys", &r.keys}, {"samples", &r.samples}, {"events", &r.events}})) {
        ++failures;
      }
    }
  }

  if (args.filter.empty()) {
    if (!CheckSkeletonLoaders(vfs)) ++failures;
    if (!CheckPlayerPoseFrame64(vfs)) ++failures;
  } else if (matched == 0) {
    // A filter leaves the fixed checks out: with no file through it too,
    // nothing was checked, and that must not pass.
    LogError("anim test: no reference file matches --anim-only {}", args.filter);
    ++failures;
  }
  LogInfo("anim test: {} files checked, {} failed", checked, failures);
  return failures == 0 ? 0 : 2;
}

}  // namespace hv::animtest
