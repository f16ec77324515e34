#include "platform/SafeWrite.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ErrorCodes.h"
#include "tests/support/TempDir.h"

namespace {

using qvtest::ReadBytes;
using qvtest::TempDir;
using qvtest::WriteBytes;

const std::vector<uint8_t> kOld = {'o', 'l', 'd', '\n'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', ' ', 'f', 'i', 'l', 'e', '\n'};

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
    ++n;
  return n;
}

TEST(SafeWriteFile, CommitReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  const std::string target = dir.File("fax.apf");
  WriteBytes(target, kOld);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  qv::SafeWriteFile out;
  ASSERT_EQ(out.Begin(target), 0);
  ASSERT_EQ(out.File().WriteAll(kNew.data(), kNew.size()), 0);
  EXPECT_EQ(ReadBytes(target), kOld) << "the target is untouched until the commit";
  ASSERT_EQ(out.Commit(), 0);
  EXPECT_EQ(ReadBytes(target), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SafeWriteFile, AnyEndWithoutCommitLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  const std::string target = dir.File("keep.apf");
  WriteBytes(target, kOld);
  {
    qv::SafeWriteFile out;
    ASSERT_EQ(out.Begin(target), 0);
    ASSERT_EQ(out.File().WriteAll(kNew.data(), kNew.size()), 0);
  }
  EXPECT_EQ(ReadBytes(target), kOld);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  {
    qv::SafeWriteFile out;
    ASSERT_EQ(out.Begin(dir.File("new.apf")), 0);
    out.Discard();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.apf")));
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SafeWriteFile, DiskFullKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.File("keep.apf");
  WriteBytes(target, kOld);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4;
  std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the test
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int16_t rc = qv::WriteFileSafely(target, kNew.data(), kNew.size());
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(rc, qv::errDiskFull);
  EXPECT_EQ(ReadBytes(target), kOld);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SafeWriteFile, RefusesWhatIsNoRegularFileOrHasNoFolder) {
  TempDir dir;
  qv::SafeWriteFile out;
  EXPECT_EQ(out.Begin(dir.Path()), qv::errAccessDenied);
  EXPECT_EQ(out.Begin("/dev/null"), qv::errAccessDenied);
  EXPECT_EQ(out.Begin(dir.File("missing/x.apf")), -qv::ecPathNotFound);
  EXPECT_EQ(out.Begin(""), qv::errFileNotFound);
}

TEST(CreateExclusive, NeverOpensAnExistingFile) {
  TempDir dir;
  const std::string name = dir.File("FAX0001.APF");
  qv::PosixFile f;
  ASSERT_EQ(qv::CreateExclusive(f, name), 0);
  ASSERT_EQ(f.WriteAll(kOld.data(), kOld.size()), 0);
  f.Close();
  qv::PosixFile g;
  EXPECT_EQ(qv::CreateExclusive(g, name), qv::errFileExists);
  EXPECT_FALSE(g.IsOpen());
  EXPECT_EQ(ReadBytes(name), kOld);
}

} // namespace
