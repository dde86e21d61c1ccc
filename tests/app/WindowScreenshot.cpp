// Writes a picture of the main window holding the files named on the command line:
//   window_screenshot OUT.png FILE...
// QWidget::grab renders on any platform, the offscreen one included, without an X server.
#include <QApplication>
#include <QStyle>
#include <cstdio>

#include "AudioConverter.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png FILE...\n");
    return 2;
  }
  zelvo::TForm1 form;
  for (const QString& file : args.mid(2)) form.AddFile(file);
  if (form.EntryCount() > 1) form.SetItemIndex(1);
  form.show();
  QApplication::processEvents();
  if (!form.grab().save(args[1])) {
    std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(args[1]));
    return 1;
  }
  return 0;
}
