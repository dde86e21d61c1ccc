#include "DesktopShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>

namespace zelvo {

namespace {

// Long enough for a file manager that D-Bus has to start first; the window waits that long
// at most.
constexpr int kFileManagerTimeoutMs = 5000;

}  // namespace

void TQtDesktopShell::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

bool TQtDesktopShell::ShowItemProperties(const QString& path) {
  QDBusConnection bus = FBusAddress.isEmpty()
                            ? QDBusConnection::sessionBus()
                            : QDBusConnection::connectToBus(FBusAddress, QStringLiteral("zelvo-file-manager ") + FBusAddress);
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace zelvo
