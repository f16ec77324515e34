#pragma once
// A read-only grid model over an open table: one row per visible record in the table's active
// order and query, one column per chosen field. Refresh() reads the rows again after the table
// changed. The phone book's grid and the main window's lists use it.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "xbase/DbfTable.h"

namespace qv {

struct TableColumn {
  QString Field;
  QString Title;
  int DisplayWidth; // in characters
};

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TableModel(DbfTable& table, std::vector<TableColumn> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  void Refresh();
  // The record number shown in a row (0 for none), and the row showing a record (-1 for none).
  uint32_t RecordOfRow(int row) const;
  int RowOfRecord(uint32_t recno) const;
  // The field's text in a row.
  QString Text(int row, const QString& field) const;

 private:
  DbfTable& table_;
  std::vector<TableColumn> columns_;
  std::vector<uint32_t> rows_;
};

} // namespace qv
