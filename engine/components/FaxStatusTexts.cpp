/*
 * Turns the state of a fax component into the texts and meter value of one status report. Update
 * first moves its two clocks according to the progress code, then reads the component's properties
 * and formats them with the three free functions. The clock state outlives a call, so one
 * FaxStatusClocks has to see the successive reports of a component. Send-only values come through
 * SendDetails, which may be null.
 */
#include "engine/components/FaxStatusTexts.h"

#include <cstdio>

namespace qv {

namespace {

constexpr std::size_t kShortNameMax = 20;

int32_t WholeSeconds(int64_t ms) {
  // Part seconds are dropped (1999 ms gives 1), and a negative span gives 0, so a countdown past
  // its end stays at 0:00.
  return ms > 0 ? static_cast<int32_t>(ms / 1000) : 0;
}

} // namespace

std::string ShortFileName(std::string_view name) {
  const std::size_t cut = name.find_last_of("/:\\");
  if (cut != std::string_view::npos)
    name.remove_prefix(cut + 1);
  if (name.size() > kShortNameMax)
    return std::string(name.substr(0, kShortNameMax)) + "...";
  return std::string(name);
}

std::string MinuteSecondText(int32_t seconds) {
  if (seconds < 0)
    seconds = 0;
  char buf[32];
  // 75 seconds gives "  1:15". The 6 is a minimum width, so longer texts are not cut.
  std::snprintf(buf, sizeof buf, "%6s",
                (std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                 std::to_string(seconds % 60))
                    .c_str());
  return buf;
}

int MeterPercent(int32_t done, int32_t total) {
  if (total == 0)
    return 0;
  // Widened before multiplying: above 21474836 bytes, done x 100 would overflow 32 bits.
  const int64_t num = static_cast<int64_t>(done) * 100;
  int64_t q = num / total;
  // The doubled remainder is compared with total to avoid fractions. 1 of 8 gives q 12 and r2 8, a
  // tie, and 12 is even, so it stays; 3 of 8 gives 37 with the same tie and becomes 38.
  const int64_t r2 = (num % total) * 2;
  // Nearest, a half to the even neighbour (the totals here are positive).
  if (r2 > total || (r2 == total && q % 2 != 0))
    ++q;
  return static_cast<int>(q);
}

FaxStatusTexts FaxStatusClocks::Update(const TQvCustomAbstractFax& fax) {
  const TFaxProgress p = fax.ProgressCode();
  const SendFaxDetails* send = fax.SendDetails();

  // Only a stopped clock starts, so the second of the two start codes does not reset the time.
  if (!elapsedRunning_ && (p == prgGotStationID || p == prgGettingParams)) {
    elapsedStartMs_ = clock_.NowMs();
    elapsedRunning_ = true;
  } else if (elapsedRunning_ && (p == prgFinished || p == prgUserAbort || p == prgGotHangupCode)) {
    elapsedRunning_ = false;
  }
  if (!redialRunning_ && p == prgRedialWait) {
    // The end is fixed once, on entering the wait; later reports only subtract the current time
    // from it.
    redialEndMs_ = clock_.NowMs() + int64_t{1000} * (send ? send->DialRetryWait() : 0);
    redialRunning_ = true;
  } else if (redialRunning_ && p != prgRedialWait) {
    redialRunning_ = false;
  }

  FaxStatusTexts t;
  t.FaxFileName = ShortFileName(fax.FaxFile());
  if (send) {
    t.PhoneNumber = send->PhoneNumber();
    t.CoverFileName = ShortFileName(send->CoverFile());
    t.DialAttempt = std::to_string(send->DialAttempt());
  } else {
    t.DialAttempt = "1";
  }
  t.TotalPages = std::to_string(fax.PageCount());
  t.RemoteID = fax.RemoteStation();
  t.ConnectBPS = std::to_string(fax.LinkBPS());
  t.Resolution = fax.FineInUse() ? "high" : "standard";
  t.Width = fax.WideInUse() ? "2048" : "1728";
  t.ErrorControl = fax.EcmInUse() ? "on" : "off";
  const int32_t page = fax.PageNumber();
  t.CurrentPage = page == 0 ? "<cover page>" : std::to_string(page);
  const int32_t total = fax.PageBytesTotal();
  const int32_t done = fax.PageBytesDone();
  t.PageLength = std::to_string(total);
  t.BytesTransferred = std::to_string(done);
  t.ElapsedTime =
      elapsedRunning_ ? MinuteSecondText(WholeSeconds(clock_.NowMs() - elapsedStartMs_)) : "00:00";
  t.StatusMsg = TQvCustomAbstractFax::ProgressText(p);
  if (p == prgRedialWait) {
    t.StatusMsg += MinuteSecondText(WholeSeconds(redialEndMs_ - clock_.NowMs()));
  }
  if (send) {
    t.MeterPosition = MeterPercent(done, total);
  } else {
    t.MeterShown = false;
    t.ProgressLabel = "Page progress: N/A";
  }
  return t;
}

} // namespace qv
