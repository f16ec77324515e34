#pragma once
// The converter component: the converter core behind properties, events and exceptions. It
// builds a converter record with the right input reader for each conversion and frees it at the
// end; every negative code of the core is raised as an EAPDException.
// TApdCustomFaxConverter holds the behaviour, TApdFaxConverter is the one to place and use.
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

class TApdCustomFaxConverter;

using TFaxStatusEvent = std::function<void(
    TApdCustomFaxConverter* F, bool Starting, bool Ending, int PagesConverted, int LinesConverted,
    int32_t BytesConverted, int32_t BytesToConvert, bool& Abort)>;
using TFaxOutputLineEvent = std::function<void(TApdCustomFaxConverter* F, uint8_t* Data, int Len,
                                               bool EndOfPage, bool MorePages)>;
using TFaxOpenFileEvent =
    std::function<void(TApdCustomFaxConverter* F, const std::string& FName)>;
using TFaxCloseFileEvent = std::function<void(TApdCustomFaxConverter* F)>;
using TFaxReadLineEvent = std::function<void(TApdCustomFaxConverter* F, uint8_t* Data, int& Len,
                                             bool& EndOfPage, bool& MorePages)>;

class TApdCustomFaxConverter {
 public:
  TApdCustomFaxConverter();
  virtual ~TApdCustomFaxConverter();
  TApdCustomFaxConverter(const TApdCustomFaxConverter&) = delete;
  TApdCustomFaxConverter& operator=(const TApdCustomFaxConverter&) = delete;

  // Converts a monochrome bitmap into the APF file OutFileName (or DocumentFile with ".APF" when
  // OutFileName is empty), always as idBitmap; InputDocumentType is left as it was. A bitmap that
  // is not one bit per pixel is refused with -1002. Errors are raised.
  void ConvertBitmapToApf(TBitmapHandle Bitmap);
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
  virtual void DoOpenUserFile(const std::string& FName);
  virtual void DoCloseUserFile();
  void DoReadUserLine(uint8_t* Data, int& Len, bool& EndOfPage, bool& MorePages);

  TFaxStatusEvent OnStatus;
  TFaxOutputLineEvent OnOutputLine;
  TFaxOpenFileEvent OnOpenUserFile;
  TFaxCloseFileEvent OnCloseUserFile;
  TFaxReadLineEvent OnReadUserLine;

 protected:
  TFaxInputDocumentType GetInputDocumentType() const { return FInputDocumentType; }
  void SetInputDocumentType(TFaxInputDocumentType v) { FInputDocumentType = v; }
  TFaxCvtOptionsSet GetOptions() const { return FOptions; }
  // coYieldOften without coYield gets coYield added.
  void SetOptions(TFaxCvtOptionsSet v);
  TFaxResolution GetResolution() const { return FResolution; }
  void SetResolution(TFaxResolution v) { FResolution = v; }
  TFaxWidth GetWidth() const { return FWidth; }
  void SetWidth(TFaxWidth v) { FWidth = v; }
  uint32_t GetTopMargin() const { return FTopMargin; }
  void SetTopMargin(uint32_t v) { FTopMargin = v; }
  uint32_t GetLeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(uint32_t v) { FLeftMargin = v; }
  uint32_t GetLinesPerPage() const { return FLinesPerPage; }
  void SetLinesPerPage(uint32_t v) { FLinesPerPage = v; }
  uint32_t GetTabStop() const { return FTabStop; }
  void SetTabStop(uint32_t v) { FTabStop = v; }
  TFaxFont GetFontType() const { return FFontType; }
  void SetFontType(TFaxFont v) { FFontType = v; }
  const std::string& GetFontFile() const { return FFontFile; }
  void SetFontFile(const std::string& v) { FFontFile = v; }
  const std::string& GetDocumentFile() const { return FDocumentFile; }
  // Stores the name; a name that is not empty, new or not, gives OutFileName the same name with
  // the extension ".APF".
  void SetDocumentFile(const std::string& v);
  const std::string& GetOutFileName() const { return FOutFileName; }
  void SetOutFileName(const std::string& v) { FOutFileName = v; }
  const std::string& GetDefUserExtension() const { return FDefUserExtension; }
  void SetDefUserExtension(const std::string& v) { FDefUserExtension = v; }

  // The core while a conversion runs (null otherwise) and the kind it was built for.
  TFaxConverterRec* Core() const { return FCore; }
  TFaxInputDocumentType CoreKind() const { return FCoreKind; }

 private:
  TFaxInputDocumentType FInputDocumentType = idNone;
  TFaxCvtOptionsSet FOptions = coDoubleWidth | coCenterImage | coYield;
  TFaxResolution FResolution = frNormal;
  TFaxWidth FWidth = fwNormal;
  uint32_t FTopMargin = 0;
  uint32_t FLeftMargin = 50;
  uint32_t FLinesPerPage = 60;
  uint32_t FTabStop = 4;
  TFaxFont FFontType = ffStandard;
  std::string FFontFile = "APFAX.FNT";
  std::string FDocumentFile;
  std::string FOutFileName;
  std::string FDefUserExtension;
  std::string FStationID;  // not published; empty in this program
  TFaxConverterRec* FCore = nullptr;
  TFaxInputDocumentType FCoreKind = idNone;
  bool FConverting = false;

  void RefuseWhileConverting() const;
};

// The component with its properties public.
class TApdFaxConverter : public TApdCustomFaxConverter {
 public:
  using TApdCustomFaxConverter::TApdCustomFaxConverter;

  using TApdCustomFaxConverter::GetDefUserExtension;
  using TApdCustomFaxConverter::GetDocumentFile;
  using TApdCustomFaxConverter::GetFontFile;
  using TApdCustomFaxConverter::GetFontType;
  using TApdCustomFaxConverter::GetInputDocumentType;
  using TApdCustomFaxConverter::GetLeftMargin;
  using TApdCustomFaxConverter::GetLinesPerPage;
  using TApdCustomFaxConverter::GetOptions;
  using TApdCustomFaxConverter::GetOutFileName;
  using TApdCustomFaxConverter::GetResolution;
  using TApdCustomFaxConverter::GetTabStop;
  using TApdCustomFaxConverter::GetTopMargin;
  using TApdCustomFaxConverter::GetWidth;
  using TApdCustomFaxConverter::SetDefUserExtension;
  using TApdCustomFaxConverter::SetDocumentFile;
  using TApdCustomFaxConverter::SetFontFile;
  using TApdCustomFaxConverter::SetFontType;
  using TApdCustomFaxConverter::SetInputDocumentType;
  using TApdCustomFaxConverter::SetLeftMargin;
  using TApdCustomFaxConverter::SetLinesPerPage;
  using TApdCustomFaxConverter::SetOptions;
  using TApdCustomFaxConverter::SetOutFileName;
  using TApdCustomFaxConverter::SetResolution;
  using TApdCustomFaxConverter::SetTabStop;
  using TApdCustomFaxConverter::SetTopMargin;
  using TApdCustomFaxConverter::SetWidth;
};

}  // namespace qv
