#pragma once
// Running the independent DBF readers and writers (Debian's python3-dbfread and python3-dbf,
// Perl's DBD::XBase with dbf_dump and index_dump) and our dbftool, capturing what they print.
// Debian's python is named in full: a python3 earlier on PATH may lack Debian's modules.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace qvtest {

constexpr const char* kDebianPython = "/usr/bin/python3";

struct Captured {
  int status = -1;
  std::string out, err;
};

inline std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv with its output kept in files of dir; status is the exit status, -1 when killed.
inline Captured RunCaptured(const TempDir& dir, const std::vector<std::string>& argv) {
  static int serial = 0;
  const std::string base = dir.File("run" + std::to_string(++serial));
  Captured c;
  c.status = RunProgram(argv, "", base + ".out", base + ".err");
  c.out = ReadText(base + ".out");
  c.err = ReadText(base + ".err");
  return c;
}

// Runs a python script (given as text) with arguments under Debian's python.
inline Captured RunPython(const TempDir& dir, const std::string& script,
                          const std::vector<std::string>& args = {}) {
  static int serial = 0;
  const std::string name = dir.File("script" + std::to_string(++serial) + ".py");
  std::ofstream(name) << script;
  std::vector<std::string> argv = {kDebianPython, name};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCaptured(dir, argv);
}

inline std::string DbfTool() {
  return std::string(QV_TOOLS_DIR) + "/dbftool";
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

} // namespace qvtest
