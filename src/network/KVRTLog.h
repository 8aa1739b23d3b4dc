// The network-device log: a text file, created anew per log object, into which the device-control
// layer writes its progress and failure lines. Thread-safe: writes and reads share one mutex. A
// log whose file could not be created works without one (writes and reads do nothing).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora::network {

// Receiver of one message text (the SSH client's debug messages).
using TKVRTWriteMsgEvent = std::function<void(const QString& AMsg)>;

class TKVRTLog {
public:
    explicit TKVRTLog(const QString& AFileName);
    virtual ~TKVRTLog();
    TKVRTLog(const TKVRTLog&) = delete;
    TKVRTLog& operator=(const TKVRTLog&) = delete;

    const QString& FileName() const { return FFileName; }

    // Appends AMsg in the 8-bit code page, no line end added.
    void Write(const QString& AMsg);
    void Writeln(const QString& AMsg);
    // "[date time] Source: Msg" on one line: line breaks in AMsg are removed.
    void WriteDebugMsg(const QString& ASource, const QString& AMsg);
    // The whole file so far; empty without a file.
    QByteArray ReadAllFile();

private:
    QString FFileName;
    std::mutex FSync;
    std::unique_ptr<QFile> FFile;
};

} // namespace velmora::network
