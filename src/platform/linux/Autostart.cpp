#include "platform/linux/Autostart.h"

#include <string_view>

namespace vardolin::platform::autostart {

namespace {
// Characters that make an Exec argument need double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The string-value escapes of a desktop entry (\s \n \t \r \\).
std::string EscapeValue(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UnescapeValue(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept. Before a letter not
        // listed here the backslash is dropped, so \x becomes x.
        if (s[i] == '\\' && i + 1 < s.size()) {
            switch (s[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += s[i];
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

// The path /opt/a$b comes out as "/opt/a\$b", and EscapeValue then doubles that backslash in the
// entry. An empty argument still gets its pair of quotes, or it would vanish from the command
// line.
std::string QuoteArgument(const std::string& arg)
{
    std::string out;
    bool quote = arg.empty();
    for (char c : arg) {
        if (kReserved.find(c) != std::string_view::npos)
            quote = true;
        if (c == '%')
            out += '%';  // a field code starts with %
        out += c;
    }
    if (!quote)
        return out;
    std::string q = "\"";
    for (char c : out) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}
}  // namespace

std::string DesktopEntry(const std::string& name, const std::string& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeValue(name) +
           "\n"
           "Exec=" +
           EscapeValue(QuoteArgument(program)) + "\n";
}

std::optional<std::string> ExecProgram(const std::string& entry)
{
    bool inMain = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string::npos)
            end = entry.size();
        std::string_view line(entry.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain || line.substr(0, 4) != "Exec")
            continue;
        std::size_t i = 4;
        while (i < line.size() && line[i] == ' ')
            ++i;
        // Longer keys that merely begin with Exec end here, since their next character is not the
        // equals sign.
        if (i >= line.size() || line[i] != '=')
            continue;
        const std::string value = UnescapeValue(line.substr(i + 1));
        std::size_t j = 0;
        while (j < value.size() && value[j] == ' ')
            ++j;
        std::string program;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                program += value[j];
            }
        } else {
            // Without quotes the first space ends the program, so arguments after it are dropped.
            for (; j < value.size() && value[j] != ' '; ++j)
                program += value[j];
        }
        // Percent pairs are folded only after unquoting: 50%% gives 50%, while a single % stays as
        // it is.
        std::string out;
        for (std::size_t k = 0; k < program.size(); ++k) {
            out += program[k];
            if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%')
                ++k;
        }
        // The first Exec line of the main group decides, even when its value is empty.
        return out;
    }
    return std::nullopt;
}

}  // namespace vardolin::platform::autostart
