#pragma once
// A temporary copy of the input that a reader made for one conversion (the BMP reader's dithered
// copy). One name and one deletion mark for the whole process: the reader marks the copy, and the
// conversion driver deletes the marked file when that conversion ends and clears the mark.
#include <string>

namespace qv {

void MarkTemporaryInputCopy(const std::string& name);
void ClearTemporaryInputMark();
bool TemporaryInputCopyMarked();
const std::string& TemporaryInputCopyName();
// Deletes the marked copy, if any, and clears the mark.
void DeleteTemporaryInputCopy() noexcept;

} // namespace qv
