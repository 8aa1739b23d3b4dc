// The upgrade engine with the real updaters on a simulated USB device with two amplifier modules,
// connected through the USB transport: a package made at test time (zip by Python, HEX files by
// objcopy) upgrades the modules first and then the device, which comes back with the new
// bitstream's version and its modules running their new firmware.
#include "firmware/FirmwareUpgrade.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "firmware/FirmwarePackage.h"
#include "support/FirmwareFiles.h"
#include "support/QtPrinters.h"
#include "support/ZipFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::firmware {
namespace {

namespace station = velmora::platform::station;

struct TInstalledStationAmplBus {
    TInstalledStationAmplBus() { amplifiers::InstallAmplifierBus(); }
    ~TInstalledStationAmplBus() { devices::SetAmplBusFactory({}); }
};

class FirmwareStationUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HasObjcopy())
            GTEST_SKIP() << "objcopy (binutils) is not installed";
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // "GlobalSettings.xml" lies in the current folder
        FDevice = FLayer.AddDevice(1, devices::devicetests::TDeviceIdentity{});
        for (const auto& [slot, type] : {std::pair{0, 1}, std::pair{1, 12}}) {
            station::TSimAmplModule module;
            module.ModuleType = static_cast<std::uint8_t>(type);
            module.Serial = 0x00C0FFEEu + static_cast<std::uint32_t>(slot);
            module.FWVersion = 0x0104;
            module.Memory.HardwareVariant = static_cast<std::uint8_t>(slot); // 84 answers, then 87
            FDevice->Fpga().AmplBus().Plug(slot, module);
        }
        FController = std::make_unique<devices::TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FLayer.Dispatcher.Pump();
        FController->Rescan();
        FController->Update();
        ASSERT_EQ(FController->Slaves().size(), 1u);
        FSlave = FController->Slaves().front();
        FEngine = std::make_unique<TFirmwareUpgrade>(FDir.filePath(QStringLiteral("extract")));
        FEngine->SetKVDaqController(FController.get());
    }
    void TearDown() override
    {
        FEngine.reset();
        FController.reset();
        FLayer.Dispatcher.Pump();
        if (!FPreviousFolder.isEmpty())
            QDir::setCurrent(FPreviousFolder);
    }

    amplifiers::TKVAmplModule& Bus() const { return *dynamic_cast<amplifiers::TKVAmplModule*>(FSlave->AmplModule()); }

    QString Path(const QString& AName) const { return FDir.filePath(AName); }
    QByteArray Hex(const QString& AName, const QByteArray& ABinary)
    {
        EXPECT_TRUE(testsupport::WriteIntelHex(ABinary, Path(AName + QStringLiteral(".bin")), Path(AName + QStringLiteral(".hex"))));
        QFile file(Path(AName + QStringLiteral(".hex")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TInstalledStationAmplBus FInstalled;
    QTemporaryDir FDir;
    QString FPreviousFolder;
    devices::devicetests::TDeviceLayerStation FLayer;
    std::shared_ptr<station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<devices::TKVDaqController> FController;
    devices::TKVDaqInterfaceSlave* FSlave = nullptr;
    std::unique_ptr<TFirmwareUpgrade> FEngine;
};

TEST_F(FirmwareStationUpgrade, ModulesAndThenTheDeviceAreUpgradedFromAPackage)
{
    const QByteArray image = testsupport::FirmwareImage(4096, 1);
    const QByteArray bitstream = testsupport::FirmwareImage(3000, 2, QStringLiteral("7.3.14.200"));
    const QByteArray iepe = testsupport::FirmwareImage(16384, 3, QStringLiteral("1.6"));
    const QByteArray charge = testsupport::FirmwareImage(32768, 4, QStringLiteral("2.2"));
    // The charge module's bootloader is variant 1: its file is the second of the item.
    const QByteArray manifest =
        "<updates><firmwares>"
        "<item id=\"ORBEN-CDA\" name=\"ORBEN-CDA\"><versions stage=\"release\"><v version=\"7.3.14.200\"><files>"
        "<file ind=\"0\">fx2.iic</file><file ind=\"1\">fpga.bit</file></files></v></versions></item>"
        "<item id=\"ORBEN-MODULE-IEPE\" name=\"IEPE\"><versions stage=\"release\"><v version=\"1.6\"><files>"
        "<file ind=\"0\">iepe.hex</file></files></v></versions></item>"
        "<item id=\"ORBEN-MODULE-CHG\" name=\"CHG\"><versions stage=\"release\"><v version=\"2.2\"><files>"
        "<file ind=\"0\">chg0.hex</file><file ind=\"1\">chg1.hex</file></files></v></versions></item>"
        "</firmwares></updates>";
    const std::vector<testsupport::TZipFixtureEntry> entries = {
        {QStringLiteral("updates.xml"), manifest},
        {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fx2.iic"), image},
        {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fpga.bit"), bitstream},
        {QStringLiteral("updates/firmwares/ORBEN-MODULE-IEPE/1.6/iepe.hex"),
         Hex(QStringLiteral("iepe"), QByteArray(1536, '\0') + iepe)},
        {QStringLiteral("updates/firmwares/ORBEN-MODULE-CHG/2.2/chg0.hex"),
         Hex(QStringLiteral("chg0"), QByteArray(1536 + 32768, '\x01'))},
        {QStringLiteral("updates/firmwares/ORBEN-MODULE-CHG/2.2/chg1.hex"),
         Hex(QStringLiteral("chg1"), QByteArray(1536, '\0') + charge)},
    };
    QString error;
    ASSERT_TRUE(testsupport::MakeZipFixture(Path(QStringLiteral("package.vzu")), entries, error)) << error.toStdString();
    FEngine->BuildUpgradeList();
    ASSERT_TRUE(FEngine->LoadFirmwarePackage(Path(QStringLiteral("package.vzu"))));

    // The device and its two modules are listed, bound and selected for the upgrade.
    devices::TKVDaqFWUpdater* deviceUpdater = FSlave->FWUpdater();
    TFWUpgradeDevice* device = FEngine->UpgradeList().FindItemByUpdater(deviceUpdater);
    TFWUpgradeDevice* first = FEngine->UpgradeList().FindItemByUpdater(Bus().MasterAmplList()[0]->FWUpdater());
    TFWUpgradeDevice* second = FEngine->UpgradeList().FindItemByUpdater(Bus().MasterAmplList()[1]->FWUpdater());
    ASSERT_TRUE(device && first && second);
    for (TFWUpgradeDevice* item : {device, first, second}) {
        SCOPED_TRACE(item->Name().toStdString());
        EXPECT_EQ(item->UpgradeDeviceStatus(), usUpgrade);
        EXPECT_TRUE(item->Selected());
    }
    EXPECT_EQ(device->XMLDeviceType(), QStringLiteral("ORBEN-CDA"));

    FEngine->StartUpgradeDevices();
    EXPECT_TRUE(FEngine->StopUpgradeDevices());
    for (TFWUpgradeDevice* item : {device, first, second}) {
        SCOPED_TRACE(item->Name().toStdString());
        EXPECT_EQ(item->UpgradingResult(), 0);
        // Asked after the device's reconnect has rebuilt the module list (and freed the modules'
        // updaters), as the progress display does.
        EXPECT_TRUE(item->UpgradingResultDescription().isEmpty());
        EXPECT_TRUE(item->Selected());
    }

    // What the device and the modules hold now.
    EXPECT_EQ(FDevice->Eeprom().Read(0, 4096), image);
    QByteArray reversed = bitstream;
    for (char& byte : reversed) {
        std::uint8_t value = static_cast<std::uint8_t>(byte), result = 0;
        for (int bit = 0; bit < 8; ++bit)
            result = static_cast<std::uint8_t>((result << 1) | ((value >> bit) & 1u));
        byte = static_cast<char>(result);
    }
    EXPECT_EQ(FDevice->BridgeChip().FlashRead(0, std::uint32_t(bitstream.size())), reversed);
    const auto plugged = [this](int ASlot) { return FDevice->Fpga().AmplBus().Module(ASlot); };
    ASSERT_TRUE(plugged(0) && plugged(1));
    EXPECT_EQ(plugged(0)->FWVersion, 0x0106);
    EXPECT_EQ(plugged(1)->FWVersion, 0x0202);
    const std::vector<std::uint8_t> flash = plugged(1)->Memory.Flash;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flash.data() + 1536), 32768), charge);

    // The device came back with a full connect: its FPGA and the rebuilt module list report the
    // new versions.
    EXPECT_TRUE(FSlave->Connected());
    EXPECT_EQ(FSlave->FWVersion(), QStringLiteral("7.3.14.200"));
    ASSERT_EQ(Bus().MasterAmplList().size(), 8u);
    EXPECT_EQ(Bus().MasterAmplList()[0]->FWVersion(), QStringLiteral("1.6"));
    EXPECT_EQ(Bus().MasterAmplList()[1]->FWVersion(), QStringLiteral("2.2"));

    // A new list shows everything up to date.
    FEngine->BuildUpgradeList();
    EXPECT_EQ(FEngine->NoOfItemsSelected(), 0);
    for (int i = 0; i < FEngine->UpgradeList().Count(); ++i)
        if (FEngine->UpgradeList().Items(i)->Supported()) {
            EXPECT_EQ(FEngine->UpgradeList().Items(i)->UpgradeDeviceStatus(), usUpToDate)
                << FEngine->UpgradeList().Items(i)->Name().toStdString();
        }
}

// The sample package that the build makes for the default station (made here by the same script)
// upgrades the station's USB device and its IEPE module, which then report the package's versions.
TEST_F(FirmwareStationUpgrade, TheSamplePackageUpgradesTheDeviceAndItsIepeModule)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString package = Path(QStringLiteral("StationFirmware.vzu"));
    QProcess maker;
    maker.start(python, {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../scripts/make_sample_firmware_package.py")),
                         package});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    FEngine->BuildUpgradeList();
    ASSERT_TRUE(FEngine->LoadFirmwarePackage(package)) << FEngine->FirmwarePackage().LastError().toStdString();
    TFWUpgradeDevice* device = FEngine->UpgradeList().FindItemByUpdater(FSlave->FWUpdater());
    TFWUpgradeDevice* iepe = FEngine->UpgradeList().FindItemByUpdater(Bus().MasterAmplList()[0]->FWUpdater());
    TFWUpgradeDevice* charge = FEngine->UpgradeList().FindItemByUpdater(Bus().MasterAmplList()[1]->FWUpdater());
    ASSERT_TRUE(device && iepe && charge);
    EXPECT_TRUE(device->Selected());
    EXPECT_TRUE(iepe->Selected());
    EXPECT_FALSE(charge->Selected()); // the sample holds no firmware of the charge module
    FEngine->StartUpgradeDevices();
    EXPECT_TRUE(FEngine->StopUpgradeDevices());
    EXPECT_EQ(FSlave->FWVersion(), QStringLiteral("7.3.14.200"));
    ASSERT_TRUE(FDevice->Fpga().AmplBus().Module(0).has_value());
    EXPECT_EQ(FDevice->Fpga().AmplBus().Module(0)->FWVersion, 0x0201);
    EXPECT_EQ(FDevice->Fpga().AmplBus().Module(1)->FWVersion, 0x0104);
}

// A python3 that has the intelhex module (package python3-intelhex), or empty.
QString PythonWithIntelHex()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3")); !onPath.isEmpty())
        candidates << onPath;
    for (const QString& python : candidates) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import intelhex")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return {};
}

// HEX files as srec_cat and intelhex write them (made at run time by make_hex_layouts.py), each
// through the whole upgrade of the IEPE module: its flash then holds the image the tool itself
// builds from the file, or the file is refused with result 5 and the module keeps its flash and
// its firmware.
TEST_F(FirmwareStationUpgrade, HexFilesAsTheToolsWriteThemAreFlashedAsTheToolsReadThemOrRefused)
{
    const QString python = PythonWithIntelHex();
    if (python.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        GTEST_SKIP() << "srec_cat (srecord) or python3-intelhex is not installed";
    const QString layouts = Path(QStringLiteral("layouts"));
    ASSERT_TRUE(QDir().mkpath(layouts));
    QProcess maker;
    maker.start(python, {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../firmware/make_hex_layouts.py")), layouts,
                         QStringLiteral("1536"), QStringLiteral("16384")});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    const QStringList names = QString::fromUtf8(maker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(names.size(), 15);

    const auto read = [](const QString& AFile) {
        QFile file(AFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto flash = [this] {
        const std::vector<std::uint8_t> memory = FDevice->Fpga().AmplBus().Module(0)->Memory.FlashContent();
        return QByteArray(reinterpret_cast<const char*>(memory.data() + 1536), 16384);
    };
    int flashed = 0, refused = 0;
    FEngine->BuildUpgradeList();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString package = Path(name + QStringLiteral(".vzu"));
        QString error;
        ASSERT_TRUE(testsupport::MakeZipFixture(
            package,
            {{QStringLiteral("updates.xml"),
              "<updates><firmwares><item id=\"ORBEN-MODULE-IEPE\" name=\"IEPE\"><versions stage=\"release\">"
              "<v version=\"1.6\"><files><file ind=\"0\">iepe.hex</file></files></v></versions></item>"
              "</firmwares></updates>"},
             {QStringLiteral("updates/firmwares/ORBEN-MODULE-IEPE/1.6/iepe.hex"), read(layouts + QLatin1Char('/') + name + QStringLiteral(".hex"))}},
            error))
            << error.toStdString();
        ASSERT_TRUE(FEngine->LoadFirmwarePackage(package));
        TFWUpgradeDevice* item = FEngine->UpgradeList().FindItemByUpdater(Bus().MasterAmplList()[0]->FWUpdater());
        ASSERT_NE(item, nullptr);
        for (int i = 0; i < FEngine->UpgradeList().Count(); ++i)
            FEngine->UpgradeList().Items(i)->SetSelected(FEngine->UpgradeList().Items(i) == item);
        const QByteArray before = flash();

        FEngine->StartUpgradeDevices();
        const bool succeeded = FEngine->StopUpgradeDevices();
        const auto module = FDevice->Fpga().AmplBus().Module(0);
        ASSERT_TRUE(module.has_value());
        EXPECT_FALSE(module->Memory.InBootloader);
        if (QFile::exists(layouts + QLatin1Char('/') + name + QStringLiteral(".refuse"))) {
            ++refused;
            EXPECT_FALSE(succeeded);
            EXPECT_EQ(item->UpgradingResult(), devices::ur_InvalidFile);
            EXPECT_EQ(flash(), before);
        } else {
            ++flashed;
            EXPECT_TRUE(succeeded);
            EXPECT_EQ(item->UpgradingResult(), 0);
            const QByteArray expected = read(layouts + QLatin1Char('/') + name + QStringLiteral(".bin"));
            ASSERT_EQ(expected.size(), 16384);
            const QByteArray actual = flash();
            qsizetype wrong = 0;
            for (qsizetype i = 0; i < expected.size(); ++i)
                wrong += actual[i] != expected[i] ? 1 : 0;
            EXPECT_EQ(wrong, 0) << "bytes of the flash that differ from the tool's image";
        }
    }
    EXPECT_GE(flashed, 8);
    EXPECT_GE(refused, 6);
}

} // namespace
} // namespace velmora::firmware
