// The virtual file system of the game program: resolves game paths such as
// "/Assets/qorv/ui/a.uif" against, in this order,
//   1. a mod's replacement of that very path (AssetOverrides), unless the
//      path is a file of a package that a stronger replacement gave,
//   2. the files of the fpk packages loaded so far, in load order,
//   3. the game archives: chunk1.psarc by name, then texture.qar by path code,
// and "pack:<entry>" paths against the program's own data pack (DataPack).
//
// Threads: Read, LoadPackage, ForgetPackage and ListPackages may be called
// from any thread at the same time; the package cache is guarded by the file
// system's mutex, the archives by their own locks. MountGame and SetOverrides
// are start-up steps, called before other threads use the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vfs/asset_overrides.h"
#include "vfs/data_pack.h"
#include "vfs/psarc_archive.h"
#include "vfs/qar_archive.h"
#include "vfs/zelk_package.h"

namespace hv {

struct FmdlModel;

class Vfs {
 public:
  // An empty file system: nothing mounted, every Read gives no value.
  Vfs();
  ~Vfs();
  Vfs(const Vfs&) = delete;
  Vfs& operator=(const Vfs&) = delete;

  // Mounts "chunk1.psarc" and "texture.qar" of the game folder, replacing any
  // archives mounted before. False, with the reason in the log ("vfs: {}
  // missing or unreadable", or the archive's fault), when either is missing or
  // cannot be read; no archive is mounted then, not even those mounted before
  // (packages already loaded stay loaded).
  bool MountGame(const std::filesystem::path& gameDir);

  // The replacement files of mods, asked first by Read, LoadPackage and the
  // ReadEntry of packages loaded afterwards. Null: no replacements.
  void SetOverrides(std::shared_ptr<const AssetOverrides> overrides);
  // The replacement files set by SetOverrides; null for none.
  std::shared_ptr<const AssetOverrides> Overrides() const;

  // The pack that "pack:" paths read from instead of the program's data pack
  // (DataPack::Get()); null goes back to the program's. The pack must outlive
  // its use here. For tools and tests.
  void SetDataPack(const DataPack* pack);

  // The whole file at a game path; no value when no source has it or it
  // cannot be read. "pack:<entry>" reads the data pack's entry of that name.
  // A file of a package that a replacement gave is replaced only by one at
  // least as strong (ZelkPackage::EntryMayBeReplaced).
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const;
  // The same, with the strength of the replacement the bytes came from in
  // `sourceStrength` (that of the package for a package's file), or
  // kNoOverrideStrength for the game's own files.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path, std::int32_t& sourceStrength) const;

  // Loads, parses and keeps the fpk or fpkd package at a game path (a mod's
  // replacement first, then the packages and archives; the package keeps the
  // replacement's strength), so that its files are
  // found by Read even after the caller drops the pointer. A second call
  // returns the kept package. Null, after "vfs: package {} not found", when it
  // cannot be read or is no package.
  std::shared_ptr<ZelkPackage> LoadPackage(std::string_view path);

  // Reads and decodes the model file at a game path into `out`. False when
  // the file cannot be read or does not decode (the reader logs why). Safe
  // from any thread, like Read. A mod's glTF replacement is not read here:
  // readers that take one call mods::LoadGltfModel instead.
  bool LoadModel(std::string_view path, FmdlModel& out) const;

  // Removes the package from the cache: its files are no longer found by Read
  // and its memory goes once no caller holds it. No effect when not loaded.
  void ForgetPackage(std::string_view path);

  // Replaces `out` with the loaded packages, in load order (a snapshot).
  void ListPackages(std::vector<std::shared_ptr<ZelkPackage>>& out) const;

  // Whether the package at a game path is loaded. A reader that loads a
  // package only for a lookup forgets it afterwards only when it was not
  // loaded before: a package someone else loaded must stay loaded.
  bool HasPackage(std::string_view path) const;

  // The game's main archive (chunk1.psarc) and texture archive (texture.qar);
  // null before a successful MountGame.
  const PsarcArchive* MainArchive() const { return psarc_.get(); }
  const QarArchive* TextureArchive() const { return qar_.get(); }

 private:
  std::unique_ptr<PsarcArchive> psarc_;
  std::unique_ptr<QarArchive> qar_;

  mutable std::shared_mutex mutex_;  // guards the members below
  std::shared_ptr<const AssetOverrides> overrides_;
  const DataPack* dataPack_ = nullptr;  // null: DataPack::Get()
  std::vector<std::shared_ptr<ZelkPackage>> packages_;  // load order
  std::unordered_map<std::string, std::shared_ptr<ZelkPackage>> packageByName_;
};

// How many of the 12 core fpk packages the mounted chunk1.psarc lacks (0..12;
// 12 when nothing is mounted).
int CountMissingCorePackages(const Vfs& vfs);

}  // namespace hv
