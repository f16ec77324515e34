#pragma once
// Creating and disposing of a converter record together with its reader's own record (the
// record's InputData), which every reader does the same way.
//
//   int NewPcxConverter(TFaxConverterRec*& conv) {
//     return NewReaderConverter<TPcxInputRec>(conv, ReadPcxLine, OpenPcxFile, ClosePcxFile,
//                                             "PCX", EnsureBuffer);
//   }
//   void DisposePcxConverter(TFaxConverterRec*& conv) {
//     DisposeReaderConverter<TPcxInputRec>(conv);
//   }
//
// The reader's record is made first and set up (its buffers, say: setup answers 0 or a negative
// code); only then is the converter record made for it. Any failure frees what was made, leaves
// conv empty and returns the code (-8 when memory runs out). From then on the converter record
// holds the reader's record, and the dispose frees both.
#include <string_view>

#include "codec/FaxConverter.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

template <typename Rec> int NoReaderSetup(Rec&) {
  return 0;
}

template <typename Rec, typename Setup = int (*)(Rec&)>
int NewReaderConverter(TFaxConverterRec*& conv, TConvertReadLineProc readLine,
                       TConvertOpenProc open, TConvertCloseProc close, std::string_view defaultExt,
                       Setup setup = NoReaderSetup<Rec>) {
  conv = nullptr;
  std::unique_ptr<Rec> rec = TryMakeUnique<Rec>();
  if (!rec)
    return errOutOfMemory;
  if (const int rc = setup(*rec); rc != 0)
    return rc;
  if (const int rc = NewConverter(conv, rec.get(), readLine, open, close, defaultExt); rc != 0)
    return rc;
  rec.release(); // the converter record's InputData from now on
  return 0;
}

template <typename Rec> void DisposeReaderConverter(TFaxConverterRec*& conv) {
  if (conv == nullptr)
    return;
  const std::unique_ptr<Rec> rec(static_cast<Rec*>(conv->InputData));
  conv->InputData = nullptr;
  DisposeConverter(conv);
}

} // namespace qv
