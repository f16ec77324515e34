/*
 * Builds the outgoing fax as a chain of steps, each adding a working file to a list that the
 * result object owns: the body is re-rendered, the cover copied, and the body then appended to
 * that copy. A step that fails goes through Fail, which deletes the listed files before it records
 * outcome and text, so the caller gets an object that owns nothing. A name joins the list as soon
 * as it is made, and a move hands the whole list on, so two objects never remove the same file.
 */
#include "app/faxfiles/PreparedFaxFile.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/faxfiles/FaxNormalise.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FileCopy.h"
#include "app/settings/UniqueNames.h"
#include "platform/FileIo.h"

namespace qv {

namespace {

// An error while looking, such as a folder that may not be searched, counts as absent, so that
// part is left out.
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

std::string MessageOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown error";
  }
}

} // namespace

PreparedFaxFile::~PreparedFaxFile() {
  RemoveAll();
}

// The exchanges leave other with an empty list and kNothing: its destructor then removes nothing,
// and it no longer claims to be ready.
PreparedFaxFile::PreparedFaxFile(PreparedFaxFile&& other) noexcept
    : workingFiles_(std::exchange(other.workingFiles_, {})),
      fileName_(std::exchange(other.fileName_, {})), errorText_(std::move(other.errorText_)),
      outcome_(std::exchange(other.outcome_, PrepareOutcome::kNothing)) {}

PreparedFaxFile& PreparedFaxFile::operator=(PreparedFaxFile&& other) noexcept {
  if (this != &other) {
    // The files held so far must go first, since overwriting the list would leave them on disk
    // without an owner.
    RemoveAll();
    workingFiles_ = std::exchange(other.workingFiles_, {});
    fileName_ = std::exchange(other.fileName_, {});
    errorText_ = std::move(other.errorText_);
    outcome_ = std::exchange(other.outcome_, PrepareOutcome::kNothing);
  }
  return *this;
}

std::string PreparedFaxFile::NewWorkingFile() {
  std::string name = MakeUniqueTempFaxName("FAX");
  if (!name.empty())
    workingFiles_.push_back(name);
  return name;
}

// The name must not be a reference into workingFiles_, because std::remove shifts the elements
// while it still compares against it.
void PreparedFaxFile::RemoveWorkingFile(const std::string& name) {
  RemoveFile(name);
  workingFiles_.erase(std::remove(workingFiles_.begin(), workingFiles_.end(), name),
                      workingFiles_.end());
}

void PreparedFaxFile::RemoveAll() {
  for (const std::string& name : workingFiles_)
    RemoveFile(name);
  workingFiles_.clear();
  fileName_.clear();
}

void PreparedFaxFile::Fail(PrepareOutcome outcome, std::string text) {
  RemoveAll();
  outcome_ = outcome;
  errorText_ = std::move(text);
}

PreparedFaxFile PrepareFaxFile(const std::string& Body, const std::string& Cover) {
  PreparedFaxFile file;
  std::string body;
  if (Exists(Body)) {
    body = file.NewWorkingFile();
    if (body.empty()) {
      file.Fail(PrepareOutcome::kNoName, NoFreeFaxNameText(GetAppDir()));
      return file;
    }
    bool rendered = false;
    try {
      rendered = NormaliseFaxFile(Body, body);
    } catch (...) {
      // A body whose pages cannot even be counted is as unreadable as one that fails to draw.
    }
    if (!rendered) {
      file.Fail(PrepareOutcome::kRenderFailed, "Error opening fax file");
      return file;
    }
  }
  std::string cover;
  if (Exists(Cover)) {
    cover = file.NewWorkingFile();
    if (cover.empty()) {
      file.Fail(PrepareOutcome::kNoName, NoFreeFaxNameText(GetAppDir()));
      return file;
    }
    if (!CopyFileTo(Cover, cover)) {
      file.Fail(PrepareOutcome::kCopyFailed, "Error copying cover sheet file " + Cover);
      return file;
    }
  }
  // The cover is the target of the join so that its pages come first; with one part alone there is
  // nothing to join.
  if (!body.empty() && !cover.empty()) {
    try {
      AppendFaxFile(cover, body);
    } catch (...) {
      file.Fail(PrepareOutcome::kJoinFailed, MessageOf(std::current_exception()));
      return file;
    }
    file.RemoveWorkingFile(body);
    body.clear();
  }
  if (body.empty() && cover.empty())
    return file; // kNothing
  file.fileName_ = cover.empty() ? body : cover;
  file.outcome_ = PrepareOutcome::kReady;
  return file;
}

} // namespace qv
