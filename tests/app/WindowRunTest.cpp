// The conversion run driven through the window on Qt's offscreen platform: the buttons, the
// texts and icons it shows, stopping, naming from the list's titles, failures. Dialogs and
// the desktop are stand-ins; sox, lame and ffmpeg make the sources, ffprobe judges targets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "AudioConverter.h"
#include "Subprocess.h"
#include "FormDialogs.h"
#include "Icons.h"
#include "ui_AudioConverter.h"

using namespace zelvo;

namespace {

class FakeDialogs : public IFormDialogs {
 public:
  QList<QStringList> answers;
  QStringList errors;
  QStringList Execute(QFileDialog&) override { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }
  bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
};

class FakeShell : public IDesktopShell {
 public:
  QList<QUrl> opened;
  void OpenUrl(const QUrl& url) override { opened << url; }
};

bool Shell(const QString& cmd) {
  return zelvo::testing::Sh(cmd.toStdString());
}

QString Q(const QString& s) {
  QString r = s;
  r.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + r + u'\'';
}

// Referee tools run in C.UTF-8 whatever the caller's locale (see InRefereeLocale).
QProcessEnvironment RefereeEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  return env;
}

QString Probe(const QString& path, const QString& entries) {
  QProcess p;
  p.setProcessEnvironment(RefereeEnvironment());
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("a:0"), QStringLiteral("-show_entries"), entries,
                                      QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private:
  QString dir_;
  std::unique_ptr<TForm1> form_;
  FakeDialogs* dialogs_ = nullptr;
  FakeShell* shell_ = nullptr;
  int case_ = 0;

  QString P(const QString& name) const { return dir_ + u'/' + name; }
  Ui::TForm1& U() { return form_->ui(); }
  // A fresh output folder for the running test, named in the folder edit.
  QString NewOutput() {
    const QString out = P(QStringLiteral("out%1").arg(++case_));
    QDir().mkpath(out);
    U().sDirectoryEdit1->setText(out);
    return out;
  }
  void Add(const QStringList& names) {
    QStringList paths;
    for (const QString& n : names) paths << P(n);
    dialogs_->answers << paths;
    U().miAddFiles->trigger();
  }
  QList<int> Icons() const {
    QList<int> icons;
    for (int i = 0; i < form_->EntryCount(); ++i) icons << form_->ImageIndex(i);
    return icons;
  }
  QStringList Files(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  bool WaitForTheEnd() {
    return QTest::qWaitFor([this] { return !form_->Run().Converting() && !form_->Run().Busy(); }, 120000);
  }

 private slots:
  void initTestCase() {
    dir_ = QString::fromUtf8(ZELVO_TEST_TMP) + QStringLiteral("/window-run-%1").arg(::getpid());
    QDir(dir_).removeRecursively();
    QVERIFY(QDir().mkpath(dir_));
    for (const char* n : {"a", "b", "c"})
      QVERIFY(Shell(QStringLiteral("sox -n -r 44100 -c 2 -b 16 %1 synth 2 sine 440 sine 660").arg(Q(P(n + QStringLiteral(".wav"))))));
    for (const char* n : {"la", "lb", "lc"})
      QVERIFY(Shell(QStringLiteral("sox -n -r 44100 -c 2 -b 16 %1 synth 30 sine 300").arg(Q(P(n + QStringLiteral(".wav"))))));
    QVERIFY(Shell("lame --quiet --id3v2-only --ta Artist --tt Title " + Q(P("a.wav")) + " " + Q(P("t1.mp3"))));
    QVERIFY(Shell("lame --quiet --id3v2-only --ta AC/DC --tt ../../escape " + Q(P("b.wav")) + " " + Q(P("t2.mp3"))));
    QVERIFY(Shell("lame --quiet " + Q(P("c.wav")) + " " + Q(P("untagged.mp3"))));
    QVERIFY(Shell("echo not sound > " + Q(P("bad.wav"))));
  }
  void cleanupTestCase() {
    form_.reset();
    QDir(dir_).removeRecursively();
  }
  void init() {
    auto dialogs = std::make_unique<FakeDialogs>();
    auto shell = std::make_unique<FakeShell>();
    dialogs_ = dialogs.get();
    shell_ = shell.get();
    form_ = std::make_unique<TForm1>(QStringList{}, std::move(dialogs), std::move(shell));
  }
  void cleanup() {
    QVERIFY(dialogs_->errors.isEmpty());
    form_.reset();
  }

  void convertsThreeFilesWithTheTextsOfARun() {
    const QString out = NewOutput();
    Add({"a.wav", "b.wav", "c.wav"});
    U().sComboBox1->setCurrentText(QStringLiteral("128"));
    U().sComboBox3->setCurrentText(QStringLiteral("Joint Stereo"));
    QSignalSpy captions(form_.get(), &QWidget::windowTitleChanged);
    U().sBitBtn1->click();
    QVERIFY(!U().sBitBtn1->isEnabled());
    QVERIFY(U().sBitBtn3->isEnabled());
    QVERIFY(form_->ListLocked());
    QVERIFY(!U().sBitBtn4->isEnabled() && !U().bAdd->isEnabled() && !U().sSpeedButton5->isEnabled());
    QCOMPARE(U().sGauge2->maximum(), 3);
    QCOMPARE(U().sPanel1->text(), QStringLiteral("a.wav"));
    QCOMPARE(Icons(), (QList<int>{siConverting, siWaiting, siWaiting}));
    QVERIFY(WaitForTheEnd());

    QCOMPARE(Files(out), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    for (const QString& f : Files(out)) {
      QCOMPARE(Probe(out + u'/' + f, QStringLiteral("stream=codec_name,bit_rate")), QStringLiteral("mp3\n128000"));
    }
    QCOMPARE(Icons(), (QList<int>{siFinished, siFinished, siFinished}));
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Завершено"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Zelvo Audio Converter"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Zelvo Audio Converter"));
    QCOMPARE(U().sGauge1->value(), 0);
    QCOMPARE(U().sGauge2->value(), 3);
    QCOMPARE(U().sPanel1->text(), QStringLiteral("c.wav"));
    QVERIFY(U().sBitBtn1->isEnabled() && !U().sBitBtn3->isEnabled() && !form_->ListLocked());
    QCOMPARE(shell_->opened, (QList<QUrl>{QUrl::fromLocalFile(out)}));
    QStringList seen;
    for (const auto& args : captions) seen << args.at(0).toString();
    // The progress of the run leads the window's title (the taskbar shows it on Linux).
    QCOMPARE(seen, (QStringList{"Zelvo Audio Converter - [a.wav]", "[33%] Zelvo Audio Converter - [a.wav]",
                                "[33%] Zelvo Audio Converter - [b.wav]", "[66%] Zelvo Audio Converter - [b.wav]",
                                "[66%] Zelvo Audio Converter - [c.wav]", "[66%] Zelvo Audio Converter",
                                "Zelvo Audio Converter"}));
    QCOMPARE(form_->CurrentIndex, 2);
    QVERIFY(form_->StopFlag);
    QCOMPARE(form_->OutputFolder, out);
    QVERIFY(form_->CurrentInput == &form_->Components().WaveIn1);
  }

  void stoppingDuringTheSecondOfThree() {
    const QString out = NewOutput();
    Add({"la.wav", "lb.wav", "lc.wav"});
    U().sBitBtn1->click();
    QVERIFY(QTest::qWaitFor([this] { return form_->ImageIndex(1) == siConverting && U().sGauge1->value() >= 3; },
                            120000));
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Конвертирование..."));
    QCOMPARE(ApplicationTitle(), QStringLiteral("[33%] Zelvo Audio Converter"));
    U().sBitBtn3->click();
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Остановлено"));
    QCOMPARE(U().sGauge1->value(), 0);
    QCOMPARE(U().sGauge2->value(), 0);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Zelvo Audio Converter"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Zelvo Audio Converter"));
    QVERIFY(U().sBitBtn1->isEnabled() && !U().sBitBtn3->isEnabled() && !form_->ListLocked());
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Icons(), (QList<int>{siFinished, siConverting, siWaiting}));
    // The second target stays as far as it was written; no third is started.
    QCOMPARE(Files(out), (QStringList{"la.mp3", "lb.mp3"}));
    QVERIFY(Probe(out + "/lb.mp3", QStringLiteral("format=duration")).toDouble() < 29.0);
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Остановлено"));
    QVERIFY(shell_->opened.isEmpty());
  }

  // "Overwrite" never trades a complete file the user had for a partial one: stopped, the
  // existing target stays as it was and the partial file goes with its temporary folder.
  void stoppingOverAnExistingTargetKeepsTheExistingFile() {
    const QString out = NewOutput();
    QVERIFY(QFile::copy(P("t1.mp3"), out + "/la.mp3"));
    const QByteArray before = FileBytes(out + "/la.mp3");
    Add({"la.wav"});
    U().sBitBtn1->click();
    QVERIFY(QTest::qWaitFor([this] { return U().sGauge1->value() >= 3; }, 120000));
    U().sBitBtn3->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(FileBytes(out + "/la.mp3"), before);
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"la.mp3"});
  }

  void namesTheTargetsFromTheListsTitles() {
    Add({"t1.mp3", "t2.mp3", "untagged.mp3"});
    QCOMPARE(form_->EntryTitle(0), QStringLiteral("Artist - Title"));
    QCOMPARE(form_->EntryTitle(1), QStringLiteral("AC/DC - ../../escape"));
    QCOMPARE(form_->EntryTitle(2), QStringLiteral(" - "));
    U().sRadioButton2->click();
    U().ComboBoxFile->setCurrentIndex(0);  // "Исполнитель - Название"
    const QString titles = NewOutput();
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Files(titles), (QStringList{"AC_DC - .._.._escape.mp3", "Artist - Title.mp3", "untagged.mp3"}));

    U().ComboBoxFile->setCurrentIndex(1);  // "[Номер] Исполнитель - Название"
    const QString numbered = NewOutput();
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Files(numbered),
             (QStringList{"[0] Artist - Title.mp3", "[1] AC_DC - .._.._escape.mp3", "[2] untagged.mp3"}));
    QCOMPARE(QDir(dir_).entryList(QStringList{"*escape*"}, QDir::Files), QStringList{});
  }

  void aFolderOfMp3sAddedFromTheWindowConverts() {
    QVERIFY(QDir().mkpath(P("mp3s/sub")));
    QVERIFY(QFile::copy(P("t1.mp3"), P("mp3s/t1.mp3")));
    QVERIFY(QFile::copy(P("untagged.mp3"), P("mp3s/sub/untagged.mp3")));
    QVERIFY(QFile::copy(P("a.wav"), P("mp3s/ignored.wav")));  // folders give ".mp3" files only
    dialogs_->answers << QStringList{P("mp3s")};
    U().miAddFolder->trigger();
    QCOMPARE(form_->EntryCount(), 2);
    const QString out = NewOutput();
    U().sComboBox2->setCurrentText(QStringLiteral("WAV"));
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Icons(), (QList<int>{siFinished, siFinished}));
    QCOMPARE(Files(out), (QStringList{"t1.wav", "untagged.wav"}));
    for (const QString& f : Files(out)) {
      QCOMPARE(Probe(out + u'/' + f, QStringLiteral("stream=codec_name,sample_rate,channels")),
               QStringLiteral("pcm_s16le\n44100\n2"));
      // The decoded length, not the reader's announced extra third of a second.
      QVERIFY(qAbs(Probe(out + u'/' + f, QStringLiteral("format=duration")).toDouble() - 2.0) < 0.1);
    }
  }

  void aFailingOrMissingFileIsMarkedAndTheRunGoesOn() {
    const QString out = NewOutput();
    QVERIFY(QFile::copy(P("c.wav"), P("vanishing.wav")));
    Add({"a.wav", "bad.wav", "vanishing.wav", "b.wav"});
    QVERIFY(QFile::remove(P("vanishing.wav")));
    U().sComboBox2->setCurrentText(QStringLiteral("WAV"));
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Icons(), (QList<int>{siFinished, siFailed, siFailed, siFinished}));
    QCOMPARE(form_->Entry(1)->toolTip(0), P("bad.wav") + ": not a WAV file this program can decode");
    QCOMPARE(form_->Entry(2)->toolTip(3), P("vanishing.wav") + ": No such file or directory");
    QVERIFY(form_->Entry(0)->toolTip(0).isEmpty());
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Завершено (ошибок: 2)"));
    QCOMPARE(Files(out), (QStringList{"a.wav", "b.wav"}));
  }

  // A source cut short is converted as far as it decodes; its entry gets the warning icon
  // and says why.
  void aSourceThatEndsEarlyIsMarkedWithAWarning() {
    QVERIFY(Shell("flac --silent -f " + Q(P("a.wav")) + " -o " + Q(P("whole.flac")) + " && head -c $(( $(stat -c %s " +
                  Q(P("whole.flac")) + ") / 2 )) " + Q(P("whole.flac")) + " > " + Q(P("cut.flac"))));
    const QString out = NewOutput();
    Add({"cut.flac", "b.wav"});
    U().sComboBox2->setCurrentText(QStringLiteral("WAV"));
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Icons(), (QList<int>{siWarning, siFinished}));
    QVERIFY(form_->Entry(0)->toolTip(0).startsWith(P("cut.flac") + ": The source ends early or is damaged"));
    QVERIFY(form_->Entry(1)->toolTip(0).isEmpty());
    QCOMPARE(Files(out), (QStringList{"b.wav", "cut.wav"}));
    const double seconds = Probe(out + QStringLiteral("/cut.wav"), QStringLiteral("format=duration")).toDouble();
    QVERIFY(seconds > 0.3 && seconds < 1.9);
  }

  // Tags a WAV target cannot hold are named in the tooltip, after the warning of a source
  // cut short; they alone make no warning.
  void tagsTheTargetCannotHoldAreNamedInTheTooltip() {
    QVERIFY(Shell("flac --silent -f " + Q(P("a.wav")) + " -o " + Q(P("tagged.flac")) +
                  " && metaflac --set-tag=ALBUMARTIST=Группа --set-tag=TITLE=Песня " + Q(P("tagged.flac")) +
                  " && head -c $(( $(stat -c %s " + Q(P("tagged.flac")) + ") / 2 )) " + Q(P("tagged.flac")) + " > " +
                  Q(P("cut-tagged.flac"))));
    NewOutput();
    Add({"tagged.flac", "cut-tagged.flac"});
    U().sComboBox2->setCurrentText(QStringLiteral("WAV"));
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(Icons(), (QList<int>{siFinished, siWarning}));
    QCOMPARE(form_->Entry(0)->toolTip(0), QStringLiteral("Формат не хранит: ALBUMARTIST"));
    const QString cut = form_->Entry(1)->toolTip(2);
    QVERIFY2(cut.startsWith(P("cut-tagged.flac") + ": The source ends early") &&
                 cut.endsWith(QStringLiteral("\nФормат не хранит: ALBUMARTIST")),
             qPrintable(cut));
  }

  void aTargetThatWouldReplaceItsSourceGetsAFreeName() {
    QDir().mkpath(P("beside"));
    QVERIFY(QFile::copy(P("untagged.mp3"), P("beside/song.mp3")));
    const QByteArray before = FileBytes(P("beside/song.mp3"));
    Add({"beside/song.mp3"});
    U().sCheckBox2->click();  // "Сохранять в папку с исходными аудиофайлами"
    U().sBitBtn1->click();
    QVERIFY(WaitForTheEnd());
    QCOMPARE(FileBytes(P("beside/song.mp3")), before);
    QCOMPARE(Files(P("beside")), (QStringList{"song (1).mp3", "song.mp3"}));
    QCOMPARE(Icons(), (QList<int>{siFinished}));
    // The folder opened is the one the file went to, not the folder edit's.
    QCOMPARE(shell_->opened, (QList<QUrl>{QUrl::fromLocalFile(P("beside"))}));
  }

  // During a run the list is locked: a click selects nothing and Del removes nothing, but the
  // wheel and the scroll bar move it. It keeps the entry being converted in sight until the
  // user scrolls away from it, and follows again once they scroll it back into sight.
  void theListScrollsByHandDuringARun() {
    NewOutput();
    Add({"la.wav", "lb.wav", "lc.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav"});
    QTreeWidget* list = U().sListView1;
    QScrollBar* bar = list->verticalScrollBar();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Three rows in sight.
    const int rowHeight = list->visualItemRect(form_->Entry(0)).height();
    list->setFixedHeight(list->header()->height() + 3 * rowHeight + 2 * list->frameWidth());
    QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    form_->SetItemIndex(0);
    const auto inSight = [&](int row) {
      return list->visualItemRect(form_->Entry(row)).intersects(list->viewport()->rect());
    };
    const auto wheel = [&](int notches) {  // positive: towards the end of the list
      const QPoint at = list->viewport()->rect().center();
      for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
      }
    };

    U().sBitBtn1->click();
    QVERIFY(form_->ListLocked());
    QCOMPARE(form_->ImageIndex(0), int(siConverting));
    QVERIFY(inSight(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(form_->Entry(2)).center());
    QCOMPARE(form_->ItemIndex(), 0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(form_->EntryCount(), 11);

    // Scrolled away by hand: the run's next entry does not pull the list back.
    QVERIFY(bar->isEnabled());
    wheel(20);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!inSight(0));
    QVERIFY(QTest::qWaitFor([this] { return form_->ImageIndex(1) == siConverting; }, 120000));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!inSight(1));

    // Scrolled back to the converting entry: from the next one on the list follows again.
    wheel(-20);
    QCOMPARE(bar->value(), 0);
    QVERIFY(inSight(1));
    QVERIFY(WaitForTheEnd());
    QVERIFY(inSight(10));
    QCOMPARE(Icons(), QList<int>(11, siFinished));
    QVERIFY(!form_->ListLocked());
    QCOMPARE(form_->ItemIndex(), 0);
  }

  // ---- several files at once ("Инструменты → Конвертировать несколько файлов одновременно") ----

  // One file per core, every target written as one at a time writes it, under names that
  // follow the list's order whichever file ends first; the total gauge and the title's share
  // only grow.
  void severalFilesAtOnceConvertEveryEntry() {
    const int lanes = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (lanes < 2) QSKIP("one core: the run goes one file at a time");
    QVERIFY(!U().miConvertSeveral->isChecked());  // no settings are kept: off at every start
    U().miConvertSeveral->trigger();
    QVERIFY(U().miConvertSeveral->isChecked());
    // Three sources of one name, the first the longest, so the others may well end before it:
    // it keeps the plain name all the same.
    const QList<QPair<QString, int>> sources = {{"same1/x.wav", 6}, {"same2/x.wav", 1}, {"same3/x.wav", 3},
                                                {"p.wav", 2}, {"bad.wav", 0}, {"q.wav", 2}};
    QStringList names;
    for (const auto& [name, seconds] : sources) {
      names << name;
      if (seconds == 0) continue;
      QVERIFY(QDir().mkpath(QFileInfo(P(name)).path()));
      QVERIFY(Shell(QStringLiteral("sox -n -r 44100 -c 2 -b 16 %1 synth %2 sine 500").arg(Q(P(name))).arg(seconds)));
    }
    const QString out = NewOutput();
    Add(names);
    QSignalSpy totals(U().sGauge2, &QProgressBar::valueChanged);
    QSignalSpy captions(form_.get(), &QWidget::windowTitleChanged);
    U().sBitBtn1->click();
    // Every lane took a file at once: as many entries are being converted as there are cores.
    QList<int> converting;
    for (int i = 0; i < form_->EntryCount(); ++i) converting << (form_->ImageIndex(i) == siConverting ? 1 : 0);
    QCOMPARE(converting.count(1), std::min(lanes, 5));  // the fifth source fails as it starts
    QCOMPARE(form_->ImageIndex(0), int(siConverting));
    QCOMPARE(form_->ImageIndex(1), int(siConverting));
    // The panel names the file that started last.
    QCOMPARE(U().sPanel1->text(), QFileInfo(P(names[lanes <= 4 ? lanes - 1 : 5])).fileName());
    QVERIFY(WaitForTheEnd());

    QCOMPARE(Icons(), (QList<int>{siFinished, siFinished, siFinished, siFinished, siFailed, siFinished}));
    QCOMPARE(Files(out), (QStringList{"p.mp3", "q.mp3", "x (1).mp3", "x (2).mp3", "x.mp3"}));
    const QList<QPair<QString, int>> lengths = {{"x.mp3", 6}, {"x (1).mp3", 1}, {"x (2).mp3", 3}, {"p.mp3", 2}, {"q.mp3", 2}};
    for (const auto& [name, seconds] : lengths) {
      QCOMPARE(Probe(out + u'/' + name, QStringLiteral("stream=codec_name,sample_rate,channels")),
               QStringLiteral("mp3\n44100\n2"));
      const double duration = Probe(out + u'/' + name, QStringLiteral("format=duration")).toDouble();
      QVERIFY2(qAbs(duration - seconds) < 0.1, qPrintable(name + u' ' + QString::number(duration)));
    }
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Завершено (ошибок: 1)"));
    QCOMPARE(U().sGauge2->value(), U().sGauge2->maximum());
    QCOMPARE(U().sGauge1->value(), 0);
    int previous = -1;
    for (const auto& args : totals) {
      QVERIFY2(args.at(0).toInt() >= previous, "the total gauge went back");
      previous = args.at(0).toInt();
    }
    int share = -1;
    int shares = 0;
    for (const auto& args : captions) {
      const QString title = args.at(0).toString();
      if (!title.startsWith(u'[')) continue;
      const int percent = title.mid(1, title.indexOf(u'%') - 1).toInt();
      QVERIFY2(percent >= share, qPrintable(title));
      share = percent;
      ++shares;
    }
    QVERIFY(shares > 0);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Zelvo Audio Converter"));
    QVERIFY(U().sBitBtn1->isEnabled() && !form_->ListLocked());

    // Off again: one file at a time.
    U().miConvertSeveral->trigger();
    NewOutput();
    U().sBitBtn1->click();
    QCOMPARE(Icons(), (QList<int>{siConverting, siWaiting, siWaiting, siWaiting, siWaiting, siWaiting}));
    QCOMPARE(U().sGauge2->maximum(), 6);
    QVERIFY(WaitForTheEnd());
  }

  // "Остановить" stops every file being converted; as one at a time, a stopped target stays as
  // far as it was written, unless it would replace a file the user had, which stays as it was.
  void stoppingSeveralFilesAtOnceStopsThemAll() {
    const int lanes = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (lanes < 2) QSKIP("one core: the run goes one file at a time");
    const QString out = NewOutput();
    QVERIFY(QFile::copy(P("t1.mp3"), out + "/la.mp3"));
    const QByteArray before = FileBytes(out + "/la.mp3");
    QStringList sources{"la.wav", "lb.wav"};
    for (int i = 2; i < lanes + 1; ++i) sources << "lc.wav";
    Add(sources);
    U().miConvertSeveral->trigger();
    U().sBitBtn1->click();
    QVERIFY(QTest::qWaitFor([this] { return U().sGauge1->value() >= 3; }, 120000));
    U().sBitBtn3->click();
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Остановлено"));
    QCOMPARE(U().sGauge1->value(), 0);
    QCOMPARE(U().sGauge2->value(), 0);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Zelvo Audio Converter"));
    QVERIFY(WaitForTheEnd());
    QList<int> expected(lanes, siConverting);
    expected << siWaiting;  // never started
    QCOMPARE(Icons(), expected);
    QCOMPARE(FileBytes(out + "/la.mp3"), before);
    const QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(left.contains("la.mp3") && left.contains("lb.mp3"), qPrintable(left.join(u' ')));
    for (const QString& name : left) {
      QVERIFY2(!name.contains(QStringLiteral(".part")), qPrintable(name));
      if (name != u"la.mp3")
        QVERIFY2(Probe(out + u'/' + name, QStringLiteral("format=duration")).toDouble() < 29.0, qPrintable(name));
    }
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус: Остановлено"));
    QVERIFY(shell_->opened.isEmpty());
  }

  void startDoesNothingWithoutFilesOrFolder() {
    U().sBitBtn1->click();
    QVERIFY(U().sBitBtn1->isEnabled());
    QCOMPARE(U().sGroupBox2->title(), QStringLiteral("Статус"));
    Add({"a.wav"});
    U().sDirectoryEdit1->setText(P("nowhere"));
    U().sBitBtn1->click();
    QVERIFY(U().sBitBtn1->isEnabled());
    QCOMPARE(form_->ImageIndex(0), int(siWaiting));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Zelvo Audio Converter 1.1"));
  }
};

QTEST_MAIN(WindowRunTest)
#include "WindowRunTest.moc"
