#include "WindowRunObserver.h"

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
    case TEntryStatus::esFailed:
    case TEntryStatus::esSkipped: break;
  }
  return siFailed;
}

}  // namespace

void TWindowRunObserver::ConvertingStateChanged(bool Converting) { FForm.SetConvertingState(Converting); }

void TWindowRunObserver::EntryStatusChanged(size_t Index, TEntryStatus Status, const std::string& Error) {
  const int row = static_cast<int>(Index);
  if (row >= FForm.EntryCount()) return;
  FForm.SetImageIndex(row, IconOf(Status));
  QTreeWidgetItem* item = FForm.Entry(row);
  for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, FromUtf8(Error));
}

void TWindowRunObserver::StatusCaptionChanged(const std::string& Caption) {
  FForm.ui().sGroupBox2->setTitle(FromUtf8(Caption));
}

void TWindowRunObserver::WindowCaptionChanged(const std::string& Caption) { FForm.setWindowTitle(FromUtf8(Caption)); }

void TWindowRunObserver::ApplicationTitleChanged(const std::string& Caption) { SetApplicationTitle(FromUtf8(Caption)); }

void TWindowRunObserver::PanelTextChanged(const std::string& Caption) { FForm.ui().sPanel1->setText(FromUtf8(Caption)); }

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
