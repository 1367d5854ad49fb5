#include "config/OptionParse.h"

#include <QStringList>
#include <algorithm>

namespace vardolin::config {

bool ParseOptions(QCommandLineParser& parser, const std::vector<std::string>& args,
                  std::initializer_list<const char*> valued, std::string& why)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    if (parser.parse(list))
        return true;
    const QStringList unknown = parser.unknownOptionNames();
    // A valued option takes the next argument whatever it is: a value can
    // be missing only at the end.
    const std::string last = args.empty() ? std::string() : args.back();
    const bool valueMissing = std::any_of(valued.begin(), valued.end(), [&](const char* n) { return last == n; });
    if (!unknown.isEmpty())
        why = "unknown option " + std::string(unknown.first().size() == 1 ? "-" : "--") + unknown.first().toStdString();
    else if (valueMissing)
        why = last + " needs a value";
    else
        why = parser.errorText().toStdString();
    return false;
}

}  // namespace vardolin::config
