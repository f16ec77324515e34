// The modem finder and the fax class check against real peers on pseudo-terminals: the Class 1
// soft modem and the Class 2 simulator (each its own program), a silent line, a line another
// process holds, and missing devices.
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "SoftModemProcess.h"
#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/modem/CheckFaxClassForm.h"
#include "app/modem/FindModemForm.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/ComPort.h"
#include "tests/app/AppHome.h"
#include "tests/app/modem/ModemPeers.h"

namespace {

using apptest::AppHome;
using apptest::HeldPty;
using apptest::ModemProgram;
using apptest::SilentPty;
using qv::TCheckFaxClassForm;
using qv::TFindModemForm;

// Runs the modem finder and the fax class check over Com numbers mapped to test devices, and reads
// the outcome from their labels and result fields. A test starts its peers, maps the numbers,
// lends the form a port (and a send component for the class check) and shows it; the work is over
// when the form's Ok button becomes visible. The last test goes through the preferences dialog
// instead, with a timer that presses Ok and a hook that answers Yes. Settings, the mappings and
// the hook are process-wide, so the fixture clears them after each test.
std::string Text(const QLabel* l) {
  return l->text().toStdString();
}

// The class check with the port and send component a dialog lends it.
struct ClassCheck {
  explicit ClassCheck(int comNumber) {
    fax.SetComPort(&port);
    form.FComPort = &port;
    form.FSendFax = &fax;
    form.FComNumber = comNumber;
  }
  // Members are destroyed in reverse order, so the form goes first, then the send component, then
  // the port. The form points to both others and the component to the port, so this order must
  // stay.
  qv::TQvComPort port;
  qv::TQvSendFax fax;
  TCheckFaxClassForm form;
};

class ModemForms : public ::testing::Test {
 protected:
  void SetUp() override { qv::Settings = qv::TFaxSettings(); }
  void TearDown() override {
    // The mappings live in the environment of the whole test process; one left behind would lead a
    // later test to a device that is gone.
    for (int n = 1; n <= 6; ++n)
      unsetenv(("QUORVELLE_COM" + std::to_string(n)).c_str());
    qv::Settings = qv::TFaxSettings();
    qv::SetMessageBoxHook({});
  }
  void SetCom(int n, const std::string& device) {
    // The last argument makes a new mapping replace an earlier one, so a test can map every port
    // first and then change a single one.
    setenv(("QUORVELLE_COM" + std::to_string(n)).c_str(), device.c_str(), 1);
  }
  // Shows the form and waits until its work is over (its "Ok" shows).
  template <typename Form> void RunShown(Form& f) {
    f.show();
    // Waiting with qWaitFor keeps the event loop running, which the form needs to get on with its
    // work; the limit is 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.OkButton()->isVisible(); }, 30000));
  }

  AppHome home_;
};

TEST_F(ModemForms, TheFinderProbesEveryPortAndSuggestsTheFirstModem) {
  ModemProgram modem2("softmodem", home_.Dir().File("rx2.tif"));
  ModemProgram modem4("softmodem", home_.Dir().File("rx4.tif"));
  SilentPty silent;
  HeldPty held;
  ASSERT_FALSE(modem2.Slave().empty());
  ASSERT_FALSE(modem4.Slave().empty());
  ASSERT_TRUE(held.Held());
  SetCom(1, silent.Slave());
  SetCom(2, modem2.Slave());
  SetCom(3, held.Slave());
  SetCom(4, modem4.Slave());
  // This path in the test's own folder is never created, so the port counts as missing.
  SetCom(5, home_.Dir().File("ttyGone5"));
  SetCom(6, home_.Dir().File("ttyGone6"));

  qv::TQvComPort port;
  TFindModemForm f;
  f.FComPort = &port;
  EXPECT_EQ(f.windowTitle(), "Finding Modem...Please wait");
  EXPECT_EQ(Text(f.Label7()), "Testing Communications ports...please wait.");
  RunShown(f);
  const char* want[] = {"Com 1: Unknown",
                        "Com 2: MODEM",
                        "Com 3: Port is already open (could be modem)",
                        "Com 4: MODEM",
                        "Com 5: Port does not exist",
                        "Com 6: Port does not exist"};
  // PortLabel counts from 1 like the Com numbers, while the array starts at 0: Com 3 is compared
  // with want[2].
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(Text(f.PortLabel(n)), want[n - 1]);
  EXPECT_EQ(Text(f.DeviceLabel(2)), modem2.Slave());
  EXPECT_EQ(Text(f.Label7()),
            "A modem was found on Com Port 2. We suggest setting the Port as Com 2.");
  // Com 4 has a modem too, and its label says so, but the suggestion stays with the lowest port
  // that answered, Com 2.
  EXPECT_EQ(f.FFoundPort, 2);
  EXPECT_EQ(f.windowTitle(), "Find Modem");
  EXPECT_FALSE(port.Open());

  // Activating the form again does not probe again; only a new showing does.
  f.PortLabel(1)->setText("seen");
  QApplication::setActiveWindow(&f);
  QEvent activate(QEvent::WindowActivate);
  // The event is also sent by hand, so the form gets an activation even if the platform delivers
  // none.
  QApplication::sendEvent(&f, &activate);
  QTest::qWait(50);
  EXPECT_EQ(Text(f.PortLabel(1)), "seen");
  EXPECT_TRUE(f.OkButton()->isVisible());
  f.OkButton()->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(ModemForms, NoModemFoundTextsSayWhetherAPortWasInUse) {
  HeldPty held;
  ASSERT_TRUE(held.Held());
  struct Case {
    bool withHeldPort;
    const char* result;
  } cases[] = {
      {true, "No modem found. Please make sure that all communication programs (internet, AOL, "
             "etc) are closed, and then try again. If you know which Com port your modem uses, "
             "you can also just set the Port to that setting"},
      {false, "No modem found. If you know which Com port your modem uses, you can also just "
              "set the Port to that setting"},
  };
  for (const Case& k : cases) {
    // Every port is missing at first. In the first case Com 5 is then mapped to the held line, and
    // that single port in use is enough to bring the longer text about closing other programs.
    for (int n = 1; n <= 6; ++n)
      SetCom(n, home_.Dir().File("ttyGone" + std::to_string(n)));
    if (k.withHeldPort)
      SetCom(5, held.Slave());
    qv::TQvComPort port;
    TFindModemForm f;
    f.FComPort = &port;
    RunShown(f);
    EXPECT_EQ(Text(f.Label7()), k.result);
    EXPECT_EQ(f.FFoundPort, -1);
  }
}

TEST_F(ModemForms, TheClassCheckRecommendsTheBestClassOfEachModem) {
  struct Case {
    const char* program;
    const char *label1, *label2, *label3;
    bool bold;
    // The class found, counted from 0 in the order of the three labels: 0 is Class 1 and 2 is
    // Class 2.0. The test below expects -1 when nothing could be determined.
    int found;
    const char* name;
  } cases[] = {
      {"softmodem", "Class 1   : Supported (recommended)", "Class 2   : Not Supported",
       "Class 2.0 : Not Supported", false, 0, "Class 1"},
      {"class2modem", "Class 1   : Supported", "Class 2   : Supported", "Class 2.0 : Supported",
       true, 2, "Class 2.0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    ModemProgram modem(k.program, home_.Dir().File(std::string(k.program) + ".tif"));
    ASSERT_FALSE(modem.Slave().empty());
    SetCom(3, modem.Slave());
    // Each modem gets a new port, component and form, so no result of the previous case can carry
    // over.
    ClassCheck check(3);
    TCheckFaxClassForm& f = check.form;
    qv::TQvComPort& port = check.port;
    EXPECT_EQ(f.windowTitle(), "Finding Fax Class...Please wait");
    RunShown(f);
    EXPECT_EQ(Text(f.Label1()), k.label1);
    EXPECT_EQ(Text(f.Label2()), k.label2);
    EXPECT_EQ(Text(f.Label3()), k.label3);
    // The soft modem's Class 2.0 line stays in normal weight because that class is not supported
    // there; for the simulator it is the recommended one and is bold.
    EXPECT_EQ(f.Label3()->font().bold(), k.bold);
    EXPECT_EQ(f.FFoundClass, k.found);
    EXPECT_EQ(f.FFoundClassName, k.name);
    EXPECT_EQ(Text(f.Status()), "Try using the recommended Fax Class (" + std::string(k.name) +
                                    ") or auto detect. If you experience problems, try Class "
                                    "1.\n\n(note: US Robotics users should read the help "
                                    "section on troubleshooting)");
    EXPECT_EQ(f.windowTitle(), "Check Fax Class");
    // The port is closed again: a second opening succeeds.
    EXPECT_FALSE(port.Open());
    port.SetDevicePath(modem.Slave());
    // The path is set by hand here, so this opening tests the line itself and not the Com mapping;
    // a line still held by the check would make it fail.
    EXPECT_NO_THROW(port.SetOpen(true));
    port.SetOpen(false);
  }
}

TEST_F(ModemForms, TheClassCheckOnASilentOrMissingPortKnowsNothing) {
  SilentPty silent;
  struct Case {
    const char* what;
    std::string device;
    std::string status;
  } cases[] = {
      {"silent", silent.Slave(), "Unable to determine Fax Class support from modem on Com 2"},
      {"missing", home_.Dir().File("ttyGone"),
       "Unable to open the specified communications port ( Com2 )\nDevice: " +
           home_.Dir().File("ttyGone")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetCom(2, k.device);
    ClassCheck check(2);
    TCheckFaxClassForm& f = check.form;
    qv::TQvComPort& port = check.port;
    RunShown(f);
    EXPECT_EQ(Text(f.Label1()), "Class 1   : unknown");
    EXPECT_EQ(Text(f.Label2()), "Class 2   : unknown");
    EXPECT_EQ(Text(f.Label3()), "Class 2.0 : unknown");
    EXPECT_EQ(Text(f.Status()), k.status);
    EXPECT_EQ(f.FFoundClass, -1);
    EXPECT_EQ(f.FFoundClassName, "");
    EXPECT_FALSE(port.Open());
  }
}

// From the preferences: the finder's port is offered and taken on Yes, the class check's class
// likewise, and the dialog's port leaves its trace in the program folder.
TEST_F(ModemForms, ThePreferencesTakeWhatTheFormsFoundOnYes) {
  ModemProgram modem("softmodem", home_.Dir().File("rx.tif"));
  ASSERT_FALSE(modem.Slave().empty());
  for (int n = 1; n <= 6; ++n)
    SetCom(n, home_.Dir().File("ttyGone" + std::to_string(n)));
  // Com 2 replaces its missing path, which makes it the only port where the finder can find a
  // modem.
  SetCom(2, modem.Slave());
  std::vector<std::string> asked;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t) {
    asked.push_back(caption + ": " + text);
    return qv::kIdYes;
  });
  std::filesystem::create_directories(home_.Home());
  qv::TPreferences prefs;
  qv::FillSettingsControls(prefs.Controls(), qv::Settings);
  prefs.show();
  auto pressOkWhenDone = [] {
    // The timer is created on the heap because it has to go on running after this lambda returns,
    // while the form is open.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // The preferences dialog is a top-level window as well; it is skipped so that only the two
        // probing forms have their Ok pressed.
        if (!qobject_cast<TFindModemForm*>(w) && !qobject_cast<TCheckFaxClassForm*>(w))
          continue;
        for (auto* b : w->findChildren<QPushButton*>())
          if (w->isVisible() && b->text() == "Ok" && b->isVisible()) {
            // The timer is the sender of the running slot, so its deletion is put off until
            // control is back in the event loop. It also ends the timer's work after one form, so
            // each form needs a new one.
            timer->deleteLater();
            b->click();
            return;
          }
      }
    });
    timer->start(20);
  };
  // The timer has to be started before the button handler, since the form is shown and finished
  // within that call.
  pressOkWhenDone();
  prefs.FindModemButtonClick();
  // Items count from 0, so Com 2 is item 1.
  EXPECT_EQ(prefs.Controls().ComPort->ItemIndex(), 1);
  EXPECT_EQ(prefs.QvComPort1().ComNumber(), 1) << "the port number is set back";
  pressOkWhenDone();
  prefs.CheckFaxClassButtonClick();
  // The form reports Class 1 as 0, but in this group it is item 1, so the number found is not the
  // item index.
  EXPECT_EQ(prefs.Controls().FaxClass->ItemIndex(), 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Com Port: Set Com Port to Com 2");
  EXPECT_EQ(asked[1], "Fax Class: Set fax class as Class 1 ?");
  EXPECT_TRUE(std::filesystem::exists(qv::GetAppDir() + "KPW2.TRC"));
  EXPECT_TRUE(std::filesystem::exists(qv::GetAppDir() + "KPW2.LOG"));
  EXPECT_FALSE(std::filesystem::exists("KPW2.TRC")) << "nothing in the current folder";
  prefs.reject();
}

} // namespace
