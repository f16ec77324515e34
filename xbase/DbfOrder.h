#pragma once
// One index tag held in memory: its key and FOR expressions, its direction, and the record
// numbers of the records that pass the FOR condition, sorted by key. Equal keys go by record
// number, in both directions. Kept current record by record as the table changes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/DbfFormat.h"
#include "xbase/XbaseExpression.h"

namespace qv {

class DbfOrder {
 public:
  // Compiles the tag. The key must give text, a date or a logical; the FOR clause a logical.
  // 0, errExpression or errBadDefinition, with why set.
  int16_t Define(const std::string& name, const std::string& keySource,
                 const std::string& forSource, bool descending,
                 const std::vector<DbfFieldDef>& fields, std::string& why);

  // Builds the order over records 1..count. record(r) gives record r's bytes. percent, when set,
  // hears the progress from 0 to 100.
  void Build(uint32_t count, const std::function<const uint8_t*(uint32_t)>& record,
             const std::function<void(int)>& percent);

  // Record recno changed (or was appended, recno being one past the last): moves it to where its
  // new key belongs, or out of the order when the FOR clause now fails.
  void Update(uint32_t recno, const uint8_t* record);

  const std::string& Name() const { return name_; }
  const std::string& KeySource() const { return key_.Source(); }
  const std::string& ForSource() const { return for_.Source(); }
  bool Descending() const { return descending_; }
  size_t KeyWidth() const { return width_; }

  // Record numbers in the order's sequence.
  const std::vector<uint32_t>& Records() const { return order_; }
  // The index of recno in Records(), or -1 when it is not in the order.
  long PositionOf(uint32_t recno) const;
  // The stored key of a record in the order.
  std::string KeyOf(uint32_t recno) const;

 private:
  bool Before(uint32_t a, uint32_t b) const;
  int CompareKeys(uint32_t a, uint32_t b) const;
  void StoreKey(uint32_t recno, const uint8_t* record);

  std::string name_;
  XbaseExpression key_, for_;
  bool descending_ = false;
  size_t width_ = 0;
  std::string keys_;            // width_ bytes per record, record 1 first
  std::vector<uint8_t> member_; // 1 when the record is in order_
  std::vector<uint32_t> order_;
};

} // namespace qv
