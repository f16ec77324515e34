#pragma once
// Names for received fax files: "FAX0001.APF" and on (NextCounterName) or "MMDD0001.APF" and on
// (NextMonthDayName), in DestinationDir with the session's FaxFileExt.
//
// A name is taken by creating the file with O_EXCL (an empty file), so two sessions, a stale file
// or a folder of that name never lead to a shared or overwritten file: the receiver writes into
// the file it was given. A candidate that cannot be created for any other reason (no folder, no
// permission) is returned unreserved, so the receiver's own creation reports what is wrong. When
// all 9999 names are taken the name is "NONAME.APF" in DestinationDir, again only when it could
// be created new; otherwise the name is empty (no file to receive into).
#include <string>

#include "engine/session/FaxSessionRec.h"

namespace qv {

std::string NextCounterName(const TFaxSessionRec& s);
std::string NextMonthDayName(const TFaxSessionRec& s);

// dir with the path separator "/" added, unless it is empty or already ends with one.
std::string AddBackslash(std::string_view dir);
// True when name exists and is not a folder.
bool FileExistsNotDir(const std::string& name);

} // namespace qv
