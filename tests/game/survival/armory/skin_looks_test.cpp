// The painted looks of every skin, pinned by the hashes of their bytes. Set
// HV_SKIN_CONTACT_SHEET to a PNG path to write a contact sheet for review:
// one strip per skin of its metal albedo, metal srm, grip albedo and grip srm
// (128 x 128 each, two skins to a row), then one strip per mythic skin of its
// twelve 96 x 96 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "../models/texture_table_fake.h"
#include "formats/image/png_fixture.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/skin_painter.h"

namespace hv::game::survival_armory {
namespace {

constexpr int kFrameSide = 96;
constexpr int kFirstMythic = 54;

// Folds the bytes into a running 64-bit FNV-1a state and returns it, so several buffers can be
// chained into one hash by passing the last result back in. The order of buffers and bytes
// matters, and the multiplication wraps modulo 2^64 by the rules of unsigned arithmetic.
std::uint64_t Fnv1a(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}
// The standard FNV-1a starting state; a chain must begin here or none of the pinned hashes can be
// reproduced.
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

// Clamps before converting, then adds 0.5 so that truncation rounds to nearest: 0.5 gives 127.5 +
// 0.5 = 128, and 1.0 gives 255.5, cut to 255.
std::uint8_t Byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f));
}

// One frame's RGBA bytes, texel centres as the mythic textures paint them.
std::vector<std::uint8_t> MythicFrameImage(const WeaponSkin& s, int frame) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kFrameSide) * kFrameSide * 4);
  for (int r = 0; r < kFrameSide; ++r) {
    for (int c = 0; c < kFrameSide; ++c) {
      // The painter gets the texel centre as fractions and also the whole column and row, in that
      // order; column 0 has its centre at 0.5 / 96.
      const glm::vec3 a = PaintMythicFrame(s, (static_cast<float>(c) + 0.5f) / kFrameSide,
                                           (static_cast<float>(r) + 0.5f) / kFrameSide, frame, c, r);
      std::uint8_t* t = &out[(static_cast<std::size_t>(r) * kFrameSide + c) * 4];
      t[0] = Byte(a.x);
      t[1] = Byte(a.y);
      t[2] = Byte(a.z);
      t[3] = 255;
    }
  }
  return out;
}

// An RGBA canvas stored row by row from the top, four bytes per pixel. The caller must size rgba
// to width * height * 4 before the first Blit.
struct Sheet {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // Copies a square image row by row to pixel (x, y). Nothing is clipped, so x + side must stay
  // within width and y + side within height.
  void Blit(const std::vector<std::uint8_t>& image, std::uint32_t side, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t r = 0; r < side; ++r) {
      std::copy_n(&image[static_cast<std::size_t>(r) * side * 4], side * 4,
                  &rgba[(static_cast<std::size_t>(y + r) * width + x) * 4]);
    }
  }
};

// Paints each textured skin into its own recording table and chains the bytes of its textures into
// one hash, then does the same for the frames of the mythic skins. Mismatches are only recorded,
// so the loops run on and the closing failure message can list every current hash in source form,
// ready to replace the arrays.
TEST(SkinLooks, EverySkinKeepsItsReviewedBytes) {
  // Skin 0 has no textures of its own; 1..63 paint six each.
  const std::uint64_t kSkinHashes[kSkinCount] = {
      0x0ull,  // 0: nothing painted
      0xfee7cf5f1017702cull,  // 1
      0x3cdb57f5df97a831ull,  // 2
      0x109939bfee09b3ddull,  // 3
      0xb7a25c8be87fd664ull,  // 4
      0x81cd5721d80345c0ull,  // 5
      0x4755041886b1ecceull,  // 6
      0x187e147346fcc5e8ull,  // 7
      0x4042d1b26e3c9dc6ull,  // 8
      0x8ff8d1412f5fe489ull,  // 9
      0x7c99782ff25962f7ull,  // 10
      0x906c7b274c7336f4ull,  // 11
      0x19a341336bd218c1ull,  // 12
      0x9f9866d02dfad764ull,  // 13
      0x578bfbd4419084a0ull,  // 14
      0xc1d3e8dbcdecc319ull,  // 15
      0x3dad2c804c0b9d6full,  // 16
      0x3a410d5f80735477ull,  // 17
      0x09ce56a015e1981aull,  // 18
      0xad205dfb8dd9c3f1ull,  // 19
      0x736edc0591805536ull,  // 20
      0x572f07e3256ad38bull,  // 21
      0x0d6167269402dfd5ull,  // 22
      0xafbbaa4522774550ull,  // 23
      0x1798f8dcd9ce1e25ull,  // 24
      0x96e5a6f23d19b1bdull,  // 25
      0x428126e4d2169d54ull,  // 26
      0xcef8f6e8b9ae69a9ull,  // 27
      0x6cef9a4fe5b09c12ull,  // 28
      0x7e48133d97e07282ull,  // 29
      0xa340b2fe42fe22deull,  // 30
      0x588e1c7ee67b4b98ull,  // 31
      0x270d583a4a3644f9ull,  // 32
      0x4e5ebdd92719ab2eull,  // 33
      0x317034df8d76f4e4ull,  // 34
      0xb929c2d9639994fbull,  // 35
      0x73c605f54ae25378ull,  // 36
      0x7211e572637b4a81ull,  // 37
      0xb276d8429a103a91ull,  // 38
      0x92002daacc4cbeceull,  // 39
      0xf9784ed1e1bf23efull,  // 40
      0x364affc7d6f3fec5ull,  // 41
      0x38d2112f1835354eull,  // 42
      0xe826b5e170ab87d8ull,  // 43
      0x89f35b3d14897a83ull,  // 44
      0x7eef1bcdb5bc68f9ull,  // 45
      0xfd12d5c52c5694d9ull,  // 46
      0xcb7085c15b757685ull,  // 47
      0xd80f2166c064b348ull,  // 48
      0x2e5ef25b02ab4b64ull,  // 49
      0xc750a14423b66a75ull,  // 50
      0x426038815be77bddull,  // 51
      0xbec32a60a4a4a92aull,  // 52
      0xd78832ccc6211d41ull,  // 53
      0xdf7d586597880cb0ull,  // 54
      0x6151e84860eb1ae4ull,  // 55
      0x682b0aa5cb885db9ull,  // 56
      0x7043d0a26534f9c0ull,  // 57
      0xe21fb7a44c71266dull,  // 58
      0x6f563dc7b24b524dull,  // 59
      0x984f409e4e74cc15ull,  // 60
      0x0909d24e174bd2f9ull,  // 61
      0x0b580b2a303a20daull,  // 62
      0xe2a52dab92287e95ull,  // 63
  };
  // Indexed by id - kFirstMythic, so the entry for skin 54 is at 0 and that for 63 at 9.
  const std::uint64_t kMythicHashes[kSkinCount - kFirstMythic] = {
      0x2ad2579a3c47d15full,  // frames of 54
      0xe79919f80780ac38ull,  // frames of 55
      0x9927e86e40237692ull,  // frames of 56
      0xfa48d54891b87340ull,  // frames of 57
      0x166375b5bfaa8402ull,  // frames of 58
      0x9bb25f6d95950a0full,  // frames of 59
      0x1f5f666a564e0c1cull,  // frames of 60
      0x503723cd78322332ull,  // frames of 61
      0x0685e0296466634eull,  // frames of 62
      0x470e0c48126df534ull,  // frames of 63
  };
  const char* sheetPath = std::getenv("HV_SKIN_CONTACT_SHEET");
  // An unset variable and an empty one both mean that no sheet is written.
  const bool writeSheet = sheetPath != nullptr && sheetPath[0] != '\0';
  Sheet sheet;
  if (writeSheet) {
    // Twelve frames need 1152 pixels, more than the 1024 of two skins with four 128-pixel images
    // each, so the frame strips set the width.
    sheet.width = 12 * kFrameSide;
    // 32 rows of skin pairs take 4096 pixels, and the mythic strips follow below them.
    sheet.height = 32 * 128 + (kSkinCount - kFirstMythic) * kFrameSide;
    sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0);
    // Every fourth byte is alpha; setting it to 255 makes the parts that no image covers opaque
    // black.
    for (std::size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;
  }

  std::ostringstream table;
  bool allMatch = true;
  for (int id = 1; id < kSkinCount; ++id) {
    test::RecordingTable textures;
    PaintSkinTextures(textures, id);
    // Stops the test here on a wrong count, because the blits below index the first four textures
    // directly.
    ASSERT_EQ(textures.created.size(), 6u) << id;
    std::uint64_t h = kFnvStart;
    for (const test::RecordedTexture& t : textures.created) h = Fnv1a(h, t.levels[0].bytes);
    // std::hex stays in force on the stream, so std::dec has to come back before the id is
    // printed; setw applies to the hash alone.
    table << "      0x" << std::hex << std::setw(16) << std::setfill('0') << h << "ull,  // " << std::dec << id << "\n";
    if (h != kSkinHashes[id]) allMatch = false;
    EXPECT_EQ(h, kSkinHashes[id]) << "skin " << id;
    if (writeSheet) {
      for (std::uint32_t i = 0; i < 4; ++i) {
        // An even id goes left and an odd one right: skin 1 starts at (512, 0) and skin 63 at
        // (512, 3968). The place of skin 0 at the top left stays black.
        sheet.Blit(textures.created[i].levels[0].bytes, 128, (id % 2) * 512 + i * 128, (id / 2) * 128);
      }
    }
  }
  for (int id = kFirstMythic; id < kSkinCount; ++id) {
    std::uint64_t h = kFnvStart;
    for (int frame = 0; frame < kMythicFrameCount; ++frame) {
      const std::vector<std::uint8_t> image = MythicFrameImage(SkinById(id), frame);
      // The frames are chained in playing order, so swapping two different frames changes the hash
      // as well.
      h = Fnv1a(h, image);
      if (writeSheet) {
        // The sheet is twelve frames wide, so kMythicFrameCount must not exceed 12 for this to
        // stay inside it. The strip of skin 54 starts at y = 4096.
        sheet.Blit(image, kFrameSide, static_cast<std::uint32_t>(frame) * kFrameSide,
                   32 * 128 + static_cast<std::uint32_t>(id - kFirstMythic) * kFrameSide);
      }
    }
    table << "      0x" << std::hex << std::setw(16) << std::setfill('0') << h << "ull,  // frames of " << std::dec
          << id << "\n";
    if (h != kMythicHashes[id - kFirstMythic]) allMatch = false;
    EXPECT_EQ(h, kMythicHashes[id - kFirstMythic]) << "mythic " << id;
  }
  if (!allMatch) ADD_FAILURE() << "hashes now:\n" << table.str();

  // This is reached even when hashes differ, so the sheet can show the looks that caused the
  // mismatch.
  if (writeSheet) {
    const std::vector<std::uint8_t> png = hv::test::WriteRgbaPng(sheet.width, sheet.height, sheet.rgba);
    // Binary mode keeps the PNG bytes from being changed by newline translation.
    std::ofstream out(sheetPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    ASSERT_TRUE(out.good()) << sheetPath;
  }
}

}  // namespace
}  // namespace hv::game::survival_armory
