#include "config/TextCase.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace vardolin::config {

namespace {
QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

bool SameText(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const QString qa = ToQ(a), qb = ToQ(b);
    // Case folding catches what upper-casing alone maps apart (final sigma,
    // titlecase digraphs); the locale's upper case catches the locale's own
    // pairs (dotted and dotless i in Turkish).
    if (QString::compare(qa, qb, Qt::CaseInsensitive) == 0)
        return true;
    const QLocale locale = QLocale::system();
    return locale.toUpper(qa) == locale.toUpper(qb);
}

std::string UpperCase(const std::string& text)
{
    return QLocale::system().toUpper(ToQ(text)).toStdString();
}

}  // namespace vardolin::config
