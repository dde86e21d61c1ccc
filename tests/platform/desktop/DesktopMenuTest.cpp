// The file-manager menu entry: what is written where, the registry's key rules, removal, and
// that a hostile file name reaches the program as one argument through each launcher.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <chrono>
#include <string>
#include <thread>

#include "DesktopMenu.h"
#include "TestSupport.h"

using namespace zelvo;
using namespace zelvo::testing;

namespace {

const std::u16string kCaption = u"Конвертировать в Zelvo Audio Converter...";
const std::u16string kVerb = u"Zelvo Audio Converter";

QString Q8(const std::string& s) { return QString::fromStdString(s); }
std::u16string W(const QString& s) { return s.toStdU16String(); }

QString ReadAllText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool Executable(const QString& path) { return QFileInfo(path).isExecutable(); }

// Waits (bounded) for a file another process writes.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class DesktopMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir();
    home_ = Q8(dir_ + "/data home");
    menu_ = std::make_unique<TDesktopMenu>(home_);
    // The program: a stub in a folder whose name needs quoting, recording its arguments one
    // per line (NUL-separated) once it has them all.
    const std::string bin = dir_ + "/bin $dir 'x'";
    QDir().mkpath(Q8(bin));
    stub_ = bin + "/zelvo stub";
    WriteFileBytes(stub_, {});
    const std::string script =
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/../args\"\n"
        "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
    WriteFileBytes(stub_, std::vector<uint8_t>(script.begin(), script.end()));
    Sh("chmod +x " + Q(stub_));
    command_ = W(QuoteCommandWord(Q8(stub_)) + QStringLiteral(" %1"));
  }
  QString Id(const std::u16string& type = u"*", const std::u16string& verb = kVerb) const {
    return TDesktopMenu::EntryId(type, verb);
  }
  QString ScriptPath() const { return menu_->ScriptFolder() + u'/' + QString::fromStdU16String(kCaption); }
  std::string ArgsFile() const { return dir_ + "/args"; }
  std::vector<std::string> RecordedArgs() {
    const std::vector<uint8_t> bytes = ReadFileBytes(ArgsFile());
    std::vector<std::string> args;
    std::string current;
    for (uint8_t b : bytes) {
      if (b == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(b);
      }
    }
    return args;
  }

  std::string dir_, stub_;
  QString home_;
  std::unique_ptr<TDesktopMenu> menu_;
  std::u16string command_;
};

TEST_F(DesktopMenuTest, WritesADesktopEntryAServiceMenuAndAScriptForAllFiles) {
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  const QString id = Id();
  const QString entry = ReadAllText(menu_->DesktopEntryPath(id));
  EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
  EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Конвертировать в Zelvo Audio Converter...\n")));
  EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/octet-stream;\n")));
  EXPECT_TRUE(entry.contains(QStringLiteral("\nNoDisplay=true\n")));
  EXPECT_TRUE(entry.contains(QStringLiteral(" %F\n")));

  const QString service = ReadAllText(menu_->ServiceMenuPath(id));
  EXPECT_TRUE(service.contains(QStringLiteral("\nMimeType=all/allfiles;\n"))) << service.toStdString();
  EXPECT_TRUE(service.contains(QStringLiteral("\n[Desktop Action zelvoMenuEntry]\nName=Конвертировать в Zelvo Audio Converter...\n")));
  EXPECT_TRUE(Executable(menu_->ServiceMenuPath(id)));

  EXPECT_TRUE(ReadAllText(ScriptPath()).startsWith(QStringLiteral("#!/bin/sh\n")));
  EXPECT_TRUE(Executable(ScriptPath()));
  EXPECT_TRUE(id.startsWith(QStringLiteral("zelvo-menu-all-zelvo-audio-converter-"))) << id.toStdString();
}

// The entry's name in other languages goes into both desktop files for file managers that run
// in them; a language key that would break the file is left out.
TEST_F(DesktopMenuTest, NamesTheEntryInOtherLanguages) {
  const QMap<QString, QString> captions{{QStringLiteral("en"), QStringLiteral("Convert with Zelvo Audio Converter...")},
                                        {QStringLiteral("ru"), QString::fromStdU16String(kCaption)},
                                        {QStringLiteral("x]\nExec"), QStringLiteral("evil")}};
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_, captions);
  const QString names = QStringLiteral(
      "\nName=Конвертировать в Zelvo Audio Converter...\n"
      "Name[en]=Convert with Zelvo Audio Converter...\n"
      "Name[ru]=Конвертировать в Zelvo Audio Converter...\nExec=");
  const QString entry = ReadAllText(menu_->DesktopEntryPath(Id()));
  const QString service = ReadAllText(menu_->ServiceMenuPath(Id()));
  EXPECT_TRUE(entry.contains(names)) << entry.toStdString();
  EXPECT_TRUE(service.contains(names)) << service.toStdString();
  EXPECT_FALSE(entry.contains(QStringLiteral("evil")) || service.contains(QStringLiteral("evil")));
  EXPECT_TRUE(Executable(ScriptPath()));  // the script has the one name: the caption's
  if (Sh("command -v desktop-file-validate")) {
    EXPECT_TRUE(Sh("desktop-file-validate " + Q(menu_->DesktopEntryPath(Id()).toStdString()))) << entry.toStdString();
  }
}

// Each launcher hands the clicked file to the program as exactly one argument, whatever
// blanks, quotes, percent signs or shell syntax its name holds, and nothing in the name runs.
TEST_F(DesktopMenuTest, HostileFileNamesReachTheProgramAsOneArgument) {
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  const std::string names[] = {
      "two words.mp3",
      "it's \"quoted\".mp3",
      "$(touch PWNED1).mp3",
      "`touch PWNED2`.mp3",
      "x; touch PWNED3 & y.mp3",
      "back\\slash %f %1 %%.mp3",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string file = dir_ + "/" + name;
    WriteFileBytes(file, {'x'});

    // Nautilus runs the script in the file's folder with the selected names as arguments.
    std::remove(ArgsFile().c_str());
    ASSERT_TRUE(Sh("cd " + Q(dir_) + " && sh " + Q(ScriptPath().toStdString()) + " " + Q(name)));
    ASSERT_TRUE(WaitForFile(ArgsFile()));
    EXPECT_EQ(RecordedArgs(), std::vector<std::string>{name});

    // The desktop entry through GLib's launcher (what GNOME's "Open with" uses).
    std::remove(ArgsFile().c_str());
    ASSERT_TRUE(Sh("gio launch " + Q(menu_->DesktopEntryPath(Id()).toStdString()) + " " + Q(file)));
    ASSERT_TRUE(WaitForFile(ArgsFile()));
    EXPECT_EQ(RecordedArgs(), std::vector<std::string>{file});
  }
  for (const char* marker : {"PWNED1", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(FileExists(dir_ + "/" + marker)) << marker;
    EXPECT_FALSE(FileExists(std::string(QDir::homePath().toStdString()) + "/" + marker)) << marker;
  }
  // The service menu runs the same command line as the desktop entry.
  auto execOf = [](const QString& text) {
    const qsizetype at = text.indexOf(QStringLiteral("\nExec="));
    return text.mid(at, text.indexOf(u'\n', at + 1) - at);
  };
  EXPECT_EQ(execOf(ReadAllText(menu_->DesktopEntryPath(Id()))), execOf(ReadAllText(menu_->ServiceMenuPath(Id()))));
}

// Several selected files go to one run of the program, in the order they were selected, each
// as one argument: one window gets them all.
TEST_F(DesktopMenuTest, AllSelectedFilesGoToOneRun) {
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  const std::vector<std::string> names = {"b two.mp3", "a.wav", "it's.ogg"};
  std::string quoted;
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    WriteFileBytes(dir_ + "/" + name, {'x'});
    quoted += " " + Q(name);
    paths.push_back(dir_ + "/" + name);
  }
  ASSERT_TRUE(Sh("cd " + Q(dir_) + " && sh " + Q(ScriptPath().toStdString()) + quoted));
  ASSERT_TRUE(WaitForFile(ArgsFile()));
  EXPECT_EQ(RecordedArgs(), names);

  std::remove(ArgsFile().c_str());
  std::string quotedPaths;
  for (const std::string& path : paths) quotedPaths += " " + Q(path);
  ASSERT_TRUE(Sh("gio launch " + Q(menu_->DesktopEntryPath(Id()).toStdString()) + quotedPaths));
  ASSERT_TRUE(WaitForFile(ArgsFile()));
  EXPECT_EQ(RecordedArgs(), paths);
}

// The registry's key rules: ".mp3" is "mp3_auto_file" (and its files' MIME type), a trailing
// separator changes no key, keys compare without case, an empty verb key takes the caption.
TEST_F(DesktopMenuTest, KeyRulesNameTheSameEntry) {
  EXPECT_EQ(Id(u".mp3"), Id(u"mp3_auto_file"));
  EXPECT_EQ(Id(u"*\\"), Id(u"*"));
  EXPECT_EQ(Id(u"*", u"Zelvo Audio Converter\\"), Id());
  EXPECT_EQ(Id(u"*", u"ZELVO audio CONVERTER"), Id());
  EXPECT_NE(Id(u"*", u"Other"), Id());
  EXPECT_NE(Id(u".mp3"), Id());

  menu_->AddShellCommand(u".mp3", kVerb, u"MP3 only", command_);
  EXPECT_TRUE(ReadAllText(menu_->DesktopEntryPath(Id(u"mp3_auto_file"))).contains(QStringLiteral("\nMimeType=audio/mpeg;\n")));

  menu_->AddShellCommand(u"*", u"", kCaption, command_);
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"*", kCaption))));

  menu_->RemoveShellCommand(u"*", u"ZELVO AUDIO CONVERTER\\");  // never added under this verb
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"*", kCaption))));
  menu_->RemoveShellCommand(u"*\\", u"конвертировать в zelvo audio converter...");
  EXPECT_FALSE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"*", kCaption))));
  EXPECT_FALSE(QFileInfo::exists(menu_->ServiceMenuPath(Id(u"*", kCaption))));
  EXPECT_FALSE(QFileInfo::exists(ScriptPath()));
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"mp3_auto_file"))));
}

// Removing takes away the entry's three files and nothing else: not another verb's entry, not
// a script of someone else's, and with an empty verb key nothing at all.
TEST_F(DesktopMenuTest, RemovingTakesOnlyTheEntrysOwnFiles) {
  menu_->RemoveShellCommand(u"*", kVerb);  // never added: nothing happens
  EXPECT_FALSE(QFileInfo::exists(home_));

  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  menu_->AddShellCommand(u"*", u"Other", u"Other program", command_);
  const std::string foreign = menu_->ScriptFolder().toStdString() + "/Someone else's";
  WriteFileBytes(foreign, {'#', '!'});

  menu_->RemoveShellCommand(u"*", u"");
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id())));
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"*", u"Other"))));

  menu_->RemoveShellCommand(u"*", kVerb);
  EXPECT_FALSE(QFileInfo::exists(menu_->DesktopEntryPath(Id())));
  EXPECT_FALSE(QFileInfo::exists(menu_->ServiceMenuPath(Id())));
  EXPECT_FALSE(QFileInfo::exists(ScriptPath()));
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id(u"*", u"Other"))));
  EXPECT_TRUE(QFileInfo::exists(menu_->ScriptFolder() + QStringLiteral("/Other program")));
  EXPECT_TRUE(FileExists(foreign));

  // A script of someone else's under the caption's name is never replaced.
  const std::string clash = ScriptPath().toStdString();
  WriteFileBytes(clash, {'m', 'i', 'n', 'e'});
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  EXPECT_EQ(ReadText(clash), "mine");
  menu_->RemoveShellCommand(u"*", kVerb);
  EXPECT_EQ(ReadText(clash), "mine");
}

// A folder that cannot be written ends the routine without an error; what was written before
// the failure stays, as the first registry key did.
TEST_F(DesktopMenuTest, WriteErrorsAreSilent) {
  WriteFileBytes(home_.toStdString(), {'x'});  // a file where the data folder should be
  EXPECT_NO_THROW(menu_->AddShellCommand(u"*", kVerb, kCaption, command_));
  EXPECT_NO_THROW(menu_->RemoveShellCommand(u"*", kVerb));
  std::remove(home_.toStdString().c_str());

  QDir().mkpath(home_);
  WriteFileBytes(home_.toStdString() + "/kio", {'x'});  // the service menu cannot be written
  menu_->AddShellCommand(u"*", kVerb, kCaption, command_);
  EXPECT_TRUE(QFileInfo::exists(menu_->DesktopEntryPath(Id())));
  EXPECT_FALSE(QFileInfo::exists(ScriptPath()));
}

TEST(CommandLineTest, QuotedWordsSplitBackUnchanged) {
  const QString words[] = {
      QStringLiteral("/usr/bin/zelvo"), QStringLiteral("/opt/My Apps/zelvo"), QStringLiteral("it's \"q\""),
      QStringLiteral("$(rm -rf x)"),    QStringLiteral("`x`"),                QStringLiteral("back\\slash"),
      QStringLiteral("a;b&c|d"),        QStringLiteral("Конвертер"),
  };
  for (const QString& word : words) {
    SCOPED_TRACE(word.toStdString());
    const QString line = QuoteCommandWord(word) + QStringLiteral(" %1");
    EXPECT_EQ(SplitCommandLine(line), (QStringList{word, QStringLiteral("%1")}));
  }
  EXPECT_EQ(QuoteCommandWord(QStringLiteral("/usr/bin/zelvo")), QStringLiteral("/usr/bin/zelvo"));
  EXPECT_EQ(SplitCommandLine(QStringLiteral("  a   \"b c\"  ")), (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
}

}  // namespace
