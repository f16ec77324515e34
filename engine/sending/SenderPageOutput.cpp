// The data side of the sender: the fax and cover files, the header line at the top of every
// page, a text cover drawn with the fax font, the page data with DLE transparency and scan-line
// padding, paced by the output buffer's levels so that no step blocks, and the end of each page.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "codec/ApfFile.h"
#include "codec/FaxFont.h"
#include "codec/T4Decoder.h"
#include "codec/T4Encoder.h"
#include "codec/TextInput.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/HeaderTokens.h"
#include "engine/sending/SenderStates.h"
#include "engine/session/FaxSession.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"
#include "platform/LittleEndian.h"

namespace qv {

namespace {

constexpr int kRoomNeeded = 4096;
constexpr std::size_t kBlockSize = 4096;
constexpr int kBlankLinesBeforeHeader = 8;
constexpr std::size_t kCoverLineMax = 255;
// One all-white 1728-pixel scan line: fill, EOL, make-up 1728 and terminating 0 for white.
constexpr uint8_t kBlankLine[6] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};

enum HeaderStage { kHeaderStart, kHeaderBlanks, kHeaderRows };

uint16_t Port(TFaxSenderRec& r) {
  return S(r).Port;
}

int PageWidth(TFaxSenderRec& r) {
  return PageIsWide(M(r)) ? kWideWidth : kStandardWidth;
}

// The blank line of the page's width.
std::vector<uint8_t> BlankLine(TFaxSenderRec& r) {
  if (PageWidth(r) == kStandardWidth)
    return {std::begin(kBlankLine), std::end(kBlankLine)};
  TFaxConverterRec* conv = r.TextConverter;
  std::vector<uint8_t> raster(kWideWidthBytes + 8, 0);
  conv->PageWidth = kWideWidth;
  EncodeRasterLine(conv, raster.data());
  return {conv->EncodedLine.get(), conv->EncodedLine.get() + conv->ByteOfs};
}

std::size_t BlankPad(TFaxSenderRec& r, std::size_t lineLen) {
  const std::size_t min = M(r).MinLineBytes;
  // The six-byte line gets MinLineBytes - 5 zero bytes from 7 on; others the same way.
  return min + 1 >= lineLen + 2 ? min + 1 - lineLen : 0;
}

int WriteZeros(TFaxSenderRec& r, std::size_t n) {
  TFaxModemRec& m = M(r);
  while (n > 0) {
    const std::size_t piece = std::min(n, m.ZeroArea.size());
    std::fill(m.ZeroArea.begin(), m.ZeroArea.begin() + static_cast<std::ptrdiff_t>(piece), 0);
    if (const int rc = ModemWriteBlock(r, m.ZeroArea.data(), piece))
      return rc;
    n -= piece;
  }
  return 0;
}

bool Room(TFaxSenderRec& r, std::size_t bytes) {
  return PortOutFree(Port(r)) >= bytes;
}

// Encodes glyph row `row` of text with the loaded font at the page's width.
std::size_t EncodeTextRow(TFaxSenderRec& r, const std::string& text, int row) {
  TFaxModemRec& m = M(r);
  TFaxConverterRec* conv = r.TextConverter;
  std::fill(m.DataBuffer.get(), m.DataBuffer.get() + kDataBufferSize, 0);
  RenderTextRow(conv, text.c_str(), row, m.DataBuffer.get());
  conv->PageWidth = PageWidth(r);
  EncodeRasterLine(conv, m.DataBuffer.get());
  return static_cast<std::size_t>(conv->ByteOfs);
}

std::size_t RowRoom(TFaxSenderRec& r, std::size_t len) {
  return 2 * len + M(r).MinLineBytes + 16;
}

// Draws the rows under way while each fits: true when all went out, false when the next row
// must wait for room.
bool DrawRows(TFaxSenderRec& r, std::size_t minFree = 0) {
  TextRows& rows = r.Rows;
  while (rows.NextRow >= 1 && rows.NextRow <= rows.Rows) {
    const std::size_t len = EncodeTextRow(r, rows.Text, rows.NextRow);
    if (!Room(r, std::max(RowRoom(r, len), minFree)))
      return false;
    SendRasterRow(r, r.TextConverter->EncodedLine.get(), len);
    ++rows.NextRow;
  }
  rows.NextRow = 0;
  return true;
}

// Rows of each glyph of the font loaded last (doubled at fine resolution).
int FontRowsOf(TFaxSenderRec& r) {
  const auto* in = static_cast<const TTextInputRec*>(r.TextConverter->InputData);
  return in ? in->FontCells.GlyphRows : 0;
}

void WaitForRoom(TFaxSenderRec& r, TSendFaxState waitIn) {
  ArmOutFree(r, kRoomNeeded);
  ArmTimeout(r, M(r).DataTimeout);
  SetState(r, waitIn);
}

// Reads one line of the text cover (at most 255 characters, the rest skipped). False at the end.
int ReadCoverLine(TFaxSenderRec& r, std::string& line, bool& got) {
  CoverTextFile& f = r.CoverText;
  line.clear();
  got = false;
  for (;;) {
    if (f.Pos >= f.Buffer.size()) {
      if (f.AtEnd)
        return 0;
      f.Buffer.resize(4096);
      std::size_t n = 0;
      if (const int rc = f.File.ReadUpTo(f.Buffer.data(), f.Buffer.size(), n))
        return rc;
      f.Buffer.resize(n);
      f.Pos = 0;
      if (n < 4096)
        f.AtEnd = true;
      if (n == 0)
        return 0;
    }
    const char c = f.Buffer[f.Pos++];
    got = true;
    if (c == '\n')
      return 0;
    if (c == '\r')
      continue;
    if (line.size() < kCoverLineMax)
      line += c; // the rest of a longer line is skipped
  }
}

bool CoverAtEnd(TFaxSenderRec& r) {
  const CoverTextFile& f = r.CoverText;
  return f.AtEnd && f.Pos >= f.Buffer.size();
}

// The common start of the data states: their time limit ends the fax, the modem's characters
// are dropped. True when the trigger is for the state itself to act on.
bool DataStateTrigger(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  if (trigger == s.TimeoutTimer) {
    StatusNow(r);
    Fail(r, errTimedOut);
    return false;
  }
  if (trigger == s.DataTrigger) {
    DrainInput(r);
    return false;
  }
  return true;
}

const TDecodeTree& DecodeTree(bool black) {
  struct Trees {
    TDecodeTree white, black;
    Trees() { BuildDecodeTrees(white, black); }
  };
  static const Trees trees;
  return black ? trees.black : trees.white;
}

// One bit through the code being read: false when the bit is fill.
bool CodeBitKept(FillSqueezer& q, uint32_t one) {
  const bool byLength = one || q.ZeroRun <= FillSqueezer::kKeptZeros;
  if (q.Lost)
    return byLength;
  if (!one && q.Node == kEolFillNode) {
    // Eleven zeros stand since the last code: a zero more is fill when that code surely ended
    // the line (or none came since the last end of line).
    return (q.LinePixels != 0 && q.LinePixels != q.Width) && byLength;
  }
  const TDecodeTree& tree = DecodeTree(q.Black);
  q.Node = one ? tree[static_cast<std::size_t>(q.Node)].Value1
               : tree[static_cast<std::size_t>(q.Node)].Value0;
  const TDecodeNode& next = tree[static_cast<std::size_t>(q.Node)];
  if (next.Value0 == kRunLeaf) {
    // A terminating code ends the colour's run; a make-up code leaves the colour as it is.
    q.LinePixels += next.Value1;
    q.Black = next.Value1 < 64 ? !q.Black : q.Black;
    q.Node = 0;
  } else if (next.Value0 == kEolLeaf) {
    q.Black = false;
    q.LinePixels = 0;
    q.Node = 0;
  } else if (next.Value0 == 0 && next.Value1 == 0) {
    q.Lost = true;
  }
  return true;
}

// Page data from the file: squeezed when the receiver needs no fill, DLE doubled.
void SendPageData(TFaxSenderRec& r, const uint8_t* data, std::size_t len, bool last) {
  FillSqueezer& q = r.Squeezer;
  if (!q.On) {
    SendEscaped(r, data, len);
    return;
  }
  std::vector<uint8_t> out;
  out.reserve(len);
  Squeeze(q, data, len, out);
  if (last)
    SqueezeEnd(q, out);
  SendEscaped(r, out.data(), out.size());
}

} // namespace

// Squeezes the fill out of a block of page data (see FillSqueezer) into out.
void Squeeze(FillSqueezer& q, const uint8_t* data, std::size_t len, std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < len; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t one = (data[i] >> bit) & 1u;
      q.ZeroRun = one ? 0 : q.ZeroRun + 1;
      if (!CodeBitKept(q, one))
        continue; // fill
      q.Acc |= one << q.Bits;
      if (++q.Bits == 8) {
        out.push_back(static_cast<uint8_t>(q.Acc));
        q.Acc = 0;
        q.Bits = 0;
      }
    }
  }
}

// The page's last bits, padded with zeros to a whole byte.
void SqueezeEnd(FillSqueezer& q, std::vector<uint8_t>& out) {
  if (q.Bits > 0)
    out.push_back(static_cast<uint8_t>(q.Acc));
  q = FillSqueezer{};
}

bool CoverIsApfName(TFaxSenderRec& r) {
  const std::string_view name = S(r).CoverFile.view();
  std::size_t dot = 0;
  if (!HasExtension(name, dot))
    return false;
  const std::string_view ext = name.substr(dot);
  const std::string_view want = S(r).FaxFileExt.view();
  return ext.size() == want.size() &&
         std::equal(ext.begin(), ext.end(), want.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

int OpenApfFile(TFaxSenderRec& r, std::string_view name) {
  TFaxModemRec& m = M(r);
  m.FileName = AddDefaultExt(name, S(r).FaxFileExt.view());
  m.FaxFileVar.Close();
  if (const int rc = m.FaxFileVar.OpenRead(m.FileName.str()))
    return rc;
  ApfFileHeaderBytes bytes{};
  if (const int rc = m.FaxFileVar.ReadExact(bytes.data(), bytes.size())) {
    m.FaxFileVar.Close();
    return rc == errReadBeyondEof ? errNotApfFile : rc;
  }
  m.ApfHeader = ApfFileHeaderFromBytes(bytes.data());
  if (!HasApfSignature(m.ApfHeader)) {
    m.FaxFileVar.Close();
    return errNotApfFile;
  }
  return 0;
}

void CloseApfFile(TFaxSenderRec& r) {
  M(r).FaxFileVar.Close();
}

void CloseCoverText(TFaxSenderRec& r) {
  if (!r.CoverTextOpen)
    return;
  r.CoverText.File.Close();
  r.CoverText.Buffer.clear();
  r.CoverText.Pos = 0;
  r.CoverText.AtEnd = false;
  r.CoverTextOpen = false;
}

int ReadPageHeader(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  ApfPageHeaderBytes bytes{};
  if (const int rc = m.FaxFileVar.ReadExact(bytes.data(), bytes.size()))
    return rc;
  m.PageHeader = ApfPageHeaderFromBytes(bytes.data());
  m.RowsPrefixed = (m.PageHeader.Flags & pfLengthWords) != 0;
  return 0;
}

int OpenCoverFile(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  TFaxSessionRec& s = S(r);
  if (m.CoverIsApf) {
    CloseApfFile(r);
    if (const int rc = OpenApfFile(r, s.CoverFile.view()))
      return rc;
    if (const int rc = SeekApfPage(m, 1))
      return rc;
    return ReadPageHeader(r);
  }
  CloseCoverText(r);
  if (const int rc = r.CoverText.File.OpenRead(s.CoverFile.str()))
    return rc;
  r.CoverTextOpen = true;
  return LoadFontCells(r.TextConverter, "", kStandardCellBytes, m.ResolutionChar == '1');
}

int AdvancePage(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  TFaxSessionRec& s = S(r);
  if (s.SendingCover) {
    if (m.CoverIsApf) {
      CloseApfFile(r);
      if (const int rc = OpenApfFile(r, s.FaxFile.view()))
        return rc;
    } else {
      CloseCoverText(r);
    }
    s.SendingCover = false;
    s.CoverFile.clear();
  } else {
    ++s.Page;
    s.BytesDone = 0;
  }
  r.PageRetries = 0;
  int rc = SeekApfPage(m, s.Page);
  if (rc == 0)
    rc = ReadPageHeader(r);
  if (rc != 0)
    return rc;
  m.PrevResolutionChar = m.ResolutionChar;
  m.ResolutionChar = PageIsFine(m) ? '1' : '0';
  if (m.PrevResolutionChar != ' ' && m.PrevResolutionChar != m.ResolutionChar)
    SetSessionError(r, errMixedResolution);
  return 0;
}

int RepositionCurrentPage(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  TFaxSessionRec& s = S(r);
  s.BytesDone = 0;
  if (s.SendingCover) {
    if (!m.CoverIsApf) {
      CloseCoverText(r); // state 24 opens it again
      return 0;
    }
    const int rc = SeekApfPage(m, 1);
    return rc != 0 ? rc : ReadPageHeader(r);
  }
  const int rc = SeekApfPage(m, s.Page);
  return rc != 0 ? rc : ReadPageHeader(r);
}

bool MorePagesToSend(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  return !s.FaxFile.empty() && (s.SendingCover || s.Page < M(r).ApfHeader.PageCount);
}

int SendEscaped(TFaxSenderRec& r, const uint8_t* data, std::size_t len) {
  std::vector<uint8_t> out;
  out.reserve(len + len / 16 + 2);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(data[i]);
    if (data[i] == kDle)
      out.push_back(kDle);
  }
  return ModemWriteBlock(r, out.data(), out.size());
}

int SendRasterRow(TFaxSenderRec& r, const uint8_t* data, std::size_t len) {
  const std::size_t min = M(r).MinLineBytes;
  if (const int rc = SendEscaped(r, data, len))
    return rc;
  if (len < min) {
    if (const int rc = WriteZeros(r, min - len))
      return rc;
  }
  S(r).BytesDone += static_cast<int32_t>(std::max(len, min));
  return 0;
}

void SendBlankLines(TFaxSenderRec& r, int n) {
  const std::vector<uint8_t> line = BlankLine(r);
  const std::size_t pad = BlankPad(r, line.size());
  for (int i = 0; i < n; ++i) {
    ModemWriteBlock(r, line.data(), line.size());
    if (pad > 0)
      WriteZeros(r, pad);
  }
}

int ReadRowBlock(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  TFaxSessionRec& s = S(r);
  uint8_t word[2];
  if (const int rc = m.FaxFileVar.ReadExact(word, 2))
    return rc;
  const std::size_t n = GetLe16(word);
  s.BytesDone += static_cast<int32_t>(n + 2);
  if (n > kBlockSize) {
    // Longer than any record the format has: skipped whole rather than cut, so its rest is
    // never sent as data.
    m.BlockLength = 0;
    int64_t pos = 0;
    if (const int rc = m.FaxFileVar.Tell(pos))
      return rc;
    return m.FaxFileVar.Seek(pos + static_cast<int64_t>(n));
  }
  if (const int rc = m.FaxFileVar.ReadExact(m.DataBuffer.get(), n))
    return rc;
  std::size_t len = n;
  if (len < m.MinLineBytes) {
    std::fill(m.DataBuffer.get() + len, m.DataBuffer.get() + m.MinLineBytes, 0);
    len = m.MinLineBytes;
  }
  m.BlockLength = static_cast<int32_t>(len);
  return 0;
}

void StateSendHeader(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  TFaxSessionRec& s = S(r);
  for (;;) {
    switch (r.HeaderStage) {
    case kHeaderStart: {
      if (const int rc =
              LoadFontCells(r.TextConverter, "", kSmallCellBytes, m.ResolutionChar == '1')) {
        Fail(r, rc);
        return;
      }
      r.Rows = TextRows{};
      if (!r.HeaderLine.empty()) {
        r.Rows.Text = ExpandHeaderTokens(s, r.HeaderLine.view());
        // The text ends with a zero byte: a 255-character text loses its last character.
        if (r.Rows.Text.size() >= kHeaderTextLen)
          r.Rows.Text.resize(kHeaderTextLen - 1);
        r.Rows.NextRow = 1;
        r.Rows.Rows = FontRowsOf(r);
      }
      r.HeaderStage = kHeaderBlanks;
      break;
    }
    case kHeaderBlanks: {
      const std::vector<uint8_t> line = BlankLine(r);
      if (!Room(r, kBlankLinesBeforeHeader * (line.size() + BlankPad(r, line.size())))) {
        WaitForRoom(r, sndWaitHeaderRoom);
        return;
      }
      SendBlankLines(r, kBlankLinesBeforeHeader);
      r.HeaderStage = kHeaderRows;
      break;
    }
    case kHeaderRows:
    default:
      if (!DrawRows(r)) {
        WaitForRoom(r, sndWaitHeaderRoom);
        return;
      }
      // No fill before the page: its own data tops the buffer up at once (scan-time fill
      // is in every line already).
      r.HeaderStage = kHeaderStart;
      SetState(r, s.CoverFile.empty() ? sndStartPageData : sndOpenCover);
      return;
    }
  }
}

void StateWaitHeaderRoom(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  if (DataStateTrigger(r, trigger) && trigger == s.OutFreeTrigger)
    SetState(r, sndSendHeader);
}

void StateOpenCover(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  s.BytesDone = 0;
  if (const int rc = OpenCoverFile(r)) {
    Fail(r, rc);
    return;
  }
  if (M(r).CoverIsApf) {
    SetState(r, sndStartPageData);
    return;
  }
  r.Rows = TextRows{};
  ArmTimeout(r, M(r).DataTimeout);
  ArmOutFree(r, kRoomNeeded);
  s.Progress = prgSendingData;
  SetState(r, sndSendTextCover);
}

void StateSendTextCover(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (!DataStateTrigger(r, trigger))
    return;
  if (trigger != s.OutFreeTrigger)
    return;
  const int32_t before = s.BytesDone;
  for (;;) {
    if (r.Rows.NextRow > 0) {
      if (!DrawRows(r, kRoomNeeded))
        break;
      continue;
    }
    if (!CoverAtEnd(r)) {
      if (!Room(r, kRoomNeeded))
        break;
      std::string line;
      bool got = false;
      if (const int rc = ReadCoverLine(r, line, got)) {
        Fail(r, rc);
        return;
      }
      if (!got)
        continue;
      r.Rows.Text = ExpandHeaderTokens(s, line);
      r.Rows.NextRow = 1;
      r.Rows.Rows = FontRowsOf(r);
      continue;
    }
    // The whole text was one page: its end-of-page code, padded, and (Class 1) DLE ETX.
    int len = 0;
    BuildEndOfPage(r.TextConverter, m.DataBuffer.get(), len);
    m.BlockLength = len;
    SendEscaped(r, m.DataBuffer.get(), static_cast<std::size_t>(len));
    if (m.MinLineBytes >= len)
      WriteZeros(r, static_cast<std::size_t>(m.MinLineBytes - len + 1));
    if (IsClass1(r))
      SendDleEtx(r);
    ArmTimeout(r, m.DataTimeout);
    ArmOutUsed(r, 0);
    SetState(r, sndWaitOutEmpty);
    return;
  }
  // The data time-out runs from the last step that got something out.
  if (s.BytesDone != before)
    ArmTimeout(r, m.DataTimeout);
  ArmOutFree(r, kRoomNeeded);
}

void StateStartPageData(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  s.BytesDone = 0;
  // Without a minimum scan-line time the receiver needs no fill between the lines.
  r.Squeezer = FillSqueezer{};
  r.Squeezer.On = M(r).MinLineBytes == 0;
  r.Squeezer.Width = PageWidth(r);
  s.PageLength = M(r).PageHeader.ImageLength;
  StatusNow(r);
  ArmTimeout(r, M(r).DataTimeout);
  ArmOutFree(r, kRoomNeeded);
  SetState(r, sndSendPageData);
}

void StateSendPageData(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (!DataStateTrigger(r, trigger))
    return;
  if (trigger != s.OutFreeTrigger && trigger != s.OutUsedTrigger)
    return;
  const uint16_t port = Port(r);
  int blocks = 0;
  bool wrote = false;
  TickTimer inStep;
  StartTickTimer(inStep, StatusPeriodTicks(s, 3));
  while (blocks < r.MaxSendCount && PortOutUsed(port) <= r.BufferMinimum &&
         PortOutFree(port) >= kRoomNeeded) {
    if (TickTimerExpired(inStep)) {
      m.StatusNow = false;
      PostStatus(r, false, false);
      PortArmTimerTrigger(port, static_cast<int>(s.StatusTimer), StatusPeriodTicks(s), true);
      StartTickTimer(inStep, StatusPeriodTicks(s, 2));
    }
    ++blocks;
    if (s.BytesDone < s.PageLength) {
      int rc = 0;
      if (m.RowsPrefixed) {
        rc = ReadRowBlock(r);
      } else {
        // Half the room at most: doubled DLEs must still fit.
        const std::size_t n = std::min({kBlockSize, static_cast<std::size_t>(PortOutFree(port)) / 2,
                                        static_cast<std::size_t>(s.PageLength - s.BytesDone)});
        // A file shorter than its page header says is an error, not a page without end.
        rc = m.FaxFileVar.ReadExact(m.DataBuffer.get(), n);
        m.BlockLength = static_cast<int32_t>(n);
        if (rc == 0)
          s.BytesDone += static_cast<int32_t>(n);
      }
      if (rc != 0) {
        Fail(r, rc);
        return;
      }
      SendPageData(r, m.DataBuffer.get(), static_cast<std::size_t>(m.BlockLength),
                   s.BytesDone >= s.PageLength);
      wrote = true;
    }
    if (s.BytesDone >= s.PageLength) {
      if (IsClass1(r))
        SendDleEtx(r);
      s.Progress = prgSendingData;
      SetState(r, sndWaitOutEmpty);
      break;
    }
  }
  if (r.State == sndWaitOutEmpty) {
    ArmTimeout(r, m.DataTimeout);
    ArmOutUsed(r, 0);
    return;
  }
  // The time-out runs from the last step that got data out: a stalled modem ends the page.
  if (wrote)
    ArmTimeout(r, m.DataTimeout);
  // Too much queued: wait until the modem has taken it down to BufferMinimum (the out-free
  // trigger would fire at once and again while the buffer holds 1000 to 4096 bytes).
  if (PortOutUsed(port) > r.BufferMinimum)
    ArmOutUsed(r, r.BufferMinimum);
  else
    ArmOutFree(r, kRoomNeeded);
}

void StateWaitOutEmpty(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (!DataStateTrigger(r, trigger))
    return;
  if (trigger != s.OutUsedTrigger)
    return;
  if (PortOutUsed(s.Port) != 0) {
    ArmOutUsed(r, 0);
    return;
  }
  if (s.Options & foSoftwareFlow)
    FlowOff(r);
  if (IsClass1(r)) {
    m.Reply.clear();
    m.CrLfState = 0;
    SetState(r, sndPageSent);
  } else if (IsClass20(r)) {
    ModemWriteChar(r, static_cast<char>(kDle));
    ModemWriteChar(r, MorePagesToSend(r) ? ',' : '.');
    SetState(r, sndClass2PageEnd);
  } else {
    SendDleEtx(r);
    SetState(r, sndClass2PageEnd);
  }
  StatusNow(r);
  s.Progress = prgSendingData;
}

} // namespace qv
