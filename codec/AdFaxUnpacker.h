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

class TApdCustomFaxUnpacker;

using TUnpackOutputLineEvent =
    std::function<void(TApdCustomFaxUnpacker* sender, bool starting, bool ending, uint8_t* data,
                       int len, int pageNum)>;
using TUnpackStatusEvent =
    std::function<void(TApdCustomFaxUnpacker* sender, const std::string& fName, int pageNum,
                       int32_t bytesUnpacked, int32_t bytesToUnpack)>;

class TApdCustomFaxUnpacker {
 public:
  TApdCustomFaxUnpacker();
  virtual ~TApdCustomFaxUnpacker();
  TApdCustomFaxUnpacker(const TApdCustomFaxUnpacker&) = delete;
  TApdCustomFaxUnpacker& operator=(const TApdCustomFaxUnpacker&) = delete;

  // The page count of InFileName's file header.
  int ReadPageCount();
  // Fine resolution and wide lines of page 1.
  bool IsFirstPageHighRes();
  bool IsFirstPageWide();
  // Page `page` (from 1) of InFileName as a bitmap in the bitmap's own sense (1 = white); a page
  // that delivered no lines gives an empty bitmap. Every failure is raised as an EAPDException.
  MonoBitmap PageToBitmap(int page);

 protected:
  void PrepareUnpacker();
  void ReleaseUnpacker();
  const std::string& InFileNameZ();

  virtual void DoOutputLine(bool starting, bool ending, uint8_t* data, int len, int pageNum);
  virtual void DoStatus(const std::string& fName, int pageNum, int32_t bytesUnpacked,
                        int32_t bytesToUnpack);

  TUnpackerOptionsSet GetOptions() const { return FOptions; }
  void SetOptions(TUnpackerOptionsSet value);
  bool GetWhitespaceCompression() const { return FWhitespaceCompression; }
  void SetWhitespaceCompression(bool value) { FWhitespaceCompression = value; }
  uint32_t GetWhitespaceFrom() const { return FWhitespaceFrom; }
  void SetWhitespaceFrom(uint32_t value) { FWhitespaceFrom = value; }
  uint32_t GetWhitespaceTo() const { return FWhitespaceTo; }
  void SetWhitespaceTo(uint32_t value) { FWhitespaceTo = value; }
  bool GetScaling() const { return FScaling; }
  void SetScaling(bool value) { FScaling = value; }
  uint32_t GetHorizMult() const { return FHorizMult; }
  void SetHorizMult(uint32_t value);
  uint32_t GetHorizDiv() const { return FHorizDiv; }
  void SetHorizDiv(uint32_t value);
  uint32_t GetVertMult() const { return FVertMult; }
  void SetVertMult(uint32_t value);
  uint32_t GetVertDiv() const { return FVertDiv; }
  void SetVertDiv(uint32_t value);
  TAutoScaleMode GetAutoScaleMode() const { return FAutoScaleMode; }
  void SetAutoScaleMode(TAutoScaleMode value) { FAutoScaleMode = value; }
  const std::string& GetInFileName() const { return FInFileName; }
  void SetInFileName(const std::string& value);
  const std::string& GetOutFileName() const { return FOutFileName; }
  void SetOutFileName(const std::string& value) { FOutFileName = value; }

  TUnpackOutputLineEvent OnOutputLine;
  TUnpackStatusEvent OnStatus;

 private:
  static int UnpOutputLineCallback(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len,
                                   int32_t page);
  static void UnpStatusCallback(TFaxUnpackerRec* unp, const std::string& fileName, int32_t page,
                                int32_t bytesDone, int32_t bytesTotal);

  TUnpackerOptionsSet FOptions{uoYield};
  bool FWhitespaceCompression = false;
  uint32_t FWhitespaceFrom = 0;
  uint32_t FWhitespaceTo = 0;
  bool FScaling = false;
  uint32_t FHorizMult = 1;
  uint32_t FHorizDiv = 1;
  uint32_t FVertMult = 1;
  uint32_t FVertDiv = 1;
  TAutoScaleMode FAutoScaleMode = asDoubleHeight;
  std::string FInFileName;
  std::string FOutFileName;
  std::string FInFileNameZ;
  // Shared so that an operation keeps its own core alive even when a handler that runs while it
  // yields starts another operation, which builds a new one.
  std::shared_ptr<TFaxUnpackerRec> FUnpacker;
  // The cores of the page decodes under way, innermost last: an abort requested while they
  // yield reaches each of them, not only the core built last.
  std::vector<TFaxUnpackerRec*> FRunning;
};

class TApdFaxUnpacker : public TApdCustomFaxUnpacker {
 public:
  using TApdCustomFaxUnpacker::TApdCustomFaxUnpacker;

  using TApdCustomFaxUnpacker::GetAutoScaleMode;
  using TApdCustomFaxUnpacker::GetHorizDiv;
  using TApdCustomFaxUnpacker::GetHorizMult;
  using TApdCustomFaxUnpacker::GetInFileName;
  using TApdCustomFaxUnpacker::GetOptions;
  using TApdCustomFaxUnpacker::GetOutFileName;
  using TApdCustomFaxUnpacker::GetScaling;
  using TApdCustomFaxUnpacker::GetVertDiv;
  using TApdCustomFaxUnpacker::GetVertMult;
  using TApdCustomFaxUnpacker::GetWhitespaceCompression;
  using TApdCustomFaxUnpacker::GetWhitespaceFrom;
  using TApdCustomFaxUnpacker::GetWhitespaceTo;
  using TApdCustomFaxUnpacker::OnOutputLine;
  using TApdCustomFaxUnpacker::OnStatus;
  using TApdCustomFaxUnpacker::SetAutoScaleMode;
  using TApdCustomFaxUnpacker::SetHorizDiv;
  using TApdCustomFaxUnpacker::SetHorizMult;
  using TApdCustomFaxUnpacker::SetInFileName;
  using TApdCustomFaxUnpacker::SetOptions;
  using TApdCustomFaxUnpacker::SetOutFileName;
  using TApdCustomFaxUnpacker::SetScaling;
  using TApdCustomFaxUnpacker::SetVertDiv;
  using TApdCustomFaxUnpacker::SetVertMult;
  using TApdCustomFaxUnpacker::SetWhitespaceCompression;
  using TApdCustomFaxUnpacker::SetWhitespaceFrom;
  using TApdCustomFaxUnpacker::SetWhitespaceTo;
};

} // namespace qv
