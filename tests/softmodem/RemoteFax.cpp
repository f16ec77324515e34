/*
 * Plays the far end of a simulated fax call on spandsp's fax terminal. Line audio passes both ways
 * through Exchange, block by block, while callbacks from the T.30 engine collect the result in
 * stats_. Once PhaseE has stored a completion code, Done() holds, Exchange gives only silence and
 * Terminate does nothing. Configure overrides settings made by the constructor, so it belongs
 * before the first Exchange.
 */
#include "RemoteFax.h"

#include <cstring>
#include <stdexcept>

namespace qv::softmodem {

namespace {

void EnableLog(logging_state_t* log, const char* tag) {
  span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | SPAN_LOG_FLOW);
  span_log_set_tag(log, tag);
}

} // namespace

RemoteFax::RemoteFax(bool calling, const std::string& file, bool ecm, int modems, bool verbose) {
  fax_ = fax_init(nullptr, calling ? 1 : 0);
  if (fax_ == nullptr) {
    throw std::runtime_error("cannot start the far fax machine");
  }
  fax_set_transmit_on_idle(fax_, 1);
  t30_state_t* t30 = fax_get_t30_state(fax_);
  t30_set_tx_ident(t30, calling ? "REMOTE SENDER" : "REMOTE RECEIVER");
  // The bits go to spandsp unconverted, so ModemSet's values must stay equal to its own modem
  // flags.
  t30_set_supported_modems(t30, modems & kAllModems);
  t30_set_ecm_capability(t30, ecm ? 1 : 0);
  // T.6 codes each row against the one before and has no end-of-line marks to recover at, so it is
  // offered only with error correction.
  if (ecm) {
    t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION |
                                            T30_SUPPORT_T4_2D_COMPRESSION |
                                            T30_SUPPORT_T6_COMPRESSION);
  } else {
    t30_set_supported_compressions(t30,
                                   T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
  }
  if (calling) {
    t30_set_tx_file(t30, file.c_str(), -1, -1);
  } else {
    t30_set_rx_file(t30, file.c_str(), -1);
  }
  // Both handlers keep this pointer, so the object must stay at one address while fax_ lives.
  t30_set_phase_e_handler(t30, &RemoteFax::PhaseE, this);
  t30_set_phase_d_handler(t30, &RemoteFax::PhaseD, this);
  if (verbose) {
    EnableLog(fax_get_logging_state(fax_), "remote-fax");
    EnableLog(t30_get_logging_state(t30), "remote-t30");
  }
}

void RemoteFax::Configure(const std::string& ident, bool fine, bool wide) {
  t30_state_t* t30 = fax_get_t30_state(fax_);
  if (!ident.empty())
    t30_set_tx_ident(t30, ident.c_str());
  if (!fine)
    t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION);
  // This replaces the whole set of sizes; 215 mm stays in it even when wide is false.
  t30_set_supported_image_sizes(
      t30, (wide ? T30_SUPPORT_255MM_WIDTH : 0) | T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_A4_LENGTH |
               T30_SUPPORT_B4_LENGTH | T30_SUPPORT_US_LETTER_LENGTH | T30_SUPPORT_US_LEGAL_LENGTH |
               T30_SUPPORT_UNLIMITED_LENGTH);
}

RemoteFax::~RemoteFax() {
  if (fax_ != nullptr) {
    fax_free(fax_);
  }
}

void RemoteFax::Exchange(const int16_t* in, int16_t* out, int samples) {
  // Clearing first means the early return below still hands back a silent block.
  std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(samples));
  if (Done()) {
    return; // on hook: the line is silent
  }
  fax_rx(fax_, const_cast<int16_t*>(in), samples);
  int made = fax_tx(fax_, out, samples);
  if (made < samples) {
    std::memset(out + made, 0, sizeof(int16_t) * static_cast<size_t>(samples - made));
  }
}

void RemoteFax::Terminate() {
  if (!Done()) {
    t30_terminate(fax_get_t30_state(fax_));
  }
}

RemoteStats RemoteFax::Stats() const {
  // Completion and bad rows come from the callbacks; the other fields are read live, so this also
  // works in mid-call.
  RemoteStats s = stats_;
  t30_stats_t t{};
  t30_get_transfer_statistics(fax_get_t30_state(fax_), &t);
  s.pagesTx = t.pages_tx;
  s.pagesRx = t.pages_rx;
  s.bitRate = t.bit_rate;
  s.ecmUsed = t.error_correcting_mode != 0;
  return s;
}

// After each page: its bad rows (spandsp's statistics hold the latest page's only).
int RemoteFax::PhaseD(t30_state_t* t30, void* self, int /*result*/) {
  t30_stats_t t{};
  t30_get_transfer_statistics(t30, &t);
  // Adding keeps the earlier pages: 3, 0 and 2 bad rows give 5.
  static_cast<RemoteFax*>(self)->stats_.badRows += t.bad_rows;
  return 0;
}

// A completion of 0 is success and also ends the session, which is why stats_ starts at -1.
void RemoteFax::PhaseE(t30_state_t* /*t30*/, void* self, int completion) {
  static_cast<RemoteFax*>(self)->stats_.completion = completion;
}

} // namespace qv::softmodem
