#pragma once
// The compact compound index file (".CDX") of a table, in FoxPro's published layout.
//
// The file is a set of B-trees in 512-byte nodes. At offset 0 stands the tag directory: a
// 1024-byte index header and a tree whose keys are the tag names (10 bytes) and whose record
// numbers are the file offsets of the tags' own 1024-byte headers. Each tag header gives its key
// length, options, direction, and its key and FOR expressions; its tree follows it.
//
// Index header: root node offset (0), free list offset or -1 (4), 0 (8), key length (12),
// options (14: 0x20 compact, 0x40 compound, 0x80 directory, 0x08 FOR clause), signature 1 (15),
// descending flag (502), FOR expression position and length (504, 506), key expression position
// and length (508, 510), and at 512 the key expression and the FOR expression, each ended by 0.
//
// Nodes: attributes (0 interior, 1 root, 2 leaf: so 3 is a root leaf), key count, left and right
// sibling offsets or -1. Interior entries are the whole key, then the record number and the child
// offset, both big-endian; each entry holds the last key of its child. Leaves hold, from byte 24,
// one packed little-endian item per key (record number in the low bits, then the count of bytes
// shared with the key before, then the count of trailing blanks), and the rest of each key's
// bytes packed from the node's end backwards. Bytes 12..23 give the free space, the masks and
// bit counts of the three parts, and the item size.
//
// Direction: a descending tag holds its keys ascending and is read from its last key back (its
// header's flag says so). Equal keys stand in descending record order on disk, so that read
// backwards they come by record number, as the table's order has them.
//
// The writer keeps no free list: the file is always written whole.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct CdxTag {
  std::string name;    // upper case, at most 10 characters
  std::string keyExpr; // as created
  std::string forExpr; // empty when none
  bool descending = false;
  uint16_t keyLength = 0;
  // The keys and record numbers in the table's order (for a descending tag: highest key first).
  std::vector<std::pair<std::string, uint32_t>> entries;
};

constexpr size_t kCdxNode = 512;
constexpr size_t kCdxHeader = 1024;
// A tag header keeps its key and condition, each with its end byte, in its last 512 bytes.
constexpr size_t kCdxExpressionPool = kCdxHeader - 512;

// The whole file for these tags, their headers in the given order (which is the order their
// order numbers follow).
std::vector<uint8_t> BuildCdxFile(const std::vector<CdxTag>& tags);

// The tag definitions of a file, in the order of their headers (no entries read). 0, or
// errIndexFormat when the file is not a compound index we can read.
int16_t ReadCdxTags(const std::vector<uint8_t>& file, std::vector<CdxTag>& tags, std::string& why);

} // namespace qv
