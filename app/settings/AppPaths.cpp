/*
 * Works out where the program's data and shipped files lie, and finds files there whatever the
 * case of their names. Folders are computed anew on each call from the environment, so nothing is
 * cached and a changed variable takes effect at once. The data folders hang off GetAppDir, and
 * CreateDataDirs has to run before files are written into them. It fills Covers from the share
 * folder, using FindTableFile to spot templates that are already there.
 */
#include "app/settings/AppPaths.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/settings/FileCopy.h"

#ifndef QV_SOURCE_SHARE_DIR
#define QV_SOURCE_SHARE_DIR ""
#endif

namespace qv {

namespace {

std::string WithSlash(std::string dir) {
  // The test for empty comes first because back() on an empty string is undefined.
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  return dir;
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home)
    return home;
  // Without a usable HOME the account database is asked, and /tmp is the last resort.
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string();
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string GetAppDir() {
  const char* home = std::getenv("QUORVELLE_HOME");
  if (home && *home)
    return WithSlash(home);
  return WithSlash(HomeDir() + "/.local/share/Quorvelle");
}

std::string GetCoversDir() {
  return GetAppDir() + "Covers/";
}

std::string GetSendDir() {
  return GetAppDir() + "SEND/";
}

std::string GetReceiveDir() {
  return GetAppDir() + "Receive/";
}

std::string GetIniFileName() {
  return GetAppDir() + "QV.INI";
}

std::string GetShareDir() {
  const char* share = std::getenv("QUORVELLE_SHARE");
  if (share && *share)
    return WithSlash(share);
  const std::string installed = ProgramFolder() + "/../share/quorvelle";
  if (IsFolder(installed))
    return WithSlash(installed);
  return WithSlash(QV_SOURCE_SHARE_DIR);
}

void CreateDataDirs() {
  for (const std::string& dir : {GetSendDir(), GetReceiveDir(), GetCoversDir()}) {
    // The error code overload keeps a failure from throwing, so the next folder is still tried.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  }
  const std::string shipped = GetShareDir() + "Covers";
  std::error_code ec;
  // If the shipped folder cannot be opened, the iterator starts at its end and nothing is copied.
  for (const auto& entry : std::filesystem::directory_iterator(shipped, ec)) {
    if (!entry.is_regular_file(ec))
      continue;
    const std::string name = entry.path().filename().string();
    // With no match in any case, FindTableFile gives back the plain joined path, which then does
    // not exist, and the copy goes ahead.
    if (!std::filesystem::exists(FindTableFile(GetCoversDir(), name), ec))
      CopyFileTo(entry.path().string(), GetCoversDir() + name);
  }
}

std::string FindTableFile(const std::string& folder, const std::string& name) {
  std::string dir = folder.empty() ? "./" : folder;
  if (dir.back() != '/')
    dir += '/';
  // The exact spelling wins over other cases of the name, and finding it saves reading the folder.
  if (IsRegularFile(dir + name))
    return dir + name;
  if (DIR* d = ::opendir(dir.c_str())) {
    std::string found;
    while (dirent* e = ::readdir(d))
      if (strcasecmp(e->d_name, name.c_str()) == 0 && IsRegularFile(dir + e->d_name)) {
        // The path is copied out here because the entry belongs to d and is gone after closedir.
        found = dir + e->d_name;
        break;
      }
    ::closedir(d);
    if (!found.empty())
      return found;
  }
  return dir + name;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/x.d/fax" with ".APF" gives "/x.d/fax.APF",
  // not "/x.APF".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + ext;
  return path.substr(0, dot) + ext;
}

} // namespace qv
