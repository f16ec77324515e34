#pragma once
// The pages of a fax body as the normalisation draws and codes them, made a few pages ahead on
// threads of their own while the caller writes the ones before. Each page is the source's page
// (standard resolution lines doubled) on a white page of kNormalPageWidth x kNormalPageHeight,
// taller pages keeping their height, with black at the right edge of its first and last line,
// coded line by line at 1728 pixels with no margin, as the converter codes a raster line.
//
//   NormalisedPages pages(src, 1, count); // raises when page 1 cannot be made
//   do { write pages.Line(0 .. pages.LineCount() - 1) } while (pages.Next()); // raises a bad page
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class NormalisedPages {
 public:
  // Starts making pages first..last of src (at least one) and waits for the first.
  NormalisedPages(const std::string& src, int first, int last);
  // Stops the work (a page being made is finished first).
  ~NormalisedPages();
  NormalisedPages(const NormalisedPages&) = delete;
  NormalisedPages& operator=(const NormalisedPages&) = delete;

  // The coded lines of the current page: line y is len bytes at data.
  int32_t LineCount() const;
  uint8_t* Line(int32_t y, int& len);

  // Moves to the next page: false after the last. Raises the error of a page that could not be
  // made.
  bool Next();

 private:
  struct Page {
    std::vector<uint8_t> bytes;  // the coded lines one after the other
    std::vector<uint32_t> ends;  // where each line ends in bytes
    std::vector<uint8_t> pixels; // the drawn page, kept for the next page drawn here
    std::exception_ptr error;
    int ready = -1; // index of the page it holds once made
  };

  void MakePages(int first);
  void Take();
  void Stop();
  Page& Slot(int index) { return slots_[static_cast<size_t>(index) % slots_.size()]; }
  const Page& Current() const { return slots_[static_cast<size_t>(current_) % slots_.size()]; }

  std::string src_;
  int count_;
  std::vector<Page> slots_; // the caller's page and the ones made ahead
  int current_ = 0;         // index (from 0) of the page the caller holds

  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;     // the first page no maker has taken
  int released_ = 0; // pages the caller is done with
  bool stop_ = false;
  std::vector<std::thread> makers_;
};

} // namespace qv
