#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

namespace vardolin::log {

// Number of characters (code points) of a UTF-8 text.
std::size_t CharCount(const std::string& utf8);

// The text padded with blanks to at least width characters (never cut), as
// printf's "%-9s" would do if it counted characters.
std::string PadRight(const std::string& utf8, std::size_t width);

// A name or path from the network, made safe for one log line: each control
// byte (0x00-0x1F and 0x7F) becomes "\xNN" in lower-case hex, so a line
// break in a client's file name cannot start a forged line in the log file
// or the system log, nor a NUL cut the message short. Every other byte is
// kept as it is, bytes that are not UTF-8 among them. The program's own
// texts are never passed through here; the tables keep the raw names.
std::string EscapeControls(const std::string& networkText);

// Puts arg in place of the first "%s" or "%d" of a program text ("%%" is a
// percent sign). Program texts come from translations, so they are never
// handed to printf.
std::string FormatArg(const std::string& format, const std::string& arg);
// The same for several arguments, each "%s" or "%d" taking the next one, in
// one pass: an argument that holds "%s" is never expanded itself.
std::string FormatArgs(const std::string& format, std::initializer_list<std::string> args);

}  // namespace vardolin::log
