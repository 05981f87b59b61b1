// The date's data side over a data pack made here: which text files a
// language reads, which picture entry wins, and what the UI is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/date/date_data.h"
#include "game/date/nerith_date.h"
#include "game/date/picture_info.h"
#include "png_fixture.h"
#include "support/common/log_capture.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"

namespace hv::game {
namespace {

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// Packs the files in memory and opens the result from memory, so the tests read through the same
// DataPack the game code uses and leave nothing on disk. EXPECT rather than ASSERT is needed
// because the function returns a value; a refused file fails the test but the pack is still built
// from the others.
DataPack MakePack(const Files& files) {
  DataPackWriter writer;
  for (const auto& [name, data] : files) {
    std::string error;
    EXPECT_TRUE(writer.Add(name, data, &error)) << error;
  }
  return DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
}

std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h) {
  // Four bytes per pixel, all 200. Widening w to size_t first keeps the product out of 32-bit
  // arithmetic; 64x32 gives 8192 bytes.
  return test::WriteRgbaPng(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200));
}

// A JPEG's start of image and baseline frame header, written by hand from
// the format: three components, each 1x1 sampled on table 0.
std::vector<std::uint8_t> JpegHeader(std::uint16_t w, std::uint16_t h) {
  // Height goes before width, high byte first: 320x100 writes 0x00 0x64 and then 0x01 0x40.
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08,
          static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w), 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
}

// The UI's picture loader as the date sees it: counts what it is asked and
// gives ids, 0 for paths it is told cannot load.
struct CountingImages {
  std::vector<std::string> asked;
  std::vector<std::string> failing;
  // The returned loader captures this, so the struct must stay in place and outlive the date that
  // holds the loader.
  NerithDate::PackImageLoader Loader() {
    return [this](std::string_view path) -> std::uint32_t {
      // Recorded before the failure check, so a path that fails still shows up in asked and still
      // moves the next id on.
      asked.emplace_back(path);
      for (const auto& f : failing) {
        if (f == path) return 0;
      }
      // The list has already grown, so the first id is 41. No success can be mistaken for the 0
      // that means failure.
      return static_cast<std::uint32_t>(asked.size() + 40);
    };
  }
};

TEST(NerithDateData, LanguageChoosesTheTextFiles) {
  const DataPack pack = MakePack({
      {"text/eng.txt", test::ToBytes("hello = Hello\nbye = Bye\n")},
      {"text/fra.txt", test::ToBytes("hello = Bonjour\n")},
      {"text/ita.txt", test::ToBytes("hello = Ciao\n")},
      {"text/pol.txt", test::ToBytes("hello = Cze\xC5\x9B\xC4\x87\n")},
  });
  struct Case {
    int language;
    std::string hello;
    bool languageTable;
  };
  // 13 and 20 both read the Polish file, and 2 has no file in this pack, so it shows the English
  // text as language 0 does.
  for (const Case& c : {Case{0, "Hello", false}, Case{5, "Ciao", true}, Case{13, "Cze\xC5\x9B\xC4\x87", true},
                        Case{20, "Cze\xC5\x9B\xC4\x87", true}, Case{2, "Hello", false}}) {
    NerithDate date(nullptr, nullptr, nullptr, nullptr);
    date.SetDataPack(&pack);
    date.request.language = c.language;
    // An entry left from an earlier load. LoadTexts has to drop it even when it reads no language
    // file, or the lookup of "stale" below would give "from before" instead of the key.
    date.texts.language = {{"stale", "from before"}};
    date.LoadTexts();
    EXPECT_EQ(date.texts.Text("hello"), c.hello) << c.language;
    // Only the English file has this key, so for 5, 13 and 20 the lookup passes from the language
    // table to the English one.
    EXPECT_EQ(date.texts.Text("bye"), "Bye") << c.language;
    EXPECT_EQ(date.texts.english.size(), 2u);
    // English and a missing file leave the language table empty.
    EXPECT_EQ(!date.texts.language.empty(), c.languageTable) << c.language;
    EXPECT_EQ(date.texts.Text("stale"), "stale");
  }
  EXPECT_EQ(DateTextEntry(0), "text/eng.txt");
  EXPECT_EQ(DateTextEntry(5), "text/ita.txt");
  EXPECT_EQ(DateTextEntry(20), "text/pol.txt");
}

TEST(NerithDateData, MissingEnglishShowsKeys) {
  const DataPack pack = MakePack({{"text/deu.txt", test::ToBytes("hello = Hallo\n")}});
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.SetDataPack(&pack);
  date.request.language = 2;
  date.LoadTexts();
  EXPECT_TRUE(date.texts.english.empty());
  EXPECT_EQ(date.texts.Text("hello"), "Hallo");
  // Found in neither table, so the key itself is returned.
  EXPECT_EQ(date.texts.Text("bye"), "bye");
}

TEST(NerithDateData, PictureEntriesAndTheirUiPaths) {
  std::vector<std::uint8_t> cutPng = Png(30, 10);
  // A PNG's signature and IHDR chunk take 33 bytes, so 40 bytes still tell the size, 30x10.
  cutPng.resize(40);  // the header and no pixels
  const DataPack pack = MakePack({
      {"logo.png", Png(64, 32)},
      {"logo.jpg", JpegHeader(10, 10)},
      {"bg_rain.jpg", JpegHeader(320, 100)},
      {"broken.png", cutPng},
      {"broken.jpg", JpegHeader(10, 10)},
      {"noise.png", test::ToBytes("not a picture")},
  });
  ASSERT_TRUE(pack.IsOpen());
  CountingImages images;
  // The fake loader does not decode anything, so the pictures that cannot load have to be named;
  // the damaged bytes alone would still get an id.
  images.failing = {"pack:broken.png", "pack:noise.png"};
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.SetDataPack(&pack);
  date.SetPackImages(images.Loader());
  test::LogCapture log;

  const NerithDatePicture logo = date.LoadPicture("logo");
  EXPECT_NE(logo.image, 0u);
  // 64x32 from the PNG. Had the JPEG of the same name won, the aspect would be 1.
  EXPECT_FLOAT_EQ(logo.aspect, 2.0f);
  const NerithDatePicture rain = date.LoadPicture("bg_rain");
  EXPECT_NE(rain.image, 0u);
  EXPECT_FLOAT_EQ(rain.aspect, 3.2f);
  // Present but undecodable: no image, the header's aspect, no second try.
  const NerithDatePicture broken = date.LoadPicture("broken");
  EXPECT_EQ(broken.image, 0u);
  EXPECT_FLOAT_EQ(broken.aspect, 3.0f);
  const NerithDatePicture noise = date.LoadPicture("noise");
  EXPECT_EQ(noise.image, 0u);
  // No size can be read from these bytes, so the aspect is the same 16:9 default as for a picture
  // that is absent.
  EXPECT_FLOAT_EQ(noise.aspect, 16.0f / 9.0f);
  const NerithDatePicture none = date.LoadPicture("absent");
  EXPECT_EQ(none.image, 0u);
  EXPECT_FLOAT_EQ(none.aspect, 16.0f / 9.0f);

  // One request per picture found: broken.jpg is not tried after broken.png fails, and "absent"
  // never reaches the loader.
  const std::vector<std::string> asked = {"pack:logo.png", "pack:bg_rain.jpg", "pack:broken.png", "pack:noise.png"};
  EXPECT_EQ(images.asked, asked);
  const std::vector<std::string> lines = log.LinesStartingWith("nerith date: picture");
  // The size is logged just for the pictures that got an image.
  const std::vector<std::string> expected = {"nerith date: picture logo.png 64x32",
                                             "nerith date: picture bg_rain.jpg 320x100"};
  EXPECT_EQ(lines, expected);
}

TEST(NerithDateData, PicturesWithoutAUiLoaderHaveNoImage) {
  const DataPack pack = MakePack({{"logo.png", Png(16, 8)}});
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.SetDataPack(&pack);
  const NerithDatePicture logo = date.LoadPicture("logo");
  // Without a loader the image stays 0, yet the aspect is still read from the pack: 16x8 gives 2.
  EXPECT_EQ(logo.image, 0u);
  EXPECT_FLOAT_EQ(logo.aspect, 2.0f);
}

TEST(NerithDateData, ReadDataFileGivesBytesOrNothing) {
  // The explicit length 12 carries the zero byte and what follows it; a plain literal would end at
  // "say you a". The second entry exists but has no bytes.
  const DataPack pack = MakePack({{"script.txt", test::ToBytes(std::string_view("say you a\0b\n", 12))}, {"empty", {}}});
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.SetDataPack(&pack);
  EXPECT_EQ(date.ReadDataFile("script.txt"), std::string("say you a\0b\n", 12));
  EXPECT_EQ(date.ReadDataFile("empty"), "");
  // An absent file and an empty one look the same through ReadDataFile.
  EXPECT_EQ(date.ReadDataFile("absent"), "");
  EXPECT_EQ(DataPackLabel("bg_cafe.png"), "pack:bg_cafe.png");
  // A default-constructed pack is not open. ReadDataFile then gives an empty string, and
  // ReadDataPackFile a result that tests false.
  const DataPack closed;
  date.SetDataPack(&closed);
  EXPECT_EQ(date.ReadDataFile("script.txt"), "");
  EXPECT_FALSE(ReadDataPackFile(closed, "script.txt"));
}

TEST(PictureInfo, ReadsPngAndJpegHeadersOnly) {
  int w = 0, h = 0;
  EXPECT_TRUE(ReadPictureSize(Png(7, 3), w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 3);
  // Both sizes need their high byte, 0x0500 and 0x02D0, so swapped bytes or swapped sides would
  // show.
  EXPECT_TRUE(ReadPictureSize(JpegHeader(1280, 720), w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_FALSE(ReadPictureSize({}, w, h));
  EXPECT_FALSE(ReadPictureSize(test::ToBytes("GIF89a...."), w, h));
  // The last successful read left 1280 and 720 here; a refused input sets both to zero rather than
  // leaving old values.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
}  // namespace hv::game
