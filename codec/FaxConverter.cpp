/*
 * Runs a conversion from a reader's raster lines to an output procedure's coded lines. After the
 * start status and the open, each page yields its blank top margin, then its lines one by one,
 * then an end-of-page call, and a status report follows each successful read. The raster and the
 * coded line are buffers in the record, reused for each line, so an output procedure must be done
 * with the bytes when it returns. A negative code from a reader, the output or the status stops
 * the pages, but once the open has succeeded the closing steps still run.
 */
#include "codec/FaxConverter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "codec/TemporaryInputCopy.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

// The new record is handed over only when complete. On failure nothing here frees inputData, which
// remains the caller's to release.
int NewConverter(TFaxConverterRec*& conv, void* inputData, TConvertReadLineProc readLine,
                 TConvertOpenProc open, TConvertCloseProc close, std::string_view defaultExt) {
  std::unique_ptr<TFaxConverterRec> made = TryMakeUnique<TFaxConverterRec>();
  if (!made)
    return errOutOfMemory;
  made->EncodedLine = TryMakeBuffer(kConverterBufferSize);
  made->Raster = TryMakeBuffer(kConverterBufferSize);
  if (!made->EncodedLine || !made->Raster)
    return errOutOfMemory;
  made->DefaultExt = std::string(defaultExt.substr(0, kDefaultExtCapacity));
  made->Options = kDefaultConverterOptions;
  made->PageWidth = kStandardWidth;
  made->LeftMargin = kDefaultLeftMargin;
  made->TopMargin = 0;
  made->InputData = inputData;
  made->ReadLine = readLine;
  made->OpenCall = open;
  made->CloseCall = close;
  made->ByteOfs = 0;
  made->BitOfs = 0;
  conv = made.release(); // the caller's until DisposeConverter
  return 0;
}

void DisposeConverter(TFaxConverterRec*& conv) {
  if (conv == nullptr)
    return;
  const std::unique_ptr<TFaxConverterRec> owned(conv);
  conv = nullptr;
  AbandonOutFile(owned->OutFile);
}

void SetConverterUserData(TFaxConverterRec* conv, void* data) {
  conv->UserData = data;
}
void SetConverterOptions(TFaxConverterRec* conv, uint16_t bits) {
  conv->Options |= bits;
}
void ClearConverterOptions(TFaxConverterRec* conv, uint16_t bits) {
  conv->Options = static_cast<uint16_t>(conv->Options & ~bits);
}
void SetConverterMargins(TFaxConverterRec* conv, int left, int top) {
  conv->LeftMargin = left;
  conv->TopMargin = top;
}
void SetConverterResolution(TFaxConverterRec* conv, bool high) {
  conv->HighRes = high;
}
void SetConverterWidth(TFaxConverterRec* conv, int widthCode) {
  conv->PageWidth = (widthCode == 2) ? kWideWidth : kStandardWidth;
}
void SetConverterStationId(TFaxConverterRec* conv, std::string_view id) {
  conv->StationId = std::string(id.substr(0, kStationIdCapacity));
}
void SetConverterStatusProc(TFaxConverterRec* conv, TConvertStatusProc proc) {
  if (proc != nullptr)
    conv->StatusProc = proc;
}

int ConverterStatus(TFaxConverterRec* conv, uint16_t flags) {
  if (conv->StatusProc == nullptr)
    return 0;
  return conv->StatusProc(conv, flags, conv->BytesDone, conv->BytesTotal) != 0 ? errConvertAborted
                                                                               : 0;
}

namespace {

// These are bits for the status procedure, which can test start and end separately; 0 marks an
// ordinary line.
constexpr uint16_t kStatusLine = 0;
constexpr uint16_t kStatusStart = 1;
constexpr uint16_t kStatusEnd = 2;

// A width of 1728 gives 216 bytes and 2048 gives 256. The clamp keeps the clearing of the raster
// inside its buffer whatever the width.
int RasterBytes(const TFaxConverterRec* conv) {
  return std::clamp(conv->PageWidth / 8, 0, kConverterBufferSize);
}

// One blank line of the top margin: end-of-line code and a white run of the page width.
int OutputTopMarginLine(TFaxConverterRec* conv, TConvertOutputLineProc outputLine) {
  ResetEncoder(conv);
  AddCode(conv, EolCode);
  AddRunCode(conv, std::clamp(conv->PageWidth, 0, kConverterBufferSize * 8), true);
  // The length takes in the byte at ByteOfs, since the last code may end partway through it.
  return outputLine(conv, conv->EncodedLine.get(), conv->ByteOfs + 1, false, false);
}

// Clears the raster and asks the reader for the next line; every successful read call, the one
// that ends the page included, is followed by a line status.
int ReadRasterLine(TFaxConverterRec* conv, bool& endOfPage, bool& morePages) {
  // A reader may fill less than the page width, and without the clearing the tail of the previous
  // line would show through.
  std::memset(conv->Raster.get(), 0, static_cast<size_t>(RasterBytes(conv)));
  // Counted before the call, so readers see lines from 1. The call that ends the page counts too:
  // after 100 rows CurrLine stands at 101.
  ++conv->CurrLine;
  int len = 0;
  const int rc = conv->ReadLine(conv, conv->Raster.get(), len, endOfPage, morePages);
  if (rc < 0)
    return rc;
  return ConverterStatus(conv, kStatusLine);
}

int ConvertPage(TFaxConverterRec* conv, TConvertOutputLineProc outputLine, bool& morePages) {
  ++conv->CurrPage;
  conv->CurrLine = 0;
  ResetEncoder(conv);
  for (int i = 0; i < conv->TopMargin; ++i) {
    if (const int rc = OutputTopMarginLine(conv, outputLine); rc < 0)
      return rc;
  }
  bool endOfPage = false;
  // Reading ahead of the loop lets a page without rows go straight to its end-of-page call.
  if (const int rc = ReadRasterLine(conv, endOfPage, morePages); rc < 0)
    return rc;
  const bool yieldOften = (conv->Options & coYield) && (conv->Options & coYieldOften);
  while (!endOfPage) {
    if (!(conv->HalfHeight && conv->CurrLine % 2 == 0)) {
      EncodeRasterLine(conv, conv->Raster.get());
      const int rc = outputLine(conv, conv->EncodedLine.get(), conv->ByteOfs, false, false);
      if (rc < 0)
        return rc;
    }
    if (const int rc = ReadRasterLine(conv, endOfPage, morePages); rc < 0)
      return rc;
    if (yieldOften && conv->CurrLine % 16 == 0) {
      if (const int rc = YieldMessage(); rc < 0)
        return rc;
    }
  }
  // The page end goes out as a call of length 0, carrying the reader's last word on whether
  // another page follows.
  if (const int rc = outputLine(conv, conv->EncodedLine.get(), 0, true, morePages); rc < 0)
    return rc;
  if (conv->Options & coYield)
    return std::min(YieldMessage(), 0);
  return 0;
}

int ConvertPages(TFaxConverterRec* conv, TConvertOutputLineProc outputLine) {
  // Starts true so that a first page is tried. A reader has to set it to false on its last page,
  // as nothing else here does.
  bool morePages = true;
  while (morePages) {
    if (const int rc = ConvertPage(conv, outputLine, morePages); rc < 0)
      return rc;
  }
  return 0;
}

// The end of a conversion whose input was opened: end status, close, the temporary copy. Each
// step runs even when an earlier one threw; the first exception is kept for the caller.
void FinishDocument(TFaxConverterRec* conv, std::exception_ptr& pending) {
  try {
    // The answer is ignored, because the pages are already done and an abort would have nothing
    // left to stop.
    ConverterStatus(conv, kStatusEnd);
  } catch (...) {
    if (!pending)
      pending = std::current_exception();
  }
  try {
    if (conv->CloseCall != nullptr)
      conv->CloseCall(conv);
  } catch (...) {
    if (!pending)
      pending = std::current_exception();
  }
  // Comes after the close, when the reader has had its chance to let go of the file.
  DeleteTemporaryInputCopy();
}

} // namespace

int ConvertDocument(TFaxConverterRec* conv, const std::string& inName,
                    TConvertOutputLineProc outputLine) {
  conv->CurrPage = 0;
  conv->CurrLine = 0;
  conv->InFileName = AddDefaultExtension(inName, conv->DefaultExt);
  if (conv->ReadLine == nullptr)
    return errBadArgument;
  if (const int rc = ConverterStatus(conv, kStatusStart); rc < 0)
    return rc;
  if (conv->OpenCall != nullptr) {
    // A failed open returns without the reader's close or an end status, so an open procedure must
    // itself release what it acquired.
    if (const int rc = conv->OpenCall(conv, conv->InFileName); rc < 0)
      return rc;
  }
  int result = 0;
  std::exception_ptr pending;
  // An exception is held back here so that the closing steps run first; it then takes precedence
  // over any result code.
  try {
    result = ConvertPages(conv, outputLine);
  } catch (...) {
    pending = std::current_exception();
  }
  FinishDocument(conv, pending);
  if (pending)
    std::rethrow_exception(pending);
  return result;
}

} // namespace qv
