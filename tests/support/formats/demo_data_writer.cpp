/*
 * Turns plain descriptions of cutscene data into entities of a Zelk2Writer. Properties are built
 * first, with each text registered through the writer and referred to by the 64-bit value it
 * returns; the entities that own them are added afterwards. Child entities are linked to their
 * parent by address, and the addresses are handed out in sequence.
 */
#include "support/formats/demo_data_writer.h"

#include <cstring>

namespace hv::test {

namespace {

// Appends the value's eight bytes in the byte order of the host.
void PushU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + 8);
}

Zelk2Property Strings(Zelk2Writer& w, std::string_view name, const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& t : texts) PushU64(bytes, w.Text(t));
  return w.Plain(name, 11, bytes, static_cast<std::uint16_t>(texts.size()));
}

}  // namespace

// Keys and values are parallel: the value of keys[i] is the i-th group of 8 bytes. The order of
// the entries is kept.
Zelk2Property StringMap(Zelk2Writer& w, std::string_view name, const StringPairs& entries) {
  std::vector<std::string> keys;
  std::vector<std::uint8_t> values;
  for (const auto& [k, v] : entries) {
    keys.push_back(k);
    PushU64(values, w.Text(v));
  }
  return w.Keyed(name, 11, keys, values, 8);
}

// Addresses run on from `address`. At 0x100 with two control characters and any model file, the
// characters get 0x101 and 0x102, the stream animation 0x103, and 0x104 is returned. The caller
// must keep that range free.
std::uint64_t AddDemoData(Zelk2Writer& w, std::uint64_t address, const DemoDataDesc& desc) {
  std::vector<Zelk2Property> props;
  if (!desc.entityName.empty()) props.push_back(Strings(w, "name", {desc.entityName}));
  if (!desc.demoId.empty()) props.push_back(Strings(w, "demoId", {desc.demoId}));
  if (!desc.streamPath.empty()) props.push_back(w.Strings("demoStreamPath", {desc.streamPath}, 12));
  // Tested for presence, not for value, so a length of 0 is still written.
  if (desc.length) props.push_back(w.Values<std::int32_t>("demoLength", 4, {*desc.length}));
  if (!desc.setupLights.empty()) props.push_back(StringMap(w, "setupLights", desc.setupLights));
  if (!desc.fileParams.empty()) props.push_back(StringMap(w, "fileParams", desc.fileParams));

  std::uint64_t next = address + 1;
  // Children are collected here and added after the entity that refers to them.
  std::vector<Zelk2Entity> children;
  if (!desc.controlCharacters.empty()) {
    std::vector<std::string> keys;
    std::vector<std::uint8_t> targets;
    for (const auto& [key, id] : desc.controlCharacters) {
      Zelk2Entity c;
      c.classCode = w.Text("DemoControlCharacter");
      c.address = next;
      c.staticProperties.push_back(Strings(w, "characterId", {id}));
      children.push_back(std::move(c));
      keys.push_back(key);
      // Must push the same address that c.address was given above; the increment then frees the
      // next one for the following child.
      PushU64(targets, next++);
    }
    props.push_back(w.Keyed("controlCharacters", 13, keys, targets, 8));
  }
  if (!desc.modelFiles.empty() || !desc.helpBoneFiles.empty() || !desc.partsFiles.empty() ||
      !desc.modelPartsDictionary.empty()) {
    Zelk2Entity sa;
    sa.classCode = w.Text("DemoStreamAnimation");
    sa.address = next;
    if (!desc.modelFiles.empty()) sa.staticProperties.push_back(StringMap(w, "modelFiles", desc.modelFiles));
    if (!desc.helpBoneFiles.empty()) sa.staticProperties.push_back(StringMap(w, "helpBoneFiles", desc.helpBoneFiles));
    if (!desc.partsFiles.empty()) sa.staticProperties.push_back(StringMap(w, "partsFiles", desc.partsFiles));
    if (!desc.modelPartsDictionary.empty())
      sa.staticProperties.push_back(StringMap(w, "modelPartsDictionary", desc.modelPartsDictionary));
    children.push_back(std::move(sa));
    // Stores the address given to the child and steps past it, so that the returned address is
    // unused.
    props.push_back(w.Refs("streamAnimation", {next++}));
  }
  Zelk2Entity& demo = w.AddEntity(desc.className, address);
  // The reference is used for the last time before the children are pushed, so it need not survive
  // the growth of the entity list.
  demo.staticProperties = std::move(props);
  for (Zelk2Entity& c : children) w.Entities().push_back(std::move(c));
  return next;
}

// Writes a complete file from a writer of its own. Each empty field leaves its property out, so a
// default description gives an entity without properties.
std::vector<std::uint8_t> WritePartsFile(const PartsDesc& desc) {
  Zelk2Writer w;
  std::vector<Zelk2Property> props;
  if (!desc.modelFile.empty()) props.push_back(w.Strings("modelFile", {desc.modelFile}, 12));
  if (!desc.helpBoneFile.empty()) props.push_back(w.Strings("helpBoneFile", {desc.helpBoneFile}, 12));
  if (!desc.invisibleMeshNames.empty()) props.push_back(Strings(w, "invisibleMeshNames", desc.invisibleMeshNames));
  if (!desc.otherStrings.empty()) props.push_back(Strings(w, "simFiles", desc.otherStrings));
  Zelk2Entity& e = w.AddEntity("ModelDescription", 0x10);
  e.staticProperties = std::move(props);
  return w.Write().bytes;
}

}  // namespace hv::test
