/*
 * Keeps one index tag as three arrays: the keys by record number, a membership flag by record
 * number, and the member record numbers sorted by key. Define must succeed first, because it fixes
 * the key width by which all key positions are computed. Build then fills the arrays in one pass
 * and a sort, and Update moves single records afterwards by binary search. Build, PositionOf and
 * Update must agree on the sequence Before defines, or the searches miss records.
 */
#include "xbase/DbfOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "xbase/CdxFile.h"
#include "xbase/CrashHook.h"
#include "xbase/XbaseErrors.h"

namespace qv {

// The members are overwritten as the checks proceed, so after a failure the object is not usable;
// define into a fresh one.
int16_t DbfOrder::Define(const std::string& name, const std::string& keySource,
                         const std::string& forSource, bool descending,
                         const std::vector<DbfFieldDef>& fields, std::string& why) {
  name_.clear();
  for (char c : name)
    name_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool nameOk =
      !name_.empty() && name_.size() <= 10 && std::isalpha(static_cast<unsigned char>(name_[0]));
  for (char c : name_)
    nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!nameOk) {
    why = "the tag name \"" + name + "\" is not 1 to 10 letters, digits or _";
    return errBadDefinition;
  }
  int16_t rc = key_.Compile(keySource, fields, why);
  if (rc != 0)
    return rc;
  if (key_.Empty() || key_.Kind() == XbaseKind::Number) {
    why = "the key \"" + keySource + "\" of tag " + name_ + " must give a text, date or logical";
    return errExpression;
  }
  rc = for_.Compile(forSource, fields, why);
  if (rc != 0)
    return rc;
  if (for_.Kind() != XbaseKind::Logical) {
    why = "the condition \"" + forSource + "\" of tag " + name_ + " must give a logical";
    return errExpression;
  }
  if (keySource.size() + forSource.size() + 2 > kCdxExpressionPool) {
    why = "the key and condition of tag " + name_ + " are longer than an index file keeps";
    return errBadDefinition;
  }
  descending_ = descending;
  width_ = key_.Width();
  if (width_ == 0 || width_ > 240) {
    why = "the key of tag " + name_ + " must be 1 to 240 bytes wide";
    return errBadDefinition;
  }
  return 0;
}

// Record numbers start at 1: with a width of 10, record 3 has bytes 20 to 29. Growth fills skipped
// records with blanks and marks them as not in the order.
void DbfOrder::StoreKey(uint32_t recno, const uint8_t* record) {
  const size_t need = static_cast<size_t>(recno) * width_;
  if (keys_.size() < need) {
    keys_.resize(need, ' ');
    member_.resize(recno, 0);
  }
  key_.KeyInto(record, keys_.data() + (recno - 1) * width_);
}

int DbfOrder::CompareKeys(uint32_t a, uint32_t b) const {
  const int c =
      std::memcmp(keys_.data() + (a - 1) * width_, keys_.data() + (b - 1) * width_, width_);
  return descending_ ? -c : c;
}

// The record number breaks ties, so no two records are equal and a binary search can land on one
// exact record.
bool DbfOrder::Before(uint32_t a, uint32_t b) const {
  const int c = CompareKeys(a, b);
  return c != 0 ? c < 0 : a < b;
}

void DbfOrder::Build(uint32_t count, const std::function<const uint8_t*(uint32_t)>& record,
                     const std::function<void(int)>& percent) {
  keys_.assign(static_cast<size_t>(count) * width_, ' ');
  member_.assign(count, 0);
  order_.clear();
  order_.reserve(count);
  int last = -1;
  for (uint32_t r = 1; r <= count; ++r) {
    const uint8_t* rec = record(r);
    if (for_.Test(rec)) {
      StoreKey(r, rec);
      member_[r - 1] = 1;
      order_.push_back(r);
    }
    if (r == count / 2 + 1)
      CrashPoint("mid-tag");
    // The scan takes the first 90 percent and the sort the rest. The product is formed in 64 bits
    // so that large counts do not overflow.
    const int p = static_cast<int>(static_cast<uint64_t>(r) * 90 / count);
    if (percent && p != last) {
      percent(p);
      last = p;
    }
  }
  // Sorting on the first sixteen key bytes held beside the record number keeps the comparisons
  // in cache; only equal prefixes look at the rest of the keys.
  struct Entry {
    uint64_t high, low;
    uint32_t recno;
  };
  std::vector<Entry> entries;
  entries.reserve(order_.size());
  for (uint32_t r : order_) {
    uint64_t part[2] = {0, 0};
    const auto* k = reinterpret_cast<const uint8_t*>(keys_.data() + (r - 1) * width_);
    // The first key byte goes to the highest position, so comparing the integers gives the same
    // result as memcmp. Keys under 16 bytes are filled up with zeros.
    for (size_t i = 0; i < 16; ++i)
      part[i / 8] = (part[i / 8] << 8) | (i < width_ ? k[i] : 0);
    // Complementing the bits reverses the key sequence while the record number still ascends among
    // equal keys.
    if (descending_)
      entries.push_back({~part[0], ~part[1], r});
    else
      entries.push_back({part[0], part[1], r});
  }
  const bool shortKeys = width_ <= 16;
  std::sort(entries.begin(), entries.end(), [this, shortKeys](const Entry& a, const Entry& b) {
    if (a.high != b.high)
      return a.high < b.high;
    if (a.low != b.low)
      return a.low < b.low;
    return shortKeys ? a.recno < b.recno : Before(a.recno, b.recno);
  });
  for (size_t i = 0; i < entries.size(); ++i)
    order_[i] = entries[i].recno;
  if (percent)
    percent(100);
}

long DbfOrder::PositionOf(uint32_t recno) const {
  if (recno == 0 || recno > member_.size() || !member_[recno - 1])
    return -1;
  // This works only while the stored key is the one recno was sorted by.
  const auto it = std::lower_bound(order_.begin(), order_.end(), recno,
                                   [this](uint32_t a, uint32_t b) { return Before(a, b); });
  if (it == order_.end() || *it != recno)
    return -1;
  return static_cast<long>(it - order_.begin());
}

std::string DbfOrder::KeyOf(uint32_t recno) const {
  if (recno == 0 || recno > member_.size())
    return {};
  return keys_.substr((recno - 1) * width_, width_);
}

// The old position is looked up and erased before StoreKey runs, because the search needs the old
// key. The new key is stored even when the condition fails, which keeps the arrays long enough for
// recno.
void DbfOrder::Update(uint32_t recno, const uint8_t* record) {
  const long at = PositionOf(recno);
  if (at >= 0) {
    order_.erase(order_.begin() + at);
    member_[recno - 1] = 0;
  }
  StoreKey(recno, record);
  if (!for_.Test(record))
    return;
  const auto it = std::lower_bound(order_.begin(), order_.end(), recno,
                                   [this](uint32_t a, uint32_t b) { return Before(a, b); });
  order_.insert(it, recno);
  member_[recno - 1] = 1;
}

} // namespace qv
