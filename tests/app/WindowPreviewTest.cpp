// The window's preview and shell actions on Qt's offscreen platform: the preview handlers
// drive the real player (SDL2's dummy driver plays in place of a sound card), the shell
// handlers a recording stand-in for the desktop, the menu entry a temporary XDG_DATA_HOME.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <unistd.h>

#include "AudioConverter.h"
#include "DesktopMenu.h"
#include "TestSupport.h"
#include "Translations.h"
#include "ui_AudioConverter.h"

using namespace zelvo;

namespace {

// This replaces the window's modal dialogs. Execute hands out queued answers in order and returns
// an empty list once they run out. AskYesNo answers no. Errors and messages are kept for the
// checks.
class FakeDialogs : public IFormDialogs {
 public:
  QList<QStringList> answers;
  QStringList errors;
  QList<QPair<QString, QString>> messages;  // title, text

  QStringList Execute(QFileDialog&) override { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }
  bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
  void ShowMessage(QWidget*, const QString& title, const QString& text) override { messages.append({title, text}); }
};

// Records the desktop requests; a file manager answers the properties request or not.
class RecordingShell : public IDesktopShell {
 public:
  QList<QUrl> opened;
  QStringList properties;
  bool fileManagerAnswers = true;

  void OpenUrl(const QUrl& url) override { opened << url; }
  // The return value lets a test choose whether a file manager answers, which decides if the
  // window falls back to its own properties message.
  bool ShowItemProperties(const QString& path) override {
    properties << path;
    return fileManagerAnswers;
  }
};

}  // namespace

// initTestCase writes the sound files once. init gives each test slot a new form with two
// 30-second tones added, and cleanup destroys it.
class WindowPreviewTest : public QObject {
  Q_OBJECT

 private:
  QString dir_;
  std::unique_ptr<TForm1> form_;
  // These point into objects the form owns after NewForm moves them in. They are valid only while
  // form_ lives, and NewForm sets them again.
  FakeDialogs* dialogs_ = nullptr;
  RecordingShell* shell_ = nullptr;

  QString P(const QString& name) const { return dir_ + u'/' + name; }
  Ui::TForm1& U() { return form_->ui(); }
  TMediaPlayer& Player() { return form_->WMP(); }
  void NewForm() {
    auto dialogs = std::make_unique<FakeDialogs>();
    auto shell = std::make_unique<RecordingShell>();
    dialogs_ = dialogs.get();
    shell_ = shell.get();
    // The old form is destroyed before the new one is built, so only one form and its player exist
    // at a time.
    form_.reset();
    form_ = std::make_unique<TForm1>(QStringList{}, std::move(dialogs), std::move(shell));
  }
  // The queued list becomes the answer to the file dialog that the add-files action opens through
  // FakeDialogs.
  void Add(const QStringList& files) {
    dialogs_->answers << files;
    U().miAddFiles->trigger();
  }
  // Both helpers require the three widgets to agree. A mixed state fails both, so one is not
  // simply the negation of the other.
  bool PreviewShown() { return !U().pFileInfo->isHidden() && !U().tbVolume->isHidden() && !U().iVolume->isHidden(); }
  bool PreviewHidden() { return U().pFileInfo->isHidden() && U().tbVolume->isHidden() && U().iVolume->isHidden(); }
  // This writes a stereo, 16-bit, 44100 Hz WAV file. For 30 s that is 44100 × 30 = 1323000 frames.
  void WriteTone(const QString& name, double seconds) {
    const testing::PcmFormat f{2, 16, 44100};
    const std::vector<uint8_t> pcm = testing::MakePcm(f, static_cast<int64_t>(f.rate * seconds));
    testing::WriteFileBytes(P(name).toStdString(), testing::PcmWav(2, 44100, 16, pcm));
  }

 private slots:
  void initTestCase() {
    dir_ = QString::fromUtf8(ZELVO_TEST_TMP) + QStringLiteral("/window-preview-%1").arg(::getpid());
    QDir(dir_).removeRecursively();
    QVERIFY(QDir().mkpath(dir_));
    WriteTone(QStringLiteral("first.wav"), 30);
    WriteTone(QStringLiteral("second tone.wav"), 30);
    // 3000 bytes with no WAV header give playerErrorsAreShown a file the player cannot play.
    testing::WriteFileBytes(P("garbage.wav").toStdString(), std::vector<uint8_t>(3000, 0x5a));
    // XDG_DATA_HOME is set before any form exists, so the menu entry test writes under the
    // temporary folder.
    qputenv("XDG_DATA_HOME", P("data").toUtf8());
  }
  void cleanupTestCase() {
    form_.reset();
    QDir(dir_).removeRecursively();
  }
  void init() {
    NewForm();
    Add({P("first.wav"), P("second tone.wav")});
    // Entry 0 is "first.wav" and entry 1 is "second tone.wav". Later tests pick entries by these
    // indexes.
    QCOMPARE(form_->EntryCount(), 2);
  }
  void cleanup() { form_.reset(); }

  // ---- the preview -------------------------------------------------------------------------

  // The play button, a double-click, "Прослушать" and Enter in the list all listen to the
  // selected entry: the bar's volume first, then the file, its title, the preview shown.
  void everyListenCommandPlaysTheSelectedEntry() {
    // Key clicks reach the list only in an active window.
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTreeWidget* list = U().sListView1;
    const QList<QPair<const char*, std::function<void()>>> triggers = {
        {"play button", [&] { QTest::mouseClick(U().sSpeedButton2, Qt::LeftButton); }},
        {"double-click", [&] { emit list->itemDoubleClicked(list->topLevelItem(1), 0); }},
        {"Прослушать", [&] { U().miListen->trigger(); }},
        {"Enter", [&] {
           list->setFocus();
           QTest::keyClick(list, Qt::Key_Return);
         }},
    };
    // The volume rises each round (10, 30, 50, 70), so each trigger must pass on the bar's current
    // value and not one left over from the round before.
    int volume = 10;
    for (const auto& [name, trigger] : triggers) {
      // Events still pending from the previous round are handled before the stop button resets the
      // preview.
      QTest::qWait(0);
      // Stopping hides the preview, so every round starts hidden and PreviewShown proves that the
      // trigger showed it.
      U().sSpeedButton4->click();
      QVERIFY2(PreviewHidden(), name);
      form_->SetItemIndex(1);
      {
        // With the bar's signals blocked, the player gets the volume only from the listen command
        // itself.
        const QSignalBlocker quiet(U().tbVolume);  // the bar moves without telling the player
        U().tbVolume->setValue(volume);
      }
      trigger();
      QVERIFY2(dialogs_->errors.isEmpty(), qPrintable(dialogs_->errors.join(u'\n')));
      QCOMPARE(Player().playState(), int(wmppsPlaying));
      QCOMPARE(QString::fromStdU16String(Player().URL()), P("second tone.wav"));
      QCOMPARE(Player().settings().volume(), volume);
      QCOMPARE(U().pFileInfo->text(), form_->EntryTitle(1));
      QVERIFY2(PreviewShown(), name);
      volume += 20;
    }
  }

  // With no selection, and with an entry whose file was deleted after it was added, nothing plays
  // and no error or message is shown.
  void listenWithoutSelectionOrFileDoesNothing() {
    form_->SetItemIndex(-1);
    form_->miListenClick();
    QCOMPARE(Player().playState(), int(wmppsUndefined));
    QVERIFY(PreviewHidden());

    QVERIFY(QFile::copy(P("first.wav"), P("gone.wav")));
    Add({P("gone.wav")});
    QVERIFY(QFile::remove(P("gone.wav")));
    form_->SetItemIndex(2);
    U().sSpeedButton2->click();
    QCOMPARE(Player().playState(), int(wmppsUndefined));
    QVERIFY(PreviewHidden());
    QVERIFY(dialogs_->errors.isEmpty());
    QVERIFY(dialogs_->messages.isEmpty());
  }

  // A file the player cannot play: its error is shown and the preview stays hidden.
  void playerErrorsAreShown() {
    // This becomes entry 2, after the two tones that init added.
    Add({P("garbage.wav")});
    form_->SetItemIndex(2);
    U().sSpeedButton2->click();
    QCOMPARE(dialogs_->errors, QStringList{"The file is missing or is not audio that can be played."});
    QCOMPARE(Player().playState(), int(wmppsUndefined));
    QVERIFY(PreviewHidden());
  }

  void pauseResumesAndStopHides() {
    // With nothing loaded, pause/resume has nothing to play and raises no error.
    U().sSpeedButton3->click();  // nothing loaded: asks to play, which has nothing to play
    QCOMPARE(Player().playState(), int(wmppsUndefined));
    QVERIFY(dialogs_->errors.isEmpty());

    form_->SetItemIndex(0);
    U().sSpeedButton2->click();
    QCOMPARE(Player().playState(), int(wmppsPlaying));
    U().sSpeedButton3->click();
    QCOMPARE(Player().playState(), int(wmppsPaused));
    QVERIFY(PreviewShown());  // pausing hides nothing
    U().sSpeedButton3->click();
    QCOMPARE(Player().playState(), int(wmppsPlaying));

    // Setting the bar by hand to 40 makes stop's reset to 0 visible.
    U().sProgressBar1->setValue(40);
    U().sSpeedButton4->click();
    QCOMPARE(Player().playState(), int(wmppsStopped));
    QCOMPARE(U().sProgressBar1->value(), 0);
    QVERIFY(PreviewHidden());
    // After a stop, pause/resume starts playback again, but the preview stays hidden.
    U().sSpeedButton3->click();  // stopped: pause/resume plays it again from the start
    QCOMPARE(Player().playState(), int(wmppsPlaying));
    QVERIFY(PreviewHidden());
  }

  // The position bar follows the playing file and goes back to 0 when it stops.
  void positionBarFollowsThePreview() {
    form_->SetItemIndex(0);
    U().sSpeedButton2->click();
    // The test waits up to 30 s for the position to move. On a 30-second tone, the next check
    // proves that the position has not yet reached the end.
    QTRY_VERIFY_WITH_TIMEOUT(U().sProgressBar1->value() > 0, 30000);
    QVERIFY(U().sProgressBar1->value() < U().sProgressBar1->maximum());
    U().sSpeedButton4->click();
    QCOMPARE(U().sProgressBar1->value(), 0);
    // No tick can move it again: no timer of the window runs any more.
    for (const QTimer* timer : form_->findChildren<QTimer*>())
      QVERIFY2(!timer->isActive() || timer->interval() != 250, "the preview's position timer still runs");
    QCOMPARE(U().sProgressBar1->value(), 0);
  }

  // The bar sets the volume whenever it moves, playing or not.
  void volumeFollowsTheBar() {
    // The volume is passed on with nothing playing, and again while playing, down to the output.
    U().tbVolume->setValue(25);
    QCOMPARE(Player().settings().volume(), 25);
    form_->SetItemIndex(0);
    U().sSpeedButton2->click();
    U().tbVolume->setValue(70);
    QCOMPARE(Player().settings().volume(), 70);
    QCOMPARE(Player().Output().Volume(), 70);
  }

  // Closing stops a playing preview but leaves a paused one paused.
  void closingStopsOnlyAPlayingPreview() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->SetItemIndex(0);
    U().sSpeedButton2->click();
    form_->close();
    QCOMPARE(Player().playState(), int(wmppsStopped));

    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Entry 0 stays selected across the close, so the play button needs no new selection.
    U().sSpeedButton2->click();
    U().sSpeedButton3->click();
    form_->close();
    QCOMPARE(Player().playState(), int(wmppsPaused));
  }

  // During a run the list is locked but keeps its selection; the preview still works.
  void previewWorksWhileConverting() {
    // SetConvertingState locks the list, but the selection and the preview still work.
    form_->SetItemIndex(1);
    form_->SetConvertingState(true);
    QVERIFY(form_->ListLocked());
    U().sSpeedButton2->click();
    QCOMPARE(Player().playState(), int(wmppsPlaying));
    QCOMPARE(QString::fromStdU16String(Player().URL()), P("second tone.wav"));
    form_->SetConvertingState(false);
  }

  // ---- shell actions -------------------------------------------------------------------------

  void shellActionsActOnTheSelectedEntry() {
    struct Case {
      const char* name;
      std::function<void()> trigger;
      QUrl url;
    };
    // Each action is tried first with no selection, which must send no request, and then with
    // entry 1. The folder actions open dir_, and the file actions open the file itself.
    const QList<Case> cases = {
        {"sSpeedButton6", [&] { U().sSpeedButton6->click(); }, QUrl::fromLocalFile(dir_)},
        {"Открыть папку с файлом", [&] { U().miOpenFolder->trigger(); }, QUrl::fromLocalFile(dir_)},
        {"sSpeedButton8", [&] { U().sSpeedButton8->click(); }, QUrl::fromLocalFile(P("second tone.wav"))},
        {"Открыть в системе", [&] { U().miOpenInSystem->trigger(); }, QUrl::fromLocalFile(P("second tone.wav"))},
    };
    for (const Case& c : cases) {
      shell_->opened.clear();
      form_->SetItemIndex(-1);
      c.trigger();
      QVERIFY2(shell_->opened.isEmpty(), c.name);
      form_->SetItemIndex(1);
      c.trigger();
      QCOMPARE(shell_->opened, QList<QUrl>{c.url});
    }
    // A file deleted from disk: the shell is asked all the same and answers as it will.
    QVERIFY(QFile::copy(P("first.wav"), P("deleted.wav")));
    Add({P("deleted.wav")});
    QVERIFY(QFile::remove(P("deleted.wav")));
    shell_->opened.clear();
    form_->SetItemIndex(2);
    U().sSpeedButton8->click();
    QCOMPARE(shell_->opened, QList<QUrl>{QUrl::fromLocalFile(P("deleted.wav"))});
    QVERIFY(dialogs_->errors.isEmpty());
  }

  // The file manager's properties when one answers, the window's own otherwise.
  void propertiesFallBackToTheWindowsOwn() {
    // With no selection there is no request. When the file manager answers, the window shows
    // nothing. Otherwise the window shows its own message with the name, folder, size in bytes and
    // a 0:30 duration.
    form_->SetItemIndex(-1);
    U().sSpeedButton7->click();
    QVERIFY(shell_->properties.isEmpty());

    form_->SetItemIndex(1);
    U().miProperties->trigger();
    QCOMPARE(shell_->properties, QStringList{P("second tone.wav")});
    QVERIFY(dialogs_->messages.isEmpty());

    shell_->fileManagerAnswers = false;
    U().sSpeedButton7->click();
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].first, QStringLiteral("Свойства файла"));
    const QString text = dialogs_->messages[0].second;
    QVERIFY2(text.startsWith(QStringLiteral("Имя: second tone.wav\nПапка: ") + dir_ + u'\n'), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nРазмер: %1 байт\n").arg(QFileInfo(P("second tone.wav")).size())),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nПродолжительность: 0:30\n")), qPrintable(text));
  }

  // "Добавить пункт..." writes the file managers' entry for all files, the program's own
  // path as the command; "Удалить пункт..." takes it away, also when there is none, silently.
  void explorerMenuEntryIsAddedAndRemoved() {
    const QString home = P("data");
    TDesktopMenu menu(home);
    const QString id = TDesktopMenu::EntryId(u"*", u"Zelvo Audio Converter");
    const QString script = menu.ScriptFolder() + QStringLiteral("/Конвертировать в Zelvo Audio Converter...");
    // After the trigger, the entry's Exec line is this program's path followed by " %F", and its
    // name appears in both languages.
    U().N1->trigger();
    QFile entry(menu.DesktopEntryPath(id));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.contains(QStringLiteral("\nExec=") + QCoreApplication::applicationFilePath() + QStringLiteral(" %F\n")),
             qPrintable(text));
    // Named in Russian, and in English for file managers that speak English.
    QVERIFY2(text.contains(QStringLiteral("\nName=Конвертировать в Zelvo Audio Converter...\n"
                                          "Name[en]=Convert with Zelvo Audio Converter...\n"
                                          "Name[ru]=Конвертировать в Zelvo Audio Converter...\n")),
             qPrintable(text));
    QVERIFY(QFileInfo::exists(menu.ServiceMenuPath(id)));
    QVERIFY(QFileInfo::exists(script));
    {
      // The window in English names the entry and its script in English first.
      const TInterfaceTranslations english(TInterfaceLanguage::English);
      U().N1->trigger();
      QFile again(menu.DesktopEntryPath(id));
      QVERIFY(again.open(QIODevice::ReadOnly));
      const QString englishText = QString::fromUtf8(again.readAll());
      QVERIFY2(englishText.contains(QStringLiteral("\nName=Convert with Zelvo Audio Converter...\n"
                                                   "Name[en]=Convert with Zelvo Audio Converter...\n"
                                                   "Name[ru]=Конвертировать в Zelvo Audio Converter...\n")),
               qPrintable(englishText));
      QVERIFY(QFileInfo::exists(menu.ScriptFolder() + QStringLiteral("/Convert with Zelvo Audio Converter...")));
    }

    // Removal deletes the entry, the service menu and both scripts. A second removal with nothing
    // left must report nothing.
    U().N2->trigger();
    QVERIFY(!QFileInfo::exists(menu.DesktopEntryPath(id)));
    QVERIFY(!QFileInfo::exists(menu.ServiceMenuPath(id)));
    QVERIFY(!QFileInfo::exists(script));
    QVERIFY(!QFileInfo::exists(menu.ScriptFolder() + QStringLiteral("/Convert with Zelvo Audio Converter...")));
    U().N2->trigger();
    QVERIFY(dialogs_->errors.isEmpty());
    QVERIFY(dialogs_->messages.isEmpty());
  }

  void webPagesAndAbout() {
    // Both web pages open through the shell, in the order triggered.
    U().N14->trigger();
    U().N16->trigger();
    QCOMPARE(shell_->opened, (QList<QUrl>{QUrl(TForm1::kUpdatesUrl), QUrl(TForm1::kHomeUrl)}));
    QVERIFY(QUrl(TForm1::kUpdatesUrl).isValid() && QUrl(TForm1::kHomeUrl).isValid());

    // The menu item and F1 in the list each add one about message, so the count reaches 2.
    U().miAbout->trigger();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    U().sListView1->setFocus();
    QTest::keyClick(U().sListView1, Qt::Key_F1);
    QCOMPARE(dialogs_->messages.size(), 2);
    for (const auto& [title, text] : dialogs_->messages) {
      QCOMPARE(title, ApplicationTitle());
      QVERIFY2(text.startsWith(QStringLiteral("Zelvo Audio Converter 1.1\n\nРазработчик: ")), qPrintable(text));
      QVERIFY(text.contains(TForm1::kHomeUrl));
    }
    // The English translation held from here changes the about text's second line.
    const TInterfaceTranslations english(TInterfaceLanguage::English);
    U().miAbout->trigger();
    QCOMPARE(dialogs_->messages.size(), 3);
    const QString englishAbout = dialogs_->messages.last().second;
    QVERIFY2(englishAbout.startsWith(QStringLiteral("Zelvo Audio Converter 1.1\n\nDeveloper: ")), qPrintable(englishAbout));
    QVERIFY(englishAbout.contains(TForm1::kHomeUrl));
  }
};

// QTEST_MAIN creates the QApplication and runs the private slots in order. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowPreviewTest)
#include "WindowPreviewTest.moc"
