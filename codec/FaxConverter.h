#pragma once
// The converter core: a reader delivers raster lines page by page, the core codes each line with
// the T.4 encoder and hands it to an output procedure, in this system the APF writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/FaxConverterRec.h"
#include "codec/T4Encoder.h"
#include "platform/YieldHook.h"

namespace qv {

// Record and settings.

// Allocates a zero-filled record with the defaults (options 13, width 1728, left margin 50, top
// margin 0), the reader's record, procedures and default extension (cut at 3 characters), and
// both 4096-byte buffers. -8 when memory runs out; conv then stays empty.
int NewConverter(TFaxConverterRec*& conv, void* inputData, TConvertReadLineProc readLine,
                 TConvertOpenProc open, TConvertCloseProc close, std::string_view defaultExt);
// Frees the record (an output file still open is deleted) and clears conv.
void DisposeConverter(TFaxConverterRec*& conv);

void SetConverterUserData(TFaxConverterRec* conv, void* data);
void SetConverterOptions(TFaxConverterRec* conv, uint16_t bits);   // ORs the bits in
void ClearConverterOptions(TFaxConverterRec* conv, uint16_t bits); // clears them
void SetConverterMargins(TFaxConverterRec* conv, int left, int top);
void SetConverterResolution(TFaxConverterRec* conv, bool high);
// Code 2 gives 2048 pixels, any other value 1728.
void SetConverterWidth(TFaxConverterRec* conv, int widthCode);
void SetConverterStationId(TFaxConverterRec* conv, std::string_view id); // at most 20 characters
// A null procedure changes nothing.
void SetConverterStatusProc(TFaxConverterRec* conv, TConvertStatusProc proc);

// Conversion.

// Converts the input into an APF file (output naming as ApfOutputName). 0 or a negative code;
// after any failure, and after an exception from a callback, the output is as it was: absent when
// there was none, else the earlier file byte for byte, and no temporary file is left.
// Refuses (-1002, before anything is created) when there is no name at all or when the output
// would be the input itself.
int ConvertToApfFile(TFaxConverterRec* conv, const std::string& inName, const std::string& outName);

// The conversion driver for any output procedure. The end status and the reader's close run on
// every path after a successful open, exceptions of the callbacks included (which then go on to
// the caller).
int ConvertDocument(TFaxConverterRec* conv, const std::string& inName,
                    TConvertOutputLineProc outputLine);

// Calls the status procedure, when there is one; a nonzero answer is -8003.
int ConverterStatus(TFaxConverterRec* conv, uint16_t flags);

// APF writer.

// The output name: outName with ".APF" added when it has no extension, or, without outName, the
// input's name with its extension replaced by ".APF" (same folder).
std::string ApfOutputName(const std::string& inName, const std::string& outName);
// name with "." and ext added when its last component has no extension (and ext is not empty);
// ext in lower case when only that file exists.
std::string AddDefaultExtension(const std::string& name, std::string_view ext);

int PrepareApfOutput(TFaxConverterRec* conv, const std::string& inName, const std::string& outName);
int CreateApfFile(TFaxConverterRec* conv);
int ApfOutputLine(TFaxConverterRec* conv, uint8_t* data, int len, bool endOfPage, bool morePages);
int WriteApfLine(TFaxConverterRec* conv, const uint8_t* data, int len);
int PatchPageHeader(TFaxConverterRec* conv);
int UpdateApfHeader(TFaxConverterRec* conv);

} // namespace qv
