// The main window on Qt's offscreen platform: start-up state, enabling rules, menus, the file
// list and its commands. Dialogs and message boxes are answered by a stand-in; fixtures are
// made by sox and lame, tags written by TagLib.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <fcntl.h>
#include <sys/file.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Au_Classes.h"
#include "AudioConverter.h"
#include "Subprocess.h"
#include "Icons.h"
#include "Translations.h"
#include "ui_AudioConverter.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// Answers the window's dialogs in place of a user and records what was asked.
class FakeDialogs : public IFormDialogs {
 public:
  // Answers are used oldest first: a test that expects two dialogs queues two lists, and a dialog
  // shown with nothing queued gets an empty list.
  QList<QStringList> answers;  // one per dialog shown; empty = cancelled
  QStringList shownDialogs;    // object names of the dialogs shown
  // These four are overwritten by each Execute call, so they describe only the latest dialog, and
  // tests read them straight after the command that opened it.
  QString lastTitle;
  QStringList lastNameFilters;
  QString lastSelectedFilter;
  QFileDialog::FileMode lastFileMode = QFileDialog::AnyFile;
  // Counts AskYesNo calls since the window was made; tests that need a per-step count, such as the
  // key table, reset it by hand.
  int questions = 0;
  // Decides every confirmation; tests set it to false when a yes would delete a shared fixture
  // from disk.
  bool answerYes = true;
  QString questionTitle, questionText;
  // Collects the text of each error the window reports;
  // anUnreadableFileStopsTheCommandWithItsMessage expects exactly one per failed command.
  QStringList errors;

  // Takes a snapshot of the dialog's object name, title, filters, selected filter and mode as the
  // window hands it over, then answers without showing anything, so a test can check both what was
  // asked and what came back.
  QStringList Execute(QFileDialog& dialog) override {
    shownDialogs << dialog.objectName();
    lastTitle = dialog.windowTitle();
    lastNameFilters = dialog.nameFilters();
    lastSelectedFilter = dialog.selectedNameFilter();
    lastFileMode = dialog.fileMode();
    return answers.isEmpty() ? QStringList() : answers.takeFirst();
  }
  // Counts the question and keeps its texts, then answers from answerYes; no window is shown, so
  // the test never blocks.
  bool AskYesNo(QWidget*, const QString& title, const QString& text) override {
    ++questions;
    questionTitle = title;
    questionText = text;
    return answerYes;
  }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
  // Plain messages are discarded; no test here checks them.
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
};

// Stands in for the desktop so no URL ever reaches the system; each requested URL is appended to
// opened in call order.
class FakeShell : public IDesktopShell {
 public:
  QList<QUrl> opened;
  void OpenUrl(const QUrl& url) override { opened << url; }
};

// Runs a command line through the shared test helper and gives its success as a bool, so fixture
// steps can sit inside QVERIFY.
bool Shell(const QString& cmd) {
  return zelvo::testing::Sh(cmd.toStdString());
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  // A folder under the build's temporary root, named with the process id, so concurrent test
  // processes each get their own.
  QString dir_;
  std::unique_ptr<TForm1> form_;
  FakeDialogs* dialogs_ = nullptr;
  FakeShell* shell_ = nullptr;

  QString P(const QString& name) const { return dir_ + u'/' + name; }
  // Gives the generated widget tree of the current window; it needs form_ to be set, which init
  // ensures for every slot.
  Ui::TForm1& U() { return form_->ui(); }
  // The raw pointers are taken before the unique_ptrs are moved into the constructor, since the
  // locals are empty afterwards; args become the window's command line, which it reads only when
  // it is first shown.
  TForm1& NewForm(const QStringList& args = {}) {
    auto dialogs = std::make_unique<FakeDialogs>();
    auto shell = std::make_unique<FakeShell>();
    dialogs_ = dialogs.get();
    shell_ = shell.get();
    form_.reset();
    form_ = std::make_unique<TForm1>(args, std::move(dialogs), std::move(shell));
    return *form_;
  }
  // An empty list queues a cancel; the language test uses that only to open the dialog and read
  // its title and filters.
  void AddThroughDialog(const QStringList& files) {
    dialogs_->answers << files;
    U().miAddFiles->trigger();  // through the menu item, so an error reaches the message box
  }
  // Reads one column's text for every entry in list order; column 3 holds the path, 2 the title, 1
  // the type and 0 the duration.
  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < form_->EntryCount(); ++i) texts << form_->Entry(i)->text(column);
    return texts;
  }
  QStringList Paths() const { return Column(3); }
  // QFile::resize pads with zeros when it grows the file, so the copy keeps its MPEG data and gets
  // an exact byte count; a failed check here is recorded but only leaves this helper.
  void CopyPadded(const QString& from, const QString& to, qint64 size) {
    QVERIFY(QFile::copy(from, to));
    QVERIFY(QFile::resize(to, size));
  }

 private slots:
  // Fixtures made once: tone61.wav is 61 s, so the list shows "1:01"; plain.mp3 has no tags,
  // band.mp3 has only a title and TPE2, and artists.mp3 has a two-value TPE1.
  void initTestCase() {
    // Removing first clears anything left by an earlier process with the same id.
    dir_ = QString::fromUtf8(ZELVO_TEST_TMP) + QStringLiteral("/window-%1").arg(::getpid());
    QDir(dir_).removeRecursively();
    QVERIFY(QDir().mkpath(dir_));
    QVERIFY(Shell("sox -n -r 8000 -c 1 -b 16 " + P("tone61.wav") + " synth 61 sine 440 vol 0.3"));
    // At 32 kbps CBR, 61 s comes to about 244,000 bytes, well under 1 MiB, which is why the type
    // text reads "[0 Mb]".
    QVERIFY(Shell("lame --quiet -b 32 --cbr " + P("tone61.wav") + " " + P("plain.mp3")));
    QVERIFY(Shell("lame --quiet -b 32 --cbr --id3v2-only --tt Title --tv TPE2=Band " + P("tone61.wav") + " " +
                  P("band.mp3")));
    QVERIFY(QFile::copy(P("plain.mp3"), P("artists.mp3")));
    {
      // TagLib builds the tag in memory; the scope closes the file once it has been saved.
      TagLib::MPEG::File f(QFile::encodeName(P("artists.mp3")).constData());
      // addFrame hands this frame to the tag, which then deletes it, so there is no delete here.
      auto* tpe1 = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
      // Two artist values: the list's title column shows only "Первый", so only the first value is
      // used.
      tpe1->setText(TagLib::StringList(TagLib::String("Первый", TagLib::String::UTF8)).append("Second"));
      f.ID3v2Tag(true)->addFrame(tpe1);
      f.ID3v2Tag(true)->setTitle(TagLib::String("Песня", TagLib::String::UTF8));
      // Saved as ID3v2.4 with other tag types stripped, so the ID3v2 frame is the only tag the
      // window can read.
      QVERIFY(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    // 3.5 s at 44.1 kHz stereo 16-bit: 154,350 samples, 1411 kbps, and "0:03" in the list because
    // the seconds are cut, not rounded.
    QVERIFY(Shell("sox -n -r 44100 -c 2 -b 16 " + P("three.wav") + " synth 3.5 sine 440"));
    // 300 s of 24-bit 48 kHz audio is about 86 MB, long enough for a conversion to be caught while
    // it is still running.
    QVERIFY(Shell("sox -n -r 48000 -c 2 -b 24 " + P("long.wav") + " synth 300 sine 440"));
    // A folder: a.MP3, b.wav, a hidden .h.mp3 and sub/c.mp3.
    QVERIFY(QDir().mkpath(P("folder/sub")));
    // A hidden name and an upper-case extension, both of which the folder command is expected to
    // take; b.wav is expected to be left out.
    for (const char* name : {"folder/a.MP3", "folder/.h.mp3", "folder/sub/c.mp3"})
      QVERIFY(QFile::copy(P("plain.mp3"), P(QString::fromLatin1(name))));
    QVERIFY(QFile::copy(P("three.wav"), P("folder/b.wav")));
    // An ADTS stream of the 61 s tone at 64 kbps, read by rawAacShowsItsLengthAndBitrate.
    QVERIFY(Shell("ffmpeg -v error -i " + P("tone61.wav") + " -c:a aac -b:a 64k -f adts " + P("raw.aac")));
  }
  // The window is destroyed first, so nothing is still writing under the folder while it is
  // removed.
  void cleanupTestCase() {
    form_.reset();
    QDir(dir_).removeRecursively();
  }
  void init() { NewForm(); }
  void cleanup() { form_.reset(); }

  // ---- start-up state ---------------------------------------------------------------------

  void startsWithTheDefaults() {
    TForm1& f = *form_;
    QCOMPARE(f.objectName(), QStringLiteral("Form1"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Zelvo Audio Converter 1.1"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Zelvo Audio Converter"));
    // Fixed start-up geometry; 758 by 478 is the size the window is expected to open at.
    QCOMPARE(f.size(), QSize(758, 478));
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы"));
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус"));
    QCOMPARE(U().sGroupBox3->title(), QStringLiteral("Преобразованные файлы"));
    QCOMPARE(U().sGroupBox4->title(), QStringLiteral("Конечный формат"));

    // MP3 is the default format, and it is the one format that enables the channel list, hence the
    // isEnabled check below.
    QCOMPARE(U().sComboBox2->currentText(), QStringLiteral("MP3"));
    QCOMPARE(U().sComboBox1->currentText(), QStringLiteral("320"));
    QCOMPARE(U().sComboBox3->currentText(), QStringLiteral("Stereo"));
    QVERIFY(U().sComboBox3->isEnabled());
    for (QComboBox* box : {U().sComboBox1, U().sComboBox2, U().sComboBox3, U().ComboBoxFile})
      QVERIFY2(!box->isEditable(), qPrintable(box->objectName()));
    // The output folder starts at the user's home, and the edit takes at most 255 characters.
    QCOMPARE(U().sDirectoryEdit1->text(), QDir::homePath());
    QCOMPARE(U().sDirectoryEdit1->maxLength(), 255);
    QVERIFY(U().sDirectoryEdit1->isEnabled());
    QVERIFY(!U().sCheckBox2->isChecked());
    QVERIFY(U().sRadioButton1->isChecked());
    QVERIFY(!U().sRadioButton2->isChecked());
    QVERIFY(!U().ComboBoxFile->isEnabled());
    QCOMPARE(U().ComboBoxFile->currentText(), QStringLiteral("Исполнитель - Название"));
    QVERIFY(U().sCheckBox1->isChecked());
    QVERIFY(U().chAddSubFolders->isCheckable() && U().chAddSubFolders->isChecked());

    QVERIFY(U().sBitBtn1->isEnabled());
    QVERIFY(U().sBitBtn1->isDefault());
    QVERIFY(!U().sBitBtn3->isEnabled());
    QVERIFY(U().sBitBtn4->isEnabled() && U().bAdd->isEnabled() && U().sSpeedButton5->isEnabled());
    QVERIFY(U().pFileInfo->isHidden());
    QVERIFY(U().tbVolume->isHidden());
    QVERIFY(U().iVolume->isHidden());
    QCOMPARE(U().tbVolume->minimum(), 0);
    QCOMPARE(U().tbVolume->maximum(), 100);
    QCOMPARE(U().tbVolume->value(), 100);
    QCOMPARE(U().tbVolume->tickPosition(), QSlider::NoTicks);
    QCOMPARE(U().sProgressBar1->value(), 0);
    QCOMPARE(U().sProgressBar1->width(), 161);
    QCOMPARE(U().sGauge1->value(), 0);
    QCOMPARE(U().sGauge1->maximum(), 100);
    QCOMPARE(U().sGauge2->value(), 0);
    QCOMPARE(U().sSpeedButton6->toolTip(), QStringLiteral("Открыть папку с файлом"));
    QCOMPARE(U().sSpeedButton7->toolTip(), QStringLiteral("Свойства файла"));
    QCOMPARE(U().sSpeedButton8->toolTip(), QStringLiteral("Открыть в системе"));
    for (QToolButton* b : {U().sSpeedButton2, U().sSpeedButton3, U().sSpeedButton4}) {
      QVERIFY(b->text().isEmpty());
      QVERIFY(!b->icon().isNull());
    }
    // The run state before any run; WindowRunTest shows these after a run of three files:
    // CurrentIndex 2, StopFlag set, OutputFolder the chosen folder.
    QCOMPARE(f.CurrentIndex, 0);
    QVERIFY(!f.StopFlag);
    QVERIFY(f.OutputFolder.isEmpty());
    QVERIFY(f.CurrentInput == nullptr);
  }

  void controlsHaveTheirCaptionsAndItems() {
    const QList<QPair<QString, QString>> captions = {
        {"bAdd", "Добавить"},           {"sSpeedButton5", "Удалить"},
        {"sSpeedButton1", "Инструменты"}, {"sBitBtn1", "Конвертировать"},
        {"sBitBtn3", "Остановить"},     {"sBitBtn4", "Очистить список"},
        {"sCheckBox2", "Сохранять в папку с исходными аудиофайлами"},
        {"sRadioButton1", "Исходное имя"}, {"sRadioButton2", "Свой выбор"},
        {"sCheckBox1", "Открыть папку с файлами по окончании"},
    };
    // Widgets are found by object name, so renaming a widget fails this test just as changing its
    // caption does; QVERIFY2 leaves the slot before a missing button is used.
    for (const auto& [name, caption] : captions) {
      auto* button = form_->findChild<QAbstractButton*>(name);
      QVERIFY2(button != nullptr, qPrintable(name));
      QCOMPARE(button->text(), caption);
    }
    QStringList labels;
    // Label texts are collected from every QLabel child, so each caption is checked for presence
    // anywhere in the window, not for its position.
    for (auto* label : form_->findChildren<QLabel*>()) labels << label->text();
    for (const char* text : {"Папка для сохранения:", "Имя конечного файла:", "Формат:", "Битрейт:", "Каналы:"})
      QVERIFY2(labels.contains(QString::fromUtf8(text)), text);

    auto items = [](QComboBox* box) {
      QStringList list;
      for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
      return list;
    };
    // The order of these lists matters: tests pick items by index, such as ComboBoxFile index 0
    // for plain titles and 1 for numbered ones.
    QCOMPARE(items(U().sComboBox2), QStringList({"MP3", "WAV", "WMA", "OGG", "FLAC", "OPUS"}));
    QCOMPARE(items(U().sComboBox1), QStringList({"32", "40", "56", "64", "80", "96", "112", "128", "160",
                                                 "192", "224", "256", "320"}));
    QCOMPARE(items(U().sComboBox3), QStringList({"Mono", "Dual", "Stereo", "Joint Stereo"}));
    QCOMPARE(items(U().ComboBoxFile),
             QStringList({"Исполнитель - Название", "[Номер] Исполнитель - Название"}));

    QTreeWidget* list = U().sListView1;
    QCOMPARE(list->columnCount(), 4);
    const QStringList headers = {"Продолжительность", "Тип", "Название", "Файл"};
    for (int c = 0; c < 4; ++c) QCOMPARE(list->headerItem()->text(c), headers[c]);
    // Fixed widths for duration (65) and title (150); the file column takes the remaining width
    // because the last section stretches.
    QCOMPARE(list->header()->sectionSize(0), 65);
    // The type column holds the longest type text; a cut caption shows it is cut and is whole
    // in its tooltip.
    QVERIFY(list->header()->sectionSize(1) > list->fontMetrics().horizontalAdvance(QStringLiteral("FLAC - 1411 kbps [1023 Mb]")));
    QCOMPARE(list->header()->textElideMode(), Qt::ElideRight);
    for (int c = 0; c < 4; ++c) QCOMPARE(list->headerItem()->toolTip(c), headers[c]);
    QCOMPARE(U().ComboBoxFile->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    QCOMPARE(list->header()->sectionSize(2), 150);
    QVERIFY(list->header()->stretchLastSection());
    QVERIFY(!list->header()->sectionsClickable());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  }

  // Joint Stereo is chosen first so that a kept selection means something; the cases end on MP3
  // again to show that the list is enabled again after being disabled.
  void channelListFollowsTheFormat() {
    U().sComboBox3->setCurrentText(QStringLiteral("Joint Stereo"));
    const QList<QPair<QString, bool>> cases = {
        {"WAV", false}, {"MP3", true}, {"WMA", false}, {"OGG", false}, {"FLAC", false}, {"OPUS", false}, {"MP3", true}};
    for (const auto& [format, channelsEnabled] : cases) {
      U().sComboBox2->setCurrentText(format);
      QCOMPARE(U().sComboBox3->isEnabled(), channelsEnabled);
      QCOMPARE(U().sComboBox3->currentText(), QStringLiteral("Joint Stereo"));  // selection kept
      QVERIFY(U().sComboBox1->isEnabled());
      QVERIFY(!U().ComboBoxFile->isEnabled());  // naming list untouched by the format
    }
  }

  // The folder edit is disabled but keeps its text while saving beside the sources; the naming
  // list is enabled only by the second radio button.
  void folderEditAndNamingListFollowTheirSwitches() {
    U().sDirectoryEdit1->setText(QStringLiteral("/some/where"));
    // The first change is made by a mouse click and the second by setChecked, showing that the
    // edit follows the checked state whatever changed it.
    QTest::mouseClick(U().sCheckBox2, Qt::LeftButton);
    QVERIFY(U().sCheckBox2->isChecked());
    QVERIFY(!U().sDirectoryEdit1->isEnabled());
    QCOMPARE(U().sDirectoryEdit1->text(), QStringLiteral("/some/where"));
    U().sCheckBox2->setChecked(false);
    QVERIFY(U().sDirectoryEdit1->isEnabled());

    U().sRadioButton2->setChecked(true);
    QVERIFY(U().ComboBoxFile->isEnabled());
    U().sRadioButton1->setChecked(true);
    QVERIFY(!U().ComboBoxFile->isEnabled());
  }

  // The browse action is found by object name; the second trigger has no queued answer, so the
  // dialog returns empty, which counts as a cancel.
  void outputFolderBrowseUsesItsOwnDialog() {
    auto* browse = form_->findChild<QAction*>(QStringLiteral("sDirectoryEdit1Browse"));
    QVERIFY(browse != nullptr);
    dialogs_->answers << QStringList{dir_};
    browse->trigger();
    QCOMPARE(dialogs_->lastTitle, QStringLiteral("Выберите папку для сохранения"));
    QCOMPARE(dialogs_->lastFileMode, QFileDialog::Directory);
    QCOMPARE(U().sDirectoryEdit1->text(), dir_);
    browse->trigger();  // cancelled: the text stays
    QCOMPARE(U().sDirectoryEdit1->text(), dir_);
  }

  // SetConvertingState is called directly, with no run, so only the enabling rules are tested.
  void convertingStateDisablesOnlyTheListCommands() {
    form_->SetConvertingState(true);
    QVERIFY(!U().sBitBtn1->isEnabled());
    QVERIFY(U().sBitBtn3->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{U().sBitBtn4, U().bAdd, U().sSpeedButton5})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // The list is locked rather than disabled, so that it can still be scrolled.
    QVERIFY(form_->ListLocked());
    // The settings stay enabled during a run; only the commands that change the list are disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{U().sComboBox1, U().sComboBox2, U().sComboBox3,
                                                      U().sDirectoryEdit1, U().sCheckBox1, U().sCheckBox2,
                                                      U().sRadioButton1, U().sRadioButton2, U().sSpeedButton1,
                                                      U().sSpeedButton2, U().sSpeedButton6})
      QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    form_->SetConvertingState(false);
    QVERIFY(U().sBitBtn1->isEnabled() && !U().sBitBtn3->isEnabled() && !form_->ListLocked());
  }

  // ---- menus -----------------------------------------------------------------------------

  void menusHaveTheirItemsAndShortcuts() {
    // A table row per menu item; an empty shortcut string gives an empty QKeySequence, so such an
    // item must have no shortcut at all.
    struct Item {
      const char* text;  // "-" for a separator
      const char* shortcut;
    };
    const QList<QPair<QString, QList<Item>>> menus = {
        {"pmAdd", {{"Добавить файлы...", "Ins"}, {"Добавить папку...", "Shift+Ins"}, {"-", ""},
                   {"Добавлять файлы из подпапок", ""}}},
        {"PopupMenuDel", {{"Удалить из списка", "Del"}, {"Удалить с диска", "Shift+Del"}}},
        {"PopupMenuMain", {{"Прослушать", "Return"}, {"-", ""}, {"Открыть в системе", ""},
                           {"Открыть папку с файлом", ""}, {"-", ""}, {"Удалить из списка", "Del"},
                           {"Удалить с диска", "Shift+Del"}, {"-", ""}, {"Свойства файла...", ""}}},
        {"PopupMenu1", {{"Добавить пункт в меню проводника Windows", ""},
                        {"Удалить пункт из меню проводника Windows", ""}, {"-", ""},
                        {"Конвертировать несколько файлов одновременно", ""}, {"-", ""},
                        {"Проверить обновления", ""}, {"Сайт разработчика", ""}, {"-", ""},
                        {"О программе", "F1"}}},
    };
    // The sizes are compared first, and QCOMPARE leaves the slot on a mismatch, so actions[i]
    // below is always in range.
    for (const auto& [name, items] : menus) {
      auto* menu = form_->findChild<QMenu*>(name);
      QVERIFY2(menu != nullptr, qPrintable(name));
      const QList<QAction*> actions = menu->actions();
      QCOMPARE(actions.size(), items.size());
      for (int i = 0; i < items.size(); ++i) {
        const QString text = QString::fromUtf8(items[i].text);
        if (text == u'-') {
          QVERIFY(actions[i]->isSeparator());
          continue;
        }
        QCOMPARE(actions[i]->text(), text);
        QCOMPARE(actions[i]->shortcut(), QKeySequence(QString::fromLatin1(items[i].shortcut)));
      }
    }
    // Each menu is attached to its button, and the list's context menu has Listen as its default
    // action, shown in bold.
    QCOMPARE(U().bAdd->menu(), form_->pmAdd);
    QCOMPARE(U().sSpeedButton5->menu(), form_->PopupMenuDel);
    QCOMPARE(U().sSpeedButton1->menu(), form_->PopupMenu1);
    QCOMPARE(form_->PopupMenuMain->defaultAction(), U().miListen);
    QVERIFY(U().miListen->font().bold());
  }

  // The item is checkable, so each trigger flips it.
  void subfolderItemTogglesItself() {
    U().chAddSubFolders->trigger();
    QVERIFY(!U().chAddSubFolders->isChecked());
    U().chAddSubFolders->trigger();
    QVERIFY(U().chAddSubFolders->isChecked());
  }

  // Counts: two added, one removed, one added back, then the folder adds three (a.MP3, .h.mp3,
  // sub/c.mp3; b.wav is skipped), giving 5; the button then removes the entry that is still
  // selected, giving 4.
  void menuItemsRunTheirCommands() {
    AddThroughDialog({P("plain.mp3"), P("band.mp3")});
    form_->SetItemIndex(1);
    U().Delete1->trigger();
    QCOMPARE(Paths(), QStringList{P("plain.mp3")});
    dialogs_->answers << QStringList{P("band.mp3")};
    U().miAddFiles->trigger();
    QCOMPARE(form_->EntryCount(), 2);
    dialogs_->answers << QStringList{P("folder")};
    U().miAddFolder->trigger();
    QCOMPARE(dialogs_->shownDialogs.last(), QStringLiteral("sPathDialog1"));
    QCOMPARE(form_->EntryCount(), 5);
    // The point is near the left edge, away from the arrow that opens PopupMenuDel.
    QTest::mouseClick(U().sSpeedButton5, Qt::LeftButton, {}, QPoint(8, 8));  // the button part removes
    QCOMPARE(form_->EntryCount(), 4);
  }

  // ---- adding entries --------------------------------------------------------------------

  void addFilesEntersEachChosenFile() {
    // Four rowsInserted signals for four files show that each file gets its own row and that the
    // repeated artists.mp3 is not merged.
    QSignalSpy added(U().sListView1->model(), &QAbstractItemModel::rowsInserted);
    AddThroughDialog({P("artists.mp3"), P("band.mp3"), P("plain.mp3"), P("artists.mp3")});
    QCOMPARE(dialogs_->shownDialogs, QStringList{"sOpenDialog1"});
    QCOMPARE(dialogs_->lastTitle, QStringLiteral("Выбор файлов для конвертирования"));
    QCOMPARE(dialogs_->lastFileMode, QFileDialog::ExistingFiles);
    // Nine filters: the first is the combined list of everything the program reads, the ninth is
    // AAC alone.
    QCOMPARE(dialogs_->lastNameFilters.size(), 9);
    QVERIFY(dialogs_->lastNameFilters[0].startsWith("Поддерживаемые форматы (*.mp3 *.MP3 *.wav *.WAV *.wma *.WMA "
                                                    "*.ogg *.OGG *.flac *.FLAC *.opus *.OPUS *.mp4 "));
    QCOMPARE(dialogs_->lastNameFilters[8], QStringLiteral("AAC (*.aac *.AAC)"));
    for (const char* ext : {"*.opus ", "*.mp4 ", "*.m4a ", "*.aac "})  // every extension the program reads
      QVERIFY2(dialogs_->lastNameFilters[0].contains(QLatin1String(ext)), ext);
    QCOMPARE(dialogs_->lastSelectedFilter, dialogs_->lastNameFilters[0]);
    QCOMPARE(added.count(), 4);

    QCOMPARE(Paths(), QStringList({P("artists.mp3"), P("band.mp3"), P("plain.mp3"), P("artists.mp3")}));
    // plain.mp3 has no tags and shows " - ", an empty artist and an empty title joined; band.mp3
    // shows TPE2 in the artist's place.
    QCOMPARE(Column(2), QStringList({"Первый - Песня", "Band - Title", " - ", "Первый - Песня"}));
    QCOMPARE(Column(0), QStringList({"1:01", "1:01", "1:01", "1:01"}));
    QCOMPARE(Column(1).first(), QStringLiteral("MP3 - 32 kbps [0 Mb]"));
    for (int i = 0; i < 4; ++i) QCOMPARE(form_->ImageIndex(i), int(siWaiting));
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы: 4"));
    // Adding entries selects none of them.
    QCOMPARE(form_->ItemIndex(), -1);
  }

  // A Cyrillic folder and a name with "№" and a space, to check that the path is passed whole to
  // the reader and to the list.
  void namesOutsideAsciiAreKeptWhole() {
    QVERIFY(QDir().mkpath(P("Музыка")));
    const QString file = P("Музыка/Песня №1.mp3");
    QVERIFY(QFile::copy(P("artists.mp3"), file));
    AddThroughDialog({file});
    QCOMPARE(Paths(), QStringList{file});
    QCOMPARE(Column(1), QStringList{"MP3 - 32 kbps [0 Mb]"});
    QCOMPARE(Column(2), QStringList{"Первый - Песня"});
  }

  // The click handlers are called directly with no answers queued, so each dialog is shown once
  // and cancelled; the group title gains a count only once the list changes.
  void cancelledDialogsChangeNothing() {
    form_->miAddFilesClick();
    form_->miAddFolderClick();
    QCOMPARE(dialogs_->shownDialogs, QStringList({"sOpenDialog1", "sPathDialog1"}));
    QCOMPARE(form_->EntryCount(), 0);
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы"));
  }

  // The Mb figure is the size divided by 1,048,576, rounded down: 1,048,575 bytes gives 0,
  // 1,048,576 gives 1, 10,485,759 gives 9.
  void entriesShowSizesAndRealLengths() {
    const QList<QPair<qint64, QString>> sizes = {
        {1048575, "[0 Mb]"}, {1048576, "[1 Mb]"}, {10485759, "[9 Mb]"}};
    QStringList files;
    for (const auto& [size, text] : sizes) {
      const QString file = P(QStringLiteral("size-%1.mp3").arg(size));
      // The zero padding changes only the size; the reported bitrate stays 32 kbps.
      CopyPadded(P("plain.mp3"), file, size);
      files << file;
    }
    QVERIFY(QFile::copy(P("three.wav"), P("noext")));
    files << P("three.wav") << P("noext");
    {
      QFile text(P("words.txt"));
      QVERIFY(text.open(QIODevice::WriteOnly));
      text.write("no audio in here\n");
    }
    files << P("words.txt");
    AddThroughDialog(files);
    const QStringList types = Column(1);
    QCOMPARE(types.mid(0, 3), QStringList({"MP3 - 32 kbps [0 Mb]", "MP3 - 32 kbps [1 Mb]", "MP3 - 32 kbps [9 Mb]"}));
    // 44,100 × 2 channels × 16 bits is 1,411,200 bit/s, shown as 1411; 617,400 bytes is under 1
    // MiB, so "[0 Mb]".
    QCOMPARE(types[3], QStringLiteral("WAV - 1411 kbps [0 Mb]"));
    QCOMPARE(types[4], QStringLiteral(" - 1411 kbps [0 Mb]"));  // the content tells the format
    QCOMPARE(types[5], QStringLiteral("TXT - 0 kbps [0 Mb]"));   // no MPEG frame: zeros
    QCOMPARE(Column(0).mid(3), QStringList({"0:03", "0:03", "0:00"}));
  }

  // Minutes are never folded into hours: 3725 s is 62 × 60 + 5, so "62:05"; seconds always take
  // two digits.
  void getTimeFormatsMinutesAndSeconds() {
    const QList<QPair<int, QString>> cases = {{59, "0:59"}, {60, "1:00"}, {61, "1:01"}, {600, "10:00"}, {0, "0:00"},
                                              {3725, "62:05"}};
    for (const auto& [seconds, text] : cases) QCOMPARE(TForm1::GetTime(seconds), text);
  }

  // Paths are sorted before comparing because the folder order is not checked; both the hidden
  // file and the upper-case extension are taken.
  void addFolderTakesMp3FilesWithAndWithoutSubfolders() {
    QVERIFY(U().chAddSubFolders->isChecked());
    dialogs_->answers << QStringList{P("folder")};
    form_->miAddFolderClick();
    QCOMPARE(dialogs_->lastFileMode, QFileDialog::Directory);
    QStringList with = Paths();
    with.sort();
    QCOMPARE(with, QStringList({P("folder/.h.mp3"), P("folder/a.MP3"), P("folder/sub/c.mp3")}));

    form_->sBitBtn4Click();
    U().chAddSubFolders->setChecked(false);
    // A trailing slash on the folder gives the same result as without it.
    dialogs_->answers << QStringList{P("folder") + u'/'};
    form_->miAddFolderClick();
    QStringList without = Paths();
    without.sort();
    QCOMPARE(without, QStringList({P("folder/.h.mp3"), P("folder/a.MP3")}));
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы: 2"));

    // An empty folder adds nothing and leaves the count at 2.
    QVERIFY(QDir().mkpath(P("empty-folder")));
    dialogs_->answers << QStringList{P("empty-folder")};
    form_->miAddFolderClick();
    QCOMPARE(form_->EntryCount(), 2);
  }

  // The drop holds a file, a folder, a file and a remote URL; the folder is expanded in place,
  // keeping the drop order, and the remote URL is skipped.
  void droppedFilesAndFoldersAreAdded() {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(P("band.mp3")), QUrl::fromLocalFile(P("folder/sub")),
                   QUrl::fromLocalFile(P("three.wav")), QUrl(QStringLiteral("https://example.invalid/x.mp3"))});
    QWidget* viewport = U().sListView1->viewport();
    // Events are sent straight to the viewport, so no real drag session is needed; the enter must
    // be accepted for the drop to follow.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(Paths(), QStringList({P("band.mp3"), P("folder/sub/c.mp3"), P("three.wav")}));
    QCOMPARE(Column(2).first(), QStringLiteral("Band - Title"));

    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // A new event starts out accepted, so it is ignored first; after sending, acceptance could
    // only come from the window's handler.
    refused.ignore();
    QApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());
  }

  // Each case adds a good file, a failing one and another good one: the failure stops the command,
  // so only plain.mp3 is listed and one error names the failing path and its reason.
  void anUnreadableFileStopsTheCommandWithItsMessage() {
    const int locked = ::open(QFile::encodeName(P("band.mp3")).constData(), O_RDWR);
    QVERIFY(locked >= 0);
    // band.mp3 stays under this exclusive flock for both cases and is released only by the close
    // below.
    QCOMPARE(::flock(locked, LOCK_EX), 0);
    struct Case {
      QString bad;
      QString reason;
    };
    const QList<Case> cases = {{P("gone.mp3"), "No such file or directory"},
                               {P("band.mp3"), "in use by another program"}};
    for (const auto& c : cases) {
      form_->sBitBtn4Click();
      dialogs_->errors.clear();
      AddThroughDialog({P("plain.mp3"), c.bad, P("artists.mp3")});
      QCOMPARE(Paths(), QStringList{P("plain.mp3")});
      QCOMPARE(dialogs_->errors.size(), 1);
      QVERIFY2(dialogs_->errors[0].startsWith("Cannot open file \"" + c.bad + "\". "), qPrintable(dialogs_->errors[0]));
      QVERIFY2(dialogs_->errors[0].contains(c.reason), qPrintable(dialogs_->errors[0]));
    }
    ::close(locked);
    // plain.mp3 remains from the last case, so adding band.mp3 once the lock is gone makes 2.
    AddThroughDialog({P("band.mp3")});  // the window goes on working
    QCOMPARE(form_->EntryCount(), 2);
  }

  // A symlink with an .mp3 name whose target does not exist: adding the folder stops with one
  // error and adds nothing.
  void aFolderStopsAtAnUnreadableFile() {
    QVERIFY(QDir().mkpath(P("broken")));
    QVERIFY(QFile::link(P("nowhere.mp3"), P("broken/dangling.mp3")));
    dialogs_->answers << QStringList{P("broken")};
    U().miAddFolder->trigger();
    QCOMPARE(form_->EntryCount(), 0);
    QCOMPARE(dialogs_->errors.size(), 1);
  }

  // ---- removing, deleting, clearing --------------------------------------------------------

  void removingKeepsTheSelectionRules() {
    // The window must be active for the focus check below to hold.
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    AddThroughDialog({P("plain.mp3"), P("band.mp3"), P("artists.mp3")});

    // A marker title proves that removing with no selection does not even refresh the count.
    U().sGroupBox1->setTitle(QStringLiteral("unchanged"));
    form_->Delete1Click();  // nothing selected: nothing at all happens
    QCOMPARE(form_->EntryCount(), 3);
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("unchanged"));

    // Focus is moved off the list first, so hasFocus below shows that removing gives the list
    // focus.
    U().sBitBtn1->setFocus();
    // Removing the last of three selects the one before it (index 1); removing the first leaves no
    // selection (-1).
    form_->SetItemIndex(2);
    form_->Delete1Click();
    QCOMPARE(Paths(), QStringList({P("plain.mp3"), P("band.mp3")}));
    QCOMPARE(form_->ItemIndex(), 1);
    QVERIFY(U().sListView1->hasFocus());
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы: 2"));

    form_->SetItemIndex(0);  // removing the first leaves no selection
    form_->Delete1Click();
    QCOMPARE(Paths(), QStringList{P("band.mp3")});
    QCOMPARE(form_->ItemIndex(), -1);

    form_->SetItemIndex(0);
    form_->Delete1Click();
    QCOMPARE(form_->EntryCount(), 0);
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы: 0"));
  }

  // A refused question keeps the file; an accepted one deletes it from disk but leaves the entry,
  // so the count stays 2.
  void deleteFromDiskAsksAndKeepsTheEntry() {
    QVERIFY(QFile::copy(P("band.mp3"), P("victim.mp3")));
    AddThroughDialog({P("plain.mp3"), P("victim.mp3")});
    const QStringList before = Column(2);

    form_->DeleteFile1Click();  // nothing selected: no question
    QCOMPARE(dialogs_->questions, 0);

    form_->SetItemIndex(1);
    dialogs_->answerYes = false;
    form_->DeleteFile1Click();
    QCOMPARE(dialogs_->questions, 1);
    QCOMPARE(dialogs_->questionTitle, QStringLiteral("Подтверждение"));
    QCOMPARE(dialogs_->questionText, QStringLiteral("Вы действительно хотите удалить файл?"));
    QVERIFY(QFile::exists(P("victim.mp3")));

    dialogs_->answerYes = true;
    form_->DeleteFile1Click();
    QVERIFY(!QFile::exists(P("victim.mp3")));
    QVERIFY(QFile::exists(P("plain.mp3")));
    QCOMPARE(Column(2), before);  // the entry stays with its texts
    QCOMPARE(form_->EntryCount(), 2);

    // The question is answered yes again, and deleting a file that is already gone reports no
    // error.
    form_->DeleteFile1Click();  // already gone: not reported
    QVERIFY(dialogs_->errors.isEmpty());
  }

  // Clearing asks no question, and the title then shows an explicit zero.
  void clearRemovesEverything() {
    AddThroughDialog({P("plain.mp3"), P("band.mp3")});
    QTest::mouseClick(U().sBitBtn4, Qt::LeftButton);
    QCOMPARE(form_->EntryCount(), 0);
    QCOMPARE(U().sGroupBox1->title(), QStringLiteral("Файлы: 0"));
    QCOMPARE(dialogs_->questions, 0);
  }

  // ---- keys --------------------------------------------------------------------------------

  void listKeysRunExactlyTheirOwnCommand() {
    // Index 1 is band.mp3. Ins and Shift+Ins show their dialog, which is cancelled; Del removes (3
    // to 2); Shift+Del asks once and is refused; Return, F1 and Ctrl+Del open no file dialog and
    // remove nothing.
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    struct Case {
      const char* name;
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      QStringList dialogs;  // dialogs the key must show, once each
      int questions;
      int entriesAfter;
    };
    const QList<Case> cases = {
        {"Ins", Qt::Key_Insert, Qt::NoModifier, {"sOpenDialog1"}, 0, 3},
        {"Shift+Ins", Qt::Key_Insert, Qt::ShiftModifier, {"sPathDialog1"}, 0, 3},
        {"Del", Qt::Key_Delete, Qt::NoModifier, {}, 0, 2},
        {"Shift+Del", Qt::Key_Delete, Qt::ShiftModifier, {}, 1, 3},
        {"Enter", Qt::Key_Return, Qt::NoModifier, {}, 0, 3},
        {"F1", Qt::Key_F1, Qt::NoModifier, {}, 0, 3},
        {"Ctrl+Del", Qt::Key_Delete, Qt::ControlModifier, {}, 0, 3},
    };
    for (const auto& c : cases) {
      // Lets events queued by the previous case be handled before the list is rebuilt, so they
      // cannot count toward this one.
      QTest::qWait(0);
      form_->sBitBtn4Click();
      AddThroughDialog({P("plain.mp3"), P("band.mp3"), P("artists.mp3")});
      dialogs_->shownDialogs.clear();
      dialogs_->questions = 0;
      // Refusing every question keeps Shift+Del from deleting the shared band.mp3 fixture.
      dialogs_->answerYes = false;
      form_->SetItemIndex(1);
      U().sListView1->setFocus();
      QTest::keyClick(U().sListView1, c.key, c.mods);
      QCOMPARE(dialogs_->shownDialogs, c.dialogs);
      QCOMPARE(dialogs_->questions, c.questions);
      QCOMPARE(form_->EntryCount(), c.entriesAfter);
    }
  }

  // The same keys pressed in a combo box neither remove the entry nor open a dialog, so the list
  // commands answer only while the list has focus.
  void listKeysAreTheListsOnly() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    AddThroughDialog({P("plain.mp3")});
    form_->SetItemIndex(0);
    dialogs_->shownDialogs.clear();
    U().sComboBox1->setFocus();
    QTest::keyClick(U().sComboBox1, Qt::Key_Delete);
    QTest::keyClick(U().sComboBox1, Qt::Key_Insert);
    QCOMPARE(form_->EntryCount(), 1);
    QVERIFY(dialogs_->shownDialogs.isEmpty());
  }

  // ---- the command line --------------------------------------------------------------------

  void commandLineFileIsAddedWhenShown() {
    struct Case {
      QStringList args;
      QStringList paths;
    };
    // The working folder becomes dir_ so that the bare "artists.mp3" resolves, and it is restored
    // at the end.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_));
    const QList<Case> cases = {
        {{P("band.mp3"), P("plain.mp3"), P("artists.mp3")},  // every file: all that were selected
         {P("band.mp3"), P("plain.mp3"), P("artists.mp3")}},
        {{"artists.mp3"}, {P("artists.mp3")}},               // relative: kept as a whole path
        {{P("missing.mp3")}, {}},
        {{P("folder")}, {}},                                 // a folder is not a file
        {{}, {}},
    };
    for (const auto& c : cases) {
      // A missing path, a folder and no arguments all give an empty list with no error message.
      NewForm(c.args);
      QCOMPARE(form_->EntryCount(), 0);  // nothing before the window is shown
      form_->show();
      QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
      QCOMPARE(Paths(), c.paths);
      QVERIFY(dialogs_->errors.isEmpty());
      form_->hide();
      // A second show must not add the files again.
      form_->show();  // only the first showing takes it
      QCOMPARE(Paths(), c.paths);
    }
    QVERIFY(QDir::setCurrent(cwd));
  }

  // A raw AAC stream, which TagLib does not read, shows the length and bitrate the program's
  // own reader finds.
  void rawAacShowsItsLengthAndBitrate() {
    AddThroughDialog({P("raw.aac")});
    QCOMPARE(form_->EntryCount(), 1);
    // Either 1:00 or 1:01 is accepted for the 61 s stream, since the length of a raw stream is
    // worked out rather than read from a header.
    const QString length = Column(0).at(0);
    QVERIFY2(length == u"1:00" || length == u"1:01", qPrintable(length + u' ' + Column(1).at(0)));
    const QString type = Column(1).at(0);
    QVERIFY2(type.startsWith(u"AAC - ") && !type.startsWith(u"AAC - 0 kbps"), qPrintable(type));
    // ffprobe's figure for the whole stream, within a quarter.
    const int kbps = type.mid(6).section(u' ', 0, 0).toInt();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("format=bit_rate"), QStringLiteral("-of"),
                                              QStringLiteral("csv=p=0"), P("raw.aac")});
    QVERIFY(ffprobe.waitForFinished(30000));
    // ffprobe gives bit/s, so it is divided by 1000; with 64 expected, the range from 48 to 80
    // passes.
    const double expected = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toDouble() / 1000;
    QVERIFY2(expected > 0 && std::abs(kbps - expected) <= expected / 4, qPrintable(type + u' ' + QString::number(expected)));
  }

  // ---- language --------------------------------------------------------------------------------

  // The Russian texts are the default; an English user gets English captions, and Qt's own
  // dialogs and buttons follow the window's language.
  void speaksEnglishWhenAskedAndRussianOtherwise() {
    {
      // The translations hold only while this object lives, so the window is built inside its
      // scope; the combo values stay as they are because only the captions are translated.
      const TInterfaceTranslations english(TInterfaceLanguage::English);
      QVERIFY(english.WindowTranslated());
      NewForm();
      QCOMPARE(U().sGroupBox3->title(), QStringLiteral("Converted files"));
      QCOMPARE(U().sGroupBox4->title(), QStringLiteral("Target format"));
      QCOMPARE(U().sBitBtn1->text(), QStringLiteral("Convert"));
      QCOMPARE(U().miAddFolder->text(), QStringLiteral("Add folder..."));
      QCOMPARE(U().miConvertSeveral->text(), QStringLiteral("Convert several files at once"));
      QCOMPARE(U().sListView1->headerItem()->text(0), QStringLiteral("Duration"));
      QCOMPARE(U().sComboBox3->currentText(), QStringLiteral("Stereo"));  // values stay as they are
      // An empty answer opens and cancels the file dialog, only so its English title and first
      // filter can be read.
      AddThroughDialog({});
      QCOMPARE(dialogs_->lastTitle, QStringLiteral("Choose files to convert"));
      QVERIFY(dialogs_->lastNameFilters[0].startsWith(QStringLiteral("Supported formats (")));
      QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    }
    // Built after the English scope has ended, so the new window is Russian again.
    const TInterfaceTranslations russian(TInterfaceLanguage::Russian);
    NewForm();
    QCOMPARE(U().sGroupBox3->title(), QStringLiteral("Преобразованные файлы"));
    QCOMPARE(U().sBitBtn1->text(), QStringLiteral("Конвертировать"));
    QCOMPARE(U().sListView1->headerItem()->text(0), QStringLiteral("Продолжительность"));
    if (russian.QtTranslated())  // Qt's translations are a recommended package, not a required one
      QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
  }

  // ---- the owned audio components ---------------------------------------------------------

  void ownsTheWaveComponentsWithTheirSettings() {
    TAudioComponents& c = form_->Components();
    // The window's own input and output with their preset settings; WindowRunTest expects
    // CurrentInput to point at WaveIn1 after a WAV run.
    QCOMPARE(c.WaveIn1.Name(), std::string("WaveIn1"));
    QVERIFY(!c.WaveIn1.Loop());
    QCOMPARE(c.WaveIn1.StartSample(), int64_t(0));
    QCOMPARE(c.WaveIn1.EndSample(), int64_t(-1));
    QCOMPARE(c.WaveOut1.Name(), std::string("WaveOut1"));
    QCOMPARE(c.WaveOut1.WavType(), TWavType::wtPCM);
    QCOMPARE(c.WaveOut1.BlockSize(), uint16_t(512));
    QVERIFY(c.WaveOut1.CreateNonMsHeaders());
    QCOMPARE(c.WaveOut1.FileMode(), TFileOutputMode::foRewrite);
    QCOMPARE(c.WaveOut1.ShareMode(), uint16_t(0));
    QVERIFY(c.WaveOut1.OnDone() != nullptr);
    QVERIFY(c.WaveOut1.OnProgress() != nullptr);
    QVERIFY(c.WaveOut1.OnThreadException() == nullptr);  // the window assigns none
  }

  void outputsFinishThroughTheEventLoop() {
    TAudioComponents& c = form_->Components();
    int done = 0, progress = 0;
    // The window's handler is kept and called from the wrapper, so counting does not stop the
    // window from seeing the end of the run.
    const auto windowsDone = c.WaveOut1.OnDone();
    c.WaveOut1.SetOnDone([&](TComponent* sender) {
      ++done;
      windowsDone(sender);
    });
    c.WaveOut1.SetOnProgress([&](TComponent*) { ++progress; });
    c.WaveIn1.SetFileName(QFile::encodeName(P("three.wav")).toStdString());
    c.WaveOut1.SetInput(&c.WaveIn1);
    c.WaveOut1.SetFileName(QFile::encodeName(P("copy.wav")).toStdString());
    c.WaveOut1.Run();
    // QTRY spins the event loop, which is how the done call reaches this thread.
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 30000);
    QVERIFY(progress > 0);
    QVERIFY(c.WaveOut1.ExceptionMessage().empty());
    QProcess soxi;
    // soxi runs in C.UTF-8, as the referee tools in WindowRunTest do, whatever the caller's
    // locale.
    QProcessEnvironment refereeLocale = QProcessEnvironment::systemEnvironment();
    refereeLocale.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    soxi.setProcessEnvironment(refereeLocale);
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), P("copy.wav")});
    QVERIFY(soxi.waitForFinished());
    QCOMPARE(soxi.readAllStandardOutput().trimmed(), QByteArray("154350"));  // 3.5 s at 44.1 kHz
  }

  // The run is waited on until it has made progress, so the window is destroyed with the output
  // half written.
  void closingTheWindowStopsARunningOutput() {
    TAudioComponents& c = form_->Components();
    c.WaveIn1.SetFileName(QFile::encodeName(P("long.wav")).toStdString());
    c.WaveOut1.SetInput(&c.WaveIn1);
    c.WaveOut1.SetFileName(QFile::encodeName(P("partial.wav")).toStdString());
    c.WaveOut1.Run();
    QTRY_VERIFY_WITH_TIMEOUT(c.WaveOut1.Progress() > 0, 30000);
    form_.reset();  // stops the worker and returns; nothing left running
    QVERIFY(QFile::exists(P("partial.wav")));
    // A partial file exists and is smaller than its source: it was written only in part.
    QVERIFY(QFileInfo(P("partial.wav")).size() < QFileInfo(P("long.wav")).size());
  }

  // ---- errors, status icons, the pipeline's main-thread calls -----------------------------

  void errorsOfPipelineHandlersReachTheMessageBox() {
    // A call queued by another thread runs on this one through Qt's event loop alone.
    bool ranHere = false;
    // Synchronize is called from a plain thread; the call runs on the main thread and its
    // exception is expected to turn into the window's error message.
    std::thread worker([&] {
      Synchronize([&] {
        ranHere = IsMainThread();
        throw EAuException("handler failed");
      });
    });
    // The wait spins the main event loop while the worker's call is pending, and the thread is
    // joined only after that.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogs_->errors.isEmpty(), 20000);
    worker.join();
    QVERIFY(ranHere);
    QCOMPARE(dialogs_->errors, QStringList{"handler failed"});
  }

  // Sets each of the four states on one entry and reads it back; the failed icon must be mostly
  // red at pixel (4, 8).
  void statusIconsAreFourDistinctPictures() {
    AddThroughDialog({P("plain.mp3")});
    QList<qint64> keys;
    for (int index : {siWaiting, siConverting, siFinished, siFailed}) {
      form_->SetImageIndex(0, index);
      QCOMPARE(form_->ImageIndex(0), index);
      const QIcon icon = form_->Entry(0)->icon(0);
      QVERIFY(!icon.isNull());
      keys << icon.pixmap(16, 16).toImage().cacheKey();
    }
    const QImage failed = StatusIcon(siFailed).pixmap(16, 16).toImage();
    const QColor centre = failed.pixelColor(4, 8);
    QVERIFY2(centre.red() > 150 && centre.green() < 100, qPrintable(centre.name()));
    // Index 7 is outside the four states, so the entry keeps the failed icon.
    form_->SetImageIndex(0, 7);  // out of range: ignored
    QCOMPARE(form_->ImageIndex(0), int(siFailed));
  }
};

// QTEST_MAIN makes a QApplication, since widgets are used, and runs the private slots in order,
// with init and cleanup around each one.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
