/*
 * Finds cover templates and the files beside them, with names matched regardless of case. Folders
 * are searched in the order CoverTemplateFolders gives, and the first one holding a name wins,
 * both when listing and when looking up a single template. Problems with a folder or file give an
 * empty result or a fallback path instead of an error.
 */
#include "app/covers/CoverTemplateFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <strings.h>

#include "app/settings/AppPaths.h"
#include "app/tables/FaxTables.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// The error_code form returns false for a missing or unreachable path instead of throwing.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool EndsWithAnyCase(const std::string& name, const std::string& ext) {
  // The name must be longer than the extension, so a file called just ".fct" is not a template.
  return name.size() > ext.size() &&
         strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0;
}

// The existing file of that name in folder, in any case; "" when none.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string path = FindTableFile(folder, name);
  return IsFile(path) ? path : std::string();
}

} // namespace

std::vector<std::string> CoverTemplateFolders() {
  return {GetCoversDir(), GetShareDir() + "Covers/"};
}

std::vector<CoverTemplateFile> ListCoverTemplates(const std::vector<std::string>& folders) {
  std::vector<CoverTemplateFile> all;
  for (const std::string& folder : folders) {
    std::vector<CoverTemplateFile> group;
    std::error_code ec;
    // A folder that cannot be opened sets ec and yields no entries.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (!EndsWithAnyCase(name, ".fct") || !entry.is_regular_file(ec))
        continue;
      // Looks in the earlier folders only, not in group: two names in one folder that differ just
      // in case are both listed.
      const bool taken = std::any_of(all.begin(), all.end(), [&](const CoverTemplateFile& t) {
        return strcasecmp(t.Name.c_str(), name.c_str()) == 0;
      });
      if (!taken)
        group.push_back({name, entry.path().string()});
    }
    std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
      const int c = strcasecmp(a.Name.c_str(), b.Name.c_str());
      // Names equal but for case are ordered by their bytes, which keeps the order the same from
      // run to run.
      return c != 0 ? c < 0 : a.Name < b.Name;
    });
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

std::vector<CoverTemplateFile> ListCoverTemplates() {
  return ListCoverTemplates(CoverTemplateFolders());
}

std::string FindCoverTemplate(const std::string& name) {
  const std::string base = BaseName(name);
  if (!base.empty()) {
    for (const std::string& folder : CoverTemplateFolders()) {
      if (std::string found = FindInFolder(folder, base); !found.empty())
        return found;
    }
  }
  return GetCoversDir() + base;
}

std::string FindCompanionFile(const std::string& path, const std::string& ext) {
  const std::string wanted = ChangeFileExt(path, ext);
  const auto slash = wanted.find_last_of('/');
  // A path without a folder part is searched for in the current directory.
  const std::string folder = slash == std::string::npos ? "./" : wanted.substr(0, slash + 1);
  return FindInFolder(folder, BaseName(wanted));
}

std::string ReadDescriptionLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line))
    return std::string();
  // Cuts at the first carriage return, which handles both CR LF and bare CR line ends: "A\rB"
  // gives "A".
  if (const auto cr = line.find('\r'); cr != std::string::npos)
    line.erase(cr);
  return line;
}

} // namespace qv
