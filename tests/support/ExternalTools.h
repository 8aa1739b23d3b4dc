// Running the installed tools that check what the program wrote (pdftotext, pdffonts, pdfimages,
// unzip and the like).
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::testsupport {

// The standard output of ATool run with AArguments: std::nullopt when the tool is not installed
// (the test skips); "<tool failed: errors>" when it fails or does not finish in time, so that
// every check of its output fails.
inline std::optional<QString> InstalledToolOutput(const QString& ATool, const QStringList& AArguments,
                                                  int ATimeoutMs = 60000)
{
    const QString program = QStandardPaths::findExecutable(ATool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, AArguments);
    if (!process.waitForFinished(ATimeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(ATool, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The pages of a PDF as `pdftotext -layout` prints them; empty when pdftotext is not installed.
inline QStringList PdfTextPages(const QString& APdf)
{
    const std::optional<QString> text =
        InstalledToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), APdf, QStringLiteral("-")});
    if (!text)
        return {};
    QStringList pages = text->split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.pop_back();
    return pages;
}

} // namespace velmora::testsupport
