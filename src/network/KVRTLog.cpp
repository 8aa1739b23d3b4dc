// The network-device log file.
#include "network/KVRTLog.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"

namespace velmora::network {

TKVRTLog::TKVRTLog(const QString& AFileName) : FFileName(AFileName)
{
    auto file = std::make_unique<QFile>(AFileName);
    if (file->open(QIODevice::ReadWrite | QIODevice::Truncate))
        FFile = std::move(file);
}

TKVRTLog::~TKVRTLog() = default;

void TKVRTLog::Write(const QString& AMsg)
{
    std::lock_guard lock(FSync);
    if (!FFile)
        return;
    FFile->write(core::UnicodeToAnsi(AMsg));
    FFile->flush();
}

void TKVRTLog::Writeln(const QString& AMsg)
{
    Write(AMsg + QStringLiteral("\r\n"));
}

void TKVRTLog::WriteDebugMsg(const QString& ASource, const QString& AMsg)
{
    QString message = AMsg;
    message.remove(QStringLiteral("\r\n"));
    Writeln(QLatin1Char('[') + core::DateTimeToStr(core::Now()) + QStringLiteral("] ") + ASource + QStringLiteral(": ")
            + message);
}

QByteArray TKVRTLog::ReadAllFile()
{
    std::lock_guard lock(FSync);
    if (!FFile)
        return {};
    const qint64 position = FFile->pos();
    FFile->seek(0);
    const QByteArray content = FFile->readAll();
    FFile->seek(position);
    return content;
}

} // namespace velmora::network
