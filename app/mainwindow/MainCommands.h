#pragma once
// The main window's commands, the rule that enables them, and which of them a part of the
// program has connected yet.
//
// Each area of the main window's commands lives in a file of its own (MainScreenSend.cpp,
// MainScreenReceive.cpp, ...) and answers here whether it has connected a command: a control
// whose command is not connected stays disabled whatever the rule says, so the window never
// offers a command that does nothing. An area turns its command on by returning true for it from
// its own Connected...() function once the handler does its job.
#include <array>
#include <cstddef>
#include <functional>

namespace qv {

enum class MainCommand {
  kNew,
  kAddCover,
  kEdit,
  kClone,
  kForward,
  kDelete,
  kArchive,
  kSort,
  kSend,
  kReceive,
  kViewPrint,
  kExit,
  kShowArchives,
  kPhoneBook,
  kRebuildIndexes,
  kPreferences,
  kHelpContents,
  kAbout,
  kTroubleshooting,
  kProducts,
  kCount
};

constexpr int kMainCommandCount = static_cast<int>(MainCommand::kCount);

// What the enabling rule looks at.
struct ButtonInputs {
  int Page = 0;               // 0 outgoing, 1 incoming
  bool OutRecord = false;     // the outgoing table has a current record
  bool OutCoverEmpty = false; // ... and its FAXCOVER is empty
  bool RecRecord = false;     // the received table has a current record
  bool ReceiveMode = false;
};

struct ButtonStates {
  std::array<bool, kMainCommandCount> Enabled{};
  bool CloneVisible = true;
  bool ForwardVisible = false;
  bool FaxGridEnabled = false;
  bool RecFaxGridEnabled = false;

  bool On(MainCommand c) const { return Enabled[static_cast<std::size_t>(c)]; }
};

// The enabling rule of the bar and the menus, before the connected check.
ButtonStates ComputeButtonStates(const ButtonInputs& in);

// Whether the area that owns a command has connected it (each is defined in that area's file).
bool ConnectedByMainWindow(MainCommand c);
bool ConnectedBySend(MainCommand c);
bool ConnectedByReceive(MainCommand c);
bool ConnectedByRecords(MainCommand c);
bool ConnectedByCovers(MainCommand c);
bool ConnectedByPreferences(MainCommand c);
// Any of them.
bool CommandConnected(MainCommand c);
// Tests of the window's own rules answer for every area with a hook; empty resets.
void SetCommandConnectedHook(std::function<bool(MainCommand)> hook);

} // namespace qv
