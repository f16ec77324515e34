#pragma once
// Where cover templates are found: the program folder's "Covers/" first, then the shipped ones,
// each with its optional preview (".bmp") and description (".DES") beside it. Names match
// without regard to case, as the cover data files and the tables do; a name in both folders is
// the user's.
#include <string>
#include <vector>

namespace qv {

struct CoverTemplateFile {
  std::string Name; // as spelt in its folder, without folder ("qv0001.fct")
  std::string Path; // the full path
};

// The user's folder (GetCoversDir()) and the shipped one, in that order.
std::vector<std::string> CoverTemplateFolders();

// Every "*.fct" (any case) of the user's folder, then those of the shipped folder that the user
// has no file of the same name for; each group in case-blind name order.
std::vector<CoverTemplateFile> ListCoverTemplates();
std::vector<CoverTemplateFile> ListCoverTemplates(const std::vector<std::string>& folders);

// The template of that name (its folder part ignored) in the user's folder, else the shipped
// one; GetCoversDir() + name when neither has it, which renders a cover without template items.
std::string FindCoverTemplate(const std::string& name);

// The file beside path with the extension ext in any case ("QV1.BMP" for "qv1.fct" and ".bmp");
// "" when there is none.
std::string FindCompanionFile(const std::string& path, const std::string& ext);

// The first line of a description file without its line end; "" for a missing or empty file.
std::string ReadDescriptionLine(const std::string& path);

} // namespace qv
