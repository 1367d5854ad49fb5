#include "config/Language.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>
#include <memory>

#include "config/ProgramFolders.h"
#include "config/Settings.h"
#include "platform/Os.h"

namespace vardolin::config {
namespace {

// A translator over the bytes of one file. QTranslator::load(fileName)
// quietly tries other names (".qm" added, the extension dropped) and could
// pick up a file the module rule never names; loading from memory reads
// exactly the named file. The bytes must live as long as the translator.
class LanguageModule final : public QTranslator {
public:
    bool LoadExactly(const QString& path)
    {
        QFile f(path);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return false;
        data_ = f.readAll();
        return !data_.isEmpty() && load(reinterpret_cast<const uchar*>(data_.constData()), int(data_.size()));
    }

private:
    QByteArray data_;
};

std::unique_ptr<QTranslator>& Current()
{
    static std::unique_ptr<QTranslator> current;
    return current;
}

// Qt's own translation (the buttons of every question, the colour and file
// dialogs, the edit menus), installed beside the program's module.
std::unique_ptr<QTranslator>& QtOwn()
{
    static std::unique_ptr<QTranslator> qtOwn;
    return qtOwn;
}

void SetQtOwn(std::unique_ptr<QTranslator> next)
{
    std::unique_ptr<QTranslator>& current = QtOwn();
    if (next && QCoreApplication::instance() != nullptr)
        QCoreApplication::installTranslator(next.get());
    if (current && QCoreApplication::instance() != nullptr)
        QCoreApplication::removeTranslator(current.get());
    current = std::move(next);
}

std::function<void(std::uint32_t)>& Listener()
{
    static std::function<void(std::uint32_t)> listener;
    return listener;
}

}  // namespace

std::string LanguageModuleName(const std::string& exePath, std::uint32_t languageId, bool shortForm)
{
    if (exePath.empty())
        return {};
    std::string ext = languageId == config::kLanguageHungarian ? "HUN" : "ENU";
    if (shortForm)
        ext.resize(2);
    // Only the file name can carry the extension: a "." in a folder such as
    // ~/.local must not turn "vardolin" into "~/.ENU".
    const std::size_t nameStart = exePath.rfind('/') == std::string::npos ? 0 : exePath.rfind('/') + 1;
    const std::size_t dot = exePath.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return exePath + "." + ext;
    return exePath.substr(0, dot + 1) + ext;
}

QTranslator* LoadLanguageModule(std::uint32_t languageId)
{
    // Named after the executable, in the program's data folder: beside the
    // executable, or <prefix>/share/vardolin for an installed copy.
    const std::string exe = platform::Use<platform::Os>().ExecutablePath();
    const std::string base = exe.empty() ? exe
                                         : config::OwnProgramFolders().dataFolder + exe.substr(exe.rfind('/') + 1);
    for (bool shortForm : {false, true}) {
        const std::string name = LanguageModuleName(base, languageId, shortForm);
        if (name.empty())
            return nullptr;
        auto module = std::make_unique<LanguageModule>();
        if (module->LoadExactly(QString::fromStdString(name))) {
            QTranslator* loaded = SetResourceModule(module.release());
            LoadQtTranslation(languageId);
            return loaded;
        }
    }
    return nullptr;
}

std::string QtTranslationFile(std::uint32_t languageId)
{
    if (languageId != config::kLanguageHungarian)
        return {};
    return (QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_hu.qm")).toStdString();
}

bool LoadQtTranslation(std::uint32_t languageId)
{
    const std::string file = QtTranslationFile(languageId);
    if (file.empty()) {
        SetQtOwn(nullptr);
        return true;
    }
    auto qt = std::make_unique<QTranslator>();
    if (!qt->load(QString::fromStdString(file))) {
        // Without Debian's qt6-translations-l10n Qt's texts stay English;
        // the program's own texts are not held back by that.
        SetQtOwn(nullptr);
        return false;
    }
    SetQtOwn(std::move(qt));
    return true;
}

QTranslator* CurrentQtTranslation() { return QtOwn().get(); }

QTranslator* SetResourceModule(QTranslator* module)
{
    std::unique_ptr<QTranslator>& current = Current();
    if (module == current.get())
        return module;
    // Install the new texts before the old ones go, so no window ever
    // re-reads the built-in texts in between.
    if (module != nullptr && QCoreApplication::instance() != nullptr)
        QCoreApplication::installTranslator(module);
    if (current && QCoreApplication::instance() != nullptr)
        QCoreApplication::removeTranslator(current.get());
    current.reset(module);
    if (module == nullptr)
        SetQtOwn(nullptr);
    return module;
}

QTranslator* CurrentLanguageModule() { return Current().get(); }

void ApplyLanguage(std::uint32_t languageId)
{
    if (Listener())
        Listener()(languageId);
    Settings().UserLanguage = languageId;
    if (LoadLanguageModule(languageId) == nullptr)
        return;
    // The windows hear of a new translator through posted LanguageChange
    // events; deliver them now, while the caller holds polling, since they
    // re-read the grids and menus that a poll tick fills.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void SetLanguageSwitchListener(std::function<void(std::uint32_t)> listener) { Listener() = std::move(listener); }

}  // namespace vardolin::config
