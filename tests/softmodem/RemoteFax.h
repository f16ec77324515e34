#pragma once
// The far fax machine: spandsp's T.30 terminal with its own audio modems, independent of our
// engine. It either answers and receives into a TIFF file, or calls and sends a TIFF file.
#include <cstdint>
#include <string>

#include "SpanDsp.h"

namespace qv::softmodem {

// Image modems the far machine offers (combine with |).
enum ModemSet : int { kV27ter = 0x01, kV29 = 0x02, kV17 = 0x04, kAllModems = 0x07 };

struct RemoteStats {
  int completion = -1; // T.30 completion code once the session has ended, else -1
  int pagesTx = 0;
  int pagesRx = 0;
  int bitRate = 0;
  bool ecmUsed = false;
  int badRows = 0; // rows the far machine's T.4 receiver found bad, over every page it took
};

class RemoteFax {
 public:
  // calling: the far machine placed the call (it sends); otherwise it answered (it receives).
  RemoteFax(bool calling, const std::string& file, bool ecm, int modems, bool verbose);
  ~RemoteFax();
  RemoteFax(const RemoteFax&) = delete;
  RemoteFax& operator=(const RemoteFax&) = delete;

  // For the fax sender's tests: the far machine's ident (empty: the default), and whether it
  // receives fine resolution and 255 mm lines.
  void Configure(const std::string& ident, bool fine, bool wide);

  // One block of line audio: `in` is what the far machine hears, `out` is filled with what it says.
  void Exchange(const int16_t* in, int16_t* out, int samples);
  // The line dropped under the far machine (either end hung up).
  void Terminate();

  bool Done() const { return stats_.completion >= 0; }
  RemoteStats Stats() const;
  // Its T.30 engine, for callers that script it further (ID, documents, handlers).
  t30_state_t* T30() const { return fax_get_t30_state(fax_); }

 private:
  static int PhaseD(t30_state_t* t30, void* self, int result);
  static void PhaseE(t30_state_t* t30, void* self, int completion);

  fax_state_t* fax_ = nullptr;
  RemoteStats stats_;
};

} // namespace qv::softmodem
