#pragma once
#include <functional>
#include <string>
#include <vector>

#include "config/TextTable.h"

namespace vardolin::config {

// The exception list: the users and computers expected here (friends).
// Column 0 is the name, column 1 the address; row 0 is entry 1 (the grid's
// heading row is not in the table). Every change of the list refreshes the
// friend flags of the live session table.
enum ExceptionsColumn { rcName = 0, rcAddress = 1 };
TextTable& ExceptionTable();

// The friend test: is this computer or this user on the exception list?
bool IsException(const std::string& computer, const std::string& user);
// The same for a session whose computer name did not hold (NameHolds):
// with nameHolds false, an entry of that name that has an address does not
// match the computer; entries without an address, and the other tests
// (the user, the addresses), match as always.
bool IsExceptionClaimed(const std::string& computer, const std::string& user, bool nameHolds);

// A session's computer name is what its client says it is. The name holds
// unless an entry of that name has an address and the session's real peer
// is neither that address nor, by resolvesToPeer, what the name resolves to
// now. An unknown peer ("") keeps the name. Against entries (name, address)
// as given, or the list itself.
using ExceptionEntries = std::vector<TextTable::Row>;
bool NameHolds(const ExceptionEntries& entries, const std::string& computer, const std::string& peer,
               bool resolvesToPeer);
bool NameHolds(const std::string& computer, const std::string& peer, bool resolvesToPeer);
// Whether NameHolds hangs on what the name resolves to: only then is the
// lookup worth making.
bool NameNeedsLookup(const ExceptionEntries& entries, const std::string& computer, const std::string& peer);

// Tells everyone who holds friend flags drawn from the list (the monitor's
// live session table) to recompute them; called after every change of the
// list. A listener stays until it unsubscribes with the number it was given.
void RefreshFriends();
int SubscribeFriends(std::function<void()> listener);
void UnsubscribeFriends(int id);

// Adds (name upper-cased, address as given) unless an entry already has the
// name or the address (ignoring case). Both fields empty is refused too: such
// an entry could only be filled with the lookup of an empty text. False when
// nothing was added.
bool AddException(const std::string& name, const std::string& address);
// How the list fills a blank field: the host name of an address (the text
// unchanged when it has none) and the address of a name ("" when it does not
// resolve). The program gives the engine's lookups (engine::ResolveLookup).
struct NameLookup {
    std::function<std::string(const std::string& address)> hostOf;
    std::function<std::string(const std::string& name)> addressOf;
};
// Fills empty names from the reverse lookup of the address (upper-cased) and
// empty addresses from the forward lookup of the name, then sorts by name in
// byte order, keeping entries with equal names in their order.
void CheckExceptions(const NameLookup& lookup);
// index is 1-based, as the grid counts (0 is the heading row): outside
// 1..count nothing happens (false).
bool DeleteException(int index);

// One stored value to (name, address) by the reading rules: a value without
// a comma is an address when it starts with a digit, else a name.
TextTable::Row ParseExceptionEntry(const std::string& stored);
std::string FormatExceptionEntry(const std::string& name, const std::string& address);

// Fills the list from the key "\SoftWare\Vardolin\Robinson"; without that key
// and with the settings not found (a first run) it puts in LOCALHOST and this
// computer's name. Stored values the program never writes (empty, not a
// string, or a text with a NUL inside) are skipped and their names added to skipped; without skipped, one
// message lists them.
void LoadExceptionEntries(bool found, std::vector<std::string>* skipped = nullptr);
// Rewrites RobList0, RobList1, ... Returns "" on success, else why it failed
// (the message is the caller's).
std::string SaveExceptionEntriesQuiet();
// The same, telling the user when the list could not be saved.
bool SaveExceptionEntries();

}  // namespace vardolin::config
