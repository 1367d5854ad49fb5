#include <cerrno>
#include <optional>
#include <unordered_map>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "config/CommaText.h"
#include "config/IntText.h"
#include "config/PortNames.h"
#include "config/ProgramFolders.h"
#include "config/TextCase.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/linux/RegularFile.h"
#include "res/ConfigTexts.h"

namespace vardolin::config {

namespace {
bool gridEnabled = false;

void Tell(const std::string& text)
{
    platform::ShowMessage(text, res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
}

// The heading row takes part in the name lookup, as the grid's row 0 does:
// a text equal to the name heading is not a port name.
bool IsNameHeading(const std::string& text)
{
    const auto headings = ReadCommaText(res::Tr(res::sPortHeader));
    return headings.size() > 1 && SameText(headings[1], text);
}
}  // namespace

TextTable& PortTable()
{
    static TextTable* table = new TextTable(3);
    return *table;
}

namespace {
// The number a text names exactly as std::to_string writes it, if any.
std::optional<std::uint32_t> DecimalNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    if (n > 0xFFFFFFFFu)
        return std::nullopt;
    return std::uint32_t(n);
}

// The names of the table as it is, made on the first lookup after a change.
std::shared_ptr<const PortNames>& CurrentNames()
{
    static auto* names = [] {
        auto* n = new std::shared_ptr<const PortNames>;
        PortTable().Subscribe([n](ChangePhase, const TableChange&) { n->reset(); });
        return n;
    }();
    return *names;
}
}  // namespace

// Port number -> name of the first row whose number text is that number
// written as a lookup writes it (plain decimal, no sign, no leading zero). A
// decimal text has no letters, so it is the same ignoring case only as
// itself: the map answers every lookup as the row-by-row comparison would.
// Other number texts ("080", " 80") can never equal a lookup's text and are
// left out.
PortNames::PortNames(const std::vector<TextTable::Row>& rows)
{
    for (const auto& r : rows)
        if (const std::optional<std::uint32_t> n = DecimalNumber(r[pcNumber]))
            byNumber_.emplace(*n, r[pcName]);  // keeps the first
}

std::string PortNames::Name(std::uint32_t port) const
{
    const auto it = byNumber_.find(port);
    return it == byNumber_.end() ? std::to_string(port) : it->second;
}

std::shared_ptr<const PortNames> PortNamesNow()
{
    std::shared_ptr<const PortNames>& names = CurrentNames();
    if (!names)
        names = std::make_shared<const PortNames>(PortTable().Rows());
    return names;
}

std::string PortName(std::uint32_t port) { return PortNamesNow()->Name(port); }

std::uint32_t PortNumber(const std::string& text)
{
    if (!IsNameHeading(text))
        for (const auto& r : PortTable().Rows())
            if (SameText(r[pcName], text))
                return std::uint32_t(StrToInt(r[pcNumber]));
    return std::uint32_t(StrToInt(text));
}

std::string PortsFileName() { return OwnPortsFiles(platform::Use<platform::Registry>().RegStoreFile()).save; }

std::string PortsReadFileName() { return OwnPortsFiles(platform::Use<platform::Registry>().RegStoreFile()).read; }

std::vector<TextTable::Row> ParsePortsFile(const std::string& bytes)
{
    std::vector<TextTable::Row> rows;
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line;
        for (std::size_t i = start; i < end; ++i)
            if (text[i] != '\r')
                line += text[i];
        auto items = ReadCommaText(line);
        items.resize(3);
        rows.push_back(std::move(items));
        start = end + 1;
    }
    return rows;
}

std::string FormatPortsFile(const std::vector<TextTable::Row>& rows)
{
    std::string out;
    for (const auto& r : rows) {
        if (r[pcNumber].empty() || r[pcName].empty())
            continue;
        out += WriteCommaText({r[pcNumber], r[pcName], r[pcComment]});
        out += "\r\n";
    }
    return out;
}

bool PortGridEnabled() { return gridEnabled; }

bool LoadPortTable()
{
    PortTable().Clear();
    gridEnabled = false;
    const std::string name = PortsReadFileName();
    std::string data;
    if (auto failure = platform::ReadRegularFile(name, data)) {
        if (failure->error == ENOENT)
            return true;
        Tell(res::Format(res::Tr(res::sPortsReadError), {name, failure->reason}));
        return false;
    }
    PortTable().Assign(ParsePortsFile(data));
    gridEnabled = PortTable().RowCount() > 0;
    return true;
}

namespace {
// QSaveFile, which older versions saved with, wrote "Ports.dat.XXXXXX"
// beside the file and renamed it at the commit; a save killed in between
// left it behind. Each save removes those: only that pattern, only regular
// files, and only ones untouched for a few seconds.
void RemoveStaleTemporaries(const QString& name)
{
    const QFileInfo target(name);
    const QString prefix = target.fileName() + QLatin1Char('.');
    QDir dir = target.absoluteDir();
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-2);
    const auto entries = dir.entryInfoList({prefix + QStringLiteral("??????")},
                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        const QString tail = e.fileName().mid(prefix.size());
        bool own = tail.size() == 6 && !e.isSymLink() && e.isFile();
        for (QChar c : tail)
            own = own && c.unicode() < 128 && c.isLetterOrNumber();
        if (own && e.lastModified().toUTC() < limit)
            QFile::remove(e.absoluteFilePath());
    }
}
}  // namespace

bool WritePortTable()
{
    const QString name = QString::fromStdString(PortsFileName());
    // Older versions saved through QSaveFile and could leave its temporaries.
    if (QFileInfo(name).absoluteDir().exists())
        RemoveStaleTemporaries(name);
    // An installed copy's first save makes its folder (/etc/vardolin); one
    // that may not is refused, with the reason. No link at the name is
    // followed, and a FIFO, a device or a folder there stays.
    const std::string bytes = FormatPortsFile(PortTable().Rows());
    std::string why;
    if (platform::ReplaceRegularFile(name.toStdString(), bytes, 0644, why) != 0) {
        Tell(res::Format(res::Tr(res::sPortsWriteError), {name.toStdString(), why}));
        return false;
    }
    return true;
}

std::vector<RemovedPortRow> PortGridLeft()
{
    std::vector<RemovedPortRow> removed;
    TextTable& t = PortTable();
    for (int i = 0; i < t.RowCount();) {
        const char* message = nullptr;
        if (t.Cell(i, pcName).empty())
            message = res::sPortNameEmpty;
        else if (!TryStrToInt(t.Cell(i, pcNumber)))
            message = res::sPortNumberBad;
        if (!message) {
            ++i;
            continue;
        }
        removed.push_back({i, t.Rows()[std::size_t(i)], res::Tr(message)});
        t.DeleteRow(i);
    }
    return removed;
}

bool DeletePort(int index)
{
    if (index < 1 || index > PortTable().RowCount())
        return false;
    return PortTable().DeleteRow(index - 1);
}

void AddPortClick() { PortTable().AddRow(); }

}  // namespace vardolin::config
