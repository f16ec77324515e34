#pragma once
// The viewer window's message interface. Every request is a message sent to the window
// (FaxViewWnd::SendMessage); the window answers with an integer and reports back with two
// notifications that it sends to itself and passes on to the handler set by FVM_SETWNDPROC.
//
//   FVM_SETFILE        l: const char* name, "" unloads     0 or an error code
//   FVM_SETFG/SETBG    l: colour 0xRRGGBB                   0, takes effect at the next paint
//   FVM_SETSCALE       l: const TViewerScaling*             0, -1002 for a factor <= 0 or a size
//                                                           beyond int32_t (nothing changed)
//   FVM_SETSCROLL      w, l: horizontal, vertical step; 0 keeps a step
//   FVM_SELECTALL      -                                    0 or -8050
//   FVM_SELECT         l: const ViewerRect* (scaled page)   0, -8050, -1002 wholly off the page
//   FVM_COPY           -                                    0, -8050, -8051, -8
//   FVM_SETWNDPROC     l: const MessageHandler*, 0 = none   0; the handler is copied
//   FVM_SETWHITESPACE  w: from, l: to                       0 or -1002
//   FVM_GETBITMAP      w: page, l: int32_t[2] for w and h   a new MonoBitmap* the caller owns, 0
//   FVM_GETNUMPAGES    -                                    page count
//   FVM_STARTUPDATE    -                                    scale changes are only stored
//   FVM_ENDUPDATE      -                                    the page is laid out again
//   FVM_GOTOPAGE       w: page                              0 or -1002
//   FVM_GETCURPAGE     -                                    shown page, 0 without a file
//   FVM_SETDESIGNMODE  l: const char* text                  0
//   FVM_SETROTATION    w: 0..3 quarter turns clockwise      0, -8 or -1002
//   FVM_SETAUTOSCALE   w: 0, ufDoubleHeight or ufHalfWidth  0, takes effect at the next decode
//   FVM_GETPAGEDIM     l: ViewerRect*                       0; (0, 0, w - 1, h - 1) of the page
//   FVM_SETLOADWHOLEFAX w: 0 or 1                           0 or a decode error
//   FVM_SETBUSYCURSOR  w: Qt::CursorShape                   0
//   FVM_GETPAGEFLAGS   -                                    flags of the page header read last
//
// While the window decodes (a load, a whole-fax decode, a page bitmap or a page layout), and the
// decoder lets events run, paging does nothing and FVM_SETFILE, FVM_SETLOADWHOLEFAX,
// FVM_SETROTATION and FVM_GETBITMAP return -1002 and change nothing.
//
// Notifications (sent to the FVM_SETWNDPROC handler):
//   FVM_PAGECHANGE     l: the page just laid out; a page request made from it is ignored
//   FVM_ERROR          w: the error code of a decode or turn that unloaded the file, or of a
//                      page bitmap that could not be decoded
#include <cstdint>

namespace qv {

constexpr uint32_t FVM_SETFILE = 0x7E64;
constexpr uint32_t FVM_SETFG = 0x7E65;
constexpr uint32_t FVM_SETBG = 0x7E66;
constexpr uint32_t FVM_SETSCALE = 0x7E67;
constexpr uint32_t FVM_SETSCROLL = 0x7E68;
constexpr uint32_t FVM_SELECTALL = 0x7E69;
constexpr uint32_t FVM_SELECT = 0x7E6A;
constexpr uint32_t FVM_COPY = 0x7E6B;
constexpr uint32_t FVM_SETWNDPROC = 0x7E6C;
constexpr uint32_t FVM_SETWHITESPACE = 0x7E6D;
constexpr uint32_t FVM_GETBITMAP = 0x7E6E;
constexpr uint32_t FVM_GETNUMPAGES = 0x7E6F;
constexpr uint32_t FVM_STARTUPDATE = 0x7E70;
constexpr uint32_t FVM_ENDUPDATE = 0x7E71;
constexpr uint32_t FVM_GOTOPAGE = 0x7E72;
constexpr uint32_t FVM_GETCURPAGE = 0x7E73;
constexpr uint32_t FVM_SETDESIGNMODE = 0x7E74;
constexpr uint32_t FVM_SETROTATION = 0x7E75;
constexpr uint32_t FVM_SETAUTOSCALE = 0x7E76;
constexpr uint32_t FVM_PAGECHANGE = 0x7E77;
constexpr uint32_t FVM_GETPAGEDIM = 0x7E78;
constexpr uint32_t FVM_SETLOADWHOLEFAX = 0x7E79;
constexpr uint32_t FVM_SETBUSYCURSOR = 0x7E7A;
constexpr uint32_t FVM_ERROR = 0x7E7B;
constexpr uint32_t FVM_GETPAGEFLAGS = 0x7E7C;

constexpr bool IsViewerMessage(uint32_t msg) {
  return msg >= FVM_SETFILE && msg <= FVM_GETPAGEFLAGS;
}

struct TViewerScaling {
  int32_t HorizMult = 1;
  int32_t HorizDiv = 1;
  int32_t VertMult = 1;
  int32_t VertDiv = 1;
};

// Edges in scaled page coordinates; Right and Bottom name the last column and row.
struct ViewerRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const ViewerRect&) const = default;
};

} // namespace qv
