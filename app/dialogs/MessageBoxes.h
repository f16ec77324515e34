#pragma once
// The message boxes of every dialog: modal, over the active window, returning the answer.
//
//   ShowInformation("Fax sent successfully");              // "Information", OK
//   if (AskYesNoDefaultNo("Delete this fax?", "Confirm")) ...
//
// Flags and answers keep the numbers of the classic message box (kMbYesNo | kMbIconQuestion is
// 0x24). Texts and captions are cut to 255 characters; a CR, or CR LF, breaks a line.
// Tests replace the box with SetMessageBoxHook, which gets the cut texts and returns the answer.
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

constexpr uint32_t kMbOk = 0x00;
constexpr uint32_t kMbOkCancel = 0x01;
constexpr uint32_t kMbYesNoCancel = 0x03;
constexpr uint32_t kMbYesNo = 0x04;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100;

constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;

int32_t ShowMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags);
// Yes and No, question icon, Yes the default (0x24); true for Yes.
bool AskYesNo(const std::string& Text, const std::string& Caption);
// The same with No the default (0x124): before deleting, archiving, cloning, forwarding.
bool AskYesNoDefaultNo(const std::string& Text, const std::string& Caption);
// Caption "Information", information icon, OK (0x40).
void ShowInformation(const std::string& Text);

using MessageBoxHook =
    std::function<int32_t(const std::string& text, const std::string& caption, uint32_t flags)>;
// Replaces every box until reset with an empty hook.
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace qv
