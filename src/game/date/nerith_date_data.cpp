// The date's data side: texts and pictures read from the program's data pack.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "game/date/date_data.h"
#include "game/date/nerith_date.h"
#include "game/date/picture_info.h"
#include "game/ui_assets/ui_assets.h"
#include "vfs/data_pack.h"

namespace hv::game {

namespace {

// Entries this large are not pictures the UI could take.
constexpr std::uint64_t kPictureSizeLimit = std::uint64_t{1} << 31;

}  // namespace

// A pack set on the date goes before the shared one, and both texts and pictures are read through
// this choice.
const DataPack& NerithDate::Pack() const { return pack_ != nullptr ? *pack_ : DataPack::Get(); }

// An entry that cannot be read gives an empty string, just as an empty entry does, so callers
// cannot tell the two apart.
std::string NerithDate::ReadDataFile(std::string_view name) const {
  const auto bytes = ReadDataPackFile(Pack(), name);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

void NerithDate::LoadTexts() {
  texts.english = ParseDateText(ReadDataFile(DateTextEntry(0)));
  texts.language.clear();
  // Language 0 is the English read above, so it leaves the cleared set empty instead of parsing
  // the same entry twice.
  if (request.language > 0) texts.language = ParseDateText(ReadDataFile(DateTextEntry(request.language)));
}

// The first extension that reads below the size limit wins, even when its header gives no size;
// the aspect then keeps its default. With neither found, the entry stays empty but the picture
// still counts as read.
NerithDatePicture NerithDate::LoadPicture(std::string_view name) {
  NerithDatePicture picture;
  picture.read = true;
  for (const std::string_view extension : {".png", ".jpg"}) {
    const std::string entry = std::string(name) + std::string(extension);
    const auto bytes = ReadDataPackFile(Pack(), entry);
    if (!bytes || bytes->size() >= kPictureSizeLimit) continue;
    if (ReadPictureSize(*bytes, picture.width, picture.height) && picture.height > 0) {
      picture.aspect = static_cast<float>(picture.width) / static_cast<float>(picture.height);
    }
    picture.entry = entry;
    AskPictureImage(picture);
    return picture;
  }
  return picture;
}

void NerithDate::AskPictureAgain(NerithDatePicture& picture) {
  if (picture.image == 0 && !picture.entry.empty()) AskPictureImage(picture);
}

void NerithDate::AskPictureImage(NerithDatePicture& picture) {
  const std::string label = DataPackLabel(picture.entry);
  if (packImages_) {
    picture.image = packImages_(label);
  } else if (ui_ != nullptr) {
    // A negative result becomes 0, the value for no image, instead of wrapping to a huge unsigned
    // number.
    picture.image = static_cast<std::uint32_t>(std::max(ui_->Preview(label), 0));
  }
  if (picture.image != 0) LogInfo("nerith date: picture {} {}x{}", picture.entry, picture.width, picture.height);
}

}  // namespace hv::game
