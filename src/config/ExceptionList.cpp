/*
 * Keeps a table of name and address pairs and answers whether a computer or user matches one of
 * them. Loading parses numbered registry values into the table, and saving writes its rows back
 * under fresh numbers. Additions, deletions and the fill-and-sort step go through the same table,
 * whose change notice runs the listeners, so they see the new rows when they ask again. A
 * computer's name that an entry ties to another address can be discounted by the caller through
 * the name checks.
 */
#include "config/ExceptionList.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "config/CommaText.h"
#include "config/RegKey.h"
#include "config/TextCase.h"
#include "platform/Dialogs.h"
#include "platform/AddressText.h"
#include "platform/NameLookup.h"
#include "res/ConfigTexts.h"

namespace vardolin::config {

namespace {
const char* const kExceptionsKey = "\\SoftWare\\Vardolin\\Robinson";
const char* const kExceptionValuePrefix = "RobList";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ordinal byte order: UTF-8 bytes compare as unsigned.
bool ByteLess(const std::string& a, const std::string& b)
{
    // With signed bytes a UTF-8 letter such as 0xC3 0x89 would sort before "A"; compared as
    // unsigned it comes after "Z".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}
}  // namespace

TextTable& ExceptionTable()
{
    // Built at the first call and never deleted, so the reference stays valid until the process
    // ends. The subscription is made here, once, and acts after a change, when listeners can
    // already read the new rows.
    static TextTable* table = [] {
        auto* t = new TextTable(2);
        t->Subscribe([](ChangePhase phase, const TableChange&) {
            if (phase == ChangePhase::After)
                RefreshFriends();
        });
        return t;
    }();
    return *table;
}

namespace {

// The computer as an IPv6 address, when it is one or an IPv4 address (then in
// its IPv4-mapped form): entries that are IPv6 addresses are compared with
// it as addresses, so that any of an address's texts matches.
std::optional<platform::In6Addr> AsAddress6(const std::string& computer)
{
    if (std::optional<platform::In6Addr> a = platform::inet_pton6(computer))
        return a;
    const std::uint32_t v4 = platform::inet_addr(computer);
    if (v4 == platform::INADDR_NONE_VALUE)
        return std::nullopt;
    platform::In6Addr mapped{};
    mapped[10] = mapped[11] = 0xFF;
    // The lowest byte of v4 is the first octet: 0x0100000A fills bytes 12 to 15 with 10, 0, 0, 1.
    for (int i = 0; i < 4; ++i)
        mapped[std::size_t(12 + i)] = std::uint8_t(v4 >> (8 * i));
    return mapped;
}

bool SameComputer(const std::string& entry, const std::string& computer, const std::optional<platform::In6Addr>& addr6)
{
    if (SameText(entry, computer))
        return true;
    // Two IPv4 texts compare as texts; an IPv6 one on either side as addresses.
    if (!addr6 || entry.find(':') == std::string::npos)
        return false;
    const std::optional<platform::In6Addr> e = platform::inet_pton6(entry);
    return e && *e == *addr6;
}

}  // namespace

bool IsException(const std::string& computer, const std::string& user)
{
    return IsExceptionClaimed(computer, user, true);
}

bool IsExceptionClaimed(const std::string& computer, const std::string& user, bool nameHolds)
{
    std::string u = UpperCase(user);
    // An empty user would otherwise equal the empty cell of a row that has just one half filled.
    if (u.empty())
        u = "*";
    const auto& rows = ExceptionTable().Rows();
    // Parsed once for all rows, and only for text with a colon or dot, so a computer named "1234"
    // is not taken for a number-form address.
    const std::optional<platform::In6Addr> addr6 = computer.find_first_of(":.") != std::string::npos
                                                       ? AsAddress6(computer)
                                                       : std::nullopt;
    for (int col : {int(rcName), int(rcAddress)}) {
        for (const auto& r : rows)
            if (SameComputer(r[std::size_t(col)], computer, addr6) &&
                (nameHolds || col != rcName || r[rcAddress].empty()))
                return true;
        for (const auto& r : rows)
            if (SameText(r[std::size_t(col)], u))
                return true;
    }
    return false;
}

namespace {

// Whether entries of the computer's name give an address, none of them the
// peer's: only then does the name need more than the list to hold.
bool NameDisagrees(const ExceptionEntries& entries, const std::string& computer, const std::string& peer)
{
    if (peer.empty() || computer.empty())
        return false;
    const std::optional<platform::In6Addr> peer6 = AsAddress6(peer);
    bool other = false;
    for (const auto& r : entries) {
        // Rows without an address say nothing about where the name belongs, so they neither
        // confirm nor contradict the peer.
        if (r.size() <= rcAddress || r[rcAddress].empty() || !SameText(r[rcName], computer))
            continue;
        if (SameComputer(r[rcAddress], peer, peer6))
            return false;
        other = true;
    }
    return other;
}

}  // namespace

bool NameNeedsLookup(const ExceptionEntries& entries, const std::string& computer, const std::string& peer)
{
    return NameDisagrees(entries, computer, peer);
}

// A name that resolves to the peer holds even against the list. Where NameNeedsLookup said no,
// passing false for resolvesToPeer still gives true.
bool NameHolds(const ExceptionEntries& entries, const std::string& computer, const std::string& peer,
               bool resolvesToPeer)
{
    return resolvesToPeer || !NameDisagrees(entries, computer, peer);
}

bool NameHolds(const std::string& computer, const std::string& peer, bool resolvesToPeer)
{
    return NameHolds(ExceptionTable().Rows(), computer, peer, resolvesToPeer);
}

namespace {
std::vector<std::pair<int, std::function<void()>>>& FriendListeners()
{
    static std::vector<std::pair<int, std::function<void()>>> listeners;
    return listeners;
}
}  // namespace

int SubscribeFriends(std::function<void()> listener)
{
    static int next = 0;
    // Ids start at 1 and are not reused, so a stale id cannot remove a later listener.
    FriendListeners().emplace_back(++next, std::move(listener));
    return next;
}

void UnsubscribeFriends(int id)
{
    auto& l = FriendListeners();
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& e) { return e.first == id; }), l.end());
}

void RefreshFriends()
{
    // A copy: a listener may unsubscribe while it is told.
    const auto listeners = FriendListeners();
    // A listener removed during this round is still called in it, and one added during it waits
    // for the next.
    for (const auto& [id, listener] : listeners)
        listener();
}

bool AddException(const std::string& name, const std::string& address)
{
    bool added = false;
    if (!name.empty() || !address.empty()) {
        const std::string upper = UpperCase(name);
        // The "*" stands in for a missing half, so that a name without an address does not count
        // as a duplicate of every other row lacking one.
        const std::string searchName = upper.empty() ? "*" : upper;
        const std::string searchAddr = address.empty() ? "*" : address;
        bool dup = false;
        for (const auto& r : ExceptionTable().Rows())
            dup = dup || SameText(r[rcName], searchName) || SameText(r[rcAddress], searchAddr);
        if (!dup) {
            ExceptionTable().AddRow({upper, address});  // refreshes the friend flags
            added = true;
        }
    }
    if (!added)
        RefreshFriends();
    return added;
}

void CheckExceptions(const NameLookup& lookup)
{
    // Works on a copy and hands it back in one Assign, after the names are filled in, because the
    // sort depends on them. Rows still nameless sort first.
    std::vector<TextTable::Row> rows = ExceptionTable().Rows();
    for (auto& r : rows) {
        if (r[rcName].empty())
            r[rcName] = UpperCase(lookup.hostOf(r[rcAddress]));
        if (r[rcAddress].empty())
            r[rcAddress] = lookup.addressOf(r[rcName]);
    }
    // Exactly the order of an exchange sort that swaps neighbours only when
    // the first name is greater: by name in byte order, equal names in the
    // order they had (the grid shows it, the save keeps it).
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TextTable::Row& a, const TextTable::Row& b) { return ByteLess(a[rcName], b[rcName]); });
    ExceptionTable().Assign(std::move(rows));
}

bool DeleteException(int index)
{
    // The index counts from 1, so 0 and RowCount() + 1 are refused and 1 deletes row 0.
    if (index < 1 || index > ExceptionTable().RowCount())
        return false;
    return ExceptionTable().DeleteRow(index - 1);
}

TextTable::Row ParseExceptionEntry(const std::string& stored)
{
    TextTable::Row row(2);
    if (stored.find(',') == std::string::npos) {
        row[IsDigit(stored.empty() ? '\0' : stored[0]) ? rcAddress : rcName] = stored;
        return row;
    }
    const auto items = ReadCommaText(stored);
    // Items past the second are ignored, a missing one leaves its cell empty, and a single blank
    // also means empty.
    for (std::size_t i = 0; i < 2 && i < items.size(); ++i)
        row[i] = items[i] == " " ? std::string() : items[i];
    return row;
}

std::string FormatExceptionEntry(const std::string& name, const std::string& address)
{
    // Both halves are passed even when one is empty, since position tells name from address on
    // reading.
    return WriteCommaText({name, address});
}

// The found flag matters only when the key cannot be opened: false then supplies the default
// entries, true leaves the list empty. A key that opens without values also gives an empty list.
void LoadExceptionEntries(bool found, std::vector<std::string>* skipped)
{
    std::vector<std::string> bad;
    std::vector<TextTable::Row> rows;
    RegistryKey key;
    if (key.OpenKeyReadOnly(kExceptionsKey)) {
        for (int n = 0;; ++n) {
            const std::string name = kExceptionValuePrefix + std::to_string(n);
            auto data = key.Read(name);
            if (!data)
                break;  // the list ends at the first missing number
            if ((data->type != platform::REG_SZ && data->type != platform::REG_EXPAND_SZ) || data->bytes.empty() ||
                data->bytes.find('\0') != std::string::npos) {
                // An unusable value is noted but does not end the list: with RobList1 of a wrong
                // type, RobList2 is still read.
                bad.push_back("Robinson\\" + name);
                continue;
            }
            rows.push_back(ParseExceptionEntry(data->bytes));
        }
        key.CloseKey();
    } else if (!found) {
        rows.push_back({"LOCALHOST", "127.0.0.1"});
        if (std::string host; platform::Use<platform::NameLookup>().HostName(host).ok() && !host.empty())
            rows.push_back({UpperCase(host), ""});
    }
    ExceptionTable().Assign(std::move(rows));
    // A caller that passes a list gets the skipped names appended and no message box.
    if (skipped) {
        skipped->insert(skipped->end(), bad.begin(), bad.end());
    } else if (!bad.empty()) {
        std::string list;
        for (const auto& b : bad)
            list += (list.empty() ? "" : ", ") + b;
        platform::ShowMessage(res::Format(res::Tr(res::sValuesSkipped), {list}), res::sProgramTitle,
                              platform::MB_OK | platform::MB_ICONWARNING);
    }
}

// Returns an empty text on success, otherwise the reason for the first failure.
std::string SaveExceptionEntriesQuiet()
{
    RegistryKey key;
    if (!key.OpenKey(kExceptionsKey, true))
        return RegFailureText(key.LastResult());
    // Old values go first. If five entries shrank to three, RobList3 and RobList4 would otherwise
    // follow on unbroken and be loaded again.
    for (int n = 0; key.ValueExists(kExceptionValuePrefix + std::to_string(n)); ++n)
        if (!key.DeleteValue(kExceptionValuePrefix + std::to_string(n)))
            return RegFailureText(key.LastResult());
    const auto& rows = ExceptionTable().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!key.WriteString(kExceptionValuePrefix + std::to_string(i),
                             FormatExceptionEntry(rows[i][rcName], rows[i][rcAddress])))
            return RegFailureText(key.LastResult());
    // A failed close counts as a failed save, even though each write succeeded.
    if (!key.CloseKey())
        return RegFailureText(key.LastResult());
    return {};
}

bool SaveExceptionEntries()
{
    const std::string why = SaveExceptionEntriesQuiet();
    if (why.empty())
        return true;
    platform::ShowMessage(
        res::Format(res::Tr(res::sExceptionsNotSaved), {platform::Use<platform::Registry>().RegStoreFile(), why}),
        res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

}  // namespace vardolin::config
