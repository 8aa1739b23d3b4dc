// The base of the network tests that talk to a device over SSH: one sshd fixture per test suite,
// registered in the station table as the device at SshdTestDevice, a known-hosts file of the test's
// own (the fixture's host key is new at every start), and every developer trace of the test
// collected with the program's categories on. No trace may hold the password. A test that needs
// root skips with the reason where the fixture cannot run.
#pragma once

#include "network/KVRTSshClient.h"
#include "support/net/TestSshd.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace velmora::network::networktests {

inline const QString SshdTestDevice = QStringLiteral("192.168.10.50");

class TSshdTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Shared().Sshd = std::make_unique<testsupport::TTestSshd>();
        Shared().Start = Shared().Sshd->Start(Shared().Reason);
        if (Shared().Start == testsupport::TTestSshd::srStarted && !Shared().Sshd->AddToStation(SshdTestDevice)) {
            Shared().Start = testsupport::TTestSshd::srFailed;
            Shared().Reason = QStringLiteral("the station refused the fixture's endpoint");
        }
    }
    static void TearDownTestSuite() { Shared().Sshd.reset(); }

    void SetUp() override
    {
        if (Shared().Start == testsupport::TTestSshd::srUnavailable)
            GTEST_SKIP() << Shared().Reason.toStdString();
        ASSERT_EQ(Shared().Start, testsupport::TTestSshd::srStarted) << Shared().Reason.toStdString();
        ASSERT_TRUE(FLocal.isValid());
        SetSshKnownHostsFileName(KnownHostsFile());
        {
            std::lock_guard lock(Shared().TraceLock);
            Shared().Traces.clear();
        }
        FPreviousHandler = qInstallMessageHandler(&TSshdTestSuite::CollectTrace);
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=true"));
        FTracing = true;
    }

    void TearDown() override
    {
        if (!FTracing)
            return;
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(FPreviousHandler);
        SetSshKnownHostsFileName(QString());
        std::lock_guard lock(Shared().TraceLock);
        for (const QString& trace : Shared().Traces)
            EXPECT_FALSE(trace.contains(Sshd().Password())) << trace.toStdString();
    }

    static testsupport::TTestSshd& Sshd() { return *Shared().Sshd; }
    QString KnownHostsFile() const { return FLocal.filePath(QStringLiteral("known_hosts")); }

    // A client of the device with the fixture's password, its messages going to AMessages.
    static std::unique_ptr<TKVRTSshClient> NewDeviceClient(QStringList& AMessages)
    {
        auto client = std::make_unique<TKVRTSshClient>();
        client->SetOnDebugString([&AMessages](const QString& AMsg) { AMessages.append(AMsg); });
        client->SetPassword(Sshd().Password());
        client->SetIPAddress(SshdTestDevice);
        return client;
    }

    QTemporaryDir FLocal;

private:
    struct TShared {
        std::unique_ptr<testsupport::TTestSshd> Sshd;
        testsupport::TTestSshd::TStartResult Start = testsupport::TTestSshd::srFailed;
        QString Reason;
        std::mutex TraceLock;
        QStringList Traces;
    };
    static TShared& Shared()
    {
        static TShared shared;
        return shared;
    }
    static void CollectTrace(QtMsgType, const QMessageLogContext&, const QString& AMessage)
    {
        std::lock_guard lock(Shared().TraceLock);
        Shared().Traces.append(AMessage);
    }

    QtMessageHandler FPreviousHandler = nullptr;
    bool FTracing = false;
};

} // namespace velmora::network::networktests
