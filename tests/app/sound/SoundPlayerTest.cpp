// The sound player's log seam: what would be played, and what is refused.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/sound/SoundPlayer.h"
#include "tests/support/TempDir.h"

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SoundPlayer, LogsTheFullPathOfEachSoundItWouldPlay) {
  qvtest::TempDir dir;
  const std::string log = dir.File("sound.log");
  // The blank and the upper-case ending check that the path is logged unchanged and the name is
  // accepted.
  const std::string wav = dir.File("ring tone.WAV");
  // Four bytes are enough here, because the log seam stands in for real playing.
  std::ofstream(wav) << "RIFF";
  setenv("QUORVELLE_SOUND_LOG", log.c_str(), 1);
  EXPECT_TRUE(qv::PlaySoundFile(wav));
  EXPECT_TRUE(qv::PlaySoundFile(wav));
  EXPECT_FALSE(qv::PlaySoundFile(dir.File("missing.wav")));
  EXPECT_FALSE(qv::PlaySoundFile(""));
  EXPECT_FALSE(qv::PlaySoundFile(dir.Path())) << "a folder is no sound";
  unsetenv("QUORVELLE_SOUND_LOG");
  // Playing the same file twice gives two lines, and the three refused calls add none.
  EXPECT_EQ(ReadAll(log), wav + "\n" + wav + "\n");
}

} // namespace
