#pragma once
// The rollback journal that makes an in-place change of a table all or nothing. Before the table
// is touched, "<table>.jnl" takes the table's old length and the old bytes of every range about
// to change (the header's first 32 bytes and the records), and is fsynced with its folder. Then
// the table is written and fsynced, and the journal deleted. A journal found at the next opening
// means the change may be half done: playing it back restores the old bytes and length.
//
// A journal that is itself incomplete (the crash came while it was written) was never followed
// by a change of the table, so it is simply deleted. Its last 12 bytes are its length and a
// checksum of everything before, which tells the two apart.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

std::string JournalFileFor(const std::string& tablePath);

struct JournalRange {
  uint64_t offset = 0;
  std::vector<uint8_t> oldBytes;
};

// Writes and syncs the journal for a change of table (and the folder when the file is new).
int16_t WriteTableJournal(const std::string& tablePath, uint64_t oldLength,
                          const std::vector<JournalRange>& ranges);

// Marks the journal spent once the table's change is synced. The mark is not synced: should a
// power cut lose it, the next opening plays back the last change, an old state but a whole one.
int16_t ClearTableJournal(const std::string& tablePath);

// Deletes the journal (at closing).
int16_t RemoveTableJournal(const std::string& tablePath);

// Plays back a journal found beside tablePath, if any, and deletes it. played tells whether the
// table was restored. errJournalDamaged is not returned for a torn journal (it is dropped);
// only a failure to restore the table is an error, and then the journal stays for a later try.
int16_t RecoverTableJournal(const std::string& tablePath, bool& played);

// The same before a write under the write lock, where a live journal is a writer's that died
// while the table stayed open here; the spent journal file stays for the next change.
int16_t RecoverLiveTableJournal(const std::string& tablePath, bool& played);

} // namespace qv
