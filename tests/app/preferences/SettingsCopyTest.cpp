// The copy between the settings and a dialog's controls: which item a stored value selects, a
// full round trip, and what a number field that holds no integer does in either mode.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include <gtest/gtest.h>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/preferences/SettingsCopy.h"
#include "app/settings/FaxSettings.h"

namespace {

using qv::BadNumber;
using qv::RadioGroup;
using qv::SettingsControls;
using qv::TFaxSettings;

// Every control the copy knows, as the Preferences dialog has them.
struct Form {
  // The parent owns every control created below and deletes them with the form. The pointers in c
  // own nothing and are valid only while the form lives.
  QWidget parent;
  SettingsControls c;
  Form() {
    // The label becomes the accessible name, which is also the text that number errors begin with,
    // as in "Dial attempts: 'x' is not a valid integer value".
    auto edit = [this](const char* label) {
      auto* e = new QLineEdit(&parent);
      e->setAccessibleName(label);
      return e;
    };
    c.TransferRate = new QComboBox(&parent);
    // The order fixes the indexes the tests expect: 9600, the fallback rate, is item 3 and 14400
    // is item 5.
    c.TransferRate->addItems({"2400", "4800", "7200", "9600", "12000", "14400"});
    c.WaveFileEdit = edit("Select &WAV File to play when receiving a fax:");
    c.AnswerOnRing = new RadioGroup("Answer on ring", {"1", "2", "3"}, 3, &parent);
    c.FaxNumber = edit("Your &fax number (Station ID#)");
    c.Voicenumber = edit("Your &voice number");
    c.Name = edit("Your &name");
    c.Company = edit("Your &company");
    c.DialPrefix = edit("&Dial prefix:");
    c.ModemInit = edit("&Modem initialization string:");
    c.DialAttempts = edit("Dial attempts");
    c.RetryWait = edit("Seconds before retry");
    c.TimeOut = edit("Seconds before timeout");
    c.ComPort =
        new RadioGroup("Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 2, &parent);
    c.FaxClass = new RadioGroup("Fax &class", {"auto detect", "class 1", "class 2", "class 2.0"}, 1,
                                &parent);
    c.CheckBlindDial = new QCheckBox("Blind Dial", &parent);
    c.CheckIgnoreBusy = new QCheckBox("Ignore Busy Signal", &parent);
    c.ToneOrPulse = new RadioGroup("Tone or Pulse", {"Tone", "Pulse"}, 1, &parent);
  }
};

// The common starting point of the later tests. Their "kept" numbers come from here: 5 attempts,
// 30 seconds before retry and 90 before timeout. The accented name also checks that UTF-8 text
// survives the trip through the controls.
TFaxSettings Filled() {
  TFaxSettings s;
  s.UserName = "Zoë Martin";
  s.UserCompany = "Smith & Co";
  s.UserFax = "+33 1 23 45 67 89";
  s.UserVoice = "+33 1 23 45 67 80";
  s.DialPrefix = "9,";
  s.InitString = "ATX3";
  s.DialAttempts = 5;
  s.RetryWait = 30;
  s.Timeout = 90;
  s.ComPort = 3;
  s.FaxClass = 2;
  s.ToneOrPulse = 1;
  s.BlindDial = true;
  s.IgnoreBusy = true;
  s.Wav = "/home/ann/ring.WAV";
  s.AnswerOnRing = 2;
  s.MaximumBPS = 14400;
  return s;
}

TEST(SettingsCopy, StoredValuesSelectTheirItemsAndOutsideValuesTheDefault) {
  // Each row gives five stored values, then the items they must select. In the first row ring 3
  // selects item 2 and 12000 selects item 4. A value outside its list selects item 0, except the
  // rate, which falls back to item 3.
  struct Case {
    const char* what;
    int32_t ring, bps, port, cls, tone;
    int ringItem, rateItem, portItem, classItem, toneItem;
  } cases[] = {
      {"in their lists", 3, 12000, 5, 3, 1, 2, 4, 5, 3, 1},
      {"first items", 1, 2400, 0, 0, 0, 0, 0, 0, 0, 0},
      {"never chosen and unknown", 0, 19200, -1, -1, -1, 0, 3, 0, 0, 0},
      {"past the lists", 4, 0, 6, 4, 2, 0, 3, 0, 0, 0},
      {"far outside", -7, -9600, 1000, 99, 7, 0, 3, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Form f;
    TFaxSettings s;
    s.AnswerOnRing = k.ring;
    s.MaximumBPS = k.bps;
    s.ComPort = k.port;
    s.FaxClass = k.cls;
    s.ToneOrPulse = k.tone;
    qv::FillSettingsControls(f.c, s);
    EXPECT_EQ(f.c.AnswerOnRing->ItemIndex(), k.ringItem);
    EXPECT_EQ(f.c.TransferRate->currentIndex(), k.rateItem);
    EXPECT_EQ(f.c.ComPort->ItemIndex(), k.portItem);
    EXPECT_EQ(f.c.FaxClass->ItemIndex(), k.classItem);
    EXPECT_EQ(f.c.ToneOrPulse->ItemIndex(), k.toneItem);
    // Taken back, each is a valid value of its list.
    TFaxSettings back = s;
    ASSERT_TRUE(qv::TakeSettingsControls(f.c, back, BadNumber::kRefuse));
    // Rings are stored from 1, so the item index goes back with 1 added: a stored 4 selects item 0
    // and returns as 1.
    EXPECT_EQ(back.AnswerOnRing, k.ringItem + 1);
    EXPECT_EQ(back.ComPort, k.portItem);
    EXPECT_EQ(back.FaxClass, k.classItem);
    EXPECT_EQ(back.ToneOrPulse, k.toneItem);
    // In this table item 3 is selected only by fallback, so those rows come back as 9600 whatever
    // was stored. The other rows return their own rate.
    EXPECT_EQ(back.MaximumBPS, k.rateItem == 3 ? 9600 : k.bps);
  }
}

TEST(SettingsCopy, EveryFieldGoesThereAndBack) {
  Form f;
  const TFaxSettings s = Filled();
  qv::FillSettingsControls(f.c, s);
  EXPECT_EQ(f.c.Name->text().toStdString(), "Zoë Martin");
  EXPECT_EQ(f.c.TimeOut->text(), "90");
  EXPECT_EQ(f.c.ComPort->ItemIndex(), 3);
  EXPECT_EQ(f.c.TransferRate->currentText(), "14400");
  EXPECT_TRUE(f.c.CheckIgnoreBusy->isChecked());

  TFaxSettings back; // defaults everywhere: each field must be written
  // Port devices have no control in the form. This value differs from the default, so the last
  // check would notice if the copy reset the table.
  back.PortDevices[0] = "/dev/ttyACM0";
  ASSERT_TRUE(qv::TakeSettingsControls(f.c, back, BadNumber::kRefuse));
  // The expected result is the source settings with the one field that has no control replaced, so
  // every other field must match what was put into the form.
  TFaxSettings want = s;
  want.PortDevices = back.PortDevices; // not a control: left as it was
  EXPECT_EQ(back.UserName, want.UserName);
  EXPECT_EQ(back.UserCompany, want.UserCompany);
  EXPECT_EQ(back.UserFax, want.UserFax);
  EXPECT_EQ(back.UserVoice, want.UserVoice);
  EXPECT_EQ(back.DialPrefix, want.DialPrefix);
  EXPECT_EQ(back.InitString, want.InitString);
  EXPECT_EQ(back.DialAttempts, want.DialAttempts);
  EXPECT_EQ(back.RetryWait, want.RetryWait);
  EXPECT_EQ(back.Timeout, want.Timeout);
  EXPECT_EQ(back.ComPort, want.ComPort);
  EXPECT_EQ(back.FaxClass, want.FaxClass);
  EXPECT_EQ(back.ToneOrPulse, want.ToneOrPulse);
  EXPECT_EQ(back.BlindDial, want.BlindDial);
  EXPECT_EQ(back.IgnoreBusy, want.IgnoreBusy);
  EXPECT_EQ(back.Wav, want.Wav);
  EXPECT_EQ(back.AnswerOnRing, want.AnswerOnRing);
  EXPECT_EQ(back.MaximumBPS, want.MaximumBPS);
  EXPECT_EQ(back.PortDevices[0], "/dev/ttyACM0");
}

// A dialog without some of the controls (the send dialog) leaves those settings alone.
TEST(SettingsCopy, MissingControlsLeaveTheirSettings) {
  Form f;
  // Only three controls are handed over. The form still has the others, but neither the fill nor
  // the take can reach them through this structure.
  SettingsControls some;
  some.Name = f.c.Name;
  some.DialAttempts = f.c.DialAttempts;
  some.ComPort = f.c.ComPort;
  const TFaxSettings s = Filled();
  qv::FillSettingsControls(some, s);
  f.c.Name->setText("Bernd");
  f.c.ComPort->SetItemIndex(5);
  TFaxSettings back = s;
  // These two differ from the source settings and appear nowhere in the form, so they survive only
  // if the copy skips settings that have no control.
  back.UserCompany = "kept";
  back.Wav.clear();
  ASSERT_TRUE(qv::TakeSettingsControls(some, back, BadNumber::kRefuse));
  EXPECT_EQ(back.UserName, "Bernd");
  EXPECT_EQ(back.ComPort, 5);
  EXPECT_EQ(back.UserCompany, "kept");
  EXPECT_EQ(back.Wav, "");
  // The form's rate list was never filled and still shows its first item, 2400. Reading it by
  // mistake would change this value.
  EXPECT_EQ(back.MaximumBPS, 14400);
}

TEST(SettingsCopy, ANumberFieldThatHoldsNoIntegerTakesNothingOrKeepsItsOldValue) {
  // The last three columns are the results when old values are kept. In the first row "x" leaves
  // attempts at 5, while 45 and 120 are taken. "9999999999" is all digits but does not fit in 32
  // bits. In the last row all three are bad, and only the first is named.
  struct Case {
    const char *attempts, *retry, *timeout;
    const char* named; // first bad field, as its label reads
    int32_t keptAttempts, keptRetry, keptTimeout;
  } cases[] = {
      {"x", "45", "120", "Dial attempts: 'x' is not a valid integer value", 5, 45, 120},
      {"7", "", "120", "Seconds before retry: '' is not a valid integer value", 7, 30, 120},
      {"7", "45", "1.5", "Seconds before timeout: '1.5' is not a valid integer value", 7, 45, 90},
      {"7", "45", "9999999999", "Seconds before timeout: '9999999999' is not a valid integer value",
       7, 45, 90},
      {"x", "y", "z", "Dial attempts: 'x' is not a valid integer value", 5, 30, 90},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.named);
    Form f;
    const TFaxSettings s = Filled();
    qv::FillSettingsControls(f.c, s);
    // A valid edit beside the bad number, which tells the two modes apart: refusing drops it,
    // keeping old values takes it.
    f.c.Name->setText("changed");
    f.c.DialAttempts->setText(k.attempts);
    f.c.RetryWait->setText(k.retry);
    f.c.TimeOut->setText(k.timeout);

    qv::SettingsNumberError bad;
    // The check can be called on its own, before anything is taken, and reports the first bad
    // field in the order attempts, retry, timeout.
    EXPECT_FALSE(qv::CheckSettingsNumbers(f.c, bad));
    EXPECT_EQ(bad.text, k.named);

    TFaxSettings refused = s;
    EXPECT_FALSE(qv::TakeSettingsControls(f.c, refused, BadNumber::kRefuse));
    EXPECT_EQ(refused.UserName, s.UserName) << "nothing is taken, not even the fields before";
    EXPECT_EQ(refused.DialAttempts, s.DialAttempts);
    EXPECT_EQ(refused.Timeout, s.Timeout);

    // A new copy of the original settings, so the second mode does not build on the result of the
    // first.
    TFaxSettings kept = s;
    // This mode succeeds despite bad numbers. Each number is judged separately: a bad one keeps
    // its old value and the good ones beside it are still taken.
    EXPECT_TRUE(qv::TakeSettingsControls(f.c, kept, BadNumber::kKeepOld));
    EXPECT_EQ(kept.UserName, "changed");
    EXPECT_EQ(kept.DialAttempts, k.keptAttempts);
    EXPECT_EQ(kept.RetryWait, k.keptRetry);
    EXPECT_EQ(kept.Timeout, k.keptTimeout);
  }
}

TEST(SettingsCopy, TheErrorBoxNamesTheFieldAndTheFocusGoesThere) {
  Form f;
  f.parent.show();
  qv::FillSettingsControls(f.c, Filled());
  // The second character is the letter o, not a zero, so the text looks like 60 but is no integer.
  f.c.RetryWait->setText("6o");
  // Focus starts on another field, away from the one the error is about.
  f.c.Name->setFocus();
  std::string shown, caption;
  qv::SetMessageBoxHook([&](const std::string& t, const std::string& c, uint32_t) {
    shown = t;
    caption = c;
    return qv::kIdOk;
  });
  qv::SettingsNumberError bad;
  ASSERT_FALSE(qv::CheckSettingsNumbers(f.c, bad));
  qv::ShowSettingsNumberError(bad);
  // Removed as soon as the box has been shown, because the hook refers to local variables of this
  // test.
  qv::SetMessageBoxHook({});
  EXPECT_EQ(shown, "Seconds before retry: '6o' is not a valid integer value");
  EXPECT_EQ(caption, "Error");
  EXPECT_EQ(bad.field, f.c.RetryWait);
  // The whole bad text is selected, so the user's next keystroke replaces it.
  EXPECT_EQ(f.c.RetryWait->selectedText(), "6o");
}

TEST(SettingsCopy, NumberTexts) {
  // Spaces around a number are allowed, but not inside it. A sign and leading zeros are accepted,
  // hexadecimal is not. Both 32-bit limits pass and 2147483648, one above the upper limit, fails.
  // The lowest value is written as a subtraction because its digits alone do not fit in an int.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"3", true, 3},
      {" 60 ", true, 60},
      {"+7", true, 7},
      {"-1", true, -1},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"3x", false, 0},
  };
  for (const Case& k : cases) {
    int32_t v = 0;
    EXPECT_EQ(qv::ParseSettingsNumber(k.text, v), k.ok) << k.text;
    // The value is compared only after a successful parse. What a failed one leaves in v is not
    // part of this test.
    if (k.ok) {
      EXPECT_EQ(v, k.value) << k.text;
    }
  }
}

} // namespace
