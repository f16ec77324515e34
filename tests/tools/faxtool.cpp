// faxtool: drives the codec from files for the tests. One function per subcommand; add a
// subcommand by writing its function and listing it in kSubcommands.
//
//   faxtool encode IN.pbm OUT.apf [--fine] [--wide]
//       every PBM row becomes one raster line (margins 0), every PBM image one page.
//   faxtool convert IN OUT.apf [--fine] [--wide]
//       a text, TIFF, PCX, DCX or BMP file (kind by its extension) through TQvFaxConverter
//       with the component's default settings.
//   faxtool text IN.txt OUT.apf [--fine] [--wide] [--small] [--lines=N] [--tab=N]
//       the text reader with the fax font (standard set unless --small).
//   faxtool glyphs OUT.apf [--fine] [--wide] [--small]
//       one page of all 256 glyphs: 16 rows of 16 with blanks between, then the same abutting.
//   faxtool decode IN.apf OUT.pbm [--page=N] [--bitmap]
//   faxtool decode IN.apf PAGE OUT.pbm [--bitmap]
//       every page (or page N) as one PBM image of its lines as coded, 1728 or 2048 pixels wide;
//       with --bitmap the page bitmap of TQvFaxUnpacker with its default settings instead.
//       A page without lines, or a file without pages, fails: a PBM image cannot be empty.
//
// Errors are printed as the codec's code and text; the exit status is non-zero on failure.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/FaxConverter.h"
#include "codec/FaxConverterComponent.h"
#include "codec/FaxFont.h"
#include "codec/FaxUnpacker.h"
#include "codec/FaxUnpackerComponent.h"
#include "codec/TextInput.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/QvException.h"
#include "tests/codec/PbmSupport.h"

namespace {

using namespace qv;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int ReportError(int code) {
  std::fprintf(stderr, "faxtool: error %d: %s\n", code, ErrorMsg(code).c_str());
  return kExitFailure;
}

// Thrown for arguments that cannot be read; main answers with the usage text.
struct UsageError {};

// Splits arguments into positional ones and --flags.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  bool Has(const char* flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  // The number of a --name=N flag, or def; a value that is not one to nine digits is a usage
  // error, not a crash.
  unsigned Number(const std::string& name, unsigned def) const {
    for (const auto& f : flags) {
      if (f.rfind(name + "=", 0) != 0)
        continue;
      const std::string v = f.substr(name.size() + 1);
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{};
      return static_cast<unsigned>(std::stoul(v));
    }
    return def;
  }
};

Args ParseArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    const std::string s = argv[i];
    (s.rfind("--", 0) == 0 ? a.flags : a.positional).push_back(s);
  }
  return a;
}

// ---- encode: a PBM reader for the converter core -------------------------------------------

struct PbmInput {
  std::vector<qvtest::PbmImage> images;
  size_t page = 0;
  int row = 0;
};

int PbmOpen(TFaxConverterRec* conv, const std::string& fileName) {
  auto* in = static_cast<PbmInput*>(conv->InputData);
  std::FILE* probe = std::fopen(fileName.c_str(), "rb");
  if (probe == nullptr)
    return errFileNotFound;
  std::fclose(probe);
  std::string error;
  if (!qvtest::ReadPbmFile(fileName, in->images, error)) {
    std::fprintf(stderr, "faxtool: %s\n", error.c_str());
    return errUnsupportedImage;
  }
  conv->BytesTotal = 0;
  for (const auto& img : in->images)
    conv->BytesTotal += static_cast<int32_t>(img.bits.size());
  conv->BytesDone = 0;
  in->page = 0;
  in->row = 0;
  return 0;
}

int PbmReadLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* in = static_cast<PbmInput*>(conv->InputData);
  const auto& img = in->images[in->page];
  if (in->row >= img.height) {
    endOfPage = true;
    morePages = in->page + 1 < in->images.size();
    ++in->page;
    in->row = 0;
    return 0;
  }
  const int pixels = std::min(img.width, static_cast<int>(conv->PageWidth));
  const int bytes = (pixels + 7) / 8;
  std::memcpy(data, img.Row(in->row), static_cast<size_t>(bytes));
  if (pixels % 8 != 0)
    data[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (pixels % 8));
  len = bytes;
  conv->BytesDone += img.RowBytes();
  ++in->row;
  return 0;
}

int RunEncode(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  PbmInput input;
  TFaxConverterRec* conv = nullptr;
  if (const int rc = NewConverter(conv, &input, PbmReadLine, PbmOpen, nullptr, ""); rc < 0)
    return ReportError(rc);
  SetConverterMargins(conv, 0, 0);
  SetConverterResolution(conv, args.Has("--fine"));
  SetConverterWidth(conv, args.Has("--wide") ? 2 : 1);
  const int rc = ConvertToApfFile(conv, args.positional[0], args.positional[1]);
  DisposeConverter(conv);
  return rc < 0 ? ReportError(rc) : 0;
}

// ---- convert: any input kind through the converter component ------------------------------

bool KindOfFile(const std::string& name, TFaxInputDocumentType& kind) {
  const auto dot = name.find_last_of('.');
  const auto slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return false;
  std::string ext = name.substr(dot + 1);
  for (auto& ch : ext)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const struct {
    const char* ext;
    TFaxInputDocumentType kind;
  } kinds[] = {{"txt", idText}, {"tif", idTiff}, {"tiff", idTiff},
               {"pcx", idPcx},  {"dcx", idDcx},  {"bmp", idBmp}};
  for (const auto& k : kinds)
    if (ext == k.ext) {
      kind = k.kind;
      return true;
    }
  return false;
}

int RunConvert(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  TFaxInputDocumentType kind = idNone;
  if (!KindOfFile(args.positional[0], kind)) {
    std::fprintf(stderr, "faxtool: unknown input kind: %s\n", args.positional[0].c_str());
    return ReportError(errUnsupportedImage);
  }
  TQvFaxConverter converter;
  converter.SetInputDocumentType(kind);
  converter.SetResolution(args.Has("--fine") ? frHigh : frNormal);
  converter.SetWidth(args.Has("--wide") ? fwWide : fwNormal);
  converter.SetDocumentFile(args.positional[0]);
  converter.SetOutFileName(args.positional[1]);
  try {
    converter.ConvertToApf();
  } catch (const EQvException& e) {
    return ReportError(e.ErrorCode());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faxtool: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}

// ---- text and glyphs: the text reader and the fax font ---------------------------------------

// A text converter with its font loaded for the --small, --fine and --wide flags.
int NewTextTool(const Args& args, TFaxConverterRec*& conv) {
  // Read the numbers first: a bad one must not leave a converter behind.
  const unsigned tab = args.Number("--tab", 0), lines = args.Number("--lines", 0);
  if (const int rc = NewTextConverter(conv); rc < 0)
    return rc;
  SetTabStop(conv, tab);
  SetLinesPerPage(conv, lines);
  const bool fine = args.Has("--fine");
  if (const int rc = LoadFontCells(conv, "", args.Has("--small") ? 16 : 48, fine); rc < 0) {
    DisposeTextConverter(conv);
    return rc;
  }
  SetConverterResolution(conv, fine);
  SetConverterWidth(conv, args.Has("--wide") ? 2 : 1);
  return 0;
}

int RunText(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  TFaxConverterRec* conv = nullptr;
  if (const int rc = NewTextTool(args, conv); rc < 0)
    return ReportError(rc);
  const int rc = ConvertToApfFile(conv, args.positional[0], args.positional[1]);
  DisposeTextConverter(conv);
  return rc < 0 ? ReportError(rc) : 0;
}

struct GlyphSheet {
  int line = 0; // text line of the sheet, 0..31
  int row = 1;  // glyph row to draw next
};

std::string GlyphSheetLine(int line) {
  std::string s;
  for (int c = 0; c < 16; ++c) {
    const int code = 16 * (line % 16) + c;
    s += code == 0 ? ' ' : static_cast<char>(code); // glyph 0 is blank, and it ends a text
    if (line < 16)
      s += ' ';
  }
  return s;
}

int GlyphSheetReadLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                       bool& morePages) {
  auto* sheet = static_cast<GlyphSheet*>(conv->UserData);
  const auto* text = static_cast<const TTextInputRec*>(conv->InputData);
  if (sheet->line >= 32) {
    endOfPage = true;
    morePages = false;
    return 0;
  }
  const std::string line = GlyphSheetLine(sheet->line);
  RenderTextRow(conv, line.c_str(), sheet->row, data);
  len = static_cast<int>((line.size() * text->FontCells.GlyphWidth + 7) / 8);
  if (++sheet->row > text->FontCells.GlyphRows) {
    sheet->row = 1;
    ++sheet->line;
  }
  return 0;
}

int RunGlyphs(const Args& args) {
  if (args.positional.size() != 1)
    return kExitUsage;
  TFaxConverterRec* conv = nullptr;
  if (const int rc = NewTextTool(args, conv); rc < 0)
    return ReportError(rc);
  GlyphSheet sheet;
  SetConverterUserData(conv, &sheet);
  // Same font and record, but the lines come from the sheet instead of a file.
  conv->ReadLine = GlyphSheetReadLine;
  conv->OpenCall = nullptr;
  conv->CloseCall = nullptr;
  const int rc = ConvertToApfFile(conv, "glyphs", args.positional[0]);
  DisposeTextConverter(conv);
  return rc < 0 ? ReportError(rc) : 0;
}

// ---- decode: pages of an APF file back into PBM images --------------------------------------

struct DecodedPage {
  qvtest::PbmImage image;
  bool doubled = false; // standard resolution: every line comes twice, keep one
  int calls = 0;
};

int CollectDecodedLine(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
  auto* page = static_cast<DecodedPage*>(unp->Owner);
  if (flags != kUnpackLine || (page->doubled && page->calls++ % 2 == 1))
    return 0;
  qvtest::PbmImage& img = page->image;
  img.bits.resize(img.bits.size() + static_cast<size_t>(img.RowBytes()), 0);
  ++img.height;
  std::memcpy(img.Row(img.height - 1), data,
              static_cast<size_t>(std::min<int32_t>(len, img.RowBytes())));
  return 0;
}

// The page's lines as coded: fine pages deliver them as they are, standard pages twice.
int DecodeLines(const std::string& name, int page, qvtest::PbmImage& out) {
  TApfPageHeader header;
  if (const int rc = ReadApfPageHeader(name, page, header); rc < 0)
    return rc;
  DecodedPage decoded;
  decoded.image = qvtest::PbmImage::Blank(ApfPageWidth(header.Flags), 0);
  decoded.doubled = (header.Flags & pfHighRes) == 0;
  TFaxUnpackerRec* unp = nullptr;
  if (const int rc = NewUnpacker(unp, &decoded, CollectDecodedLine); rc < 0)
    return rc;
  ClearUnpackerFlags(unp, ufYield);
  unp->CurrPage = page;
  const int rc = DecodePage(unp, name, page);
  DisposeUnpacker(unp);
  if (rc < 0)
    return rc;
  out = std::move(decoded.image);
  return 0;
}

// The component's page bitmap, turned back to PBM's sense (1 = black).
qvtest::PbmImage PbmFromBitmap(const MonoBitmap& bm) {
  qvtest::PbmImage img = qvtest::PbmImage::Blank(bm.Width(), bm.Height());
  for (int y = 0; y < bm.Height(); ++y)
    for (int x = 0; x < bm.Width(); ++x)
      if (bm.IsBlack(x, y))
        img.Set(x, y);
  return img;
}

// A page number as typed: one to six digits; -1 for anything else.
int PageNumber(const std::string& s) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(s);
}

int RunDecode(const Args& args) {
  // IN.apf OUT.pbm [--page=N], or IN.apf PAGE OUT.pbm.
  const size_t n = args.positional.size();
  if (n != 2 && n != 3)
    return kExitUsage;
  const std::string& in = args.positional[0];
  const std::string& outName = args.positional[n - 1];
  int first = 0;
  for (const auto& f : args.flags)
    if (f.rfind("--page=", 0) == 0 && (first = PageNumber(f.substr(7))) < 0)
      return kExitUsage;
  if (n == 3 && (first = PageNumber(args.positional[1])) < 0)
    return kExitUsage;
  const bool bitmap = args.Has("--bitmap");
  TQvFaxUnpacker unpacker;
  unpacker.SetInFileName(in);
  int last = first;
  try {
    if (first == 0) {
      first = 1;
      last = unpacker.ReadPageCount();
    }
    std::vector<qvtest::PbmImage> images;
    for (int page = first; page <= last; ++page) {
      if (bitmap) {
        images.push_back(PbmFromBitmap(unpacker.PageToBitmap(page)));
      } else {
        images.emplace_back();
        if (const int rc = DecodeLines(in, page, images.back()); rc < 0)
          return ReportError(rc);
      }
      // A PBM image has at least one row: writing this one would leave a file no reader takes.
      if (images.back().width <= 0 || images.back().height <= 0) {
        std::fprintf(stderr, "faxtool: page %d has no lines\n", page);
        return kExitFailure;
      }
    }
    if (images.empty()) {
      std::fprintf(stderr, "faxtool: %s has no pages\n", in.c_str());
      return kExitFailure;
    }
    if (!qvtest::WritePbmFile(outName, images)) {
      std::fprintf(stderr, "faxtool: cannot write %s\n", outName.c_str());
      return kExitFailure;
    }
  } catch (const EQvException& e) {
    return ReportError(e.ErrorCode());
  }
  return 0;
}

// ---- dispatch ---------------------------------------------------------------------------------

struct Subcommand {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

const Subcommand kSubcommands[] = {
    {"encode", "encode IN.pbm OUT.apf [--fine] [--wide]", RunEncode},
    {"convert", "convert IN OUT.apf [--fine] [--wide]", RunConvert},
    {"text", "text IN.txt OUT.apf [--fine] [--wide] [--small] [--lines=N] [--tab=N]", RunText},
    {"glyphs", "glyphs OUT.apf [--fine] [--wide] [--small]", RunGlyphs},
    {"decode", "decode IN.apf [PAGE] OUT.pbm [--page=N] [--bitmap]", RunDecode},
};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& s : kSubcommands)
    std::fprintf(stderr, "  faxtool %s\n", s.usage);
  return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  for (const auto& s : kSubcommands) {
    if (std::strcmp(argv[1], s.name) == 0) {
      int rc = kExitUsage;
      try {
        rc = s.run(ParseArgs(argc, argv, 2));
      } catch (const UsageError&) {
      }
      return rc == kExitUsage ? Usage() : rc;
    }
  }
  return Usage();
}
