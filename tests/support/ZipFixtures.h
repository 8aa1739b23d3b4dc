// Zip archives made at test time by Python's zipfile module, so that the program's reader meets
// archives it did not write: stored names exactly as given (backslashes, "..", absolute names and
// drive letters included) and symbolic-link entries as Unix zip tools store them.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <vector>

namespace velmora::testsupport {

struct TZipFixtureEntry {
    QString Name;
    QByteArray Data; // a symbolic link's target for a link
    bool Symlink = false;
};

// Writes AEntries into AZipFile in their order. False with AError when python3 is missing or fails.
inline bool MakeZipFixture(const QString& AZipFile, const std::vector<TZipFixtureEntry>& AEntries, QString& AError)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        AError = QStringLiteral("python3 is not installed");
        return false;
    }
    QJsonArray entries;
    for (const TZipFixtureEntry& entry : AEntries)
        entries.append(QJsonObject{{QStringLiteral("name"), entry.Name},
                                   {QStringLiteral("data"), QString::fromLatin1(entry.Data.toBase64())},
                                   {QStringLiteral("link"), entry.Symlink}});
    static const char* script = R"(
import base64, json, sys, zipfile
spec = json.load(sys.stdin)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in spec:
        info = zipfile.ZipInfo(entry["name"])
        info.compress_type = zipfile.ZIP_DEFLATED
        if entry["link"]:
            info.create_system = 3
            info.external_attr = 0o120777 << 16
        else:
            info.external_attr = 0o100644 << 16
        archive.writestr(info, base64.b64decode(entry["data"]))
)";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), AZipFile});
    process.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        AError = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace velmora::testsupport
