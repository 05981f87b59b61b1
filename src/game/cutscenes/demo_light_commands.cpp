// The two tables of demo light command keys and the tests over them.
#include "game/cutscenes/demo_light_commands.h"

#include <string>

#include "core/name_hash.h"

namespace hv::game {

// Builds one key table per light class by hashing the class and command names, then answers
// lookups by scanning it. The position of a hit is cast straight to DemoLightCommand, so the enum
// and the name array must keep the same order.
bool DemoLightCommandKeys::Contains(std::uint64_t key) const { return Find(key).has_value(); }

std::optional<DemoLightCommand> DemoLightCommandKeys::Find(std::uint64_t key) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<DemoLightCommand>(i);
  return std::nullopt;
}

std::uint64_t DemoCommandKey(std::string_view className, std::string_view command) {
  std::string text;
  text.reserve(className.size() + 1 + command.size());
  text.append(className);
  // "DemoLightFunctor" and "SetColor" give the text "DemoLightFunctor_SetColor", whose hash lands
  // in slot 1.
  text.push_back('_');
  text.append(command);
  return HashName48(text);
}

void MakeDemoLightCommandKeys(DemoLightCommandKeys& keys, std::string_view className) {
  for (std::size_t i = 0; i < kDemoLightCommandCount; ++i)
    keys.keys[i] = DemoCommandKey(className, kDemoLightCommandNames[i]);
}

namespace {

DemoLightCommandKeys BuildKeys(std::string_view className) {
  DemoLightCommandKeys keys;
  MakeDemoLightCommandKeys(keys, className);
  return keys;
}

bool IsExtraKey(std::uint64_t key) {
  return key == kDemoLightExtraKeyA || key == kDemoLightExtraKeyB || key == kDemoLightExtraKeyC ||
         key == kDemoLightExtraKeyD;
}

}  // namespace

const DemoLightCommandKeys& DemoLightKeys() {
  static const DemoLightCommandKeys keys = BuildKeys("DemoLightFunctor");
  return keys;
}

const DemoLightCommandKeys& DemoPointLightKeys() {
  static const DemoLightCommandKeys keys = BuildKeys("DemoPointLightFunctor");
  return keys;
}

// Tests the key without knowing the light's kind, so true does not mean that a given light reacts
// to it.
bool IsDemoLightCommand(std::uint64_t key) {
  if (IsExtraKey(key)) return true;
  return DemoPointLightKeys().Contains(key) || DemoLightKeys().Contains(key);
}

DemoLightCommandMatch MatchDemoLightCommand(std::uint64_t key, bool pointLight) {
  DemoLightCommandMatch match;
  const DemoLightCommandKeys& table = pointLight ? DemoPointLightKeys() : DemoLightKeys();
  match.command = table.Find(key);
  // Further keys are tried only after the table. A point light given a key from the other table
  // ends with neither field set, although IsDemoLightCommand accepts that key.
  if (!match.command && IsExtraKey(key)) match.extra = key;
  return match;
}

}  // namespace hv::game
