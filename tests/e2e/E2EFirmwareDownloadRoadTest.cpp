// The firmware download road on the default station: a robot with curl over TLS asks for
// FW_UPGRADE with checking for updates on; the program downloads a package made at test time (zip by Python, HEX files by objcopy) from a
// download service on 127.0.0.1 through a redirect, upgrades the USB devices and the two
// amplifier modules of the first one (modules first), reports 308 while it works and 300 once
// the devices are rescanned; the list then shows the new versions and the devices hold the files.
#include "e2e/E2EFixture.h"
#include "e2e/E2ERemoteRobot.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "app/services/RemoteServerUnit.h"
#include "core/FirmwareFolders.h"
#include "core/options/AuthKeyUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "firmware/AutomatedFWUpgrade.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/WebDownloader.h"
#include "support/FirmwareFiles.h"
#include "support/ZipFixtures.h"
#include "support/net/TestHttpsServer.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <httplib.h>

namespace velmora::e2etests {
namespace {

const QString KE2EFirmwareDownloadKey = QStringLiteral("robot-key-fw-3K");

QByteArray E2EFirmwareDownloadRead(const QString& AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray E2EFirmwareDownloadBitReversed(QByteArray AData)
{
    for (char& byte : AData) {
        const auto value = static_cast<std::uint8_t>(byte);
        std::uint8_t result = 0;
        for (int bit = 0; bit < 8; ++bit)
            result = static_cast<std::uint8_t>((result << 1) | ((value >> bit) & 1u));
        byte = static_cast<char>(result);
    }
    return AData;
}

class E2EFirmwareDownloadRoad : public E2EProgram {
protected:
    void SetUp() override
    {
        if (!testsupport::HasObjcopy())
            GTEST_SKIP() << "objcopy (binutils) is not installed";
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // "GlobalSettings.xml" lies in the current folder
        core::SetFirmwareWorkingFolderOverride(FDir.filePath(QStringLiteral("FirmwareWork")));
        ASSERT_NO_FATAL_FAILURE(MakeDownload());
        E2EProgram::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testsupport::WriteServerPemFile(FTls, FDir.filePath(QStringLiteral("certificate.pem"))));
    }
    void TearDown() override
    {
        E2EProgram::TearDown();
        FDownload.reset();
        core::SetFirmwareWorkingFolderOverride(QString());
        if (!FPreviousFolder.isEmpty())
            QDir::setCurrent(FPreviousFolder);
    }

    QString DeploymentExtraElements() const override
    {
        return QStringLiteral("<FirmwareDownloadHost>%1</FirmwareDownloadHost>"
                              "<FirmwareWebSite>https://www.example.invalid/firmware</FirmwareWebSite>")
            .arg(FDownload->BaseUrl());
    }

    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        core::TCalOptions& options = AForm.CalOptions();
        options.SetLocation(QStringLiteral("Calibration laboratory 2"));
        options.SetRemoteServerEnabled(true);
        options.SetRemoteServerPort(0);
        options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(KE2EFirmwareDownloadKey), QStringLiteral("robot"));
        options.SetFirmwarePackageCheckForUpdates(true);
        options.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    }

    // The package: the USB devices' boot image and bitstream, and one HEX file for each of the
    // station's module types (IEPE in slot 0, LV in slot 1), served as the download's zip.
    void MakeDownload()
    {
        FImage = testsupport::FirmwareImage(4096, 11);
        FBitstream = testsupport::FirmwareImage(3000, 12, QStringLiteral("7.3.14.200"));
        FIepe = testsupport::FirmwareImage(16384, 13, QStringLiteral("2.5"));
        FLv = testsupport::FirmwareImage(16384, 14, QStringLiteral("2.5"));
        const auto hex = [this](const QString& AName, const QByteArray& AImage) {
            const QString base = FDir.filePath(AName);
            EXPECT_TRUE(testsupport::WriteIntelHex(QByteArray(1536, '\0') + AImage, base + QStringLiteral(".bin"),
                                                   base + QStringLiteral(".hex")));
            return E2EFirmwareDownloadRead(base + QStringLiteral(".hex"));
        };
        const QByteArray manifest =
            "<updates><firmwares>"
            "<item id=\"ORBEN-CDA\" name=\"ORBEN-CDA\"><versions stage=\"release\"><v version=\"7.3.14.200\"><files>"
            "<file ind=\"0\">fx2.iic</file><file ind=\"1\">fpga.bit</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-IEPE\" name=\"IEPE\"><versions stage=\"release\"><v version=\"2.5\"><files>"
            "<file ind=\"0\">iepe.hex</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-LV\" name=\"LV\"><versions stage=\"release\"><v version=\"2.5\"><files>"
            "<file ind=\"0\">lv.hex</file></files></v></versions></item>"
            "</firmwares></updates>";
        QString error;
        const QString package = FDir.filePath(QStringLiteral("made.vzu"));
        ASSERT_TRUE(testsupport::MakeZipFixture(
            package,
            {{QStringLiteral("updates.xml"), manifest},
             {QStringLiteral("updates\\firmwares\\ORBEN-CDA\\7.3.14.200\\fx2.iic"), FImage},
             {QStringLiteral("updates\\firmwares\\ORBEN-CDA\\7.3.14.200\\fpga.bit"), FBitstream},
             {QStringLiteral("updates\\firmwares\\ORBEN-MODULE-IEPE\\2.5\\iepe.hex"), hex(QStringLiteral("iepe"), FIepe)},
             {QStringLiteral("updates\\firmwares\\ORBEN-MODULE-LV\\2.5\\lv.hex"), hex(QStringLiteral("lv"), FLv)}},
            error))
            << error.toStdString();
        const QString download = FDir.filePath(QStringLiteral("made.zip"));
        ASSERT_TRUE(testsupport::MakeZipFixture(download, {{QStringLiteral("UpdatePackage.vzu"), E2EFirmwareDownloadRead(package)}}, error))
            << error.toStdString();
        FDownloadTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("download-tls")));
        FDownload = std::make_unique<testsupport::TTestHttpsServer>(FDownloadTls);
        FDownload->Server().Get(firmware::FirmwarePackageDownloadPath, [](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.set_redirect("/files/firmware-package.zip", 302);
        });
        FDownload->Server().Get("/files/firmware-package.zip",
                                [body = E2EFirmwareDownloadRead(download).toStdString()](const httplib::Request&, httplib::Response& AResponse) {
                                    AResponse.set_content(body, "application/zip");
                                });
    }


    QString FPreviousFolder;
    testsupport::TTestTlsFiles FDownloadTls;
    std::unique_ptr<testsupport::TTestHttpsServer> FDownload;
    QByteArray FImage, FBitstream, FIepe, FLv;
};

TEST_F(E2EFirmwareDownloadRoad, ARobotHasTheFirmwareDownloadedAndTheDevicesAndTheirModulesUpgraded)
{
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_TRUE(AForm.RemoteServer().Active());
        TE2ERemoteRobot robot(FTls.CaCertFile, QStringLiteral("https://127.0.0.1:%1/").arg(AForm.RemoteServer().ListeningPort()),
                              FDir.filePath(QStringLiteral("robot")), &E2EFirmwareDownloadRoad::ServeMainThreadUntil);
        const QString token =
            robot.Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(KE2EFirmwareDownloadKey)).Reply.DataText(QStringLiteral("auth/token"));
        ASSERT_EQ(token.size(), 32);
        ASSERT_EQ(robot.Ask(QStringLiteral("FW_UPGRADE"), QString(), token).Reply.Code(), app::rcSuccess);

        // The robot polls the status: 308 while the upgrade runs, 300 once it has ended.
        QList<int> statuses;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 150000) {
            const int status = robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code();
            if (statuses.isEmpty() || statuses.back() != status)
                statuses << status;
            if (status == 300 && statuses.contains(308))
                break;
            ServeMainThreadUntil([]() { return false; }, 100);
        }
        EXPECT_TRUE(statuses.contains(308)) << statuses.size();
        EXPECT_EQ(statuses.back(), 300);
        firmware::TAutomatedFWUpgradeProcedure* upgrade = AForm.RemoteServer().FWUpgradeProcedure();
        ASSERT_NE(upgrade, nullptr);
        ASSERT_TRUE(ServeMainThreadUntil([&]() { return upgrade->Finished(); }, 30000));
        ASSERT_TRUE(ServeUntilDevicesKnown(AForm, 120000));

        // The devices and the modules were selected and upgraded, modules (priority 1) first.
        firmware::TFWUpgradeDeviceList& list = upgrade->FirmwareUpgrade().UpgradeList();
        QStringList upgraded;
        for (int i = 0; i < list.Count(); ++i) {
            firmware::TFWUpgradeDevice* item = list.Items(i);
            if (!item->Selected())
                continue;
            upgraded << QStringLiteral("%1 %2 p%3").arg(item->XMLDeviceType(), item->FWPackageVersion()).arg(item->UpgradingPriority());
            EXPECT_EQ(item->UpgradingResult(), 0) << item->LongName().toStdString();
        }
        upgraded.sort();
        // The two measuring devices, the adapter carrier and the clamp carrier; the first device's
        // two modules and the clamp carrier's eight type-6 modules.
        QStringList expectedUpgrades(4, QStringLiteral("ORBEN-CDA 7.3.14.200 p0"));
        expectedUpgrades << QStringLiteral("ORBEN-MODULE-IEPE 2.5 p1");
        for (int i = 0; i < 1 + 8; ++i)
            expectedUpgrades << QStringLiteral("ORBEN-MODULE-LV 2.5 p1");
        EXPECT_EQ(upgraded, expectedUpgrades) << upgraded.join(QStringLiteral(", ")).toStdString();

        // The rescanned devices report the new versions.
        const devices::TKVDaqController& controller = devices::KVDaqController();
        int rackDevices = 0;
        for (devices::TKVDaqInterfaceSlave* slave : controller.Slaves()) {
            if (slave->DeviceID() != 4)
                continue;
            ++rackDevices;
            EXPECT_EQ(slave->FWVersion(), QStringLiteral("7.3.14.200")) << slave->DeviceLongName().toStdString();
        }
        EXPECT_EQ(rackDevices, 4);
        QStringList listed;
        devices::TUnitUnderTestList& units = AForm.UUTController().UUTList();
        for (int i = 0; i < units.Count(); ++i) {
            devices::TUnitUnderTest* unit = units.Items(i);
            listed << unit->FWVersion();
            for (int m = 0; m < unit->Modules().Count(); ++m)
                if (devices::TUnitUnderTestModule* module = unit->Modules().GetModule(m); module && module->IsValid())
                    listed << QStringLiteral("module %1").arg(module->FWVersion());
        }
        listed.sort();
        // The single box's type is not in the package: it keeps its version; so do the EtherCAT
        // chain's four modules, the station's two network devices and their modules, and the
        // adapter carrier's eight type-16 modules; the clamp carrier's eight type-6 modules take
        // the package's module firmware.
        QStringList expected{QStringLiteral("1.30"), QStringLiteral("1.30"), QStringLiteral("1.30"), QStringLiteral("1.30"),
                             QStringLiteral("2023.4.1.7"), QStringLiteral("2023.4.1.7"), QStringLiteral("7.3.13.200"),
                             QStringLiteral("7.3.14.200"), QStringLiteral("7.3.14.200"), QStringLiteral("7.3.14.200"),
                             QStringLiteral("7.3.14.200")};
        expected << QStringLiteral("module 1.6.2") << QStringLiteral("module 1.6.2");
        for (int i = 0; i < 8; ++i)
            expected << QStringLiteral("module 2.0");
        expected << QStringLiteral("module 2.4.1") << QStringLiteral("module 2.4.1");
        for (int i = 0; i < 2 + 8; ++i)
            expected << QStringLiteral("module 2.5");
        EXPECT_EQ(listed, expected)
            << listed.join(QStringLiteral(", ")).toStdString();

        // The devices hold the files: boot image, bit-reversed bitstream, the modules' images.
        for (const auto& device : Station().Devices()) {
            EXPECT_EQ(device->Eeprom().Read(0, 4096), FImage);
            EXPECT_EQ(device->BridgeChip().FlashRead(0, std::uint32_t(FBitstream.size())), E2EFirmwareDownloadBitReversed(FBitstream));
        }
        const auto& bus = Station().Devices().front()->Fpga().AmplBus();
        for (const auto& [slot, image] : {std::pair{0, FIepe}, std::pair{1, FLv}}) {
            const auto module = bus.Module(slot);
            ASSERT_TRUE(module);
            EXPECT_EQ(module->FWVersion, 0x0205);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(module->Memory.Flash.data() + 1536), image.size()), image);
        }
        // The download lies in the DAQ application's firmware folder.
        EXPECT_TRUE(upgrade->FWPackageFilename().endsWith(QStringLiteral("/Firmwares/UpdatePackage.vzu")));
        EXPECT_TRUE(QFile::exists(upgrade->FWPackageFilename()));
    });
}

} // namespace
} // namespace velmora::e2etests
