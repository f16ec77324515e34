/*
 * Loads the driver's INI file, sets two values and saves it. A failed load skips the save, so a
 * file that could not be read is not overwritten.
 */
#include "app/intake/PrinterDriverIni.h"

#include <climits>
#include <unistd.h>

#include "app/settings/AppPaths.h"
#include "platform/ErrorTexts.h"
#include "platform/IniFile.h"

namespace qv {

std::string PrinterDriverIniName() {
  return GetAppDir() + "QVPD.INI";
}

std::string RunningProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

int16_t WriteKPWPDINI(std::string& errorText) {
  errorText.clear();
  IniFile ini(PrinterDriverIniName());
  int16_t rc = ini.Load();
  if (rc == 0) {
    ini.WriteString("Location", "QVOutPath", GetSendDir());
    ini.WriteString("Location", "QVExecutable", RunningProgramPath());
    rc = ini.Save();
  }
  if (rc != 0)
    errorText = "QVPD.INI could not be written to " + ini.FileName() + ": " + PortErrorText(rc);
  return rc;
}

} // namespace qv
