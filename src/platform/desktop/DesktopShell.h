#pragma once
#include <QUrl>

namespace zelvo {

// Asks the desktop to open a folder, a file or a web address with whatever the user has
// chosen for it. The result is not examined: a failure is the desktop's to show.
class IDesktopShell {
 public:
  virtual ~IDesktopShell() = default;
  virtual void OpenUrl(const QUrl& url) = 0;

  void OpenPath(const QString& path) { OpenUrl(QUrl::fromLocalFile(path)); }
};

// The real one: QDesktopServices (xdg-open on Linux desktops).
class TQtDesktopShell : public IDesktopShell {
 public:
  void OpenUrl(const QUrl& url) override;
};

}  // namespace zelvo
