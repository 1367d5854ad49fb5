// The open-files step of a poll: every open file of the reading compared
// with the last one's, and the view the open-files window asked for.
#include "engine/Poller.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include <QMetaMethod>
#include <QString>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/FailedReading.h"
#include "engine/PollThread.h"
#include "engine/PollTimer.h"
#include "engine/Resolve.h"
#include "engine/SessionKick.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/AddressText.h"
#include "platform/Dialogs.h"
#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {

using namespace platform;

// ---------------------------------------------------------------- open files

namespace {

bool SameUser(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

}  // namespace

void Poller::ReadOpenFiles()
{
    owner_.Check();
    if (restricted_)
        return;
    // Without a reading of a poll (a caller that never polls), the server as
    // it is now, not kept.
    const std::shared_ptr<const Reading> held =
        latest_ ? latest_ : std::make_shared<const Reading>(services_.samba->Read(ReadingLevel::Full));
    const Reading& reading = *held;
    // The same answer of the server as the table was made from: nothing
    // opened or closed since, and nothing is rebuilt.
    const bool same = reading.result.ok() && reading.serial != 0 && reading.serial == filesSerial_;
    if (same && filesFilter_ == filesFilterRead_)
        return;
    Events events;
    if (!same) {
        filesSerial_ = 0;
        auto fresh = std::make_shared<FileTable>();
        if (!reading.result.ok()) {
            services_.logError("NetFileEnumNT", static_cast<long>(reading.result.code), reading.result.detail);
            if (FailureKeepsWhatWasRead(reading.result.code))
                return;
        } else {
            fresh->Reserve(reading.files.size());
            for (const OpenFile& f : reading.files)
                fresh->Add(f.id, f.path, f.user);
            filesSerial_ = reading.serial;
        }
        events = TellFileChanges(*allFiles_, *fresh);
        allFiles_ = std::move(fresh);
    }
    // Whose files the window lists chooses only what it shows: the opens
    // and closes above are every user's, whatever the window looks at.
    if (filesFilter_.empty()) {
        files_ = allFiles_;
    } else {
        auto shown = std::make_shared<FileTable>();
        const FileTable& all = *allFiles_;
        for (int i = 0; i < all.Count; ++i)
            if (SameUser(all.Users[std::size_t(i)], filesFilter_))
                shown->AddRow(all, i);
        files_ = std::move(shown);
    }
    filesFilterRead_ = filesFilter_;
    emit filesRead();
    if (!events.empty())
        emit eventsHappened(events);
}

Events Poller::TellFileChanges(const FileTable& before, const FileTable& now)
{
    const bool logs = (services_.settings->LogLevel & config::LogFiles) != 0;
    const bool tells = isSignalConnected(QMetaMethod::fromSignal(&Poller::eventsHappened));
    Events events;
    if (!logs && !tells)
        return events;
    // Matched by id text alone: a file whose id stays while its path or
    // user changes is not reported.
    const std::unordered_set<std::string_view> nowIds(now.Ids.begin(), now.Ids.end());
    const std::unordered_set<std::string_view> beforeIds(before.Ids.begin(), before.Ids.end());
    const auto change = [&](const FileTable& t, int i, int kind) {
        const std::size_t k = static_cast<std::size_t>(i);
        const EventKind what = kind == log::lkFileOpen ? EventKind::FileOpened : EventKind::FileClosed;
        if (logs)
            services_.writeLog(
                kind, log::EscapeControls(t.Users[k]) + res::sFileLogSeparator + log::EscapeControls(t.Paths[k]),
                {std::string(EventKindName(what)), {}, t.Users[k], {}, {}});
        if (!tells)
            return;
        Event e = Stamped(what);
        e.user = t.Users[k];
        e.path = t.Paths[k];
        e.fileId = t.Ids[k];
        events.push_back(std::move(e));
    };
    for (int i = 0; i < before.Count; ++i)
        if (!nowIds.count(before.Ids[static_cast<std::size_t>(i)]))
            change(before, i, log::lkFileClose);
    for (int i = 0; i < now.Count; ++i)
        if (!beforeIds.count(now.Ids[static_cast<std::size_t>(i)]))
            change(now, i, log::lkFileOpen);
    return events;
}

}  // namespace vardolin::engine
