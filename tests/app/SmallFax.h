#pragma once
// Small APF files for the application's tests: pages of 400 x 120 pixels, each with a bar 20
// lines lower than the page before.
#include <filesystem>
#include <string>

#include "app/faxfiles/FaxFileAppend.h"
#include "codec/FaxConverterComponent.h"
#include "platform/MonoBitmap.h"

namespace apptest {

inline void MakeFax(const std::string& name, int pages, qv::TFaxResolution resolution) {
  for (int p = 0; p < pages; ++p) {
    qv::MonoBitmap page(400, 120);
    for (int x = 10; x < 390; ++x)
      page.SetBlack(x, 10 + 20 * p, true);
    qv::TQvFaxConverter converter;
    converter.SetResolution(resolution);
    converter.SetOutFileName(p == 0 ? name : name + ".more");
    converter.ConvertBitmapToApf(page);
    if (p > 0) {
      qv::AppendFaxFile(name, name + ".more");
      std::filesystem::remove(name + ".more");
    }
  }
}

} // namespace apptest
