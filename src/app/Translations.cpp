/*
 * Chooses the interface language from the locale environment variables and loads the matching
 * translations: the window's own from resources and Qt's from its translations folder.
 * TranslatedText loads a private translator for one lookup, so a text can be fetched in either
 * language without touching the installed ones. TInterfaceTranslations installs both for its
 * lifetime and removes only those it installed.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

#include <cstdlib>

namespace zelvo {

namespace {

// Unset and empty both count as not given, so an empty LANGUAGE defers to LC_ALL and the rest.
bool Given(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

TInterfaceLanguage LanguageFromValues(const char* language, const char* lcAll, const char* lcMessages,
                                      const char* lang) {
  QString chosen;
  if (Given(language)) {
    // A colon-separated list keeps only its first entry; a value without a colon is kept whole.
    chosen = QString::fromLocal8Bit(language).section(u':', 0, 0);  // "en_GB:ru": the first
  } else {
    for (const char* value : {lcAll, lcMessages, lang}) {
      if (Given(value)) {
        chosen = QString::fromLocal8Bit(value);
        break;
      }
    }
  }
  // "en", "en_US", "en_GB.UTF-8", "en@quot"; not "eng..." nor "C.UTF-8".
  const bool english = chosen == u"en" || chosen.startsWith(u"en_") || chosen.startsWith(u"en.") ||
                       chosen.startsWith(u"en@");
  // Anything else falls to Russian, including the empty string left when no variable is set.
  return english ? TInterfaceLanguage::English : TInterfaceLanguage::Russian;
}

TInterfaceLanguage LanguageFromEnvironment() {
  return LanguageFromValues(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                            std::getenv("LANG"));
}

namespace {

// The window's texts are written in Russian: zelvo_ru carries no more than them, zelvo_en
// their English (both built into the program as resources).
QString WindowTranslationFile(TInterfaceLanguage language) {
  return language == TInterfaceLanguage::English ? QStringLiteral(":/i18n/zelvo_en.qm")
                                                 : QStringLiteral(":/i18n/zelvo_ru.qm");
}

}  // namespace

QString TranslatedText(TInterfaceLanguage language, const char* context, const char* source) {
  QTranslator translator;
  QString text;
  // Loads a fresh translator on every call. A failed load or a missing entry leaves the text
  // empty, and the Russian source is returned in its place.
  if (translator.load(WindowTranslationFile(language))) text = translator.translate(context, source);
  return text.isEmpty() ? QString::fromUtf8(source) : text;
}

TInterfaceTranslations::TInterfaceTranslations(TInterfaceLanguage language) {
  const bool english = language == TInterfaceLanguage::English;
  // Only a translator that both loaded and was accepted by installTranslator is recorded, so the
  // destructor removes exactly those.
  if (FWindow.load(WindowTranslationFile(language))) FWindowInstalled = QCoreApplication::installTranslator(&FWindow);
  const QString qtName = english ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_ru");
  // Qt's own strings come from the qtbase file in Qt's translations folder; if it is not there,
  // Qt's dialogs keep their built-in texts.
  if (FQt.load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    FQtInstalled = QCoreApplication::installTranslator(&FQt);
}

TInterfaceTranslations::~TInterfaceTranslations() {
  if (FWindowInstalled) QCoreApplication::removeTranslator(&FWindow);
  if (FQtInstalled) QCoreApplication::removeTranslator(&FQt);
}

}  // namespace zelvo
