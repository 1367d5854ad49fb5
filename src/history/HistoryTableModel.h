#pragma once
// The history window's table over the store: the rows that pass the
// filter, newest first, read a page at a time as the view scrolls (each
// page starts after the last row read, so a page deep in a million rows
// costs what the first does).
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "history/HistoryStore.h"

namespace vardolin::history {

class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColTime,
        ColKind,
        ColComputer,
        ColAddress,
        ColUser,
        ColFriend,
        ColDuration,
        ColPath,
        ColDetail,
        ColCount
    };
    static constexpr int kPageRows = 256;

    explicit HistoryTableModel(QObject* parent = nullptr);

    // The store read (null: an empty table) and the rows shown: the first
    // page is read at once.
    void Show(const HistoryStore* store, const HistoryFilter& filter);
    void SetHeaders(const QStringList& headers);
    // What a friend row says in the friend column, and an enemy's (a row
    // without a friend status says nothing there).
    void SetFriendWords(const QString& friendWord, const QString& enemyWord);
    // What the kind column says for a kick and for a stay its run did not
    // see end (the log's own words name the other kinds).
    void SetKindWords(const QString& kickWord, const QString& interruptedWord);
    const HistoryFilter& Filter() const { return filter_; }
    const HistoryRow* RowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    const HistoryStore* store_ = nullptr;
    HistoryFilter filter_;
    std::vector<HistoryRow> rows_;
    bool atEnd_ = true;
    QStringList headers_;
    QString friendWord_, enemyWord_;
    QString kickWord_, interruptedWord_;
};

}  // namespace vardolin::history
