#pragma once
// A pseudo-terminal for the host to open as its serial port. The slave is put into raw mode at
// once (a fresh pty echoes and translates line ends) and one slave descriptor stays open here,
// so the master never reads EIO while the host closes and reopens the device. Pseudo-terminals
// have no DTR, RTS or carrier lines; flow control is back-pressure on the master.
#include <string>

namespace qv::softmodem {

class PtyLink {
 public:
  // link: optional path of a symbolic link to the slave (an old link there is replaced; removed
  // after).
  explicit PtyLink(std::string link = {});
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  const std::string& LinkPath() const { return link_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string link_;
  bool linked_ = false;
};

} // namespace qv::softmodem
