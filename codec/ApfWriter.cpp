// The APF writer of the converter core: output naming, the file and page headers, one line
// record per coded line and the end-of-page record, and clean-up after a failed conversion (the
// new file replaces an existing output only once it is complete, codec/BufferedOutFile.h).
#include <sys/stat.h>

#include <cctype>
#include <exception>

#include "codec/FaxConverter.h"
#include "platform/DosDate.h"
#include "platform/ErrorCodes.h"
#include "platform/LittleEndian.h"

namespace qv {

namespace {

// Position of the extension's dot in the last path component, or npos.
size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos)
    return std::string::npos;
  if (slash != std::string::npos && dot < slash)
    return std::string::npos;
  return dot;
}

int WriteBytes(TFaxConverterRec* conv, const void* data, size_t n) {
  return WriteOutFile(conv->OutFile, data, n);
}

// The page header placeholder, written once before the page's first record.
int WritePageHeaderPlaceholder(TFaxConverterRec* conv) {
  conv->PageHeader = TApfPageHeader{};
  conv->PageHeader.Flags = pfLengthWords;
  if (conv->HighRes)
    conv->PageHeader.Flags |= pfHighRes;
  if (conv->PageWidth == kWideWidth)
    conv->PageHeader.Flags |= pfWide;
  conv->HeaderPos = OutFilePosition(*conv->OutFile);
  const auto bytes = ApfPageHeaderToBytes(conv->PageHeader);
  if (const int rc = WriteBytes(conv, bytes.data(), bytes.size()); rc < 0)
    return rc;
  conv->HeaderPage = conv->CurrPage;
  return 0;
}

} // namespace

std::string AddDefaultExtension(const std::string& name, std::string_view ext) {
  if (name.empty() || ext.empty() || ExtensionDot(name) != std::string::npos)
    return name;
  const std::string named = name + "." + std::string(ext);
  // File names are case-sensitive here, and files usually carry lower-case extensions:
  // "letter" also finds letter.txt when there is no letter.TXT.
  std::string lower = named;
  for (size_t i = name.size() + 1; i < lower.size(); ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  struct stat st {};
  if (lower != named && ::stat(named.c_str(), &st) != 0 && ::stat(lower.c_str(), &st) == 0)
    return lower;
  return named;
}

std::string ApfOutputName(const std::string& inName, const std::string& outName) {
  if (!outName.empty()) {
    return ExtensionDot(outName) == std::string::npos ? outName + ".APF" : outName;
  }
  const size_t dot = ExtensionDot(inName);
  return (dot == std::string::npos ? inName : inName.substr(0, dot)) + ".APF";
}

int PrepareApfOutput(TFaxConverterRec* conv, const std::string& inName,
                     const std::string& outName) {
  if (inName.empty() && outName.empty())
    return errBadArgument;
  const std::string name = ApfOutputName(inName, outName);
  // An output that is the input itself would replace the document by its own conversion.
  if (SameExistingFile(name, inName) ||
      SameExistingFile(name, AddDefaultExtension(inName, conv->DefaultExt))) {
    return errBadArgument;
  }
  conv->OutFileName = name;
  return CreateApfFile(conv);
}

int CreateApfFile(TFaxConverterRec* conv) {
  conv->FileHeader = NewApfFileHeader();
  conv->PageHeader = TApfPageHeader{};
  conv->HeaderPage = 0;
  conv->HeaderPos = 0;
  AbandonOutFile(conv->OutFile);
  if (const int rc = CreateOutFile(conv->OutFile, conv->OutFileName); rc < 0)
    return rc;
  const auto bytes = ApfFileHeaderToBytes(conv->FileHeader);
  return WriteBytes(conv, bytes.data(), bytes.size());
}

int WriteApfLine(TFaxConverterRec* conv, const uint8_t* data, int len) {
  if (len < 0 || static_cast<size_t>(len) > kApfMaxLineRecord)
    return errBadArgument;
  uint8_t count[2];
  PutLe16(count, static_cast<uint16_t>(len));
  if (const int rc = WriteBytes(conv, count, sizeof count); rc < 0)
    return rc;
  if (const int rc = WriteBytes(conv, data, static_cast<size_t>(len)); rc < 0)
    return rc;
  conv->PageHeader.ImageLength += 2 + len;
  return 0;
}

int PatchPageHeader(TFaxConverterRec* conv) {
  const int64_t back = OutFilePosition(*conv->OutFile);
  if (const int rc = SeekOutFile(conv->OutFile, conv->HeaderPos); rc < 0)
    return rc;
  const auto bytes = ApfPageHeaderToBytes(conv->PageHeader);
  if (const int rc = WriteBytes(conv, bytes.data(), bytes.size()); rc < 0)
    return rc;
  return SeekOutFile(conv->OutFile, back);
}

int ApfOutputLine(TFaxConverterRec* conv, uint8_t* data, int len, bool endOfPage,
                  bool /*morePages*/) {
  if (!conv->OutFile)
    return -ecNotOpenOutput;
  if (conv->HeaderPage != conv->CurrPage) {
    if (const int rc = WritePageHeaderPlaceholder(conv); rc < 0)
      return rc;
  }
  if (!endOfPage)
    return WriteApfLine(conv, data, len);

  uint8_t endOfPageRecord[kEndOfPageLength];
  int endLen = 0;
  BuildEndOfPage(conv, endOfPageRecord, endLen);
  if (const int rc = WriteApfLine(conv, endOfPageRecord, endLen); rc < 0)
    return rc;
  ++conv->FileHeader.PageCount;
  return PatchPageHeader(conv);
}

int UpdateApfHeader(TFaxConverterRec* conv) {
  SetApfStationId(conv->FileHeader, conv->StationId);
  conv->FileHeader.FileDate = CurrentDosDate();
  const int64_t back = OutFilePosition(*conv->OutFile);
  if (const int rc = SeekOutFile(conv->OutFile, 0); rc < 0)
    return rc;
  const auto bytes = ApfFileHeaderToBytes(conv->FileHeader);
  if (const int rc = WriteBytes(conv, bytes.data(), bytes.size()); rc < 0)
    return rc;
  return SeekOutFile(conv->OutFile, back);
}

int ConvertToApfFile(TFaxConverterRec* conv, const std::string& inName,
                     const std::string& outName) {
  int rc = PrepareApfOutput(conv, inName, outName);
  if (rc == 0) {
    try {
      rc = ConvertDocument(conv, inName, ApfOutputLine);
      if (rc == 0)
        rc = UpdateApfHeader(conv);
      if (rc == 0)
        rc = CloseOutFile(conv->OutFile);
    } catch (...) {
      AbandonOutFile(conv->OutFile);
      throw;
    }
  }
  // A failed write has removed the new file already; anything else leaves it open here.
  if (rc < 0)
    AbandonOutFile(conv->OutFile);
  return rc;
}

} // namespace qv
