/*
 * Turns a Box into an SDL request and has it answered by the installed seam or, without one, by
 * the message box program. Both paths yield an optional id, and an empty one sends ShowBox to its
 * standard error fallback.
 */
#include "updater/entry/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "updater/entry/text.h"

namespace hv::setup {

namespace {

// Guards the seam that Seam() holds; both the copy in ShowBox and the replacement in
// SetMessageBoxSeam take it.
std::mutex seamMutex;
MessageBoxSeam& Seam() {
  static MessageBoxSeam seam;
  return seam;
}

std::uint32_t IconFlag(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Warning:
      return sdl::kMessageBoxWarning;
    case BoxIcon::Error:
      return sdl::kMessageBoxError;
    case BoxIcon::Information:
    case BoxIcon::Question:
      break;
  }
  // SDL's boxes have no question icon; a question shows the information one.
  return sdl::kMessageBoxInformation;
}

std::optional<int> ShowWithProgram(const sdl::MessageBoxRequest& request) {
  if (request.simple) {
    // The simple call tells only whether the box was shown, so the id for OK is supplied here.
    if (!sdl::ShowSimpleMessageBox(request.flags, request.title, request.message)) return std::nullopt;
    return kBoxOk;
  }
  return sdl::ShowMessageBox(request.flags, request.title, request.message, request.buttons);
}

}  // namespace

sdl::MessageBoxRequest BoxRequest(const Box& box) {
  sdl::MessageBoxRequest request;
  request.simple = box.buttons.empty();
  request.flags = IconFlag(box.icon);
  request.title = Utf8ToWide(box.title);
  request.message = Utf8ToWide(box.text);
  if (!request.simple) {
    request.flags |= box.rightToLeft ? sdl::kMessageBoxButtonsRightToLeft : sdl::kMessageBoxButtonsLeftToRight;
    for (const BoxButton& button : box.buttons) {
      // A defaultId that matches no button leaves every button without the return key flag.
      const std::uint32_t flags = button.id == box.defaultId ? sdl::kButtonReturnDefault : 0;
      request.buttons.push_back({flags, button.id, Utf8ToWide(button.text)});
    }
  }
  return request;
}

int ShowBox(const Box& box) {
  const sdl::MessageBoxRequest request = BoxRequest(box);
  MessageBoxSeam seam;
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    // The seam is copied under the lock but called after its release. Held during the call, the
    // lock would make other threads' boxes wait for this answer, and a seam that calls
    // SetMessageBoxSeam would deadlock.
    seam = Seam();
  }
  const std::optional<int> answer = seam ? seam(request) : ShowWithProgram(request);
  if (answer) return *answer;
  const std::string text = request.title + ": " + request.message + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return kBoxClosed;
}

void SetMessageBoxSeam(MessageBoxSeam seam) {
  std::lock_guard<std::mutex> lock(seamMutex);
  Seam() = std::move(seam);
}

}  // namespace hv::setup
