// A logged-in ERP for the report tests: the fake ERP on 127.0.0.1, the installation settings
// pointing at it, the scripted log-in library with a saved session and a client restored from it
// as a user holding the given permissions. Registered as the process-wide client unless told not to.
#pragma once

#include "../erp/ScriptedLoginLibrary.h"
#include "erp/ERPAuthentication.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "support/net/FakeErpServer.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::reports::reporttests {

class TReportsLoggedInErp {
public:
    TReportsLoggedInErp(const QString& ADir, const QStringList& APermissions, bool ARegister = true)
        : FTls(testsupport::MakeTestTls(ADir)), FServer(std::make_unique<testsupport::TFakeErpServer>(FTls)),
          FRegister(ARegister)
    {
        erp::SetERPInstallationSettings({FServer->BaseUrl(), QStringLiteral("https://erp-web.invalid"), FTls.CaCertFile});
        const QString permissions = APermissions.isEmpty()
                                        ? QString()
                                        : QStringLiteral("\"") + APermissions.join(QStringLiteral("\",\"")) + QStringLiteral("\"");
        FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                        QStringLiteral(R"({"email":"ada@lab.test","display_name":"Ada Byron","permissions":[%1],"roles":[]})")
                            .arg(permissions)
                            .toUtf8());
        FErp = MakeLoggedInClient();
        if (FRegister)
            erp::SetMarokinERP(FErp.get());
        FServer->ClearRequests();
    }
    ~TReportsLoggedInErp()
    {
        if (FRegister)
            erp::SetMarokinERP(nullptr);
        FErp.reset();
        FServer.reset();
        erp::SetERPInstallationSettings({});
    }
    TReportsLoggedInErp(const TReportsLoggedInErp&) = delete;
    TReportsLoggedInErp& operator=(const TReportsLoggedInErp&) = delete;

    // A further client configured like the program's, logged in from the saved session.
    static std::unique_ptr<erp::TMarokinERP> MakeLoggedInClient()
    {
        auto client = std::make_unique<erp::TMarokinERP>();
        client->Authentication()
            .WithClerkConfig(QStringLiteral("pk_test_velmora"), QStringLiteral("client-1"))
            .WithCredentialConfig(QStringLiteral("Velmora"), QStringLiteral("erp-session"));
        EXPECT_TRUE(client->Initialize());
        client->RestoreLogin();
        EXPECT_TRUE(client->IsUserAuthenticated());
        return client;
    }

    testsupport::TFakeErpServer& Server() { return *FServer; }
    erp::TMarokinERP& Client() { return *FErp; }
    // The requests of AMethod on APath since the last clear.
    int Count(const QString& AMethod, const QString& APath) const
    {
        int count = 0;
        for (const testsupport::TFakeErpRequest& request : FServer->Requests())
            count += request.Method == AMethod && request.Path == APath ? 1 : 0;
        return count;
    }

private:
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeErpServer> FServer;
    testsupport::TScriptedLoginLibrary FLibrary;
    std::unique_ptr<erp::TMarokinERP> FErp;
    bool FRegister;
};

} // namespace velmora::reports::reporttests
