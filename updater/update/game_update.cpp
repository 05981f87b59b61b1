/*
 * Updates an installed or portable copy of the game from its release page. One run object checks
 * the folder, queries the release, reads the signed manifest and compares the installed files with
 * it, then chooses between fetching parts of the package and downloading it whole. The install
 * transaction does the replacing and calls back into the run for the files it wants. The steps
 * share the run's members, so their order matters: the manifest fills the lists that the
 * comparison, the route choice and the transaction use. Refusals are thrown as exceptions with a
 * text for the player.
 */
#include "updater/update/game_update.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/process.h"
#include "update/check/checker.h"
#include "update/journal/update_log.h"
#include "update/journal/update_paths.h"
#include "update/net/download.h"
#include "update/release/download_hosts.h"
#include "update/release/release.h"
#include "update/release/signed_package.h"
#include "update/release/version.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/payload.h"
#include "updater/setup/payload_names.h"
#include "updater/update/file_hash.h"
#include "updater/update/package_download.h"
#include "updater/update/range_fetch.h"

namespace hv::setup {

namespace fs = std::filesystem;

namespace {

constexpr char kRecordName[] = "hv-install-manifest.txt";
constexpr char kNotAnInstall[] =
    "This folder is neither a Halvane PC Zeda installed by its setup nor a portable copy; download the new "
    "version from the release page.";
constexpr char kPortableCannotUpdate[] =
    " This portable copy cannot update itself there: move its folder to a place you can write to, or download "
    "the new version from the release page.";
constexpr char kArchivesMissing[] = "The game archives are missing; run the setup with your PKG or dump.";
constexpr char kWrongSize[] = "The download has the wrong size. Nothing was changed.";
constexpr char kWrongDigest[] = "The download does not match the signed manifest (SHA-256). Nothing was changed.";
constexpr char kFilesDiffer[] = "The package's files do not match the signed manifest. Nothing was changed.";

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

// The folder made absolute, without trailing separators (a root keeps its own).
fs::path NormalizedInstall(const fs::path& install) {
  // The trailing separator has to go because the download folder is placed beside the installation
  // through parent_path: the parent of "/opt/hv/" is "/opt/hv" itself, that of "/opt/hv" is
  // "/opt".
  std::string text = fs::absolute(install).string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return fs::path(text);
}

std::string WithoutLeadingV(const std::string& tag) {
  // Takes off one letter at most: "v1.4.0" becomes "1.4.0", while "1.4.0" and an empty tag stay as
  // they are.
  if (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V')) return tag.substr(1);
  return tag;
}

// The decimal value of a test variable; -1 when it is unset or no number.
std::int32_t TestStep(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return -1;
  const std::string_view value(text);
  std::int32_t step = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), step);
  // The number must fill the whole text: "12" gives 12, while "12x", an empty text and a value too
  // large for 32 bits give -1.
  if (error != std::errc() || end != value.data() + value.size()) return -1;
  return step;
}

update::Release QueryRelease() {
  const std::string address = update::ReleaseQueryUrl();
  // The address is tested before the request is made, and the same test goes along with the
  // request as its allow_url.
  if (!update::IsAllowedUpdateUrl(address)) Fail("The update address " + address + " is not allowed.");
  std::string body;
  net::DownloadRequest get;
  get.url = address;
  get.timeout_ms = kReleaseQueryTimeoutMs;
  get.max_bytes = kReleaseQueryMaxBytes;
  get.allow_url = [](const std::string& url) { return update::IsAllowedUpdateUrl(url); };
  get.on_data = [&](const char* data, std::uint64_t size) {
    body.append(data, size);
    return true;
  };
  get.cancelled = [] { return ShouldCancel(); };
  const net::DownloadResult response = net::Download(get);
  if (!response.ok) Fail("Could not reach the release page: " + response.error + ".");
  std::optional<update::Release> release = update::ParseRelease(body, update::PlatformName());
  if (!release) Fail("The release information could not be read.");
  return *release;
}

// Everything one run keeps between its steps.
class GameUpdateRun {
 public:
  // The platform and the release page are kept as references, so both must outlive the run.
  GameUpdateRun(const fs::path& install, const GameUpdatePlatform& platform, std::string& releasePage)
      : platform_(platform), releasePage_(releasePage), install_(NormalizedInstall(install)) {}

  GameUpdateResult Run();

 private:
  // A phase is reported once, when it begins.
  void Phase(UpdatePhase phase) {
    // ReadManifest may already have announced Downloading when Run does so again; the repeat is
    // dropped here. Since the last phase starts as WaitForGame, that one would not be reported as
    // a first phase.
    if (phase == lastPhase_) return;
    lastPhase_ = phase;
    if (platform_.onPhase) platform_.onPhase(phase);
  }
  void CheckFolder();
  void ReadManifest();
  void DownloadPackage();
  void VerifyPackage();
  std::vector<InstalledFile> Fetch(const fs::path& staging, const std::vector<PayloadEntry>& wanted);
  std::vector<InstalledFile> ExtractWhole(const fs::path& staging, const std::set<std::string>& wanted);
  InstallRequest TransactionRequest();

  const GameUpdatePlatform& platform_;
  std::string& releasePage_;
  fs::path install_;
  fs::path downloadFolder_;
  FolderLock downloadLock_;  // held from the download folder's creation to the run's end
  bool portable_ = false;
  std::string installedVersion_;
  std::function<std::string(const fs::path&)> packageHash_;
  update::Release release_;
  update::UpdateManifest manifest_;
  update::Package package_;
  std::vector<update::FileEntry> files_;  // this system's list, manifest order
  std::vector<PayloadEntry> entries_;     // the same as payload entries
  // Result of comparing the installation with the manifest. It decides the route and is passed on
  // to the transaction.
  std::vector<PayloadEntry> changed_;
  fs::path packageFile_;  // set once the whole package is downloaded
  std::error_code folderError_;
  DownloadCounters downloads_;
  bool verified_ = false;
  // View of the bytes openPackage returned. The run calls closePackage after the transaction has
  // ended, so extraction can still read through it.
  const std::uint8_t* payload_ = nullptr;
  std::size_t payloadSize_ = 0;
  GameUpdateResult result_;
  UpdatePhase lastPhase_ = UpdatePhase::WaitForGame;
};

void GameUpdateRun::CheckFolder() {
  if (platform_.checkDestination) platform_.checkDestination(install_);
  if (fs::exists(UpdateJournalPath(install_))) CheckUpdateJournal(install_, platform_.isProcessRunning);

  std::error_code ec;
  // The status of the link itself is asked for, so a record that is a dangling link still counts
  // as a record and does not send the folder down the portable branch.
  if (fs::exists(fs::symlink_status(install_ / kRecordName, ec))) {
    InstallFolderInfo info;
    try {
      info = InspectInstallFolder(install_);
    } catch (const fs::filesystem_error&) {
      // filesystem_error derives from runtime_error, so it has to be caught first. Otherwise a
      // disk or permission error would be reported as a folder that is no installation.
      throw;
    } catch (const std::runtime_error&) {
      // A record that does not read leaves a folder that is no installation
      // of ours, whatever else the folder holds.
      Fail(kNotAnInstall);
    }
    if (!info.isInstall || !info.hasRecord) Fail(kNotAnInstall);
    installedVersion_ = info.version;
  } else {
    const InstallFolderInfo info = InspectPortableFolder(install_, platform_.hashFile);
    if (!info.portable || !info.isInstall) Fail(kNotAnInstall);
    // An empty answer means the writes worked. Otherwise the advice is appended to the problem;
    // its text starts with a blank for that reason.
    const std::string problem = TestGameFolderWrites(install_, "updater-" + std::to_string(platform_.processId));
    if (!problem.empty()) Fail(problem + kPortableCannotUpdate);
    portable_ = true;
    installedVersion_ = info.version;
  }
  // An installation that names no version is taken to have the version of the running program,
  // which gives the later version comparison something to work with.
  if (installedVersion_.empty()) installedVersion_ = std::string(VersionText());
  packageHash_ = platform_.hashDownload ? platform_.hashDownload : platform_.hashFile;
}

// Downloads the whole package once; its request and bytes count into the
// result also when the download fails.
void GameUpdateRun::DownloadPackage() {
  // ReadManifest and VerifyPackage can both come here in one run, so the difference is added and
  // not the totals. If the counters stand at 1 download and 500 bytes before and after a call,
  // that call adds nothing.
  const DownloadCounters before = downloads_;
  const auto count = [&] {
    result_.requests += downloads_.downloads - before.downloads;
    result_.bytesDownloaded += downloads_.bytes - before.bytes;
  };
  try {
    DownloadReleasePackage({packageFile_, downloadFolder_, folderError_, release_, downloads_, downloadLock_});
  } catch (...) {
    count();
    throw;
  }
  count();
}

void GameUpdateRun::ReadManifest() {
  std::string error;
  bool rangeIgnored = false;
  std::optional<update::UpdateManifest> manifest =
      update::FetchSignedManifest(release_, &error, &rangeIgnored, [] { return ShouldCancel(); });
  // A read ended by the Cancel button is a cancel like any other, not a
  // package that failed its check.
  if (!manifest && ShouldCancel()) Fail("Installation cancelled.");
  // A host that ignores ranges cannot deliver the manifest alone, so the whole package is
  // downloaded and the manifest read from the file. The package file is then set, which makes
  // ChoosePartialRoute pick the whole package later. The old error is cleared so that it cannot
  // show up as the reason of the second read.
  if (!manifest && rangeIgnored) {
    Phase(UpdatePhase::Downloading);
    DownloadPackage();
    error.clear();
    manifest = update::ReadSignedManifestFile(release_, packageFile_, &error);
  }
  if (!manifest) Fail("The update could not be verified: " + error + ".");
  manifest_ = std::move(*manifest);

  const std::string system(update::PlatformName());
  const auto list = manifest_.files.find(system);
  // An empty list is refused like a missing one: with nothing to compare, the installation would
  // look up to date.
  if (list == manifest_.files.end() || list->second.empty()) Fail("The signed manifest lists no files for this system.");
  files_ = list->second;
  const auto package = manifest_.packages.find(system);
  if (package != manifest_.packages.end()) package_ = package->second;
  for (const update::FileEntry& file : files_) entries_.push_back({file.path, file.size, file.sha256});
}

void GameUpdateRun::VerifyPackage() {
  // Lets a further extraction in the same run reuse the checked package. The flag is set at the
  // very end, so a check that threw does not count as done.
  if (verified_) return;
  DownloadPackage();
  // The manifest's package record describes the bytes in front of the
  // manifest block, so the file must end in a valid trailer that starts the
  // block exactly there, and the digest covers those bytes alone.
  const std::optional<update::ManifestTrailer> trailer = update::ReadManifestTrailer(packageFile_);
  // For a package size of 1000 in the manifest, the trailer must put the manifest block at offset
  // 1000. This comparison is cheap and comes before the package is opened and hashed.
  if (!trailer || trailer->manifestOffset != package_.size) Fail(kWrongSize);
  const auto [bytes, size] = platform_.openPackage(packageFile_);
  payload_ = bytes;
  payloadSize_ = size;
  if (!packageHash_) throw std::bad_function_call();
  FileHashHooks hooks;
  // Hashing a large package takes time; with this hook Cancel takes effect between blocks.
  hooks.cancelled = [] { return ShouldCancel(); };
  if (Sha256FileHex(packageFile_, package_.size, hooks) != package_.sha256) Fail(kWrongDigest);

  std::vector<PayloadEntry> found;
  try {
    found = ReadPayloadIndex(payload_, payloadSize_);
  } catch (const std::runtime_error&) {
    // An index that cannot be read gets the same message as one that lists other files.
    Fail(kFilesDiffer);
  }
  // Sorted copies are compared because the package index may have another order than the manifest,
  // and entries_ has to keep the manifest's.
  std::vector<PayloadEntry> listed = entries_;
  const auto byPath = [](const PayloadEntry& a, const PayloadEntry& b) { return a.path < b.path; };
  std::sort(found.begin(), found.end(), byPath);
  std::sort(listed.begin(), listed.end(), byPath);
  // Both ends are given, so the lengths must match too: three files found against two listed is a
  // difference, even when the first two agree.
  const bool same = std::equal(found.begin(), found.end(), listed.begin(), listed.end(),
                               [](const PayloadEntry& a, const PayloadEntry& b) {
                                 return a.path == b.path && a.size == b.size && a.sha256 == b.sha256;
                               });
  if (!same) Fail(kFilesDiffer);
  verified_ = true;
}

std::vector<InstalledFile> GameUpdateRun::ExtractWhole(const fs::path& staging, const std::set<std::string>& wanted) {
  VerifyPackage();
  // The filter limits extraction to the wanted paths, although the check before it covered the
  // complete index.
  std::vector<InstalledFile> placed = ExtractPayload(
      payload_, payloadSize_, staging, platform_.hashFile,
      [&wanted](const std::string& name) { return wanted.count(name) != 0; });
  if (platform_.onStaged) platform_.onStaged(staging);
  return placed;
}

std::vector<InstalledFile> GameUpdateRun::Fetch(const fs::path& staging, const std::vector<PayloadEntry>& wanted) {
  std::set<std::string> paths;
  for (const PayloadEntry& entry : wanted) paths.insert(entry.path);
  if (result_.partial) {
    std::vector<update::FileEntry> selection;
    // The selection is taken from the manifest's list and not from the wanted entries, because
    // those lack the packed size. It also keeps the manifest's order.
    for (const update::FileEntry& file : files_) {
      if (paths.count(file.path) != 0) selection.push_back(file);
    }
    const RangeFetch fetched = FetchRanges(release_.packageUrl, selection, staging, platform_.hashFile);
    // Counted before looking at the outcome, so a request the host answered without honouring the
    // range still appears in the totals.
    result_.requests += fetched.requests;
    result_.bytesDownloaded += fetched.bytes;
    if (!fetched.ignoredRange) {
      if (platform_.onStaged) platform_.onStaged(staging);
      std::vector<InstalledFile> placed;
      placed.reserve(selection.size());
      for (const update::FileEntry& file : selection) placed.push_back({file.path, file.sha256});
      return placed;
    }
    // The host sends whole files only: the rest of the run uses the package.
    result_.partial = false;
    // Clears what the range attempt may have left before the package is extracted into the same
    // staging folder.
    RemoveRangeFetchedFiles(staging, selection);
  }
  return ExtractWhole(staging, paths);
}

// Describes the update to the transaction shared with the setup. Steps without a counterpart here
// do nothing, and extracting game archives fails, since an update has no game source to take them
// from. Several callbacks hold a pointer to this run, so the request must not outlive it; Run uses
// it up in a single call.
InstallRequest GameUpdateRun::TransactionRequest() {
  InstallRequest request;
  request.version = result_.version;
  request.token = platform_.token;
  request.checkDestination = platform_.checkDestination ? platform_.checkDestination : [](const fs::path&) {};
  request.verifySetup = [] {};
  request.checkPayloadFiles = platform_.checkFileList;
  request.extractPackage = [](const fs::path&, const fs::path&, const fs::path&) { Fail(kArchivesMissing); };
  request.createShortcut = [](const fs::path&) {};
  request.keepJournal = true;
  request.downloadPath = downloadFolder_;
  request.processId = platform_.processId;
  request.failAt = platform_.failAtStep;
  request.isProcessRunning = platform_.isProcessRunning;
  request.searchFolders = platform_.sourceSearchFolders;
  request.payloadEntries = [this] { return entries_; };
  request.extractEntries = [this](const fs::path& staging, const std::vector<PayloadEntry>& wanted) {
    return Fetch(staging, wanted);
  };
  request.fileDigest = platform_.hashFile;
  // Hands over the comparison made in Run, on which the route was chosen.
  request.knownChanged = changed_;
  // The Installing phase is announced from here, so the fetching before it still counts as
  // downloading.
  request.beforeReplace = [this] { Phase(UpdatePhase::Installing); };
  // The test variables are read in test mode alone; otherwise pauseAt and corruptFile keep their
  // defaults.
  if (update::TestMode()) {
    request.pauseAt = TestStep("HV_UPDATE_TEST_PAUSE_AT");
    if (const char* corrupt = std::getenv("HV_UPDATE_TEST_CORRUPT")) request.corruptFile = corrupt;
  }
  request.portable = portable_ ? 1 : 0;
  request.oldVersionLabel = installedVersion_;
  return request;
}

GameUpdateResult GameUpdateRun::Run() {
  // Comes before the network is used, so a folder that cannot be updated is refused without a
  // request. It also sets the installed version compared below.
  CheckFolder();
  Phase(UpdatePhase::Checking);
  release_ = QueryRelease();
  // Set before the checks that follow, so the caller has a page to offer even when one of them
  // throws. The release's address stands in when it names no page.
  releasePage_ = !release_.page.empty() ? release_.page : release_.url;
  // Equal versions end the run as well as older releases: with 1.4.0 installed, a release 1.4.0
  // compares as 0 and is refused.
  if (update::CompareVersions(release_.version, installedVersion_) <= 0) {
    Fail("Version " + installedVersion_ + " is already the newest.");
  }
  if (release_.packageUrl.empty()) Fail("The release has no package for this system.");

  // Lies beside the installation and not in it: for "/opt/hv" and the token "ab12" it is in
  // "/opt", named with the download prefix followed by "ab12".
  downloadFolder_ = install_.parent_path() / (std::string(update::kDownloadPrefix) + platform_.token);
  result_.version = WithoutLeadingV(release_.version);
  try {
    ReadManifest();
    changed_ = CompareInstalledFiles(install_, entries_, platform_.hashFile);
    result_.changedFiles = changed_.size();
    result_.partial = ChoosePartialRoute(files_, changed_, package_.size, !packageFile_.empty(),
                                         TestForcesWholePackage());
    Phase(UpdatePhase::Downloading);
  } catch (...) {
    // The transaction has not begun, so no step of it can depend on the folder and it is removed
    // without asking for a journal.
    RemoveDownloadFolder(install_, downloadFolder_);
    throw;
  }

  try {
    result_.outcome = RunInstallTransaction({}, install_, false, TransactionRequest());
  } catch (...) {
    if (platform_.closePackage) platform_.closePackage();
    std::error_code ec;
    // If a journal is there, the download folder stays with it, as the transaction was given that
    // folder as its download path. The lookup uses an error code so that it cannot throw in place
    // of the original error.
    if (!fs::exists(UpdateJournalPath(install_), ec)) RemoveDownloadFolder(install_, downloadFolder_);
    throw;
  }
  if (platform_.closePackage) platform_.closePackage();

  update::AppendUpdateLog(install_, GameUpdateLogLine(result_, portable_, files_.size(), package_.size));
  // A member is not moved on return by itself, hence the explicit move. The run is finished and
  // does not read the result again.
  return std::move(result_);
}

}  // namespace

void RemoveRangeFetchedFiles(const fs::path& staging, const std::vector<update::FileEntry>& files) {
  for (const update::FileEntry& file : files) {
    // The range writer placed each file by this lookup (backslashes as
    // separators, letter case folded onto what it found): the same name goes.
    fs::path placed;
    try {
      placed = ResolveExistingCaseInsensitive(staging, file.path);
    } catch (const std::exception&) {
      continue;  // an unsafe name was refused before anything was written
    }
    std::error_code ec;
    // A file the range writer did not get to is no error here, and one that cannot be removed is
    // passed over so that the rest are still tried.
    fs::remove(placed, ec);
  }
}

bool TestForcesWholePackage() { return update::TestMode() && std::getenv("HV_UPDATE_TEST_FULL") != nullptr; }

bool ChoosePartialRoute(const std::vector<update::FileEntry>& files, const std::vector<PayloadEntry>& changed,
                        std::uint64_t packageSize, bool packageDownloaded, bool forceWhole) {
  // With the package already on disk, fetching parts would download bytes a second time.
  if (packageDownloaded || forceWhole) return false;
  std::set<std::string> changedPaths;
  for (const PayloadEntry& entry : changed) changedPaths.insert(entry.path);
  std::uint64_t packed = 0;
  for (const update::FileEntry& file : files) {
    // One listed file without a packed size is enough to choose the whole package, even when that
    // file did not change.
    if (file.packed == 0) return false;
    if (changedPaths.count(file.path) != 0) packed += file.packed;
  }
  // Changed files of 200 and 100 packed bytes in a package of 1000 go by parts if 300 is at most
  // kPartialShare times 1000. With no changed file the sum is 0, which also selects parts.
  return static_cast<double>(packed) <= kPartialShare * static_cast<double>(packageSize);
}

std::string GameUpdateLogLine(const GameUpdateResult& result, bool portable, std::uint64_t listedFiles,
                              std::uint64_t packageSize) {
  // Three of 40 files fetched in two requests read "in-game update to 1.5.0: 3 of 40 files
  // differed; downloaded 9000 bytes in 2 requests (parts of the package) of a 50000 byte package".
  std::string line = "in-game update";
  if (portable) line += " of a portable copy";
  line += " to " + result.version + ": " + std::to_string(result.changedFiles) + " of " +
          std::to_string(listedFiles) + " files differed; downloaded " + std::to_string(result.bytesDownloaded) +
          " bytes in " + std::to_string(result.requests) + (result.requests == 1 ? " request" : " requests") +
          (result.partial ? " (parts of the package)" : " (the whole package)") + " of a " +
          std::to_string(packageSize) + " byte package";
  return line;
}

GameUpdateResult ApplyGameUpdate(const fs::path& install, const GameUpdatePlatform& platform,
                                 std::string& releasePage) {
  // The run lives for this call alone, so its download lock is released on return and on an
  // exception alike.
  GameUpdateRun run(install, platform, releasePage);
  return run.Run();
}

}  // namespace hv::setup
