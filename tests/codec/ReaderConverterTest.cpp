// The create and dispose that every reader shares: the reader's record is made, set up and
// handed to the converter record, or nothing is left and the answer is the code (-8 when memory
// runs out).
#include "codec/ReaderConverter.h"

#include <gtest/gtest.h>

#include <new>

#include "platform/ErrorCodes.h"

namespace {

using namespace qv;

int gAlive = 0; // records of the kind below that exist

struct CountedRec {
  CountedRec() { ++gAlive; }
  ~CountedRec() { --gAlive; }
  CountedRec(const CountedRec&) = delete;
  CountedRec& operator=(const CountedRec&) = delete;
  int setUp = 0;
};

// A record whose making runs out of memory.
struct HungryRec {
  HungryRec() { throw std::bad_alloc(); }
};

int ReadNothing(TFaxConverterRec*, uint8_t*, int&, bool& endOfPage, bool& morePages) {
  endOfPage = true;
  morePages = false;
  return 0;
}

TEST(ReaderConverter, MakesTheRecordSetsItUpAndFreesItWithTheConverter) {
  TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(NewReaderConverter<CountedRec>(conv, ReadNothing, nullptr, nullptr, "ABCD",
                                           [](CountedRec& rec) {
                                             rec.setUp = 7;
                                             return 0;
                                           }),
            0);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(gAlive, 1);
  EXPECT_EQ(static_cast<CountedRec*>(conv->InputData)->setUp, 7);
  EXPECT_EQ(conv->DefaultExt, "ABC");
  EXPECT_EQ(conv->ReadLine, ReadNothing);
  DisposeReaderConverter<CountedRec>(conv);
  EXPECT_EQ(conv, nullptr);
  EXPECT_EQ(gAlive, 0);
  DisposeReaderConverter<CountedRec>(conv); // nothing to do
}

TEST(ReaderConverter, FailuresLeaveNothing) {
  struct Case {
    const char* what;
    int (*run)(TFaxConverterRec*&);
    int result;
  };
  const Case cases[] = {
      {"the record cannot be made",
       [](TFaxConverterRec*& conv) {
         return NewReaderConverter<HungryRec>(conv, ReadNothing, nullptr, nullptr, "");
       },
       errOutOfMemory},
      {"its buffers cannot be made",
       [](TFaxConverterRec*& conv) {
         return NewReaderConverter<CountedRec>(conv, ReadNothing, nullptr, nullptr, "",
                                               [](CountedRec&) { return int{errOutOfMemory}; });
       },
       errOutOfMemory},
      {"its set-up fails otherwise",
       [](TFaxConverterRec*& conv) {
         return NewReaderConverter<CountedRec>(conv, ReadNothing, nullptr, nullptr, "",
                                               [](CountedRec&) { return int{errBadArgument}; });
       },
       errBadArgument},
  };
  for (const auto& c : cases) {
    TFaxConverterRec* conv = reinterpret_cast<TFaxConverterRec*>(&gAlive); // not left as it was
    EXPECT_EQ(c.run(conv), c.result) << c.what;
    EXPECT_EQ(conv, nullptr) << c.what;
    EXPECT_EQ(gAlive, 0) << c.what;
  }
}

} // namespace
