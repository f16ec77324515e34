/*
 * Wraps a spandsp fax terminal as the modem's side of a call. The constructor sets what the
 * terminal may negotiate, names its files and registers the callbacks; Exchange then moves the
 * call forward block by block. The callbacks store the frames, page results and completion code
 * that spandsp reports. They are registered with this object's address, so it must stay in place
 * while the terminal lives.
 */
#include "ModemTerminal.h"

#include <cstring>
#include <stdexcept>

namespace qv::class2modem {

namespace {

void EnableLog(logging_state_t* log, const char* tag) {
  span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | SPAN_LOG_FLOW);
  span_log_set_tag(log, tag);
}

// The mask clears T.30's X bit, which depends on the sending station, so 0x82 and 0x83 both
// compare as DCS. A message too short to hold a frame type gives -1, which matches no type.
int Fcf(const uint8_t* msg, int len) {
  return len >= 3 ? (msg[2] & 0xFE) : -1;
}

} // namespace

ModemTerminal::ModemTerminal(const TerminalConfig& config) : config_(config) {
  fax_ = fax_init(nullptr, config_.calling ? 1 : 0);
  if (fax_ == nullptr) {
    throw std::runtime_error("cannot start the modem's fax terminal");
  }
  // Keeps samples coming from fax_tx while the terminal has nothing to say.
  fax_set_transmit_on_idle(fax_, 1);
  t30_state_t* t30 = fax_get_t30_state(fax_);
  t30_set_tx_ident(t30, config_.localId.c_str());
  t30_set_supported_modems(t30, config_.modems);
  t30_set_ecm_capability(t30, 0);
  int compressions = T30_SUPPORT_T4_1D_COMPRESSION;
  if (config_.twoDimensional) {
    compressions |= T30_SUPPORT_T4_2D_COMPRESSION;
  }
  t30_set_supported_compressions(t30, compressions);
  int resolutions = T30_SUPPORT_STANDARD_RESOLUTION;
  if (config_.fine) {
    resolutions |= T30_SUPPORT_FINE_RESOLUTION;
  }
  t30_set_supported_resolutions(t30, resolutions);
  int sizes = T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH |
              T30_SUPPORT_B4_LENGTH | T30_SUPPORT_US_LETTER_LENGTH | T30_SUPPORT_US_LEGAL_LENGTH;
  if (config_.wide) {
    sizes |= T30_SUPPORT_255MM_WIDTH;
  }
  t30_set_supported_image_sizes(t30, sizes);
  if (config_.calling) {
    // The two -1 values set no first or last page, so the whole file is sent.
    t30_set_tx_file(t30, config_.file.c_str(), -1, -1);
    t30_set_document_handler(t30, &ModemTerminal::OnDocument, this);
  } else {
    t30_set_rx_file(t30, config_.file.c_str(), -1);
  }
  t30_set_real_time_frame_handler(t30, &ModemTerminal::OnFrame, this);
  t30_set_phase_d_handler(t30, &ModemTerminal::OnPhaseD, this);
  t30_set_phase_e_handler(t30, &ModemTerminal::OnPhaseE, this);
  if (config_.verbose) {
    EnableLog(fax_get_logging_state(fax_), "modem-fax");
    EnableLog(t30_get_logging_state(t30), "modem-t30");
  }
}

ModemTerminal::~ModemTerminal() {
  if (fax_ != nullptr) {
    fax_free(fax_);
  }
}

void ModemTerminal::Exchange(const int16_t* in, int16_t* out, int samples) {
  // The output is cleared before the input is read, so the two buffers must not overlap. It also
  // makes a finished call give silence.
  std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(samples));
  if (Done()) {
    return;
  }
  fax_rx(fax_, const_cast<int16_t*>(in), samples);
  int made = fax_tx(fax_, out, samples);
  // A short block is padded with silence, so the caller always gets `samples` values.
  if (made < samples) {
    std::memset(out + made, 0, sizeof(int16_t) * static_cast<size_t>(samples - made));
  }
}

void ModemTerminal::Terminate() {
  if (!Done()) {
    t30_terminate(fax_get_t30_state(fax_));
  }
}

std::string ModemTerminal::FarIdent() const {
  const char* id = t30_get_rx_ident(fax_get_t30_state(fax_));
  return id != nullptr ? id : "";
}

t30_stats_t ModemTerminal::Stats() const {
  t30_stats_t t{};
  t30_get_transfer_statistics(fax_get_t30_state(fax_), &t);
  return t;
}

void ModemTerminal::OnFrame(t30_state_t* /*t30*/, void* self, int incoming, const uint8_t* msg,
                            int len) {
  auto* m = static_cast<ModemTerminal*>(self);
  int fcf = Fcf(msg, len);
  const bool calling = m->config_.calling;
  if (fcf == T30_DIS && incoming && calling) {
    // A later frame replaces the earlier one, so the latest DIS is kept.
    m->farDis_.assign(msg, msg + len);
  } else if (fcf == T30_DCS && incoming != calling) {
    m->dcs_.assign(msg, msg + len);
  } else if (fcf == T30_CFR && incoming == calling) {
    m->trained_ = true;
  }
}

int ModemTerminal::OnPhaseD(t30_state_t* /*t30*/, void* self, int result) {
  auto* m = static_cast<ModemTerminal*>(self);
  // Only the answering side, which receives the pages, collects results, in the order they are
  // reported. Returning T30_ERR_OK lets the call go on.
  if (!m->config_.calling) {
    m->postPages_.push_back(result);
  }
  return T30_ERR_OK;
}

void ModemTerminal::OnPhaseE(t30_state_t* /*t30*/, void* self, int completion) {
  static_cast<ModemTerminal*>(self)->completion_ = completion;
}

// Calling: the document in hand is done; the next one, if any, goes out after EOM.
int ModemTerminal::OnDocument(t30_state_t* t30, void* self, int /*status*/) {
  auto* m = static_cast<ModemTerminal*>(self);
  // Returning 0 says that no document follows, 1 that the next file has been set. The index moves
  // on with each file, so none is sent twice.
  if (m->nextDocument_ >= m->config_.moreDocuments.size()) {
    return 0;
  }
  t30_set_tx_file(t30, m->config_.moreDocuments[m->nextDocument_++].c_str(), -1, -1);
  return 1;
}

} // namespace qv::class2modem
