#pragma once
// "QVPD.INI", which tells the fax printer driver where to leave its files: in the program folder,
// section [Location], QVOutPath the SEND folder (with its trailing "/") and QVExecutable the
// running program. Both keys are rewritten on every start; the file's other lines stay.
#include <cstdint>
#include <string>

namespace qv {

// GetAppDir() + "QVPD.INI".
std::string PrinterDriverIniName();

// The path of the running program (what /proc/self/exe names).
std::string RunningProgramPath();

// Writes both keys: 0, or a negated file error with errorText saying what failed
// ("QVPD.INI could not be written to <path>: <reason>").
int16_t WriteKPWPDINI(std::string& errorText);

} // namespace qv
