#pragma once
// The one working file a fax is sent or shown from: a copy of its cover sheet followed by its
// body re-rendered page by page (NormaliseFaxFile), in the program folder under a unique name
// ("FAX" + five digits + ".APF", created with O_EXCL). Send and View prepare their files here,
// inside a FileCommandBusy (FileCommandBusy.h), since the re-rendering lets Qt events run.
//
//   FileCommandBusy busy;
//   if (!busy.Entered()) { QApplication::beep(); return; }
//   PreparedFaxFile file = PrepareFaxFile(bodyPath, coverPath);   // "" for a part it lacks
//   if (file.Outcome() == PrepareOutcome::kNothing) { ShowInformation("Error - ..."); return; }
//   if (!file.Ready()) { ShowInformation(file.ErrorText()); return; }
//   dialog.FFaxFile = file.FileName();
//   ...                                  // every working file goes when `file` does
//
// A part whose file does not exist is left out (a body alone, a cover alone). Each step is
// checked before the next runs; on any failure nothing of the attempt stays on disk.
#include <string>
#include <vector>

namespace qv {

enum class PrepareOutcome {
  kReady,        // FileName() holds the fax
  kNothing,      // neither the body nor the cover exists; the caller says so in its own words
  kNoName,       // no free working-file name in the program folder
  kRenderFailed, // the body could not be re-rendered: "Error opening fax file"
  kCopyFailed,   // the cover sheet could not be copied
  kJoinFailed,   // the body could not be appended to the cover (ErrorText holds the reason)
};

// Owns the working files of one preparation and removes them, on every path, when it goes.
class PreparedFaxFile {
 public:
  PreparedFaxFile() = default;
  ~PreparedFaxFile();
  PreparedFaxFile(PreparedFaxFile&& other) noexcept;
  PreparedFaxFile& operator=(PreparedFaxFile&& other) noexcept;
  PreparedFaxFile(const PreparedFaxFile&) = delete;
  PreparedFaxFile& operator=(const PreparedFaxFile&) = delete;

  PrepareOutcome Outcome() const { return outcome_; }
  bool Ready() const { return outcome_ == PrepareOutcome::kReady; }
  // The file to send or show; "" unless Ready().
  const std::string& FileName() const { return fileName_; }
  // The message for a failure; "" for kReady and kNothing.
  const std::string& ErrorText() const { return errorText_; }

 private:
  friend PreparedFaxFile PrepareFaxFile(const std::string& Body, const std::string& Cover);
  // A new working file's name (its empty file made), owned from here on; "" when none is free.
  std::string NewWorkingFile();
  void RemoveWorkingFile(const std::string& name);
  void RemoveAll();
  void Fail(PrepareOutcome outcome, std::string text);

  std::vector<std::string> workingFiles_;
  std::string fileName_;
  std::string errorText_;
  PrepareOutcome outcome_ = PrepareOutcome::kNothing;
};

// Body and Cover are full paths (either may be "" or name a missing file). Never raises for
// what lies on disk.
PreparedFaxFile PrepareFaxFile(const std::string& Body, const std::string& Cover);

} // namespace qv
