#include "platform/linux/RegFile.h"

#include <QtCore/QString>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

namespace vardolin::platform::regfile {

namespace {
const char* const kHeader = "Windows Registry Editor Version 5.00";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string TrimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string TrimLeft(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted text from s[i] (the opening quote) with \\ and \" escapes; i ends
// after the closing quote. False when it is not closed.
bool ReadQuoted(const std::string& s, std::size_t& i, std::string& out)
{
    ++i;
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '"')
            return true;
        if (c == '\\' && i < s.size() && (s[i] == '\\' || s[i] == '"')) {
            out += s[i++];
            continue;
        }
        out += c;
    }
    return false;
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// UTF-8 text to UTF-16LE bytes with a terminator. A byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC00 + byte, as Python's
// "surrogateescape" does, so that a name from the network in some other
// encoding is stored and read back byte for byte instead of turning into
// U+FFFD on the next save.
std::string Utf16Bytes(const std::string& utf8)
{
    std::string b;
    auto unit = [&b](std::uint32_t u) {
        b += char(u & 0xFF);
        b += char(u >> 8);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        std::size_t len = 0;
        // min is the smallest code point that needs this length. It turns away overlong forms: E0
        // 80 80 decodes to 0, below 0x800. C0 and C1 match no branch above, as they could only
        // start such forms.
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            len = 1, cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            // Just this one byte is used up and the next is tried afresh: E9 followed by "a" gives
            // the units DCE9 and 0061. ASCII never fails, so the escapes lie in DC80 to DCFF, the
            // range TextFromUtf16 turns back.
            unit(0xDC00 | c);
            ++i;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00.
        if (cp >= 0x10000) {
            unit(0xD800 | ((cp - 0x10000) >> 10));
            unit(0xDC00 | ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += len;
    }
    b += std::string(2, '\0');
    return b;
}

// Does not check for surrogates, which would come out as invalid UTF-8; both callers sort them out
// first. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE bytes back to UTF-8, the terminator dropped; the escaped bytes of
// Utf16Bytes come back as they were, any other lone surrogate as U+FFFD.
std::optional<std::string> TextFromUtf16(const std::string& b)
{
    if (b.size() % 2)
        return std::nullopt;
    std::vector<std::uint32_t> u;
    for (std::size_t i = 0; i < b.size(); i += 2)
        u.push_back(std::uint32_t(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
    // One zero unit at most is dropped: text without a terminator is accepted, and further zeros
    // stay in the text.
    if (!u.empty() && u.back() == 0)
        u.pop_back();
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const std::uint32_t c = u[i];
        // A pair uses up both units, so a low half within DC80 to DCFF is not mistaken for an
        // escaped byte. Utf16Bytes writes no high surrogate without its low half, so an escape
        // never gets paired by accident either.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += char(c & 0xFF);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// column: where the data starts on its line (after the name and "=").
std::string HexList(const std::string& prefix, const std::string& bytes, std::size_t column)
{
    // Wrapped like regedit's export: lines of at most 80 characters.
    std::string out = prefix;
    // With column 7 and the prefix "hex:" the width starts at 11 and grows by 3 per byte, so the
    // first line breaks after 22 bytes, at 77 characters plus the backslash. Later lines start at
    // 2 and hold 25 bytes.
    std::size_t width = column + prefix.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        width += 2;
        // The last byte gets neither comma nor backslash, otherwise Parse would take the following
        // line for more of the list. Without bytes the result is the bare prefix, which Parse
        // reads as empty data.
        if (i + 1 < bytes.size()) {
            out += ',';
            ++width;
            if (width > 75) {  // room for the next byte, its comma and the backslash
                out += "\\\n  ";
                width = 2;
            }
        }
    }
    return out;
}

bool HasControl(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20)
            return true;
    return false;
}

std::string FormatData(const RegData& d, std::size_t column)
{
    switch (d.type) {
    case REG_SZ: return HasControl(d.bytes) ? HexList("hex(1):", Utf16Bytes(d.bytes), column) : Quote(d.bytes);
    case REG_EXPAND_SZ: return HexList("hex(2):", Utf16Bytes(d.bytes), column);
    case REG_DWORD:
        if (auto v = RegDwordValue(d)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "dword:%08x", *v);
            return buf;
        }
        break;
    case REG_BINARY: return HexList("hex:", d.bytes, column);
    default: break;
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", d.type);
    return HexList(prefix, d.bytes, column);
}
}  // namespace

bool SameName(const std::string& a, const std::string& b)
{
    return a == b || QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

std::u16string NameKey(const std::string& name)
{
    std::u16string key;
    key.reserve(name.size());
    bool ascii = true;
    for (unsigned char c : name)
        ascii = ascii && c < 0x80;
    // A shortcut that must give the same key as the general path below, because an ASCII name can
    // equal one that is not: the Kelvin sign U+212A folds to "k".
    if (ascii) {
        for (char c : name)
            key.push_back(char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return key;
    }
    // As QString's comparison without case folds: each UTF-16 unit on its
    // own, the low half of a surrogate pair as the low half of the folded
    // pair, and bytes that are not UTF-8 as U+FFFD.
    const QString s = Q(name);
    char16_t last = 0;
    for (const QChar qc : s) {
        const char16_t ch = qc.unicode();
        // The high half was already added as it is when the low half arrives, so just the low half
        // needs the folded pair. U+10400, units D801 DC00, folds to U+10428 and gives D801 DC28.
        if (QChar::isLowSurrogate(ch) && QChar::isHighSurrogate(last))
            key.push_back(QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(last, ch))));
        else
            key.push_back(char16_t(QChar::toCaseFolded(char32_t(ch))));
        last = ch;
    }
    return key;
}

// The pointer leads into the keys vector and is good only until a key is added or removed.
Key* Hive::Find(const std::string& path)
{
    for (auto& k : keys)
        if (SameName(k.path, path))
            return &k;
    return nullptr;
}

// The other Find changes nothing, so the cast merely lets both share one search.
const Key* Hive::Find(const std::string& path) const { return const_cast<Hive*>(this)->Find(path); }

Key& Hive::FindOrAdd(const std::string& path)
{
    if (Key* k = Find(path))
        return *k;
    // Growing the vector may move every Key, so pointers and references from earlier calls must
    // not be used after this.
    keys.push_back(Key{path, {}});
    return keys.back();
}

Value* FindValue(Key& key, const std::string& name)
{
    for (auto& v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

Value* ValueTable::Find(const std::string& name)
{
    // Erase takes a name out of the index at once, so a position found here is never that of a
    // hole.
    const auto it = index_.find(NameKey(name));
    return it == index_.end() ? nullptr : &slots_[it->second].value;
}

void ValueTable::Set(const std::string& name, RegData data)
{
    std::u16string key = NameKey(name);
    if (const auto it = index_.find(key); it != index_.end()) {
        // Only the data changes. After Set("Port") a Set("PORT") keeps both the place and the
        // spelling "Port".
        slots_[it->second].value.data = std::move(data);
        return;
    }
    // The size before the append is the position of the new slot. The key is copied here because
    // the slot needs its own, from which Compact renews the index.
    index_.emplace(key, slots_.size());
    slots_.push_back(Slot{std::move(key), Value{name, std::move(data)}, true});
}

bool ValueTable::Erase(const std::string& name)
{
    const auto it = index_.find(NameKey(name));
    if (it == index_.end())
        return false;
    Slot& s = slots_[it->second];
    s.live = false;
    // Frees the name and data now, since the hole itself may stay for long. A later Set of the
    // same name appends a new slot and does not reuse this one.
    s.value = Value{};
    index_.erase(it);
    // Both conditions must hold: a table of 20 slots is compacted at the 17th hole, one of 40 at
    // the 21st. The cost of moving the values is thus spread over many removals. Positions change
    // in Compact, so the slot reference above must not be used after it.
    if (++holes_ > 16 && holes_ * 2 > slots_.size())
        Compact();
    return true;
}

void ValueTable::Compact()
{
    std::vector<Slot> kept;
    kept.reserve(Count());
    for (auto& s : slots_)
        if (s.live)
            kept.push_back(std::move(s));
    slots_ = std::move(kept);
    holes_ = 0;
    // The index holds exactly the live names at this point, so this overwrites each old position
    // and leaves no stale one.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        index_[slots_[i].key] = i;
}

std::vector<Value> ValueTable::Values() const
{
    std::vector<Value> out;
    out.reserve(Count());
    ForEach([&out](const Value& v) { out.push_back(v); });
    return out;
}

ValueTable* Store::Find(const std::string& path)
{
    const auto it = index_.find(NameKey(path));
    // The table stays in place while keys are added, but Clear ends its life.
    return it == index_.end() ? nullptr : &keys_[it->second].values;
}

ValueTable& Store::FindOrAdd(const std::string& path)
{
    std::u16string key = NameKey(path);
    if (const auto it = index_.find(key); it != index_.end())
        return keys_[it->second].values;
    // Only the key itself is added, not those above it; Exists finds these from the longer path.
    index_.emplace(std::move(key), keys_.size());
    keys_.push_back(StoredKey{path, {}});
    return keys_.back().values;
}

bool Store::Exists(const std::string& path) const
{
    // Only a backslash folds to a backslash, so a key lies below path
    // exactly when its key starts with path's key and a backslash. Asked a
    // few times per run, so a walk over the keys does.
    const std::u16string key = NameKey(path);
    if (index_.count(key) > 0)
        return true;
    // With A\BC stored, A exists because a backslash follows it, while A\B does not, as the next
    // character is "c". The size test comes first so that this character is there to look at.
    for (const auto& [k, at] : index_)
        if (k.size() > key.size() && k[key.size()] == u'\\' && k.compare(0, key.size(), key) == 0)
            return true;
    return false;
}

void Store::Clear()
{
    keys_.clear();
    index_.clear();
}

Hive Store::ToHive() const
{
    Hive hive;
    hive.keys.reserve(keys_.size());
    for (const auto& k : keys_)
        hive.keys.push_back(Key{k.path, k.values.Values()});
    return hive;
}

namespace {
// A file that starts with the UTF-16LE byte-order mark, as UTF-8. Lone
// surrogates and a last odd byte are errors of the line they are on: such a
// file was cut or is no text.
std::optional<ParseError> DecodeUtf16File(const std::string& bytes, std::string& out)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    out.clear();
    out.reserve(n / 2);
    int line = 1;
    for (std::size_t i = 2; i + 1 < n; i += 2) {
        const std::uint32_t u = b[i] | (std::uint32_t(b[i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            const std::uint32_t low = b[i + 2] | (std::uint32_t(b[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            return ParseError{line, RegFault::LoneSurrogate, {}};
        if (u == '\n')
            ++line;
        AppendUtf8(out, u);
    }
    if (n % 2)
        return ParseError{line, RegFault::OddUtf16Length, {}};
    return std::nullopt;
}
}  // namespace

std::optional<ParseError> Parse(const std::string& input, Store& store)
{
    store.Clear();
    std::string text;
    if (input.compare(0, 2, "\xFF\xFE") == 0) {
        if (auto err = DecodeUtf16File(input, text))
            return err;
    } else {
        text = input;
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(TrimRight(text.substr(start, end - start)));
        start = end + 1;
    }

    std::size_t n = 0;
    while (n < lines.size() && TrimLeft(lines[n]).empty())
        ++n;
    if (n == lines.size())
        return std::nullopt;  // an empty file holds no keys
    if (TrimLeft(lines[n]) != kHeader)
        return ParseError{int(n + 1), RegFault::NotRegedit5, {}};

    ValueTable* current = nullptr;  // the deque keeps it in place as keys are added
    bool skippingKey = false;       // inside a [-...] section, which deletes a key
    for (++n; n < lines.size(); ++n) {
        const int lineNo = int(n + 1);
        std::string line = TrimLeft(lines[n]);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return ParseError{lineNo, RegFault::KeyWithoutBracket, {}};
            std::string path = line.substr(1, line.size() - 2);
            skippingKey = !path.empty() && path[0] == '-';
            if (skippingKey) {
                current = nullptr;
                continue;
            }
            while (!path.empty() && path.back() == '\\')
                path.pop_back();
            if (path.empty())
                return ParseError{lineNo, RegFault::EmptyKeyName, {}};
            current = &store.FindOrAdd(path);
            continue;
        }
        if (!current && !skippingKey)
            return ParseError{lineNo, RegFault::ValueOutsideKey, {}};

        std::size_t i = 0;
        std::string name;
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, i, name))
                return ParseError{lineNo, RegFault::NameWithoutQuote, {}};
        } else {
            return ParseError{lineNo, RegFault::NotKeyOrValue, {}};
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] != '=')
            return ParseError{lineNo, RegFault::EqualsMissing, {}};
        std::string data = TrimLeft(line.substr(i + 1));

        RegData value;
        if (data == "-") {
            if (current)
                current->Erase(name);
            continue;
        }
        if (!data.empty() && data[0] == '"') {
            std::size_t j = 0;
            std::string s;
            if (!ReadQuoted(data, j, s))
                return ParseError{lineNo, RegFault::TextWithoutQuote, {}};
            if (!TrimLeft(data.substr(j)).empty())
                return ParseError{lineNo, RegFault::AfterClosingQuote, {}};
            value = RegString(std::move(s));
        } else if (data.compare(0, 6, "dword:") == 0) {
            const std::string digits = data.substr(6);
            if (digits.empty() || digits.size() > 8)
                return ParseError{lineNo, RegFault::BadDword, {}};
            std::uint32_t v = 0;
            for (char c : digits) {
                const int d = HexDigit(c);
                if (d < 0)
                    return ParseError{lineNo, RegFault::BadDword, {}};
                v = (v << 4) | std::uint32_t(d);
            }
            value = RegDword(v);
        } else if (data.compare(0, 3, "hex") == 0) {
            std::size_t j = 3;
            std::uint32_t type = REG_BINARY;
            if (j < data.size() && data[j] == '(') {
                const std::size_t close = data.find(')', j);
                if (close == std::string::npos || close == j + 1 || close - j - 1 > 8)
                    return ParseError{lineNo, RegFault::BadHexType, {}};
                type = 0;
                for (std::size_t k = j + 1; k < close; ++k) {
                    const int d = HexDigit(data[k]);
                    if (d < 0)
                        return ParseError{lineNo, RegFault::BadHexType, {}};
                    type = (type << 4) | std::uint32_t(d);
                }
                j = close + 1;
            }
            if (j >= data.size() || data[j] != ':')
                return ParseError{lineNo, RegFault::ColonMissing, {}};
            std::string list = data.substr(j + 1);
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (++n >= lines.size())
                    return ParseError{lineNo, RegFault::ContinuedAtEnd, {}};
                list += TrimLeft(lines[n]);
            }
            std::string bytes;
            std::size_t k = 0;
            while (k <= list.size()) {
                std::size_t comma = list.find(',', k);
                if (comma == std::string::npos)
                    comma = list.size();
                std::string item = TrimRight(TrimLeft(list.substr(k, comma - k)));
                if (!item.empty()) {
                    if (item.size() > 2 || HexDigit(item[0]) < 0 || (item.size() == 2 && HexDigit(item[1]) < 0))
                        return ParseError{lineNo, RegFault::BadHexByte, item};
                    int b = HexDigit(item[0]);
                    if (item.size() == 2)
                        b = b * 16 + HexDigit(item[1]);
                    bytes += char(b);
                }
                k = comma + 1;
            }
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                auto s = TextFromUtf16(bytes);
                if (!s)
                    return ParseError{lineNo, RegFault::OddTextLength, {}};
                value = RegData{type, *s};
            } else {
                value = RegData{type, bytes};
            }
        } else {
            return ParseError{lineNo, RegFault::UnknownType, {}};
        }
        if (current)
            current->Set(name, std::move(value));
    }
    return std::nullopt;
}

std::optional<ParseError> Parse(const std::string& text, Hive& hive)
{
    Store store;
    auto err = Parse(text, store);
    // Filled on failure too, with the values read before the error.
    hive = store.ToHive();
    return err;
}

namespace {
void FormatValue(std::string& out, const Value& v)
{
    // The length of this head goes to FormatData as the column, so that long names make the first
    // line of a hex list break earlier.
    const std::string head = (v.name.empty() ? std::string("@") : Quote(v.name)) + "=";
    out += head;
    out += FormatData(v.data, head.size());
    out += '\n';
}

void FormatKeyLine(std::string& out, const std::string& path)
{
    out += "\n[";
    out += path;
    out += "]\n";
}
}  // namespace

std::string Format(const Store& store)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto& k : store.Keys()) {
        // A key without values still gets its line, so it survives being saved and read again.
        FormatKeyLine(out, k.path);
        k.values.ForEach([&out](const Value& v) { FormatValue(out, v); });
    }
    return out;
}

std::string Format(const Hive& hive)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto& k : hive.keys) {
        FormatKeyLine(out, k.path);
        for (const auto& v : k.values)
            FormatValue(out, v);
    }
    return out;
}

}  // namespace vardolin::platform::regfile
