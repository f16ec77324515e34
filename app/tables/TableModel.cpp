/*
 * Presents table records to Qt views through a list of record numbers. Refresh walks the table
 * once and stores the numbers in order; the row and record lookups use that list, while cell text
 * is fetched from the table whenever a view asks. After a change to the table the list is stale
 * until Refresh runs again.
 */
#include "app/tables/TableModel.h"

#include "xbase/DbfFieldValue.h"

namespace qv {

// The table is held by reference and must outlive the model.
TableModel::TableModel(DbfTable& table, std::vector<TableColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)) {
  Refresh();
}

void TableModel::Refresh() {
  beginResetModel();
  rows_.clear();
  if (table_.IsOpen()) {
    // The walk moves the table's own current record, which other code relies on, so it is noted
    // here and restored afterwards.
    const bool had = table_.HasRecord();
    const uint32_t keep = table_.CurrentRecordNumber();
    // If the walk meets records 4, 1 and 9, row 1 shows record 1 and RowOfRecord(9) is 2.
    for (table_.First(); table_.HasRecord() && !table_.Eof(); table_.Next())
      rows_.push_back(table_.CurrentRecordNumber());
    if (had)
      table_.GotoRecord(keep);
    else
      table_.First();
  }
  endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
  // Qt asks for the children of a cell this way; a flat table has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// An unknown row or field, or a record without bytes, gives an empty text.
QString TableModel::Text(int row, const QString& field) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()))
    return {};
  const int f = table_.FieldIndex(field.toStdString());
  const uint8_t* rec = table_.RecordBytes(rows_[static_cast<size_t>(row)]);
  if (f < 0 || rec == nullptr)
    return {};
  const auto& def = table_.Fields()[static_cast<size_t>(f)];
  return QString::fromStdString(FieldText(def, rec + def.offset));
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole)
    return {};
  return Text(index.row(), columns_[static_cast<size_t>(index.column())].Field);
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (o == Qt::Horizontal && section >= 0 && section < static_cast<int>(columns_.size()))
    return columns_[static_cast<size_t>(section)].Title;
  return {};
}

uint32_t TableModel::RecordOfRow(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : 0;
}

int TableModel::RowOfRecord(uint32_t recno) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == recno)
      return static_cast<int>(i);
  return -1;
}

} // namespace qv
