/*
 * Holds a single file name and mark for the whole process; marking again replaces the earlier
 * name, and deletion acts on a marked, non-empty name.
 */
#include "codec/TemporaryInputCopy.h"

#include "platform/FileIo.h"

namespace qv {

namespace {

struct Copy {
  std::string name;
  bool marked = false;
};

Copy& TheCopy() {
  static Copy copy;
  return copy;
}

} // namespace

void MarkTemporaryInputCopy(const std::string& name) {
  TheCopy().name = name;
  TheCopy().marked = true;
}

void ClearTemporaryInputMark() {
  TheCopy().marked = false;
}

bool TemporaryInputCopyMarked() {
  return TheCopy().marked;
}

const std::string& TemporaryInputCopyName() {
  return TheCopy().name;
}

void DeleteTemporaryInputCopy() noexcept {
  Copy& copy = TheCopy();
  if (!copy.marked)
    return;
  // Cleared before the removal, so a second call returns early.
  copy.marked = false;
  if (!copy.name.empty())
    RemoveFile(copy.name);
}

} // namespace qv
