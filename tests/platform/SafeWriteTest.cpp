#include "platform/SafeWrite.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Any name the folder takes can be written, up to the longest one: the temporary name beside
// it must not grow past that limit.
TEST(SafeWriteFile, WritesNamesOfTheLongestLength) {
  TempDir dir;
  for (const size_t length : {size_t{200}, size_t{240}, size_t{255}}) {
    const std::string target = dir.File(std::string(length - 4, 'f') + ".apf");
    WriteBytes(target, kOld);
    ASSERT_EQ(ReadBytes(target), kOld) << length;
    EXPECT_EQ(qv::WriteFileSafely(target, kNew.data(), kNew.size()), 0) << length;
    EXPECT_EQ(ReadBytes(target), kNew) << length;
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << length;
    std::filesystem::remove(target);
  }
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

// A link to a file replaces that file, as writing through the link did, and the link stays; a
// link that leads nowhere is replaced itself.
TEST(SafeWriteFile, FollowsALinkToTheFileItNames) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string file = dir.File("real/fax.apf");
  WriteBytes(file, kOld);
  const std::string link = dir.File("link.apf");
  std::filesystem::create_symlink("real/fax.apf", link);
  ASSERT_EQ(qv::WriteFileSafely(link, kNew.data(), kNew.size()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(file), kNew);
  EXPECT_EQ(EntriesIn(dir.File("real")), 1u);
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);

  const std::string dangling = dir.File("nowhere.apf");
  std::filesystem::create_symlink("missing/x.apf", dangling);
  ASSERT_EQ(qv::WriteFileSafely(dangling, kNew.data(), kNew.size()), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadBytes(dangling), kNew);
}

// A file that may not be written is not replaced either, though its folder may be written. Root
// may write anything, so as root the write is tried by a child that is another user.
TEST(SafeWriteFile, RefusesAFileThatMayNotBeWritten) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string target = dir.File("locked.apf");
  WriteBytes(target, kOld);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::_exit(qv::WriteFileSafely(target, kNew.data(), kNew.size()) == qv::errAccessDenied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadBytes(target), kOld);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// A new file gets the mode an ordinary create would give it: 0666 less the umask.
TEST(SafeWriteFile, NewFileTakesTheUmask) {
  TempDir dir;
  const mode_t old = ::umask(027);
  const int16_t rc = qv::WriteFileSafely(dir.File("new.apf"), kNew.data(), kNew.size());
  ::umask(old);
  ASSERT_EQ(rc, 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("new.apf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
