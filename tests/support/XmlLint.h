// libxml2's command-line tool xmllint as an independent reader of the XML the program writes:
// whether a file is well formed, and the string value of an XPath expression in it. The tool
// comes with the Debian package libxml2-utils (scripts/install-deps).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace velmora::testsupport {

struct TXmlLintRun {
    bool Started = false;
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

inline QString XmlLintPath() { return QStandardPaths::findExecutable(QStringLiteral("xmllint")); }

inline TXmlLintRun RunXmlLint(const QStringList& AArguments)
{
    TXmlLintRun run;
    const QString tool = XmlLintPath();
    if (tool.isEmpty())
        return run;
    QProcess process;
    process.start(tool, AArguments);
    run.Started = process.waitForStarted(10000);
    if (!run.Started)
        return run;
    process.waitForFinished(30000);
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// "xmllint --noout": true when the file is well-formed XML.
inline bool XmlLintAccepts(const QString& AFileName, QByteArray* AErrors = nullptr)
{
    const TXmlLintRun run = RunXmlLint({QStringLiteral("--noout"), AFileName});
    if (AErrors)
        *AErrors = run.Err;
    return run.Started && run.ExitCode == 0;
}

// The string value of AXPath in the file as xmllint reads it (the line feed it adds is removed).
inline QByteArray XmlLintString(const QString& AFileName, const QString& AXPath)
{
    TXmlLintRun run = RunXmlLint({QStringLiteral("--xpath"), QStringLiteral("string(%1)").arg(AXPath), AFileName});
    if (run.Out.endsWith('\n'))
        run.Out.chop(1);
    return run.Out;
}

} // namespace velmora::testsupport
