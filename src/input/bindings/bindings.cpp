#include "input/bindings/bindings.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/sdl_keyboard.h"

namespace hv {
namespace {

constexpr std::uint16_t kEscape = 41;

struct NamedAction {
  const char* name;
  std::uint8_t id;
  int group;
};
// The rebindable actions, in the binding page's order.
constexpr NamedAction kNamed[] = {
    {"walk_forward", 0, 0},     {"walk_back", 1, 0},        {"walk_left", 2, 0},       {"walk_right", 3, 0},
    {"zoom", 8, 0},             {"act", 9, 0},              {"survival_fire", 35, 1},  {"survival_reload", 36, 1},
    {"survival_sprint", 37, 1}, {"survival_swap", 38, 1},   {"survival_melee", 39, 1}, {"survival_flare", 40, 1},
    {"survival_use", 41, 1},    {"survival_info", 45, 1},
};

Binding Key(std::uint8_t a, std::uint16_t k) { return {a, k, 0}; }
Binding Mouse(std::uint8_t a, std::uint8_t b) { return {a, 0, b}; }

std::vector<Binding> Defaults() {
  return {
      Key(0, 26),  Key(1, 22),  Key(2, 4),   Key(3, 7),   Key(17, 225), Key(17, 229), Key(4, 82),  Key(5, 81),
      Key(6, 80),  Key(7, 79),  Mouse(8, 3), Mouse(9, 1), Key(9, 40),   Key(9, 8),    Key(9, 44),  Key(10, 41),
      Key(11, 40), Key(11, 44), Key(11, 8),  Key(12, 42), Key(13, 67),  Key(14, 43),  Key(15, 20), Key(16, 11),
      Key(18, 4),  Key(19, 43), Key(20, 19), Key(21, 11), Key(22, 44),  Key(23, 224), Key(24, 225), Key(25, 13),
      Key(26, 14), Key(27, 21), Key(28, 15), Key(29, 20), Key(30, 8),   Key(31, 19),  Key(32, 24), Key(33, 6),
      Key(34, 17), Mouse(35, 1), Key(36, 21), Key(37, 225), Key(38, 20), Key(39, 25), Key(40, 10), Key(41, 8),
      Key(42, 30), Key(43, 31), Key(44, 32), Key(45, 43),
  };
}

std::vector<Binding>& Table() {
  static std::once_flag once;
  static std::vector<Binding> table;
  std::call_once(once, [] { table = Defaults(); });
  return table;
}

const NamedAction* Named(std::uint8_t id) {
  for (const NamedAction& n : kNamed) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

Binding* First(std::vector<Binding>& table, std::uint8_t id) {
  for (Binding& b : table) {
    if (b.action == id) return &b;
  }
  return nullptr;
}

// Whether another action of the entry's group has the entry's input as its
// first binding.
bool TakenInGroup(std::vector<Binding>& table, const Binding& entry) {
  const NamedAction* owner = Named(entry.action);
  if (owner == nullptr) return false;
  for (const NamedAction& other : kNamed) {
    if (other.id == entry.action || other.group != owner->group) continue;
    const Binding* theirs = First(table, other.id);
    if (theirs != nullptr && theirs->scancode == entry.scancode && theirs->mouse == entry.mouse) return true;
  }
  return false;
}

// Every action's first entry as the table has it, its further entries as the
// defaults have them. A further entry (act's Return, E and Space) is left out
// while another action of its group has that input first, so the input does
// one thing in the group, and is back once that action lets it go: the table
// is always the one the stored first bindings load.
void Rebuild(std::vector<Binding>& table) {
  std::vector<Binding> out;
  std::bitset<256> seen;
  for (const Binding& entry : Defaults()) {
    if (!seen[entry.action]) {
      seen[entry.action] = true;
      if (const Binding* now = First(table, entry.action)) out.push_back(*now);
    } else if (!TakenInGroup(table, entry)) {
      out.push_back(entry);
    }
  }
  table = std::move(out);
}

// ---------------------------------------------------------------- key names

// The test layouts' letters on A to Z (scancodes 4 to 29), one UTF-8 text each.
std::optional<std::array<std::string, 26>> TestLayoutLetters(std::string_view name) {
  const char* text = nullptr;
  if (name == "ru") text = "ф и с в у а п р ш о л д ь т щ з й к ы е г м ц ч н я";
  if (name == "uk") text = "ф и с в у а п р ш о л д ь т щ з й к і е г м ц ч н я";
  if (name == "el") text = "α β ψ δ ε φ γ η ι ξ κ λ μ ν ο π ; ρ σ τ θ ω ς χ υ ζ";
  if (name == "ar") text = "ش ل ؤ ي ث ب ل ا ه ت ن م ة ى خ ح ض ق س ف ع ر ص ء غ ئ";
  if (name == "he") text = "ש נ ב ג ק כ ע י ן ח ל ך צ מ ם פ / ר ד א ו ה ' ס ט ז";
  if (name == "glyph") text = "A B C D E F G H I J K L M N O P \xC5\xAF R S T U V W X Y Z";
  if (name == "dvorak") text = "A X J E . U I D C H T N M B R L ' P O Y G K , Q F ;";
  if (text == nullptr) return std::nullopt;
  std::array<std::string, 26> letters;
  std::string_view rest(text);
  for (std::string& letter : letters) {
    const std::size_t space = rest.find(' ');
    letter = std::string(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return letters;
}

struct KeyLayout {
  bool test = false;
  std::optional<std::array<std::string, 26>> letters;
};

const KeyLayout& Layout() {
  static const KeyLayout layout = [] {
    KeyLayout l;
    const char* value = std::getenv("HV_TEST_KEY_LAYOUT");
    if (value == nullptr || *value == '\0') return l;
    l.test = true;
    l.letters = TestLayoutLetters(value);
    LogInfo("input: keycaps read keyboard layout '{}' (HV_TEST_KEY_LAYOUT){}", value,
            l.letters ? "" : ": unknown, the system's is used");
    if (!l.letters) l.test = false;
    return l;
  }();
  return layout;
}

// The name the current layout gives the key; empty when it gives none.
std::string LayoutName(int scancode) {
  const KeyLayout& layout = Layout();
  if (layout.test) return scancode >= 4 && scancode <= 29 ? (*layout.letters)[scancode - 4] : std::string();
  return sdl::GetKeyName(sdl::GetKeyFromScancode(scancode));
}

// Only Latin code points: below U+0250, or U+1E00 to U+1EFF.
bool IsLatin(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    for (int k = 0; k < extra && i + 1 + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + 1 + k]) & 0x3F);
    }
    i += 1 + extra;
    if (!(cp < 0x250 || (cp >= 0x1E00 && cp <= 0x1EFF))) return false;
  }
  return true;
}

bool LayoutIsLatin() {
  for (int scancode : {4, 22, 7, 9, 13, 14}) {
    const std::string name = LayoutName(scancode);
    if (!name.empty() && !IsLatin(name)) return false;
  }
  return true;
}

}  // namespace

const std::vector<Binding>& Bindings() { return Table(); }

std::optional<Binding> FindBinding(std::uint8_t action, bool needKey) {
  for (const Binding& b : Table()) {
    if (b.action == action && (!needKey || b.scancode != 0)) return b;
  }
  return std::nullopt;
}

std::string BindingString(const Binding& entry) {
  if (entry.mouse != 0) return fmt::format("mouse:{}", entry.mouse);
  if (entry.scancode == 0 || entry.scancode >= sdl::kScancodeCount) return {};
  // SDL's name where it reads back as this key; else the number. SDL has no
  // name for the ISO key beside left Shift (100) and some Japanese and Korean
  // keys (135, 144), and names Return2 (158) "Return", which reads back as 40.
  const std::string name = sdl::GetScancodeName(entry.scancode);
  if (!name.empty() && sdl::GetScancodeFromName(name) == entry.scancode) return "key:" + name;
  return fmt::format("key:#{}", entry.scancode);
}

std::optional<std::pair<std::uint16_t, std::uint8_t>> ParseBindingString(const std::string& text) {
  if (text.rfind("mouse:", 0) == 0) {
    if (text.size() == 7 && text[6] >= '1' && text[6] <= '5') {
      return std::pair<std::uint16_t, std::uint8_t>{0, static_cast<std::uint8_t>(text[6] - '0')};
    }
    return std::nullopt;
  }
  // "key:#" alone is SDL's name of the non-US '#' key (50), as older hv.ini
  // files have it; with more after '#', only decimal digits of a scancode
  // SDL can report.
  if (text.size() > 5 && text.rfind("key:#", 0) == 0) {
    const char* first = text.data() + 5;
    const char* last = text.data() + text.size();
    int scancode = 0;
    const auto [end, error] = std::from_chars(first, last, scancode);
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    if (scancode <= 0 || scancode >= sdl::kScancodeCount) return std::nullopt;
    return std::pair<std::uint16_t, std::uint8_t>{static_cast<std::uint16_t>(scancode), 0};
  }
  if (text.rfind("key:", 0) == 0) {
    const int scancode = sdl::GetScancodeFromName(text.substr(4));
    if (scancode <= 0) return std::nullopt;
    return std::pair<std::uint16_t, std::uint8_t>{static_cast<std::uint16_t>(scancode), 0};
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ActionFromName(const std::string& name) {
  for (const NamedAction& n : kNamed) {
    if (name == n.name) return n.id;
  }
  return std::nullopt;
}

bool Rebind(std::uint8_t action, std::uint16_t scancode, std::uint8_t mouse) {
  if ((scancode == 0) == (mouse == 0) || scancode == kEscape) return false;
  // Only what hv.ini can write is taken (every scancode SDL reports is): the
  // binding, with the partner a swap gave its old key, would come back
  // otherwise next start.
  if (BindingString({action, scancode, mouse}).empty()) return false;
  std::vector<Binding>& table = Table();
  Binding* first = First(table, action);
  if (first == nullptr) return false;
  if (first->scancode == scancode && first->mouse == mouse) return true;
  const NamedAction* named = Named(action);
  if (named != nullptr) {
    for (const NamedAction& other : kNamed) {
      if (other.id == action || other.group != named->group) continue;
      Binding* theirs = First(table, other.id);
      if (theirs != nullptr && theirs->scancode == scancode && theirs->mouse == mouse) {
        theirs->scancode = first->scancode;
        theirs->mouse = first->mouse;
      }
    }
  }
  first->scancode = scancode;
  first->mouse = mouse;
  Rebuild(table);
  return true;
}

void ResetBindings() { Table() = Defaults(); }

namespace {

// Binds one [keys] line; why it binds nothing, empty when it binds.
std::string BindLine(const std::string& name, const std::string& text) {
  const auto id = ActionFromName(name);
  if (!id) return fmt::format("{} is not an action that can be bound", name);
  const auto parsed = ParseBindingString(text);
  if (!parsed) {
    if (text.rfind("key:", 0) == 0) return fmt::format("no key is named {}", text.substr(4));
    if (text.rfind("mouse:", 0) == 0) return "the mouse buttons are mouse:1 to mouse:5";
    return "a binding is key:<key name> or mouse:<1 to 5>";
  }
  if (!Rebind(*id, parsed->first, parsed->second)) return "that key cannot be bound";
  return {};
}

}  // namespace

void LoadBindings(const std::map<std::string, std::string>& keys) {
  ResetBindings();
  for (const auto& [name, text] : keys) {
    // A hand-edited line that binds nothing is said once here: the table
    // keeps the default, and the next save of the bindings leaves it out.
    const std::string reason = BindLine(name, text);
    if (!reason.empty()) LogWarn("keys: line \"{} = {}\" in hv.ini ignored: {}", name, text, reason);
  }
}

std::map<std::string, std::string> SaveBindings() {
  std::map<std::string, std::string> out;
  std::vector<Binding> defaults = Defaults();
  std::vector<Binding>& table = Table();
  for (const NamedAction& n : kNamed) {
    const Binding* now = First(table, n.id);
    const Binding* initial = First(defaults, n.id);
    if (now == nullptr || initial == nullptr) continue;
    if (now->scancode == initial->scancode && now->mouse == initial->mouse) continue;
    std::string text = BindingString(*now);
    if (!text.empty()) out.emplace(n.name, std::move(text));
  }
  return out;
}

std::string KeyDisplayName(const Binding& entry) {
  if (entry.mouse != 0) {
    switch (entry.mouse) {
      case 1: return "Left mouse button";
      case 2: return "Middle mouse button";
      case 3: return "Right mouse button";
      case 4: return "Mouse 4";
      case 5: return "Mouse 5";
      default: return "Mouse button";
    }
  }
  const int k = entry.scancode;
  switch (k) {
    case 40: case 88: return "Enter";
    case 41: return "Esc";
    case 42: return "Backspace";
    case 43: return "Tab";
    case 44: return "Space";
    case 73: return "Ins";
    case 75: return "PgUp";
    case 76: return "Del";
    case 78: return "PgDn";
    case 224: case 228: return "Ctrl";
    case 225: case 229: return "Shift";
    case 226: case 230: return "Alt";
    default: break;
  }
  const std::string layout = LayoutName(k);
  const std::string physical = sdl::GetScancodeName(k);
  std::string name;
  if (LayoutIsLatin()) {
    name = (!layout.empty() && IsLatin(layout)) || physical.empty() ? layout : physical;
  } else {
    name = !physical.empty() ? physical : layout;
  }
  if (!layout.empty() && name == physical && physical != layout) {
    static std::bitset<512> warned;
    if (k >= 0 && k < 512 && !warned[static_cast<std::size_t>(k)]) {
      warned[static_cast<std::size_t>(k)] = true;
      LogInfo("input: key {} writes '{}' in a keyboard layout of another script: its keycap names the physical key {}",
              physical, layout, physical);
    }
  }
  return name.empty() ? fmt::format("Key {}", k) : name;
}

int ScancodeFromScriptName(std::string_view name) {
  std::string text(name);
  if (text.size() == 7 && text.rfind("Digit_", 0) == 0) text = text.substr(6);
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return sdl::GetScancodeFromName(text);
}

int MouseButtonFromName(std::string_view name) {
  if (name == "left") return 1;
  if (name == "middle") return 2;
  if (name == "right") return 3;
  return 0;
}

}  // namespace hv
