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

// A name or path from the network, made safe to show and to write on one
// log line. Each control byte (0x00-0x1F, 0x7F) and each byte that is not
// part of well-formed UTF-8 becomes "\xNN"; each character that is shown
// as nothing or that reorders or breaks the text around it (C1 controls,
// Unicode's format characters such as the bidi overrides and isolates, the
// line and paragraph separators) becomes "\uNNNN" ("\UNNNNNNNN" beyond
// U+FFFF); the backslash itself becomes "\\", so that no name can carry
// text that reads like one of these escapes. Hex digits are lower-case.
// Everything else is kept as it is. A line break in a client's file name
// thus cannot start a forged line in the log file or the system log, a NUL
// cannot cut the message short, and "PC\u202e10.0.0.1" cannot pass for
// "PC1.0.0.01". The log, the system log and the grids show names through
// this one function; the tables keep the raw names, which kicks and the
// exception list match.
std::string EscapeControls(const std::string& networkText);

// Puts arg in place of the first "%s" or "%d" of a program text ("%%" is a
// percent sign). Program texts come from translations, so they are never
// handed to printf.
std::string FormatArg(const std::string& format, const std::string& arg);
// The same for several arguments, each "%s" or "%d" taking the next one, in
// one pass: an argument that holds "%s" is never expanded itself.
std::string FormatArgs(const std::string& format, std::initializer_list<std::string> args);

}  // namespace vardolin::log
