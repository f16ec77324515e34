#pragma once
// The files a record names: the fax body and cover sheet of an outgoing record in the SEND
// folder, the received fax of an incoming one in the Receive folder.
//
// A record's file field is outside input: other programs edit the tables too. Only a plain base
// name is taken ("FAX00001.APF"); a name with a "/" (such as "../QVOUT.DBF"), "." or ".." counts
// as no file at all, so no command reaches beyond its folder. The stored case is kept and the
// file found in any case, since the program once stored names in upper case.
#include <string>

namespace qv {

// Whether name is a plain file name: not empty, no "/" or NUL, not "." or "..".
bool IsPlainFileName(const std::string& name);

// folder + the file of that name, matched in any case (folder + name when none matches); "" when
// name is empty or not a plain file name.
std::string RecordFilePath(const std::string& folder, const std::string& name);

// Removes a file when path is not empty; a missing or locked file is ignored.
void RemoveRecordFile(const std::string& path);

} // namespace qv
