#include "history/HistoryTableModel.h"

#include "history/RowFields.h"
#include "history/TimeText.h"
#include "log/Log.h"

namespace vardolin::history {

namespace {

// The log's word for the kinds it has one for; 0 for the others.
int LogKindOf(engine::EventKind kind)
{
    switch (kind) {
    case engine::EventKind::Arrived: return log::lkArrived;
    case engine::EventKind::Left: return log::lkLeft;
    case engine::EventKind::FileOpened: return log::lkFileOpen;
    case engine::EventKind::FileClosed: return log::lkFileClose;
    case engine::EventKind::Error: return log::lkError;
    case engine::EventKind::Kicked:
    case engine::EventKind::Interrupted: return 0;
    }
    return 0;
}

QString Duration(std::int64_t s) { return QString::fromStdString(DurationText(s)); }

}  // namespace

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void HistoryTableModel::Show(const HistoryStore* store, const HistoryFilter& filter)
{
    beginResetModel();
    store_ = store;
    filter_ = filter;
    rows_.clear();
    // A null or closed store counts as ended, which also keeps fetchMore from using it.
    atEnd_ = store_ == nullptr || !store_->IsOpen();
    if (!atEnd_) {
        rows_ = store_->Query(filter_, true, std::nullopt, kPageRows);
        // A short page proves the end. Exactly 256 matches leave this false, and the next fetch
        // finds an empty page and sets it.
        atEnd_ = rows_.size() < std::size_t(kPageRows);
    }
    endResetModel();
}

void HistoryTableModel::SetHeaders(const QStringList& headers)
{
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColCount - 1);
}

void HistoryTableModel::SetFriendWords(const QString& friendWord, const QString& enemyWord)
{
    friendWord_ = friendWord;
    enemyWord_ = enemyWord;
    // An empty table would make the last index row -1.
    if (!rows_.empty())
        emit dataChanged(index(0, ColFriend), index(int(rows_.size()) - 1, ColFriend));
}

void HistoryTableModel::SetKindWords(const QString& kickWord, const QString& interruptedWord)
{
    kickWord_ = kickWord;
    interruptedWord_ = interruptedWord;
    if (!rows_.empty())
        emit dataChanged(index(0, ColKind), index(int(rows_.size()) - 1, ColKind));
}

const HistoryRow* HistoryTableModel::RowAt(int row) const
{
    // The pointer holds only until Show or fetchMore changes rows_, since growth can move the
    // rows.
    return row >= 0 && std::size_t(row) < rows_.size() ? &rows_[std::size_t(row)] : nullptr;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int HistoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    const HistoryRow* row = RowAt(index.row());
    if (row == nullptr || role != Qt::DisplayRole)
        return {};
    const engine::Event& e = row->event;
    switch (index.column()) {
    case ColTime: return QString::fromStdString(FormatIsoLocal(e.utcMs).substr(0, 19)).replace('T', ' ');
    case ColKind:
        if (e.kind == engine::EventKind::Kicked)
            return kickWord_;
        if (e.kind == engine::EventKind::Interrupted)
            return interruptedWord_;
        return QString::fromStdString(log::LogKindWord(LogKindOf(e.kind)));
    case ColComputer: return QString::fromStdString(e.computer);
    case ColAddress: return QString::fromStdString(e.address);
    case ColUser: return QString::fromStdString(e.user);
    case ColFriend:
        if (!HasFriendStatus(e.kind))
            return QString();
        return e.isFriend ? friendWord_ : enemyWord_;
    case ColDuration: return row->hasSpan ? Duration(e.durationSeconds) : QString();
    case ColPath: return QString::fromStdString(e.path);
    case ColDetail:
        if (e.call.empty())
            return QString::fromStdString(e.detail);
        return QString::fromStdString(e.call + " #" + std::to_string(e.code) +
                                      (e.detail.empty() ? "" : ": " + e.detail));
    }
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section >= 0 && section < headers_.size() ? headers_[section] : QVariant();
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_; }

void HistoryTableModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || atEnd_ || rows_.empty())
        return;
    const HistoryRow& last = rows_.back();
    // The id tells apart rows that share a millisecond.
    auto page = store_->Query(filter_, true, PageCursor{last.event.utcMs, last.id}, kPageRows);
    atEnd_ = page.size() < std::size_t(kPageRows);
    if (page.empty())
        return;
    // Both ends are inclusive: 256 rows held and 100 read announce 256 to 355. An empty page would
    // put the end before the start, hence the return above.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.size()) - 1);
    for (auto& r : page)
        rows_.push_back(std::move(r));
    endInsertRows();
}

}  // namespace vardolin::history
