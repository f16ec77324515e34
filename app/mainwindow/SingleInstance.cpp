#include "app/mainwindow/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace qv {

namespace {
constexpr int kConnectMs = 3000; // a first copy that is still starting listens soon
} // namespace

QString SingleInstance::ServerName(const std::string& programFolder) {
  const QByteArray folder = QDir::cleanPath(QString::fromStdString(programFolder)).toUtf8();
  const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex();
  return QStringLiteral("quorvelle-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash.left(16)));
}

SingleInstance::SingleInstance(const std::string& programFolder, QObject* parent)
    : QObject(parent), name_(ServerName(programFolder)),
      lock_(QString::fromStdString(programFolder) + QStringLiteral("quorvelle.lock")) {
  QDir().mkpath(QString::fromStdString(programFolder));
  lock_.setStaleLockTime(0); // stale only when its process is gone
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::RaiseRunningCopy() {
  if (lock_.tryLock(0))
    return false;
  if (lock_.error() != QLockFile::LockFailedError)
    return false; // no lock can be had here: run without the guard
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kConnectMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(200)) {
      socket.write("raise\n");
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return true;
    }
    QThread::msleep(50);
  }
  return true; // the running copy does not answer; a second window would fight it for the tables
}

void SingleInstance::Listen(std::function<void()> onRaise) {
  onRaise_ = std::move(onRaise);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name_); // a socket a dead copy left; the lock says it is ours now
  server_->listen(name_);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        const QByteArray line = s->readAll();
        if (line.startsWith("raise") && onRaise_)
          onRaise_();
        s->disconnectFromServer();
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

} // namespace qv
