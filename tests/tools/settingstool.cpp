// settingstool: the application's settings file from the command line, for the tests.
//
//   settingstool dump ROOT
//       every setting of ROOT/QV.INI (defaults for what it lacks) as Field=value, one a line, in
//       the order of the settings record, then Com1..Com6 of [Ports].
//   settingstool save ROOT [Field=value ...] [--pause-before-rename]
//       loads the settings, sets the fields given and saves them. With --pause-before-rename it
//       prints "PAUSED" once the new file is written and waits to be killed before renaming it.
//
// The exit status is 0 on success, 1 when saving failed (the reason on stderr), 2 for usage.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "platform/IniFile.h"

namespace {

using namespace qv;

struct Field {
  const char* name;
  std::string TFaxSettings::*text;
  int32_t TFaxSettings::*number;
  bool TFaxSettings::*flag;
};

const Field kFields[] = {
    {"UserName", &TFaxSettings::UserName, nullptr, nullptr},
    {"UserCompany", &TFaxSettings::UserCompany, nullptr, nullptr},
    {"UserFax", &TFaxSettings::UserFax, nullptr, nullptr},
    {"UserVoice", &TFaxSettings::UserVoice, nullptr, nullptr},
    {"DialPrefix", &TFaxSettings::DialPrefix, nullptr, nullptr},
    {"InitString", &TFaxSettings::InitString, nullptr, nullptr},
    {"DialAttempts", nullptr, &TFaxSettings::DialAttempts, nullptr},
    {"RetryWait", nullptr, &TFaxSettings::RetryWait, nullptr},
    {"ComPort", nullptr, &TFaxSettings::ComPort, nullptr},
    {"FaxClass", nullptr, &TFaxSettings::FaxClass, nullptr},
    {"ToneOrPulse", nullptr, &TFaxSettings::ToneOrPulse, nullptr},
    {"Timeout", nullptr, &TFaxSettings::Timeout, nullptr},
    {"BlindDial", nullptr, nullptr, &TFaxSettings::BlindDial},
    {"IgnoreBusy", nullptr, nullptr, &TFaxSettings::IgnoreBusy},
    {"Wav", &TFaxSettings::Wav, nullptr, nullptr},
    {"AnswerOnRing", nullptr, &TFaxSettings::AnswerOnRing, nullptr},
    {"MaximumBPS", nullptr, &TFaxSettings::MaximumBPS, nullptr},
};

int Usage() {
  std::fprintf(stderr, "usage:\n  settingstool dump ROOT\n"
                       "  settingstool save ROOT [Field=value ...] [--pause-before-rename]\n");
  return 2;
}

int Dump(const TFaxSettings& s) {
  for (const Field& f : kFields) {
    if (f.text)
      std::printf("%s=%s\n", f.name, (s.*f.text).c_str());
    else if (f.number)
      std::printf("%s=%d\n", f.name, static_cast<int>(s.*f.number));
    else
      std::printf("%s=%d\n", f.name, (s.*f.flag) ? 1 : 0);
  }
  for (size_t i = 0; i < s.PortDevices.size(); ++i)
    std::printf("Com%zu=%s\n", i + 1, s.PortDevices[i].c_str());
  return 0;
}

bool Assign(TFaxSettings& s, const std::string& assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos)
    return false;
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  for (const Field& f : kFields) {
    if (name != f.name)
      continue;
    if (f.text) {
      s.*f.text = value;
      return true;
    }
    int32_t n = 0;
    if (!ParseDecimalInt32(value, n))
      return false;
    if (f.number)
      s.*f.number = n;
    else
      s.*f.flag = n != 0;
    return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return Usage();
  const std::string verb = argv[1];
  setenv("QUORVELLE_HOME", argv[2], 1);
  TFaxSettings s = LoadSettingsFrom(GetIniFileName());
  if (verb == "dump" && argc == 3)
    return Dump(s);
  if (verb != "save")
    return Usage();
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pause-before-rename") == 0) {
      IniFile::SetBeforeCommitHook([] {
        std::printf("PAUSED\n");
        std::fflush(stdout);
        for (;;)
          pause();
      });
    } else if (!Assign(s, argv[i])) {
      return Usage();
    }
  }
  std::string errorText;
  if (SaveSettingsTo(GetIniFileName(), s, errorText) != 0) {
    std::fprintf(stderr, "settingstool: %s\n", errorText.c_str());
    return 1;
  }
  return 0;
}
