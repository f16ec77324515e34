/*
 * Collects modem replies and picks results out of them, along with small string and file name
 * helpers. Characters enter through AppendRolling, which keeps the newest kReplySize of them. The
 * result tests split the text at CR and LF and compare trimmed whole lines, so a word inside other
 * text does not count. MatchPattern works on single characters instead, with its progress held by
 * the caller.
 */
#include "engine/modem/ModemReplies.h"

#include <cctype>

namespace qv {

bool MatchPattern(uint8_t& state, char ch, std::string_view pattern) {
  if (pattern.empty())
    return false;
  // The state counts the characters matched so far; one left over from a longer pattern would
  // index past the end of this one.
  if (state >= pattern.size())
    state = 0;
  ++state;
  if (pattern[state - 1] == ch) {
    if (state == pattern.size()) {
      state = 0;
      return true;
    }
    return false;
  }
  // The character that broke the match may itself begin a new one: with "OK", the input "OOK"
  // still matches.
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(pattern[0])));
  state = (ch == first) ? 1 : 0;
  return false;
}

void AppendRolling(std::string& s, char ch) {
  // Leaves room for exactly one character, even if the string had grown beyond the limit.
  if (s.size() >= kReplySize)
    s.erase(0, s.size() - kReplySize + 1);
  s.push_back(ch);
}

void AppendRolling(ReplyBuffer& s, char ch) {
  if (s.size() < kReplySize) {
    const char c[1] = {ch};
    s += std::string_view(c, 1);
    return;
  }
  std::string t(s.view().substr(1));
  t.push_back(ch);
  s = t;
}

std::string TrimControls(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
    --e;
  return std::string(s.substr(b, e - b));
}

std::string PrintableOnly(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126)
      c = ' ';
  }
  return out;
}

std::string TrimReply(std::string_view s) {
  std::string t = TrimControls(s);
  if (!t.empty() && t[0] == '"')
    t[0] = ' ';
  // Drops closing quotes and punctuation, so a quoted "OK" comes out bare; a reply without letters
  // or digits becomes empty.
  while (!t.empty() && !std::isalnum(static_cast<unsigned char>(t.back())))
    t.pop_back();
  return TrimControls(PrintableOnly(TrimControls(t)));
}

void StripReplyPrefix(std::string& s) {
  if (s.size() > kReplySize)
    s.resize(kReplySize);
  std::string t = TrimControls(s);
  std::size_t pos = t.find(':');
  // An equals sign counts only when there is no colon: "+FCLASS: 0,1,2" becomes "0,1,2".
  if (pos == std::string::npos)
    pos = t.find('=');
  if (pos != std::string::npos)
    t.erase(0, pos + 1);
  s = TrimControls(t);
}

std::string PadString(std::string_view s, char ch, std::size_t len) {
  std::string out(s);
  if (out.size() < len)
    out.append(len - out.size(), ch);
  return out;
}

int ParseHangupCode(std::string_view reply) {
  const std::size_t colon = reply.find(':');
  if (colon == std::string_view::npos)
    return 0;
  // At most three characters are read, so the value cannot overflow: "+FHNG: 25" gives 25. No
  // digits give 0, the same as no colon.
  const std::string field = TrimControls(reply.substr(colon + 1, 3));
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
  }
  return value;
}

namespace {

bool LineMatches(std::string_view line, std::string_view word, bool wordPrefix) {
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126)
      return false;
  }
  if (line.size() < word.size() || line.substr(0, word.size()) != word)
    return false;
  if (line.size() == word.size())
    return true;
  // "CONNECT 9600" passes for the word "CONNECT", but "CONNECTED" does not.
  return wordPrefix && !std::isalnum(static_cast<unsigned char>(line[word.size()]));
}

bool AnyLineMatches(std::string_view reply, std::string_view word, bool wordPrefix) {
  if (word.empty())
    return false;
  const std::string whole = TrimControls(reply);
  // A reply starting with 0xFF is binary frame data, in which a chance match must not pass for a
  // result.
  if (!whole.empty() && static_cast<unsigned char>(whole[0]) == 0xFF)
    return false;
  std::size_t start = 0;
  while (start <= reply.size()) {
    std::size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
      end = reply.size();
    if (LineMatches(TrimControls(reply.substr(start, end - start)), word, wordPrefix))
      return true;
    start = end + 1;
  }
  return false;
}

} // namespace

bool ReplyHasResult(std::string_view reply, std::string_view word) {
  return AnyLineMatches(reply, word, false);
}

bool ReplyHasResultWord(std::string_view reply, std::string_view word) {
  return AnyLineMatches(reply, word, true);
}

bool ReplyHasErrorResult(std::string_view reply) {
  return ReplyHasResult(reply, "ERROR") || ReplyHasResult(reply, "+FCERROR");
}

bool HasExtension(std::string_view name, std::size_t& dotPos) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    dotPos = 0;
    return false;
  }
  dotPos = dot + 1; // 1-based position, 0 meaning none
  // A dot before a path separator belongs to a directory: "a.b/c" returns false, though dotPos is
  // still set to 2.
  const std::size_t sep = name.find_first_of("\\/", dot);
  return sep == std::string_view::npos;
}

std::string AddDefaultExt(std::string_view name, std::string_view ext) {
  if (name.empty())
    return {};
  std::size_t dot = 0;
  // A name ending in a dot counts as having an extension and stays unchanged.
  if (HasExtension(name, dot))
    return std::string(name);
  std::string out(name);
  out += '.';
  out += ext;
  return out;
}

} // namespace qv
