#include "app/controls/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace qv {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns,
                       QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setAccessibleName(QString(caption).remove('&'));
  auto* grid = new QGridLayout(this);
  const int count = static_cast<int>(items.size());
  const int cols = std::max(columns, 1);
  const int rows = (count + cols - 1) / cols;
  for (int i = 0; i < count; ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setAccessibleName(QString(items[i]).remove('&'));
    group_->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
    buttons_.push_back(b);
  }
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    UpdateTabStop();
    if (on)
      emit itemIndexChanged(id);
  });
  UpdateTabStop();
}

void RadioGroup::UpdateTabStop() {
  // One stop for the whole group, as in any dialog: the chosen button, or the first while none
  // is. The arrow keys reach the others.
  const int stop = std::max(ItemIndex(), 0);
  for (int i = 0; i < Count(); ++i)
    buttons_[static_cast<size_t>(i)]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

int RadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    buttons_[static_cast<size_t>(index)]->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; lift that for a moment to clear it.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_)
    b->setChecked(false);
  group_->setExclusive(true);
  UpdateTabStop();
}

} // namespace qv
