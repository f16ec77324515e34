#include "app/sound/SoundPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

// The one player, owned by the application so that it goes before Qt Multimedia does.
QSoundEffect* Player() {
  static QPointer<QSoundEffect> player;
  if (!player && QCoreApplication::instance())
    player = new QSoundEffect(QCoreApplication::instance());
  return player;
}

bool LogInstead(const char* logFile, const std::string& path) {
  std::FILE* f = std::fopen(logFile, "a");
  if (!f)
    return false;
  const bool ok = std::fprintf(f, "%s\n", path.c_str()) > 0;
  return std::fclose(f) == 0 && ok;
}

} // namespace

bool PlaySoundFile(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.isFile())
    return false;
  const std::string full = info.absoluteFilePath().toStdString();
  if (const char* log = std::getenv("QUORVELLE_SOUND_LOG"); log && *log)
    return LogInstead(log, full);
  QSoundEffect* player = Player();
  if (!player)
    return false;
  player->stop();
  player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  player->play(); // starts once the file is loaded, in the background
  return true;
}

} // namespace qv
