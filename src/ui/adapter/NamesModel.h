#pragma once

// The person field's list of names, kept as the loan file holds them and turned into text only for the
// rows that are shown or asked for, so that a hundred thousand names cost no time to take at start.

#include "store/ledger/Queries.h"

#include <QAbstractListModel>

class NamesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setNames(KnownNames names);
    const KnownNames& names() const { return m_names; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    KnownNames m_names;
};
