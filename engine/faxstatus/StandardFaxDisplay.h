#pragma once
// The window of the standard fax status display: "Fax Status", a dialog without modality that
// shows the numbers of the call, the current page, the progress text, the elapsed time, the
// redial countdown and a page meter, with a Cancel button that aborts the session.
//
// Its values come from FaxStatusClocks (engine/components/FaxStatusTexts.h), which reads the fax
// component's public queries only. Each value label carries the object name of its field
// (fsPhoneNumber, fsRemoteID, fsStatusMsg, ...), so tests and style sheets can find it.
#include <QDialog>
#include <vector>

#include "engine/components/FaxStatusTexts.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace qv {

class TQvCustomAbstractFax;

class TStandardFaxDisplay : public QDialog {
 public:
  explicit TStandardFaxDisplay(QWidget* parent = nullptr);

  TQvCustomAbstractFax* Fax() const { return fax_; }
  void SetFax(TQvCustomAbstractFax* fax) { fax_ = fax; }

  // Puts the component's current values on the labels.
  void UpdateValues(TQvCustomAbstractFax& fax);
  // The Cancel button: aborts the session of the shown component.
  void CancelClick();

  // Sunken panels when on, flat ones when off.
  void SetCtl3D(bool on);
  // Centred on the screen (or left where it was made).
  void PlaceCentred(bool centred) { centred_ = centred; }

  QProgressBar* Meter() const { return meter_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QFrame* Panel(int left, int top, int width, int height);
  // A caption on the left and its value label, right-justified, named after the field.
  QLabel* Row(QFrame* panel, int top, const char* caption, const char* name,
              QLabel** captionLabel = nullptr);

  TQvCustomAbstractFax* fax_ = nullptr;
  FaxStatusClocks clocks_;
  bool centred_ = true;
  std::vector<QFrame*> panels_;
  QLabel* phoneNumber_ = nullptr;
  QLabel* faxFileName_ = nullptr;
  QLabel* coverFileName_ = nullptr;
  QLabel* totalPages_ = nullptr;
  QLabel* dialAttempt_ = nullptr;
  QLabel* remoteId_ = nullptr;
  QLabel* connectBps_ = nullptr;
  QLabel* resolution_ = nullptr;
  QLabel* width_ = nullptr;
  QLabel* errorControl_ = nullptr;
  QLabel* currentPage_ = nullptr;
  QLabel* pageLength_ = nullptr;
  QLabel* bytesTransferred_ = nullptr;
  QLabel* elapsedTime_ = nullptr;
  QLabel* statusMsg_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* meter_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

} // namespace qv
