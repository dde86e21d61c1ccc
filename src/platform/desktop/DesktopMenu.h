#pragma once
// The program's entry in the file managers' context menus: the Linux counterpart of a shell
// verb registered for a file type. For a type key T and a verb key V it writes, under the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share):
//   applications/<id>.desktop      a desktop entry for T's files (the "Open with" lists)
//   kio/servicemenus/<id>.desktop  a KDE service menu (Dolphin's context menu)
//   nautilus/scripts/<caption>     a Nautilus script (its "Scripts" menu)
// The command's file argument always reaches the program as one argument, whatever the file
// name holds: no blank splits it and no shell evaluates it.
#include <QMap>
#include <QString>
#include <QStringList>
#include <string>

namespace zelvo {

class TDesktopMenu {
 public:
  // DataHome: the folder to write under; empty for the user's data folder.
  explicit TDesktopMenu(QString DataHome = QString());

  // Writes the entry: Caption is the menu text, Command the command line (see
  // SplitCommandLine) in which the word "%1" stands for the selected files (all
  // of them, one argument each, to one run of the command). The key rules of
  // a registered verb hold: an empty VerbKey takes the Caption; a TypeKey with a leading
  // point names the files of that extension (".mp3" becomes "mp3_auto_file"); a trailing
  // separator does not change a key, and keys compare without regard to case. Any error
  // ends the routine silently; what was written before it stays. CaptionByLanguage names the
  // entry in other languages ("en" → its English caption): file managers running in one of
  // them show that name (Name[en]= in the desktop files); the Nautilus script is named Caption.
  void AddShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey,
                       const std::u16string& Caption, const std::u16string& Command,
                       const QMap<QString, QString>& CaptionByLanguage = {});
  // Removes what AddShellCommand wrote for these keys; nothing else. Silent on errors, and
  // an empty VerbKey removes nothing (it names no entry).
  void RemoveShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey);

  const QString& DataHome() const { return FDataHome; }
  // The file names the two desktop files of an entry get (without ".desktop").
  static QString EntryId(const std::u16string& TypeKey, const std::u16string& VerbKey);
  // Where each kind of file goes.
  QString DesktopEntryPath(const QString& Id) const;
  QString ServiceMenuPath(const QString& Id) const;
  QString ScriptFolder() const;

 private:
  QString FDataHome;
};

// A command line: words separated by blanks; a word in double quotes may hold blanks, and
// inside the quotes \" \\ \$ \` stand for the character itself.
QStringList SplitCommandLine(const QString& Command);
// The word as SplitCommandLine reads it back: quoted when it holds a blank or any
// character a launcher or a shell would read specially.
QString QuoteCommandWord(const QString& Word);

}  // namespace zelvo
