/*
 * Shows the Qt file and colour dialogs modally and hands each answer back as an optional, empty
 * when the user cancels. Both file dialogs first pass their filter through QtFilter.
 */
#include "config/widgets/SetupDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QStringList>

namespace vardolin::config {
namespace {

// "LOG fájlok|*.log" in the form the Qt dialogs take: "LOG fájlok (*.log)".
QString QtFilter(const QString& filter)
{
    // The parts are read in pairs: "A|*.a|B|*.b" becomes "A (*.a);;B (*.b)". A last part without a
    // partner is dropped, and a text without any bar comes back unchanged.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

}  // namespace

std::optional<QString> QtSetupDialogs::SaveLogFile(QWidget* parent, const QString& title, const QString& filter,
                                                   const QString& fileName, const QString& folder)
{
    QFileDialog dlg(parent, title, folder, QtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("LOG"));
    // Only the folder is taken; an existing file is no reason to ask.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.selectFile(fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> QtSetupDialogs::OpenSoundFile(QWidget* parent, const QString& filter, const QString& folder)
{
    const QString file = QFileDialog::getOpenFileName(parent, QString(), folder, QtFilter(filter));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QColor> QtSetupDialogs::ChooseColor(QWidget* parent, const QColor& start, const QColor& firstCustom)
{
    // Qt keeps the custom colours for the whole process, so slot 0 is set again before each
    // dialog.
    QColorDialog::setCustomColor(0, firstCustom);
    const QColor c = QColorDialog::getColor(start, parent);
    // A cancelled colour dialog answers with an invalid colour.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

}  // namespace vardolin::config
