#pragma once
// The fax printer's enumerations and event types.
#include <cstdint>
#include <functional>

namespace qv {

// How a page is sized on paper.
enum TFaxPrintScale : uint8_t {
  psNone,      // at its own size in device pixels (squeezed to the height when taller)
  psFitToPage, // scaled into the layout rectangle, keeping its aspect ratio
};

// The phase of the page being printed.
enum TFaxPrintProgress : uint8_t { ppIdle, ppComposing, ppRendering, ppSubmitting, ppConverting };

// The print log's codes.
enum TFaxPLCode : uint8_t { plStarted, plFinished, plAborted, plFailed };

class TQvCustomFaxPrinter;

using TFaxPrnNextPageEvent =
    std::function<void(TQvCustomFaxPrinter* sender, uint16_t cp, uint16_t tp)>;
using TFaxPLEvent = std::function<void(TQvCustomFaxPrinter* sender, TFaxPLCode faxPLCode)>;
using TFaxPrintStatusEvent =
    std::function<void(TQvCustomFaxPrinter* sender, TFaxPrintProgress statusCode)>;

} // namespace qv
