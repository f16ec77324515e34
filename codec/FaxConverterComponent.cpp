/*
 * Wraps the converter core in an object with settings and event handlers. Each conversion builds a
 * new core record for the chosen input kind, copies the settings into it, runs it and releases it
 * again, also when an error is raised. The record's user data points back at the component, which
 * is how the core's plain callbacks reach the handlers. One flag marks a running conversion and
 * blocks a second start, a new preparation and an early release.
 */
#include "codec/FaxConverterComponent.h"

#include "codec/BitmapInput.h"
#include "codec/BmpInput.h"
#include "codec/FaxConverter.h"
#include "codec/FaxFont.h"
#include "codec/PcxInput.h"
#include "codec/TextInput.h"
#include "codec/TiffInput.h"
#include "platform/ErrorCodes.h"
#include "platform/QvException.h"

namespace qv {

namespace {

// Works only after PrepareConverter has stored the component in the user data, which it does
// before any conversion can call back.
TQvCustomFaxConverter* Owner(TFaxConverterRec* conv) {
  return static_cast<TQvCustomFaxConverter*>(conv->UserData);
}

// Exceptions of the status handler go on through the core to the caller.
int CvtStatusCallback(TFaxConverterRec* conv, uint16_t flags, int32_t bytesDone,
                      int32_t bytesTotal) {
  // Starts as false, so a handler that leaves it alone lets the conversion go on. A 1 returned
  // from here becomes errConvertAborted in ConverterStatus.
  bool abort = false;
  Owner(conv)->DoStatus((flags & 1) != 0, (flags & 2) != 0, conv->CurrPage, conv->CurrLine,
                        bytesDone, bytesTotal, abort);
  return abort ? 1 : 0;
}

// Exceptions of the user reader's handlers become codes, so that the core ends the conversion
// with them and the component raises them again.
int CvtOpenUserFile(TFaxConverterRec* conv, const std::string& fileName) {
  try {
    Owner(conv)->DoOpenUserFile(fileName);
    return 0;
  } catch (...) {
    return CodeForCurrentException();
  }
}

int CvtReadUserLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                    bool& morePages) {
  try {
    Owner(conv)->DoReadUserLine(data, len, endOfPage, morePages);
    return 0;
  } catch (...) {
    return CodeForCurrentException();
  }
}

// Exceptions are let through on purpose: the core ignores the return value of a close, so a code
// would be lost, while an exception is kept and raised again after the cleanup.
int CvtCloseUserFile(TFaxConverterRec* conv) {
  Owner(conv)->DoCloseUserFile();
  return 0;
}

// The name with the extension of its last path component replaced by ext (or ext appended).
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  // A dot counts only after the last slash: "scan.tif" becomes "scan.APF", while "/a.b/fax" has
  // its dot in the folder and becomes "/a.b/fax.APF".
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return name.substr(0, dot) + ext;
  return name + ext;
}

} // namespace

TQvCustomFaxConverter::TQvCustomFaxConverter() = default;

TQvCustomFaxConverter::~TQvCustomFaxConverter() {
  ReleaseConverter();
}

void TQvCustomFaxConverter::SetOptions(TFaxCvtOptionsSet v) {
  // The core yields within a page only when both bits are set, so the frequent form brings the
  // plain one with it.
  if ((v & coYieldOften) != 0)
    v |= coYield;
  options_ = v;
}

// This overwrites the output name, so a caller who wants a different one must set it after the
// document.
void TQvCustomFaxConverter::SetDocumentFile(const std::string& v) {
  documentFile_ = v; // names compare exactly: a change of case is another file
  // Naming the document names the output, also when the name is the one already set.
  if (!documentFile_.empty())
    outFileName_ = ChangeFileExt(documentFile_, ".APF");
}

void TQvCustomFaxConverter::PrepareConverter() {
  RefuseWhileConverting();
  if (core_ != nullptr)
    ReleaseConverter();
  const TFaxInputDocumentType kind = inputDocumentType_;

  int rc = 0;
  TFaxConverterRec* core = nullptr;
  switch (kind) {
  // Leaves core_ null without raising an error, so a caller has to test for it.
  case idNone:
    return;
  case idText:
    rc = NewTextConverter(core);
    break;
  case idTiff:
    rc = NewTiffConverter(core);
    break;
  case idPcx:
    rc = NewPcxConverter(core);
    break;
  case idDcx:
    rc = NewDcxConverter(core);
    break;
  case idBmp:
    rc = NewBmpConverter(core);
    break;
  case idBitmap:
    rc = NewBitmapConverter(core);
    break;
  case idUser:
    // User input has no input record: the callbacks find their handlers through the user data, and
    // the release needs only the plain DisposeConverter.
    rc = NewConverter(core, nullptr, CvtReadUserLine, CvtOpenUserFile, CvtCloseUserFile,
                      defUserExtension_);
    break;
  default:
    rc = errBadArgument;
    break;
  }
  // Checked before core_ is assigned, so a failed creation leaves the component without a core.
  CheckQvError(rc);
  core_ = core;
  // The release must match the kind the record was built with, and inputDocumentType_ may have
  // changed by then.
  coreKind_ = kind;

  SetConverterUserData(core_, this);
  // A new record already carries default options and setting only adds bits, so all 16 are cleared
  // first to make options_ apply exactly.
  ClearConverterOptions(core_, 0xFFFF);
  SetConverterOptions(core_, options_);
  SetConverterMargins(core_, static_cast<int>(leftMargin_), static_cast<int>(topMargin_));
  SetConverterResolution(core_, resolution_ == frHigh);
  SetConverterWidth(core_, width_ == fwWide ? 2 : 1);
  SetConverterStationId(core_, stationID_);
  SetConverterStatusProc(core_, CvtStatusCallback);

  if (kind == idText) {
    qv::SetTabStop(core_, tabStop_);
    qv::SetLinesPerPage(core_, linesPerPage_);
    // By now core_ is set, so when the font fails to load the record is still released, by the
    // guard of the running call or by the next preparation.
    CheckQvError(LoadFontCells(core_, fontFile_,
                               fontType_ == ffStandard ? kStandardCellBytes : kSmallCellBytes,
                               resolution_ == frHigh));
  }
}

void TQvCustomFaxConverter::ReleaseConverter() {
  if (core_ == nullptr || converting_)
    return; // the running conversion releases it at its end
  switch (coreKind_) {
  case idText:
    DisposeTextConverter(core_);
    break;
  case idTiff:
    DisposeTiffConverter(core_);
    break;
  case idPcx:
    DisposePcxConverter(core_);
    break;
  case idDcx:
    DisposeDcxConverter(core_);
    break;
  case idBmp:
    DisposeBmpConverter(core_);
    break;
  case idBitmap:
    DisposeBitmapConverter(core_);
    break;
  default:
    DisposeConverter(core_);
    break;
  }
  core_ = nullptr;
  coreKind_ = idNone;
}

// Handlers run while the core works (and messages run while it yields): a second conversion on
// the same component would free the core in use, so it is refused.
void TQvCustomFaxConverter::RefuseWhileConverting() const {
  if (converting_)
    RaiseQvError(errBadArgument);
}

void TQvCustomFaxConverter::ConvertToApf() {
  // Must stand before the guard below. Otherwise a refused nested call would, on leaving, clear
  // the flag of the running conversion and free the core in use.
  RefuseWhileConverting();
  // The destructor does the cleanup on both normal and exceptional exit. It clears the flag first,
  // because ReleaseConverter does nothing while the flag is set.
  struct Restore {
    TQvCustomFaxConverter& c;
    ~Restore() {
      c.converting_ = false;
      c.ReleaseConverter();
    }
  } restore{*this};
  PrepareConverter();
  if (core_ == nullptr)
    CheckQvError(errBadArgument); // idNone: nothing to read with
  // Set only now, since PrepareConverter refuses to work while the flag is up.
  converting_ = true;
  CheckQvError(ConvertToApfFile(core_, documentFile_, outFileName_));
}

void TQvCustomFaxConverter::ConvertBitmapToApf(BitmapHandle Bitmap) {
  RefuseWhileConverting();
  struct Restore {
    TQvCustomFaxConverter& c;
    TFaxInputDocumentType kind;
    ~Restore() {
      c.converting_ = false;
      c.ReleaseConverter();
      c.inputDocumentType_ = kind;
    }
  } restore{*this, inputDocumentType_};
  // The kind is switched just for this call; the guard puts the caller's choice back, after an
  // error too.
  inputDocumentType_ = idBitmap;
  PrepareConverter();
  converting_ = true;
  // The image is handed over after the preparation because it is stored with the new core, and the
  // reader forgets it at each close.
  CheckQvError(SetConverterBitmap(core_, Bitmap));
  // The bitmap reader ignores the document name, but the output name is derived from it when none
  // is set.
  CheckQvError(ConvertToApfFile(core_, documentFile_, outFileName_));
}

void TQvCustomFaxConverter::ConvertBitmapToApf(const MonoBitmap& Bitmap) {
  ConvertBitmapToApf(BitmapHandleOf(Bitmap));
}

void TQvCustomFaxConverter::DoStatus(bool Starting, bool Ending, int PagesConverted,
                                     int LinesConverted, int32_t BytesConverted,
                                     int32_t BytesToConvert, bool& Abort) {
  if (OnStatus)
    OnStatus(this, Starting, Ending, PagesConverted, LinesConverted, BytesConverted, BytesToConvert,
             Abort);
  else
    Abort = false;
}

void TQvCustomFaxConverter::DoOutputLine(uint8_t* Data, int Len, bool EndOfPage, bool MorePages) {
  if (OnOutputLine)
    OnOutputLine(this, Data, Len, EndOfPage, MorePages);
}

void TQvCustomFaxConverter::DoOpenUserFile(const std::string& fileName) {
  if (OnOpenUserFile)
    OnOpenUserFile(this, fileName);
}

void TQvCustomFaxConverter::DoCloseUserFile() {
  if (OnCloseUserFile)
    OnCloseUserFile(this);
}

// Data is the core's own raster, cleared across the page width before the call, so a handler need
// only set the black bits. The driver does not look at Len afterwards.
void TQvCustomFaxConverter::DoReadUserLine(uint8_t* Data, int& Len, bool& EndOfPage,
                                           bool& MorePages) {
  if (OnReadUserLine) {
    OnReadUserLine(this, Data, Len, EndOfPage, MorePages);
  } else {
    // Without a handler nothing would ever end the page. These values finish the document at the
    // first read, leaving one page without rows.
    EndOfPage = true;
    MorePages = false;
  }
}

} // namespace qv
