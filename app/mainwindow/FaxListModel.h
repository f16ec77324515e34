#pragma once
// The model under one of the main window's fax lists: the table's rows as TableModel reads them,
// dates shown as "yyyy-MM-dd", remote text (a sender's station ID) shown plainly with control
// characters as "?", and each row's archived mark for the cell drawing.
#include "app/tables/TableModel.h"

namespace qv {

class FaxListModel : public TableModel {
  Q_OBJECT
 public:
  // The role whose value tells whether a row's record is archived.
  static constexpr int kArchivedRole = Qt::UserRole + 1;

  // design names the table's fields with their types (the table itself may not be open yet).
  FaxListModel(DbfTable& table, std::vector<TableColumn> columns,
               const std::vector<DbfFieldDef>& design, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role) const override;
  bool RowArchived(int row) const;
  // The field shown in a column.
  const QString& ColumnField(int column) const { return fields_[static_cast<size_t>(column)]; }
  int ColumnOfField(const QString& field) const; // -1 when not shown

 private:
  std::vector<QString> fields_;
  std::vector<bool> dateColumn_;
};

// Text from outside (a remote station's ID) as it is drawn: control characters become "?".
QString PlainRemoteText(const QString& text);

} // namespace qv
