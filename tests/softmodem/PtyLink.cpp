/*
 * Sets up a pseudo-terminal pair and, if asked, a symbolic link to its slave. The slave can be
 * opened only after grantpt and unlockpt, and the link comes last, so a host that finds it gets a
 * terminal already in raw mode.
 */
#include "PtyLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qv::softmodem {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PtyLink::PtyLink(std::string link) : link_(std::move(link)) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    Fail("posix_openpt");
  }
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    Fail("grantpt/unlockpt");
  }
  const char* name = ptsname(master_);
  if (name == nullptr) {
    Fail("ptsname");
  }
  slavePath_ = name;
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    Fail("open " + slavePath_);
  }
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) {
    Fail("tcgetattr");
  }
  cfmakeraw(&tio);
  // CLOCAL ignores carrier, which a pty lacks.
  tio.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
    Fail("tcsetattr");
  }
  // RunOnPty reads until EAGAIN; a blocking master would stall its clock.
  int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    Fail("fcntl");
  }
  if (!link_.empty()) {
    struct stat st {};
    // lstat sees the link itself, so a stale one with its target gone is found too.
    if (lstat(link_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        // lstat succeeded, so errno is set by hand for Fail's message.
        errno = EEXIST;
        Fail("will not replace " + link_);
      }
      unlink(link_.c_str());
    }
    if (symlink(slavePath_.c_str(), link_.c_str()) != 0) {
      Fail("symlink " + link_);
    }
    linked_ = true;
  }
}

PtyLink::~PtyLink() {
  if (!link_.empty() && linked_) {
    unlink(link_.c_str());
  }
  if (slave_ >= 0) {
    close(slave_);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

} // namespace qv::softmodem
