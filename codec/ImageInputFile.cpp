/*
 * Opens a file and learns its size, closing it on failure.
 */
#include "codec/ImageInputFile.h"

namespace qv {

int ImageInputFile::Open(const std::string& name) {
  Close();
  int r = file_.OpenRead(name);
  if (r == 0)
    r = file_.Size(size_);
  if (r != 0)
    Close();
  return r;
}

} // namespace qv
