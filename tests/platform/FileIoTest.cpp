/*
 * Runs the file layer against a real temporary folder and two device files, and checks the code
 * that each failure yields. The errno mapping gives positive ec codes, while the file calls return
 * 0 or a negative code, hence the minus signs in the expectations. Paths that fail must also leave
 * things as they were: no open handle, no removed device.
 */
#include "platform/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ErrorCodes.h"

namespace {

using namespace qv;

// A fresh folder for one test, deleted with its contents when the object goes out of scope.
struct Dir {
  Dir() {
    std::string p = (std::filesystem::temp_directory_path() / "qvio-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer of p and not a
    // constant.
    path = mkdtemp(p.data());
  }
  ~Dir() { std::filesystem::remove_all(path); }
  std::string File(const char* n) const { return (path / n).string(); }
  std::filesystem::path path;
};

TEST(FileIo, ErrnoMapping) {
  struct Case {
    int err;
    FileOp op;
    int16_t code;
  };
  // The operation matters as well as errno: ENOENT means a missing file when reading but a missing
  // folder when creating, and EIO splits into read and write errors.
  const Case cases[] = {
      {ENOENT, FileOp::OpenRead, ecFileNotFound}, {ENOENT, FileOp::Create, ecPathNotFound},
      {ENOTDIR, FileOp::Create, ecPathNotFound},  {EACCES, FileOp::Create, ecAccessDenied},
      {EROFS, FileOp::Create, ecAccessDenied},    {EISDIR, FileOp::Create, ecAccessDenied},
      {EMFILE, FileOp::OpenRead, ecTooManyFiles}, {ENOSPC, FileOp::Write, ecDiskFull},
      {EFBIG, FileOp::Write, ecDiskFull},         {EIO, FileOp::Read, ecDeviceRead},
      {EIO, FileOp::Write, ecDeviceWrite},        {EINVAL, FileOp::Seek, ecSeekError},
      {EBADF, FileOp::Read, ecInvalidHandle},     {ENOMEM, FileOp::OpenRead, ecOutOfMemory},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileErrorFromErrno(c.err, c.op), c.code) << c.err;
}

TEST(FileIo, ShortReadIsReadBeyondEnd) {
  Dir d;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is opened below.
  std::ofstream(d.File("f")) << "abc";
  PosixFile f;
  ASSERT_EQ(f.OpenRead(d.File("f")), 0);
  char buf[8];
  EXPECT_EQ(f.ReadExact(buf, 4), errReadBeyondEof);
  ASSERT_EQ(f.Seek(1), 0);
  size_t got = 0;
  // Unlike ReadExact, reaching the end is no error here: from offset 1 of three bytes, got is 2.
  EXPECT_EQ(f.ReadUpTo(buf, 8, got), 0);
  EXPECT_EQ(got, 2u);
  int64_t size = 0;
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(f.Seek(-1), -ecSeekError);
}

TEST(FileIo, CreateFailures) {
  Dir d;
  PosixFile f;
  EXPECT_EQ(f.Create(d.File("missing/out.apf")), -ecPathNotFound);
  EXPECT_EQ(f.Create(d.path.string()), -ecAccessDenied);
  std::ofstream(d.File("plain")) << "x";
  EXPECT_EQ(f.Create(d.File("plain") + "/out.apf"), -ecPathNotFound);
  // POSIX open accepts a folder for reading, so this refusal needs a check of its own.
  EXPECT_EQ(f.OpenRead(d.path.string()), -ecAccessDenied);
  EXPECT_FALSE(f.IsOpen());
}

TEST(FileIo, FullDiskIsDiskFull) {
  PosixFile f;
  // This device opens normally and then fails writes with ENOSPC.
  if (f.Create("/dev/full") != 0)
    GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(f.IsRegular());
  const std::vector<uint8_t> data(10000, 1);
  EXPECT_EQ(f.WriteAll(data.data(), data.size()), errDiskFull);
}

TEST(FileIo, RemoveFileLeavesDevicesAndFoldersAlone) {
  Dir d;
  std::ofstream(d.File("f")) << "x";
  EXPECT_EQ(RemoveFile(d.File("f")), 0);
  EXPECT_FALSE(std::filesystem::exists(d.File("f")));
  EXPECT_EQ(RemoveFile(d.File("f")), -ecFileNotFound);
  EXPECT_EQ(RemoveFile(d.path.string()), -ecAccessDenied);
  EXPECT_EQ(RemoveFile("/dev/null"), -ecAccessDenied);
  // Under root a plain unlink of the device would succeed, so its survival is checked too.
  EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}

TEST(FileIo, SameExistingFile) {
  Dir d;
  std::ofstream(d.File("a")) << "x";
  // Same content as the first file, so comparing bytes instead of file identity would fail below.
  std::ofstream(d.File("b")) << "x";
  std::filesystem::create_symlink(d.File("a"), d.File("link"));
  std::filesystem::create_hard_link(d.File("a"), d.File("hard"));
  EXPECT_TRUE(SameExistingFile(d.File("a"), d.File("a")));
  EXPECT_TRUE(SameExistingFile(d.File("a"), d.File("link")));
  EXPECT_TRUE(SameExistingFile(d.File("a"), d.File("hard")));
  EXPECT_TRUE(SameExistingFile(d.File("a"), (d.path / "." / "a").string()));
  EXPECT_FALSE(SameExistingFile(d.File("a"), d.File("b")));
  EXPECT_FALSE(SameExistingFile(d.File("a"), d.File("none")));
  EXPECT_FALSE(SameExistingFile("", d.File("a")));
}

} // namespace
