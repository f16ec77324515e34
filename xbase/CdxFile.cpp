/*
 * Turns index tags into the bytes of a compact compound index file and back. BuildCdxFile sizes
 * the directory tree with a trial run, lays each tag's header and tree behind it, then writes the
 * directory with the real header offsets. TreeWriter builds a tree bottom-up: compressed leaves
 * first, then interior levels until one node is left. ReadCdxTags goes the other way: ReadHeader
 * checks a header, ReadTree descends to the leftmost leaf and follows the right links. Both
 * directions keep keys ascending on disk, so a descending tag is reversed on writing and again on
 * reading.
 */
#include "xbase/CdxFile.h"

#include <algorithm>
#include <cstring>

#include "platform/LittleEndian.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint8_t kOptCompact = 0x20, kOptCompound = 0x40, kOptDirectory = 0x80, kOptFor = 0x08;
constexpr size_t kLeafHead = 24;
constexpr size_t kInteriorHead = 12;
constexpr uint16_t kDirectoryKey = 10;

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Gives 0 for 0, 4 for 10 and 10 for 1000; the zero case is why the record number's width is
// raised to at least 1 below.
int BitsFor(uint64_t v) {
  int n = 0;
  while (v > 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct Key {
  std::string bytes; // keyLength bytes
  uint32_t recno;
};

// One tree, written into pages appended to out (which grows by 512 per node). Returns the root.
class TreeWriter {
 public:
  // Fixes one item layout for the whole tree. The shared and trailing counts can reach keyLength
  // itself, so each gets BitsFor(keyLength) bits. With keyLength 10 and maxRecno 1000 that makes
  // 10 + 2 * 4 = 18 bits, rounded up to 3 bytes, and the spare bits go to the record number: 24 -
  // 8 = 16.
  TreeWriter(std::vector<uint8_t>& out, uint16_t keyLength, uint32_t maxRecno)
      : out_(out), keyLength_(keyLength) {
    const int keyBits = BitsFor(keyLength);
    int recBits = std::max(BitsFor(maxRecno), 1);
    int bytes = (recBits + 2 * keyBits + 7) / 8;
    bytes = std::max(bytes, 3);
    recBits = bytes * 8 - 2 * keyBits;
    if (recBits > 32)
      recBits = 32; // a 32-bit record number is all there can be
    itemBytes_ = bytes;
    recBits_ = recBits;
    keyBits_ = keyBits;
  }

  // Expects keys of exactly keyLength bytes in ascending order. Each pass replaces a level by the
  // nodes above it, which take two or more children where there are enough, so the loop ends at a
  // single node.
  uint32_t Write(const std::vector<Key>& keys) {
    std::vector<Key> level; // the last key of each node written, with the node's offset
    std::vector<uint32_t> offsets;
    WriteLeaves(keys, level, offsets);
    while (offsets.size() > 1) {
      std::vector<Key> up;
      std::vector<uint32_t> upOffsets;
      WriteInterior(level, offsets, up, upOffsets);
      level = std::move(up);
      offsets = std::move(upOffsets);
    }
    // The single node of the top level is the root.
    uint8_t* root = out_.data() + offsets[0];
    // Marked last, because which node is the root is known only now: a leaf's 2 becomes 3, an
    // interior node's 0 becomes 1.
    PutLe16(root, static_cast<uint16_t>(GetLe16(root) | 1));
    return offsets[0];
  }

 private:
  // Hands out an offset, not a pointer, because the resize may move the buffer. Callers must take
  // their node pointer after this call.
  uint32_t NewNode() {
    const auto at = static_cast<uint32_t>(out_.size());
    out_.resize(out_.size() + kCdxNode, 0);
    return at;
  }

  // Runs once a level is complete, since a node's right neighbour has no offset until it is
  // allocated. The outermost links get kNone, which is where the reader's leaf walk stops.
  static void Link(std::vector<uint8_t>& out, const std::vector<uint32_t>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      uint8_t* n = out.data() + nodes[i];
      PutLe32(n + 4, i == 0 ? kNone : nodes[i - 1]);
      PutLe32(n + 8, i + 1 == nodes.size() ? kNone : nodes[i + 1]);
    }
  }

  size_t Trailing(const std::string& k) const {
    size_t t = 0;
    while (t < k.size() && k[k.size() - 1 - t] == ' ')
      ++t;
    return t;
  }

  // Fills leaves greedily: items grow up from byte 24, key bytes grow down from the end, and free
  // is always the gap between them. The do loop runs at least once, so an empty tree still gets
  // one leaf and Write has a root to return.
  void WriteLeaves(const std::vector<Key>& keys, std::vector<Key>& last,
                   std::vector<uint32_t>& nodes) {
    size_t i = 0;
    do {
      const uint32_t at = NewNode();
      nodes.push_back(at);
      size_t free = kCdxNode - kLeafHead;
      size_t count = 0;
      size_t keyEnd = kCdxNode; // key bytes grow down from here
      const std::string* prev = nullptr;
      size_t prevTrail = 0;
      while (i < keys.size()) {
        const std::string& k = keys[i].bytes;
        const size_t trail = Trailing(k);
        size_t dup = 0;
        if (prev) {
          // Shared bytes stop before the trailing blanks of either key, so no byte is counted both
          // as shared and as trailing. For "AB   " followed by "ABC  " (length 5) the limit is
          // min(3, 2) = 2, dup is 2, and only 5 - 2 - 2 = 1 byte, the "C", is stored.
          const size_t limit = std::min(keyLength_ - trail, keyLength_ - prevTrail);
          while (dup < limit && (*prev)[dup] == k[dup])
            ++dup;
        }
        const size_t stored = keyLength_ - dup - trail;
        // The key that does not fit stays at i and opens the next leaf, where prev is null again.
        // Its shared count is then 0, so each leaf can be decoded without the one before it.
        if (itemBytes_ + stored > free)
          break;
        uint8_t* node = out_.data() + at;
        // With 16 record bits and 4 bits per count, record 7 with dup 2 and trail 3 packs to
        // 0x320007, written as the bytes 07 00 32.
        uint64_t item = keys[i].recno | (static_cast<uint64_t>(dup) << recBits_) |
                        (static_cast<uint64_t>(trail) << (recBits_ + keyBits_));
        for (int b = 0; b < itemBytes_; ++b)
          node[kLeafHead + count * itemBytes_ + b] = static_cast<uint8_t>(item >> (8 * b));
        keyEnd -= stored;
        std::memcpy(node + keyEnd, k.data() + dup, stored);
        free -= itemBytes_ + stored;
        prev = &k;
        prevTrail = trail;
        ++count;
        ++i;
      }
      uint8_t* node = out_.data() + at;
      PutLe16(node, 2);
      PutLe16(node + 2, static_cast<uint16_t>(count));
      PutLe16(node + 12, static_cast<uint16_t>(free));
      // Shifting a 32-bit value by 32 is undefined, so the full-width mask is spelled out.
      PutLe32(node + 14, recBits_ >= 32 ? 0xFFFFFFFFu : (1u << recBits_) - 1);
      node[18] = static_cast<uint8_t>((1u << keyBits_) - 1);
      node[19] = static_cast<uint8_t>((1u << keyBits_) - 1);
      node[20] = static_cast<uint8_t>(recBits_);
      node[21] = static_cast<uint8_t>(keyBits_);
      node[22] = static_cast<uint8_t>(keyBits_);
      node[23] = static_cast<uint8_t>(itemBytes_);
      // The leaf's last key becomes its entry in the level above. An empty leaf hands up a blank
      // key so that last and nodes stay the same length.
      last.push_back(count > 0 ? keys[i - 1] : Key{std::string(keyLength_, ' '), 0});
    } while (i < keys.size());
    Link(out_, nodes);
  }

  // children and childNodes run in parallel: entry i pairs the last key of a node with that node's
  // offset. The last key of each new node is passed up in turn, so the level above is built from
  // the same kind of pair.
  void WriteInterior(const std::vector<Key>& children, const std::vector<uint32_t>& childNodes,
                     std::vector<Key>& last, std::vector<uint32_t>& nodes) {
    const size_t entry = keyLength_ + 8u;
    // Key length 10 gives 500 / 18 = 27 entries a node, and 240 gives 500 / 248 = 2. Fewer than
    // two would keep the level from shrinking, and the loop in Write would not end.
    const size_t perNode = std::max<size_t>((kCdxNode - kInteriorHead) / entry, 2);
    for (size_t i = 0; i < children.size(); i += perNode) {
      const uint32_t at = NewNode();
      nodes.push_back(at);
      const size_t n = std::min(perNode, children.size() - i);
      uint8_t* node = out_.data() + at;
      PutLe16(node, 0);
      PutLe16(node + 2, static_cast<uint16_t>(n));
      for (size_t j = 0; j < n; ++j) {
        uint8_t* e = node + kInteriorHead + j * entry;
        std::memcpy(e, children[i + j].bytes.data(), keyLength_);
        PutBe32(e + keyLength_, children[i + j].recno);
        PutBe32(e + keyLength_ + 4, childNodes[i + j]);
      }
      last.push_back(children[i + n - 1]);
    }
    Link(out_, nodes);
  }

  std::vector<uint8_t>& out_;
  size_t keyLength_;
  int itemBytes_ = 3, recBits_ = 8, keyBits_ = 4;
};

// Needs a zeroed header, because the end bytes of the two expressions are counted but not written.
// Both expressions with their end bytes must fit the 512-byte pool. For the key "NAME" keyLen is
// 5, so the FOR text starts at pool position 5; an empty one is stored with length 1.
void WriteHeader(uint8_t* h, uint32_t root, uint16_t keyLength, uint8_t options, bool descending,
                 const std::string& keyExpr, const std::string& forExpr) {
  PutLe32(h, root);
  PutLe32(h + 4, kNone);
  PutLe16(h + 12, keyLength);
  h[14] = options;
  h[15] = 1;
  PutLe16(h + 502, descending ? 1 : 0);
  const auto keyLen = static_cast<uint16_t>(keyExpr.size() + 1);
  const auto forLen = static_cast<uint16_t>(forExpr.size() + 1);
  PutLe16(h + 504, keyLen); // the FOR expression stands right after the key expression
  PutLe16(h + 506, forLen);
  PutLe16(h + 508, 0);
  PutLe16(h + 510, keyLen);
  std::memcpy(h + 512, keyExpr.data(), keyExpr.size());
  std::memcpy(h + 512 + keyLen, forExpr.data(), forExpr.size());
}

} // namespace

// Expects each tag's entries in the table's order, with keys already padded to keyLength. Header
// offsets follow the order of tags, while the directory tree is sorted by name.
std::vector<uint8_t> BuildCdxFile(const std::vector<CdxTag>& tags) {
  // The directory's header and root leaf come first; the root leaf is rewritten once the tag
  // headers' offsets are known. A directory larger than one leaf never happens with 10-byte
  // names until about 40 tags, and then it simply gets more nodes.
  std::vector<uint8_t> out(kCdxHeader, 0);
  std::vector<uint8_t> tagArea;
  std::vector<uint32_t> headerAt;
  // Lay the directory out first with placeholder offsets to learn its size.
  std::vector<Key> names;
  for (const auto& t : tags) {
    std::string n = t.name;
    // Pads with blanks to the directory's fixed key length and cuts a longer name. The lookup
    // further down must shape names the same way to find them again.
    n.resize(kDirectoryKey, ' ');
    names.push_back({n, 0});
  }
  std::sort(names.begin(), names.end(),
            [](const Key& a, const Key& b) { return a.bytes < b.bytes; });
  std::vector<uint8_t> probe;
  // Leaf packing depends on the keys and on the fixed maximum 0xFFFFFF, not on the record numbers
  // themselves. The later run with real offsets therefore takes exactly as many nodes as this one
  // with zeros, and the offsets computed from probe.size() hold.
  TreeWriter(probe, kDirectoryKey, 0xFFFFFF).Write(names);
  // With a one-leaf directory the first tag header lands at 1024 + 512 = 1536 and its tree at
  // 2560.
  uint32_t next = static_cast<uint32_t>(kCdxHeader + probe.size());

  for (const auto& t : tags) {
    headerAt.push_back(next);
    const size_t start = tagArea.size();
    tagArea.resize(tagArea.size() + kCdxHeader, 0);
    // The tree's nodes are laid out after the header; offsets are in the whole file.
    std::vector<uint8_t> tree(next + kCdxHeader, 0);
    std::vector<Key> keys;
    keys.reserve(t.entries.size());
    uint32_t maxRecno = 0;
    for (const auto& [key, recno] : t.entries) {
      keys.push_back({key, recno});
      maxRecno = std::max(maxRecno, recno);
    }
    // Entries of a descending tag arrive highest key first, but the tree needs ascending keys.
    // Reversing also turns ascending record numbers among equal keys into descending ones.
    if (t.descending)
      std::reverse(keys.begin(), keys.end());
    // The tree buffer starts with filler as long as everything before the tree in the file, so the
    // offsets TreeWriter takes from the buffer size are already file offsets. Only the part behind
    // the filler is copied to tagArea.
    const uint32_t root = TreeWriter(tree, t.keyLength, maxRecno).Write(keys);
    uint8_t options = kOptCompact | kOptCompound;
    if (!t.forExpr.empty())
      options |= kOptFor;
    WriteHeader(tagArea.data() + start, root, t.keyLength, options, t.descending, t.keyExpr,
                t.forExpr);
    tagArea.insert(tagArea.end(), tree.begin() + next + kCdxHeader, tree.end());
    next = static_cast<uint32_t>(kCdxHeader + probe.size() + tagArea.size());
  }

  // Replaces the placeholder record numbers by header offsets, matching by padded name because
  // names was sorted and no longer runs parallel to tags.
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string n = tags[i].name;
    n.resize(kDirectoryKey, ' ');
    for (auto& k : names)
      if (k.bytes == n)
        k.recno = headerAt[i];
  }
  const uint32_t dirRoot = TreeWriter(out, kDirectoryKey, 0xFFFFFF).Write(names);
  // out.data() is taken after the tree is written, since appending nodes may have moved the
  // buffer.
  WriteHeader(out.data(), dirRoot, kDirectoryKey, kOptCompact | kOptCompound | kOptDirectory, false,
              "", "");
  out.insert(out.end(), tagArea.begin(), tagArea.end());
  PutLe32(out.data() + 8, 0);
  return out;
}

namespace {

// Reads the keys and record numbers of one tree by walking its leaves from the leftmost.
bool ReadTree(const std::vector<uint8_t>& f, uint32_t root, uint16_t keyLength,
              std::vector<Key>& keys, std::string& why) {
  // Follows the first child of each interior node down to the leftmost leaf. The depth limit ends
  // a descent through nodes that point back at each other, and an offset must be a whole node
  // inside the file before it is read.
  uint32_t at = root;
  for (int depth = 0;; ++depth) {
    if (depth > 16 || at % kCdxNode != 0 || at + kCdxNode > f.size()) {
      why = "a node lies outside the file";
      return false;
    }
    const uint8_t* n = f.data() + at;
    if (GetLe16(n) & 2)
      break;
    if (GetLe16(n + 2) == 0) {
      why = "an interior node is empty";
      return false;
    }
    at = GetBe32(n + kInteriorHead + keyLength + 4);
  }
  // A chain without repeats cannot have more leaves than the file has nodes, so a higher count
  // means a loop and the walk stops.
  size_t guard = 0;
  while (at != kNone) {
    if (++guard > f.size() / kCdxNode || at % kCdxNode != 0 || at + kCdxNode > f.size()) {
      why = "a leaf chain leaves the file";
      return false;
    }
    const uint8_t* n = f.data() + at;
    const uint16_t count = GetLe16(n + 2);
    const uint32_t recMask = GetLe32(n + 14);
    const int recBits = n[20], dupBits = n[21], itemBytes = n[23];
    const uint8_t dupMask = n[18], trailMask = n[19];
    // An item must fit the 64-bit integer it is gathered in, and the item area must end within the
    // node. The key space test below relies on the second.
    if (itemBytes < 1 || itemBytes > 8 || kLeafHead + size_t{count} * itemBytes > kCdxNode) {
      why = "a leaf's items do not fit";
      return false;
    }
    // The record number, duplicate and trailing counts share one item of itemBytes.
    const int trailBits = n[22];
    if (recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > 8 * itemBytes) {
      why = "a leaf's item layout does not fit its items";
      return false;
    }
    // Mirrors the writer: key bytes are taken from the node's end downwards, and prev always holds
    // a full keyLength bytes, so taking dup bytes from it stays in range.
    size_t keyEnd = kCdxNode;
    std::string prev(keyLength, ' ');
    for (uint16_t i = 0; i < count; ++i) {
      uint64_t item = 0;
      for (int b = 0; b < itemBytes; ++b)
        item |= static_cast<uint64_t>(n[kLeafHead + i * itemBytes + b]) << (8 * b);
      const uint32_t recno = static_cast<uint32_t>(item) & recMask;
      const size_t dup = (item >> recBits) & dupMask;
      const size_t trail = (item >> (recBits + dupBits)) & trailMask;
      // Without this test the subtraction for stored would wrap round to a huge length.
      if (dup + trail > keyLength) {
        why = "a leaf key is longer than the key";
        return false;
      }
      const size_t stored = keyLength - dup - trail;
      // Key bytes may use only the room between the items and keyEnd. The right side cannot go
      // below zero, because each pass lowers keyEnd by no more than that room.
      if (stored > keyEnd - kLeafHead - size_t{count} * itemBytes) {
        why = "a leaf's keys overrun its items";
        return false;
      }
      keyEnd -= stored;
      std::string k = prev.substr(0, dup);
      k.append(reinterpret_cast<const char*>(n) + keyEnd, stored);
      k.append(trail, ' ');
      keys.push_back({k, recno});
      prev = k;
    }
    at = GetLe32(n + 8);
  }
  return true;
}

// Fills the tag's definition and the root offset, but neither name nor entries. The key length
// limit of 240 also keeps the first child offset that ReadTree fetches inside its node.
bool ReadHeader(const std::vector<uint8_t>& f, uint32_t at, CdxTag& t, uint32_t& root,
                std::string& why) {
  if (at % kCdxNode != 0 || at + kCdxHeader > f.size()) {
    why = "a tag header lies outside the file";
    return false;
  }
  const uint8_t* h = f.data() + at;
  root = GetLe32(h);
  t.keyLength = GetLe16(h + 12);
  if ((h[14] & kOptCompact) == 0 || t.keyLength == 0 || t.keyLength > 240) {
    why = "a tag header is not that of a compact index";
    return false;
  }
  t.descending = GetLe16(h + 502) != 0;
  const uint16_t forPos = GetLe16(h + 504), forLen = GetLe16(h + 506);
  const uint16_t keyPos = GetLe16(h + 508), keyLen = GetLe16(h + 510);
  // The 16-bit values are added as int, so a large position and length cannot wrap round to a
  // small sum.
  if (keyPos + keyLen > 512 || forPos + forLen > 512) {
    why = "a tag's expressions overrun its header";
    return false;
  }
  const char* pool = reinterpret_cast<const char*>(h + 512);
  // The stored length includes the end byte; strnlen stops at that byte, or at the length if there
  // is none.
  t.keyExpr.assign(pool + keyPos, strnlen(pool + keyPos, keyLen));
  t.forExpr.assign(pool + forPos, strnlen(pool + forPos, forLen));
  return true;
}

} // namespace

// Fills entries as well as definitions, in the table's order. On a failure part way, tags keeps
// those read before it.
int16_t ReadCdxTags(const std::vector<uint8_t>& file, std::vector<CdxTag>& tags, std::string& why) {
  tags.clear();
  CdxTag dir;
  uint32_t root = 0;
  // The size test comes first so that the header and byte 14 can be read. ReadHeader sets its own
  // reason; the general one is for the other tests.
  if (file.size() < kCdxHeader + kCdxNode || !ReadHeader(file, 0, dir, root, why) ||
      (file[14] & kOptCompound) == 0 || dir.keyLength != kDirectoryKey) {
    if (why.empty())
      why = "not a compound index";
    return errIndexFormat;
  }
  std::vector<Key> names;
  if (!ReadTree(file, root, kDirectoryKey, names, why))
    return errIndexFormat;
  std::vector<std::pair<uint32_t, std::string>> byOffset;
  for (const auto& k : names) {
    std::string n = k.bytes;
    while (!n.empty() && (n.back() == ' ' || n.back() == '\0'))
      n.pop_back();
    byOffset.push_back({k.recno, n});
  }
  // A name stands for one tag: a second tag of the same name would be the first one's order.
  std::vector<std::string> seen;
  for (const auto& entry : byOffset)
    seen.push_back(entry.second);
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
    why = "the tag directory names a tag twice";
    return errIndexFormat;
  }
  // The directory lists tags by name; sorting by header offset restores the order in which
  // BuildCdxFile laid them out.
  std::sort(byOffset.begin(), byOffset.end());
  // Each tag has a header of its own behind the directory's; a name pointing into another
  // header would read that one's bytes as a tag.
  for (size_t i = 0; i < byOffset.size(); ++i) {
    // With the offsets sorted, comparing neighbours is enough: two equal offsets, or any closer
    // than 1024 bytes, mean overlapping headers.
    const uint32_t at = byOffset[i].first;
    if (byOffset[i].second.empty() || at < kCdxHeader ||
        (i + 1 < byOffset.size() && byOffset[i + 1].first - at < kCdxHeader)) {
      why = "the tag directory names a tag without a header of its own";
      return errIndexFormat;
    }
  }
  for (const auto& [at, name] : byOffset) {
    CdxTag t;
    t.name = name;
    uint32_t tagRoot = 0;
    if (!ReadHeader(file, at, t, tagRoot, why))
      return errIndexFormat;
    std::vector<Key> keys;
    if (!ReadTree(file, tagRoot, t.keyLength, keys, why))
      return errIndexFormat;
    for (auto& k : keys)
      t.entries.push_back({k.bytes, k.recno});
    if (t.descending)
      std::reverse(t.entries.begin(), t.entries.end());
    tags.push_back(std::move(t));
  }
  return 0;
}

} // namespace qv
