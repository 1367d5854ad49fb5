#include "config/TextCase.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace vardolin::config {

namespace {
QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool SameText(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    // Two ASCII texts are the same ignoring case exactly when their ASCII
    // letters fold together: the only locale pair in that range (Turkish
    // i and I) is equal under folding as well. This keeps the port-name
    // lookup of every TCP row off the Unicode path.
    if (IsAscii(a) && IsAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (FoldAscii(a[i]) != FoldAscii(b[i]))
                return false;
        return true;
    }
    const QString qa = ToQ(a), qb = ToQ(b);
    // Case folding catches what upper-casing alone maps apart (final sigma,
    // titlecase digraphs); the locale's upper case catches the locale's own
    // pairs (dotted and dotless i in Turkish).
    if (QString::compare(qa, qb, Qt::CaseInsensitive) == 0)
        return true;
    const QLocale locale = QLocale::system();
    return locale.toUpper(qa) == locale.toUpper(qb);
}

std::string UpperCase(const std::string& text) { return QLocale::system().toUpper(ToQ(text)).toStdString(); }

}  // namespace vardolin::config
