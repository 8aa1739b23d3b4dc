// What the remote-control tests share: a scratch program folder with the general log open, the
// options, recorded dialogs, the main-thread services over a manual dispatcher that the test
// thread serves while a client or a worker runs, and one registered server bound to 127.0.0.1.
// Request documents are built here and replies read back with Qt's DOM parser.
#pragma once

#include "app/services/RemoteServerUnit.h"
#include "core/FirmwareFolders.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::app::remotetests {

// A request document: root "Robot", "Velmora" Version "1", the request id and its parameters
// (inner XML of "parameters"), and the token when one is given.
inline QByteArray RemoteRequest(const QString& AId, const QString& AParameters = QString(),
                                const QString& AToken = QString())
{
    QString parameters = AParameters;
    if (!AToken.isEmpty())
        parameters += QStringLiteral("<auth><token>%1</token></auth>").arg(AToken);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<Robot><Velmora Version=\"1\"><request><id>%1</id><parameters>%2</parameters>"
                          "</request></Velmora></Robot>")
        .arg(AId, parameters)
        .toUtf8();
}

// A parsed reply: its "Velmora"/"response" element and the texts below it.
struct TRemoteReply {
    QByteArray Text;
    QDomDocument Doc;
    bool Parsed = false;

    // The protocol element, its name matched without ASCII case.
    QDomElement Protocol() const
    {
        for (QDomElement child = Doc.documentElement().firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (child.tagName().compare(QLatin1String("Velmora"), Qt::CaseInsensitive) == 0)
                return child;
        }
        return QDomElement();
    }
    QDomElement Response() const { return Protocol().firstChildElement(QStringLiteral("response")); }
    bool HasResponse() const { return !Response().isNull(); }
    // -1 when "code" is missing.
    int Code() const
    {
        const QDomElement code = Response().firstChildElement(QStringLiteral("code"));
        return code.isNull() ? -1 : code.text().toInt();
    }
    QString Description() const { return Response().firstChildElement(QStringLiteral("description")).text(); }
    QDomElement Data() const { return Response().firstChildElement(QStringLiteral("data")); }
    // The text of the element at the path below "data" ("auth/token"); a null string when absent.
    QString DataText(const QString& APath) const
    {
        QDomElement element = Data();
        for (const QString& name : APath.split(QLatin1Char('/')))
            element = element.firstChildElement(name);
        return element.isNull() ? QString() : element.text();
    }
    bool HasData(const QString& APath) const
    {
        QDomElement element = Data();
        for (const QString& name : APath.split(QLatin1Char('/')))
            element = element.firstChildElement(name);
        return !element.isNull();
    }
};

inline TRemoteReply ParseRemoteReply(const QByteArray& AText)
{
    TRemoteReply reply;
    reply.Text = AText;
    reply.Parsed = static_cast<bool>(reply.Doc.setContent(AText));
    return reply;
}

// The general log's whole text so far.
inline QString ReadRemoteLogFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class RemoteServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        core::SetFirmwareWorkingFolderOverride(FDir.filePath(QStringLiteral("FirmwareWork")));
        core::SetCalOptions(&FOptions);
        FLogging = std::make_unique<core::TVelmoraLogging>();
        core::SetLogging(FLogging.get());
        FLogging->StartLog(FLogging->Log(), QStringLiteral("Remote"));
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            const std::lock_guard lock(FDialogLock);
            FDialogs << AMessage;
            return ADefault;
        });
        FServer = std::make_unique<TRemoteServer>(QStringLiteral("127.0.0.1"));
        SetRemoteServer(FServer.get());
    }

    void TearDown() override
    {
        FServer.reset();
        SetRemoteServer(nullptr);
        core::SetMessageDialogHook(nullptr);
        FServices.reset();
        core::SetLogging(nullptr);
        FLogging.reset();
        core::SetCalOptions(nullptr);
        FProgramFolder.reset();
        core::SetFirmwareWorkingFolderOverride(QString());
    }

    // Runs AWork on a thread of its own while the test thread serves the main thread's messages.
    void ServeWhile(const std::function<void()>& AWork)
    {
        std::atomic<bool> done{false};
        std::thread worker([&]() {
            AWork();
            done.store(true);
            FDispatcher.Post([]() {}); // wakes the serving loop
        });
        FDispatcher.ServeUntil([&]() { return done.load(); });
        worker.join();
    }

    // Serves the main thread until ADone holds or AMs of real time have passed.
    bool ServeUntil(const std::function<bool()>& ADone, int AMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (!ADone()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (FDispatcher.Pump() == 0)
                FDispatcher.WaitForPosted(1, 5);
        }
        return true;
    }

    QStringList Dialogs()
    {
        const std::lock_guard lock(FDialogLock);
        return FDialogs;
    }

    QString GeneralLog() { return ReadRemoteLogFile(FLogging->Log().FileName()); }

    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    core::TCalOptions FOptions;
    std::unique_ptr<core::TVelmoraLogging> FLogging;
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    std::mutex FDialogLock;
    QStringList FDialogs;
    std::unique_ptr<TRemoteServer> FServer;
};

} // namespace velmora::app::remotetests
