#pragma once
// Text helpers of the modem command layer: the incremental pattern matcher, the rolling reply
// buffer, trimming, whole-line result matching and the small parsers of Class 2 reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/BoundedString.h"

namespace qv {

// Capacity of the reply buffer: one reply line or one HDLC frame.
constexpr std::size_t kReplySize = 128;
using ReplyBuffer = BoundedString<kReplySize>;

// One step of an incremental matcher of a short byte pattern (CR LF, DLE ETX). State counts the
// pattern characters matched so far. True when the pattern has just completed.
bool MatchPattern(uint8_t& state, char ch, std::string_view pattern);

// Appends ch; when s already holds kReplySize characters its first one is dropped first.
void AppendRolling(std::string& s, char ch);
void AppendRolling(ReplyBuffer& s, char ch);

// s without leading and trailing characters whose code is 32 or less.
std::string TrimControls(std::string_view s);

// Every character outside printable ASCII (32..126) becomes a blank. Remote station IDs go into
// file headers, tables, logs and the display, so nothing else may come through from the line.
std::string PrintableOnly(std::string_view s);

// The ID text of a Class 2 ID report: trimmed, a leading double quote blanked, trailing
// characters that are neither letters nor digits removed, trimmed again, printable only.
std::string TrimReply(std::string_view s);

// s trimmed, then everything up to and including its first ':' removed (without ':', up to and
// including the first '='), then trimmed again.
void StripReplyPrefix(std::string& s);

// s filled up to len characters with ch.
std::string PadString(std::string_view s, char ch, std::size_t len);

// The number after the first ':' of a Class 2 hang-up report (at most three characters, leading
// digits only); 0 when there is no ':' or no digit.
int ParseHangupCode(std::string_view reply);

// Whole-line result matching. The buffer is split into lines at CR and LF, each trimmed of
// controls. ReplyHasResult: some line is exactly the word ("OK", "ERROR", "NO CARRIER").
// ReplyHasResultWord: some line begins with the word followed by the line's end or a character
// that is neither a letter nor a digit ("CONNECT 9600", "+FHNG:0"). A buffer that holds an HDLC
// frame (its first byte is the address 0xFF) has no result lines, and a line with bytes outside
// printable ASCII is never a result: frame and station ID bytes must not pass as results.
bool ReplyHasResult(std::string_view reply, std::string_view word);
bool ReplyHasResultWord(std::string_view reply, std::string_view word);
// An error result line: "ERROR", or "+FCERROR" (a Class 1 modem's "AT+FRM=" met another carrier).
bool ReplyHasErrorResult(std::string_view reply);

// Name helpers of the file routines.
bool HasExtension(std::string_view name, std::size_t& dotPos);
std::string AddDefaultExt(std::string_view name, std::string_view ext);

} // namespace qv
