// Materials: glTF materials as game materials, and the textures they need as
// run-time files (the document's images as they are, plain colours as
// one-pixel PNGs).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "mods/gltf/gltf_import.h"
#include "mods/gltf/gltf_numbers.h"
#include "mods/modset/overrides.h"

namespace hv::mods {
namespace {

// The start of the names of the textures made for a model: the model path
// without its extension. The renderer looks a texture up by its name cut at
// the first dot of the file-name part, so a dot left there ("lamp.v2") would
// send every texture of the model to "lamp.png". Dots of that part are escaped
// as "%2e", and "%" itself as "%25" first, so two model names never meet.
// With `withExtension` the whole file name is kept, its extension escaped the
// same way, and "%%" follows it: a base no plain base can equal (there every
// "%" is followed by "2"), and one of its own for each model path.
std::string GeneratedTextureBase(std::string_view modelPath, bool withExtension) {
  const std::string stem = withExtension ? std::string(modelPath) : StripExtension(modelPath);
  const std::size_t slash = stem.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string out = stem.substr(0, nameStart);
  for (std::size_t i = nameStart; i < stem.size(); ++i) {
    if (stem[i] == '%') {
      out += "%25";
    } else if (stem[i] == '.') {
      out += "%2e";
    } else {
      out += stem[i];
    }
  }
  if (withExtension) out += "%%";
  return out;
}

// Registers `bytes` as the texture "<base><rest>" of model `modelPath` (its
// file "<base><rest>.png") and returns that texture path. The base is the
// model path without its extension, unless another model's texture already
// has that name (lamp.glb and lamp.gltf beside each other): the later model's
// base then keeps its extension, so neither replaces the other's texture. The
// same model imported again finds its names its own and replaces their bytes.
std::string RegisterGeneratedTexture(std::string_view modelPath, std::string_view rest,
                                     std::vector<std::uint8_t> bytes) {
  std::string path = GeneratedTextureBase(modelPath, false);
  path += rest;
  if (!ClaimGeneratedPath(path + ".png", modelPath)) {
    path = GeneratedTextureBase(modelPath, true);
    path += rest;
    ClaimGeneratedPath(path + ".png", modelPath);  // no other model path gives this name
  }
  RegisterOverride(path + ".png", std::move(bytes));
  return path;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint8_t SrgbByte(float c) {
  const double x = std::clamp(static_cast<double>(c), 0.0, 1.0);  // NaN stays NaN here
  const double e = !(x > 0.0031308) ? 12.92 * (std::isnan(x) ? 0.0 : x) : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(e * 255.0));
}

std::uint8_t LinearByte(float c) {
  const double x = std::isnan(c) ? 0.0 : std::clamp(static_cast<double>(c), 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(x * 255.0));
}

// The first up to four numbers of an array value; the rest 0.
glm::vec4 FourNumbers(const json::Value* v) {
  glm::vec4 out(0.0f);
  if (v == nullptr || v->kind != json::Kind::Array) return out;
  int n = 0;
  for (const json::Value& item : v->array) {
    if (n == 4) break;
    if (item.kind == json::Kind::Number) out[n++] = static_cast<float>(item.number);
  }
  return out;
}

void FillTextureFields(FmdlMaterial& m) {
  const std::array<std::pair<std::string_view, std::string*>, 4> fields = {{{"Base_Tex", &m.baseTexture},
                                                                             {"NormalMap_Tex", &m.normalTexture},
                                                                             {"SpecularMap_Tex", &m.specularTexture},
                                                                             {"Mask_Tex", &m.maskTexture}}};
  for (const auto& [slot, path] : m.textures) {
    for (const auto& [prefix, field] : fields) {
      if (field->empty() && slot.starts_with(prefix)) *field = path;
    }
  }
}

}  // namespace

void AppendPngChunk(std::vector<std::uint8_t>& png, std::string_view type, std::span<const std::uint8_t> data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
  PutBe32(png, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> OnePixelPng(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
  AppendPngChunk(png, "IHDR", ihdr);
  const std::uint8_t row[5] = {0, r, g, b, a};
  std::vector<std::uint8_t> z = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF};
  z.insert(z.end(), row, row + 5);
  PutBe32(z, static_cast<std::uint32_t>(adler32(1L, row, 5)));
  AppendPngChunk(png, "IDAT", z);
  AppendPngChunk(png, "IEND", {});
  return png;
}

std::string GltfImport::ImageTexture(double texture, std::string_view suffix) {
  const json::Value* t = Item(root_, "textures", texture);
  if (t == nullptr || t->Find("source") == nullptr) return {};
  const double number = t->Number("source", -1);
  const auto whole = WholeNumber(number, std::uint64_t{1} << 53);
  const long long source = whole ? static_cast<long long>(*whole) : -1;
  const std::string key = fmt::format("{}#{}", source, suffix);
  if (const auto it = textureNames_.find(key); it != textureNames_.end()) return it->second;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (const json::Value* image = Item(root_, "images", number)) {
    if (image->Find("bufferView") != nullptr) {
      const auto view = WholeNumber(image->Number("bufferView", -1), SIZE_MAX);
      if (const auto span = view ? BufferView(*view, nullptr) : std::nullopt)
        bytes.emplace(span->begin(), span->end());
    } else {
      bytes = LoadUri(image->String("uri", ""));
    }
  }
  std::string path;
  if (bytes) {
    path = RegisterGeneratedTexture(modelPath_, fmt::format("_gltf_image{}_{}", source, suffix), std::move(*bytes));
  } else {
    LogWarn("mods: {}: image {} not found, drawn without it", modelPath_, source);
  }
  textureNames_[key] = path;
  return path;
}

bool IsColourTexture(std::string_view path) {
  const std::size_t at = path.rfind("_gltf_colour");
  if (at == std::string_view::npos || !path.ends_with("_srgb")) return false;
  const std::string_view digits = path.substr(at + 12, path.size() - at - 12 - 5);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string GltfImport::ColourTexture(float r, float g, float b, float a) {
  const std::string key = fmt::format("colour {:.4f} {:.4f} {:.4f} {:.4f}", r, g, b, a);
  if (const auto it = textureNames_.find(key); it != textureNames_.end()) return it->second;
  const std::string path =
      RegisterGeneratedTexture(modelPath_, fmt::format("_gltf_colour{}_srgb", textureNames_.size()),
                               OnePixelPng(SrgbByte(r), SrgbByte(g), SrgbByte(b), LinearByte(a)));
  textureNames_[key] = path;
  return path;
}

void GltfImport::ReadMaterials(FmdlModel& out) {
  const json::Value* list = ArrayMember(root_, "materials");
  if (list == nullptr || list->array.empty()) {
    FmdlMaterial m;
    m.name = "default";
    m.shader = "zelk_3ddf_blin";
    m.shaderVariant = "zelk3DDF_Blin";
    m.textures.emplace_back("Base_Tex_SRGB", ColourTexture(0.8f, 0.8f, 0.8f, 1.0f));
    out.materials.push_back(std::move(m));
    alphaMask_.push_back(false);
    doubleSided_.push_back(false);
    return;
  }
  for (std::size_t i = 0; i < list->array.size(); ++i) {
    const json::Value& src = list->array[i];
    FmdlMaterial m;
    m.name = src.String("name", fmt::format("material{}", i));
    const bool twoSided = src.Bool("doubleSided", false);
    const json::Value* extras = src.Find("extras");
    if (extras != nullptr && extras->kind != json::Kind::Object) extras = nullptr;
    if (extras != nullptr && !extras->String("shader", "").empty()) {
      m.shader = extras->String("shader", "");
      m.shaderVariant = extras->String("technique", "");
      if (const json::Value* textures = extras->Find("textures"); textures && textures->kind == json::Kind::Object) {
        for (const auto& [name, value] : textures->object) {
          if (value.kind == json::Kind::String) {
            m.textures.emplace_back(std::string(name), StripExtension(value.string));
          } else if (value.kind == json::Kind::Object && !value.String("stem", "").empty()) {
            m.textures.emplace_back(std::string(name), value.String("directory", "") + value.String("stem", ""));
          }
        }
      }
      if (const json::Value* vectors = extras->Find("vectors"); vectors && vectors->kind == json::Kind::Object) {
        for (const auto& [name, value] : vectors->object) m.parameters.emplace_back(std::string(name), FourNumbers(&value));
      }
    } else {
      m.shader = "zelk_3ddf_blin";
      m.shaderVariant = twoSided ? "zelk3DDF_Blin_NC" : "zelk3DDF_Blin";
      glm::vec4 colour(1.0f);
      const json::Value* pbr = src.Find("pbrMetallicRoughness");
      if (pbr != nullptr && pbr->kind == json::Kind::Object) {
        const json::Value* factor = pbr->Find("baseColorFactor");
        if (factor != nullptr && factor->kind == json::Kind::Array && factor->array.size() == 4 &&
            std::all_of(factor->array.begin(), factor->array.end(),
                        [](const json::Value& v) { return v.kind == json::Kind::Number; }))
          colour = FourNumbers(factor);
      }
      std::string base;
      if (pbr != nullptr && pbr->Find("baseColorTexture") != nullptr)
        base = ImageTexture(pbr->Find("baseColorTexture")->Number("index", -1), "srgb");
      if (base.empty()) base = ColourTexture(colour.r, colour.g, colour.b, colour.a);
      m.textures.emplace_back("Base_Tex_SRGB", base);
      if (const json::Value* normal = src.Find("normalTexture")) {
        std::string path = ImageTexture(normal->Number("index", -1), "nrm");
        if (!path.empty()) m.textures.emplace_back("NormalMap_Tex_NRM", std::move(path));
      }
      if (extras != nullptr) {
        const json::Value* specular = extras->Find("hv_specular");
        if (specular != nullptr && specular->kind == json::Kind::Number) {
          std::string path = ImageTexture(specular->number, "srm");
          if (!path.empty()) m.textures.emplace_back("SpecularMap_Tex_LIN", std::move(path));
        }
        const json::Value* index = extras->Find("hv_material_index");
        if (index != nullptr && index->kind == json::Kind::Number)
          m.parameters.emplace_back("MatParamIndex_0", glm::vec4(static_cast<float>(index->number), 0, 0, 0));
      }
    }
    FillTextureFields(m);
    alphaMask_.push_back(src.String("alphaMode", "") == "MASK");
    doubleSided_.push_back(twoSided);
    out.materials.push_back(std::move(m));
  }
}

}  // namespace hv::mods
