// The log-in road on the station's own identity service and ERP, as README tells it: the program
// starts once, "Station/Services/StationDeployment.xml" is copied beside it as "Deployment.xml",
// and the program starts again with the program's own log-in library. A wrong password stays on
// the station's page; cancelling it sends the browser the program's failure page and leaves the
// initialisation refused. The right password logs the station user in; KVI initialisation from
// the main window then writes the scanned serial numbers into the carrier's chips (read back) and
// the adapters' records into the station's ERP (read back), and "Create PDF report from XML..."
// uploads the certificate and its result file into the station's ERP listing. The next start
// takes the saved session up without a browser.
#include "e2e/E2EFixture.h"

#include "amplifiers/TedsHelper.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "controls/KVTabControl.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "erp/MarokinERP.h"
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"
#include "families/adapters/ui/KVIInitFormUnit.h"
#include "platform/login/LibraryLoader.h"
#include "platform/login/LoginSettings.h"
#include "platform/station/StationMakerServices.h"
#include "teds/Teds.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace velmora::e2etests {
namespace {

struct TE2EBrowserAnswer {
    int Status = -1;
    QString Location;
    QByteArray Body;
};

// curl as the operator's browser, trusting the station's certificate.
TE2EBrowserAnswer E2EBrowser(const QString& ACaFile, QStringList AArguments)
{
    QProcess curl;
    AArguments << QStringLiteral("--silent") << QStringLiteral("--cacert") << ACaFile << QStringLiteral("--write-out")
               << QStringLiteral("\n%{http_code} %{redirect_url}");
    curl.start(QStringLiteral("curl"), AArguments);
    EXPECT_TRUE(curl.waitForFinished(20000));
    const QByteArray out = curl.readAllStandardOutput();
    const qsizetype tail = out.lastIndexOf('\n');
    TE2EBrowserAnswer answer;
    answer.Body = out.left(tail);
    const QList<QByteArray> words = out.mid(tail + 1).split(' ');
    answer.Status = words.value(0).toInt();
    answer.Location = QString::fromUtf8(words.value(1));
    return answer;
}

class E2EStationLogInRoad : public E2EProgram {
protected:
    // The program's start after the station's deployment file was put beside it.
    void RestartOnStationDeployment()
    {
        platform::station::TStationMakerServices* services = FServices->StationServices();
        ASSERT_NE(services, nullptr);
        const QString stationDeployment = services->DeploymentFile();
        FServices.reset();
        const QString deployment = FDir.filePath(QStringLiteral("Deployment.xml"));
        QFile::remove(deployment);
        ASSERT_TRUE(QFile::copy(stationDeployment, deployment));
        app::ResetDeploymentValues();
        app::TProgramServicesOptions options;
        options.DialogPlatform = &FPlatform;
        FServices = std::make_unique<app::TProgramServices>(options);
        ASSERT_TRUE(FServices->Station().Running());
        ASSERT_NE(FServices->StationServices(), nullptr);
    }

    // Presses "Copy link and continue" in the log-in link dialog as soon as it shows; the
    // operator then pastes the link into the browser.
    void CopyLinksFromLinkDialogs()
    {
        FLinkWatcher.setInterval(20);
        QObject::connect(&FLinkWatcher, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* form = dynamic_cast<erp::TERPOnLoginAuthorizeLinkForm*>(widget); form && form->isVisible()) {
                    FLinks << form->Link();
                    form->CopyLinkButton()->click();
                }
        });
        FLinkWatcher.start();
    }

    // The link on the clipboard after AShownBefore dialogs.
    QString WaitForCopiedLink(qsizetype AShownBefore)
    {
        QElapsedTimer timer;
        timer.start();
        while (FLinks.size() <= AShownBefore && timer.elapsed() < 20000)
            ServeEvents(10);
        if (FLinks.size() <= AShownBefore)
            return {};
        EXPECT_EQ(QApplication::clipboard()->text(), FLinks.back());
        return FLinks.back();
    }

    // The station's log-in page filled in and submitted.
    TE2EBrowserAnswer SubmitLogIn(const QString& ALink, const QString& AEmail, const QString& APassword,
                                  const QString& AAction = QStringLiteral("login"))
    {
        platform::station::TStationMakerServices& services = *FServices->StationServices();
        const TE2EBrowserAnswer page = E2EBrowser(services.CaFile(), {ALink});
        EXPECT_EQ(page.Status, 200) << page.Body.constData();
        QStringList arguments;
        static const QRegularExpression hidden(QStringLiteral("type=\"hidden\" name=\"(\\w+)\" value=\"([^\"]*)\""));
        for (const QRegularExpressionMatch& match : hidden.globalMatch(QString::fromUtf8(page.Body)))
            arguments << QStringLiteral("--data-urlencode")
                      << match.captured(1) + QLatin1Char('=') + match.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        arguments << QStringLiteral("--data-urlencode") << QStringLiteral("email=") + AEmail << QStringLiteral("--data-urlencode")
                  << QStringLiteral("password=") + APassword << QStringLiteral("--data-urlencode") << QStringLiteral("action=") + AAction
                  << services.IdentityAddress() + QStringLiteral("/oauth/authorize");
        return E2EBrowser(services.CaFile(), arguments);
    }

    // The browser follows the station's redirect to the program's listener; the page it shows.
    static QByteArray FollowToProgram(const QString& ALocation)
    {
        EXPECT_TRUE(ALocation.startsWith(QLatin1String("http://127.0.0.1:9876/"))) << ALocation.toStdString();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--retry-connrefused"),
                                            QStringLiteral("--retry"), QStringLiteral("20"), QStringLiteral("--retry-delay"),
                                            QStringLiteral("0"), ALocation});
        EXPECT_TRUE(curl.waitForFinished(20000));
        return curl.readAllStandardOutput();
    }

    static void ServeUntilLogInEnded(app::TMainForm& AForm)
    {
        QElapsedTimer timer;
        timer.start();
        while (AForm.MarokinERP().IsAuthenticationActive() && timer.elapsed() < 20000)
            ServeEvents(10);
        EXPECT_FALSE(AForm.MarokinERP().IsAuthenticationActive());
    }

    static void StartLogIn(app::TMainForm& AForm)
    {
        if (AForm.MarokinERP().IsAuthenticationActive())
            return; // the window's first activation started it
        auto* logIn = AForm.findChild<QAction*>(QStringLiteral("MenuItemAuthLogIn"));
        ASSERT_NE(logIn, nullptr);
        logIn->trigger();
    }

    static void ChooseCarrierInKVIMode(app::TMainForm& AForm)
    {
        const int index = DeviceEntries(AForm).indexOf(QRegularExpression(QStringLiteral(".*D00000C45B03.*")));
        ASSERT_GE(index, 0) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        DeviceCombo(AForm)->setCurrentIndex(index);
        Q_EMIT DeviceCombo(AForm)->activated(index);
        QCoreApplication::processEvents();
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        if (AForm.MKUSBDeviceFrame()->CalDeviceMode() != devices::cdmTEDS) {
            tabs->SetTabIndex(devices::cdmTEDS);
            tabs->OnChange(tabs);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(AForm.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
    }

    static QByteArray FileSha256(const QString& AFile)
    {
        QFile file(AFile);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                              : QByteArray();
    }

    QTimer FLinkWatcher;
    QStringList FLinks;
};

TEST_F(E2EStationLogInRoad, StationUserLogsInInitialisesTheAdaptersAndUploadsACertificate)
{
    ASSERT_NO_FATAL_FAILURE(RestartOnStationDeployment());
    // The program's own log-in library (not the tests' scripted one); sessions in the road's folder.
    const platform::login::TScopedLibraryLoader builtIn{platform::login::TLibraryLoader()};
    platform::login::TLoginSettings login = platform::login::LoginSettings();
    login.CredentialFolder = FDir.filePath(QStringLiteral("login"));
    const platform::login::TScopedLoginSettings sessions(login);
    platform::station::TStationMakerServices& services = *FServices->StationServices();
    QFile userFile(services.UserFile());
    ASSERT_TRUE(userFile.open(QIODevice::ReadOnly));
    const QString password =
        QRegularExpression(QStringLiteral("password: (\\S+)")).match(QString::fromUtf8(userFile.readAll())).captured(1);
    ASSERT_FALSE(password.isEmpty());

    const QString resultFile = FDir.filePath(QStringLiteral("StationBox.xml"));
    {
        QFile fixture(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml")));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        QFile result(resultFile);
        ASSERT_TRUE(result.open(QIODevice::WriteOnly));
        result.write(fixture.readAll().replace("<SN>12345</SN>", "<SN>D00000C45B00</SN>"));
    }

    QStringList refusedDialogs;
    QStringList initialisedSerials;
    QStringList initialisedModels;
    bool loggedIn = false;
    CopyLinksFromLinkDialogs();
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_TRUE(AForm.MarokinERP().IsAvailable());
        // A wrong password stays on the station's page with its message; the operator cancels.
        ASSERT_NO_FATAL_FAILURE(StartLogIn(AForm));
        const QString link = WaitForCopiedLink(0);
        ASSERT_FALSE(link.isEmpty());
        const TE2EBrowserAnswer wrong = SubmitLogIn(link, services.UserEmail(), password + QStringLiteral("x"));
        EXPECT_EQ(wrong.Status, 401);
        EXPECT_TRUE(wrong.Body.contains("Wrong e-mail address or password.")) << wrong.Body.constData();
        EXPECT_TRUE(wrong.Location.isEmpty());
        const TE2EBrowserAnswer cancelled = SubmitLogIn(link, QString(), QString(), QStringLiteral("cancel"));
        EXPECT_TRUE(FollowToProgram(cancelled.Location).contains("Sign-in failed"));
        ServeUntilLogInEnded(AForm);
        EXPECT_FALSE(AForm.MarokinERP().IsUserAuthenticated());
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        FPlatform.Clear();
        AForm.MKUSBDeviceFrame()->DeviceTools().MenuItemInitializeKVIAdaptersClick();
        refusedDialogs = Dialogs();

        // The station user with the station's password.
        ASSERT_NO_FATAL_FAILURE(StartLogIn(AForm));
        const QString secondLink = WaitForCopiedLink(1);
        ASSERT_FALSE(secondLink.isEmpty());
        const TE2EBrowserAnswer accepted = SubmitLogIn(secondLink, services.UserEmail(), password);
        ASSERT_EQ(accepted.Status, 302) << accepted.Body.constData();
        EXPECT_TRUE(FollowToProgram(accepted.Location).contains("Sign-in successful"));
        ServeUntilLogInEnded(AForm);
        loggedIn = AForm.MarokinERP().IsUserAuthenticated();
        ASSERT_TRUE(loggedIn);
        EXPECT_EQ(AForm.MarokinERP().UserEmail(), services.UserEmail());

        // KVI initialisation of the carrier's eight adapters as KVI-TH-J 2-C-5, each scanned.
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        AForm.MKUSBDeviceFrame()->DeviceTools().SetShowKVIInitForm([](families::adapters::TKVIInitForm& AInit) {
            for (const auto& entry : AInit.Adapters())
                if (entry->Name() == QLatin1String("KVI-TH-J"))
                    AInit.SelectAdapter(entry->Index());
            auto* version = AInit.findChild<QComboBox*>(QStringLiteral("ComboHardwareVersion"));
            if (!version || !AInit.Adapter() || AInit.Adapter()->Name() != QLatin1String("KVI-TH-J"))
                return int(QDialog::Rejected);
            version->setEditText(QStringLiteral("2-C-5"));
            return int(QDialog::Accepted);
        });
        for (int i = 1; i <= 8; ++i)
            FUserDialogs->Answer(true, {QStringLiteral("DA170001%1").arg(i, 2, 10, QLatin1Char('0'))});
        FPlatform.Clear();
        AForm.MKUSBDeviceFrame()->DeviceTools().MenuItemInitializeKVIAdaptersClick();
        QString expected = QStringLiteral("Adapters initialized:");
        for (int i = 1; i <= 8; ++i)
            expected += QStringLiteral("\r\nDA170001%1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(Dialogs(), QStringList{expected});
        // The chips, read again through the device layer.
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        unit->ReadTEDS();
        for (int i = 0; i < unit->TedsHelper().Count(); ++i)
            if (teds::TTeds* image = unit->TedsHelper().Found(i) ? unit->TedsHelper().Teds(i) : nullptr) {
                initialisedSerials << unit->TedsHelper().SerialNumber(i);
                initialisedModels << amplifiers::TedsAdapterModelName(*image);
            }

        // The certificate of a result file of the single box, uploaded from the main menu.
        FPlatform.Clear();
        FPlatform.Answer = core::mrYes;
        FUserDialogs->Answer(true, {resultFile});
        QAction* item = AForm.MenuItem(QStringLiteral("Create PDF report from XML..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
        FPlatform.Answer = core::mrOk;
    });
    FLinkWatcher.stop();

    EXPECT_EQ(refusedDialogs, QStringList{QStringLiteral("User must be authenticated to perform this action.")});
    ASSERT_TRUE(loggedIn);
    ASSERT_EQ(initialisedSerials.size(), 8) << initialisedSerials.join(QLatin1Char(' ')).toStdString();
    for (int i = 0; i < 8; ++i) {
        const QString serial = QStringLiteral("DA170001%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(initialisedSerials[i], serial);
        EXPECT_EQ(initialisedModels[i], QStringLiteral("KVI-TH-J"));
        const QJsonObject data = services.Serial(serial).value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("hw_version")).toString(), QStringLiteral("2-C-5")) << serial.toStdString();
        EXPECT_EQ(data.value(QStringLiteral("modul_name")).toString(), QStringLiteral("KVI-TH-J"));
    }

    EXPECT_TRUE(Dialogs().join(QLatin1Char('\n')).contains(QStringLiteral("Report(s) generated and uploaded to the ERP.")))
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // The station's ERP listing holds the result file and its certificate as written on disk.
    const QJsonArray uploads = services.Uploads();
    QStringList names;
    for (const QJsonValue& value : uploads) {
        const QJsonObject entry = value.toObject();
        names << entry.value(QStringLiteral("file_name")).toString();
        const QString stored = QDir(services.UploadsFolder()).filePath(entry.value(QStringLiteral("stored")).toString());
        EXPECT_EQ(FileSha256(stored), entry.value(QStringLiteral("sha256")).toString().toLatin1());
        if (entry.value(QStringLiteral("file_name")).toString().endsWith(QLatin1String(".xml"))) {
            EXPECT_EQ(FileSha256(stored), FileSha256(resultFile));
        }
    }
    EXPECT_TRUE(names.contains(QStringLiteral("StationBox.xml"))) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(names.filter(QRegularExpression(QStringLiteral("\\.pdf$"))).size(), 1) << names.join(QLatin1Char(' ')).toStdString();

    // The next start takes the saved session up without a browser.
    FServices.reset();
    app::ResetDeploymentValues();
    app::TProgramServicesOptions options;
    options.DialogPlatform = &FPlatform;
    FServices = std::make_unique<app::TProgramServices>(options);
    const qsizetype linksBefore = FLinks.size();
    bool restored = false;
    FLinkWatcher.start();
    RunProgram([&](app::TMainForm& AForm) {
        if (!AForm.MarokinERP().IsUserAuthenticated()) {
            ASSERT_NO_FATAL_FAILURE(StartLogIn(AForm));
        }
        ServeUntilLogInEnded(AForm);
        restored = AForm.MarokinERP().IsUserAuthenticated();
    });
    FLinkWatcher.stop();
    EXPECT_TRUE(restored);
    EXPECT_EQ(FLinks.size(), linksBefore);
}

} // namespace
} // namespace velmora::e2etests
