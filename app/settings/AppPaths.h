#pragma once
// The program's folders. The program folder holds the tables, "QV.INI" and the temporary APF
// files; under it "SEND/" (outgoing bodies and cover sheets), "Receive/" (received faxes) and
// "Covers/" (cover templates with their previews and descriptions). Every folder name ends in
// "/".
//
// The program folder is $QUORVELLE_HOME when that is set and not empty, else
// ~/.local/share/Quorvelle. What the program ships (cover templates, help pages) lies in the
// share folder: $QUORVELLE_SHARE, else share/quorvelle beside the program's bin folder, else the
// one in the source tree the program was built from.
#include <string>

namespace qv {

std::string GetAppDir();
std::string GetCoversDir();
std::string GetSendDir();
std::string GetReceiveDir();
// GetAppDir() + "QV.INI".
std::string GetIniFileName();
std::string GetShareDir();

// Creates the program folder with SEND, Receive and Covers, each tried on its own, and copies
// every shipped template file that Covers lacks in any case of its name (a file the user has is
// never replaced).
// Failures are silent: a missing folder shows up later as a file that cannot be written.
void CreateDataDirs();

// The path of the regular file name in folder, matched without regard to case (the tables and
// the files they name may come from a system that ignores case); folder + name when none matches.
std::string FindTableFile(const std::string& folder, const std::string& name);

// The last part of a path (after the last "/").
std::string BaseName(const std::string& path);
// The path with its extension (from the last "." of the last part) replaced by ext.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

} // namespace qv
