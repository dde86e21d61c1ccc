#pragma once
#include <QString>
#include <QUrl>
#include <utility>

namespace zelvo {

// Asks the desktop to open a folder, a file or a web address with whatever the user has
// chosen for it. The result is not examined: a failure is the desktop's to show.
class IDesktopShell {
 public:
  virtual ~IDesktopShell() = default;
  virtual void OpenUrl(const QUrl& url) = 0;
  // Asks the file manager to show the item's properties; false when no file manager took
  // the request, so the caller can show its own.
  virtual bool ShowItemProperties(const QString& /*path*/) { return false; }

  void OpenPath(const QString& path) { OpenUrl(QUrl::fromLocalFile(path)); }
};

// The real one: QDesktopServices (xdg-open on Linux desktops) and the file manager's
// org.freedesktop.FileManager1 interface on the session bus.
class TQtDesktopShell : public IDesktopShell {
 public:
  // BusAddress: the D-Bus bus to find the file manager on; empty for the session bus.
  explicit TQtDesktopShell(QString BusAddress = QString()) : FBusAddress(std::move(BusAddress)) {}
  void OpenUrl(const QUrl& url) override;
  bool ShowItemProperties(const QString& path) override;

 private:
  QString FBusAddress;
};

}  // namespace zelvo
