/*
 * Carries a message box and its answer between two processes as text, and shows the box with SDL.
 * The asking side turns a request into arguments and later searches the collected output for the
 * answer; the showing side parses the arguments, shows the box and formats the answer line. Writer
 * and reader of each format share the keywords below and the order of the fields, so they have to
 * change together. The text wrapping needs no SDL, since it measures through a function it is
 * handed.
 */
#include "platform/message_box_process.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <charconv>

// Built into the platform library and into the message box program itself,
// so it uses nothing of the platform library but SDL.

namespace hv::sdl {
namespace {

constexpr std::string_view kSimple = "simple";
constexpr std::string_view kButtons = "buttons";
// The trailing space is part of the match, so a line beginning with "answers" is not taken for an
// answer.
constexpr std::string_view kAnswer = "answer ";
constexpr std::string_view kError = "error ";

// The whole text has to be one number within the range of T: "", "12x", "+5" and " 5" all fail,
// and "-1" passes for int but not for an unsigned type.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> MessageBoxProgramArguments(const MessageBoxRequest& request) {
  std::vector<std::string> arguments = {std::string(request.simple ? kSimple : kButtons), std::to_string(request.flags),
                                        request.title, request.message};
  if (request.simple) return arguments;
  for (const MessageBoxButton& b : request.buttons) {
    arguments.push_back(std::to_string(b.flags));
    arguments.push_back(std::to_string(b.id));
    arguments.push_back(b.text);
  }
  return arguments;
}

std::optional<MessageBoxRequest> ParseMessageBoxProgramArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4) return std::nullopt;
  MessageBoxRequest request;
  if (arguments[0] == kSimple) {
    if (arguments.size() != 4) return std::nullopt;
    request.simple = true;
  } else if (arguments[0] == kButtons) {
    // Four fixed arguments come first, then three for each button: 10 arguments make two buttons,
    // 11 are refused, and 4 alone make a request without buttons.
    if ((arguments.size() - 4) % 3 != 0) return std::nullopt;
    request.simple = false;
  } else {
    return std::nullopt;
  }
  const auto flags = ParseNumber<std::uint32_t>(arguments[1]);
  if (!flags) return std::nullopt;
  request.flags = *flags;
  request.title = arguments[2];
  request.message = arguments[3];
  for (std::size_t i = 4; i < arguments.size(); i += 3) {
    const auto buttonFlags = ParseNumber<std::uint32_t>(arguments[i]);
    const auto id = ParseNumber<int>(arguments[i + 1]);
    if (!buttonFlags || !id) return std::nullopt;
    request.buttons.push_back({*buttonFlags, *id, arguments[i + 2]});
  }
  return request;
}

std::string MessageBoxAnswerLine(const MessageBoxAnswer& answer) {
  if (answer.pressed) return std::string(kAnswer) + std::to_string(*answer.pressed) + "\n";
  std::string error = answer.error;
  // The reader works line by line, so a break left in the text would cut the error short there.
  for (char& c : error) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::string(kError) + error + "\n";
}

std::optional<MessageBoxAnswer> FindMessageBoxAnswer(std::string_view output) {
  std::optional<MessageBoxAnswer> found;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    const std::string_view line = output.substr(0, lf);
    // A last line without a line break is still examined; the empty view then ends the loop.
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    if (line.substr(0, kAnswer.size()) == kAnswer) {
      // An answer line whose id does not parse is passed over, and an earlier find stands.
      if (const auto id = ParseNumber<int>(line.substr(kAnswer.size()))) found = MessageBoxAnswer{*id, {}};
    } else if (line.substr(0, kError.size()) == kError) {
      found = MessageBoxAnswer{std::nullopt, std::string(line.substr(kError.size()))};
    }
  }
  return found;
}

std::string WrapMessageText(std::string_view message, int maxWidth,
                            const std::function<int(std::string_view)>& widthOf) {
  if (maxWidth < 1) return std::string(message);
  // The end of the UTF-8 character that begins at `i`.
  const auto characterEnd = [](std::string_view text, std::size_t i) {
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end;
  };
  std::string out;
  out.reserve(message.size() + 16);
  std::size_t lineStart = 0;
  while (lineStart <= message.size()) {
    const std::size_t lf = message.find('\n', lineStart);
    std::string_view rest = message.substr(lineStart, lf == std::string_view::npos ? std::string_view::npos
                                                                                   : lf - lineStart);
    // One line of the message: fill output lines word by word.
    while (!rest.empty()) {
      if (widthOf(rest) <= maxWidth) {
        out += rest;
        break;
      }
      // The longest start that fits and ends before a space.
      std::size_t cut = std::string_view::npos;
      // Measures each whole prefix instead of adding up word widths, and stops at the first one
      // too wide, which relies on a longer prefix never being narrower. With one unit per
      // character and a limit of 7, "aa bb cc" measures 8; the prefixes of 2 and 5 fit, so "aa bb"
      // is written and "cc" remains.
      for (std::size_t space = rest.find(' '); space != std::string_view::npos; space = rest.find(' ', space + 1)) {
        // Breaking at a leading space would write an empty line.
        if (space == 0) continue;
        if (widthOf(rest.substr(0, space)) > maxWidth) break;
        cut = space;
      }
      if (cut != std::string_view::npos) {
        out += rest.substr(0, cut);
        std::size_t next = cut;
        while (next < rest.size() && rest[next] == ' ') ++next;
        rest.remove_prefix(next);
      } else {
        // No space to break at: as many characters as fit, at least one.
        std::size_t end = characterEnd(rest, 0);
        for (std::size_t more = end; more < rest.size(); more = characterEnd(rest, more)) {
          const std::size_t after = characterEnd(rest, more);
          if (rest[more] == ' ' || widthOf(rest.substr(0, after)) > maxWidth) break;
          end = after;
        }
        out += rest.substr(0, end);
        rest.remove_prefix(end);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      }
      // Written only when text remains, so spaces dropped at the end of a line do not leave an
      // empty line behind.
      if (!rest.empty()) out += '\n';
    }
    if (lf == std::string_view::npos) break;
    out += '\n';
    lineStart = lf + 1;
  }
  return out;
}

MessageBoxAnswer ShowMessageBoxInThisProcess(const MessageBoxRequest& request) {
  MessageBoxAnswer answer;
  if (request.simple) {
    if (SDL_ShowSimpleMessageBox(request.flags, request.title.c_str(), request.message.c_str(), nullptr) == 0) {
      // The simple box reports no button id, so success is recorded as 0.
      answer.pressed = 0;
    } else {
      answer.error = SDL_GetError();
    }
    return answer;
  }
  std::vector<SDL_MessageBoxButtonData> data;
  data.reserve(request.buttons.size());
  // The entries borrow their text pointers from `request`, so `b` has to be a reference: pointers
  // into a copy would dangle before SDL reads them.
  for (const MessageBoxButton& b : request.buttons) data.push_back({b.flags, b.id, b.text.c_str()});
  SDL_MessageBoxData box{};
  box.flags = request.flags;
  box.window = nullptr;
  box.title = request.title.c_str();
  box.message = request.message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  box.colorScheme = nullptr;
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) == 0) {
    answer.pressed = pressed;
  } else {
    answer.error = SDL_GetError();
  }
  return answer;
}

}  // namespace hv::sdl
