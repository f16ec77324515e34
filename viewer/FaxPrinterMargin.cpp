#include "viewer/FaxPrinterMargin.h"

namespace qv {

TQvCustomFaxPrinterMargin::TQvCustomFaxPrinterMargin() {
  // The program's small dialog font: 8 points.
  font_.setPointSize(8);
}

} // namespace qv
