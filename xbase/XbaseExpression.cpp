/*
 * Compiles an expression into a tree of nodes and evaluates that tree on raw record bytes. The
 * parser first cuts the source into tokens, then descends from .OR. through .AND., .NOT. and + to
 * single operands, settling kinds and widths on the way, so that mismatched operands are refused
 * at compile time. Eval walks the tree and returns a value, while WriteText puts a text or date
 * result straight into the caller's buffer; both must give the same key bytes. Check the result of
 * Compile before evaluating, since having no tree counts as an empty expression.
 */
#include "xbase/XbaseExpression.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "xbase/Cp1252.h"
#include "xbase/DbfFieldValue.h"
#include "xbase/XbaseErrors.h"

namespace qv {

enum class NodeOp { Field, Literal, Not, And, Or, Plus, Deleted, Dtos, Upper };

// One step of the compiled tree. Not, Dtos and Upper use only a; And, Or and Plus use a as the
// left operand and b as the right. kind and width describe the result; evaluation relies on them
// without checking again.
struct XbaseExpression::Node {
  NodeOp op = NodeOp::Literal;
  XbaseKind kind = XbaseKind::Logical;
  size_t width = 0;
  DbfFieldDef field; // a copy, so the expression outlives the field list it was compiled on
  XbaseValue literal;
  std::unique_ptr<Node> a, b;
};

namespace {

using Node = XbaseExpression::Node;

enum class Tok { End, Name, Text, Number, True, False, Not, And, Or, Plus, Open, Close, Comma };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t at = 0;
};

std::string Upper(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Recursive descent with one token of lookahead. When a parse method returns null, it or a deeper
// one has set error_, and the callers pass the null up without looking at the tokens again. The
// source and field list are held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const std::string& src, const std::vector<DbfFieldDef>& fields)
      : src_(src), fields_(fields) {}

  std::unique_ptr<Node> Run(std::string& why) {
    if (!Tokenize())
      return Fail(why);
    auto n = ParseOr();
    // A complete expression may be followed by leftovers, as in "A B"; without this check they
    // would be silently ignored.
    if (n && Peek().kind != Tok::End) {
      error_ = "unexpected \"" + Peek().text + "\"";
      n.reset();
    }
    if (!n)
      return Fail(why);
    return n;
  }

 private:
  std::unique_ptr<Node> Fail(std::string& why) {
    why = "\"" + src_ + "\": " + error_;
    return nullptr;
  }

  // Fills tokens_ and closes it with an End token, so that Peek needs no bounds check.
  bool Tokenize() {
    size_t i = 0;
    while (i < src_.size()) {
      const char c = src_[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      Token t;
      t.at = i;
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < src_.size() &&
               (std::isalnum(static_cast<unsigned char>(src_[j])) || src_[j] == '_'))
          ++j;
        t.kind = Tok::Name;
        t.text = src_.substr(i, j - i);
        i = j;
      } else if (c == '.') {
        // The word between two dots decides the token: for ".and." the second dot is at i + 4 and
        // the word is AND. Blanks are not trimmed, so ". AND." is refused. Without a second dot
        // the word is empty, and the error return comes before close is used as a position.
        const size_t close = src_.find('.', i + 1);
        const std::string word =
            close == std::string::npos ? "" : Upper(src_.substr(i + 1, close - i - 1));
        if (word == "NOT")
          t.kind = Tok::Not;
        else if (word == "AND")
          t.kind = Tok::And;
        else if (word == "OR")
          t.kind = Tok::Or;
        else if (word == "T" || word == "Y")
          t.kind = Tok::True;
        else if (word == "F" || word == "N")
          t.kind = Tok::False;
        else {
          error_ = "an operator at position " + std::to_string(i + 1) +
                   " needs dots on both sides (.NOT., .AND., .OR., .T., .F.)";
          return false;
        }
        t.text = src_.substr(i, close - i + 1);
        i = close + 1;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t j = i;
        while (j < src_.size() &&
               (std::isdigit(static_cast<unsigned char>(src_[j])) || src_[j] == '.'))
          ++j;
        t.kind = Tok::Number;
        t.text = src_.substr(i, j - i);
        i = j;
      } else if (c == '"' || c == '\'') {
        // The closing quote must be the same character as the opening one, so "it's" is one
        // literal. A literal cannot contain its own quote.
        const size_t close = src_.find(c, i + 1);
        if (close == std::string::npos) {
          error_ = "a text literal is not closed";
          return false;
        }
        t.kind = Tok::Text;
        t.text = src_.substr(i + 1, close - i - 1);
        i = close + 1;
      } else if (c == '!' || c == '+' || c == '(' || c == ')' || c == ',') {
        t.kind = c == '!'   ? Tok::Not
                 : c == '+' ? Tok::Plus
                 : c == '(' ? Tok::Open
                 : c == ')' ? Tok::Close
                            : Tok::Comma;
        t.text = std::string(1, c);
        ++i;
      } else {
        error_ = "the character '" + std::string(1, c) + "' is not understood";
        return false;
      }
      tokens_.push_back(t);
    }
    Token end;
    end.at = src_.size();
    end.text = "end";
    tokens_.push_back(end);
    return true;
  }

  const Token& Peek() const { return tokens_[pos_]; }
  // Taking End moves pos_ past the list, so a method that may do so has to fail at once, without
  // another Peek.
  const Token& Take() { return tokens_[pos_++]; }

  static std::unique_ptr<Node> Make(NodeOp op, XbaseKind kind, size_t width) {
    auto n = std::make_unique<Node>();
    n->op = op;
    n->kind = kind;
    n->width = width;
    return n;
  }

  bool NeedLogical(const Node& n, const char* what) {
    if (n.kind == XbaseKind::Logical)
      return true;
    error_ = std::string(what) + " needs a logical value";
    return false;
  }

  // The loosest level. Chains group to the left, and in A .OR. B .AND. C the right side is B .AND.
  // C, because ParseAnd has already consumed both. A lone operand passes through with its own
  // kind, which is how a text key gets through the same entry point.
  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAnd();
    while (left && Peek().kind == Tok::Or) {
      Take();
      auto right = ParseAnd();
      if (!right || !NeedLogical(*left, ".OR.") || !NeedLogical(*right, ".OR."))
        return nullptr;
      auto n = Make(NodeOp::Or, XbaseKind::Logical, 1);
      n->a = std::move(left);
      n->b = std::move(right);
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseNot();
    while (left && Peek().kind == Tok::And) {
      Take();
      auto right = ParseNot();
      if (!right || !NeedLogical(*left, ".AND.") || !NeedLogical(*right, ".AND."))
        return nullptr;
      auto n = Make(NodeOp::And, XbaseKind::Logical, 1);
      n->a = std::move(left);
      n->b = std::move(right);
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> ParseNot() {
    if (Peek().kind == Tok::Not) {
      Take();
      // The recursion allows .NOT. .NOT. A. The operand stops before .AND., so .NOT. A .AND. B
      // means (.NOT. A) .AND. B.
      auto inner = ParseNot();
      if (!inner || !NeedLogical(*inner, ".NOT."))
        return nullptr;
      auto n = Make(NodeOp::Not, XbaseKind::Logical, 1);
      n->a = std::move(inner);
      return n;
    }
    return ParsePlus();
  }

  std::unique_ptr<Node> ParsePlus() {
    auto left = ParsePrimary();
    while (left && Peek().kind == Tok::Plus) {
      Take();
      auto right = ParsePrimary();
      if (!right)
        return nullptr;
      // A date does not count as a text here; it must go through DTOS() before it can be joined.
      const bool texts = left->kind == XbaseKind::Text && right->kind == XbaseKind::Text;
      const bool numbers = left->kind == XbaseKind::Number && right->kind == XbaseKind::Number;
      if (!texts && !numbers) {
        error_ = "+ joins two texts or adds two numbers";
        return nullptr;
      }
      // The widths are read before the operands are moved away. DTOS() with 8 and a text field of
      // 5 give 13.
      auto n = Make(NodeOp::Plus, left->kind, left->width + right->width);
      n->a = std::move(left);
      n->b = std::move(right);
      left = std::move(n);
    }
    return left;
  }

  // Expects the name in upper case and the opening parenthesis as the next token. The argument is
  // parsed before the name is looked at, so an error inside it is reported ahead of an unknown
  // function. A second argument is refused, because the comma is not the closing parenthesis.
  std::unique_ptr<Node> ParseCall(const std::string& name) {
    Take(); // (
    std::unique_ptr<Node> arg;
    if (Peek().kind != Tok::Close) {
      arg = ParseOr();
      if (!arg)
        return nullptr;
    }
    if (Take().kind != Tok::Close) {
      error_ = name + "( is not closed";
      return nullptr;
    }
    if (name == "DELETED") {
      if (arg) {
        error_ = "DELETED() takes no argument";
        return nullptr;
      }
      return Make(NodeOp::Deleted, XbaseKind::Logical, 1);
    }
    if (name == "DTOS") {
      if (!arg || arg->kind != XbaseKind::Date) {
        error_ = "DTOS() needs a date";
        return nullptr;
      }
      auto n = Make(NodeOp::Dtos, XbaseKind::Text, 8);
      n->a = std::move(arg);
      return n;
    }
    if (name == "UPPER") {
      if (!arg || arg->kind != XbaseKind::Text) {
        error_ = "UPPER() needs a text";
        return nullptr;
      }
      auto n = Make(NodeOp::Upper, XbaseKind::Text, arg->width);
      n->a = std::move(arg);
      return n;
    }
    error_ = "the function " + name + "() is not supported";
    return nullptr;
  }

  std::unique_ptr<Node> ParsePrimary() {
    const Token t = Take();
    switch (t.kind) {
    case Tok::Open: {
      auto inner = ParseOr();
      if (!inner)
        return nullptr;
      if (Take().kind != Tok::Close) {
        error_ = "a parenthesis is not closed";
        return nullptr;
      }
      return inner;
    }
    case Tok::Text: {
      auto n = Make(NodeOp::Literal, XbaseKind::Text, 0);
      n->literal.kind = XbaseKind::Text;
      // Converted once here, so that the literal joins with the table's own bytes. The width is
      // taken afterwards: "é" is two bytes in UTF-8 but one in cp1252.
      n->literal.text = Utf8ToCp1252(t.text);
      n->width = n->literal.text.size();
      return n;
    }
    case Tok::Number: {
      char* end = nullptr;
      const double v = std::strtod(t.text.c_str(), &end);
      // The whole token must be used up: for "1.2.3" strtod stops after "1.2" and the literal is
      // refused.
      if (end != t.text.c_str() + t.text.size()) {
        error_ = "\"" + t.text + "\" is not a number";
        return nullptr;
      }
      auto n = Make(NodeOp::Literal, XbaseKind::Number, t.text.size());
      n->literal.kind = XbaseKind::Number;
      n->literal.number = v;
      return n;
    }
    case Tok::True:
    case Tok::False: {
      auto n = Make(NodeOp::Literal, XbaseKind::Logical, 1);
      n->literal.kind = XbaseKind::Logical;
      n->literal.logical = t.kind == Tok::True;
      return n;
    }
    case Tok::Name: {
      const std::string name = Upper(t.text);
      // A name followed by a parenthesis is a function, even if a field is called the same.
      // Otherwise the upper-cased name is compared exactly, so the names in the field list must be
      // in upper case to be found.
      if (Peek().kind == Tok::Open)
        return ParseCall(name);
      for (const auto& f : fields_) {
        if (f.name == name) {
          // Type letters other than C, D and L are read as numbers.
          const XbaseKind kind = f.type == 'C'   ? XbaseKind::Text
                                 : f.type == 'D' ? XbaseKind::Date
                                 : f.type == 'L' ? XbaseKind::Logical
                                                 : XbaseKind::Number;
          auto n = Make(NodeOp::Field, kind, f.width);
          n->field = f;
          return n;
        }
      }
      error_ = "there is no field " + t.text;
      return nullptr;
    }
    case Tok::End:
      error_ = "the expression ends too early";
      return nullptr;
    default:
      error_ = "unexpected \"" + t.text + "\"";
      return nullptr;
    }
  }

  const std::string& src_;
  const std::vector<DbfFieldDef>& fields_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  std::string error_;
};

XbaseValue Eval(const Node& n, const uint8_t* rec) {
  XbaseValue v;
  v.kind = n.kind;
  switch (n.op) {
  case NodeOp::Literal:
    return n.literal;
  case NodeOp::Field: {
    // Offsets count from the start of the record, deletion byte included. Text and date fields
    // keep their trailing blanks, so that joined parts stay at fixed positions.
    const uint8_t* p = rec + n.field.offset;
    if (n.kind == XbaseKind::Logical)
      v.logical = FieldLogical(p);
    else if (n.kind == XbaseKind::Number)
      v.number = FieldNumber(n.field, p);
    else
      v.text.assign(reinterpret_cast<const char*>(p), n.field.width);
    return v;
  }
  case NodeOp::Not:
    v.logical = !Eval(*n.a, rec).logical;
    return v;
  case NodeOp::And:
    v.logical = Eval(*n.a, rec).logical && Eval(*n.b, rec).logical;
    return v;
  case NodeOp::Or:
    v.logical = Eval(*n.a, rec).logical || Eval(*n.b, rec).logical;
    return v;
  case NodeOp::Plus: {
    XbaseValue a = Eval(*n.a, rec);
    XbaseValue b = Eval(*n.b, rec);
    if (n.kind == XbaseKind::Number)
      v.number = a.number + b.number;
    else
      v.text = a.text + b.text;
    return v;
  }
  case NodeOp::Deleted:
    v.logical = rec[0] == kDbfDeletedMark;
    return v;
  case NodeOp::Dtos: {
    v.text = Eval(*n.a, rec).text; // a date's eight characters are its DTOS form
    // One character that is not a digit blanks the whole date: "2024 131" becomes eight blanks,
    // not a partial key.
    for (char c : v.text)
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        v.text.assign(8, ' ');
        break;
      }
    return v;
  }
  case NodeOp::Upper:
    v.text = Eval(*n.a, rec).text;
    for (auto& c : v.text)
      c = UpperCp1252(c);
    return v;
  }
  return v;
}

// Writes a text or date node's n.width bytes into out.
void WriteText(const Node& n, const uint8_t* rec, char* out) {
  // Must give the same bytes as Eval, so change the two together, or Key and KeyInto will
  // disagree. out needs room for n.width bytes, and no terminator is written.
  switch (n.op) {
  case NodeOp::Field:
    std::memcpy(out, rec + n.field.offset, n.field.width);
    return;
  case NodeOp::Literal:
    std::memcpy(out, n.literal.text.data(), n.literal.text.size());
    return;
  case NodeOp::Plus:
    WriteText(*n.a, rec, out);
    // The right part starts where the left one's width ends, at out + 8 after a DTOS(). The left
    // part must therefore fill its width exactly.
    WriteText(*n.b, rec, out + n.a->width);
    return;
  case NodeOp::Upper:
    WriteText(*n.a, rec, out);
    for (size_t i = 0; i < n.width; ++i)
      out[i] = UpperCp1252(out[i]);
    return;
  case NodeOp::Dtos:
    WriteText(*n.a, rec, out);
    for (size_t i = 0; i < 8; ++i)
      if (!std::isdigit(static_cast<unsigned char>(out[i]))) {
        std::memset(out, ' ', 8);
        return;
      }
    return;
  default: {
    const std::string t = Eval(n, rec).text;
    std::memset(out, ' ', n.width);
    std::memcpy(out, t.data(), std::min(t.size(), n.width));
    return;
  }
  }
}

} // namespace

// These are defined here, where Node is complete, because unique_ptr needs the full type to delete
// it.
XbaseExpression::XbaseExpression() = default;
XbaseExpression::~XbaseExpression() = default;
XbaseExpression::XbaseExpression(XbaseExpression&&) noexcept = default;
XbaseExpression& XbaseExpression::operator=(XbaseExpression&&) noexcept = default;

int16_t XbaseExpression::Compile(const std::string& source, const std::vector<DbfFieldDef>& fields,
                                 std::string& why) {
  // The old tree goes first, so after a failure root_ is null and Test answers true, as for an
  // empty expression. Callers must heed the return code.
  root_.reset();
  source_ = source;
  bool blank = true;
  for (char c : source)
    blank = blank && (c == ' ' || c == '\t');
  if (blank)
    return 0;
  Parser p(source, fields);
  root_ = p.Run(why);
  return root_ ? 0 : errExpression;
}

XbaseKind XbaseExpression::Kind() const {
  return root_ ? root_->kind : XbaseKind::Logical;
}

size_t XbaseExpression::Width() const {
  return root_ ? root_->width : 0;
}

XbaseValue XbaseExpression::Evaluate(const uint8_t* record) const {
  if (!root_) {
    XbaseValue v;
    v.logical = true;
    return v;
  }
  return Eval(*root_, record);
}

bool XbaseExpression::Test(const uint8_t* record) const {
  // Compile accepts a result of any kind; a text, date or number tests false, because logical
  // keeps its default there.
  return !root_ || Eval(*root_, record).logical;
}

void XbaseExpression::KeyInto(const uint8_t* record, char* out) const {
  // For an empty expression out is left as it was, so the caller cannot count on it being filled.
  if (!root_)
    return;
  if (root_->kind == XbaseKind::Logical)
    *out = Eval(*root_, record).logical ? 'T' : 'F';
  else if (root_->kind == XbaseKind::Text || root_->kind == XbaseKind::Date)
    WriteText(*root_, record, out);
}

std::string XbaseExpression::Key(const uint8_t* record) const {
  if (!root_)
    return {};
  XbaseValue v = Eval(*root_, record);
  if (v.kind == XbaseKind::Logical)
    return v.logical ? "T" : "F";
  // Fixes the length at the compiled width, whatever the length of the evaluated text, since keys
  // of one expression must be equally long.
  v.text.resize(root_->width, ' ');
  return v.text;
}

} // namespace qv
