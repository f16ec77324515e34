#pragma once
// The bytes of an HDLC frame that a Class 1 modem delivers after CONNECT, up to DLE ETX: the one
// reader of the sender's and the receiver's reply states.
//
//   r.Hdlc.Start();                  // CONNECT came in a frame-listening state
//   r.Hdlc.Feed(byte);               // each byte until !r.Hdlc.InFrame; then Pending is set
//   const std::string raw = r.Hdlc.Delivered(); // on the modem's OK: the frame for HandleFrame
#include <cstdint>
#include <string>

namespace qv {

struct FaxEngineRec;

struct FrameReader {
  bool InFrame = false; // bytes of a frame are arriving
  bool Dle = false;     // the last byte was a DLE
  bool Pending = false; // a complete frame waits for the modem's OK or ERROR
  bool TooLong = false; // more bytes came than a reply holds: the frame is dropped whole
  std::string Bytes;    // the frame's bytes, DLE doubling undone

  void Start();
  void Feed(uint8_t b);
  // The frame without its check sequence as the modem delivered it (DLE doubled, DLE ETX at
  // its end); empty when it is too short to be one or does not fit a reply.
  std::string Delivered() const;
};

// Reads the modem's waiting bytes up to the end of the next line that is not empty: true with
// the line, its controls trimmed, in the modem record's Reply; false when no more bytes wait.
// Bytes of a frame under way go to `hdlc` instead.
bool ReadReplyLine(FaxEngineRec& rec, FrameReader& hdlc);

} // namespace qv
