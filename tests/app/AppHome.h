#pragma once
// A program folder of its own for one test: $QUORVELLE_HOME points into a fresh temporary folder
// while the object lives.
#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace apptest {

class AppHome {
 public:
  AppHome() {
    home_ = dir_.Path() + "/home/";
    setenv("QUORVELLE_HOME", home_.c_str(), 1);
  }
  ~AppHome() { unsetenv("QUORVELLE_HOME"); }
  AppHome(const AppHome&) = delete;
  AppHome& operator=(const AppHome&) = delete;

  // The program folder, with its trailing "/" (not created).
  const std::string& Home() const { return home_; }
  const qvtest::TempDir& Dir() const { return dir_; }

 private:
  qvtest::TempDir dir_;
  std::string home_;
};

} // namespace apptest
