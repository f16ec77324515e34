#pragma once
// The two fax tables written by python3-dbf into a program folder, with the orders dbfread
// expects (tests/app/support/fax_tables.py).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"

namespace apptest {

inline std::string SupportFolder() {
  const std::string here = __FILE__;
  const std::string tests = here.substr(0, here.rfind("/mainwindow/"));
  return tests + "/support/";
}

// Settings that name a port, so that the first activation does not open the preferences of a
// first run (a modal dialog a test would wait on).
inline void WriteSettingsWithPort(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/QV.INI") << "[Modem]\r\nComPort=0\r\n";
}

// Writes QVOUT.DBF and QVREC.DBF (and settings with a port) into folder; the expected orders,
// or an empty object.
inline QJsonObject MakeFaxTables(const std::string& folder, int outRows = 50, int recRows = 30) {
  WriteSettingsWithPort(folder);
  const std::string json = folder + "/expected.json";
  if (qvtest::RunProgram({"/usr/bin/python3", SupportFolder() + "fax_tables.py", folder,
                          std::to_string(outRows), std::to_string(recRows)},
                         "", json, folder + "/fax_tables.err") != 0)
    return {};
  std::ifstream in(json);
  std::stringstream text;
  text << in.rdbuf();
  return QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).object();
}

inline std::vector<uint32_t> Records(const QJsonObject& expected, const char* table,
                                     const char* order) {
  std::vector<uint32_t> out;
  for (const auto& v : expected.value(table).toObject().value(order).toArray())
    out.push_back(static_cast<uint32_t>(v.toInt()));
  return out;
}

} // namespace apptest
