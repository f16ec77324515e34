#pragma once
// Plays a WAV file without waiting for it: the sound of a received fax and "Play Now" of the
// preferences.
//
//   PlaySoundFile(Settings.Wav);   // returns at once; false (and silence) when no such file
//
// One sound at a time: a new one stops the one still playing. Call it on the user-interface
// thread of a running QApplication; the sound goes through Qt Multimedia's QSoundEffect, which
// plays in the background and reports nothing when the machine has no sound device.
//
// With $QUORVELLE_SOUND_LOG=<file> nothing is played: the full path of each sound that would be
// played is appended to that file as a line of its own. Tests read it to see what was played.
#include <string>

namespace qv {

// True when the file exists and was handed to the player (or written to the log).
bool PlaySoundFile(const std::string& path);

} // namespace qv
