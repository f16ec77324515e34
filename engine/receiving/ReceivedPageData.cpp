#include "engine/receiving/ReceivedPageData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "codec/ApfFile.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/modem/ModemReplies.h"
#include "engine/session/FaxSession.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr int kMaxBytesPerCall = 10000;

TFaxSessionRec& S(TFaxReceiverRec& r) {
  return *r.Session;
}
TFaxModemRec& M(TFaxReceiverRec& r) {
  return *r.Modem;
}

// A file for the received fax: created new, or the empty file the session layer reserved under
// that name. A file with anything in it is someone's fax and is never written over.
int16_t OpenNewRecord(PosixFile& file, const std::string& name) {
  file.Close();
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    file = PosixFile::Adopt(fd);
    return 0;
  }
  if (errno != EEXIST) {
    return static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Create));
  }
  do {
    fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errFileExists;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
    ::close(fd);
    return errFileExists;
  }
  file = PosixFile::Adopt(fd);
  return 0;
}

int WriteAt(PosixFile& f, int64_t pos, const uint8_t* data, size_t n) {
  int64_t back = 0;
  if (const int err = f.Tell(back)) {
    return err;
  }
  if (const int err = f.Seek(pos)) {
    return err;
  }
  const int err = f.WriteAll(data, n);
  if (const int seekBack = f.Seek(back)) {
    return err != 0 ? err : seekBack;
  }
  return err;
}

int RewriteApfHeader(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  // The remote's ID with its own length; the blanks written at the creation stay behind it.
  const std::string id = S(r).RemoteID.str();
  m.ApfHeader.StationIdLength = static_cast<uint8_t>(id.size());
  for (size_t i = 0; i < id.size() && i < kApfStationIdCapacity; ++i) {
    m.ApfHeader.StationId[i] = id[i];
  }
  m.ApfHeader.FileDate = NowDosDate();
  const ApfFileHeaderBytes bytes = ApfFileHeaderToBytes(m.ApfHeader);
  return WriteAt(m.FaxFileVar, 0, bytes.data(), bytes.size());
}

int FlushPageBuffer(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  int err = 0;
  if (m.PageDataCount > 0) {
    err = m.FaxFileVar.WriteAll(m.DataBuffer.get(), m.PageDataCount);
  }
  m.PageDataCount = 0;
  if (err != 0) {
    SetSessionError(r, err);
  }
  return err;
}

// False when a buffer write failed (ErrorCode set).
bool StorePageByte(TFaxReceiverRec& r, uint8_t b) {
  TFaxModemRec& m = M(r);
  if (S(r).FaxClass == fcClass2) {
    b = ReverseBits(b);
  }
  m.DataBuffer[m.PageDataCount++] = b;
  if (m.PageDataCount >= kDataBufferSize) {
    return FlushPageBuffer(r) == 0;
  }
  return true;
}

} // namespace

bool CreateReceiveFile(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  s.Page = 1;
  r.PageOpen = false;
  m.ApfHeader = NewApfFileHeader();
  m.ApfHeader.FileDate = NowDosDate();
  SetApfStationId(m.ApfHeader, PadString(s.RemoteID.view(), ' ', kApfStationIdCapacity));
  s.FaxFile.clear();
  AskFileName(r);
  if (s.FaxFile.empty()) {
    s.ErrorCode = errFileNotFound;
    return false;
  }
  int err = OpenNewRecord(m.FaxFileVar, s.FaxFile.str());
  if (err == 0) {
    const ApfFileHeaderBytes bytes = ApfFileHeaderToBytes(m.ApfHeader);
    err = m.FaxFileVar.WriteAll(bytes.data(), bytes.size());
  }
  s.ErrorCode = err;
  return err == 0;
}

int WritePagePlaceholder(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  // A page header written after an unfinished page would sit inside that page's data: the
  // file would count fewer pages than it holds and read later headers from page data.
  if (r.PageOpen) {
    S(r).ErrorCode = errInternal;
    return errInternal;
  }
  m.PageHeader = TApfPageHeader{};
  m.PageHeader.Flags = static_cast<uint16_t>((m.Fine ? pfHighRes : 0) | (m.Wide ? pfWide : 0));
  int err = m.FaxFileVar.Tell(r.PageHeaderPos);
  if (err == 0) {
    const ApfPageHeaderBytes bytes = ApfPageHeaderToBytes(m.PageHeader);
    err = m.FaxFileVar.WriteAll(bytes.data(), bytes.size());
  }
  r.PageOpen = err == 0;
  S(r).ErrorCode = err;
  return err;
}

bool ReadPageData(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  s.ErrorCode = 0;
  if (!PortDataWaiting(s.Port)) {
    return false;
  }
  for (int n = 0; n < kMaxBytesPerCall; ++n) {
    uint8_t c = 0;
    if (!PortDataWaiting(s.Port) || PortReadChar(s.Port, c) != 0) {
      if (s.TimeoutTimer != 0) {
        PortArmTimerTrigger(s.Port, static_cast<int>(s.TimeoutTimer), M(r).ReplyWait, true);
      }
      return false;
    }
    if (c == kEtx && r.PrevDataByte == kDle) {
      r.PrevDataByte = 255;
      FlushPageBuffer(r);
      return true;
    }
    if (c == kDle && r.PrevDataByte != kDle) {
      r.PrevDataByte = kDle;
      continue;
    }
    // A DLE DLE pair stores one DLE; a DLE before anything else stores that byte alone.
    r.PrevDataByte = r.PrevDataByte == kDle ? 255 : c;
    if (s.BytesDone >= kMaxReceivedPageBytes) {
      SetSessionError(r, errDiskFull);
      return true;
    }
    if (!StorePageByte(r, c)) {
      return true;
    }
    ++s.BytesDone;
  }
  return false;
}

int FinishPage(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (!r.PageOpen) {
    return 0; // between pages: nothing to count
  }
  r.PageOpen = false;
  if (const int err = FlushPageBuffer(r)) {
    return err;
  }
  ++m.ApfHeader.PageCount;
  if (const int err = RewriteApfHeader(r)) {
    return err;
  }
  m.PageHeader.ImageLength = S(r).BytesDone;
  const ApfPageHeaderBytes bytes = ApfPageHeaderToBytes(m.PageHeader);
  return WriteAt(m.FaxFileVar, r.PageHeaderPos, bytes.data(), bytes.size());
}

int DropPage(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (!r.PageOpen) {
    return 0;
  }
  r.PageOpen = false;
  m.PageDataCount = 0;
  S(r).BytesDone = 0;
  if (ftruncate(m.FaxFileVar.Descriptor(), r.PageHeaderPos) != 0) {
    return -FileErrorFromErrno(errno, FileOp::Write);
  }
  return m.FaxFileVar.Seek(r.PageHeaderPos);
}

void CloseReceiveFile(TFaxReceiverRec& r) {
  // A page still open is kept as far as it came, as a failed call keeps it: uncounted, its bytes
  // would stand behind the counted pages as a part of no page.
  FinishPage(r);
  r.PageOpen = false;
  M(r).FaxFileVar.Close();
}

} // namespace qv
