#pragma once
// The converter component: the converter core behind properties, events and exceptions. It
// builds a converter record with the right input reader for each conversion and frees it at the
// end; every negative code of the core is raised as an EQvException.
// TQvCustomFaxConverter holds the behaviour, TQvFaxConverter is the one to place and use.
#include <cstdint>
#include <functional>
#include <string>

#include "codec/BitmapInput.h"
#include "codec/FaxConverterRec.h"
#include "platform/MonoBitmap.h"

namespace qv {

enum TFaxInputDocumentType : uint8_t {
  idNone,
  idText,
  idTiff,
  idPcx,
  idDcx,
  idBmp,
  idBitmap,
  idUser,
};

// A set of the converter's option bits (coDoubleWidth, coHalfHeight, coCenterImage, coYield,
// coYieldOften).
using TFaxCvtOptionsSet = uint16_t;

enum TFaxResolution : uint8_t { frNormal, frHigh };
enum TFaxWidth : uint8_t { fwNormal, fwWide };
enum TFaxFont : uint8_t { ffStandard, ffSmall };

class TQvCustomFaxConverter;

using TFaxStatusEvent = std::function<void(
    TQvCustomFaxConverter* sender, bool Starting, bool Ending, int PagesConverted,
    int LinesConverted, int32_t BytesConverted, int32_t BytesToConvert, bool& Abort)>;
using TFaxOutputLineEvent = std::function<void(TQvCustomFaxConverter* sender, uint8_t* Data,
                                               int Len, bool EndOfPage, bool MorePages)>;
using TFaxOpenFileEvent =
    std::function<void(TQvCustomFaxConverter* sender, const std::string& fileName)>;
using TFaxCloseFileEvent = std::function<void(TQvCustomFaxConverter* F)>;
using TFaxReadLineEvent = std::function<void(TQvCustomFaxConverter* sender, uint8_t* Data, int& Len,
                                             bool& EndOfPage, bool& MorePages)>;

class TQvCustomFaxConverter {
 public:
  TQvCustomFaxConverter();
  virtual ~TQvCustomFaxConverter();
  TQvCustomFaxConverter(const TQvCustomFaxConverter&) = delete;
  TQvCustomFaxConverter& operator=(const TQvCustomFaxConverter&) = delete;

  // Converts a monochrome bitmap into the APF file OutFileName (or DocumentFile with ".APF" when
  // OutFileName is empty), always as idBitmap; InputDocumentType is left as it was. A bitmap that
  // is not one bit per pixel is refused with -1002. Errors are raised.
  void ConvertBitmapToApf(BitmapHandle Bitmap);
  void ConvertBitmapToApf(const MonoBitmap& Bitmap);

  // Converts DocumentFile, read as InputDocumentType, into the APF file OutFileName (or
  // DocumentFile with ".APF" when OutFileName is empty). Errors are raised.
  void ConvertToApf();

  // The core for InputDocumentType (nothing for idNone); errors are raised. While a conversion
  // runs (a handler calls in), the conversions and PrepareConverter raise -1002 and
  // ReleaseConverter does nothing.
  void PrepareConverter();
  void ReleaseConverter();

  // Fires the events; used by the core's callbacks.
  virtual void DoStatus(bool Starting, bool Ending, int PagesConverted, int LinesConverted,
                        int32_t BytesConverted, int32_t BytesToConvert, bool& Abort);
  virtual void DoOutputLine(uint8_t* Data, int Len, bool EndOfPage, bool MorePages);
  virtual void DoOpenUserFile(const std::string& fileName);
  virtual void DoCloseUserFile();
  void DoReadUserLine(uint8_t* Data, int& Len, bool& EndOfPage, bool& MorePages);

  TFaxStatusEvent OnStatus;
  TFaxOutputLineEvent OnOutputLine;
  TFaxOpenFileEvent OnOpenUserFile;
  TFaxCloseFileEvent OnCloseUserFile;
  TFaxReadLineEvent OnReadUserLine;

 protected:
  TFaxInputDocumentType InputDocumentType() const { return inputDocumentType_; }
  void SetInputDocumentType(TFaxInputDocumentType v) { inputDocumentType_ = v; }
  TFaxCvtOptionsSet Options() const { return options_; }
  // coYieldOften without coYield gets coYield added.
  void SetOptions(TFaxCvtOptionsSet v);
  TFaxResolution Resolution() const { return resolution_; }
  void SetResolution(TFaxResolution v) { resolution_ = v; }
  TFaxWidth Width() const { return width_; }
  void SetWidth(TFaxWidth v) { width_ = v; }
  uint32_t TopMargin() const { return topMargin_; }
  void SetTopMargin(uint32_t v) { topMargin_ = v; }
  uint32_t LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(uint32_t v) { leftMargin_ = v; }
  uint32_t LinesPerPage() const { return linesPerPage_; }
  void SetLinesPerPage(uint32_t v) { linesPerPage_ = v; }
  uint32_t TabStop() const { return tabStop_; }
  void SetTabStop(uint32_t v) { tabStop_ = v; }
  TFaxFont FontType() const { return fontType_; }
  void SetFontType(TFaxFont v) { fontType_ = v; }
  const std::string& FontFile() const { return fontFile_; }
  void SetFontFile(const std::string& v) { fontFile_ = v; }
  const std::string& DocumentFile() const { return documentFile_; }
  // Stores the name; a name that is not empty, new or not, gives OutFileName the same name with
  // the extension ".APF".
  void SetDocumentFile(const std::string& v);
  const std::string& OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string& v) { outFileName_ = v; }
  const std::string& DefUserExtension() const { return defUserExtension_; }
  void SetDefUserExtension(const std::string& v) { defUserExtension_ = v; }

  // The core while a conversion runs (null otherwise) and the kind it was built for.
  TFaxConverterRec* Core() const { return core_; }
  TFaxInputDocumentType CoreKind() const { return coreKind_; }

 private:
  TFaxInputDocumentType inputDocumentType_ = idNone;
  TFaxCvtOptionsSet options_ = coDoubleWidth | coCenterImage | coYield;
  TFaxResolution resolution_ = frNormal;
  TFaxWidth width_ = fwNormal;
  uint32_t topMargin_ = 0;
  uint32_t leftMargin_ = 50;
  uint32_t linesPerPage_ = 60;
  uint32_t tabStop_ = 4;
  TFaxFont fontType_ = ffStandard;
  std::string fontFile_ = "APFAX.FNT";
  std::string documentFile_;
  std::string outFileName_;
  std::string defUserExtension_;
  std::string stationID_; // not published; empty in this program
  TFaxConverterRec* core_ = nullptr;
  TFaxInputDocumentType coreKind_ = idNone;
  bool converting_ = false;

  void RefuseWhileConverting() const;
};

// The component with its properties public.
class TQvFaxConverter : public TQvCustomFaxConverter {
 public:
  using TQvCustomFaxConverter::TQvCustomFaxConverter;

  using TQvCustomFaxConverter::DefUserExtension;
  using TQvCustomFaxConverter::DocumentFile;
  using TQvCustomFaxConverter::FontFile;
  using TQvCustomFaxConverter::FontType;
  using TQvCustomFaxConverter::InputDocumentType;
  using TQvCustomFaxConverter::LeftMargin;
  using TQvCustomFaxConverter::LinesPerPage;
  using TQvCustomFaxConverter::Options;
  using TQvCustomFaxConverter::OutFileName;
  using TQvCustomFaxConverter::Resolution;
  using TQvCustomFaxConverter::SetDefUserExtension;
  using TQvCustomFaxConverter::SetDocumentFile;
  using TQvCustomFaxConverter::SetFontFile;
  using TQvCustomFaxConverter::SetFontType;
  using TQvCustomFaxConverter::SetInputDocumentType;
  using TQvCustomFaxConverter::SetLeftMargin;
  using TQvCustomFaxConverter::SetLinesPerPage;
  using TQvCustomFaxConverter::SetOptions;
  using TQvCustomFaxConverter::SetOutFileName;
  using TQvCustomFaxConverter::SetResolution;
  using TQvCustomFaxConverter::SetTabStop;
  using TQvCustomFaxConverter::SetTopMargin;
  using TQvCustomFaxConverter::SetWidth;
  using TQvCustomFaxConverter::TabStop;
  using TQvCustomFaxConverter::TopMargin;
  using TQvCustomFaxConverter::Width;
};

} // namespace qv
