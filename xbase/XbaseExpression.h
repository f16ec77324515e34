#pragma once
// The xBase expressions of index keys, FOR conditions and queries, compiled once against a
// table's fields and evaluated on raw records.
//
// What is understood: field names in any case; text literals in '...' or "..."; numbers; .T. and
// .F.; .NOT. (or !), .AND., .OR. (case-blind, the dots required); + joining texts or adding
// numbers; parentheses; and the functions DELETED(), DTOS(date) and UPPER(text). Anything else
// is refused when the expression is compiled, with the reason in the error text, so that a
// mistyped query never silently shows everything.
//
// Using it
//   XbaseExpression e;
//   std::string why;
//   if (e.Compile("DTOS(DATESENT)+TIMESENT", header.fields, why) != 0) ... why ...
//   e.Kind() == XbaseKind::Text; e.Width() == 13;
//   std::string key = e.Key(record);            // 13 bytes, blank padded
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/DbfFormat.h"

namespace qv {

enum class XbaseKind { Text, Logical, Number, Date };

struct XbaseValue {
  XbaseKind kind = XbaseKind::Logical;
  std::string text; // Text (cp1252 bytes, full width) and Date ("YYYYMMDD" or eight blanks)
  bool logical = false;
  double number = 0;
};

class XbaseExpression {
 public:
  XbaseExpression();
  ~XbaseExpression();
  XbaseExpression(XbaseExpression&&) noexcept;
  XbaseExpression& operator=(XbaseExpression&&) noexcept;

  // Compiles source against fields; 0 or errExpression with why set. An empty source compiles
  // to nothing (Empty() is true).
  int16_t Compile(const std::string& source, const std::vector<DbfFieldDef>& fields,
                  std::string& why);

  bool Empty() const { return root_ == nullptr; }
  const std::string& Source() const { return source_; }
  XbaseKind Kind() const;
  // The width of a text or date result (and 1 for a logical), as a key of it is stored.
  size_t Width() const;

  // The value for one record (its deletion byte first). An empty expression is true.
  XbaseValue Evaluate(const uint8_t* record) const;
  // A logical expression's result; an empty expression is true.
  bool Test(const uint8_t* record) const;
  // The key bytes of a text, date or logical expression ('T' or 'F'), Width() long.
  std::string Key(const uint8_t* record) const;
  // The same key written into out (Width() bytes), without building strings on the way.
  void KeyInto(const uint8_t* record, char* out) const;

  struct Node;

 private:
  std::string source_;
  std::unique_ptr<Node> root_;
};

} // namespace qv
