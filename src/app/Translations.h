#pragma once
#include <QTranslator>

namespace zelvo {

// The window speaks Russian (the texts in the sources) or English.
enum class TInterfaceLanguage { Russian, English };

// The language the user asks for: the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES
// and LANG that is set and not empty decides; English when it names English ("en", "en_GB.UTF-8"),
// Russian in every other case, C and POSIX included.
TInterfaceLanguage LanguageFromEnvironment();
// The same rule over the given values, in that order.
TInterfaceLanguage LanguageFromValues(const char* language, const char* lcAll, const char* lcMessages,
                                      const char* lang);

// A text of the window (its Russian source and context, as tr() takes them) in the given
// language, whatever language the window speaks: for texts written where every language is
// read, such as the file managers' menu entry.
QString TranslatedText(TInterfaceLanguage language, const char* context, const char* source);

// While alive, the window's own texts and Qt's dialogs and buttons (qtbase_ru / qtbase_en from
// Qt's translations folder) speak the language. Create it after the application object and
// before the window. A translation that cannot be found leaves those texts as they are.
class TInterfaceTranslations {
 public:
  explicit TInterfaceTranslations(TInterfaceLanguage language);
  ~TInterfaceTranslations();
  TInterfaceTranslations(const TInterfaceTranslations&) = delete;
  TInterfaceTranslations& operator=(const TInterfaceTranslations&) = delete;

  // Whether the window's translation and Qt's were found and installed.
  bool WindowTranslated() const { return FWindowInstalled; }
  bool QtTranslated() const { return FQtInstalled; }

 private:
  QTranslator FWindow;
  QTranslator FQt;
  bool FWindowInstalled = false;
  bool FQtInstalled = false;
};

}  // namespace zelvo
