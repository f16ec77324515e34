/*
 * Turns the bytes of a descriptor into three cleaned UTF-8 values. The reader asks for one byte
 * more than the limit, which is how the parser learns that the text was cut. The parser settles
 * one encoding for the whole text, converts it if need be, splits off three lines and cleans each.
 * The cleaning relies on this order, as it takes valid UTF-8 for granted.
 */
#include "app/intake/PrinterDescriptor.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "xbase/Cp1252.h"

namespace qv {

namespace {

constexpr size_t kPhoneWidth = 25;
constexpr size_t kRecipientWidth = 35;
constexpr size_t kSubjectWidth = 50;

// The length of the UTF-8 sequence starting at text[i], or 0 when none starts there.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80)
    return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size())
    return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 AF decodes to 0x2F, which is below 0x800, and ED
  // A0 80 decodes to 0xD800.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// A code point of a valid UTF-8 sequence.
uint32_t CodePoint(std::string_view seq) {
  const auto c = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1)
    return c;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  uint32_t cp = c & (0x7F >> seq.size());
  for (size_t k = 1; k < seq.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
  return cp;
}

bool IsControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// One line, in UTF-8, without control characters, cut at width characters.
std::string CleanValue(std::string_view utf8, size_t width) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size() && chars < width;) {
    // Needs valid UTF-8, since a length of 0 would not move i forward.
    const size_t n = Utf8SequenceLength(utf8, i);
    const std::string_view seq = utf8.substr(i, n);
    i += n;
    // The CR of a CR LF ending is dropped here too; dropped characters do not count towards width.
    if (IsControl(CodePoint(seq)))
      continue;
    out += seq;
    ++chars;
  }
  return out;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

PrinterDescriptor ParsePrinterDescriptor(std::string_view bytes) {
  const bool cut = bytes.size() > kMaxDescriptorBytes;
  bytes = bytes.substr(0, kMaxDescriptorBytes);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    bytes.remove_prefix(3);
  // A sequence cut at the read limit does not make the rest cp1252.
  std::string_view whole = bytes;
  // Looks back at most three bytes for the start of the last sequence. A text ending in E2 82
  // loses both bytes, while one ending in an ASCII letter keeps its full length.
  if (cut) {
    size_t lead = whole.size();
    for (size_t back = 0; back < 3 && lead > 0; ++back) {
      const auto c = static_cast<unsigned char>(whole[lead - 1]);
      if ((c & 0xC0) != 0x80) {
        if (c >= 0xC0)
          --lead;
        else
          lead = whole.size();
        break;
      }
      --lead;
    }
    whole = whole.substr(0, lead < whole.size() ? lead : whole.size());
  }
  // One malformed sequence sends the whole text to cp1252, and then from the untrimmed bytes,
  // because there no character spans two bytes.
  const std::string text = IsValidUtf8(whole) ? std::string(whole) : Cp1252ToUtf8(bytes);

  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (lines.size() < 3 && !rest.empty()) {
    const size_t lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos)
      break;
    rest.remove_prefix(lf + 1);
  }
  // Missing lines become empty views, so the three indexes below exist even for an empty file.
  lines.resize(3);
  PrinterDescriptor d;
  d.Phone = CleanValue(lines[0], kPhoneWidth);
  d.Recipient = CleanValue(lines[1], kRecipientWidth);
  d.Subject = CleanValue(lines[2], kSubjectWidth);
  return d;
}

int16_t ReadPrinterDescriptor(const std::string& path, PrinterDescriptor& out) {
  out = {};
  // Not blocking on a pipe, not following a link: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::OpenRead));
  PosixFile file = PosixFile::Adopt(fd);
  // Asked of the open file and not of the path, so the file checked is the one read.
  if (!file.IsRegular())
    return errAccessDenied;
  std::string bytes(kMaxDescriptorBytes + 1, '\0');
  size_t have = 0;
  if (const int16_t rc = file.ReadUpTo(bytes.data(), bytes.size(), have); rc != 0)
    return rc;
  bytes.resize(have);
  out = ParsePrinterDescriptor(bytes);
  return 0;
}

} // namespace qv
