#pragma once
// The fax printer driver's descriptor: a small text file "<name>.kpd" beside the APF file
// "<name>.APF" in SEND/, naming the fax number (line 1), the recipient (line 2) and the subject
// (line 3). Further lines are ignored, missing ones give empty values.
//
// The file comes from another program, so it is read as outside input: at most
// kMaxDescriptorBytes, lines ending in CR LF or LF, UTF-8 when the text is valid UTF-8 and
// cp1252 otherwise, control characters dropped, each value cut (in characters) to the width of
// its field in the outgoing table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct PrinterDescriptor {
  std::string Phone;     // PHONE, at most 25 characters
  std::string Recipient; // RECIPIENT, at most 35
  std::string Subject;   // SUBJECT, at most 50
};

constexpr size_t kMaxDescriptorBytes = 4096;

// The values of a descriptor's bytes (only the first kMaxDescriptorBytes are looked at).
PrinterDescriptor ParsePrinterDescriptor(std::string_view bytes);

// Reads a descriptor file: 0, or a negated file error with empty values.
int16_t ReadPrinterDescriptor(const std::string& path, PrinterDescriptor& out);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

} // namespace qv
