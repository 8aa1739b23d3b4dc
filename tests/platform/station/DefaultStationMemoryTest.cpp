// The default station with a memory folder: what its single box and its rack's modules keep
// comes back in the next station on the folder, before the station follows the box's memory;
// its inputs carry the hidden errors of the box's serial number; and a box pulled out is gone
// for the driver and the DAQ application alike until it is plugged back in.
#include "platform/daqapp/AutomationErrors.h"
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/StationHighCurrentBench.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"
#include "platform/station/network/SimulatedNetworkDevice.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::platform::station::stationtests {
namespace {

class DefaultStationMemory : public ::testing::Test {
protected:
    TDefaultStationOptions Options()
    {
        TDefaultStationOptions options;
        options.InstallFolder = FDir.filePath(QStringLiteral("Marokin"));
        options.MemoryFolder = FDir.filePath(QStringLiteral("Devices"));
        options.DeviceSerials = {QStringLiteral("D1"), QStringLiteral("D2")};
        options.SingleBox = true;
        options.SingleBoxSerial = QStringLiteral("D00000C45B00");
        options.WriteSingleBoxMemory = [](TSimulatedUsbDevice& ADevice) {
            ADevice.Eeprom().Write(0, QByteArrayLiteral("factory"));
        };
        options.ApplySingleBoxMemory = [this](TSimulatedUsbDevice& ADevice, TStation&) {
            FApplied << ADevice.Eeprom().Read(0x200, 8);
        };
        return options;
    }
    QTemporaryDir FDir;
    QList<QByteArray> FApplied;
};

// The warnings logged while it lives.
class TRackMemoryWarnings {
public:
    TRackMemoryWarnings() { FPrevious = qInstallMessageHandler(&TRackMemoryWarnings::Handle); }
    ~TRackMemoryWarnings() { qInstallMessageHandler(FPrevious); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void Handle(QtMsgType AType, const QMessageLogContext&, const QString& AText)
    {
        if (AType == QtWarningMsg)
            Lines() << AText;
    }
    QtMessageHandler FPrevious = nullptr;
};

QByteArray RackFloat(float AValue)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &AValue, 4);
    return bytes;
}

// One SII word written through the slave's EEPROM interface, as the master writes it.
void RackWriteSiiWord(TSimulatedEthercatSlave& ASlave, std::uint16_t AAddress, std::uint16_t AWord)
{
    const std::uint8_t address[4] = {static_cast<std::uint8_t>(AAddress), static_cast<std::uint8_t>(AAddress >> 8), 0, 0};
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(AWord), static_cast<std::uint8_t>(AWord >> 8)};
    const std::uint8_t command[2] = {0x01, 0x02}; // write enable, write
    ASSERT_TRUE(ASlave.WriteRegisters(EscEepromAddress, 4, address));
    ASSERT_TRUE(ASlave.WriteRegisters(EscEepromData, 2, data));
    ASSERT_TRUE(ASlave.WriteRegisters(EscEepromControl, 2, command));
}

TEST_F(DefaultStationMemory, TheRackModulesKeepTheirDictionaryAndEepromAndADamagedFileLeavesOneFactoryFresh)
{
    ASSERT_TRUE(FDir.isValid());
    // Positions on the default chain: gate, universal, LV-BAN, 8-channel voltage module.
    constexpr int Ban = 2;
    constexpr int Voltage = 3;
    QString banFile;
    {
        TDefaultStation station(Options());
        ASSERT_TRUE(station.Start());
        TSimulatedEthercatChain& chain = *station.EthercatChain();
        ASSERT_EQ(chain.SlaveCount(), 4);
        ASSERT_EQ(station.EthercatInputs().size(), 8u);
        // The voltage module never adjusted reads its hidden errors uncorrected.
        EXPECT_DOUBLE_EQ(station.EthercatInputs()[2]->Coefficients(0).Gain, 1.0);
        chain.Slave(Voltage).SetEntryValue(0x8042, 3, QStringLiteral("Gain"), CoeTypeReal32, RackFloat(1.25f));
        chain.Slave(Voltage).SetEntryValue(0x8020, 5, QStringLiteral("Adjustment date"), 0x0011,
                                          QByteArray::fromHex("0000000000828640")); // 720.25
        RackWriteSiiWord(chain.Slave(Voltage), 0x0000, 0x0C05);
        chain.Slave(Ban).SetEntryValue(0x8041, 15, QStringLiteral("Voltage gain"), CoeTypeReal32, RackFloat(0.5f));
        // The gate's clock, factory-fresh, runs off its reference until an adjust stores it.
        const std::shared_ptr<TSimulatedSyncJunction> junction = TSimulatedSyncJunction::Of(chain.Slave(0));
        ASSERT_NE(junction, nullptr);
        EXPECT_EQ(junction->AdjustedFlywheel(), 0);
        EXPECT_NE(junction->CurrentFlywheel(), 0);
        junction->SetAdjustedFlywheel(-321);
        // What the master sets up at every start is not kept.
        ASSERT_NE(chain.Slave(Voltage).EntryValue(0x1C12, 0), QByteArray(1, 7));
        chain.Slave(Voltage).SetEntryValue(0x1C12, 0, QStringLiteral("assignment"), CoeTypeUnsigned8, QByteArray(1, 7));
        banFile = station.Memories()->Store()->FileName(
            TStationMemories::EthercatSerialName(chain.Slave(Ban).ProductCode(), chain.Slave(Ban).Identity().SerialNumber));
        station.Stop();
    }
    // The LV-BAN module's file is damaged.
    QFile file(banFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 40);
    bytes[30] = static_cast<char>(bytes[30] ^ 0x5A);
    file.seek(0);
    file.write(bytes);
    file.close();

    TRackMemoryWarnings::Lines().clear();
    TRackMemoryWarnings warnings;
    TDefaultStation station(Options());
    ASSERT_TRUE(station.Start());
    TSimulatedEthercatChain& chain = *station.EthercatChain();
    float gain = 0;
    ASSERT_EQ(chain.Slave(Voltage).EntryValue(0x8042, 3).size(), 4);
    std::memcpy(&gain, chain.Slave(Voltage).EntryValue(0x8042, 3).constData(), 4);
    EXPECT_EQ(gain, 1.25f);
    EXPECT_EQ(chain.Slave(Voltage).EntryValue(0x8020, 5), QByteArray::fromHex("0000000000828640"));
    EXPECT_EQ(chain.Slave(Voltage).SiiWord(0x0000), 0x0C05);
    ASSERT_NE(TSimulatedSyncJunction::Of(chain.Slave(0)), nullptr);
    EXPECT_EQ(TSimulatedSyncJunction::Of(chain.Slave(0))->AdjustedFlywheel(), -321) << "the gate keeps its flywheel value";
    EXPECT_NE(chain.Slave(Voltage).EntryValue(0x1C12, 0), QByteArray(1, 7));
    // Its input 2 reads through what it kept; the others as the factory left them.
    EXPECT_DOUBLE_EQ(station.EthercatInputs()[2]->Coefficients(0).Gain, 1.25);
    EXPECT_DOUBLE_EQ(station.EthercatInputs()[2]->Coefficients(1).Gain, 1.25);
    EXPECT_DOUBLE_EQ(station.EthercatInputs()[1]->Coefficients(0).Gain, 1.0);
    // The damaged file: the LV-BAN module is factory-fresh, with one warning.
    EXPECT_EQ(chain.Slave(Ban).EntryValue(0x8041, 15), RackFloat(1.0f));
    ASSERT_EQ(TRackMemoryWarnings::Lines().size(), 1) << TRackMemoryWarnings::Lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(TRackMemoryWarnings::Lines()[0].contains(QFileInfo(banFile).fileName()))
        << TRackMemoryWarnings::Lines()[0].toStdString();
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const TStationChannelErrors expected =
            StationHiddenErrors(QStringLiteral("650000104"), ch);
        EXPECT_EQ(station.EthercatInputs()[std::size_t(ch)]->Errors().GainError, expected.GainError);
    }
}

TEST_F(DefaultStationMemory, TheBoxAndTheModulesStartWithWhatTheyKeptAndTheBoxsHiddenErrors)
{
    ASSERT_TRUE(FDir.isValid());
    {
        TDefaultStation station(Options());
        ASSERT_TRUE(station.Start());
        station.SingleBox()->Eeprom().WritePage(0x200, QByteArrayLiteral("adjusted"));
        station.Devices()[0]->Eeprom().Write(0x40, QByteArrayLiteral("rack"));
        TSimulatedAmplBus& bus = station.Devices()[0]->Fpga().AmplBus();
        ASSERT_TRUE(bus.TedsLine(0)->WriteBlock(32, QByteArrayLiteral("sensor page 1")));
        station.Stop();
    }
    FApplied.clear();
    TDefaultStation station(Options());
    ASSERT_TRUE(station.Start());
    // The box's memory is back before the station first follows it.
    ASSERT_FALSE(FApplied.isEmpty());
    EXPECT_EQ(FApplied.front(), QByteArrayLiteral("adjusted"));
    EXPECT_EQ(station.SingleBox()->Eeprom().Read(0, 7), QByteArrayLiteral("factory"));
    EXPECT_EQ(station.Devices()[0]->Eeprom().Read(0x40, 4), QByteArrayLiteral("rack"));
    EXPECT_EQ(station.Devices()[1]->Eeprom().Read(0x40, 4), QByteArray(4, '\xFF'));
    EXPECT_EQ(station.Devices()[0]->Fpga().AmplBus().TedsLine(0)->ChipState().Memory.mid(32, 13),
              QByteArrayLiteral("sensor page 1"));
    for (std::int32_t input = 0; input < 8; ++input) {
        SCOPED_TRACE(input);
        const TStationChannelErrors expected = StationHiddenErrors(QStringLiteral("D00000C45B00"), input);
        EXPECT_EQ(station.Station().Channel(input).Errors().GainError, expected.GainError);
        EXPECT_EQ(station.Station().Channel(input).Errors().Offset, expected.Offset);
    }
}

TEST_F(DefaultStationMemory, ADevicesInstalledBitstreamAndModuleFirmwareComeBack)
{
    ASSERT_TRUE(FDir.isValid());
    const QByteArray bitstream = QByteArray(20, '\x5A') + MakeSimFirmwareHeader(QStringLiteral("7.4.1.200"));
    const auto send = [](TSimulatedUsbDevice& ADevice, const QByteArray& APacket) {
        ADevice.BridgeChip().HandlePacket(reinterpret_cast<const std::uint8_t*>(APacket.constData()),
                                          static_cast<std::uint32_t>(APacket.size()));
    };
    // One frame on the amplifier bus to slot 0, in 32-bit words as command 19 carries them.
    const auto frame = [](TSimulatedAmplBus& ABus, std::uint8_t ACmd, const QByteArray& AData) {
        QByteArray bytes = QByteArray(1, '\xA5') + char(AData.size() + 1) + char(ACmd) + AData + '\x5A';
        while (bytes.size() % 4 != 0)
            bytes.append('\0');
        for (qsizetype i = 0; i < bytes.size(); i += 4)
            ABus.WriteWord(0, (std::uint32_t(std::uint8_t(bytes[i])) << 24) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 16)
                                  | (std::uint32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint8_t(bytes[i + 3]));
    };
    {
        TDefaultStation station(Options());
        ASSERT_TRUE(station.Start());
        TSimulatedUsbDevice& device = *station.Devices()[0];
        send(device, QByteArray("\xAF\x00", 2));
        send(device, QByteArray(1, '\xA7'));
        send(device, QByteArray("\xA6\x00\x00\x00", 4) + char(bitstream.size()) + bitstream);
        // Written but not installed: a station stopped now would forget it.
        send(device, QByteArray("\xAF\x01", 2));
        ASSERT_EQ(device.Fpga().FirmwareVersion(), 0x070401C8u);
        // The module in slot 0 gets firmware 2.7 through its bootloader.
        TSimulatedAmplBus& bus = device.Fpga().AmplBus();
        bus.SetPowerMask(0xFF);
        frame(bus, 84, {});
        const QByteArray image = MakeSimFirmwareHeader(QStringLiteral("2.7")).leftJustified(64, '\0');
        for (int block = 0; block < 8; ++block) {
            const int address = 1536 + 8 * block;
            frame(bus, 80, QByteArray(1, char(address >> 8)) + char(address & 0xFF) + image.mid(8 * block, 8));
        }
        frame(bus, 83, {});
        ASSERT_TRUE(bus.Module(0));
        ASSERT_EQ(bus.Module(0)->FWVersion, 0x0207);
        station.Stop();
    }
    TDefaultStation station(Options());
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(station.Devices()[0]->Fpga().FirmwareVersion(), 0x070401C8u);
    EXPECT_EQ(station.Devices()[0]->BridgeChip().FlashRead(0, std::uint32_t(bitstream.size())), bitstream);
    EXPECT_NE(station.Devices()[1]->Fpga().FirmwareVersion(), 0x070401C8u);
    ASSERT_TRUE(station.Devices()[0]->Fpga().AmplBus().Module(0));
    EXPECT_EQ(station.Devices()[0]->Fpga().AmplBus().Module(0)->FWVersion, 0x0207);
}

TEST_F(DefaultStationMemory, AnUnpluggedBoxIsGoneForTheDriverAndTheApplicationUntilPluggedBackIn)
{
    ASSERT_TRUE(FDir.isValid());
    TDefaultStation station(Options());
    ASSERT_TRUE(station.Start());
    auto app = std::dynamic_pointer_cast<TSimulatedMarokin>(station.Station().Host()->CreateApp());
    ASSERT_TRUE(app);
    app->EnterMeasureMode();
    const TSimulatedChannelPtr input = app->AnalogInputs().at(0);
    ASSERT_EQ(input->DeviceSerial(), QStringLiteral("D00000C45B00"));
    const auto listed = [](TSimulatedMarokin& AApp) {
        daqapp::IChannelListExPtr list;
        AApp.FillChannelList(QStringLiteral("D00000C45B00"), sgAnalogInput, list);
        return list ? list->Count() : -1;
    };
    const int channels = listed(*app);
    ASSERT_GT(channels, 0);
    const std::uint32_t node = station.Driver().FindNode(TDefaultStation::SingleBoxLinkName());
    TSimulatedUsbDevice other(QStringLiteral("elsewhere"));
    EXPECT_FALSE(station.SetDevicePlugged(other, false));

    ASSERT_TRUE(station.SetDevicePlugged(*station.SingleBox(), false));
    EXPECT_FALSE(station.Driver().NodeInfo(node).Present);
    try {
        input->DataCount();
        ADD_FAILURE() << "a channel of the gone box answered";
    } catch (const daqapp::EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Device D00000C45B00 is not connected."));
    }
    EXPECT_EQ(listed(*app), 0);
    // An instance started while the box is out does not see it either.
    auto later = std::dynamic_pointer_cast<TSimulatedMarokin>(station.Station().Host()->CreateApp());
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->DeviceConnected(QStringLiteral("D00000C45B00")));

    ASSERT_TRUE(station.SetDevicePlugged(*station.SingleBox(), true));
    EXPECT_TRUE(station.Driver().NodeInfo(node).Present);
    for (const TSimulatedMarokinPtr& instance : {app, later}) {
        EXPECT_NO_THROW(instance->AnalogInputs().at(0)->DataCount());
        EXPECT_EQ(listed(*instance), channels);
    }
}

// The high-current bench's trigger device lists its outputs after every channel of the station's
// own devices, under its own serial number: each device's channels keep their place in every
// group and in its own lists, with the bench as without it, so the program finds the single box's
// channels where it counts them.
TEST_F(DefaultStationMemory, TheBenchsOutputsComeAfterEveryOtherChannelUnderTheirOwnSerial)
{
    const auto listing = [](TSimulatedMarokin& AApp) {
        QStringList names;
        for (const TSimulatedChannelPtr& channel : AApp.AllChannels())
            names << QStringLiteral("%1|%2|%3").arg(channel->GroupId()).arg(channel->Name(), channel->DeviceSerial());
        return names;
    };
    const auto own = [](TSimulatedMarokin& AApp, const QString& ASerial, std::int32_t AGroup) {
        daqapp::IChannelListExPtr list;
        AApp.FillChannelList(ASerial, AGroup, list);
        QStringList names;
        for (std::int32_t i = 0; list && i < list->Count(); ++i)
            names << list->Item(i)->Name();
        return names;
    };
    const std::int32_t groups[] = {sgAnalogInput, daqapp::cgAnalogOutput, sgDigitalOutput, daqapp::cgCounter};
    const QString box = QStringLiteral("D00000C45B00");
    QStringList without;
    std::vector<QStringList> boxWithout;
    {
        TDefaultStationOptions options = Options();
        options.HighCurrentBench = false;
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        ASSERT_EQ(station.HighCurrentBench(), nullptr);
        auto app = std::dynamic_pointer_cast<TSimulatedMarokin>(station.Station().Host()->CreateApp());
        ASSERT_TRUE(app);
        without = listing(*app);
        for (const std::int32_t group : groups)
            boxWithout.push_back(own(*app, box, group));
    }
    TDefaultStation station(Options());
    ASSERT_TRUE(station.Start());
    ASSERT_NE(station.HighCurrentBench(), nullptr);
    const QString bench = station.HighCurrentBench()->DeviceSerial();
    EXPECT_EQ(bench, QStringLiteral("D00000C45C17"));
    auto app = std::dynamic_pointer_cast<TSimulatedMarokin>(station.Station().Host()->CreateApp());
    ASSERT_TRUE(app);
    const QStringList with = listing(*app);
    ASSERT_EQ(with.size(), without.size() + 5) << with.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(with.mid(0, without.size()), without);
    const QString dio = QString::number(sgDigitalOutput);
    EXPECT_EQ(with.mid(without.size()),
              (QStringList{QStringLiteral("17|1-AO1|") + bench, dio + QStringLiteral("|1-DO1|") + bench,
                           dio + QStringLiteral("|1-DO2|") + bench, dio + QStringLiteral("|1-DO3|") + bench,
                           dio + QStringLiteral("|1-DO4|") + bench}));
    for (std::size_t g = 0; g < std::size(groups); ++g)
        EXPECT_EQ(own(*app, box, groups[g]), boxWithout[g]) << groups[g];
    EXPECT_FALSE(boxWithout[0].isEmpty());
    EXPECT_EQ(own(*app, bench, daqapp::cgAnalogOutput), QStringList{QStringLiteral("1-AO1")});
    EXPECT_EQ(own(*app, bench, sgDigitalOutput).size(), 4);
    EXPECT_TRUE(own(*app, bench, sgAnalogInput).isEmpty());
}

} // namespace
} // namespace velmora::platform::station::stationtests

namespace velmora::platform::station::stationtests {
namespace {

// The network device of the station: served at 192.168.10.1 with the records its caller makes,
// what its tool stores comes back in the next station on the folder, and taken off the station
// its address is served no more until it is put back.
TEST_F(DefaultStationMemory, TheNetworkDeviceKeepsItsToolStoreAndSettingsFileAndLeavesTheTableWhenRemoved)
{
    const QString address = QStringLiteral("192.168.10.1");
    TDefaultStationOptions options = Options();
    options.NetworkDevicePassword = "station-pass-0001";
    options.NetworkModuleRecord = [](int AModuleType) { return AModuleType == 35 ? QByteArrayLiteral("LV record") : QByteArray(); };
    {
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        ASSERT_NE(station.NetworkDevice(), nullptr);
        EXPECT_TRUE(platform::network::StationNetworkDeviceProbe().FindSimulatedDevice(address));
        network::TStationNetworkDevice& device = station.NetworkDevice()->Device();
        EXPECT_EQ(device.ToolValue(QStringLiteral("1"), QStringLiteral("calibration")), QByteArrayLiteral("LV record"));
        EXPECT_EQ(device.Run(QStringLiteral("deviceinfo -p 1 -s serialnumber -v \"LV-NEW\"")).Output.Status, 0);
        // Fresh from the factory its settings file names it as its model; an uploaded file is kept.
        const QByteArray factory = device.SystemSettingsBytes();
        EXPECT_TRUE(factory.startsWith("[Settings]\nDisplayName = \"OrbenVOV\"\n")) << factory.toStdString();
        EXPECT_TRUE(factory.contains("\nControlMode = ")) << factory.toStdString();
        EXPECT_TRUE(device.WriteFile(network::TStationNetworkDevice::SystemSettingsFile(), "[Settings]\nGroupLogicalID = 7\n"));
        EXPECT_TRUE(station.SetNetworkDevicePresent(false));
        EXPECT_FALSE(platform::network::StationNetworkDeviceProbe().FindSimulatedDevice(address));
        EXPECT_TRUE(station.SetNetworkDevicePresent(true));
        EXPECT_TRUE(platform::network::StationNetworkDeviceProbe().FindSimulatedDevice(address));
    }
    EXPECT_FALSE(platform::network::StationNetworkDeviceProbe().FindSimulatedDevice(address));
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(station.NetworkDevice()->Device().ToolValue(QStringLiteral("1"), QStringLiteral("serialnumber")), QByteArrayLiteral("LV-NEW"));
    EXPECT_EQ(station.NetworkDevice()->Device().SystemSettingsBytes(), QByteArrayLiteral("[Settings]\nGroupLogicalID = 7\n"));
    // A file removed through the device's shell stays away.
    EXPECT_EQ(station.NetworkDevice()->Device().Run(QStringLiteral("rm /opt/marokin/software/system/system.ini")).Output.Status, 0);
    station.Stop();
    TDefaultStation again(options);
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.NetworkDevice()->Device().SystemSettingsBytes(), QByteArray());
    again.Stop();

    // Without a password the station has no network device.
    TDefaultStation plain(Options());
    ASSERT_TRUE(plain.Start());
    EXPECT_EQ(plain.NetworkDevice(), nullptr);
    EXPECT_FALSE(plain.SetNetworkDevicePresent(true));
}

// The network device's powered variant: three high-current transducers, each channel on the
// bench's bus (not on the board), reading the bus current through the transducer's scale and the
// hidden error of its range, signed by the bridge, and nothing with the bridge open.
TEST_F(DefaultStationMemory, ThePoweredNetworkDevicesTransducersReadTheBenchsBusCurrent)
{
    TDefaultStationOptions options = Options();
    options.NetworkDevicePassword = "station-pass-0001";
    options.NetworkDevicePowered = true;
    options.NetworkRack = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_NE(station.NetworkDevice(), nullptr);
    ASSERT_NE(station.HighCurrentBench(), nullptr);
    const network::TStationNetworkDeviceModel& model = station.NetworkDevice()->Device().Model();
    EXPECT_EQ(model.SubType, 1);
    ASSERT_EQ(model.Modules.size(), 3u);
    EXPECT_EQ(model.Modules[0].Name, QStringLiteral("DCCT-1000"));
    EXPECT_EQ(model.Modules[2].Name, QStringLiteral("DCCT-250"));
    const std::int32_t input = station.NetworkModuleInput(0);
    ASSERT_GE(input, 0);
    EXPECT_EQ(station.Station().Routing().BoardChannel(input), -1);
    TStationChannel& channel = station.Station().Channel(input);
    EXPECT_EQ(channel.Model().Ranges, (std::vector<double>{2000, 1000, 400, 200}));
    EXPECT_EQ(station.Station().Channel(station.NetworkModuleInput(2)).Model().Ranges, (std::vector<double>{500, 250, 100, 50}));

    // 500 A from the supply, then the bridge's positive and negative patterns from the bench's
    // digital outputs, as the program writes them.
    TStationHighCurrentBench& bench = *station.HighCurrentBench();
    for (const char* command : {"INST:NSEL 6", "VOLT 10", "CURR 500", "OUTP ON"})
        bench.Supply().AnswerFunction()(QByteArray(command));
    auto app = std::dynamic_pointer_cast<TSimulatedMarokin>(station.Station().Host()->CreateApp());
    ASSERT_TRUE(app);
    daqapp::IChannelListExPtr relays;
    app->FillChannelList(bench.DeviceSerial(), sgDigitalOutput, relays);
    ASSERT_EQ(relays->Count(), 4);
    const auto bridge = [&](std::array<int, 4> APattern) {
        for (int i = 0; i < 4; ++i)
            std::dynamic_pointer_cast<TSimulatedChannel>(relays->Item(i))->SetDigitalValue(APattern[std::size_t(i)], 0);
    };
    const TStationChannelErrors hidden = StationHiddenErrors(model.Modules[0].SerialNumber, 0x370);
    const double read = 500 / 1.12 * (1 + hidden.GainError);
    const auto now = [&] { return channel.SampleAt(double(station.Station().Routing().NowMs()) + 1000); };
    bridge({1, 1, 0, 1});
    ASSERT_NEAR(bench.BusCurrent(), 500, 1e-9) << "the supply's address and commands";
    EXPECT_NEAR(now(), read + hidden.Offset * 2000, 0.01);
    bridge({0, 1, 1, 1});
    EXPECT_NEAR(now(), -read + hidden.Offset * 2000, 0.01);
    bridge({1, 0, 1, 0});
    EXPECT_NEAR(now(), hidden.Offset * 2000, 0.01);
}

} // namespace
} // namespace velmora::platform::station::stationtests
