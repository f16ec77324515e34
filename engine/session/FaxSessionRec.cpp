/*
 * Takes over window, port and station ID; other fields keep their defaults.
 */
#include "engine/session/FaxSessionRec.h"

namespace qv {

TFaxSessionRec::TFaxSessionRec(std::string_view stationId, uint16_t port, FaxWindow window)
    : Window(window), Port(port), StationID(stationId) {}

} // namespace qv
