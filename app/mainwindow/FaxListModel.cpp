/*
 * Supplies the cells of a fax list. The constructor notes each column's field and whether it is a
 * date; data() uses both to turn the stored text into what is drawn, and answers the archived role
 * for the whole row whatever the column.
 */
#include "app/mainwindow/FaxListModel.h"

namespace qv {

FaxListModel::FaxListModel(DbfTable& table, std::vector<TableColumn> columns,
                           const std::vector<DbfFieldDef>& design, QObject* parent)
    : TableModel(table, columns, parent) {
  for (const auto& c : columns) {
    fields_.push_back(c.Field);
    bool date = false;
    for (const auto& d : design)
      if (c.Field.compare(QString::fromStdString(d.name), Qt::CaseInsensitive) == 0)
        date = d.type == 'D';
    // Pushed once per column, so dateColumn_ and fields_ share the column index; a field missing
    // from design counts as no date.
    dateColumn_.push_back(date);
  }
}

int FaxListModel::ColumnOfField(const QString& field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].compare(field, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

bool FaxListModel::RowArchived(int row) const {
  return Text(row, QStringLiteral("ARCHIVED")) == QLatin1String("T");
}

QVariant FaxListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid())
    return {};
  if (role == kArchivedRole)
    return RowArchived(index.row());
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
    return {};
  const size_t col = static_cast<size_t>(index.column());
  QString text = Text(index.row(), fields_[col]);
  // "20240315" is shown as "2024-03-15"; a text of another length, such as an empty date, passes
  // through.
  if (dateColumn_[col] && text.size() == 8)
    return text.left(4) + '-' + text.mid(4, 2) + '-' + text.right(2);
  return PlainRemoteText(text);
}

QString PlainRemoteText(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control)
      c = QLatin1Char('?');
  return out;
}

} // namespace qv
