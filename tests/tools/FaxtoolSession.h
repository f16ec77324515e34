#pragma once
// faxtool's session verbs, send and receive: a fax component on a real device path, with the
// tool's main thread playing the user-interface thread.
//
//   faxtool send --port DEVICE --class 1|2|2.0|detect [--bps N] [--header TEXT]
//                [--station-id ID] --number NUMBER FILE.apf
//   faxtool receive --port DEVICE --class 1|2|2.0|detect --dir DIR [--rings N] [--calls N]
//                [--station-id ID]
//
// receive answers calls until N of them (1 unless --calls) have ended, into counter names in
// DIR; its LOG lines of a call carry the file's name. Each verb prints the progress texts and log
// codes as they come ("STATUS <code> <text>", "LOG <code>", "ERROR <code> <text>") and last "RESULT
// <code> <text> pages=N seconds=S file=...". Exit status 0 only for success, 1 for a failed
// session, 2 for a usage error (a bad option, a missing file or folder).
namespace faxtool {

// True when argv[1] is one of the session verbs.
bool IsSessionVerb(const char* verb);
// Runs the verb of argv[1]; the exit status.
int RunSessionVerb(int argc, char** argv);
// The usage lines of the verbs, one per line, without "faxtool ".
const char* SessionVerbUsage();

} // namespace faxtool
