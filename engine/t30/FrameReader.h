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

// What the reader of a reply state found, the sender's and the receiver's alike.
enum class ReplyKind : uint8_t {
  kNone,     // no line is complete: every waiting byte was read
  kLine,     // a line in Reply; a CONNECT in a frame-listening state starts the frame's bytes
  kError,    // an error line ("ERROR", "+FCERROR")
  kHangup,   // a Class 2 hang-up report
  kFrame,    // a frame the modem confirmed with OK went to the Class 1 layer; Reply is empty
  kBadFrame, // the modem answered a frame with something else: its check sequence was bad
};
struct ReplyRead {
  ReplyKind kind = ReplyKind::kNone;
  int frameCode = 0;    // kFrame: HandleFrame's result
  bool retrain = false; // kFrame: the frame asks for the training again (FTT, RTN)
};
// Reads up to the next complete line. A frame too short or too long to be one is dropped whole
// (parsing a kept tail would find a wrong address byte): its OK is then an "OK" line.
ReplyRead ReadReply(FaxEngineRec& rec, FrameReader& hdlc, bool listeningForFrames);

// A frame-listening state's line, read the same way in every such state.
enum class FrameLine : uint8_t {
  kWaiting, // CONNECT (the frame follows), or the OK of a frame that was not the last: the
            // modem was told to listen for the next one
  kFinal,   // the OK of the final frame (FinalFrame cleared): the state acts on LastFcf
  kOther,   // any other line, for the state to judge
};
FrameLine TakeFrameLine(FaxEngineRec& rec);
// The same for a state that drops every other line (ResetReply): true on the final frame's OK.
bool FinalFrameCame(FaxEngineRec& rec);

} // namespace qv
