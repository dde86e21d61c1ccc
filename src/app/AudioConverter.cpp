/*
 * Implements the main window. It keeps the file list, turns the controls into a TRunSettings value
 * that the conversion run asks for, and passes every output's done and progress events on to that
 * run. The constructor builds widgets, menus, dialogs and handlers first, then the components, run
 * observer and run, and wires the outputs last. The destructor undoes this in reverse, so no late
 * event reaches a half-destroyed window. Control handlers run through Guard, so an exception
 * becomes an error dialog, and dialogs and desktop actions go through the injected IFormDialogs
 * and IDesktopShell.
 */
#include "AudioConverter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AACIn.h"
#include "Au_Classes.h"
#include "DesktopMenu.h"
#include "EntryTexts.h"
#include "OutputNaming.h"
#include "Icons.h"
#include "Translations.h"
#include "Utils.h"
#include "WindowRunObserver.h"
#include "ui_AudioConverter.h"

namespace zelvo {

namespace {

// The open dialog's filter pairs: every extension read, then each format on its own with all
// of its extensions ("Поддерживаемые форматы|*.mp3;*.wav;...|MP3|*.mp3|...|AAC|*.mp4;*.m4a|...").
QString OpenFilterOfFormats(const QString& allLabel) {
  // Each readable format that has extensions adds its patterns twice: once to the combined first
  // filter, and once after its own name, joined by ';'. Example: MP3 with .mp3 and WAV with .wav
  // give label|*.mp3;*.wav|MP3|*.mp3|WAV|*.wav.
  QStringList all, each;
  for (const TFormatDescriptor* f : Formats()) {
    // Formats that are only written, or that list no extensions, are left out, so the dialog never
    // offers a pattern that nothing reads.
    if (!f->Reads() || f->SourceExtensions.empty()) continue;
    QStringList patterns;
    for (const std::string& ext : f->SourceExtensions) patterns << QStringLiteral("*") + QString::fromStdString(ext);
    all << patterns;
    each << QString::fromStdString(f->Name) << patterns.join(u';');
  }
  // The label and the combined list form the first pair, which is the filter BuildDialogs selects
  // first.
  return allLabel + u'|' + all.join(u';') + u'|' + each.join(u'|');
}

}  // namespace

const QString TForm1::kCaption = QStringLiteral("Zelvo Audio Converter 1.1");
const QString TForm1::kProductName = QStringLiteral("Zelvo Audio Converter");
// Uses the untranslated label; BuildDialogs builds the dialog's filters again with the translated
// one.
const QString TForm1::kOpenFilter = OpenFilterOfFormats(QStringLiteral("Поддерживаемые форматы"));
const QString TForm1::kUpdatesUrl = QStringLiteral("https://zelvo-audio.example/audio-converter/");
const QString TForm1::kHomeUrl = QStringLiteral("https://zelvo-audio.example/");
// Marked for translation here, translated where it is shown (tr() of kAboutText).
const char* const TForm1::kAboutText = QT_TRANSLATE_NOOP("zelvo::TForm1",
                                                         "Zelvo Audio Converter 1.1\n"
                                                         "\n"
                                                         "Разработчик: команда Zelvo Audio\n"
                                                         "Почта: support@zelvo-audio.example\n"
                                                         "\n"
                                                         "https://zelvo-audio.example/\n"
                                                         "\n"
                                                         "© Zelvo Audio, 2026");

namespace {

// Column order of the file list. colDuration also carries each entry's status icon index under
// kImageIndexRole.
enum TColumn { colDuration = 0, colType = 1, colTitle = 2, colFile = 3 };
// The status index is stored as item data beside the icon, so ImageIndex reads it back without
// comparing icons.
constexpr int kImageIndexRole = Qt::UserRole;

// File names are the file system's bytes; Qt holds them decoded.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
// The reverse of NativePath: turns file-system bytes, such as the names FindFiles or the run
// return, back into a QString for the list.
QString QtPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The status icons are made on first call and kept for the process; AddFile and SetImageIndex
// index into this array.
const std::array<QIcon, StatusIconCount>& StatusIcons() {
  static const std::array<QIcon, StatusIconCount> icons = {StatusIcon(0), StatusIcon(1), StatusIcon(2),
                                                           StatusIcon(3), StatusIcon(4)};
  return icons;
}

// Only the local files of a drag are kept and other URLs are dropped. A drag with none gives an
// empty list, which eventFilter takes as a drag it does not handle.
QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

// A null dialogs or shell object falls back to the Qt implementation, so only tests and benchmarks
// need to pass their own. The UI comes first because menus, dialogs, icons and handlers all use
// its widgets. The run is built after the components and observer it refers to. WireOutputs comes
// after the run exists, so progress reaches it.
TForm1::TForm1(QStringList arguments, std::unique_ptr<IFormDialogs> dialogs,
               std::unique_ptr<IDesktopShell> shell, QWidget* parent)
    : QWidget(parent),
      FUi(std::make_unique<Ui::TForm1>()),
      FDialogs(dialogs ? std::move(dialogs) : std::make_unique<TQtFormDialogs>()),
      FDesktop(shell ? std::move(shell) : std::make_unique<TQtDesktopShell>()),
      FArguments(std::move(arguments)) {
  FUi->setupUi(this);
  setWindowIcon(ApplicationIcon());

  // The pipeline's completion and progress calls reach this thread through Qt's loop, and an
  // error escaping one of those handlers is shown like any other handler's error.
  MarkMainThread();
  // The wakeup queues CheckSynchronize on the application object, so calls posted by pipeline
  // worker threads run on this thread at the next loop pass. With no application object it does
  // nothing.
  SetMainThreadWakeup([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
  // Exceptions from those queued calls end up in the same error dialog as Guard's.
  SetHandlerErrorReporter([this](const std::string& message) { ShowError(QString::fromUtf8(message)); });

  QTreeWidget* list = FUi->sListView1;
  list->header()->setSectionsClickable(false);
  list->header()->setSectionsMovable(false);
  // The duration and title columns get fixed pixel widths; the type column is measured from its
  // longest expected text.
  list->header()->resizeSection(colDuration, 65);
  // Wide enough for the longest type text ("FLAC - 1411 kbps [1023 Mb]").
  list->header()->resizeSection(
      colType, list->fontMetrics().horizontalAdvance(QStringLiteral("FLAC - 1411 kbps [1023 Mb]")) + 24);
  list->header()->resizeSection(colTitle, 150);
  // A caption cut by a narrow column shows that it is cut, and whole in its tooltip.
  list->header()->setTextElideMode(Qt::ElideRight);
  for (int column = 0; column < list->columnCount(); ++column)
    list->headerItem()->setToolTip(column, list->headerItem()->text(column));
  // The naming list is as wide as its longest entry.
  FUi->ComboBoxFile->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  list->setIconSize(QSize(16, 16));
  // Both the list and its viewport are filtered: key presses reach the list widget, and mouse and
  // drag events reach its viewport. eventFilter blocks them while a run locks the list.
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);
  // Drops are accepted on the viewport, where eventFilter hands them to AddDroppedPaths.
  list->viewport()->setAcceptDrops(true);
  // The output folder starts at the home folder; BrowseOutputFolder opens the dialog there while
  // it exists.
  FUi->sDirectoryEdit1->setText(QDir::homePath());

  // The format list is the registered target formats.
  FUi->sComboBox2->clear();
  // Row i of the combo is TargetFormats()[i]. ChosenFormat relies on this, so the combo must not
  // be sorted or filtered.
  for (const TFormatDescriptor* f : TargetFormats()) FUi->sComboBox2->addItem(QString::fromStdString(f->Name));
  // Handlers are connected only afterwards, so sComboBox2Change does not run for this first
  // choice.
  FUi->sComboBox2->setCurrentIndex(0);
  BuildMenus();
  BuildDialogs();
  SetIcons();
  ConnectHandlers();
  FComponents = std::make_unique<TAudioComponents>();
  FRunObserver = std::make_unique<TWindowRunObserver>(*this);
  // The run starts with the window's own component set as its single lane; AddLanesForEveryCore
  // may add more later.
  FRun = std::make_unique<TConversionRun>(std::vector<TConverterComponents*>{FComponents.get()},
                                          *FRunObserver, false);
  // The run pulls its settings through this callback, so it sees the controls as they are at the
  // moment it asks.
  FRun->SetSettingsSource([this] { return RunSettings(); });
  WireOutputs();
  FWMP = std::make_unique<TMediaPlayer>();
  // Polls the player's position every 250 ms while it plays; PreviewStateChanged starts and stops
  // the timer.
  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setInterval(250);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { UpdatePreviewPosition(); });
  FWMP->SetOnPlayStateChange([this] { PreviewStateChanged(); });
  FormCreate();
}

// Teardown order: controls are disconnected, then the player goes. Next, each output's done and
// progress handlers are cleared, so an output stopping during FRun.reset() cannot call into this
// window. Then the run, the extra lanes and the window's own components go. The global wakeup and
// error reporter are cleared last.
TForm1::~TForm1() {
  // The controls outlive this part of the window (QWidget destroys them later) and signal
  // while they go; none of that may reach a handler any more.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  // The preview stops first, then the run and the components: a running output stops
  // while the window is still whole, and none of its events reaches a handler any more.
  FWMP.reset();
  for (TConverterComponents* lane : Lanes()) {
    for (TAuOutput* out : lane->Outputs()) {
      out->SetOnDone(nullptr);
      out->SetOnProgress(nullptr);
    }
  }
  // The run goes before the lanes it refers to.
  FRun.reset();
  // Extra lanes are freed before the window's own set, the reverse of the order they were made in.
  FMoreLanes.clear();
  FComponents.reset();
  SetMainThreadWakeup({});
  // The error reporter captures this window and must not outlive it.
  SetHandlerErrorReporter({});
}

// Connects a signal to a member handler through Guard and ignores the signal's arguments. Every
// bound handler therefore takes no parameters, and its exceptions end in ShowError instead of
// escaping into Qt's signal dispatch.
template <class Signal, class Sender>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

// std::exception messages are shown as UTF-8, and anything else gets a fixed text. Nothing is
// rethrown, so the caller carries on after the dialog.
void TForm1::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
}

// All errors go through the injected dialogs, so a replacement object sees every one.
void TForm1::ShowError(const QString& message) { FDialogs->ShowError(this, message); }

// The menus share actions with the ui. Delete1 and DeleteFile1 appear both under the remove button
// and in the list's context menu, so one handler serves both. Each menu has the window as its
// parent.
void TForm1::BuildMenus() {
  Ui::TForm1& u = *FUi;
  auto menu = [this](const char* name) {
    auto* m = new QMenu(this);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  pmAdd = menu("pmAdd");
  pmAdd->addAction(u.miAddFiles);
  pmAdd->addAction(u.miAddFolder);
  pmAdd->addSeparator();
  pmAdd->addAction(u.chAddSubFolders);
  u.bAdd->setMenu(pmAdd);

  PopupMenuDel = menu("PopupMenuDel");
  PopupMenuDel->addAction(u.Delete1);
  PopupMenuDel->addAction(u.DeleteFile1);
  u.sSpeedButton5->setMenu(PopupMenuDel);

  PopupMenuMain = menu("PopupMenuMain");
  PopupMenuMain->addAction(u.miListen);
  // The default action is drawn as the menu's main entry. Double-click and Enter start listening
  // through their own bindings, not through this menu.
  PopupMenuMain->setDefaultAction(u.miListen);
  PopupMenuMain->addSeparator();
  PopupMenuMain->addAction(u.miOpenInSystem);
  PopupMenuMain->addAction(u.miOpenFolder);
  PopupMenuMain->addSeparator();
  PopupMenuMain->addAction(u.Delete1);
  PopupMenuMain->addAction(u.DeleteFile1);
  PopupMenuMain->addSeparator();
  PopupMenuMain->addAction(u.miProperties);

  PopupMenu1 = menu("PopupMenu1");
  PopupMenu1->addAction(u.N1);
  PopupMenu1->addAction(u.N2);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(u.miConvertSeveral);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(u.N14);
  PopupMenu1->addAction(u.N16);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(u.miAbout);
  u.sSpeedButton1->setMenu(PopupMenu1);
}

// The two dialogs are kept as members and handed to FDialogs->Execute by miAddFilesClick and
// miAddFolderClick; BrowseOutputFolder makes its own dialog each time.
void TForm1::BuildDialogs() {
  sOpenDialog1 = new QFileDialog(this);
  sOpenDialog1->setObjectName(QStringLiteral("sOpenDialog1"));
  sOpenDialog1->setWindowTitle(tr("Выбор файлов для конвертирования"));
  sOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  sOpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  // The filters are built again with the translated label, because kOpenFilter's label is not
  // translated. NameFiltersFromPairs turns the label|patterns pairs into Qt name filters.
  sOpenDialog1->setNameFilters(NameFiltersFromPairs(OpenFilterOfFormats(tr("Поддерживаемые форматы"))));
  // Selects the combined filter, so every readable extension shows at first.
  sOpenDialog1->selectNameFilter(sOpenDialog1->nameFilters().constFirst());
  sOpenDialog1->setSizeGripEnabled(true);

  sPathDialog1 = new QFileDialog(this);
  sPathDialog1->setObjectName(QStringLiteral("sPathDialog1"));
  sPathDialog1->setWindowTitle(tr("Выбор папки"));
  sPathDialog1->setFileMode(QFileDialog::Directory);
  sPathDialog1->setOption(QFileDialog::ShowDirsOnly);
  sPathDialog1->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void TForm1::SetIcons() {
  Ui::TForm1& u = *FUi;
  u.bAdd->setIcon(CommandIcon(TCommandIcon::Add));
  u.sSpeedButton5->setIcon(CommandIcon(TCommandIcon::Remove));
  u.sSpeedButton1->setIcon(CommandIcon(TCommandIcon::Tools));
  u.sBitBtn1->setIcon(CommandIcon(TCommandIcon::Convert));
  u.sBitBtn3->setIcon(CommandIcon(TCommandIcon::Stop));
  u.sBitBtn4->setIcon(CommandIcon(TCommandIcon::Clear));
  u.sSpeedButton2->setIcon(CommandIcon(TCommandIcon::Play));
  u.sSpeedButton3->setIcon(CommandIcon(TCommandIcon::Pause));
  u.sSpeedButton4->setIcon(CommandIcon(TCommandIcon::StopPlay));
  u.sSpeedButton6->setIcon(CommandIcon(TCommandIcon::Folder));
  u.sSpeedButton7->setIcon(CommandIcon(TCommandIcon::Properties));
  u.sSpeedButton8->setIcon(CommandIcon(TCommandIcon::OpenInSystem));
  u.iVolume->setPixmap(CommandIcon(TCommandIcon::Speaker).pixmap(16, 16));
  u.miAddFiles->setIcon(CommandIcon(TCommandIcon::Add));
  u.miAddFolder->setIcon(CommandIcon(TCommandIcon::AddFolder));
  u.Delete1->setIcon(CommandIcon(TCommandIcon::Remove));
  u.DeleteFile1->setIcon(CommandIcon(TCommandIcon::DeleteFromDisk));
  u.miListen->setIcon(CommandIcon(TCommandIcon::Listen));
  u.miOpenInSystem->setIcon(CommandIcon(TCommandIcon::OpenInSystem));
  u.miOpenFolder->setIcon(CommandIcon(TCommandIcon::Folder));
  u.miProperties->setIcon(CommandIcon(TCommandIcon::Properties));
  u.N14->setIcon(CommandIcon(TCommandIcon::Web));
  u.N16->setIcon(CommandIcon(TCommandIcon::Web));
  u.miAbout->setIcon(CommandIcon(TCommandIcon::About));

  // The output folder edit carries its own browse button.
  auto* browse = u.sDirectoryEdit1->addAction(CommandIcon(TCommandIcon::Folder), QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("sDirectoryEdit1Browse"));
  // This action is connected here rather than in ConnectHandlers, but still runs through Guard.
  connect(browse, &QAction::triggered, this, [this] { Guard([this] { BrowseOutputFolder(); }); });
}

// Several controls share a handler. The list's Enter, a double-click, the play button and the
// Listen item all end in miListenClick, and the remove button and Delete1 both end in
// Delete1Click.
void TForm1::ConnectHandlers() {
  Ui::TForm1& u = *FUi;
  Bind(u.miAddFiles, &QAction::triggered, &TForm1::miAddFilesClick);
  Bind(u.miAddFolder, &QAction::triggered, &TForm1::miAddFolderClick);
  Bind(u.Delete1, &QAction::triggered, &TForm1::Delete1Click);
  Bind(u.DeleteFile1, &QAction::triggered, &TForm1::DeleteFile1Click);
  Bind(u.miListen, &QAction::triggered, &TForm1::miListenClick);
  Bind(u.miOpenInSystem, &QAction::triggered, &TForm1::sSpeedButton8Click);
  Bind(u.miOpenFolder, &QAction::triggered, &TForm1::sSpeedButton6Click);
  Bind(u.miProperties, &QAction::triggered, &TForm1::sSpeedButton7Click);
  Bind(u.N1, &QAction::triggered, &TForm1::N1Click);
  Bind(u.N2, &QAction::triggered, &TForm1::N2Click);
  Bind(u.N14, &QAction::triggered, &TForm1::N14Click);
  Bind(u.N16, &QAction::triggered, &TForm1::N16Click);
  Bind(u.miAbout, &QAction::triggered, &TForm1::miAboutClick);

  Bind(u.sSpeedButton5, &QToolButton::clicked, &TForm1::Delete1Click);
  Bind(u.sBitBtn1, &QPushButton::clicked, &TForm1::sBitBtn1Click);
  Bind(u.sBitBtn3, &QPushButton::clicked, &TForm1::sBitBtn3Click);
  Bind(u.sBitBtn4, &QPushButton::clicked, &TForm1::sBitBtn4Click);
  Bind(u.sSpeedButton2, &QToolButton::clicked, &TForm1::miListenClick);
  Bind(u.sSpeedButton3, &QToolButton::clicked, &TForm1::sSpeedButton3Click);
  Bind(u.sSpeedButton4, &QToolButton::clicked, &TForm1::sSpeedButton4Click);
  Bind(u.sSpeedButton6, &QToolButton::clicked, &TForm1::sSpeedButton6Click);
  Bind(u.sSpeedButton7, &QToolButton::clicked, &TForm1::sSpeedButton7Click);
  Bind(u.sSpeedButton8, &QToolButton::clicked, &TForm1::sSpeedButton8Click);
  Bind(u.tbVolume, &QSlider::valueChanged, &TForm1::tbVolumeChange);
  // Any value change of the per-file gauge sets the status caption, in sGauge1Change.
  Bind(u.sGauge1, &QProgressBar::valueChanged, &TForm1::sGauge1Change);

  Bind(u.sComboBox2, &QComboBox::currentIndexChanged, &TForm1::sComboBox2Change);
  Bind(u.sCheckBox2, &QCheckBox::toggled, &TForm1::sCheckBox2Click);
  // A radio button toggles twice per switch, once off and once on. Only the one turned on acts, so
  // each switch runs exactly one handler.
  connect(u.sRadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Guard([this] { sRadioButton1Click(); });
  });
  connect(u.sRadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Guard([this] { sRadioButton2Click(); });
  });

  QTreeWidget* list = u.sListView1;
  // Model signals refresh the count caption on any change of rows, not only on the changes
  // Delete1Click and sBitBtn4Click make.
  Bind(list->model(), &QAbstractItemModel::rowsInserted, &TForm1::sListView1Change);
  Bind(list->model(), &QAbstractItemModel::rowsRemoved, &TForm1::sListView1Change);
  Bind(list->model(), &QAbstractItemModel::modelReset, &TForm1::sListView1Change);
  Bind(list, &QTreeWidget::itemDoubleClicked, &TForm1::miListenClick);
  // For a scroll area the requested position is in viewport coordinates, hence the viewport's
  // mapToGlobal.
  connect(list, &QWidget::customContextMenuRequested, this,
          [this, list](const QPoint& pos) { PopupMenuMain->popup(list->viewport()->mapToGlobal(pos)); });
}

// The window's own set is always first, followed by the extra lanes in the order they were made.
std::vector<TConverterComponents*> TForm1::Lanes() const {
  std::vector<TConverterComponents*> lanes{FComponents.get()};
  for (const auto& lane : FMoreLanes) lanes.push_back(lane.get());
  return lanes;
}

// The sets of components beyond the window's own are made when a run first converts several
// files at once: one per core, each output reporting to the run like the window's own.
void TForm1::AddLanesForEveryCore() {
  // hardware_concurrency may return 0; taking the max with 1 keeps the target at one or more.
  // Example: on 8 cores with only the window's lane, the loop adds seven sets and LaneCount
  // reaches 8.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // Lanes are only added here and freed only in the destructor, so a later run on the same window
  // adds none.
  while (FRun->LaneCount() < cores) {
    FMoreLanes.push_back(std::make_unique<TConverterComponents>());
    TConverterComponents& lane = *FMoreLanes.back();
    for (TAuOutput* out : lane.Outputs()) {
      // Each new output is wired the way WireOutputs wires the window's own, before AddLane hands
      // the set to the run.
      out->SetOnDone([this](TComponent* Sender) { MP3Out1Done(Sender); });
      out->SetOnProgress([this](TComponent* Sender) {
        if (FRun) FRun->OutputProgress(Sender);
      });
    }
    FRun->AddLane(lane);
  }
}

// The generic loop wires every output first. The five named outputs then get their own progress
// handlers, which replace the generic one but also forward to FRun->OutputProgress.
void TForm1::WireOutputs() {
  // Every output reports completion to the one handler and progress to its own.
  // Outputs of formats the window has no handler of its own for report progress to the run.
  TAudioComponents& c = *FComponents;
  for (TAuOutput* out : c.Outputs()) {
    // The done event of every output goes to MP3Out1Done, whatever its format, and the Sender is
    // passed on to the run.
    out->SetOnDone([this](TComponent* Sender) { MP3Out1Done(Sender); });
    out->SetOnProgress([this](TComponent* Sender) {
      if (FRun) FRun->OutputProgress(Sender);
    });
  }
  c.MP3Out1.SetOnProgress([this](TComponent* Sender) { MP3Out1Progress(Sender); });
  c.WaveOut1.SetOnProgress([this](TComponent* Sender) { WaveOut1Progress(Sender); });
  c.VorbisOut1.SetOnProgress([this](TComponent* Sender) { VorbisOut1Progress(Sender); });
  c.FLACOut1.SetOnProgress([this](TComponent* Sender) { FLACOut1Progress(Sender); });
  c.WMAOut1.SetOnProgress([this](TComponent* Sender) { WMAOut1Progress(Sender); });
}

// ---- settings and states --------------------------------------------------------------------

void TForm1::FormCreate() {
  // Status caption before any run; sGauge1Change overwrites it with the converting text once a
  // gauge moves.
  FUi->sGroupBox2->setTitle(tr("Статус"));
  SetApplicationTitle(kProductName);
}

// The channel mode applies only to formats whose descriptor says so, and it is also disabled when
// no valid format is chosen.
void TForm1::sComboBox2Change() {
  const TFormatDescriptor* format = ChosenFormat();
  FUi->sComboBox3->setEnabled(format != nullptr && format->UsesChannelMode);
}

// Returns null for index -1 (an empty combo) or for an index past the registry. RunSettings passes
// the value on as it is.
const TFormatDescriptor* TForm1::ChosenFormat() const {
  const int index = FUi->sComboBox2->currentIndex();
  const auto& formats = TargetFormats();
  return index >= 0 && static_cast<size_t>(index) < formats.size() ? formats[static_cast<size_t>(index)] : nullptr;
}

// Saving next to each source makes the output folder irrelevant, so its edit is disabled.
void TForm1::sCheckBox2Click() { FUi->sDirectoryEdit1->setEnabled(!FUi->sCheckBox2->isChecked()); }

// Original names need no naming pattern; the pattern list is enabled only while the second radio
// button is on.
void TForm1::sRadioButton1Click() { FUi->ComboBoxFile->setEnabled(false); }

void TForm1::sRadioButton2Click() { FUi->ComboBoxFile->setEnabled(true); }

// While converting, Stop is the only command left. The list stays scrollable but locked.
void TForm1::SetConvertingState(bool converting) {
  Ui::TForm1& u = *FUi;
  u.sBitBtn1->setEnabled(!converting);
  u.sBitBtn3->setEnabled(converting);
  SetListLocked(converting);
  u.sBitBtn4->setEnabled(!converting);
  u.bAdd->setEnabled(!converting);
  u.sSpeedButton5->setEnabled(!converting);
}

// A call with the current state returns early, so the palette is never swapped twice. FListLocked
// also drives the input blocking in eventFilter.
void TForm1::SetListLocked(bool locked) {
  QTreeWidget* list = FUi->sListView1;
  if (locked == FListLocked) return;
  FListLocked = locked;
  if (!locked) {
    // A default palette lets the list inherit the window's colours again instead of keeping the
    // greyed copy.
    list->setPalette(QPalette());  // the inherited colours again
    return;
  }
  // A disabled list could not be scrolled by hand: it only takes the disabled colours.
  QPalette greyed = list->palette();
  // Each role's Disabled brush is copied into Active and Inactive, so the list looks disabled
  // whether or not the window has focus.
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    const QBrush disabled = greyed.brush(QPalette::Disabled, r);
    greyed.setBrush(QPalette::Active, r, disabled);
    greyed.setBrush(QPalette::Inactive, r, disabled);
  }
  list->setPalette(greyed);
}

// Opens at the current folder if it still exists, otherwise at the desktop. A cancelled dialog
// leaves the edit unchanged.
void TForm1::BrowseOutputFolder() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("sDirectoryEdit1Dialog"));
  dialog.setWindowTitle(tr("Выберите папку для сохранения"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString current = FUi->sDirectoryEdit1->text();
  dialog.setDirectory(QFileInfo(current).isDir()
                          ? current
                          : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  const QString folder = ChooseFolder(dialog);
  if (!folder.isEmpty()) FUi->sDirectoryEdit1->setText(folder);
}

// Only the first chosen path counts. A cancel gives an empty string, which callers take as nothing
// chosen.
QString TForm1::ChooseFolder(QFileDialog& dialog) {
  const QStringList chosen = FDialogs->Execute(dialog);
  return chosen.isEmpty() ? QString() : chosen.constFirst();
}

// ---- the file list --------------------------------------------------------------------------

QString TForm1::GetTime(int64_t seconds) { return QString::fromStdString(FormatDuration(seconds)); }

// The probe JvID3v21 gives length, bitrate, size and texts. If it throws, the exception leaves
// AddFile before any item exists, and Guard shows the error. A raw AAC file whose length or
// bitrate came back as 0 is measured again by ReadRawAacInfo.
void TForm1::AddFile(const QString& fileName) {
  const std::string path = NativePath(fileName);
  JvID3v21.SetFileName(path);
  JvID3v21.SetActive(true);  // raises before any entry exists when the file cannot be read
  TProbeFileInfo info = JvID3v21.FileInfo();
  const TProbeTexts texts = JvID3v21.Texts();
  JvID3v21.SetActive(false);
  if (info.LengthInSec == 0 || info.Bitrate == 0) ReadRawAacInfo(path, info);

  auto* item = new QTreeWidgetItem;
  item->setText(colDuration, GetTime(info.LengthInSec));
  item->setText(colType, QString::fromUtf8(FormatTypeText(path, info.Bitrate, info.FileSize)));
  item->setText(colTitle, QString::fromUtf8(FormatTitleText(texts.LeadArtist, texts.Band, texts.Title)));
  item->setText(colFile, fileName);
  // Every new entry starts in the waiting state; SetImageIndex changes it later.
  item->setData(colDuration, kImageIndexRole, int(siWaiting));
  item->setIcon(colDuration, StatusIcons()[siWaiting]);
  FUi->sListView1->addTopLevelItem(item);
}

void TForm1::ReadRawAacInfo(const std::string& path, TProbeFileInfo& info) {
  // TagLib does not read raw AAC streams: the program's own reader gives the bitrate (from the
  // ADTS frames), and the length follows from it and the size.
  if (LowerExtension(path) != ".aac") return;
  try {
    TAACIn reader;
    reader.SetFileName(path);
    // A bitrate of zero or less means the reader found none, and the entry stays as probed.
    const int32_t kbps = reader.Bitrate();
    if (kbps <= 0) return;
    // The size is read from disk only when the probe gave none. file_size throws filesystem_error,
    // a std::exception, which the catch below takes.
    if (info.FileSize == 0) info.FileSize = static_cast<int64_t>(std::filesystem::file_size(path));
    info.Bitrate = static_cast<uint32_t>(kbps);
    // Length is bits divided by bits per second, rounded down, computed in 64 bits. Example: a 1
    // 000 000-byte file at 128 kbps gives 8 000 000 / 128 000 = 62 seconds.
    info.LengthInSec = static_cast<uint32_t>(info.FileSize * 8 / (int64_t{kbps} * 1000));
  } catch (const std::exception&) {
    // Not a stream the reader takes (or no libfaad): the entry shows what the probe read.
  }
}

void TForm1::PerformFileOpen(const QString& fileName) { AddFile(fileName); }

// Files are added in the dialog's order. The first file that cannot be read ends the loop through
// its exception, and the files added before it stay.
void TForm1::miAddFilesClick() {
  const QStringList files = FDialogs->Execute(*sOpenDialog1);
  for (const QString& file : files) {
    AddFile(file);
    QCoreApplication::processEvents();  // the list repaints while a long selection is entered
  }
}

void TForm1::miAddFolderClick() {
  const QString folder = ChooseFolder(*sPathDialog1);
  if (folder.isEmpty()) return;
  AddFolder(folder);
}

// FindFiles collects the files under the folder, recursing when the subfolder option is checked.
// Only the .mp3 ones, in any letter case, are added.
void TForm1::AddFolder(const QString& folder) {
  std::vector<std::string> found;
  FindFiles(NativePath(folder), "*.*", FUi->chAddSubFolders->isChecked(), found);
  for (const std::string& file : found) {
    std::string ext = FileExtension(file);
    // ASCII-only lowering is enough for this check: .MP3 and .Mp3 both become .mp3.
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".mp3") AddFile(QtPath(file));
  }
}

// Dropped folders go through AddFolder, so only their MP3 files are added, while files dropped
// singly are added whatever their type.
void TForm1::AddDroppedPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      AddFolder(path);
    } else {
      AddFile(path);
      QCoreApplication::processEvents();
    }
  }
}

// Removes the first selected entry only, then selects the one above it. Example: deleting row 3 of
// 5 selects row 2, while deleting row 0 leaves nothing selected even if rows remain.
void TForm1::Delete1Click() {
  const int p = ItemIndex();
  if (p < 0) return;
  QTreeWidget* list = FUi->sListView1;
  // takeTopLevelItem detaches the item and hands ownership to the caller, hence the delete.
  delete list->takeTopLevelItem(p);
  list->selectionModel()->clear();
  if (p - 1 >= 0 && list->topLevelItemCount() > 0) {
    SetItemIndex(p - 1);
    list->setFocus();
  }
  sListView1Change();
}

// Deletes the file on disk after confirmation, but the list entry stays.
void TForm1::DeleteFile1Click() {
  const int p = ItemIndex();
  if (p < 0) return;
  if (!FDialogs->AskYesNo(this, tr("Подтверждение"),
                          tr("Вы действительно хотите удалить файл?")))
    return;
  QFile::remove(EntryPath(p));  // a failure is not reported; the entry stays either way
}

void TForm1::sBitBtn4Click() {
  // Empties the whole list whatever is selected; the count caption then shows 0.
  FUi->sListView1->clear();
  sListView1Change();
}

void TForm1::sListView1Change() {
  // The caption is rebuilt from the list's own count, so it stays right however the rows changed.
  FUi->sGroupBox1->setTitle(tr("Файлы: %1").arg(FUi->sListView1->topLevelItemCount()));
}

// Maps the list's command keys to handlers and returns whether a key was taken. Keys it does not
// take go on to the list, so arrows and typing still work. Keypad Enter counts as Return because
// the keypad flag is masked out first.
bool TForm1::sListView1KeyDown(int key, Qt::KeyboardModifiers shift) {
  shift &= ~Qt::KeypadModifier;
  const bool plain = shift == Qt::NoModifier;
  const bool withShift = shift == Qt::ShiftModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
    miListenClick();
  } else if (key == Qt::Key_Insert && plain) {
    miAddFilesClick();
  } else if (key == Qt::Key_Insert && withShift) {
    miAddFolderClick();
  } else if (key == Qt::Key_Delete && plain) {
    Delete1Click();
  } else if (key == Qt::Key_Delete && withShift) {
    DeleteFile1Click();
  } else if (key == Qt::Key_F1 && plain) {
    miAboutClick();
  } else {
    return false;
  }
  return true;
}

void TForm1::FormShow() {
  // Every file named on the command line, as the file manager hands over all the selected
  // ones. A relative name is taken from the folder the program was started in, and kept whole
  // so a later run finds the file's folder from the entry alone.
  for (const QString& argument : std::as_const(FArguments)) {
    const QFileInfo file(argument);
    // Folders and names that do not exist are skipped without a message. A file the probe cannot
    // read throws out of the loop into Guard in showEvent, so the arguments after it are not
    // added.
    if (file.isFile()) PerformFileOpen(file.absoluteFilePath());
  }
}

int TForm1::EntryCount() const { return FUi->sListView1->topLevelItemCount(); }

// With several rows selected, the first row the selection model returns wins; -1 means none.
int TForm1::ItemIndex() const {
  const QModelIndexList rows = FUi->sListView1->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// An index out of range clears the selection instead of failing, so callers need not bound it.
void TForm1::SetItemIndex(int index) {
  QTreeWidget* list = FUi->sListView1;
  if (index < 0 || index >= list->topLevelItemCount()) {
    list->selectionModel()->clear();
    return;
  }
  list->setCurrentItem(list->topLevelItem(index));
}

// Null for any index out of range; the accessors below turn that into an empty string or -1.
QTreeWidgetItem* TForm1::Entry(int index) const { return FUi->sListView1->topLevelItem(index); }

QString TForm1::EntryPath(int index) const {
  const QTreeWidgetItem* item = Entry(index);
  return item ? item->text(colFile) : QString();
}

QString TForm1::EntryTitle(int index) const {
  const QTreeWidgetItem* item = Entry(index);
  return item ? item->text(colTitle) : QString();
}

// -1 for a missing entry; otherwise the index stored by AddFile or SetImageIndex.
int TForm1::ImageIndex(int index) const {
  const QTreeWidgetItem* item = Entry(index);
  return item ? item->data(colDuration, kImageIndexRole).toInt() : -1;
}

void TForm1::SetImageIndex(int index, int imageIndex) {
  QTreeWidgetItem* item = Entry(index);
  // Icon indices out of range are ignored, so the stored role and the shown icon always match.
  if (item == nullptr || imageIndex < 0 || imageIndex >= StatusIconCount) return;
  item->setData(colDuration, kImageIndexRole, imageIndex);
  item->setIcon(colDuration, StatusIcons()[static_cast<size_t>(imageIndex)]);
}

// ---- the conversion run: the run engine fills these in --------------------------------------

TRunSettings TForm1::RunSettings() const {
  const Ui::TForm1& u = *FUi;
  TRunSettings s;
  s.Format = ChosenFormat();
  // toUInt of a text that is not a number gives 0, which is passed on unchanged.
  s.BitRateKbps = u.sComboBox1->currentText().toUInt();
  // A channel text that is not in this table leaves s.Channels at TRunSettings' default.
  static const std::pair<QLatin1String, TChannelMode> kModes[] = {
      {QLatin1String("Mono"), TChannelMode::cmMono},
      {QLatin1String("Dual"), TChannelMode::cmDual},
      {QLatin1String("Stereo"), TChannelMode::cmStereo},
      {QLatin1String("Joint Stereo"), TChannelMode::cmJointStereo}};
  for (const auto& [text, mode] : kModes)
    if (u.sComboBox3->currentText() == text) s.Channels = mode;
  s.OutputFolder = NativePath(u.sDirectoryEdit1->text());
  s.SaveToSourceFolder = u.sCheckBox2->isChecked();
  // The first radio button means original names. Otherwise item 1 of the pattern list gives
  // numbered names and any other item gives artist-title names.
  s.Naming = u.sRadioButton1->isChecked()           ? TNamingRule::nrOriginal
             : u.ComboBoxFile->currentIndex() == 1 ? TNamingRule::nrNumbered
                                                   : TNamingRule::nrArtistTitle;
  s.OpenFolderAtEnd = u.sCheckBox1->isChecked();
  // Existing files are replaced, except the run's sources and the files it wrote itself;
  // a stopped file's partial target stays where it was written.
  s.OnExist = TExistingTarget::etOverwrite;
  s.KeepStoppedTargets = true;
  // "Конвертировать несколько файлов одновременно": one file per core; else one at a time.
  s.Lanes = u.miConvertSeveral->isChecked() ? 0 : 1;
  return s;
}

// Copies the run's state into the window's fields after each call that may change it. Code that
// reads CurrentIndex or StopFlag sees values only as fresh as the last sync.
void TForm1::SyncRunState() {
  CurrentIndex = FRun->CurrentIndex();
  StopFlag = FRun->StopFlag();
  OutputFolder = QtPath(FRun->OutputFolder());
  CurrentInput = FRun->CurrentInput();
}

// Every entry is handed over in list order with its title text as shown. The run gets its own
// copy, so later edits of the list do not reach it.
void TForm1::sBitBtn1Click() {
  std::vector<TRunEntry> entries;
  for (int i = 0; i < EntryCount(); ++i)
    entries.push_back({NativePath(EntryPath(i)), EntryTitle(i).toStdString(), {}});
  FRun->SetEntries(std::move(entries));
  // Lanes are added only between runs and only when files are to be converted several at once.
  // Once added, they stay for later runs.
  if (FUi->miConvertSeveral->isChecked() && !FRun->Converting()) AddLanesForEveryCore();
  FRun->Start();
  SyncRunState();
}

void TForm1::sBitBtn3Click() { StopConvert(); }

void TForm1::StopConvert() {
  FRun->StopConvert();
  SyncRunState();
}

void TForm1::ConvertFile(const QString&) {
  // Converts the entry at the last synced CurrentIndex on lane 0, the window's own component set.
  FRun->ConvertFile(0, static_cast<size_t>(CurrentIndex));
  SyncRunState();
}

// The output events below can still arrive while the window is being destroyed (an event
// already queued when the run went); then there is nothing left to tell.
void TForm1::MP3Out1Done(TComponent* Sender) {
  if (!FRun) return;
  // The run gets the finished output itself, and the window's copies of the run's state are
  // refreshed afterwards.
  FRun->OutputDone(Sender);
  SyncRunState();
}

// Each of the five per-format progress handlers forwards to the run like the generic one, and does
// nothing once FRun is gone.
void TForm1::MP3Out1Progress(TComponent* Sender) {
  if (FRun) FRun->OutputProgress(Sender);
}
void TForm1::WMAOut1Progress(TComponent* Sender) {
  if (FRun) FRun->OutputProgress(Sender);
}
void TForm1::WaveOut1Progress(TComponent* Sender) {
  if (FRun) FRun->OutputProgress(Sender);
}
void TForm1::VorbisOut1Progress(TComponent* Sender) {
  if (FRun) FRun->OutputProgress(Sender);
}
void TForm1::FLACOut1Progress(TComponent* Sender) {
  if (FRun) FRun->OutputProgress(Sender);
}

// Any move of the per-file gauge means a file is being converted.
void TForm1::sGauge1Change() {
  // The text is looked up in the TConversionRun translation context, not in this window's.
  FUi->sGroupBox2->setTitle(QCoreApplication::translate("TConversionRun", "Статус: Конвертирование..."));
}

// ---- preview and shell actions --------------------------------------------------------------

namespace {

// The menu entry is registered for every file type under this verb key, and N2Click removes
// exactly this pair.
const std::u16string kMenuTypeKey = u"*";
const std::u16string kMenuVerbKey = u"Zelvo Audio Converter";
// Marked for translation only. N1Click translates it into the window's language and also into
// Russian and English.
const char* const kMenuCaption = QT_TRANSLATE_NOOP("zelvo::TForm1", "Конвертировать в Zelvo Audio Converter...");

}  // namespace

// The position bar is not among these controls, so it stays visible and shows 0 once the preview
// stops.
void TForm1::SetPreviewShown(bool shown) {
  FUi->pFileInfo->setVisible(shown);
  FUi->tbVolume->setVisible(shown);
  FUi->iVolume->setVisible(shown);
}

// Playing starts the timer if it is not already running. While paused, the timer keeps running and
// the bar keeps its place. Any other state stops the timer and resets the bar.
void TForm1::PreviewStateChanged() {
  const int32_t state = WMP().playState();
  if (state == wmppsPlaying) {
    if (!FPreviewTimer->isActive()) FPreviewTimer->start();
  } else if (state != wmppsPaused) {
    FPreviewTimer->stop();
    FUi->sProgressBar1->setValue(0);
  }
}

// Maps the played fraction onto the bar's range. Example: 30 s into 120 s on a 0–100 bar gives
// 0.25 and a value of 25. A zero or unknown duration leaves the bar as it is, and the clamp holds
// a position past the end at the maximum.
void TForm1::UpdatePreviewPosition() {
  const double duration = WMP().duration();
  if (duration <= 0) return;
  const double part = std::clamp(WMP().controls().currentPosition() / duration, 0.0, 1.0);
  QProgressBar* bar = FUi->sProgressBar1;
  bar->setValue(bar->minimum() + static_cast<int>(part * (bar->maximum() - bar->minimum())));
}

// Only existing files are played. The volume is set before the URL, so playback starts at the
// slider's level.
void TForm1::miListenClick() {
  const int i = ItemIndex();
  if (i < 0) return;
  const QString path = EntryPath(i);
  if (!QFileInfo(path).isFile()) return;
  WMP().settings().SetVolume(FUi->tbVolume->value());
  WMP().SetURL(path.toStdU16String());  // starts playing it
  FUi->pFileInfo->setText(EntryTitle(i));
  SetPreviewShown(true);
}

void TForm1::sSpeedButton3Click() {
  // Any state other than playing, including stopped, starts or resumes play.
  if (WMP().playState() == wmppsPlaying) {
    WMP().controls().pause();
  } else {
    WMP().controls().play();
  }
}

void TForm1::sSpeedButton4Click() {
  WMP().controls().stop();
  FUi->sProgressBar1->setValue(0);
  // Stopping also hides the title and volume controls until the next listen.
  SetPreviewShown(false);
}

void TForm1::tbVolumeChange() { WMP().settings().SetVolume(FUi->tbVolume->value()); }

// A paused preview is left as it is; the player goes with the window.
void TForm1::FormClose() {
  if (WMP().playState() == wmppsPlaying) WMP().controls().stop();
}

void TForm1::sSpeedButton6Click() {
  const int i = ItemIndex();
  if (i < 0) return;
  // The folder comes from the entry's path text alone.
  FDesktop->OpenPath(QFileInfo(EntryPath(i)).path());
}

void TForm1::sSpeedButton8Click() {
  const int i = ItemIndex();
  if (i < 0) return;
  FDesktop->OpenPath(EntryPath(i));
}

void TForm1::sSpeedButton7Click() {
  const int i = ItemIndex();
  if (i < 0) return;
  ShowPropertiesDialog(EntryPath(i).toStdU16String());
}

void TForm1::ShowPropertiesDialog(const std::u16string& path) {
  const QString file = QString::fromStdU16String(path);
  // The desktop's own properties view is tried first. Only when it declines does the window list
  // name, folder, size, time, length and bitrate itself.
  if (FDesktop->ShowItemProperties(file)) return;
  // No file manager took it: the window's own properties.
  const QFileInfo info(file);
  QStringList lines{tr("Имя: ") + info.fileName(), tr("Папка: ") + info.path()};
  if (info.isFile()) {
    lines << tr("Размер: %1 байт").arg(info.size())
          << tr("Изменён: ") + info.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    try {
      // The probe is shared with AddFile, and it is deactivated on both paths, so the next AddFile
      // finds it closed.
      JvID3v21.SetFileName(NativePath(file));
      JvID3v21.SetActive(true);
      const TProbeFileInfo probe = JvID3v21.FileInfo();
      JvID3v21.SetActive(false);
      lines << tr("Продолжительность: ") + GetTime(probe.LengthInSec)
            << tr("Битрейт: %1 kbps").arg(probe.Bitrate);
    } catch (const std::exception&) {
      JvID3v21.SetActive(false);  // a file the probe cannot read still has the lines above
    }
  } else {
    lines << tr("Файл не найден.");
  }
  FDialogs->ShowMessage(this, tr("Свойства файла"), lines.join(u'\n'));
}

void TForm1::AddShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey,
                             const std::u16string& Caption, const std::u16string& Command,
                             const QMap<QString, QString>& CaptionByLanguage) {
  // A TDesktopMenu is made for each call; the window keeps none between calls.
  TDesktopMenu().AddShellCommand(TypeKey, VerbKey, Caption, Command, CaptionByLanguage);
}

void TForm1::RemoveShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey) {
  TDesktopMenu().RemoveShellCommand(TypeKey, VerbKey);
}

// The program's own path, quoted where it needs to be, and the file as its one parameter.
// The entry is named in the window's language, and in Russian and English for file managers
// that run in either (the one Nautilus script can have one name only: the window's).
void TForm1::N1Click() {
  const QString command = QuoteCommandWord(QCoreApplication::applicationFilePath()) + QStringLiteral(" %1");
  const QMap<QString, QString> captions{
      {QStringLiteral("ru"), TranslatedText(TInterfaceLanguage::Russian, "zelvo::TForm1", kMenuCaption)},
      {QStringLiteral("en"), TranslatedText(TInterfaceLanguage::English, "zelvo::TForm1", kMenuCaption)}};
  AddShellCommand(kMenuTypeKey, kMenuVerbKey, tr(kMenuCaption).toStdU16String(), command.toStdU16String(),
                  captions);
}

void TForm1::N2Click() { RemoveShellCommand(kMenuTypeKey, kMenuVerbKey); }

void TForm1::N14Click() { FDesktop->OpenUrl(QUrl(kUpdatesUrl)); }

void TForm1::N16Click() { FDesktop->OpenUrl(QUrl(kHomeUrl)); }

// Translated at display time, so the dialog follows the current language.
void TForm1::miAboutClick() { FDialogs->ShowMessage(this, ApplicationTitle(), tr(kAboutText)); }

// ---- Qt events ------------------------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  // The base handler runs first. FShown makes FormShow run only on the first show, so hiding and
  // showing the window again does not re-add the command-line files.
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  Guard([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // FormClose cannot cancel the close: an error in it is shown, and the event is accepted anyway.
  Guard([this] { FormClose(); });
  event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // "Конвертировать" is the window's default button: Enter starts a run from anywhere the
  // key is not taken (the list takes it to listen).
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only plain Enter, keypad included, is taken; with Ctrl, Shift or Alt the key goes to the base
  // class. The key is consumed even while the button is disabled, so Enter during a run does
  // nothing.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (FUi->sBitBtn1->isEnabled()) Guard([this] { sBitBtn1Click(); });
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Three checks run in order. First, the lock drops input to the list while a run converts. Next,
// the list's own key presses go to sListView1KeyDown. Last, drags of local files onto the viewport
// are accepted and dropped files are added. Everything else goes to the base filter.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  QTreeWidget* list = FUi->sListView1;
  if (FListLocked && (watched == list || watched == list->viewport())) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        event->ignore();
        return true;  // locked: only the wheel and the scroll bar move it
      default:
        break;
    }
  }
  // Reached for key presses only while the list is unlocked, since the lock has already returned
  // above.
  if (watched == list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool handled = true;  // a command key that failed is still taken
    Guard([&] { handled = sListView1KeyDown(key->key(), key->modifiers()); });
    // Returning false lets the list handle the key itself, such as arrows or Home.
    return handled;
  }
  if (watched == list->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // A drag without any local file is not taken here.
        if (LocalPaths(drag->mimeData()).isEmpty()) return false;
        // The copy action tells the drag source that the files stay where they are.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = LocalPaths(drop->mimeData());
        if (paths.isEmpty()) return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Files are added inside Guard after the drop is accepted, so a file that cannot be read
        // shows an error and the drop still completes.
        Guard([&] { AddDroppedPaths(paths); });
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zelvo
