#pragma once
// RadioGroup: a framed group of radio buttons in columns, chosen by an item index, as the
// dialogs' "Port", "Fax class", "Tone or Pulse" and "Answer on ring" groups are.
//
//   auto* port = new RadioGroup("Port", {"Com&1", "Com&2", "Com&3", "Com&4", "Com&5", "Com&6"},
//                               2, this);
//   port->SetItemIndex(1);          // Com2; an index outside the list leaves none chosen
//   int i = port->ItemIndex();      // -1 while none is chosen
//
// The items fill the columns top to bottom, like the classic radio group. Tab enters the group
// at the chosen button and the arrow keys move the choice inside it; the group's caption is its
// accessible name, each button's text its own.
#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace qv {

class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, int columns,
             QWidget* parent = nullptr);

  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

 signals:
  void itemIndexChanged(int index);

 private:
  void UpdateTabStop();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};

} // namespace qv
