#include "app/intake/PrinterIntake.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/intake/PrinterDescriptor.h"
#include "app/settings/AppPaths.h"
#include "app/settings/UniqueNames.h"
#include "platform/FileIo.h"
#include "xbase/Cp1252.h"
#include "xbase/DbfFieldValue.h"
#include "xbase/DbfTable.h"

namespace qv {

namespace {

constexpr size_t kFaxDocWidth = 12;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EndsWithNoCase(const std::string& name, const std::string& lowerSuffix) {
  return name.size() > lowerSuffix.size() &&
         Lower(name.substr(name.size() - lowerSuffix.size())) == lowerSuffix;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder's entries, sorted, so that a pass takes its pairs in a fixed order.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of folder spelt like name in any case: the exact spelling first. "" when none.
std::string FindNoCase(const std::vector<std::string>& entries, const std::string& name) {
  if (std::binary_search(entries.begin(), entries.end(), name))
    return name;
  const std::string lower = Lower(name);
  for (const std::string& e : entries)
    if (Lower(e) == lower)
      return e;
  return {};
}

std::string FolderWithSlash(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string Stem(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Renames without replacing a file of the new name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the flag: the check and the rename are two steps there.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0)
    return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// True when the FAXDOC field gives name back exactly as it is.
bool FieldKeepsName(const std::string& name) {
  if (!IsValidUtf8(name) || name.empty() || name.back() == ' ')
    return false;
  const std::string stored = Utf8ToCp1252(name);
  return stored.size() <= kFaxDocWidth && Cp1252ToUtf8(stored) == name;
}

// Gives the APF file folder + name a fresh name "FAXnnnnn.APF". The new name is taken with a
// hard link, which fails on a name already there, so the old name still reaches the file until
// the caller drops it (linked is then true). Where links are not possible the name is reserved
// by creating it and the file renamed onto it. "" on failure.
std::string FreshApfName(const std::string& folder, const std::string& name, bool& linked) {
  const std::string from = folder + name;
  for (int n = 0; n <= 99999; ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "FAX%05d.APF", n);
    if (::link(from.c_str(), (folder + candidate).c_str()) == 0) {
      linked = true;
      return candidate;
    }
    if (errno != EEXIST)
      break;
  }
  linked = false;
  const std::string reserved = CreateUniqueNumberedFile(folder, "FAX", ".APF");
  if (reserved.empty())
    return {};
  if (::rename(from.c_str(), reserved.c_str()) != 0) {
    RemoveFile(reserved);
    return {};
  }
  return BaseName(reserved);
}

// True when a record that is not deleted names apfName in FAXDOC.
bool RecordNamesFile(const DbfTable& table, const std::string& apfName) {
  const int field = table.FieldIndex("FAXDOC");
  if (field < 0)
    return false;
  const DbfFieldDef& def = table.Fields()[static_cast<size_t>(field)];
  for (uint32_t recno = 1; recno <= table.RecordCount(); ++recno) {
    const uint8_t* rec = table.RecordBytes(recno);
    if (rec != nullptr && rec[0] != kDbfDeletedMark && FieldText(def, rec + def.offset) == apfName)
      return true;
  }
  return false;
}

// Appends and posts the record of one pair; its record number, or 0 when it failed.
uint32_t PostRecord(DbfTable& table, const std::string& apfName, const PrinterDescriptor& d) {
  if (table.Append() != 0)
    return 0;
  const bool set = table.SetFieldText("FAXDOC", apfName) == 0 &&
                   table.SetFieldText("RECIPIENT", d.Recipient) == 0 &&
                   table.SetFieldText("SUBJECT", d.Subject) == 0 &&
                   table.SetFieldText("PHONE", d.Phone) == 0 &&
                   table.SetFieldBool("ARCHIVED", false) == 0;
  if (!set || table.Post() != 0) {
    table.Cancel();
    return 0;
  }
  return table.RecordCount();
}

// One pair: the descriptor's and the APF file's names in folder. The record number, or 0.
uint32_t TakePair(DbfTable& table, const std::string& folder, const std::string& descName,
                  std::string apfName) {
  if (!IsRegularFile(folder + descName) || !IsRegularFile(folder + apfName))
    return 0;
  std::string claim = folder + descName + kClaimSuffix;
  if (!RenameNoReplace(folder + descName, claim))
    return 0;
  std::string descriptorBack = folder + descName;

  PrinterDescriptor d;
  ReadPrinterDescriptor(claim, d); // a descriptor gone unreadable gives empty values

  if (!FieldKeepsName(apfName)) {
    bool linked = false;
    const std::string fresh = FreshApfName(folder, apfName, linked);
    const std::string freshClaim = folder + Stem(fresh) + ".kpd" + kClaimSuffix;
    if (fresh.empty()) {
      RenameNoReplace(claim, descriptorBack);
      return 0;
    }
    if (!RenameNoReplace(claim, freshClaim)) {
      if (linked)
        ::unlink((folder + fresh).c_str());
      else
        ::rename((folder + fresh).c_str(), (folder + apfName).c_str());
      RenameNoReplace(claim, descriptorBack);
      return 0;
    }
    if (linked)
      ::unlink((folder + apfName).c_str());
    apfName = fresh;
    claim = freshClaim;
    descriptorBack = folder + Stem(fresh) + ".kpd";
  }

  const uint32_t recno = PostRecord(table, apfName, d);
  if (recno == 0) {
    RenameNoReplace(claim, descriptorBack);
    return 0;
  }
  // A claim that cannot be deleted is settled by the next intake: its record exists.
  ::unlink(claim.c_str());
  return recno;
}

// Claims a crash left behind: gone when their record was posted, else descriptors again.
void SettleClaims(const DbfTable& table, const std::string& folder,
                  const std::vector<std::string>& entries) {
  const std::string suffix = Lower(std::string(".kpd") + kClaimSuffix);
  for (const std::string& name : entries) {
    if (!EndsWithNoCase(name, suffix) || !IsRegularFile(folder + name))
      continue;
    const std::string descName = name.substr(0, name.size() - std::string(kClaimSuffix).size());
    const std::string apf = FindNoCase(entries, Stem(descName) + ".APF");
    if (!apf.empty() && RecordNamesFile(table, apf))
      ::unlink((folder + name).c_str());
    else
      RenameNoReplace(folder + name, folder + descName);
  }
}

} // namespace

IntakeResult ProcessExtraPDFaxFiles(DbfTable& outTable, const std::string& sendDir) {
  IntakeResult result;
  if (!outTable.IsOpen())
    return result;
  SettleClaims(outTable, sendDir, ListFolder(sendDir));
  const std::vector<std::string> entries = ListFolder(sendDir);
  for (const std::string& name : entries) {
    if (!EndsWithNoCase(name, ".kpd") || !IsRegularFile(sendDir + name))
      continue;
    result.Found = true;
    const std::string apf = FindNoCase(entries, Stem(name) + ".APF");
    if (apf.empty())
      continue;
    if (const uint32_t recno = TakePair(outTable, sendDir, name, apf); recno != 0) {
      ++result.Added;
      result.LastRecord = recno;
    }
  }
  return result;
}

uint32_t ProcessPDFaxFile(DbfTable& outTable, const std::string& apfFile) {
  if (!outTable.IsOpen())
    return 0;
  const std::string folder = FolderWithSlash(apfFile);
  const std::vector<std::string> entries = ListFolder(folder);
  const std::string apf = BaseName(apfFile);
  const std::string desc = FindNoCase(entries, Stem(apf) + ".KPD");
  if (desc.empty() || !std::binary_search(entries.begin(), entries.end(), apf))
    return 0;
  return TakePair(outTable, folder, desc, apf);
}

} // namespace qv
