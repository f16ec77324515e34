/*
 * Runs one fax class check and turns its result into label texts and a found class for the caller.
 * CheckTheFaxClasses drives it: open the port, reset the modem, query it through
 * DetermineFaxClassSupport, choose a class, close the port. An open or query failure comes back as
 * a text for the status label and leaves FFoundClass at -1. The event loop is pumped between
 * steps, because the work runs on the user interface thread and new label texts would otherwise
 * not be painted.
 */
#include "app/modem/CheckFaxClassForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/modem/InputFreeWaits.h"
#include "app/modem/PortOpening.h"
#include "app/modem/WaitCursor.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/ComPort.h"

namespace qv {

namespace {

// The form's texts break lines with a carriage return, as the modem texts do.
QString ForDisplay(const std::string& s) {
  // Pairs are replaced first: "a\r\nb" becomes "a\nb". Replacing single returns first would turn
  // it into two line breaks.
  QString q = QString::fromStdString(s);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QChar('\r'), QChar('\n'));
  return q;
}

std::string Supported(bool on) {
  return on ? "Supported" : "Not Supported";
}

} // namespace

TCheckFaxClassForm::TCheckFaxClassForm(QWidget* parent)
    : ModemWorkForm(parent), label1_(new QLabel("Class 1 :", this)),
      label2_(new QLabel("Class 2 :", this)), label3_(new QLabel("Class 2.0 :", this)),
      status_(new QLabel("Testing Fax Classes...please wait.", this)) {
  setWindowTitle("Finding Fax Class...Please wait");
  status_->setWordWrap(true);
  // Room for about 56 average characters, so that the wrapped status texts do not end up in a
  // narrow column.
  status_->setMinimumWidth(QFontMetrics(status_->font()).averageCharWidth() * 56);
  auto* classes = new QVBoxLayout;
  classes->addWidget(label1_);
  classes->addWidget(label2_);
  classes->addWidget(label3_);
  LayOut("Fax Classes:", classes, status_);
}

void TCheckFaxClassForm::SetStatus(const std::string& text) {
  status_->setText(ForDisplay(text));
}

void TCheckFaxClassForm::ShowUnknown() {
  label1_->setText("Class 1   : unknown");
  label2_->setText("Class 2   : unknown");
  label3_->setText("Class 2.0 : unknown");
}

// The flags are cleared first and set only after the query has returned. An exception, a missing
// send component and an answer without any of the three classes therefore all end the same way: no
// flag set, and the text naming the port is returned.
std::string TCheckFaxClassForm::DetermineFaxClassSupport() {
  FClass1 = FClass2 = FClass20 = false;
  SetStatus("Querying modem Fax Class support...");
  InputFreeWaits::Pump();
  std::string outcome = "OK";
  try {
    const TFaxClassSet set = FSendFax ? FSendFax->ClassSupport() : 0;
    FClass1 = HasFaxClass(set, fcClass1);
    FClass2 = HasFaxClass(set, fcClass2);
    FClass20 = HasFaxClass(set, fcClass2_0);
  } catch (...) {
  }
  if (!FClass1 && !FClass2 && !FClass20)
    outcome =
        "Unable to determine Fax Class support from modem on Com " + std::to_string(FComNumber);
  SetStatus("");
  InputFreeWaits::Pump();
  return outcome;
}

void TCheckFaxClassForm::CheckTheFaxClasses() {
  FFoundClass = -1;
  FFoundClassName.clear();
  // An earlier run may have left the Class 2.0 label bold; the other labels mark a recommendation
  // in their text, which is rewritten anyway.
  QFont normal = label3_->font();
  normal.setBold(false);
  label3_->setFont(normal);
  {
    // Both objects last to the end of this block, so the wait cursor and the input block cover the
    // closing of the port too.
    const WaitCursor hourglass;
    const InputFreeWaits waits;
    SetStatus("Opening Com Port...please wait");
    InputFreeWaits::Pump();
    std::string errText;
    bool opened = false;
    // Without a port, opened stays false and errText empty: the form shows unknown classes and a
    // blank status.
    if (FComPort) {
      FComPort->SetComNumber(FComNumber);
      opened = OpenComPort(*FComPort, errText);
    }
    if (!opened) {
      SetStatus(errText);
      ShowUnknown();
    } else {
      ResetModem(*FComPort); // its outcome does not matter: the query says what the modem is
      const std::string outcome = DetermineFaxClassSupport();
      if (outcome != "OK") {
        SetStatus(outcome);
        ShowUnknown();
      } else {
        label3_->setText(QString::fromStdString("Class 2.0 : " + Supported(FClass20)));
        label2_->setText(QString::fromStdString("Class 2   : " + Supported(FClass2)));
        label1_->setText(QString::fromStdString("Class 1   : " + Supported(FClass1)));
        // The highest class wins: with Class 1 and Class 2 supported, FClass20 is false, FClass2
        // is true, and FFoundClass becomes 1.
        if (FClass20) {
          FFoundClass = 2;
          FFoundClassName = "Class 2.0";
          QFont bold = label3_->font();
          bold.setBold(true);
          label3_->setFont(bold);
        } else if (FClass2) {
          FFoundClass = 1;
          FFoundClassName = "Class 2";
          label2_->setText(label2_->text() + " (recommended)");
        } else {
          // Class 1 is certain here: an "OK" outcome needs at least one flag, and the other two
          // were false.
          FFoundClass = 0;
          FFoundClassName = "Class 1";
          label1_->setText(label1_->text() + " (recommended)");
        }
        InputFreeWaits::Pump();
        SetStatus("Try using the recommended Fax Class (" + FFoundClassName +
                  ") or auto detect. If you experience problems, try Class 1.\r\r(note: US "
                  "Robotics users should read the help section on troubleshooting)");
      }
    }
    QApplication::beep();
    // Reached on success and failure alike. An exception while closing is swallowed so that the
    // form still gets its final title.
    if (FComPort) {
      try {
        FComPort->SetOpen(false);
      } catch (...) {
      }
    }
    InputFreeWaits::Pump();
  }
  setWindowTitle("Check Fax Class");
}

} // namespace qv
