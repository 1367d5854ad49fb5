/*
 * Translates a text through Qt, or returns the Hungarian unchanged while no application object
 * exists.
 */
#include "res/Texts.h"

#include <QtCore/QCoreApplication>

namespace vardolin::res {

std::string Tr(const char* hungarian)
{
    if (QCoreApplication::instance() == nullptr)
        return hungarian;
    return QCoreApplication::translate("aConst", hungarian).toStdString();
}

}  // namespace vardolin::res
