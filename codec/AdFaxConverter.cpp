/*
 * Turns a document or bitmap into an APF fax file by driving the converter core through a record.
 * PrepareConverter picks the reader for the input kind, builds the record and copies the
 * properties into it; the conversion methods then run the core, and a local guard frees the record
 * on the way out, also when an error is raised. The core calls back through free functions that
 * find the component in the record's UserData and pass the call on to the events. FConverting is
 * set while the core runs and keeps handlers from replacing or freeing the record in use.
 */
#include "codec/AdFaxConverter.h"

#include "codec/BitmapInput.h"
#include "codec/BmpInput.h"
#include "codec/FaxConverter.h"
#include "codec/FaxFont.h"
#include "codec/PcxInput.h"
#include "codec/TextInput.h"
#include "codec/TiffInput.h"
#include "platform/ApdException.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

// Valid only once PrepareConverter has stored the component in the record, which it does before
// any conversion starts.
TApdCustomFaxConverter* Owner(TFaxConverterRec* conv) {
  return static_cast<TApdCustomFaxConverter*>(conv->UserData);
}

// Exceptions of the status handler go on through the core to the caller.
int CvtStatusCallback(TFaxConverterRec* conv, uint16_t flags, int32_t bytesDone,
                      int32_t bytesTotal) {
  bool abort = false;
  // Bit 0 of the flags marks the start and bit 1 the end, so flags of 2 mean ending only. The page
  // and line come from the record itself.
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

int CvtCloseUserFile(TFaxConverterRec* conv) {
  Owner(conv)->DoCloseUserFile();
  return 0;
}

// The name with the extension of its last path component replaced by ext (or ext appended).
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  // A dot counts only behind the last slash: "/a/doc.txt" becomes "/a/doc.APF", while "/a.b/doc"
  // has no extension and becomes "/a.b/doc.APF".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return name.substr(0, dot) + ext;
  return name + ext;
}

}  // namespace

TApdCustomFaxConverter::TApdCustomFaxConverter() = default;

TApdCustomFaxConverter::~TApdCustomFaxConverter() { ReleaseConverter(); }

void TApdCustomFaxConverter::SetOptions(TFaxCvtOptionsSet v) {
  if ((v & coYieldOften) != 0) v |= coYield;
  FOptions = v;
}

// An output name of the caller's own has to be set after this call, which otherwise replaces it.
void TApdCustomFaxConverter::SetDocumentFile(const std::string& v) {
  FDocumentFile = v;  // names compare exactly: a change of case is another file
  // Naming the document names the output, also when the name is the one already set.
  if (!FDocumentFile.empty()) FOutFileName = ChangeFileExt(FDocumentFile, ".APF");
}

// Copies the properties as they are now; a later change reaches the core only through another
// call. Both kinds of conversion call this themselves and so start from the current values.
void TApdCustomFaxConverter::PrepareConverter() {
  RefuseWhileConverting();
  if (FCore != nullptr) ReleaseConverter();
  const TFaxInputDocumentType kind = FInputDocumentType;

  int rc = 0;
  TFaxConverterRec* core = nullptr;
  switch (kind) {
    case idNone:
      // No error here: FCore just stays null, and ConvertToApf is the one that refuses it.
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
      rc = NewConverter(core, nullptr, CvtReadUserLine, CvtOpenUserFile, CvtCloseUserFile,
                        FDefUserExtension);
      break;
    default:
      rc = errBadArgument;
      break;
  }
  // Checked before FCore is assigned, so a failed construction leaves the component without a
  // record.
  CheckApdError(rc);
  FCore = core;
  // Remembered apart from the property, which may change before the release; the record must be
  // freed by the counterpart of the function that built it.
  FCoreKind = kind;

  SetConverterUserData(FCore, this);
  // All 16 option bits are cleared first, so that only those in FOptions are in force afterwards.
  ClearConverterOptions(FCore, 0xFFFF);
  SetConverterOptions(FCore, FOptions);
  SetConverterMargins(FCore, static_cast<int>(FLeftMargin), static_cast<int>(FTopMargin));
  SetConverterResolution(FCore, FResolution == frHigh);
  SetConverterWidth(FCore, FWidth == fwWide ? 2 : 1);
  SetConverterStationId(FCore, FStationID);
  SetConverterStatusProc(FCore, CvtStatusCallback);

  if (kind == idText) {
    // The qualifier is needed: the class has setters of the same names, which would hide the
    // core's functions.
    qv::SetTabStop(FCore, FTabStop);
    qv::SetLinesPerPage(FCore, FLinesPerPage);
    // The font cells are loaded for the chosen resolution. If this raises, the record is already
    // in FCore and is freed by the next release.
    CheckApdError(LoadFontCells(FCore, FFontFile,
                                FFontType == ffStandard ? kStandardCellBytes : kSmallCellBytes,
                                FResolution == frHigh));
  }
}

void TApdCustomFaxConverter::ReleaseConverter() {
  if (FCore == nullptr || FConverting) return;  // the running conversion releases it at its end
  switch (FCoreKind) {
    case idText:
      DisposeTextConverter(FCore);
      break;
    case idTiff:
      DisposeTiffConverter(FCore);
      break;
    case idPcx:
      DisposePcxConverter(FCore);
      break;
    case idDcx:
      DisposeDcxConverter(FCore);
      break;
    case idBmp:
      DisposeBmpConverter(FCore);
      break;
    case idBitmap:
      DisposeBitmapConverter(FCore);
      break;
    // Covers idUser, whose record comes from the plain NewConverter.
    default:
      DisposeConverter(FCore);
      break;
  }
  FCore = nullptr;
  FCoreKind = idNone;
}

// Handlers run while the core works (and messages run while it yields): a second conversion on
// the same component would free the core in use, so it is refused.
void TApdCustomFaxConverter::RefuseWhileConverting() const {
  if (FConverting) RaiseApdError(errBadArgument);
}

void TApdCustomFaxConverter::ConvertToApf() {
  RefuseWhileConverting();
  // Set up only after the refusal above. A nested call from a handler therefore raises before it
  // has a guard, and cannot clear the flag of the conversion that is running.
  struct Restore {
    TApdCustomFaxConverter& c;
    ~Restore() {
      // The flag has to go first, because ReleaseConverter does nothing while it is set.
      c.FConverting = false;
      c.ReleaseConverter();
    }
  } restore{*this};
  PrepareConverter();
  if (FCore == nullptr) CheckApdError(errBadArgument);  // idNone: nothing to read with
  // Set only now, because PrepareConverter refuses to work while it is set.
  FConverting = true;
  CheckApdError(ConvertToApfFile(FCore, FDocumentFile, FOutFileName));
}

// Works like ConvertToApf, with the input kind switched to idBitmap for the duration. The guard
// takes the old kind before the switch and puts it back even after an error.
void TApdCustomFaxConverter::ConvertBitmapToApf(TBitmapHandle Bitmap) {
  RefuseWhileConverting();
  struct Restore {
    TApdCustomFaxConverter& c;
    TFaxInputDocumentType kind;
    ~Restore() {
      c.FConverting = false;
      c.ReleaseConverter();
      c.FInputDocumentType = kind;
    }
  } restore{*this, FInputDocumentType};
  FInputDocumentType = idBitmap;
  PrepareConverter();
  FConverting = true;
  // The bitmap is attached to the record, so this must follow PrepareConverter.
  CheckApdError(SetConverterBitmap(FCore, Bitmap));
  CheckApdError(ConvertToApfFile(FCore, FDocumentFile, FOutFileName));
}

void TApdCustomFaxConverter::ConvertBitmapToApf(const MonoBitmap& Bitmap) {
  ConvertBitmapToApf(BitmapHandleOf(Bitmap));
}

void TApdCustomFaxConverter::DoStatus(bool Starting, bool Ending, int PagesConverted,
                                      int LinesConverted, int32_t BytesConverted,
                                      int32_t BytesToConvert, bool& Abort) {
  // Abort arrives as false from the callback, so a handler that leaves it alone lets the
  // conversion go on.
  if (OnStatus)
    OnStatus(this, Starting, Ending, PagesConverted, LinesConverted, BytesConverted,
             BytesToConvert, Abort);
  else
    Abort = false;
}

void TApdCustomFaxConverter::DoOutputLine(uint8_t* Data, int Len, bool EndOfPage,
                                          bool MorePages) {
  if (OnOutputLine) OnOutputLine(this, Data, Len, EndOfPage, MorePages);
}

void TApdCustomFaxConverter::DoOpenUserFile(const std::string& FName) {
  if (OnOpenUserFile) OnOpenUserFile(this, FName);
}

void TApdCustomFaxConverter::DoCloseUserFile() {
  if (OnCloseUserFile) OnCloseUserFile(this);
}

void TApdCustomFaxConverter::DoReadUserLine(uint8_t* Data, int& Len, bool& EndOfPage,
                                            bool& MorePages) {
  if (OnReadUserLine) {
    OnReadUserLine(this, Data, Len, EndOfPage, MorePages);
  } else {
    // Without a handler there are no lines to deliver, so the input is reported as finished at
    // once; Data and Len are left alone.
    EndOfPage = true;
    MorePages = false;
  }
}

}  // namespace qv
