/*
 * Writes and removes one verb's context-menu files for the file managers: a desktop entry, a KDE
 * service menu and a Nautilus script. AddShellCommand normalizes the keys, derives an id with
 * EntryId and splits the command with SplitCommandLine. It then renders the command twice, as an
 * Exec line where the file word becomes %F and as a shell line where it becomes "$@". The id names
 * both desktop files and is written inside every file. That lets RemoveShellCommand find the
 * script, whose file name is the caption.
 */
#include "DesktopMenu.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace zelvo {

namespace {

const QString kFileWord = QStringLiteral("%1");
// These carry the entry id inside the written files. IsOurScript matches the marker to tell this
// program's scripts from others.
const QString kIdKey = QStringLiteral("X-Zelvo-Menu-Id");
const QString kScriptMarker = QStringLiteral("# zelvo-menu-id: ");

// The type key as the registry rules read it: ".ext" is "ext_auto_file", and a trailing
// separator is no part of the name.
QString TypeKeyName(QString type) {
  if (type.startsWith(u'.')) type = type.mid(1) + QStringLiteral("_auto_file");
  while (type.endsWith(u'\\') || type.endsWith(u'/')) type.chop(1);
  return type;
}

QString VerbKeyName(QString verb) {
  while (verb.endsWith(u'\\') || verb.endsWith(u'/')) verb.chop(1);
  return verb;
}

// Lowercases, turns each run of characters outside a–z and 0–9 into one '-' with none leading,
// trims trailing dashes, then cuts to 40. Example: "Open With Zelvo!" gives "open-with-zelvo".
QString Slug(const QString& text) {
  QString slug;
  for (QChar c : text.toLower()) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    if (plain) {
      slug += c;
    } else if (!slug.isEmpty() && !slug.endsWith(u'-')) {
      slug += u'-';
    }
  }
  while (slug.endsWith(u'-')) slug.chop(1);
  return slug.left(40);
}

// The MIME types of the type key's files: every file for "*", the extension's type for
// "ext_auto_file", a MIME type named as it is.
QStringList MimeTypes(const QString& type, bool serviceMenu) {
  if (type == u"*")
    return {serviceMenu ? QStringLiteral("all/allfiles") : QStringLiteral("application/octet-stream")};
  if (type.contains(u'/')) return {type};
  QString ext = type;
  // chop(10) removes "_auto_file". The extension is then looked up through a dummy file name, so
  // "mp3_auto_file" asks about "file.mp3".
  if (ext.endsWith(QStringLiteral("_auto_file"), Qt::CaseInsensitive)) ext.chop(10);
  return {QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + ext, QMimeDatabase::MatchExtension).name()};
}

// A desktop file's string value: backslashes and line breaks escaped.
QString DesktopValue(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\t') out += QStringLiteral("\\t");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else out += c;
  }
  // A leading blank becomes \s so a reader that trims the value keeps it.
  if (out.startsWith(u' ')) out.replace(0, 1, QStringLiteral("\\s"));
  return out;
}

// The Exec value of a desktop entry: each word quoted by the entry's rules, literal percent
// signs doubled, the file word as the field code of all selected files, which the launcher
// hands over as one argument each, to one run of the program.
QString ExecLine(const QStringList& words) {
  QStringList parts;
  for (const QString& word : words) {
    if (word == kFileWord) {
      parts << QStringLiteral("%F");
    } else {
      QString quoted = QuoteCommandWord(word);
      // A literal % would otherwise start a field code. The joined line is escaped again by
      // DesktopValue, since Exec is a string value unescaped once before its quoting applies.
      // Example: the word 50% c becomes "50%% c".
      quoted.replace(u'%', QStringLiteral("%%"));
      parts << quoted;
    }
  }
  return DesktopValue(parts.join(u' '));
}

// Single quotes stop every shell expansion. An embedded ' closes the quote, adds an escaped quote
// and reopens, so it's becomes 'it'\''s'.
QString ShellWord(const QString& word) {
  QString quoted = word;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

bool WriteFile(const QString& path, const QString& text, bool executable) {
  // The parent folders are created first. QSaveFile writes a temporary file and commit() replaces
  // the target only after all bytes were written, so a failed write leaves an old file whole. The
  // mode is then set to 0644, or 0755 when executable.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size()) return false;
  if (!file.commit()) return false;
  QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ReadOther;
  if (executable) perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  return QFile::setPermissions(path, perms);
}

bool IsOurScript(const QString& path, const QString& id) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString head = QString::fromUtf8(file.read(4096));
  // The marker must fill a whole line after another line, the shebang. The trailing newline stops
  // an id from matching a longer one it prefixes.
  return head.contains(u'\n' + kScriptMarker + id + u'\n');
}

// A script's file name is its menu text; one that cannot be a file name gets the entry's id.
QString ScriptName(const QString& caption, const QString& id) {
  QString name;
  for (QChar c : caption) name += (c == u'/' || c.unicode() < 0x20) ? QChar(u' ') : c;
  name = name.trimmed();
  if (name.isEmpty() || name == u"." || name == u"..") name = id;
  return name;
}

}  // namespace

// Quotes only toggle quoting, so they may sit inside a word: ab"c d"e is the one word abc de. A
// backslash is literal outside quotes. A pair "" yields an empty word, and an unclosed quote runs
// to the end.
QStringList SplitCommandLine(const QString& Command) {
  QStringList words;
  QString word;
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < Command.size(); ++i) {
    const QChar c = Command[i];
    if (quoted) {
      if (c == u'"') {
        quoted = false;
      } else if (c == u'\\' && i + 1 < Command.size() &&
                 QStringLiteral("\"\\$`").contains(Command[i + 1])) {
        word += Command[++i];
      } else {
        word += c;
      }
    } else if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else if (c == u'"') {
      quoted = true;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

QString QuoteCommandWord(const QString& Word) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty word is never plain, so it comes out as "", which SplitCommandLine reads back as an
  // empty word.
  bool plain = !Word.isEmpty();
  for (QChar c : Word) plain = plain && !reserved.contains(c);
  if (plain) return Word;
  QString quoted = QStringLiteral("\"");
  for (QChar c : Word) {
    // Only the four characters SplitCommandLine unescapes get a backslash. Example: a b$ becomes
    // "a b\$".
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  return quoted + u'"';
}

TDesktopMenu::TDesktopMenu(QString DataHome) : FDataHome(std::move(DataHome)) {
  if (FDataHome.isEmpty())
    FDataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Keys are normalized and lowercased first, so keys that differ only in case or a trailing
// separator share an id. Eight hex digits of SHA-1 over type and verb keep apart keys whose slugs
// coincide. Example: ".mp3" and "Play" give zelvo-menu-mp3-auto-file-play- followed by the digits.
QString TDesktopMenu::EntryId(const std::u16string& TypeKey, const std::u16string& VerbKey) {
  const QString type = TypeKeyName(QString::fromStdU16String(TypeKey)).toLower();
  const QString verb = VerbKeyName(QString::fromStdU16String(VerbKey)).toLower();
  const QByteArray hash =
      QCryptographicHash::hash((type + u'\n' + verb).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
  QString typeSlug = type == u"*" ? QStringLiteral("all") : Slug(type);
  if (typeSlug.isEmpty()) typeSlug = QStringLiteral("type");
  QString id = QStringLiteral("zelvo-menu-") + typeSlug;
  const QString verbSlug = Slug(verb);
  if (!verbSlug.isEmpty()) id += u'-' + verbSlug;
  return id + u'-' + QString::fromLatin1(hash);
}

QString TDesktopMenu::DesktopEntryPath(const QString& Id) const {
  return FDataHome + QStringLiteral("/applications/") + Id + QStringLiteral(".desktop");
}

QString TDesktopMenu::ServiceMenuPath(const QString& Id) const {
  return FDataHome + QStringLiteral("/kio/servicemenus/") + Id + QStringLiteral(".desktop");
}

QString TDesktopMenu::ScriptFolder() const { return FDataHome + QStringLiteral("/nautilus/scripts"); }

void TDesktopMenu::AddShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey,
                                   const std::u16string& Caption, const std::u16string& Command,
                                   const QMap<QString, QString>& CaptionByLanguage) {
  // The caption stands in for an empty VerbKey only when deriving the id.
  const std::u16string verbKey = VerbKey.empty() ? Caption : VerbKey;
  const QString type = TypeKeyName(QString::fromStdU16String(TypeKey));
  const QString caption = QString::fromStdU16String(Caption);
  const QString id = EntryId(TypeKey, verbKey);
  const QStringList words = SplitCommandLine(QString::fromStdU16String(Command));
  if (words.isEmpty()) return;
  const QString exec = ExecLine(words);
  QString names = QStringLiteral("Name=") + DesktopValue(caption) + u'\n';
  for (auto it = CaptionByLanguage.cbegin(); it != CaptionByLanguage.cend(); ++it) {
    // A language code is letters, digits, '_' and '@' only: anything else would break the key.
    static const QRegularExpression kLanguage(QStringLiteral("^[A-Za-z0-9_@]+$"));
    if (kLanguage.match(it.key()).hasMatch() && !it.value().isEmpty())
      names += QStringLiteral("Name[%1]=%2\n").arg(it.key(), DesktopValue(it.value()));
  }

  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "%1"
                            "Exec=%2\n"
                            "MimeType=%3;\n"
                            "NoDisplay=true\n"
                            "Terminal=false\n"
                            "%4=%5\n")
                            .arg(names, exec, MimeTypes(type, false).join(u';'), kIdKey, id);
  // The three files are written in order, and a failure stops the rest.
  if (!WriteFile(DesktopEntryPath(id), entry, false)) return;

  // Service menus are only taken when executable.
  const QString serviceMenu = QStringLiteral(
                                  "[Desktop Entry]\n"
                                  "Type=Service\n"
                                  "MimeType=%1;\n"
                                  "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                  "X-KDE-Priority=TopLevel\n"
                                  "Actions=zelvoMenuEntry;\n"
                                  "%2=%3\n"
                                  "\n"
                                  "[Desktop Action zelvoMenuEntry]\n"
                                  "%4"
                                  "Exec=%5\n")
                                  .arg(MimeTypes(type, true).join(u';'), kIdKey, id, names, exec);
  if (!WriteFile(ServiceMenuPath(id), serviceMenu, true)) return;

  // Nautilus hands the selected files to a script as its arguments; all of them go to one
  // run of the program, each as one quoted word.
  QStringList command;
  // "$@" expands to every script argument, each as one word. Every other word is single-quoted, so
  // the shell takes it literally.
  for (const QString& word : words) command << (word == kFileWord ? QStringLiteral("\"$@\"") : ShellWord(word));
  const QString script = QStringLiteral(
                             "#!/bin/sh\n"
                             "%1%2\n"
                             "exec %3\n")
                             .arg(kScriptMarker, id, command.join(u' '));
  const QString scriptPath = ScriptFolder() + u'/' + ScriptName(caption, id);
  // Never replaces a script of someone else's that happens to have the same name.
  if (QFileInfo::exists(scriptPath) && !IsOurScript(scriptPath, id)) return;
  WriteFile(scriptPath, script, true);
}

void TDesktopMenu::RemoveShellCommand(const std::u16string& TypeKey, const std::u16string& VerbKey) {
  // There is no caption here to stand in for an empty verb, so nothing is removed.
  if (VerbKeyName(QString::fromStdU16String(VerbKey)).isEmpty()) return;
  const QString id = EntryId(TypeKey, VerbKey);
  QFile::remove(DesktopEntryPath(id));
  QFile::remove(ServiceMenuPath(id));
  // The script was named after the caption, which is unknown here. So every file in the folder,
  // hidden ones too, is checked for this id's marker.
  QDirIterator scripts(ScriptFolder(), QDir::Files | QDir::Hidden);
  while (scripts.hasNext()) {
    const QString path = scripts.next();
    if (IsOurScript(path, id)) QFile::remove(path);
  }
}

}  // namespace zelvo
