#include "WindowRunObserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include "AudioConverter.h"
#include "FormDialogs.h"
#include "Icons.h"
#include "ui_AudioConverter.h"

namespace zelvo {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

int IconOf(TEntryStatus Status) {
  switch (Status) {
    case TEntryStatus::esWaiting: return siWaiting;
    case TEntryStatus::esConverting: return siConverting;
    case TEntryStatus::esFinished: return siFinished;
    case TEntryStatus::esWarning: return siWarning;
    case TEntryStatus::esFailed:
    case TEntryStatus::esSkipped: break;
  }
  return siFailed;
}

}  // namespace

void TWindowRunObserver::ConvertingStateChanged(bool Converting) {
  FForm.SetConvertingState(Converting);
  if (Converting) FConvertingRow = -1;  // every run starts following
}

bool TWindowRunObserver::RowInSight(int Row) const {
  const QTreeWidget* list = FForm.ui().sListView1;
  const QTreeWidgetItem* item = FForm.Entry(Row);
  return item != nullptr && list->visualItemRect(item).intersects(list->viewport()->rect());
}

void TWindowRunObserver::EntryStatusChanged(size_t Index, TEntryStatus Status, const std::string& Error) {
  const int row = static_cast<int>(Index);
  if (row >= FForm.EntryCount()) return;
  FForm.SetImageIndex(row, IconOf(Status));
  QTreeWidgetItem* item = FForm.Entry(row);
  // The list follows the run, keeping the entry being converted in sight, as long as the
  // user watches it: one who scrolled the previous entry out of sight is reading elsewhere
  // and is left there, until they scroll it back or the next run starts.
  if (Status == TEntryStatus::esConverting) {
    if (FConvertingRow < 0 || FConvertingRow == row || RowInSight(FConvertingRow))
      FForm.ui().sListView1->scrollToItem(item);
    FConvertingRow = row;
  }
  for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, FromUtf8(Error));
}

// A converted file whose target did not get every tag: its tooltip names them, after its
// warning if it has one (the icon stays as the status gave it).
void TWindowRunObserver::FileFinished(const TFileResult& Result) {
  const int row = static_cast<int>(Result.Index);
  if (Result.Outcome != TFileOutcome::foConverted || Result.Dropped.empty() || row >= FForm.EntryCount()) return;
  QStringList names;
  for (const std::string& name : Result.Dropped) names << FromUtf8(name);
  const QString note =
      QCoreApplication::translate("TConversionRun", "Формат не хранит:") + u' ' + names.join(QStringLiteral(", "));
  QTreeWidgetItem* item = FForm.Entry(row);
  const QString warning = item->toolTip(0);
  for (int column = 0; column < item->columnCount(); ++column)
    item->setToolTip(column, warning.isEmpty() ? note : warning + u'\n' + note);
}

// "Zelvo Audio Converter - [name.wav]" while the file converts; the panel shows the name.
void TWindowRunObserver::CurrentFileChanged(const std::string& FileName) {
  const QString name = FromUtf8(FileName);
  if (name != FCurrentFile) {
    FCurrentFile = name;
    FForm.ui().sPanel1->setText(name);
  }
  FWindowCaption = TForm1::kProductName + QStringLiteral(" - [") + name + u']';
  ShowTitle();
}

// "[33%] Zelvo Audio Converter" on the task bar.
void TWindowRunObserver::OverallPercentChanged(int Percent) {
  SetApplicationTitle(QStringLiteral("[%1%] ").arg(Percent) + TForm1::kProductName);
  ShowTitle();
}

void TWindowRunObserver::RunStateChanged(TRunState State, size_t Failed) {
  QString status;
  if (State == TRunState::rsStopped) {
    status = QCoreApplication::translate("TConversionRun", "Статус: Остановлено");
    FWindowCaption = TForm1::kProductName;
    ShowTitle();
  } else if (Failed == 0) {
    status = QCoreApplication::translate("TConversionRun", "Статус: Завершено");
  } else {
    status = QCoreApplication::translate("TConversionRun", "Статус: Завершено (ошибок: %1)").arg(Failed);
  }
  FForm.ui().sGroupBox2->setTitle(status);
  SetApplicationTitle(TForm1::kProductName);
  ShowTitle();
}

void TWindowRunObserver::ShowTitle() {
  // Linux desktops show the window's title in the taskbar, so the run's progress ("[42%] ")
  // goes in front of the window's caption while the run lasts.
  if (FWindowCaption.isEmpty()) FWindowCaption = FForm.windowTitle();
  const QString application = ApplicationTitle();
  QString progress;
  if (application.startsWith(u'[')) progress = application.left(application.indexOf(u']') + 1) + u' ';
  FForm.setWindowTitle(progress + FWindowCaption);
}

void TWindowRunObserver::FileGaugeChanged(int Value) { FForm.ui().sGauge1->setValue(Value); }

void TWindowRunObserver::OverallGaugeChanged(int Value, int Maximum) {
  QProgressBar* gauge = FForm.ui().sGauge2;
  // A bar without a range would show a busy animation instead of a percentage.
  gauge->setMaximum(Maximum > 0 ? Maximum : 1);
  gauge->setValue(Value);
}

void TWindowRunObserver::OpenFolderRequested(const std::string& Folder) {
  FForm.Desktop().OpenPath(QFile::decodeName(QByteArray::fromStdString(Folder)));
}

}  // namespace zelvo
