#include "core/crash/out_of_memory.h"

#include <cctype>
#include <string>

#include "platform/env.h"
#include "platform/sdl.h"
#include "core/crash/error_box.h"

namespace hv {
namespace {

struct LanguageText {
  std::string_view language;  // the language part of a locale name
  std::string_view text;
};

// Each says what the English one says, in that language.
constexpr LanguageText kTexts[] = {
    {"ar",
     "نفدت ذاكرة النظام. أغلق البرامج الأخرى أو أضف مساحة تبديل (swap)، ثم شغّل Halvane مرة أخرى."},
    {"zh", "系统内存不足。请关闭其他程序或增加交换空间，然后重新启动 Halvane。"},
    {"cs", "Systému došla paměť. Zavřete jiné programy nebo přidejte odkládací prostor a potom znovu spusťte Halvane."},
    {"de",
     "Das System hat keinen freien Arbeitsspeicher mehr. Schließen Sie andere Programme oder fügen Sie "
     "Auslagerungsspeicher hinzu und starten Sie Halvane dann erneut."},
    {"es",
     "El sistema se ha quedado sin memoria. Cierre otros programas o agregue espacio de intercambio y vuelva a "
     "iniciar Halvane."},
    {"fr",
     "Le système manque de mémoire. Fermez d’autres programmes ou ajoutez de l’espace d’échange, puis relancez "
     "Halvane."},
    {"it",
     "Il sistema ha esaurito la memoria. Chiudi altri programmi o aggiungi spazio di swap, poi avvia di nuovo "
     "Halvane."},
    {"ja",
     "システムのメモリが不足しています。他のプログラムを終了するかスワップ領域を追加してから、Halvane "
     "をもう一度起動してください。"},
    {"pl",
     "W systemie zabrakło pamięci. Zamknij inne programy lub dodaj przestrzeń wymiany, a następnie ponownie uruchom "
     "Halvane."},
    {"pt",
     "O sistema ficou sem memória. Feche outros programas ou adicione espaço de troca e, em seguida, inicie o "
     "Halvane novamente."},
    {"ru",
     "В системе закончилась память. Закройте другие программы или добавьте пространство подкачки, затем снова "
     "запустите Halvane."},
    {"tr",
     "Sistemin belleği tükendi. Diğer programları kapatın veya takas alanı ekleyin, ardından Halvane'i yeniden "
     "başlatın."},
    {"uk",
     "У системі закінчилася пам’ять. Закрийте інші програми або додайте простір підкачки, а потім знову запустіть "
     "Halvane."},
};

constexpr std::string_view kEnglish =
    "The system has run out of memory. Close other programs or add swap space, then start Halvane again.";

// The language part of the locale the player's messages follow, in lower
// case: "pt_BR.UTF-8" -> "pt". Empty when none is set.
std::string SystemLanguage() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = GetEnv(name);
    if (!locale.empty()) break;
  }
  // language[_territory][.codeset][@modifier]; a tag "pt-BR" is read alike.
  std::string language = locale.substr(0, locale.find_first_of("_.@-"));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language;
}

}  // namespace

std::string OutOfMemoryText() {
  const std::string language = SystemLanguage();
  for (const LanguageText& row : kTexts) {
    if (row.language == language) return std::string(row.text);
  }
  return std::string(kEnglish);
}

void ShowOutOfMemoryBox(std::string_view description) noexcept {
  if (description.find("bad_alloc") == std::string_view::npos) return;
  try {
    const crash::ErrorBoxServices services = crash::CurrentErrorBoxServices();
    if (services.headroom().commitHeadroomMb > kOutOfMemoryBoxHeadroomMb) return;
    // A headless run has nobody to read a box.
    const std::string driver = services.videoDriver();
    if (driver.empty() || driver == "offscreen" || driver == "dummy") return;
    services.showBox(sdl::kMessageBoxError, "Halvane", OutOfMemoryText());
  } catch (...) {
    // Out of memory for the box itself: the crash line and the exit line
    // already say what happened.
  }
}

}  // namespace hv
