/*
 * Hands out one name per row, decoded from Windows-1251 at each data call, so replacing the list
 * costs a model reset and no decoding.
 */
#include "ui/adapter/NamesModel.h"

#include "store/text/Win1251.h"

void NamesModel::setNames(KnownNames names) {
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int NamesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant NamesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return fromWin1251(m_names.name(index.row()));
}
