#pragma once
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "AudioComponents.h"
#include "AudioProbe.h"
#include "ConversionRun.h"
#include "DesktopShell.h"
#include "FormDialogs.h"
#include "MediaPlayer.h"

class QFileDialog;
class QMenu;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class TForm1;
}

namespace zelvo {

class TComponent;

// The main window: the file list, the conversion settings held as the state of its controls,
// and the audio components it owns. Controls keep their designer names as object names.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // arguments: the program's parameters without the program itself; the first one, when it
  // names an existing file, is added to the list when the window is first shown.
  explicit TForm1(QStringList arguments = {}, std::unique_ptr<IFormDialogs> dialogs = nullptr,
                  std::unique_ptr<IDesktopShell> shell = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  Ui::TForm1& ui() { return *FUi; }
  IFormDialogs& Dialogs() { return *FDialogs; }
  IDesktopShell& Desktop() { return *FDesktop; }
  TAudioComponents& Components() { return *FComponents; }
  // The conversion run the handlers below drive.
  TConversionRun& Run() { return *FRun; }

  // Shared state of the run (main thread only).
  int CurrentIndex = 0;
  bool StopFlag = false;
  QString OutputFolder;
  TAuFileIn* CurrentInput = nullptr;

  // Settings and states.
  void FormCreate();
  void sComboBox2Change();
  void sCheckBox2Click();
  void sRadioButton1Click();
  void sRadioButton2Click();
  // Idle (false) or converting (true): which commands are enabled.
  void SetConvertingState(bool converting);
  // During a run the list is locked instead of disabled: it looks disabled and takes no
  // clicks, keys, drops or menu (its selection stays), but it scrolls by wheel and scroll bar.
  bool ListLocked() const { return FListLocked; }

  // The file list.
  void FormShow();
  void AddFile(const QString& fileName);
  // The bitrate and length of a raw ".aac" stream, which the probe cannot read.
  static void ReadRawAacInfo(const std::string& path, TProbeFileInfo& info);
  void PerformFileOpen(const QString& fileName);
  static QString GetTime(int64_t seconds);
  void miAddFilesClick();
  void miAddFolderClick();
  void Delete1Click();
  void DeleteFile1Click();
  void sBitBtn4Click();
  void sListView1Change();
  // Returns whether the key was one of the list's commands.
  bool sListView1KeyDown(int key, Qt::KeyboardModifiers shift);
  // Files and folders dropped onto the list: files as chosen in the dialog, folders by the
  // same rule as "Добавить папку...".
  void AddDroppedPaths(const QStringList& paths);

  // The list's entries: count, selection (-1 none), texts and status icons.
  int EntryCount() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  QTreeWidgetItem* Entry(int index) const;
  QString EntryPath(int index) const;
  QString EntryTitle(int index) const;
  int ImageIndex(int index) const;
  void SetImageIndex(int index, int imageIndex);

  // The conversion run: thin calls into the run, which reads the settings from the controls
  // as each file starts and reports back through TWindowRunObserver.
  void sBitBtn1Click();
  void sBitBtn3Click();
  void StopConvert();
  // Converts the entry at CurrentIndex (fileName is its path).
  void ConvertFile(const QString& fileName);
  void MP3Out1Done(TComponent* Sender);
  void MP3Out1Progress(TComponent* Sender);
  void WMAOut1Progress(TComponent* Sender);
  void WaveOut1Progress(TComponent* Sender);
  void VorbisOut1Progress(TComponent* Sender);
  void FLACOut1Progress(TComponent* Sender);
  void sGauge1Change();
  // The controls as the run reads them when a file starts.
  TRunSettings RunSettings() const;
  // The format list's choice; nullptr when none is chosen.
  const TFormatDescriptor* ChosenFormat() const;

  // Preview and shell actions.
  void miListenClick();
  void sSpeedButton3Click();
  void sSpeedButton4Click();
  void tbVolumeChange();
  void FormClose();
  void sSpeedButton6Click();
  void sSpeedButton7Click();
  void sSpeedButton8Click();
  void N1Click();
  void N2Click();
  void N14Click();
  void N16Click();
  void miAboutClick();
  // The file's properties: the file manager's, else the window's own.
  void ShowPropertiesDialog(const std::u16string& path);
  // The program's entry in the file managers' menus for files of TypeKey (TDesktopMenu).
  void AddShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey,
                       const std::u16string& Caption, const std::u16string& Command,
                       const QMap<QString, QString>& CaptionByLanguage = {});
  void RemoveShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey);
  // The preview player (never shown).
  TMediaPlayer& WMP() { return *FWMP; }

  // Runs a handler; an error escaping it is shown in a message box and the window goes on.
  // Every handler of the window is entered through here.
  void Guard(const std::function<void()>& handler);
  void ShowError(const QString& message);

  // The menus (also reachable by object name).
  QMenu* pmAdd = nullptr;
  QMenu* PopupMenuDel = nullptr;
  QMenu* PopupMenuMain = nullptr;
  QMenu* PopupMenu1 = nullptr;
  // The dialogs, configured as the window shows them.
  QFileDialog* sOpenDialog1 = nullptr;
  QFileDialog* sPathDialog1 = nullptr;

  static const QString kCaption;       // at start
  static const QString kProductName;   // titles after a run
  static const QString kOpenFilter;    // the open dialog's filter pairs
  static const QString kUpdatesUrl;    // the product's page on the maker's site
  static const QString kHomeUrl;       // the maker's home page
  static const char* const kAboutText;  // the About box (its Russian source; shown through tr())

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildDialogs();
  void SetIcons();
  void ConnectHandlers();
  void WireOutputs();
  // The window's components and the sets added for several files at once.
  std::vector<TConverterComponents*> Lanes() const;
  void AddLanesForEveryCore();
  // Copies the run's shared state into the window's fields after a handler.
  void SyncRunState();
  void BrowseOutputFolder();
  void SetListLocked(bool locked);
  QString ChooseFolder(QFileDialog& dialog);
  void AddFolder(const QString& folder);
  void SetPreviewShown(bool shown);
  // The position bar follows the playing preview; 0 once it has stopped.
  void PreviewStateChanged();
  void UpdatePreviewPosition();
  template <class Signal, class Sender>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());

  std::unique_ptr<Ui::TForm1> FUi;
  std::unique_ptr<IFormDialogs> FDialogs;
  std::unique_ptr<IDesktopShell> FDesktop;
  std::unique_ptr<TAudioComponents> FComponents;
  // More sets of components, made for the first run of several files at once; destroyed
  // after the run and before the window's own.
  std::vector<std::unique_ptr<TConverterComponents>> FMoreLanes;
  std::unique_ptr<TRunObserver> FRunObserver;
  std::unique_ptr<TConversionRun> FRun;
  std::unique_ptr<TMediaPlayer> FWMP;
  QTimer* FPreviewTimer = nullptr;
  TAudioProbe JvID3v21;
  QStringList FArguments;
  bool FShown = false;
  bool FListLocked = false;
};

}  // namespace zelvo
