/*
 * Presents a vector of findings as a read-only, flat table of three columns. setFindings replaces
 * all rows inside a model reset, so views drop their old indexes; data then builds each cell from
 * the finding at that row.
 */
#include "ui/overview/FindingsModel.h"

#include "store/files/Catalogue.h"

FindingsModel::FindingsModel(QObject* parent) : QAbstractTableModel(parent) {}

void FindingsModel::setFindings(std::vector<Finding> findings) {
    beginResetModel();
    m_findings = std::move(findings);
    endResetModel();
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_findings.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    // rowCount() without a parent gives the number of findings, which keeps the vector access
    // below in range.
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const Finding& found = m_findings[size_t(index.row())];
    switch (index.column()) {
    case File:
        return found.file;
    case Where:
        return placeText(found);
    case What:
        return found.what;
    default:
        return {};
    }
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The titles stand in the order of Column, whose values index them.
    static const char* const titles[] = {"Файл", "Място", "Забележка"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(titles[section]);
}
