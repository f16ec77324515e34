#pragma once
// The unpacker component: the unpacker core behind properties, events and exceptions. Each
// operation builds a fresh core and keeps it until the next operation or the component's end, so
// that Options changed while an operation yields (an abort) reach the core in use.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "codec/FaxUnpacker.h"
#include "platform/MonoBitmap.h"

namespace qv {

enum TUnpackerOptions : uint8_t { uoYield, uoAbort };

// A set of TUnpackerOptions.
class TUnpackerOptionsSet {
 public:
  constexpr TUnpackerOptionsSet() = default;
  constexpr TUnpackerOptionsSet(std::initializer_list<TUnpackerOptions> options) {
    for (auto o : options)
      bits_ |= Bit(o);
  }
  constexpr bool Contains(TUnpackerOptions o) const { return (bits_ & Bit(o)) != 0; }
  constexpr bool operator==(const TUnpackerOptionsSet&) const = default;

 private:
  static constexpr uint8_t Bit(TUnpackerOptions o) { return static_cast<uint8_t>(1u << o); }
  uint8_t bits_ = 0;
};

// How standard-resolution pages are brought to square pixels.
enum TAutoScaleMode : uint8_t { asNone, asDoubleHeight, asHalfWidth };

class TQvCustomFaxUnpacker;

using TUnpackOutputLineEvent = std::function<void(
    TQvCustomFaxUnpacker* sender, bool starting, bool ending, uint8_t* data, int len, int pageNum)>;
using TUnpackStatusEvent =
    std::function<void(TQvCustomFaxUnpacker* sender, const std::string& fName, int pageNum,
                       int32_t bytesUnpacked, int32_t bytesToUnpack)>;

class TQvCustomFaxUnpacker {
 public:
  TQvCustomFaxUnpacker();
  virtual ~TQvCustomFaxUnpacker();
  TQvCustomFaxUnpacker(const TQvCustomFaxUnpacker&) = delete;
  TQvCustomFaxUnpacker& operator=(const TQvCustomFaxUnpacker&) = delete;

  // The page count of InFileName's file header.
  int ReadPageCount();
  // Fine resolution and wide lines of page 1.
  bool IsFirstPageHighRes();
  bool IsFirstPageWide();
  // Page `page` (from 1) of InFileName as a bitmap in the bitmap's own sense (1 = white); a page
  // that delivered no lines gives an empty bitmap. Every failure is raised as an EQvException.
  MonoBitmap PageToBitmap(int page);

 protected:
  void PrepareUnpacker();
  void ReleaseUnpacker();
  const std::string& InFileNameZ();

  virtual void DoOutputLine(bool starting, bool ending, uint8_t* data, int len, int pageNum);
  virtual void DoStatus(const std::string& fName, int pageNum, int32_t bytesUnpacked,
                        int32_t bytesToUnpack);

  TUnpackerOptionsSet Options() const { return options_; }
  void SetOptions(TUnpackerOptionsSet value);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool value) { whitespaceCompression_ = value; }
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t value) { whitespaceFrom_ = value; }
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t value) { whitespaceTo_ = value; }
  bool Scaling() const { return scaling_; }
  void SetScaling(bool value) { scaling_ = value; }
  uint32_t HorizMult() const { return horizMult_; }
  void SetHorizMult(uint32_t value);
  uint32_t HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(uint32_t value);
  uint32_t VertMult() const { return vertMult_; }
  void SetVertMult(uint32_t value);
  uint32_t VertDiv() const { return vertDiv_; }
  void SetVertDiv(uint32_t value);
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode value) { autoScaleMode_ = value; }
  const std::string& InFileName() const { return inFileName_; }
  void SetInFileName(const std::string& value);
  const std::string& OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string& value) { outFileName_ = value; }

  TUnpackOutputLineEvent OnOutputLine;
  TUnpackStatusEvent OnStatus;

 private:
  static int UnpOutputLineCallback(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len,
                                   int32_t page);
  static void UnpStatusCallback(TFaxUnpackerRec* unp, const std::string& fileName, int32_t page,
                                int32_t bytesDone, int32_t bytesTotal);

  TUnpackerOptionsSet options_{uoYield};
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0;
  uint32_t whitespaceTo_ = 0;
  bool scaling_ = false;
  uint32_t horizMult_ = 1;
  uint32_t horizDiv_ = 1;
  uint32_t vertMult_ = 1;
  uint32_t vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = asDoubleHeight;
  std::string inFileName_;
  std::string outFileName_;
  std::string inFileNameZ_;
  // Shared so that an operation keeps its own core alive even when a handler that runs while it
  // yields starts another operation, which builds a new one.
  std::shared_ptr<TFaxUnpackerRec> unpacker_;
  // The cores of the page decodes under way, innermost last: an abort requested while they
  // yield reaches each of them, not only the core built last.
  std::vector<TFaxUnpackerRec*> running_;
  // Page header positions, handed to every core so that going through a file page by page
  // does not walk its headers from the start each time.
  std::shared_ptr<ApfPageIndex> pageIndex_ = std::make_shared<ApfPageIndex>();
};

class TQvFaxUnpacker : public TQvCustomFaxUnpacker {
 public:
  using TQvCustomFaxUnpacker::TQvCustomFaxUnpacker;

  using TQvCustomFaxUnpacker::AutoScaleMode;
  using TQvCustomFaxUnpacker::HorizDiv;
  using TQvCustomFaxUnpacker::HorizMult;
  using TQvCustomFaxUnpacker::InFileName;
  using TQvCustomFaxUnpacker::OnOutputLine;
  using TQvCustomFaxUnpacker::OnStatus;
  using TQvCustomFaxUnpacker::Options;
  using TQvCustomFaxUnpacker::OutFileName;
  using TQvCustomFaxUnpacker::Scaling;
  using TQvCustomFaxUnpacker::SetAutoScaleMode;
  using TQvCustomFaxUnpacker::SetHorizDiv;
  using TQvCustomFaxUnpacker::SetHorizMult;
  using TQvCustomFaxUnpacker::SetInFileName;
  using TQvCustomFaxUnpacker::SetOptions;
  using TQvCustomFaxUnpacker::SetOutFileName;
  using TQvCustomFaxUnpacker::SetScaling;
  using TQvCustomFaxUnpacker::SetVertDiv;
  using TQvCustomFaxUnpacker::SetVertMult;
  using TQvCustomFaxUnpacker::SetWhitespaceCompression;
  using TQvCustomFaxUnpacker::SetWhitespaceFrom;
  using TQvCustomFaxUnpacker::SetWhitespaceTo;
  using TQvCustomFaxUnpacker::VertDiv;
  using TQvCustomFaxUnpacker::VertMult;
  using TQvCustomFaxUnpacker::WhitespaceCompression;
  using TQvCustomFaxUnpacker::WhitespaceFrom;
  using TQvCustomFaxUnpacker::WhitespaceTo;
};

} // namespace qv
