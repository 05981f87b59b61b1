#include "support/formats/demo_data_writer.h"

#include <cstring>

namespace hv::test {

namespace {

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

Zelk2Property StringMap(Zelk2Writer& w, std::string_view name, const StringPairs& entries) {
  std::vector<std::string> keys;
  std::vector<std::uint8_t> values;
  for (const auto& [k, v] : entries) {
    keys.push_back(k);
    PushU64(values, w.Text(v));
  }
  return w.Keyed(name, 11, keys, values, 8);
}

std::uint64_t AddDemoData(Zelk2Writer& w, std::uint64_t address, const DemoDataSpec& spec) {
  std::vector<Zelk2Property> props;
  if (!spec.entityName.empty()) props.push_back(Strings(w, "name", {spec.entityName}));
  if (!spec.demoId.empty()) props.push_back(Strings(w, "demoId", {spec.demoId}));
  if (!spec.streamPath.empty()) props.push_back(w.Strings("demoStreamPath", {spec.streamPath}, 12));
  if (spec.length) props.push_back(w.Values<std::int32_t>("demoLength", 4, {*spec.length}));
  if (!spec.setupLights.empty()) props.push_back(StringMap(w, "setupLights", spec.setupLights));
  if (!spec.fileParams.empty()) props.push_back(StringMap(w, "fileParams", spec.fileParams));

  std::uint64_t next = address + 1;
  std::vector<Zelk2Entity> children;
  if (!spec.controlCharacters.empty()) {
    std::vector<std::string> keys;
    std::vector<std::uint8_t> targets;
    for (const auto& [key, id] : spec.controlCharacters) {
      Zelk2Entity c;
      c.classCode = w.Text("DemoControlCharacter");
      c.address = next;
      c.staticProperties.push_back(Strings(w, "characterId", {id}));
      children.push_back(std::move(c));
      keys.push_back(key);
      PushU64(targets, next++);
    }
    props.push_back(w.Keyed("controlCharacters", 13, keys, targets, 8));
  }
  if (!spec.modelFiles.empty() || !spec.helpBoneFiles.empty() || !spec.partsFiles.empty() ||
      !spec.modelPartsDictionary.empty()) {
    Zelk2Entity sa;
    sa.classCode = w.Text("DemoStreamAnimation");
    sa.address = next;
    if (!spec.modelFiles.empty()) sa.staticProperties.push_back(StringMap(w, "modelFiles", spec.modelFiles));
    if (!spec.helpBoneFiles.empty()) sa.staticProperties.push_back(StringMap(w, "helpBoneFiles", spec.helpBoneFiles));
    if (!spec.partsFiles.empty()) sa.staticProperties.push_back(StringMap(w, "partsFiles", spec.partsFiles));
    if (!spec.modelPartsDictionary.empty())
      sa.staticProperties.push_back(StringMap(w, "modelPartsDictionary", spec.modelPartsDictionary));
    children.push_back(std::move(sa));
    props.push_back(w.Refs("streamAnimation", {next++}));
  }
  Zelk2Entity& demo = w.AddEntity(spec.className, address);
  demo.staticProperties = std::move(props);
  for (Zelk2Entity& c : children) w.Entities().push_back(std::move(c));
  return next;
}

std::vector<std::uint8_t> WritePartsFile(const PartsSpec& spec) {
  Zelk2Writer w;
  std::vector<Zelk2Property> props;
  if (!spec.modelFile.empty()) props.push_back(w.Strings("modelFile", {spec.modelFile}, 12));
  if (!spec.helpBoneFile.empty()) props.push_back(w.Strings("helpBoneFile", {spec.helpBoneFile}, 12));
  if (!spec.invisibleMeshNames.empty()) props.push_back(Strings(w, "invisibleMeshNames", spec.invisibleMeshNames));
  if (!spec.otherStrings.empty()) props.push_back(Strings(w, "simFiles", spec.otherStrings));
  Zelk2Entity& e = w.AddEntity("ModelDescription", 0x10);
  e.staticProperties = std::move(props);
  return w.Write().bytes;
}

}  // namespace hv::test
