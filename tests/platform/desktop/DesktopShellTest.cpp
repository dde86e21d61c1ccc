// The properties request over D-Bus, on a private bus of the test's own (dbus-daemon) that
// offers no service unless the test puts one there: no file manager means the window shows
// its own properties; a file manager there receives the file's URI.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <mutex>

#include "DesktopShell.h"
#include "TestSupport.h"

using namespace zelvo;

// Stands in for a file manager's org.freedesktop.FileManager1 object.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList Received() {
    std::lock_guard lock(cs_);
    return received_;
  }

 public Q_SLOTS:
  void ShowItemProperties(const QStringList& uris, const QString& /*startupId*/) {
    std::lock_guard lock(cs_);
    received_ << uris;
  }

 private:
  std::mutex cs_;
  QStringList received_;
};

namespace {

// A bus of the test's own: no activatable services, so nothing starts a real file manager.
class PrivateBus {
 public:
  PrivateBus() {
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QString& Address() const { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

TEST(DesktopShellTest, PropertiesGoToTheFileManagerOnTheBusAndFailWithoutOne) {
  int argc = 1;
  char name[] = "desktop_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  const QString file = QStringLiteral("/music/two words & more.mp3");

  TQtDesktopShell shell(bus.Address());
  EXPECT_FALSE(shell.ShowItemProperties(file));  // nobody owns the file manager's name

  // A file manager on its own connection and thread, as a separate program would be.
  QThread managerThread;
  FakeFileManager manager;
  manager.moveToThread(&managerThread);
  managerThread.start();
  QDBusConnection managerBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("fake-file-manager"));
  ASSERT_TRUE(managerBus.isConnected());
  ASSERT_TRUE(managerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                        QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(managerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

  EXPECT_TRUE(shell.ShowItemProperties(file));
  EXPECT_EQ(manager.Received(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
  EXPECT_EQ(manager.Received().value(0), QStringLiteral("file:///music/two%20words%20&%20more.mp3"));

  managerBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
  managerThread.quit();
  managerThread.wait();
}

TEST(DesktopShellTest, NoBusMeansNoFileManager) {
  int argc = 1;
  char name[] = "desktop_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const QString nowhere = QStringLiteral("unix:path=") + QString::fromStdString(zelvo::testing::FreshTestDir()) +
                          QStringLiteral("/no-bus-here");
  EXPECT_FALSE(TQtDesktopShell(nowhere).ShowItemProperties(QStringLiteral("/tmp/x.mp3")));
}

}  // namespace

#include "DesktopShellTest.moc"
