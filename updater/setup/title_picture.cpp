#include "updater/setup/title_picture.h"

#include <fstream>
#include <system_error>

#include "updater/source/candidates.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

bool IsRegularFileItself(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

// Writes the bytes as the file's whole content; false when anything failed.
bool WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

fs::path CanonicalOr(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

bool SafelyOutside(const fs::path& base, const fs::path& path) {
  try {
    return IsOutsideFolder(base, path);
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

}  // namespace

GamePictureResult CopyGamePictures(const GamePictureRequest& request) {
  GamePictureResult result;

  if (!request.portable) {
    const fs::path installed = request.installation / request.titleFolder / "sce_sys" / kTitlePictureName;
    if (!IsRegularFileItself(installed)) {
      std::optional<std::string> picture;
      for (const fs::path& candidate : request.candidates) {
        picture = FindGamePicture(candidate, kTitlePictureName);
        if (picture) break;
      }
      if (!picture) {
        std::vector<fs::path> roots{request.installation.parent_path()};
        if (request.searchFolders) {
          for (fs::path& folder : request.searchFolders()) roots.push_back(std::move(folder));
        }
        const fs::path installation = CanonicalOr(request.installation);
        const fs::path staging = CanonicalOr(request.staging);
        for (const fs::path& copy : FindSourceCandidates(roots)) {
          if (!SafelyOutside(installation, copy) || !SafelyOutside(staging, copy)) continue;
          picture = FindGamePicture(copy, kTitlePictureName);
          if (picture) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(copy, ec);
            result.foundBySearch = ec ? copy : absolute;
            break;
          }
        }
      }
      if (picture) {
        const fs::path folder = request.staging / request.titleFolder / "sce_sys";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (WriteBytes(folder / kTitlePictureName, *picture)) {
          result.extraNames.push_back(request.titleFolder + "/sce_sys/" + kTitlePictureName);
        }
      } else {
        result.pictureMissing = true;
      }
    }
  }

  if (request.wantIcon && !request.candidates.empty()) {
    if (const std::optional<std::string> icon = FindGamePicture(request.candidates.front(), kIconName)) {
      if (WriteBytes(request.staging / kIconName, *icon)) result.extraNames.emplace_back(kIconName);
    }
  }
  return result;
}

}  // namespace hv::setup
