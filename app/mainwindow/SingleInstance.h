#pragma once
// One running copy of the program per user and program folder.
//
//   SingleInstance one(GetAppDir());
//   if (one.RaiseRunningCopy()) return 0;     // another copy runs: it was told "raise"
//   TMainScreen screen;
//   one.Listen([&] { screen.BringForward(); });
//
// The first copy holds a lock file in the program folder ("quorvelle.lock"; one left by a copy
// that died is taken over) and listens on a local socket named after the user and the folder,
// open to that user only. A second start finds the lock held, connects, sends "raise" and ends
// before it opens a table. Where the folder cannot hold a lock file, every start runs on its own
// (the tables then tell whether they can be opened).
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;

namespace qv {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const std::string& programFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another copy holds the folder and has been asked to come forward.
  bool RaiseRunningCopy();
  // Hears the "raise" of later starts (only after RaiseRunningCopy gave false).
  void Listen(std::function<void()> onRaise);

  static QString ServerName(const std::string& programFolder);

 private:
  QString name_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
  std::function<void()> onRaise_;
};

} // namespace qv
