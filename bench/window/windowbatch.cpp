// Drives the window on Qt's offscreen platform through one run of the files given, one at a
// time or several at once ("Инструменты → Конвертировать несколько файлов одновременно"), and
// prints the run's wall time and the process's CPU time over it (user + system, every thread).
// Usage: zelvo-window-batch one|several FORMAT OUT_DIR FILE...
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AudioConverter.h"
#include "FormDialogs.h"
#include "ui_AudioConverter.h"

namespace {

// No dialog is ever shown: an error ends the measurement.
class TNoDialogs : public zelvo::IFormDialogs {
 public:
  QStringList Execute(QFileDialog&) override { return {}; }
  bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
  void ShowError(QWidget*, const QString& text) override {
    std::fprintf(stderr, "error: %s\n", text.toUtf8().constData());
    Failed = true;
  }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  bool Failed = false;
};

class TNoShell : public zelvo::IDesktopShell {
 public:
  void OpenUrl(const QUrl&) override {}
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5 || (std::strcmp(argv[1], "one") != 0 && std::strcmp(argv[1], "several") != 0)) {
    std::fprintf(stderr, "usage: %s one|several FORMAT OUT_DIR FILE...\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto dialogs = std::make_unique<TNoDialogs>();
  TNoDialogs& seen = *dialogs;
  zelvo::TForm1 form({}, std::move(dialogs), std::make_unique<TNoShell>());
  Ui::TForm1& u = form.ui();
  for (int i = 4; i < argc; ++i) form.AddFile(QString::fromLocal8Bit(argv[i]));
  u.sComboBox2->setCurrentText(QString::fromLatin1(argv[2]));
  u.sDirectoryEdit1->setText(QString::fromLocal8Bit(argv[3]));
  u.sCheckBox1->setChecked(false);
  u.miConvertSeveral->setChecked(std::strcmp(argv[1], "several") == 0);

  const double cpuBefore = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  u.sBitBtn1->click();
  // The run's events come through the event loop; the end is looked for every 20 ms.
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (!form.Run().Converting() && !form.Run().Busy()) QCoreApplication::quit();
  });
  check.start(20);
  QApplication::exec();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpu = CpuSeconds() - cpuBefore;
  const zelvo::TRunSummary& summary = form.Run().Summary();
  if (seen.Failed || summary.Converted != static_cast<size_t>(argc - 4)) {
    std::fprintf(stderr, "%zu of %d files converted\n", summary.Converted, argc - 4);
    return 1;
  }
  std::printf("%.3f %.3f\n", seconds, cpu);
  return 0;
}
