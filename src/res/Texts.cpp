#include "res/Texts.h"

#include <QtCore/QCoreApplication>

namespace vardolin::res {

std::string Tr(const char* hungarian)
{
    if (QCoreApplication::instance() == nullptr)
        return hungarian;
    return QCoreApplication::translate("aConst", hungarian).toStdString();
}

std::string TrCount(const char* hungarian, long long n)
{
    QString text = QCoreApplication::instance() == nullptr
                       ? QString::fromUtf8(hungarian)
                       : QCoreApplication::translate("aConst", hungarian, nullptr, int(n));
    // Qt puts the number in itself only where a translation was used.
    text.replace(QLatin1String("%n"), QString::number(n));
    return text.toStdString();
}

}  // namespace vardolin::res
