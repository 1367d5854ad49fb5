/*
 * Turns a Samba configuration into a stream of section, key and value calls. ReadConfig first asks
 * testparm for the text and falls back to the file on disk; the effective flag it sets then
 * decides in ForEachParameter whether include lines are still to be followed. The parsing itself
 * is one recursive pass that joins continuation lines, tracks the current section and normalizes
 * names, so callers must compare against names already in ConfigKey form.
 */
#include "platform/linux/SambaConfig.h"

#include <algorithm>
#include <vector>

#include "platform/linux/SambaProcess.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace vardolin::platform::samba {
namespace {

constexpr int kIncludeDepth = 8;

// section is shared by reference through the recursion: a header inside an included file stays in
// force for the lines that follow the include, as if the text stood there.
void ReadParameters(const std::string& text, const std::string& configPath, const ConfigParameter& each, int depth,
                    bool followIncludes, std::string& section)
{
    std::istringstream in(text);
    std::string line, logical;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1);
            continue;
        }
        // Completes the logical line. The comment test comes after the joining, so the
        // continuation of a comment line is skipped along with it.
        logical += line;
        const std::string l = Trim(logical);
        logical.clear();
        if (l.empty() || l[0] == '#' || l[0] == ';')
            continue;
        if (l[0] == '[') {
            const auto close = l.find(']');
            // For "[My Share]" close is 9, so eight characters are taken and the section becomes
            // "myshare". Without a closing bracket the rest of the line is the name.
            section = ConfigKey(l.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        const auto eq = l.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = ConfigKey(l.substr(0, eq));
        const std::string value = Trim(l.substr(eq + 1));
        if (key != "include") {
            each(section, key, value);
            continue;
        }
        // The depth limit also ends a file that includes itself, which would otherwise recurse
        // without end.
        if (!followIncludes || depth >= kIncludeDepth || value.empty() || value.find('%') != std::string::npos)
            continue;
        std::string included = value;
        if (included[0] != '/') {
            const auto slash = configPath.rfind('/');
            // "/etc/samba/smb.conf" with "shares.conf" gives "/etc/samba/shares.conf"; a
            // configuration path without a slash gives "./shares.conf".
            included = (slash == std::string::npos ? std::string(".") : configPath.substr(0, slash)) + "/" + included;
        }
        std::string includedText;
        int err = 0;
        // An include that cannot be read is passed over and parsing goes on; err is not reported.
        if (ReadTextFile(included, includedText, err))
            ReadParameters(includedText, included, each, depth + 1, true, section);
    }
}

}  // namespace

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string ConfigKey(const std::string& s)
{
    std::string k;
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes above 127 can be.
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '_')
            k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

bool ReadTextFile(const std::string& path, std::string& text, int& err)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = errno;
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
    return true;
}

void ForEachParameter(const std::string& text, const std::string& configPath, const ConfigParameter& each, int depth,
                      bool followIncludes)
{
    std::string section = "global";
    ReadParameters(text, configPath, each, depth, followIncludes, section);
}

ConfigText ReadConfig(const std::string& configPath)
{
    ConfigText c;
    c.path = configPath;
    if (const auto tool = FindProgram("testparm")) {
        // "--" ends the options: a file name may begin with a dash.
        std::vector<std::string> argv = {"testparm", "--suppress-prompt"};
        if (!configPath.empty()) {
            argv.push_back("--");
            argv.push_back(configPath);
        }
        const ProcessResult r = RunProcess(*tool, argv, {{"TZ", "UTC"}}, kTestparmMs, kTestparmBytes);
        if (r.started && !r.timedOut && !r.cutOff && r.exitStatus == 0) {
            c.text = r.out;
            c.effective = true;
            return c;
        }
        // Without a line end find gives npos, the largest size, so min settles on 200 characters
        // at most.
        c.why = !r.started   ? "testparm could not be started"
                : r.timedOut ? "testparm did not finish in time"
                : r.cutOff   ? "testparm wrote more than " + std::to_string(kTestparmBytes) + " bytes"
                             : "testparm: " + Trim(r.err.substr(0, std::min<std::size_t>(r.err.find('\n'), 200)));
    } else {
        c.why = "testparm is not installed";
    }
    // why keeps testparm's reason even when this fallback succeeds, so a filled why does not mean
    // the text is empty.
    const std::string path = configPath.empty() ? std::string("/etc/samba/smb.conf") : configPath;
    int err = 0;
    if (!ReadTextFile(path, c.text, err))
        c.text.clear();
    return c;
}

void ForEachParameter(const ConfigText& config, const ConfigParameter& each)
{
    const std::string path = config.path.empty() ? std::string("/etc/samba/smb.conf") : config.path;
    ForEachParameter(config.text, path, each, 0, !config.effective);
}

}  // namespace vardolin::platform::samba
