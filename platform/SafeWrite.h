#pragma once
// Writing a file that may replace a user's existing one, so that a failure never destroys it.
//
// Using it
//   SafeWriteFile out;
//   int16_t rc = out.Begin("/home/u/fax.apf");   // temporary file beside the target (O_EXCL)
//   rc = out.File().WriteAll(data, n);           // write through the PosixFile as usual
//   rc = out.Commit();                           // fsync, rename over the target, fsync folder
//   // any return before Commit (or a failed Commit, or an exception) removes only the temporary
//
// The temporary file lives in the target's own folder (same file system, so the rename is
// atomic) and is named ".<target>.<pid>.<n>.tmp" (a long target name cut to fit). It gets the mode
// of the file it replaces, or 0666 less the umask for a new one. The target itself is never opened,
// truncated or deleted: a reader sees the old file until Commit and the whole new one after it. A
// target that exists and is no regular file (a folder, device or pipe), or that may not be written,
// is refused with -5 before anything is created. A symbolic link is followed: the file it leads to
// is replaced (in that file's folder) and the link stays as it is.
//
// Errors are the negative file codes of FileIo.h (-3 folder missing, -5 access denied, -101 disk
// full, ...).
#include <cstdint>
#include <string>

#include "platform/FileIo.h"

namespace qv {

class SafeWriteFile {
 public:
  SafeWriteFile() = default;
  ~SafeWriteFile(); // removes the temporary file unless Commit succeeded
  SafeWriteFile(const SafeWriteFile&) = delete;
  SafeWriteFile& operator=(const SafeWriteFile&) = delete;

  // Creates the temporary file for target. Calling it again first discards the earlier one.
  int16_t Begin(const std::string& target);
  // The open temporary file, for writing, seeking and reading back.
  PosixFile& File() { return file_; }
  // Makes the written file the target: fsync, close, rename, fsync of the folder. On failure the
  // temporary file is removed and the target is as it was.
  int16_t Commit();
  // Removes the temporary file; the target is left as it was. Safe to call at any time.
  void Discard();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temp_; }
  bool Active() const { return !temp_.empty(); }

 private:
  PosixFile file_;
  std::string target_;
  std::string temp_;
};

// Writes bytes as the whole new content of target through SafeWriteFile.
int16_t WriteFileSafely(const std::string& target, const void* data, size_t n);

// The folder part of a path ("." for a bare name), used to fsync a folder after a rename.
std::string FolderOfPath(const std::string& path);

// fsyncs a folder so that a rename or create in it survives a crash. Errors are returned.
int16_t SyncFolder(const std::string& folder);

// Creates a new file that did not exist (O_CREAT | O_EXCL), for records that must never replace
// another: -80 (file exists) when the name is taken.
int16_t CreateExclusive(PosixFile& file, const std::string& name);

} // namespace qv
