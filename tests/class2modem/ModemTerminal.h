#pragma once
// The modem's own fax terminal: a second spandsp T.30 machine that plays the role a Class 2 modem
// plays on the line (it runs T.30 for its host). It calls and sends a TIFF file, or answers and
// receives into one, and records what the host is told about the call: the far machine's ID,
// its DIS, the DCS in force, each page's post-page message and the completion code.
#include <cstdint>
#include <string>
#include <vector>

#include "SpanDsp.h"

namespace qv::class2modem {

struct TerminalConfig {
  bool calling = true; // places the call and sends; otherwise answers and receives
  std::string file;    // TIFF sent (calling) or received into
  std::vector<std::string> moreDocuments; // calling: further TIFF files, sent after EOM
  std::string localId;                    // the host's local ID
  int modems = 0x07;                      // T30_SUPPORT_V27TER | V29 | V17
  bool fine = true;                       // answering: offers fine resolution
  bool wide = false;                      // answering: offers 255 mm lines
  bool twoDimensional = false;            // offers T.4 two-dimensional coding
  bool verbose = false;
};

// One HDLC frame as it went over the line: address, control, FCF, FIF.
using Frame = std::vector<uint8_t>;

class ModemTerminal {
 public:
  explicit ModemTerminal(const TerminalConfig& config);
  ~ModemTerminal();
  ModemTerminal(const ModemTerminal&) = delete;
  ModemTerminal& operator=(const ModemTerminal&) = delete;

  // One block of line audio: `in` is what it hears, `out` is filled with what it says.
  void Exchange(const int16_t* in, int16_t* out, int samples);
  void Terminate();

  bool Done() const { return completion_ >= 0; }
  int Completion() const { return completion_; }
  // The far machine confirmed the training (calling: CFR received; answering: CFR sent).
  bool Trained() const { return trained_; }
  const Frame& FarDis() const { return farDis_; } // calling: the far machine's DIS
  const Frame& Dcs() const { return dcs_; }       // the DCS in force
  // Answering: the post-page message (FCF) after each page received, in order.
  const std::vector<int>& PostPages() const { return postPages_; }
  std::string FarIdent() const;
  t30_stats_t Stats() const;

 private:
  static void OnFrame(t30_state_t* t30, void* self, int incoming, const uint8_t* msg, int len);
  static int OnPhaseD(t30_state_t* t30, void* self, int result);
  static void OnPhaseE(t30_state_t* t30, void* self, int completion);
  static int OnDocument(t30_state_t* t30, void* self, int status);

  TerminalConfig config_;
  fax_state_t* fax_ = nullptr;
  size_t nextDocument_ = 0;
  int completion_ = -1;
  bool trained_ = false;
  Frame farDis_;
  Frame dcs_;
  std::vector<int> postPages_;
};

} // namespace qv::class2modem
