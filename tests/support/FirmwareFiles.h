// Firmware files made at test time: Intel-HEX files written by objcopy from a binary (the tool's
// own encoding, records and checksums included), and images that carry the simulated devices'
// station header with a version.
#pragma once

#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velmora::testsupport {

// Whether objcopy is installed (tests that need HEX files skip without it).
inline bool HasObjcopy()
{
    return !QStandardPaths::findExecutable(QStringLiteral("objcopy")).isEmpty();
}

// Writes ABinary to ABinaryPath and converts it with `objcopy -I binary -O ihex` into AHexPath;
// false when the tool is missing or fails.
inline bool WriteIntelHex(const QByteArray& ABinary, const QString& ABinaryPath, const QString& AHexPath)
{
    QFile binary(ABinaryPath);
    if (!binary.open(QIODevice::WriteOnly) || binary.write(ABinary) != ABinary.size())
        return false;
    binary.close();
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty())
        return false;
    QProcess process;
    process.start(objcopy, {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), QStringLiteral("ihex"),
                            ABinaryPath, AHexPath});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// ASize bytes of a pattern that depends on ASeed, with the station header for AVersion at
// AHeaderOffset (none when AVersion is empty).
inline QByteArray FirmwareImage(qsizetype ASize, int ASeed, const QString& AVersion = QString(),
                                qsizetype AHeaderOffset = 64)
{
    QByteArray image(ASize, '\0');
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(ASeed);
    for (char& c : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    if (!AVersion.isEmpty()) {
        const QByteArray header = platform::station::MakeSimFirmwareHeader(AVersion);
        image.replace(AHeaderOffset, header.size(), header);
    }
    return image;
}

} // namespace velmora::testsupport
