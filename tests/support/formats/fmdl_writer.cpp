/*
 * Assembles a model file in two stages. The Add methods append fixed-size records to one byte
 * buffer per feature type and return the index of the new record, which the caller passes on to
 * later calls, such as a shader's to AddMaterial or a stream set's to AddMesh. Names are replaced
 * by indices into a shared string list, and vertex and index data gather in regions. Write then
 * adds the region and string records, lays everything out and fills in the offsets.
 */
#include "support/formats/fmdl_writer.h"

#include <cstring>

namespace hv::test {

namespace {

template <class T>
void Append(std::vector<std::uint8_t>& b, T value) {
  const std::size_t at = b.size();
  b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &value, sizeof(T));
}
// Overwrites bytes that must already exist; the buffer is not grown. Callers name T explicitly,
// because it decides how many bytes are stored.
template <class T>
void Put(std::vector<std::uint8_t>& b, std::size_t at, T value) {
  std::memcpy(b.data() + at, &value, sizeof(T));
}
// Rounds the size up to a multiple of 16 with zero bytes: 65 becomes 80, 64 stays.
void Align16(std::vector<std::uint8_t>& b) { b.resize((b.size() + 15) & ~std::size_t{15}); }

}  // namespace

// Returns the index of an equal string if there is one, so repeated names share one entry. The
// search is linear, and indices must fit 16 bits.
std::uint16_t FmdlWriter::String(std::string_view text) {
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    if (strings_[i] == text) return static_cast<std::uint16_t>(i);
  }
  strings_.emplace_back(text);
  return static_cast<std::uint16_t>(strings_.size() - 1);
}

// A 48-byte record with the name at 0, the parent at 2 and the position at 32; the rest stays
// zero. The parent index is stored as given, without a check that the bone exists.
std::uint16_t FmdlWriter::AddBone(std::string_view name, std::uint16_t parent, std::array<float, 3> position) {
  auto& f = Feature(0);
  const std::size_t at = f.size();
  f.resize(at + 48, 0);
  Put<std::uint16_t>(f, at, String(name));
  Put<std::uint16_t>(f, at + 2, parent);
  std::memcpy(f.data() + at + 32, position.data(), 12);
  return static_cast<std::uint16_t>(at / 48);
}

std::uint16_t FmdlWriter::AddMeshGroup(std::string_view name, std::uint16_t parent) {
  auto& f = Feature(1);
  const std::size_t at = f.size();
  f.resize(at + 8, 0);
  Put<std::uint16_t>(f, at, String(name));
  Put<std::uint16_t>(f, at + 4, parent);
  return static_cast<std::uint16_t>(at / 8);
}

// Ties meshCount consecutive meshes, from firstMesh on, to a group. The meshes of a group must
// therefore be added one after another.
void FmdlWriter::AddGroupAssignment(std::uint16_t group, std::uint16_t meshCount, std::uint16_t firstMesh) {
  auto& f = Feature(2);
  const std::size_t at = f.size();
  f.resize(at + 32, 0);
  Put<std::uint16_t>(f, at + 4, group);
  Put<std::uint16_t>(f, at + 6, meshCount);
  Put<std::uint16_t>(f, at + 8, firstMesh);
}

std::uint16_t FmdlWriter::AddBoneGroup(std::uint16_t tag, std::span<const std::uint16_t> bones,
                                       std::uint16_t storedCount) {
  auto& f = Feature(5);
  const std::size_t at = f.size();
  f.resize(at + 68, 0);
  Put<std::uint16_t>(f, at, tag);
  // 0xFFFF stands for the real number of bones; any other value is stored as it is, so a test can
  // make the count disagree with the list.
  Put<std::uint16_t>(f, at + 2, storedCount == 0xFFFF ? static_cast<std::uint16_t>(bones.size()) : storedCount);
  // The record has room for 32 ids (4 + 2 * 32 = 68), and further ones are dropped.
  for (std::size_t i = 0; i < bones.size() && i < 32; ++i) Put<std::uint16_t>(f, at + 4 + 2 * i, bones[i]);
  return static_cast<std::uint16_t>(at / 68);
}

std::uint16_t FmdlWriter::AddTexture(std::string_view fileName, std::string_view directory) {
  auto& f = Feature(6);
  const std::size_t at = f.size();
  f.resize(at + 4, 0);
  Put<std::uint16_t>(f, at, String(fileName));
  Put<std::uint16_t>(f, at + 2, String(directory));
  return static_cast<std::uint16_t>(at / 4);
}

std::uint16_t FmdlWriter::AddShader(std::string_view shader, std::string_view variant) {
  auto& f = Feature(8);
  const std::size_t at = f.size();
  f.resize(at + 4, 0);
  Put<std::uint16_t>(f, at, String(shader));
  Put<std::uint16_t>(f, at + 2, String(variant));
  return static_cast<std::uint16_t>(at / 4);
}

// Textures and parameters share feature 7 as 4-byte pairs whose first half is a name. The second
// half is a texture index for a texture, and an index into parameterValues_ for a parameter. The
// material keeps the start and length of both runs.
std::uint16_t FmdlWriter::AddMaterial(std::string_view name, std::uint16_t shader,
                                      std::span<const std::pair<std::string, std::uint16_t>> textures,
                                      std::span<const std::pair<std::string, std::array<float, 4>>> parameters) {
  auto& refs = Feature(7);
  const std::uint16_t firstTexture = CountOf(7, 4);
  for (const auto& [slot, texture] : textures) {
    Append<std::uint16_t>(refs, String(slot));
    Append<std::uint16_t>(refs, texture);
  }
  // Has to be taken between the two loops: with two textures in an empty list, firstTexture is 0
  // and firstParameter is 2.
  const std::uint16_t firstParameter = CountOf(7, 4);
  for (const auto& [pname, value] : parameters) {
    Append<std::uint16_t>(refs, String(pname));
    Append<std::uint16_t>(refs, static_cast<std::uint16_t>(parameterValues_.size()));
    parameterValues_.push_back(value);
  }
  auto& f = Feature(4);
  const std::size_t at = f.size();
  f.resize(at + 16, 0);
  Put<std::uint16_t>(f, at, String(name));
  Put<std::uint16_t>(f, at + 4, shader);
  // Both counts are single bytes, so a material can describe up to 255 of each.
  f[at + 6] = static_cast<std::uint8_t>(textures.size());
  f[at + 7] = static_cast<std::uint8_t>(parameters.size());
  Put<std::uint16_t>(f, at + 8, firstTexture);
  Put<std::uint16_t>(f, at + 10, firstParameter);
  return static_cast<std::uint16_t>(at / 16);
}

// Appends one record per stream and, in the same order, the elements of all of them. The set
// stores just the first stream and first element, so a reader finds a later stream's elements by
// adding up the element counts of the streams before it.
std::uint16_t FmdlWriter::AddStreamSet(std::span<const FmdlStreamDesc> streams) {
  const std::uint16_t firstStream = CountOf(10, 8);
  const std::uint16_t firstElement = CountOf(11, 4);
  for (const FmdlStreamDesc& s : streams) {
    auto& st = Feature(10);
    const std::size_t at = st.size();
    st.resize(at + 8, 0);
    st[at] = s.region;
    st[at + 1] = static_cast<std::uint8_t>(s.elements.size());
    st[at + 2] = s.stride;
    Put<std::uint32_t>(st, at + 4, s.offset);
    for (const FmdlElementDesc& e : s.elements) {
      auto& el = Feature(11);
      el.push_back(e.usage);
      el.push_back(e.format);
      Append<std::uint16_t>(el, e.offset);
    }
  }
  auto& f = Feature(9);
  const std::size_t at = f.size();
  f.resize(at + 8, 0);
  f[at] = static_cast<std::uint8_t>(streams.size());
  Put<std::uint16_t>(f, at + 4, firstStream);
  Put<std::uint16_t>(f, at + 6, firstElement);
  return static_cast<std::uint16_t>(at / 8);
}

// The references to material, bone group and stream set are stored unchecked. firstIndex counts
// indices, as AppendIndices returns it, not bytes.
std::uint16_t FmdlWriter::AddMesh(const FmdlMeshDesc& m) {
  auto& f = Feature(3);
  const std::size_t at = f.size();
  f.resize(at + 48, 0);
  Put<std::uint32_t>(f, at, m.flags);
  Put<std::uint16_t>(f, at + 4, m.material);
  Put<std::uint16_t>(f, at + 6, m.boneGroup);
  Put<std::uint16_t>(f, at + 8, m.streamSet);
  Put<std::uint16_t>(f, at + 10, m.vertexCount);
  Put<std::uint32_t>(f, at + 16, m.firstIndex);
  Put<std::uint32_t>(f, at + 20, m.indexCount);
  return static_cast<std::uint16_t>(at / 48);
}

// The maximum comes first, at 0, and the minimum at 16. The record is replaced, so the last call
// counts.
void FmdlWriter::SetBounds(std::array<float, 3> max, std::array<float, 3> min) {
  auto& f = Feature(13);
  f.assign(32, 0);
  std::memcpy(f.data(), max.data(), 12);
  std::memcpy(f.data() + 16, min.data(), 12);
}

// The returned index is what a stream description names as its region.
std::uint16_t FmdlWriter::AddRegion(std::uint16_t kind, std::span<const std::uint8_t> bytes) {
  regions_.emplace_back(kind, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return static_cast<std::uint16_t>(regions_.size() - 1);
}

// The region for indices is created on the first call and shared by all later ones. The result
// counts 16-bit indices: after 6 bytes the next run starts at 3.
std::uint32_t FmdlWriter::AppendIndices(std::span<const std::uint16_t> indices) {
  if (indexRegion_ < 0) indexRegion_ = AddRegion(1, {});
  auto& r = regions_[indexRegion_].second;
  const std::uint32_t first = static_cast<std::uint32_t>(r.size() / 2);
  for (std::uint16_t i : indices) Append<std::uint16_t>(r, i);
  return first;
}

// Returns the byte offset inside the region, ready to be used as a stream's offset. An unknown
// region throws std::out_of_range.
std::uint32_t FmdlWriter::AppendToRegion(std::uint16_t region, std::span<const std::uint8_t> bytes) {
  auto& r = regions_.at(region).second;
  const std::uint32_t at = static_cast<std::uint32_t>(r.size());
  r.insert(r.end(), bytes.begin(), bytes.end());
  return at;
}

// Adds a mesh with positions alone, in a vertex region shared by such meshes. Triangles count from
// the mesh's own first vertex, since each mesh gets a stream set with its own byte offset: after a
// mesh of 4 vertices the next one starts at 48.
std::uint16_t FmdlWriter::AddSimpleMesh(std::span<const std::array<float, 3>> positions,
                                        std::span<const std::uint16_t> triangles, std::uint16_t material) {
  if (vertexRegion_ < 0) vertexRegion_ = AddRegion(0, {});
  std::vector<std::uint8_t> bytes(positions.size() * 12);
  // An empty span may have a null pointer, which memcpy must not be given.
  if (!positions.empty()) std::memcpy(bytes.data(), positions.data(), bytes.size());
  const std::uint32_t offset = AppendToRegion(static_cast<std::uint16_t>(vertexRegion_), bytes);
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(vertexRegion_), 12, offset, {{0, 1, 0}}};
  FmdlMeshDesc mesh;
  mesh.material = material;
  mesh.streamSet = AddStreamSet({&stream, 1});
  mesh.vertexCount = static_cast<std::uint16_t>(positions.size());
  mesh.firstIndex = AppendIndices(triangles);
  mesh.indexCount = static_cast<std::uint32_t>(triangles.size());
  return AddMesh(mesh);
}

// Adds a feature with a chosen type and count, neither of them compared with the records. These
// come after the regular features in the file.
void FmdlWriter::AddRawFeature(std::uint8_t type, std::uint32_t count, std::span<const std::uint8_t> records) {
  rawFeatures_.push_back({type, {count, std::vector<std::uint8_t>(records.begin(), records.end())}});
}

// Works on a copy of the features, because the region and string records are appended to it here;
// this keeps the writer unchanged, and Write can be called again after more has been added.
FmdlImage FmdlWriter::Write() const {
  // Bytes per record, indexed by feature type; used to turn a buffer's size into a count.
  static constexpr std::uint32_t kRecordSize[16] = {48, 8, 32, 48, 16, 68, 4, 4, 4, 8, 8, 4, 8, 32, 16, 1};
  // Records built from the layout: regions (14) and strings (12).
  auto features = features_;
  std::vector<std::uint8_t> regionBytes;
  for (const auto& [kind, bytes] : regions_) {
    // Aligned before the offset is taken, so that each region starts on 16 bytes: after a region
    // of 20 bytes the next is at 32.
    Align16(regionBytes);
    auto& f = features[14];
    const std::size_t at = f.size();
    f.resize(at + 16, 0);
    Put<std::uint16_t>(f, at, kind);
    Put<std::uint32_t>(f, at + 4, static_cast<std::uint32_t>(bytes.size()));
    Put<std::uint32_t>(f, at + 8, static_cast<std::uint32_t>(regionBytes.size()));
    regionBytes.insert(regionBytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> stringBytes;
  // Strings are packed without terminators, so a reader depends on the stored length.
  for (const std::string& s : strings_) {
    auto& f = features[12];
    const std::size_t at = f.size();
    f.resize(at + 8, 0);
    Put<std::uint16_t>(f, at + 2, static_cast<std::uint16_t>(s.size()));
    Put<std::uint32_t>(f, at + 4, static_cast<std::uint32_t>(stringBytes.size()));
    stringBytes.insert(stringBytes.end(), s.begin(), s.end());
  }

  struct Entry {
    std::uint8_t type;
    std::uint32_t count;
    const std::vector<std::uint8_t>* records;
  };
  // Entries point into the local `features` and into rawFeatures_, so neither may change from here
  // on.
  std::vector<Entry> entries;
  for (std::uint8_t t = 0; t < 15; ++t) {
    // A feature without records gets no table entry at all.
    if (features[t].empty()) continue;
    entries.push_back({t, static_cast<std::uint32_t>(t == 13 ? 1 : features[t].size() / kRecordSize[t]), &features[t]});
  }
  for (const auto& [type, raw] : rawFeatures_) entries.push_back({type, raw.first, &raw.second});

  FmdlImage image;
  std::vector<std::uint8_t>& b = image.bytes;
  b.assign(64, 0);
  Put<std::uint32_t>(b, 0, 0x4C444D46);
  image.featureTable = 64;
  Put<std::uint64_t>(b, 8, image.featureTable);
  Put<std::uint32_t>(b, 32, static_cast<std::uint32_t>(entries.size()));
  Put<std::uint32_t>(b, 36, 3);
  const std::size_t tables = b.size();
  // Both tables are reserved before any data is appended, since their entries are filled in while
  // the data is laid out. With 5 features they end at 64 + 40 + 36 = 140, and the records begin at
  // 144.
  b.resize(tables + 8 * entries.size() + 12 * 3, 0);
  Align16(b);
  const std::size_t featureBase = b.size();
  Put<std::uint32_t>(b, 40, static_cast<std::uint32_t>(featureBase));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Align16(b);
    const std::size_t at = b.size();
    // Remembers the first entry of a type. 0 can mean "none" because the header occupies that
    // position.
    if (entries[i].type < 16 && image.featureRecords[entries[i].type] == 0) image.featureRecords[entries[i].type] = at;
    b.insert(b.end(), entries[i].records->begin(), entries[i].records->end());
    const std::size_t e = tables + 8 * i;
    b[e] = entries[i].type;
    // The count is split over 24 bits: 70000 is stored as 1 here and 0x1170 in the word after it.
    b[e + 1] = static_cast<std::uint8_t>(entries[i].count >> 16);
    Put<std::uint16_t>(b, e + 2, static_cast<std::uint16_t>(entries[i].count));
    Put<std::uint32_t>(b, e + 4, static_cast<std::uint32_t>(at - featureBase));
  }
  Align16(b);
  const std::size_t bufferBase = b.size();
  Put<std::uint32_t>(b, 48, static_cast<std::uint32_t>(bufferBase));
  const std::size_t bufferTable = tables + 8 * entries.size();
  // Buffer 0 holds the parameter values, 2 the regions and 3 the strings. All three get an entry,
  // even when they are empty.
  const std::uint32_t types[3] = {0, 2, 3};
  for (int k = 0; k < 3; ++k) {
    Align16(b);
    const std::size_t at = b.size();
    if (types[k] == 0) {
      for (const auto& v : parameterValues_) {
        for (float x : v) Append<float>(b, x);
      }
    } else if (types[k] == 2) {
      image.regionsStart = at;
      b.insert(b.end(), regionBytes.begin(), regionBytes.end());
    } else {
      b.insert(b.end(), stringBytes.begin(), stringBytes.end());
    }
    Put<std::uint32_t>(b, bufferTable + 12 * k, types[k]);
    Put<std::uint32_t>(b, bufferTable + 12 * k + 4, static_cast<std::uint32_t>(at - bufferBase));
    // Measured before the next round aligns, so the padding is not part of the size.
    Put<std::uint32_t>(b, bufferTable + 12 * k + 8, static_cast<std::uint32_t>(b.size() - at));
  }
  return image;
}

}  // namespace hv::test
