// The USB device updater on a simulated device connected through the USB transport: the firmware
// type by device id and FPGA family, a whole upgrade (boot image written and read back, flash
// erased and written, power cycles and reconnects, the device back with the new bitstream's
// version), and the ways it fails: wrong files, a device that never returns, a refused or endless
// erase, a failing EEPROM write; the device is never left without power by a failed upgrade.
#include "devices/usb/KVDaqUSBFWUpdater.h"

#include "core/runtime/Exception.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDaqConst.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::devices {
namespace {

namespace station = velmora::platform::station;
using devicetests::TDeviceIdentity;

QByteArray RandomBytes(qsizetype ASize, quint32 ASeed)
{
    QRandomGenerator generator(ASeed);
    QByteArray bytes(ASize, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Bits of each byte reversed, written out bit by bit (independent of the updater's routine).
QByteArray BitReversed(QByteArray ABytes)
{
    for (char& c : ABytes) {
        const auto v = static_cast<std::uint8_t>(c);
        std::uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<std::uint8_t>((r << 1) | ((v >> bit) & 1u));
        c = static_cast<char>(r);
    }
    return ABytes;
}

struct TUsbUpgradeRun {
    std::int32_t Result = -1;
    std::vector<std::int32_t> Statuses; // each status once per change
    std::vector<std::int32_t> Percents;
    std::vector<TKVDaqFWUpdaterAction> Actions;
};

class USBFWUpdaterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FController.reset();
        FStation.Dispatcher.Pump();
    }

    // A device of AText ("RUVARED4") with the FPGA firmware AFpgaVersion, connected.
    void Connect(const char* AText, std::uint32_t AFpgaVersion = 0x07030DC8)
    {
        // A table's next case gets a device of its own in place of the last one.
        if (FIndex > 0)
            FStation.Driver.RemoveNode(FStation.Nodes[FIndex]);
        TDeviceIdentity identity;
        identity.DeviceText = AText;
        FDevice = FStation.AddDevice(++FIndex, identity);
        FDevice->Fpga().SetFirmwareVersion(AFpgaVersion);
        FController = std::make_unique<TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        FController->Rescan();
        FController->Update();
        auto* usb = FController->DaqInterfaces().Items(0);
        ASSERT_EQ(usb->PortCount(), 1);
        FSlave = usb->InterfacePorts(0)->FirstSlave();
        ASSERT_TRUE(FSlave->Connected());
        FUpdater = dynamic_cast<TKVDaqUSBFWUpdater*>(FSlave->FWUpdater());
        ASSERT_NE(FUpdater, nullptr);
    }

    QString WriteFile(const QString& AName, const QByteArray& ABytes)
    {
        const QString path = QDir(FFolder.path()).filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
        return path;
    }

    // Runs the upgrade; AOnStatus sees every report as it comes.
    TUsbUpgradeRun Upgrade(const QString& AType, const QStringList& AFiles,
                           std::function<void(std::int32_t AStatus)> AOnStatus = {})
    {
        TUsbUpgradeRun run;
        FDevice->ClearReceivedPackets();
        FStation.Clock->ClearSleeps();
        run.Result = FUpdater->UpgradeFirmware(
            AType, AFiles, QStringLiteral("2.0"),
            [&run, &AOnStatus](TKVDaqFWUpdater*, std::int32_t AStatus, std::int32_t APercent) {
                if (run.Statuses.empty() || run.Statuses.back() != AStatus)
                    run.Statuses.push_back(AStatus);
                run.Percents.push_back(APercent);
                if (AOnStatus)
                    AOnStatus(AStatus);
            },
            [&run](TKVDaqFWUpdater*, TKVDaqFWUpdaterAction AAction) {
                run.Actions.push_back(AAction);
                return true;
            },
            false);
        return run;
    }

    std::vector<QByteArray> Packets(std::uint8_t AOpcode) const
    {
        std::vector<QByteArray> result;
        for (const QByteArray& p : FDevice->ReceivedPackets())
            if (!p.isEmpty() && static_cast<std::uint8_t>(p[0]) == AOpcode)
                result.push_back(p);
        return result;
    }
    int Sleeps(std::int64_t AMs) const
    {
        const auto sleeps = FStation.Clock->Sleeps();
        return int(std::count(sleeps.begin(), sleeps.end(), AMs));
    }

    devicetests::TDeviceLayerStation FStation;
    QTemporaryDir FFolder;
    std::shared_ptr<station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<TKVDaqController> FController;
    TKVDaqInterfaceSlave* FSlave = nullptr;
    TKVDaqUSBFWUpdater* FUpdater = nullptr;
    int FIndex = 0;
};

TEST_F(USBFWUpdaterTest, FirmwareTypeFollowsTheDeviceIdAndTheFpgaFamily)
{
    struct TCase {
        const char* Text;
        std::uint32_t Fpga; // version word; its last byte tells the family
        int TypeCount;
        const char* Type;
    };
    const TCase cases[] = {
        {"RUVARED4", 0x07030DC8, 4, "ORBEN-CDA"}, // Artix-7 (.200)
        {"RUVARED4", 0x07030D10, 4, "ORBEN"},     // Spartan-3 (.16)
        {"RUVARED4", 0x07030D4B, 4, "ORBEN-CD"},  // Spartan-6 S (.75)
        {"RUVARED4", 0x07030D96, 4, "ORBEN-CDI"}, // Spartan-6 B (.150)
        {"RUVARED4", 0x07030D05, 4, ""},          // no known family
        {"RUVARED7", 0x07030DC8, 2, ""},          // Artix-7 has no entry on id 7
        {"RUVARED7", 0x07030D4B, 2, "ORBEN-HS"},
        {"RUVARED7", 0x07030D96, 2, "ORBEN-HS-I"},
        {"RUVARED8", 0x07030D96, 2, "KV-CAN8-I"},
        {"RUVARED5", 0x07030DC8, 1, "KV-CAN2"},   // the only type whatever the family
        {"RUVARED1", 0x07030DC8, 0, ""},          // not upgradable
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.Fpga & 0xFF));
        Connect(c.Text, c.Fpga);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(FUpdater->SupportsDeviceTypes().size(), c.TypeCount);
        EXPECT_EQ(FUpdater->SupportsFirmwareUpgrade(), c.TypeCount > 0);
        EXPECT_EQ(FUpdater->GetFirmwareDeviceType(), QString::fromLatin1(c.Type));
        TearDown();
    }
}

TEST_F(USBFWUpdaterTest, NamesComeFromTheConnectedSlaveAndBitOrderFromTheType)
{
    Connect("RUVARED4");
    EXPECT_EQ(FUpdater->GetDeviceSN(), QStringLiteral("D00000C45B01"));
    EXPECT_EQ(FUpdater->GetFWVersion(), QStringLiteral("7.3.13.200"));
    EXPECT_FALSE(FUpdater->GetDeviceName().isEmpty());
    for (const char* type : {"ORBEN-CDI", "ORBEN-HS-I", "KV-CAN8-I"})
        EXPECT_FALSE(FUpdater->GetNeedsSwappedBits(QString::fromLatin1(type))) << type;
    for (const char* type : {"ORBEN", "ORBEN-CDA", "KV-CAN8", "QTR-VB7"})
        EXPECT_TRUE(FUpdater->GetNeedsSwappedBits(QString::fromLatin1(type))) << type;
    EXPECT_EQ(TKVDaqUSBFWUpdater::ReverseBits(0x01), 0x80);
    EXPECT_EQ(TKVDaqUSBFWUpdater::ReverseBits(0x0F), 0xF0);

    FSlave->InterfacePort()->Disconnect();
    EXPECT_TRUE(FUpdater->GetDeviceSN().isEmpty());
    EXPECT_TRUE(FUpdater->GetFWVersion().isEmpty());
    EXPECT_TRUE(FUpdater->GetDeviceName().isEmpty());
}

TEST_F(USBFWUpdaterTest, UpgradeWritesImageAndReversedBitstreamAndTheDeviceReturnsWithTheNewVersion)
{
    Connect("RUVARED4");
    const QByteArray descriptor = FDevice->Eeprom().Read(0x1E00, 0x200);
    // A full image; a bitstream whose length is no multiple of 32, its header past the first block.
    const QByteArray image = RandomBytes(7680, 1);
    const QByteArray bitstream =
        RandomBytes(40, 2) + station::MakeSimFirmwareHeader(QStringLiteral("7.3.14.200")) + RandomBytes(977, 3);
    const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-CDA"), {WriteFile(QStringLiteral("fx2.iic"), image),
                                                                     WriteFile(QStringLiteral("fpga.bit"), bitstream)});
    ASSERT_EQ(run.Result, 0) << FUpdater->GetUpgradeResultDescription(run.Result).toStdString();

    EXPECT_EQ(FDevice->Eeprom().Read(0, 7680), image);
    EXPECT_EQ(FDevice->Eeprom().Read(0x1E00, 0x200), descriptor); // the descriptor memory is untouched
    EXPECT_EQ(FDevice->BridgeChip().FlashRead(0, std::uint32_t(bitstream.size()) + 32),
              BitReversed(bitstream) + QByteArray(32, '\xFF'));
    EXPECT_TRUE(FDevice->BridgeChip().DevicePowered());
    EXPECT_EQ(FUpdater->FilesSize(), 2 * 7680 + bitstream.size());
    EXPECT_EQ(FUpdater->FilesPos(), FUpdater->FilesSize());
    EXPECT_EQ(run.Percents.back(), 100);
    EXPECT_EQ(run.Statuses, (std::vector<std::int32_t>{1, 6, 3, 2, 8, 5, 3, 2}));
    EXPECT_TRUE(run.Actions.empty());
    EXPECT_EQ(Sleeps(4000), 2);
    EXPECT_EQ(Sleeps(10000), 1);
    // The port came back with a full connect: the FPGA booted the new bitstream.
    EXPECT_TRUE(FSlave->Connected());
    EXPECT_FALSE(FSlave->InterfacePort()->QuickConnnected());
    EXPECT_EQ(FSlave->FWVersion(), QStringLiteral("7.3.14.200"));
    EXPECT_EQ(FUpdater->GetFWVersion(), QStringLiteral("7.3.14.200"));

    // 16-byte EEPROM packets, 32-byte flash packets ending with one shorter block; the bank
    // command 23, 0 goes to the flash before its first block.
    EXPECT_EQ(Packets(0xA9).size(), 480u);
    const std::vector<QByteArray> reads = Packets(0xA8);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [](const QByteArray& p) {
                                return ((static_cast<std::uint8_t>(p[1]) << 8) | static_cast<std::uint8_t>(p[2])) < 7680;
                            }),
              480);
    const std::vector<QByteArray> flash = Packets(0xA6);
    ASSERT_EQ(flash.size(), std::size_t(bitstream.size() + 31) / 32);
    EXPECT_EQ(static_cast<std::uint8_t>(flash.back()[4]), bitstream.size() % 32);
    EXPECT_EQ(FDevice->BridgeChip().FlashCommands(), (std::vector<QByteArray>{QByteArray("\x17\x00", 2)}));
    const auto packets = FDevice->ReceivedPackets();
    const auto firstCommand = std::find_if(packets.begin(), packets.end(),
                                           [](const QByteArray& p) { return static_cast<std::uint8_t>(p[0]) == 0xAA; });
    const auto firstWrite = std::find_if(packets.begin(), packets.end(),
                                         [](const QByteArray& p) { return static_cast<std::uint8_t>(p[0]) == 0xA6; });
    EXPECT_LT(firstCommand - packets.begin(), firstWrite - packets.begin());
}

TEST_F(USBFWUpdaterTest, IsolatedTypesGetTheBitstreamUnchangedAndNoBankCommand)
{
    Connect("RUVARED4", 0x07030D96);
    const QByteArray bitstream = station::MakeSimFirmwareHeader(QStringLiteral("7.3.15.150")) + RandomBytes(64, 4);
    const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-CDI"), {WriteFile(QStringLiteral("fx2.iic"), RandomBytes(100, 5)),
                                                                     WriteFile(QStringLiteral("fpga.bit"), bitstream)});
    ASSERT_EQ(run.Result, 0);
    EXPECT_EQ(FDevice->BridgeChip().FlashRead(0, std::uint32_t(bitstream.size())), bitstream);
    EXPECT_TRUE(FDevice->BridgeChip().FlashCommands().empty());
    EXPECT_EQ(FSlave->FWVersion(), QStringLiteral("7.3.15.150"));
}

TEST_F(USBFWUpdaterTest, AnEmptyBitstreamWritesNothingAndSucceeds)
{
    Connect("RUVARED7", 0x07030D4B);
    const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-HS"), {WriteFile(QStringLiteral("fx2.iic"), RandomBytes(16, 6)),
                                                                    WriteFile(QStringLiteral("fpga.bit"), QByteArray())});
    EXPECT_EQ(run.Result, 0);
    EXPECT_TRUE(Packets(0xA6).empty());
    EXPECT_EQ(FDevice->BridgeChip().FlashEraseCount(), 1);
}

TEST_F(USBFWUpdaterTest, BadFilesFailBeforeThePowerIsTouched)
{
    Connect("RUVARED4");
    const QString bitstream = WriteFile(QStringLiteral("fpga.bit"), RandomBytes(64, 7));
    struct TCase {
        const char* Name;
        QStringList Files;
        std::int32_t Result;
    };
    const TCase cases[] = {
        {"one file", {bitstream}, 3},
        {"three files", {bitstream, bitstream, bitstream}, 3},
        {"an image one byte too long", {WriteFile(QStringLiteral("big.iic"), RandomBytes(7681, 8)), bitstream}, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-CDA"), c.Files);
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_TRUE(Packets(0xAF).empty());
        EXPECT_TRUE(Packets(0xA9).empty());
        EXPECT_TRUE(FDevice->BridgeChip().DevicePowered());
    }
    // A file that cannot be read raises (the engine makes it result 2), the device untouched.
    FDevice->ClearReceivedPackets();
    EXPECT_THROW(FUpdater->UpgradeFirmware(QStringLiteral("ORBEN-CDA"), {QStringLiteral("/nonexistent/fx2.iic"), bitstream},
                                           {}, {}, {}, false),
                 core::EStreamError);
    EXPECT_TRUE(FDevice->ReceivedPackets().empty());
}

TEST_F(USBFWUpdaterTest, ADeviceThatNeverReturnsFailsAfterElevenWaits)
{
    Connect("RUVARED4");
    const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-CDA"),
                                       {WriteFile(QStringLiteral("fx2.iic"), RandomBytes(32, 9)),
                                        WriteFile(QStringLiteral("fpga.bit"), RandomBytes(64, 10))},
                                       [this](std::int32_t AStatus) {
                                           if (AStatus == ps_Disconnecting)
                                               FDevice->SetAttached(false);
                                       });
    EXPECT_EQ(run.Result, 9);
    EXPECT_EQ(Sleeps(4000), 11);
    EXPECT_EQ(FDevice->BridgeChip().FlashEraseCount(), 0);
}

TEST_F(USBFWUpdaterTest, FailuresAfterPowerOffSwitchThePowerOnAgain)
{
    struct TCase {
        const char* Name;
        std::function<void(station::TSimulatedUsbDevice&)> Break;
        std::int32_t Result;
        int FlashWrites;
        // Breaks the device once the upgrade reaches this status (0: before it starts).
        std::int32_t AtStatus = 0;
    };
    const TCase cases[] = {
        {"a refused erase request",
         [](station::TSimulatedUsbDevice& ADevice) { ADevice.InjectFault({station::sfTransportError, 0xA7, -1, 1, 0}); },
         10, 0},
        {"a flash still busy after 200 polls",
         [](station::TSimulatedUsbDevice& ADevice) { ADevice.BridgeChip().SetEraseBusyStatusReads(1000); }, 10, 0},
        {"a failing status read while erasing",
         [](station::TSimulatedUsbDevice& ADevice) { ADevice.InjectFault({station::sfTransportError, 0xA1, -1, 1, 0}); },
         10, 0, ps_Erasing},
        {"a failing EEPROM write",
         [](station::TSimulatedUsbDevice& ADevice) { ADevice.InjectFault({station::sfTransportError, 0xA9, -1, 1, 0}); },
         6, 0},
        {"a failing flash write",
         [](station::TSimulatedUsbDevice& ADevice) { ADevice.InjectFault({station::sfTransportError, 0xA6, -1, 1, 0}); },
         11, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Connect("RUVARED4");
        if (HasFatalFailure())
            return;
        if (c.AtStatus == 0)
            c.Break(*FDevice);
        const TUsbUpgradeRun run = Upgrade(QStringLiteral("ORBEN-CDA"),
                                           {WriteFile(QStringLiteral("fx2.iic"), RandomBytes(64, 11)),
                                            WriteFile(QStringLiteral("fpga.bit"), RandomBytes(64, 12))},
                                           [this, &c](std::int32_t AStatus) {
                                               if (c.AtStatus != 0 && AStatus == c.AtStatus)
                                                   c.Break(*FDevice);
                                           });
        FDevice->Faults().Clear();
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_EQ(int(Packets(0xA6).size()), c.FlashWrites);
        EXPECT_TRUE(FDevice->BridgeChip().DevicePowered());
        if (c.Result == 10 && std::string(c.Name).find("200") != std::string::npos) {
            EXPECT_EQ(Sleeps(100), 200);
        }
        TearDown();
    }
}

TEST_F(USBFWUpdaterTest, QtrVb7AsksForAManualReconnect)
{
    Connect("RUVARED6");
    ASSERT_EQ(FUpdater->GetFirmwareDeviceType(), QStringLiteral("QTR-VB7"));
    const TUsbUpgradeRun run = Upgrade(QStringLiteral("QTR-VB7"), {WriteFile(QStringLiteral("fx2.iic"), RandomBytes(16, 13)),
                                                                   WriteFile(QStringLiteral("fpga.bit"), RandomBytes(16, 14))});
    EXPECT_EQ(run.Result, 0);
    EXPECT_EQ(run.Actions, (std::vector<TKVDaqFWUpdaterAction>{ua_ReconnectManually}));
    EXPECT_EQ(run.Statuses, (std::vector<std::int32_t>{1, 6, 3, 2, 8, 5, 3, 9, 2}));
}

} // namespace
} // namespace velmora::devices
