// faxtool: drives the codec from files, for the tests and for trying the codec from a shell. One
// function per subcommand; add a subcommand by writing its function and listing it in
// kSubcommands with the options it takes.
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
//       every page (or page N) as one PBM image: see kDecodeHelp for the two geometries.
//   faxtool normalise IN.apf OUT.apf
//       every page re-rendered onto a white 1664 x 2156 page at fine resolution (NormaliseFaxFile;
//       its temporary pages go under $QUORVELLE_HOME).
//   faxtool append DEST.apf SRC.apf
//       the pages of SRC appended to DEST in place (AppendFaxFile: DEST stays whole on failure).
//   faxtool send ... / faxtool receive ...
//       a fax session through the send or receive component (FaxtoolSession.h).
//
// A tool a person can trust: an output is written to a temporary file beside it and put in
// place only when complete, so a failed run leaves an earlier file as it was; an output that is
// the input itself is refused; an unknown option is a usage error; every failure is one line on
// stderr and exit status 1 (2 for usage errors), never a crash.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/faxfiles/FaxNormalise.h"
#include "codec/FaxConverter.h"
#include "codec/FaxConverterComponent.h"
#include "codec/FaxFont.h"
#include "codec/FaxUnpacker.h"
#include "codec/FaxUnpackerComponent.h"
#include "codec/TextInput.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"
#include "tests/codec/PbmSupport.h"
#include "tests/tools/FaxtoolSession.h"

namespace {

using namespace qv;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int ReportError(int code) {
  std::fprintf(stderr, "faxtool: error %d: %s\n", code, ErrorMsg(code).c_str());
  return kExitFailure;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "faxtool: %s\n", message.c_str());
  return kExitFailure;
}

// Thrown for arguments that cannot be read; main answers with the reason and the usage text.
struct UsageError {
  std::string why;
};

// Splits arguments into positional ones and options, and checks each option against the ones
// the subcommand takes: switches ("--fine") and numbers ("--tab=N", given by their name).
struct Args {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  bool Has(const char* flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  // The number of a --name=N option, or def; a value that is not one to nine digits is a usage
  // error, not a crash.
  unsigned Number(const std::string& name, unsigned def) const {
    for (const auto& f : flags) {
      if (f.rfind(name + "=", 0) != 0)
        continue;
      const std::string v = f.substr(name.size() + 1);
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"not a number: " + f};
      return static_cast<unsigned>(std::stoul(v));
    }
    return def;
  }
};

bool InList(const std::string& word, const char* list) {
  const std::string padded = std::string(" ") + list + " ";
  return padded.find(" " + word + " ") != std::string::npos;
}

Args ParseArgs(int argc, char** argv, int first, const char* switches, const char* numbers) {
  Args a;
  for (int i = first; i < argc; ++i) {
    const std::string s = argv[i];
    if (s.size() < 2 || s[0] != '-') {
      a.positional.push_back(s);
      continue;
    }
    const std::string name = s.substr(0, s.find('='));
    const bool known = name == s ? InList(s, switches) : InList(name, numbers);
    if (!known)
      throw UsageError{"unknown option " + s};
    a.flags.push_back(s);
  }
  return a;
}

// Why a file cannot be read, in the words of the system, or empty when it can.
std::string WhyUnreadable(const std::string& name) {
  // Without O_NONBLOCK a pipe nobody writes would hold the probe forever.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    switch (errno) {
    case ENOENT:
      return ErrorMsg(errFileNotFound);
    case EACCES:
    case EPERM:
      return "Permission denied";
    default:
      return std::strerror(errno);
    }
  }
  struct stat st {};
  const bool isFolder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return isFolder ? "Is a directory" : "";
}

// Checks the input a reader will open and the output about to be written. 0 when both can go
// ahead, else the exit status after a one-line message.
int CheckFiles(const std::string& in, const std::string& out) {
  if (!in.empty()) {
    if (const std::string why = WhyUnreadable(in); !why.empty())
      return Fail(in + ": " + why);
  }
  struct stat st {};
  if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Fail(out + ": Is a directory");
  if (!in.empty() && SameExistingFile(in, out))
    return Fail(out + ": Is the input itself; name another output file");
  return 0;
}

// Frees a converter record however its run ends.
struct ConverterGuard {
  TFaxConverterRec*& conv;
  void (*dispose)(TFaxConverterRec*&);
  ~ConverterGuard() { dispose(conv); }
};

// ---- encode: a PBM reader for the converter core -------------------------------------------

// The input is read a row at a time: a PBM file of any number of pages costs one row.
struct PbmInput {
  std::unique_ptr<qvtest::PbmRowReader> reader;
  std::vector<uint8_t> row;
  std::string name;
  std::string error; // why the file is no PBM, for the one line the run ends with
};

int PbmFailure(PbmInput* in, const std::string& error) {
  in->error = in->name + ": " + error;
  return errUnsupportedImage;
}

int PbmOpen(TFaxConverterRec* conv, const std::string& fileName) {
  auto* in = static_cast<PbmInput*>(conv->InputData);
  in->name = fileName;
  in->reader = std::make_unique<qvtest::PbmRowReader>();
  std::string error;
  if (!in->reader->Open(fileName, error))
    return PbmFailure(in, error);
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  conv->BytesTotal = ec ? 0 : static_cast<int32_t>(std::min<uintmax_t>(size, INT32_MAX));
  conv->BytesDone = 0;
  return 0;
}

int PbmReadLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* in = static_cast<PbmInput*>(conv->InputData);
  qvtest::PbmRowReader& reader = *in->reader;
  std::string error;
  if (reader.RowsLeft() == 0) {
    endOfPage = true;
    morePages = reader.NextImage(error);
    return error.empty() ? 0 : PbmFailure(in, error);
  }
  in->row.resize(static_cast<size_t>(reader.RowBytes()));
  if (!reader.ReadRow(in->row.data(), error))
    return PbmFailure(in, error);
  const int pixels = std::min(reader.Width(), static_cast<int>(conv->PageWidth));
  const int bytes = (pixels + 7) / 8;
  std::memcpy(data, in->row.data(), static_cast<size_t>(bytes));
  if (pixels % 8 != 0)
    data[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (pixels % 8));
  len = bytes;
  conv->BytesDone = std::min(conv->BytesDone, INT32_MAX - reader.RowBytes()) + reader.RowBytes();
  return 0;
}

// Converts in (as the reader will open it) into out with conv, after the checks of CheckFiles.
// A reader that can say more than its code leaves that in detail.
int ConvertWith(TFaxConverterRec* conv, const std::string& in, const std::string& out,
                const std::string* detail = nullptr) {
  const std::string opened = in.empty() ? in : AddDefaultExtension(in, conv->DefaultExt);
  if (const int rc = CheckFiles(opened, ApfOutputName(in, out)); rc != 0)
    return rc;
  const int rc = ConvertToApfFile(conv, in, out);
  if (rc < 0 && detail != nullptr && !detail->empty())
    return Fail(*detail);
  return rc < 0 ? ReportError(rc) : 0;
}

int RunEncode(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  PbmInput input;
  TFaxConverterRec* conv = nullptr;
  if (const int rc = NewConverter(conv, &input, PbmReadLine, PbmOpen, nullptr, ""); rc < 0)
    return ReportError(rc);
  const ConverterGuard guard{conv, DisposeConverter};
  SetConverterMargins(conv, 0, 0);
  SetConverterResolution(conv, args.Has("--fine"));
  SetConverterWidth(conv, args.Has("--wide") ? 2 : 1);
  return ConvertWith(conv, args.positional[0], args.positional[1], &input.error);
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
  const std::string& in = args.positional[0];
  if (const int rc = CheckFiles(in, ApfOutputName(in, args.positional[1])); rc != 0)
    return rc;
  TFaxInputDocumentType kind = idNone;
  if (!KindOfFile(in, kind)) {
    std::fprintf(stderr, "faxtool: unknown input kind: %s\n", args.positional[0].c_str());
    return ReportError(errUnsupportedImage);
  }
  TQvFaxConverter converter;
  converter.SetInputDocumentType(kind);
  converter.SetResolution(args.Has("--fine") ? frHigh : frNormal);
  converter.SetWidth(args.Has("--wide") ? fwWide : fwNormal);
  converter.SetDocumentFile(args.positional[0]);
  converter.SetOutFileName(args.positional[1]);
  converter.ConvertToApf(); // what it raises, main reports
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
  const ConverterGuard guard{conv, DisposeTextConverter};
  return ConvertWith(conv, args.positional[0], args.positional[1]);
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
  const ConverterGuard guard{conv, DisposeTextConverter};
  GlyphSheet sheet;
  SetConverterUserData(conv, &sheet);
  // Same font and record, but the lines come from the sheet instead of a file.
  conv->ReadLine = GlyphSheetReadLine;
  conv->OpenCall = nullptr;
  conv->CloseCall = nullptr;
  if (const int rc = CheckFiles("", ApfOutputName("", args.positional[0])); rc != 0)
    return rc;
  const int rc = ConvertToApfFile(conv, "glyphs", args.positional[0]);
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

// The page's lines as coded: fine pages deliver them as they are, standard pages twice. One
// record serves every page, so that its page index keeps each page one header read away.
int DecodeLines(TFaxUnpackerRec* unp, const std::string& name, int page, qvtest::PbmImage& out) {
  TApfPageHeader header;
  if (const int rc = ReadUnpackerPageHeader(unp, name, page, header); rc < 0)
    return rc;
  DecodedPage decoded;
  decoded.image = qvtest::PbmImage::Blank(ApfPageWidth(header.Flags), 0);
  decoded.doubled = (header.Flags & pfHighRes) == 0;
  unp->Owner = &decoded;
  unp->CurrPage = page;
  const int rc = DecodePage(unp, name, page);
  unp->Owner = nullptr;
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

// One page in the chosen geometry. A page without lines is one white row of the page width
// (a PBM image has at least one row) when blankIfEmpty, else a failure.
int DecodeOnePage(TQvFaxUnpacker& unpacker, TFaxUnpackerRec* unp, const std::string& in, int page,
                  bool bitmap, bool blankIfEmpty, qvtest::PbmImage& image) {
  TApfPageHeader header;
  if (const int rc = ReadUnpackerPageHeader(unp, in, page, header); rc < 0)
    return ReportError(rc);
  if (bitmap) {
    image = PbmFromBitmap(unpacker.PageToBitmap(page));
  } else if (const int rc = DecodeLines(unp, in, page, image); rc < 0) {
    return ReportError(rc);
  }
  if (image.width > 0 && image.height > 0)
    return 0;
  if (!blankIfEmpty)
    return Fail("page " + std::to_string(page) + " has no lines");
  image = qvtest::PbmImage::Blank(ApfPageWidth(header.Flags), 1);
  return 0;
}

// Frees an unpacker record however its run ends.
struct UnpackerGuard {
  TFaxUnpackerRec*& unp;
  ~UnpackerGuard() { DisposeUnpacker(unp); }
};

int RunDecode(const Args& args) {
  // IN.apf OUT.pbm [--page=N], or IN.apf PAGE OUT.pbm.
  const size_t n = args.positional.size();
  if (n != 2 && n != 3)
    return kExitUsage;
  const std::string& in = args.positional[0];
  const std::string& outName = args.positional[n - 1];
  if (n == 2 && PageNumber(outName) >= 0)
    throw UsageError{"decode " + in + " " + outName + ": the output file is missing"};
  int first = 0; // 0: every page
  bool pageGiven = n == 3;
  for (const auto& f : args.flags) {
    if (f.rfind("--page=", 0) != 0)
      continue;
    if (pageGiven || (first = PageNumber(f.substr(7))) < 0)
      throw UsageError{pageGiven ? "a page is given twice" : "not a page number: " + f};
    pageGiven = true;
  }
  if (n == 3 && (first = PageNumber(args.positional[1])) < 0)
    throw UsageError{"not a page number: " + args.positional[1]};
  if (const int rc = CheckFiles(in, outName); rc != 0)
    return rc;
  const bool bitmap = args.Has("--bitmap");
  TQvFaxUnpacker unpacker;
  unpacker.SetInFileName(in);
  const int count = unpacker.ReadPageCount();
  const bool wholeFile = !pageGiven;
  if (wholeFile && count == 0)
    return Fail(in + " has no pages");
  if (!wholeFile && (first < 1 || first > count))
    return Fail(in + " has " + std::to_string(count) + (count == 1 ? " page" : " pages"));
  const int last = wholeFile ? count : first;
  TFaxUnpackerRec* unp = nullptr;
  if (const int rc = NewUnpacker(unp, nullptr, CollectDecodedLine); rc < 0)
    return ReportError(rc);
  const UnpackerGuard guard{unp};
  ClearUnpackerFlags(unp, ufYield);
  // Page by page into the new file, so that only the page at hand is held; the target changes
  // only when every page is written.
  SafeWriteFile out;
  if (const int rc = out.Begin(outName); rc < 0)
    return ReportError(rc);
  for (int page = wholeFile ? 1 : first; page <= last; ++page) {
    qvtest::PbmImage image;
    if (const int rc = DecodeOnePage(unpacker, unp, in, page, bitmap, wholeFile, image); rc != 0)
      return rc;
    const std::string bytes = qvtest::PbmFileBytes({image});
    if (const int rc = out.File().WriteAll(bytes.data(), bytes.size()); rc < 0)
      return ReportError(rc);
  }
  if (const int rc = out.Commit(); rc < 0)
    return ReportError(rc);
  return 0;
}

// ---- dispatch ---------------------------------------------------------------------------------

const char kDecodeHelp[] =
    "decode writes every page of IN.apf (or the one page asked for) as one PBM image,\n"
    "in one of two geometries:\n"
    "  lines as coded (the default): one PBM row per coded line, as wide as the page\n"
    "    (1728 or 2048 pixels); a standard-resolution page has each line once, so it\n"
    "    looks squashed to half its height.\n"
    "  --bitmap: the page bitmap of TQvFaxUnpacker with its default settings: the lines\n"
    "    of a standard-resolution page doubled, so the page has its true proportions,\n"
    "    and the width cut to the part in use.\n"
    "A page without lines (two form feeds in a row make one) comes out as one white\n"
    "row of the page width when the whole file is decoded; asked for alone, it is an\n"
    "error.\n";

struct Subcommand {
  const char* name;
  const char* usage;
  const char* switches; // options without a value
  const char* numbers;  // options with a number, --name=N
  int (*run)(const Args& args);
};

// ---- normalise and append: the application's page routines ---------------------------------

int RunNormalise(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  // The re-rendered pages are not the fax as it came: it must not replace its own input.
  if (const int rc = CheckFiles(args.positional[0], args.positional[1]); rc != 0)
    return rc;
  try {
    if (!NormaliseFaxFile(args.positional[0], args.positional[1])) {
      std::fprintf(stderr, "faxtool: %s could not be normalised\n", args.positional[0].c_str());
      return kExitFailure;
    }
  } catch (const EQvException& e) {
    return ReportError(e.ErrorCode());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faxtool: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}

int RunAppend(const Args& args) {
  if (args.positional.size() != 2)
    return kExitUsage;
  try {
    AppendFaxFile(args.positional[0], args.positional[1]);
  } catch (const EQvException& e) {
    return ReportError(e.ErrorCode());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faxtool: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}

const Subcommand kSubcommands[] = {
    {"encode", "encode IN.pbm OUT.apf [--fine] [--wide]", "--fine --wide", "", RunEncode},
    {"convert", "convert IN OUT.apf [--fine] [--wide]", "--fine --wide", "", RunConvert},
    {"text", "text IN.txt OUT.apf [--fine] [--wide] [--small] [--lines=N] [--tab=N]",
     "--fine --wide --small", "--lines --tab", RunText},
    {"glyphs", "glyphs OUT.apf [--fine] [--wide] [--small]", "--fine --wide --small", "",
     RunGlyphs},
    {"decode", "decode IN.apf [PAGE] OUT.pbm [--page=N] [--bitmap]", "--bitmap", "--page",
     RunDecode},
    {"normalise", "normalise IN.apf OUT.apf", "", "", RunNormalise},
    {"append", "append DEST.apf SRC.apf", "", "", RunAppend},
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const auto& s : kSubcommands)
    std::fprintf(to, "  faxtool %s\n", s.usage);
  // The verbs that run a fax session (FaxtoolSession.cpp), one usage line each.
  const std::string more = faxtool::SessionVerbUsage();
  for (size_t from = 0, end; (end = more.find('\n', from)) != std::string::npos; from = end + 1)
    std::fprintf(to, "  faxtool %s\n", more.substr(from, end - from).c_str());
}

int Usage() {
  PrintUsage(stderr);
  return kExitUsage;
}

int Help() {
  PrintUsage(stdout);
  std::fprintf(stdout,
               "\nencode, convert, text and glyphs write an APF fax file (\".APF\" is added to an\n"
               "output name without extension); --fine is fine resolution, --wide a 2048-pixel\n"
               "page. An output is replaced only by a complete new file: a failed run leaves it\n"
               "as it was. An output that is the input itself is refused.\n\n%s",
               kDecodeHelp);
  return 0;
}

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// Runs one subcommand; whatever goes wrong below it ends as one line and exit status 1.
int RunSubcommand(const Subcommand& s, int argc, char** argv) {
  try {
    const int rc = s.run(ParseArgs(argc, argv, 2, s.switches, s.numbers));
    return rc == kExitUsage ? Usage() : rc;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "faxtool: %s\n", e.why.c_str());
    return Usage();
  } catch (const EQvException& e) {
    return ReportError(e.ErrorCode());
  } catch (const EInOutError& e) {
    return ReportError(-e.ErrorCode());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("failed for an unknown reason");
  }
}

} // namespace

int main(int argc, char** argv) {
  // A file size limit makes a write fail (disk full) instead of killing the tool mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2)
    return Usage();
  for (int i = 1; i < argc; ++i)
    if (IsHelp(argv[i]))
      return Help();
  if (faxtool::IsSessionVerb(argv[1]))
    return faxtool::RunSessionVerb(argc, argv);
  for (const auto& s : kSubcommands)
    if (std::strcmp(argv[1], s.name) == 0)
      return RunSubcommand(s, argc, argv);
  std::fprintf(stderr, "faxtool: unknown subcommand %s\n", argv[1]);
  return Usage();
}
