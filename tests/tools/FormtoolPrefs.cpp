/*
 * Runs the preferences, modem finder and fax class forms outside the main program. RunPrefsForm
 * shows a form modally and, when printing, presses OK by itself and writes the form's texts and
 * results to stdout. ShotPrefsForm instead fills or runs a form against ports that do not exist
 * and hands the widget to the caller. The modal path loads and edits the global qv::Settings,
 * while the other works with fixed values.
 */
#include "FormtoolPrefs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/modem/CheckFaxClassForm.h"
#include "app/modem/FindModemForm.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/ComPort.h"

namespace formtool {

namespace {

// A form with the port and send component it borrows.
struct ModemParts {
  // The port comes first so that it is destroyed after fax, which is given a pointer to it.
  qv::TQvComPort port;
  qv::TQvSendFax fax;
  ModemParts() { fax.SetComPort(&port); }
};

// The same as a child of the form it serves, so that it goes with the form.
struct ModemPartsOf : QObject {
  // Qt deletes child objects in the base class destructor, so the port and fax are still there
  // while the form's own destructor runs.
  explicit ModemPartsOf(QObject* form) : QObject(form) {}
  ModemParts parts;
};

// One line per field: line breaks shown as "\n".
std::string OneLine(const QString& s) {
  // Works on a copy because replace changes the string in place.
  return QString(s).replace('\n', "\\n").toStdString();
}

// Presses the button once it is visible and enabled.
void PressWhenShown(QPushButton* b) {
  // As a child of the button the timer goes with it, so the lambda cannot run on a deleted button.
  auto* timer = new QTimer(b);
  QObject::connect(timer, &QTimer::timeout, [b, timer] {
    if (b->isVisible() && b->isEnabled() && b->window()->isVisible()) {
      // Stopped before the click, because the click may run an event loop of its own in which the
      // timer would press again.
      timer->stop();
      b->click();
    }
  });
  timer->start(20);
}

// Keeps events flowing while it waits, since the form cannot progress otherwise; gives up with
// false after 60 seconds.
bool WaitVisible(QPushButton* b) {
  const QDeadlineTimer deadline(60000);
  while (!b->isVisible() && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return b->isVisible();
}

void PrintFinder(const qv::TFindModemForm& f) {
  for (int n = 1; n <= 6; ++n)
    std::cout << "Label" << n << ": " << OneLine(f.PortLabel(n)->text()) << "\t("
              << OneLine(f.DeviceLabel(n)->text()) << ")\n";
  std::cout << "Label7: " << OneLine(f.Label7()->text()) << "\n"
            << "FFoundPort: " << f.FFoundPort << "\n";
}

void PrintClassCheck(const qv::TCheckFaxClassForm& f) {
  std::cout << "Label1: " << OneLine(f.Label1()->text()) << "\n"
            << "Label2: " << OneLine(f.Label2()->text()) << "\n"
            << "Label3: " << OneLine(f.Label3()->text())
            << (f.Label3()->font().bold() ? "\t(bold)" : "") << "\n"
            << "Status: " << OneLine(f.Status()->text()) << "\n"
            << "FFoundClass: " << f.FFoundClass << "\n"
            << "FFoundClassName: " << f.FFoundClassName << "\n";
}

void PrintSettings(const qv::TFaxSettings& s) {
  std::cout << "Name: " << s.UserName << "\nCompany: " << s.UserCompany << "\nFax: " << s.UserFax
            << "\nVoice: " << s.UserVoice << "\nDialPrefix: " << s.DialPrefix
            << "\nInitString: " << s.InitString << "\nDialAttempts: " << s.DialAttempts
            << "\nRetryWait: " << s.RetryWait << "\nTimeout: " << s.Timeout
            << "\nComPort: " << s.ComPort << "\nFaxClass: " << s.FaxClass
            << "\nToneOrPulse: " << s.ToneOrPulse << "\nBlindDial: " << s.BlindDial
            << "\nIgnoreBusy: " << s.IgnoreBusy << "\nMaximumBPS: " << s.MaximumBPS
            << "\nAnswerOnRing: " << s.AnswerOnRing << "\nWav: " << s.Wav << "\n";
}

// Falls back to port 1 when the settings name no port.
int ComNumberToCheck() {
  const int n = qv::SettingsComNumber(qv::Settings);
  return n > 0 ? n : 1;
}

} // namespace

bool IsPrefsForm(const std::string& name) {
  return name == "preferences" || name == "findmodem" || name == "checkclass";
}

// Returns 0 once the form has been run, even if it was cancelled, and 2 for an unknown name.
int RunPrefsForm(const std::string& name, bool print) {
  qv::LoadSettings();
  // A message box would wait for a user; the hook prints its text and answers OK instead. Each
  // '\r' also becomes a shown line break, so "a\r\nb" prints as "a\n\nb".
  if (print)
    qv::SetMessageBoxHook([](const std::string& text, const std::string& caption, uint32_t) {
      std::cout << caption << ": " << OneLine(QString::fromStdString(text).replace('\r', '\n'))
                << "\n";
      return qv::kIdOk;
    });
  if (name == "preferences") {
    // As the main window does at a first start: no port chosen yet opens with the notice.
    const bool firstRun = qv::Settings.ComPort == -1;
    // The -1 is overwritten before the dialog opens, so firstRun has to carry the fact onwards.
    if (firstRun)
      qv::Settings.ComPort = 0;
    if (print) {
      // The dialog is created inside EditPreferences, out of reach from here. The zero timer fires
      // once an event loop runs and looks for it among the top-level widgets.
      QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<qv::TPreferences*>(w))
            PressWhenShown(d->OkButton());
      });
    }
    const bool accepted = qv::EditPreferences(firstRun);
    if (print) {
      std::cout << (accepted ? "Accepted" : "Cancelled") << "\n";
      PrintSettings(qv::Settings);
    }
    return 0;
  }
  // Declared before the forms below, so that it outlives them: they hold pointers into it.
  ModemParts parts;
  if (name == "findmodem") {
    qv::TFindModemForm f;
    f.FComPort = &parts.port;
    qv::CentreForm(f);
    // Must be armed before exec, which returns only when the form is closed; the timer ticks
    // inside its loop.
    if (print)
      PressWhenShown(f.OkButton());
    f.exec();
    if (print)
      PrintFinder(f);
    return 0;
  }
  if (name == "checkclass") {
    qv::TCheckFaxClassForm f;
    f.FComPort = &parts.port;
    f.FSendFax = &parts.fax;
    f.FComNumber = ComNumberToCheck();
    qv::CentreForm(f);
    if (print)
      PressWhenShown(f.OkButton());
    f.exec();
    if (print)
      PrintClassCheck(f);
    return 0;
  }
  return 2;
}

// The caller owns the returned widget. Null means an unknown name or an OK button that did not
// appear in time. The six port variables are replaced for the whole process and not restored.
std::unique_ptr<QWidget> ShotPrefsForm(const std::string& name) {
  // Ports that do not exist: the work ends at once, with the longest texts the forms show.
  for (int n = 1; n <= 6; ++n)
    ::setenv(("QUORVELLE_COM" + std::to_string(n)).c_str(),
             (qv::GetAppDir() + "ttyMissing" + std::to_string(n)).c_str(), 1);
  if (name == "preferences") {
    // A local object, so the picture does not depend on the user's saved settings and leaves them
    // alone.
    qv::TFaxSettings s;
    s.UserName = "Zoë Martin";
    s.UserCompany = "Martin & Fils";
    s.UserFax = "+33 1 23 45 67 89";
    s.UserVoice = "+33 1 23 45 67 80";
    s.DialPrefix = "9,";
    s.InitString = "X3";
    s.ComPort = 1;
    s.FaxClass = 0;
    s.Wav = "/usr/share/sounds/alsa/Front_Center.wav";
    // This form is returned without being shown, unlike the other two.
    auto d = std::make_unique<qv::TPreferences>();
    qv::FillSettingsControls(d->Controls(), s);
    return d;
  }
  std::unique_ptr<QWidget> w;
  QPushButton* ok = nullptr;
  if (name == "findmodem") {
    auto f = std::make_unique<qv::TFindModemForm>();
    // The form becomes the parent of the new object and deletes it, so nothing is freed here.
    f->FComPort = &(new ModemPartsOf(f.get()))->parts.port;
    // Fetched before the move, which leaves f empty; the button stays valid because the form
    // itself stays where it is.
    ok = f->OkButton();
    w = std::move(f);
  } else if (name == "checkclass") {
    auto f = std::make_unique<qv::TCheckFaxClassForm>();
    ModemParts& parts = (new ModemPartsOf(f.get()))->parts;
    f->FComPort = &parts.port;
    f->FSendFax = &parts.fax;
    f->FComNumber = 2;
    ok = f->OkButton();
    w = std::move(f);
  } else {
    return nullptr;
  }
  // show returns at once, unlike exec, and WaitVisible then drives the form's work until its OK
  // button appears. If that fails, w deletes the form on return.
  w->show();
  if (!WaitVisible(ok))
    return nullptr;
  return w;
}

} // namespace formtool
