#pragma once
// The Class 1 pieces that the sender and the receiver share: probing the local modem's
// modulations, DIS and DCS coded and decoded, the fall-back after a failed training, the frames
// written to the modem (identification, capabilities, one-byte commands), the training check and
// the interpretation of every received frame.
#include <cstdint>

#include "engine/session/FaxEngineRec.h"

namespace qv {

// Switches the modem to Class 1 and finds its transmit (Send) or receive modulations. Runs
// synchronously with the port's dispatching suspended.
void ProbeClass1Modulations(FaxEngineRec& rec, bool send);

// Takes the negotiated values from the second and third FIF bytes of a received DIS (isDIS, the
// remote's capabilities) or DCS (the sender's choice).
void DecodeCapabilities(FaxEngineRec& rec, bool isDIS, uint8_t byte2, uint8_t byte3);

// The next lower modulation both modems support; False (Modulation 0) when none is left.
bool StepDownModulation(FaxEngineRec& rec);

// Frame writers. Their write errors are not checked: a frame that did not reach the modem shows
// as the missing result line.
void StartHdlcFrame(FaxEngineRec& rec, bool final);
void SendDleEtx(FaxEngineRec& rec);
void SendShortFrame(FaxEngineRec& rec, uint8_t fcf);
void SendTSIFrame(FaxEngineRec& rec);
void SendCSIFrame(FaxEngineRec& rec);
void SendCapsFrame(FaxEngineRec& rec, bool isDIS);
void SendTrainingCheck(FaxEngineRec& rec);

// Interprets the frame in the reply buffer and empties it: 0, -6005 (DCN) or -8070 (a DIS that
// cannot take the page). Final is the frame's final bit (the caller passes FinalFrame).
int HandleFrame(FaxEngineRec& rec, bool& retrain, bool& final);

} // namespace qv
