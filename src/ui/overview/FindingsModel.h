#pragma once

// What `check` finds in the two files: the file, the record or line, and what it is.

#include "store/ledger/Findings.h"

#include <QAbstractTableModel>

#include <vector>

class FindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { File, Where, What, ColumnCount };

    explicit FindingsModel(QObject* parent = nullptr);
    void setFindings(std::vector<Finding> findings);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Finding> m_findings;
};
