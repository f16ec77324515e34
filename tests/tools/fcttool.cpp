// fcttool: cover sheet templates from the command line, for the tests and for making the
// shipped templates.
//
//   fcttool build IN.txt OUT.fct
//       the template described in IN.txt, with OUT.DES (its description line) and OUT.bmp (a
//       preview a quarter of the page's size) beside it.
//   fcttool dump IN.fct
//       the items of a template in the text form that build reads.
//   fcttool render IN.fct OUT.apf [--dataN=TEXT ...] [--flags=XXXXX] [--line=TEXT ...] [--fcd]
//          [--pause-before-rename]
//       the cover sheet drawn with data string N (0 to 8), the five flags ("X" or blank, as in the
//       cover data file) and the message lines, written to OUT.apf ("" for a new SEND/COVnnnnn.APF
//       under $QUORVELLE_HOME; its name is printed). --fcd writes the cover data file beside it.
//       --pause-before-rename prints "PAUSED" once the new cover is converted and waits to be
//       killed before renaming it over OUT.apf.
//
// The text form: "#" starts a comment line; "description: TEXT" gives the description; "item"
// starts an item, followed by "Field: value" lines with the fields of TCoverTemplateItem (Kind
// as a number or one of text, textalt, shape, line, importance, field, message). Fields not
// given keep the defaults of TCoverTemplateItem. Text is UTF-8 and stored as Windows-1252.
//
// The exit status is 0 on success, 1 on failure, 2 for usage.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/covers/CoverDataFile.h"
#include "app/covers/CoverRender.h"
#include "app/covers/CoverTemplate.h"
#include "app/settings/AppPaths.h"
#include "platform/MonoBitmap.h"
#include "platform/SafeWrite.h"

namespace {

using namespace qv;

int Usage() {
  std::fprintf(stderr, "usage:\n  fcttool build IN.txt OUT.fct\n  fcttool dump IN.fct\n"
                       "  fcttool render IN.fct OUT.apf [--dataN=TEXT ...] [--flags=XXXXX] "
                       "[--line=TEXT ...] [--fcd] [--pause-before-rename]\n");
  return 2;
}

const char* const kKindNames[] = {"text",       "textalt", "shape",  "line",
                                  "importance", "field",   "message"};

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool SetField(TCoverTemplateItem& item, const std::string& field, const std::string& value) {
  struct Number {
    const char* name;
    int32_t TCoverTemplateItem::*member;
  };
  static const Number kNumbers[] = {
      {"Left", &TCoverTemplateItem::Left},
      {"Top", &TCoverTemplateItem::Top},
      {"Width", &TCoverTemplateItem::Width},
      {"Height", &TCoverTemplateItem::Height},
      {"FontSize", &TCoverTemplateItem::FontSize},
      {"ShapeKind", &TCoverTemplateItem::ShapeKind},
      {"Fill", &TCoverTemplateItem::Fill},
      {"PenWidth", &TCoverTemplateItem::PenWidth},
      {"LineDirection", &TCoverTemplateItem::LineDirection},
      {"CornerPercent", &TCoverTemplateItem::CornerPercent},
      {"DataIndex", &TCoverTemplateItem::DataIndex},
  };
  auto number = [&value](int32_t& out) {
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0')
      return false;
    out = static_cast<int32_t>(v);
    return true;
  };
  if (field == "Kind") {
    for (int k = 0; k < 7; ++k) {
      if (value == kKindNames[k]) {
        item.Kind = k;
        return true;
      }
    }
    return number(item.Kind);
  }
  for (const Number& n : kNumbers) {
    if (field == n.name)
      return number(item.*n.member);
  }
  if (field == "Text" || field == "FontName") {
    (field == "Text" ? item.Text : item.FontName) = Utf8ToCp1252(value);
    return true;
  }
  bool* flag = field == "Bold"        ? &item.Bold
               : field == "Italic"    ? &item.Italic
               : field == "Underline" ? &item.Underline
                                      : nullptr;
  if (!flag)
    return false;
  *flag = value == "1" || value == "true";
  return true;
}

bool ParseTemplateText(const std::string& path, std::vector<TCoverTemplateItem>& items,
                       std::string& description) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#')
      continue;
    if (t == "item") {
      items.emplace_back();
      continue;
    }
    const auto colon = t.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "fcttool: %s:%d: no \"Field: value\"\n", path.c_str(), number);
      return false;
    }
    const std::string field = Trim(t.substr(0, colon));
    const std::string value = Trim(t.substr(colon + 1));
    if (field == "description") {
      description = value;
      continue;
    }
    if (items.empty() || !SetField(items.back(), field, value)) {
      std::fprintf(stderr, "fcttool: %s:%d: bad field %s\n", path.c_str(), number, field.c_str());
      return false;
    }
  }
  return true;
}

// Shows each data field by its role, so that a preview says what goes where.
TCoverData PreviewData() {
  TCoverData data;
  const char* names[] = {"Date",         "Time",          "Subject",
                         "Recipient",    "Recipient fax", "Your name",
                         "Your company", "Your fax",      "Your voice number"};
  for (size_t i = 0; i < data.Strings.size(); ++i)
    data.Strings[i] = names[i];
  data.Flags[cfUrgent] = true;
  return data;
}

int Build(const std::string& in, const std::string& out) {
  std::vector<TCoverTemplateItem> items;
  std::string description;
  if (!ParseTemplateText(in, items, description))
    return 1;
  const std::vector<uint8_t> bytes = WriteCoverTemplate(items);
  if (WriteFileSafely(out, bytes.data(), bytes.size()) != 0)
    return 1;
  const std::string des = description + "\r\n";
  if (WriteFileSafely(ChangeFileExt(out, ".DES"), des.data(), des.size()) != 0)
    return 1;
  QImage page = NewCoverBitmap();
  {
    QPainter canvas(&page);
    DrawCoverItems(canvas, items, PreviewData(), "Your message goes here.");
  }
  // Shrunk keeping black, so that thin lines and small text stay visible.
  const MonoBitmap small = ScaleMono(CoverImageToMono(page), kCoverWidth / 4, kCoverHeight / 4);
  QImage preview(small.Width(), small.Height(), QImage::Format_Mono);
  preview.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // a 1 bit is white paper
  for (int y = 0; y < small.Height(); ++y)
    std::memcpy(preview.scanLine(y), small.Row(y), static_cast<size_t>((small.Width() + 7) / 8));
  const std::string bmp = ChangeFileExt(out, ".bmp");
  const std::string temp = bmp + ".new";
  if (!preview.save(QString::fromStdString(temp), "BMP") || std::rename(temp.c_str(), bmp.c_str()))
    return 1;
  return 0;
}

int Dump(const std::string& in) {
  for (const TCoverTemplateItem& item : ReadCoverTemplateFile(in)) {
    std::printf("item\n");
    if (item.Kind >= 0 && item.Kind < 7)
      std::printf("Kind: %s\n", kKindNames[item.Kind]);
    else
      std::printf("Kind: %d\n", item.Kind);
    std::printf("Left: %d\nTop: %d\nWidth: %d\nHeight: %d\n", item.Left, item.Top, item.Width,
                item.Height);
    std::printf("Text: %s\nFontName: %s\nFontSize: %d\n", Cp1252ToUtf8(item.Text).c_str(),
                Cp1252ToUtf8(item.FontName).c_str(), item.FontSize);
    std::printf("Bold: %d\nItalic: %d\nUnderline: %d\n", item.Bold, item.Italic, item.Underline);
    std::printf("ShapeKind: %d\nFill: %d\nPenWidth: %d\nLineDirection: %d\n", item.ShapeKind,
                item.Fill, item.PenWidth, item.LineDirection);
    std::printf("CornerPercent: %d\nDataIndex: %d\n", item.CornerPercent, item.DataIndex);
  }
  return 0;
}

int Render(const std::string& in, const std::string& out, const std::vector<std::string>& flags) {
  TCoverData data;
  CoverDataFile fcd;
  fcd.TemplateName = BaseName(in);
  fcd.Flags = "     ";
  bool writeFcd = false;
  for (const std::string& f : flags) {
    if (f.rfind("--data", 0) == 0 && f.size() > 8 && f[6] >= '0' && f[6] <= '8' && f[7] == '=') {
      data.Strings[static_cast<size_t>(f[6] - '0')] = f.substr(8);
    } else if (f.rfind("--flags=", 0) == 0) {
      fcd.Flags = f.substr(8);
      data.Flags = FlagsFromText(fcd.Flags);
    } else if (f.rfind("--line=", 0) == 0) {
      fcd.MessageLines.push_back(f.substr(7));
    } else if (f == "--fcd") {
      writeFcd = true;
    } else if (f == "--pause-before-rename") {
      SetCoverBeforeRenameHook([] {
        std::printf("PAUSED\n");
        std::fflush(stdout);
        for (;;)
          pause();
      });
    } else {
      return Usage();
    }
  }
  std::string written;
  try {
    RenderCoverSheet(out, in, data, written, JoinMessage(fcd.MessageLines));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fcttool: %s\n", e.what());
    return 1;
  }
  if (writeFcd && WriteCoverData(written, fcd) != 0) {
    std::fprintf(stderr, "fcttool: the cover data file could not be written\n");
    return 1;
  }
  std::printf("%s\n", written.c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc < 3)
    return Usage();
  const std::string verb = argv[1];
  if (verb == "dump" && argc == 3)
    return Dump(argv[2]);
  QGuiApplication app(argc, argv); // fonts
  if (verb == "build" && argc == 4)
    return Build(argv[2], argv[3]);
  if (verb == "render" && argc >= 4)
    return Render(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  return Usage();
}
