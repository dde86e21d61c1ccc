// The program's entry: the application object, its title, the main window, the event loop.
#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "AudioConverter.h"
#include "FormDialogs.h"
#include "Icons.h"
#include "Translations.h"
#include "WMVCoreLibrary.h"

int main(int argc, char* argv[]) {
  // The Windows Media runtime is there for the window's whole life, from before the first
  // file is listed.
  zelvo::LoadWMVCoreLibrary();
  struct TRuntimeUnload {
    ~TRuntimeUnload() { zelvo::UnloadWMVCoreLibrary(); }
  } unloadAtExit;
  QApplication app(argc, argv);
  // Before the first window: its texts are translated as they are set.
  const zelvo::TInterfaceTranslations translations(zelvo::LanguageFromEnvironment());
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setWindowIcon(zelvo::ApplicationIcon());
  // Matches the desktop entry, so the desktop groups the window under it.
  QGuiApplication::setDesktopFileName(QStringLiteral("zelvo-audio-converter"));
  zelvo::SetApplicationTitle(zelvo::TForm1::kProductName);

  zelvo::TForm1 Form1(QApplication::arguments().mid(1));
  Form1.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, Form1.size(),
                                        QGuiApplication::primaryScreen()->availableGeometry()));
  Form1.show();
  return QApplication::exec();
}
