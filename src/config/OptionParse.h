#pragma once
// The command line of a mode that reads options only (the service,
// --history), read by Qt's parser with the same words for every failure.
#include <QCommandLineParser>
#include <initializer_list>
#include <string>
#include <vector>

namespace vardolin::config {

// Reads args (the program's name first) with parser. False with why when
// they do not parse: "unknown option --x" (or "-x"), "--x needs a value"
// for one of `valued` given last without its value, else the parser's own
// words. What is left over is the caller's to judge
// (parser.positionalArguments()).
bool ParseOptions(QCommandLineParser& parser, const std::vector<std::string>& args,
                  std::initializer_list<const char*> valued, std::string& why);

}  // namespace vardolin::config
