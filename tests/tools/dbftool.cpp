// Drives the table layer from outside, for the tests: create, add, append, edit, delete, pack,
// dump and hold a DBF table. QV_XBASE_CRASH=<point> makes it SIGKILL itself at that write point.
//
//   dbftool create FILE NAME:TYPE:WIDTH[:DEC]...
//   dbftool add FILE [--shared] FIELD=VALUE...      one new record
//   dbftool append FILE COUNT [--shared]            COUNT generated records
//   dbftool edit FILE RECNO FIELD=VALUE...
//   dbftool delete FILE RECNO
//   dbftool pack FILE
//   dbftool dump FILE [--tag KEY] [--for COND] [--desc] [--query EXPR] [--all]
//   dbftool hold FILE exclusive|shared              holds the table until stdin ends
//
// dump prints one line per visible record: its number, '*' or ' ', and the field texts, tab
// separated. Exit status: 0 done, 1 usage, 2 the table refused (its text on stderr).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "xbase/CrashHook.h"
#include "xbase/DbfTable.h"

namespace {

using qv::DbfTable;

int Usage() {
  std::cerr << "usage: dbftool create|add|append|edit|delete|pack|dump|hold FILE ...\n";
  return 1;
}

int Refused(const DbfTable& t) {
  std::cerr << "dbftool: " << t.LastErrorText() << "\n";
  return 2;
}

bool SplitAssignment(const std::string& a, std::string& field, std::string& value) {
  const size_t eq = a.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  field = a.substr(0, eq);
  value = a.substr(eq + 1);
  return true;
}

int Create(const std::string& file, const std::vector<std::string>& specs) {
  std::vector<qv::DbfFieldDef> fields;
  for (const auto& s : specs) {
    qv::DbfFieldDef f;
    const size_t a = s.find(':');
    const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos || b != a + 2)
      return Usage();
    f.name = s.substr(0, a);
    f.type = s[a + 1];
    const size_t c = s.find(':', b + 1);
    f.width = static_cast<uint8_t>(std::atoi(s.substr(b + 1, c - b - 1).c_str()));
    if (c != std::string::npos)
      f.decimals = static_cast<uint8_t>(std::atoi(s.substr(c + 1).c_str()));
    fields.push_back(f);
  }
  std::string why;
  if (DbfTable::CreateTable(file, fields, why) != 0) {
    std::cerr << "dbftool: " << why << "\n";
    return 2;
  }
  return 0;
}

int SetAll(DbfTable& t, const std::vector<std::string>& assignments) {
  for (const auto& a : assignments) {
    std::string field, value;
    if (!SplitAssignment(a, field, value))
      return Usage();
    if (t.SetFieldText(field, value) != 0)
      return Refused(t);
  }
  return 0;
}

// A value of record n for a field of any kind, so generated records differ.
std::string Generated(const qv::DbfFieldDef& f, unsigned n) {
  switch (f.type) {
  case 'D':
    return n % 7 == 0 ? "" : std::to_string(20200101 + (n % 28));
  case 'L':
    return n % 3 == 0 ? "T" : "F";
  case 'N':
    return std::to_string(n % 100);
  default: {
    std::string s = "Rec " + std::to_string(n) + " Ünïcode";
    return s.substr(0, f.width);
  }
  }
}

int Dump(DbfTable& t, const std::vector<std::string>& opts) {
  std::string key, cond, query;
  bool desc = false, all = false;
  for (size_t i = 0; i < opts.size(); ++i) {
    const std::string& o = opts[i];
    if ((o == "--tag" || o == "--for" || o == "--query") && i + 1 < opts.size()) {
      (o == "--tag" ? key : o == "--for" ? cond : query) = opts[++i];
    } else if (o == "--desc") {
      desc = true;
    } else if (o == "--all") {
      all = true;
    } else {
      return Usage();
    }
  }
  t.SetHideDeleted(!all);
  if (t.SetQuery(query) != 0)
    return Refused(t);
  if (!key.empty() && t.CreateIndexTag("DUMP", key, desc, cond) != 0)
    return Refused(t);
  for (t.First(); t.HasRecord() && !t.Eof(); t.Next()) {
    std::cout << t.CurrentRecordNumber() << '\t' << (t.IsDeleted() ? '*' : ' ');
    for (const auto& f : t.Fields())
      std::cout << '\t' << t.FieldText(f.name);
    std::cout << '\n';
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (const char* point = std::getenv("QV_XBASE_CRASH")) {
    const std::string wanted = point;
    qv::SetCrashHook([wanted](const std::string& at) {
      if (at == wanted)
        ::kill(::getpid(), SIGKILL);
    });
  }
  if (argc < 3)
    return Usage();
  const std::string cmd = argv[1];
  const std::string file = argv[2];
  std::vector<std::string> rest(argv + 3, argv + argc);
  if (cmd == "create")
    return Create(file, rest);

  bool shared = false;
  for (auto it = rest.begin(); it != rest.end();)
    if (*it == "--shared") {
      shared = true;
      it = rest.erase(it);
    } else {
      ++it;
    }
  DbfTable::Mode mode = shared ? DbfTable::Mode::kShared : DbfTable::Mode::kExclusive;
  if (cmd == "hold") {
    if (rest.size() != 1 || (rest[0] != "exclusive" && rest[0] != "shared"))
      return Usage();
    mode = rest[0] == "shared" ? DbfTable::Mode::kShared : DbfTable::Mode::kExclusive;
  }
  DbfTable t;
  if (t.Open(file, mode) != 0)
    return Refused(t);

  if (cmd == "hold") {
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  if (cmd == "add") {
    if (t.Append() != 0)
      return Refused(t);
    if (const int rc = SetAll(t, rest))
      return rc;
    return t.Post() == 0 ? 0 : Refused(t);
  }
  if (cmd == "append") {
    if (rest.size() != 1)
      return Usage();
    const unsigned count = static_cast<unsigned>(std::strtoul(rest[0].c_str(), nullptr, 10));
    for (unsigned n = 1; n <= count; ++n) {
      if (t.Append() != 0)
        return Refused(t);
      const unsigned serial = t.RecordCount() + 1;
      for (const auto& f : t.Fields())
        if (t.SetFieldText(f.name, Generated(f, serial)) != 0)
          return Refused(t);
      if (t.Post() != 0)
        return Refused(t);
    }
    return 0;
  }
  if (cmd == "edit" || cmd == "delete") {
    if (rest.empty())
      return Usage();
    const auto recno = static_cast<uint32_t>(std::strtoul(rest[0].c_str(), nullptr, 10));
    if (t.GotoRecord(recno) != 0)
      return Refused(t);
    if (cmd == "delete")
      return t.Delete() == 0 ? 0 : Refused(t);
    if (t.Edit() != 0)
      return Refused(t);
    if (const int rc = SetAll(t, std::vector<std::string>(rest.begin() + 1, rest.end())))
      return rc;
    return t.Post() == 0 ? 0 : Refused(t);
  }
  if (cmd == "pack")
    return t.PackTable() == 0 ? 0 : Refused(t);
  if (cmd == "dump")
    return Dump(t, rest);
  return Usage();
}
