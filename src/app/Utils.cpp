#include "Utils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <memory>

namespace zelvo {
namespace {

bool MatchesMask(const std::string& mask, const char* name) {
  if (mask == "*.*" || mask == "*") return true;
  return ::fnmatch(mask.c_str(), name, FNM_CASEFOLD) == 0;
}

enum class EntryKind { File, Folder, FolderLink };

EntryKind KindOf(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return EntryKind::Folder;
  if (type == DT_REG) return EntryKind::File;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EntryKind::FolderLink;
  return EntryKind::File;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Qt's collator (ICU) in numeric mode: digit runs compare by value ("2" < "10", "095" < "140"),
// letters by the locale's rules, case aside. Qt compares code points under the C locale and
// ignores the numeric mode there, so C and POSIX sort by the common rules (those of English).
QCollator NaturalCollator() {
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

void SortNaturally(std::vector<std::string>& names) {
  const QCollator collator = NaturalCollator();
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.emplace_back(QString::fromStdString(name), std::move(name));
  // Equal under the collator (differing in case only): byte order, so the result is stable.
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const int order = collator.compare(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  names.clear();
  for (auto& entry : keyed) names.push_back(std::move(entry.second));
}

}  // namespace

bool NaturalNameLess(const std::string& a, const std::string& b) {
  const int order = NaturalCollator().compare(QString::fromStdString(a), QString::fromStdString(b));
  return order != 0 ? order < 0 : a < b;
}

void FindFiles(const std::string& Folder, const std::string& Mask, bool Recurse,
               std::vector<std::string>& List) {
  std::string dir = Folder;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::vector<std::string> files, folders;
  {
    std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.empty() ? "/" : dir.c_str()));
    if (!handle) return;
    while (const dirent* entry = ::readdir(handle.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!MatchesMask(Mask, entry->d_name)) continue;
      switch (KindOf(dir + "/" + name, entry->d_type)) {
        case EntryKind::File:
          files.push_back(name);
          break;
        case EntryKind::Folder:
          if (Recurse) folders.push_back(name);
          break;
        case EntryKind::FolderLink:
          break;
      }
    }
  }  // closed before going deeper: a deep tree holds one open folder at a time
  // The file system lists names in its own order (ext4: by hash); people expect name order.
  SortNaturally(files);
  SortNaturally(folders);
  for (const std::string& name : files) List.push_back(dir + "/" + name);
  for (const std::string& name : folders) FindFiles(dir + "/" + name, Mask, Recurse, List);
}

}  // namespace zelvo
