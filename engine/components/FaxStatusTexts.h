#pragma once
// What the standard status display shows of a fax component at one status report: the texts of
// its value labels, the status line and the page meter, with the elapsed-time clock and the
// redial countdown that run between reports. The window only puts these on its labels, so the
// texts are the same with or without a screen.
//
//   FaxStatusClocks clocks;                      // on the default clock
//   FaxStatusTexts t = clocks.Update(fax);       // at every report that is neither first nor last
//
// The clock starts when the remote's ID or the connection parameters arrive (progress 41 or 40)
// and stops at 43, 42 or 28; the countdown runs while the progress is 3 (waiting to redial),
// from the component's DialRetryWait. Both keep running between reports and sessions, and both
// count whole seconds of the clock's milliseconds (ticks would drift from the wall by 8 s in
// 100 minutes).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/components/FaxComponent.h"
#include "platform/Clock.h"

namespace qv {

struct FaxStatusTexts {
  std::string PhoneNumber;
  std::string FaxFileName;
  std::string CoverFileName;
  std::string TotalPages;
  std::string DialAttempt;
  std::string RemoteID;
  std::string ConnectBPS;
  std::string Resolution;
  std::string Width;
  std::string ErrorControl;
  std::string CurrentPage;
  std::string PageLength;
  std::string BytesTransferred;
  std::string ElapsedTime;
  std::string StatusMsg;
  bool MeterShown = true; // false for a receiver
  int MeterPosition = 0;  // 0..100
  std::string ProgressLabel = "Page progress:";
};

class FaxStatusClocks {
 public:
  explicit FaxStatusClocks(Clock& clock = DefaultClock()) : clock_(clock) {}

  FaxStatusTexts Update(const TQvCustomAbstractFax& fax);

  bool ElapsedRunning() const { return elapsedRunning_; }
  bool RedialRunning() const { return redialRunning_; }

 private:
  Clock& clock_;
  int64_t elapsedStartMs_ = 0;
  bool elapsedRunning_ = false;
  int64_t redialEndMs_ = 0;
  bool redialRunning_ = false;
};

// The part of a file name after the last "/", ":" or "\"; over 20 characters, its first 20 and
// "...".
std::string ShortFileName(std::string_view name);
// s div 60, ":", s mod 60 in two digits, filled on the left with blanks to 6 characters.
std::string MinuteSecondText(int32_t seconds);
// done x 100 / total to the nearest whole number (a half to the even one); 0 for a total of 0.
int MeterPercent(int32_t done, int32_t total);

} // namespace qv
