#pragma once
// The cover sheet renderer: a template's items, filled with the fax's data and message, drawn on
// a 1728 x 2156 page and written as a one-page APF file at fine resolution in SEND/.
//
//   TCoverData data;  data.Strings[cdRecipient] = "Ann";  data.Flags[cfUrgent] = true;
//   std::string written;
//   RenderCoverSheet("", GetCoversDir() + "qv0001.fct", data, written, "Two\nlines");
//
// Drawing is QPainter on a 96-dpi RGB32 image without antialiasing, thresholded into a
// monochrome bitmap, and follows the rules of the classic graphics interface: text is placed by
// the top-left corner of its cell, lines leave out their end pixel and have flat caps, shapes
// cover (l, t) to (r - 1, b - 1), and every position lies 98 pixels right and down of the
// template's. The page goes to the converter with its left margin of 50, so the page's last 50
// columns fall off the 1728-pixel line.
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "app/covers/CoverData.h"
#include "app/covers/CoverTemplate.h"
#include "platform/MonoBitmap.h"

class QPainter;

namespace qv {

constexpr int kCoverWidth = 1728;
constexpr int kCoverHeight = 2156;
constexpr int kCoverOffset = 98;

// The importance line and the prefixes before each flag's box.
extern const char* const kImportanceText;

// The corner ellipse of a rounded rectangle: max(width, height) x percent / 100 in integers
// (65 for 199 at 33 %, 30 for 200 at 15 %).
int32_t CornerSize(int32_t width, int32_t height, int32_t percent);

// The page: white, 96 dpi.
QImage NewCoverBitmap();
// Draws every item of the template file on the page (nothing when the file is missing).
void DrawCoverTemplate(QPainter& Canvas, const std::string& TemplateFile, const TCoverData& Data,
                       const std::string& Memo);
void DrawCoverItems(QPainter& Canvas, const std::vector<TCoverTemplateItem>& Items,
                    const TCoverData& Data, const std::string& Memo);
// The page as a monochrome bitmap: a pixel darker than middle grey is black.
MonoBitmap CoverImageToMono(const QImage& image);

// The first free SEND/COVnnnnn.APF, created empty so that no other call gets it; "" when all
// 100,000 names are taken.
std::string NextCoverFileName();

// Converts the page (its bottom-right pixel set black) into OutName, or into a new cover file
// when OutName is empty, and returns the file written in ResultName. OutName is replaced only
// once the new cover is whole: the conversion goes to a temporary file beside it that is then
// renamed over it. Raises the converter's exceptions, and EInOutError "No free cover file name"
// when no cover name is left; nothing is written then.
void BitmapToFaxFile(const std::string& OutName, MonoBitmap& Bitmap, std::string& ResultName);

// NewCoverBitmap, DrawCoverTemplate, BitmapToFaxFile.
void RenderCoverSheet(const std::string& OutName, const std::string& TemplateFile,
                      const TCoverData& Data, std::string& ResultName, const std::string& Memo);

// Runs after the conversion and before the rename; for the tests that kill a render there.
void SetCoverBeforeRenameHook(std::function<void()> hook);

} // namespace qv
