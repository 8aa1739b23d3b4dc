// The program's default station: the assembled station and two measuring devices on the
// simulated driver, installed as the driver backend only while it runs.
#include "platform/station/DefaultStation.h"
#include "platform/station/Station.h"
#include "platform/station/SimulatedEnvironmentServer.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/usbdriver/UsbDriverBackend.h"

#include <QHostAddress>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::platform::station::stationtests {
namespace {

// Page 0 of a TEDS chip: the checksum byte makes the page's sum a multiple of 256, and the basic
// header after it starts with the manufacturer's 14 bits (least significant bit first) and ends
// with the 24-bit serial number.
TEST(DefaultStation, TheTedsPagesOfTheModulesCarryTheirChecksumManufacturerAndSerialNumber)
{
    const struct {
        QByteArray Page;
        int SerialNumber;
    } cases[] = {{StationSensorTedsPage(), 240315}, {StationAdapterTedsPage(), 4711}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.Page.size(), 32);
        int sum = 0;
        for (char byte : c.Page)
            sum += static_cast<std::uint8_t>(byte);
        EXPECT_EQ(sum % 256, 0);
        const auto byteAt = [&](int AIndex) { return static_cast<int>(static_cast<std::uint8_t>(c.Page.at(AIndex))); };
        EXPECT_EQ(byteAt(1) | (byteAt(2) & 0x3F) << 8, 106);
        EXPECT_EQ(byteAt(6) | byteAt(7) << 8 | byteAt(8) << 16, c.SerialNumber);
    }
}

TEST(DefaultStation, RunsTwoDevicesAndTheInstrumentsOnThisComputerOnlyWhileStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    usbdriver::IUsbDriverBackend* before = usbdriver::InstalledUsbDriverBackend();
    std::vector<int> written;
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.WriteDeviceMemory = [&](int AIndex, TSimulatedUsbDevice& ADevice) {
        written.push_back(AIndex);
        EXPECT_EQ(ADevice.LinkName(), TDefaultStation::DeviceLinkName(AIndex));
    };
    {
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        EXPECT_EQ(written, (std::vector<int>{0, 1}));
        ASSERT_EQ(station.Devices().size(), 2u);
        EXPECT_NE(station.Devices()[0]->LinkName(), station.Devices()[1]->LinkName());
        EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), &station.Driver());
        int present = 0;
        for (const usbdriver::TDeviceNodeData& node : station.Driver().EnumerateDeviceNodes())
            present += station.Driver().NodeInfo(node.DevInst).Present && !station.Driver().NodeInfo(node.DevInst).Spec.LinkName.isEmpty();
        EXPECT_EQ(present, 2);
        EXPECT_TRUE(station.Station().CalibratorPort().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_TRUE(station.Station().TestBoardPort().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_EQ(station.Station().FunctionGeneratorAddress(), QStringLiteral("127.0.0.1"));
        EXPECT_NE(station.Station().FunctionGeneratorTcpPort(), 0);
        EXPECT_FALSE(station.Station().MarokinExecutable().isEmpty());
        // The first device carries the amplifier modules with their TEDS chips, the second none.
        TSimulatedAmplBus& bus = station.Devices()[0]->Fpga().AmplBus();
        const std::pair<int, QByteArray> slots[] = {{1, StationSensorTedsPage()}, {6, StationAdapterTedsPage()}};
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_TRUE(bus.Module(slot).has_value());
            EXPECT_EQ(bus.Module(slot)->ModuleType, slots[slot].first);
            const TSimOneWireChip chip = bus.TedsLine(slot)->ChipState();
            EXPECT_EQ(chip.Rom[0], 0x2D); // DS2431
            EXPECT_EQ(chip.Memory.left(32), slots[slot].second);
        }
        EXPECT_FALSE(bus.Module(2).has_value());
        EXPECT_FALSE(station.Devices()[1]->Fpga().AmplBus().Module(0).has_value());
        station.Stop();
        EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);
        EXPECT_FALSE(station.Running());
    }
    EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);

    // Without an install folder the station does not start and nothing is installed.
    TDefaultStation broken(TDefaultStationOptions{});
    EXPECT_FALSE(broken.Start());
    EXPECT_FALSE(broken.Running());
    EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);
}

// The program's station: a single box before the two devices, found first under the hub and wired
// to the station as its single box (sync cable to the test board) while the station runs.
// What a client of the station's LAN multimeter gets to "*IDN?" on port APort of AAddress (empty:
// no connection or no answer within two seconds).
QByteArray DefaultStationLanIdentity(const QString& AAddress, std::uint16_t APort)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(QHostAddress(AAddress).toIPv4Address());
    QByteArray answer;
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(client, "*IDN?\n", 6, 0) == 6) {
        timeval timeout{2, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char byte = 0;
        while (!answer.endsWith('\n') && ::recv(client, &byte, 1, 0) == 1)
            answer.append(byte);
    }
    ::close(client);
    return answer;
}

// The station's multimeter is the 34410A on the SCPI port 5025 of a loopback address, where the
// program's LAN driver looks for it; on request it is the 34401A on a pseudo-terminal instead.
// The first line the environment server at APort pushes, empty when none comes.
std::string EnvironmentLine(std::uint16_t APort)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(APort);
    std::string line;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        timeval wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char c = 0;
        while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
            line += c;
    }
    if (fd >= 0)
        close(fd);
    return line;
}

TEST(DefaultStation, ItsEnvironmentServerTakesThePortAskedForOrAFreeOneWhenThatIsHeld)
{
    std::uint16_t port = 0;
    {
        const std::unique_ptr<TSimulatedEnvironmentServer> first = OpenEnvironmentServer(0);
        port = first->Port();
        ASSERT_NE(port, 0);
        // Held: the second answers elsewhere, and both answer.
        const std::unique_ptr<TSimulatedEnvironmentServer> second = OpenEnvironmentServer(port);
        EXPECT_NE(second->Port(), port);
        EXPECT_NE(second->Port(), 0);
        EXPECT_EQ(EnvironmentLine(first->Port()), "23:45");
        EXPECT_EQ(EnvironmentLine(second->Port()), "23:45");
    }
    // Free again: taken.
    const std::unique_ptr<TSimulatedEnvironmentServer> third = OpenEnvironmentServer(port);
    EXPECT_EQ(third->Port(), port);
}

TEST(DefaultStation, ItsMultimeterIsThe34410AOnItsScpiPortOrOnRequestThe34401AOnAPseudoTerminal)
{
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "LAN");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TDefaultStationOptions options;
        options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
        options.DeviceCount = 0;
        options.EthercatRack = false;
        options.NetworkRack = false;
        options.HighCurrentBench = false;
        options.SerialMultimeter = serial;
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        TStation& assembled = station.Station();
        if (serial) {
            EXPECT_EQ(assembled.Multimeter().Model(), smm34401A);
            EXPECT_TRUE(assembled.MultimeterPort().startsWith(QStringLiteral("/dev/pts/"))) << assembled.MultimeterPort().toStdString();
            EXPECT_TRUE(assembled.MultimeterAddress().isEmpty());
            EXPECT_EQ(assembled.Multimeter().LabelSerialNumber(), QStringLiteral("MY41000001"));
        } else {
            EXPECT_EQ(assembled.Multimeter().Model(), smm34410A);
            EXPECT_TRUE(assembled.MultimeterPort().isEmpty());
            EXPECT_TRUE(QHostAddress(assembled.MultimeterAddress()).isLoopback()) << assembled.MultimeterAddress().toStdString();
            EXPECT_EQ(assembled.MultimeterTcpPort(), 5025);
            EXPECT_TRUE(DefaultStationLanIdentity(assembled.MultimeterAddress(), 5025).startsWith("Agilent Technologies,34410A,MY47000001,"));
        }
        station.Stop();
    }
}

// The station's calibrator is the 5520A; a rack holding the rack family's RTD module, whose plans
// take a 5502 alone, stands on a bench with a 5502E, which states the same accuracy.
TEST(DefaultStation, ARackWhoseModuleTakesOneCalibratorModelHasThatCalibrator)
{
    const struct {
        std::vector<std::uint32_t> Modules;
        const char* Model;
    } rows[] = {{{231, 226}, "5520A"}, {{253}, "5520A"}, {{254}, "5502E"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Model);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TDefaultStationOptions options;
        options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
        options.DeviceCount = 0;
        options.NetworkRack = false;
        options.HighCurrentBench = false;
        options.EthercatRackModules = row.Modules;
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        EXPECT_EQ(station.Station().Calibrator().Model(), QString::fromLatin1(row.Model));
        EXPECT_NE(station.Station().Calibrator().StatedAccuracy(), nullptr);
        station.Stop();
    }
}

// A master that finds devices back on the ring after a cable was put back tells the same module
// from another one by the controller's quick serial number register (0x0F80, 8 bytes): every
// module of the rack holds there the serial number its serial number object reports, also once its
// cable is back.
TEST(DefaultStation, EveryRackModuleHoldsItsSerialNumberInItsQuickSerialNumberRegister)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    TSimulatedEthercatChain& chain = *station.EthercatChain();
    ASSERT_GE(chain.SlaveCount(), 3);
    ASSERT_TRUE(station.SetEthercatCablePlugged(2, false));
    ASSERT_TRUE(station.SetEthercatCablePlugged(2, true));
    for (int i = 0; i < chain.SlaveCount(); ++i) {
        TSimulatedEthercatSlave& slave = chain.Slave(i);
        SCOPED_TRACE(slave.Identity().Name.toStdString());
        const std::uint32_t id = slave.Identity().DeviceId;
        const std::uint8_t sub = (id == 103 || id == 245 || id == 250) ? 8 : 4;
        const QByteArray serial = slave.EntryValue(0x8020, sub);
        ASSERT_EQ(serial.size(), 8);
        EXPECT_EQ(slave.Registers(0x0F80, 8).toHex().toStdString(), serial.toHex().toStdString());
    }
    station.Stop();
}

TEST(DefaultStation, ASingleBoxComesFirstAndIsTheStationsSingleBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.SingleBox = true;
    options.SingleBoxSerial = QStringLiteral("D00000C45B00");
    int boxWrites = 0;
    options.WriteSingleBoxMemory = [&](TSimulatedUsbDevice& ADevice) {
        ++boxWrites;
        EXPECT_EQ(ADevice.LinkName(), TDefaultStation::SingleBoxLinkName());
    };
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(boxWrites, 1);
    ASSERT_NE(station.SingleBox(), nullptr);
    ASSERT_EQ(station.Devices().size(), 2u);
    QStringList present;
    for (const usbdriver::TDeviceNodeData& node : station.Driver().EnumerateDeviceNodes()) {
        const TSimulatedNodeInfo info = station.Driver().NodeInfo(node.DevInst);
        if (info.Present && !info.Spec.LinkName.isEmpty())
            present << info.Spec.LinkName;
    }
    EXPECT_EQ(present, (QStringList{TDefaultStation::SingleBoxLinkName(), TDefaultStation::DeviceLinkName(0),
                                    TDefaultStation::DeviceLinkName(1)}));
    EXPECT_NE(station.Station().SyncWire(), nullptr);
    EXPECT_EQ(station.Station().ChannelCount(), 56)
        << "the single box's inputs, then the measuring devices' sixteen slots (the first rack's two modules "
           "among them), the places the application keeps for the EtherCAT chain's sixteen inputs, and the "
           "chain's inputs themselves (its two four-channel modules and the 8-channel voltage module)";
    EXPECT_EQ(station.FirstModuleInput(), 8);
    // The rack's inputs follow its modules: the range list of the IEPE module in slot 0.
    EXPECT_EQ(station.Station().Channel(8).Model().Ranges, (std::vector<double>{10.0, 0.5}));
    // The station's amplifier modules stay on the first measuring device.
    EXPECT_TRUE(station.Devices()[0]->Fpga().AmplBus().Module(0).has_value());
    EXPECT_FALSE(station.SingleBox()->Fpga().AmplBus().Module(0).has_value());
    station.Stop();
    EXPECT_EQ(station.SingleBox(), nullptr);
}

// The rack's IEPE modules: each input supplies its sensor in measurement mode 1 with the currents
// of its module by IEPE index (the second family's 2, 4 and 6 mA, the first family's 4 and 8 mA),
// each source off by its channel's own hidden current error, and with none by index nothing.
TEST(DefaultStation, TheRacksIEPEModulesSupplyTheirCurrentsByIndexEachOffByItsChannelsHiddenError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.EthercatRackModules = {241, StationTavrenIEPEDeviceId};
    options.EthercatVoltageModule = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 3);
    EXPECT_EQ(station.EthercatChain()->Slave(2).Identity().Name, QStringLiteral("TAVREN-8xACC"));
    // The rack's inputs are the station's last, the modules' in the chain's order.
    ASSERT_GE(station.Station().ChannelCount(), 16);
    std::vector<TStationChannel*> iepe;
    for (std::int32_t i = station.Station().ChannelCount() - 16; i < station.Station().ChannelCount(); ++i) {
        TStationChannel& channel = station.Station().Channel(i);
        ASSERT_GT(channel.Model().MeasurementKinds.size(), 1u);
        EXPECT_EQ(channel.Model().MeasurementKinds[1], mkIEPE);
        iepe.push_back(&channel);
    }
    const struct {
        const char* Serial;
        std::vector<double> Currents;
    } modules[] = {{"E60000107", {2, 4, 6}}, {"D80000108", {4, 8}}};
    for (int m = 0; m < 2; ++m)
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(::testing::Message() << modules[m].Serial << " channel " << k);
            TStationChannel& channel = *iepe[std::size_t(8 * m + k)];
            const double error =
                StationHiddenNetworkInputErrors(QString::fromLatin1(modules[m].Serial), 0x1000 + k).Errors.IEPECurrentError;
            EXPECT_NE(error, 0);
            EXPECT_LE(std::fabs(error), 0.03);
            TStationAmplifierState amplifier = channel.Amplifier();
            amplifier.MeasurementMode = 1;
            for (std::size_t index = 0; index <= modules[m].Currents.size(); ++index) {
                amplifier.IEPEIndex = std::int32_t(index);
                channel.SetAmplifier(amplifier);
                const double expected = index < modules[m].Currents.size() ? modules[m].Currents[index] * (1 + error) : 0;
                EXPECT_NEAR(channel.IEPECurrent(), expected, 1e-12) << "IEPE index " << index;
            }
        }
    station.Stop();
}

// The first family's 8-channel IEPE module in its two-pass hardware: the one-pass hardware's
// device id and name beside it, under a serial number of its own, reporting hardware 1.F.4.0. It
// comes with the bench's cables on its even channels (channel k on board channel k, the others on
// none); the operator moves them to the odd channels and back, never on even and odd ones
// together, and the one-pass module beside it keeps all eight cabled.
TEST(DefaultStation, TheTwoPassIEPEModuleTakesTheBenchsCablesOnItsEvenOrItsOddChannels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.DeviceCount = 0;
    options.NetworkRack = false;
    options.HighCurrentBench = false;
    options.EthercatRackModules = {StationTavrenIEPETwoPassOption, StationTavrenIEPEDeviceId};
    options.EthercatVoltageModule = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 3);
    const TSimulatedEthercatSlave& twoPass = station.EthercatChain()->Slave(1);
    const TSimulatedEthercatSlave& onePass = station.EthercatChain()->Slave(2);
    for (const TSimulatedEthercatSlave* slave : {&twoPass, &onePass}) {
        EXPECT_EQ(slave->Identity().DeviceId, 108u);
        EXPECT_EQ(slave->Identity().Name, QStringLiteral("TAVREN-8xACC"));
    }
    EXPECT_EQ(twoPass.Identity().SerialNumber, 0x80001108u);
    EXPECT_EQ(twoPass.EntryValue(0x1009, 0), QByteArray("1.F.4.0"));
    EXPECT_EQ(onePass.EntryValue(0x1009, 0), QByteArray("1.0.0.0"));

    TStationRouting& routing = station.Station().Routing();
    const std::int32_t first = station.Station().ChannelCount() - 16;
    ASSERT_GE(first, 0);
    const auto expectCabled = [&](const std::vector<int>& ACabled) {
        for (int k = 0; k < 8; ++k) {
            const bool cabled = std::find(ACabled.begin(), ACabled.end(), k) != ACabled.end();
            EXPECT_EQ(routing.BoardChannel(first + k), cabled ? k : -1) << "two-pass channel " << k;
            EXPECT_EQ(routing.BoardChannel(first + 8 + k), k) << "one-pass channel " << k;
        }
    };
    const QString serial = QStringLiteral("D80001108");
    expectCabled({0, 2, 4, 6});
    EXPECT_TRUE(station.PlugEthercatRackCables(serial, {1, 3, 5, 7}));
    expectCabled({1, 3, 5, 7});
    // What it cannot take, and the module that takes its cables otherwise, change nothing.
    const struct {
        const char* Serial;
        std::vector<int> Channels;
    } refused[] = {{"D80001108", {0, 1}}, {"D80001108", {8}}, {"D80001108", {-1}}, {"D80000108", {0, 2, 4, 6}}};
    for (const auto& plug : refused) {
        SCOPED_TRACE(::testing::Message() << plug.Serial << " " << ::testing::PrintToString(plug.Channels));
        EXPECT_FALSE(station.PlugEthercatRackCables(QString::fromLatin1(plug.Serial), plug.Channels));
        expectCabled({1, 3, 5, 7});
    }
    EXPECT_TRUE(station.PlugEthercatRackCables(serial, {0, 2, 4, 6}));
    expectCabled({0, 2, 4, 6});
    station.Stop();
    EXPECT_FALSE(station.PlugEthercatRackCables(serial, {1, 3, 5, 7}));
}

// The rack's low-current module has the 8-channel voltage module's device id, told apart by the
// sub type 2 in its information EEPROM (the voltage module's is 0). Each of its channels is a
// current input in every measurement mode: the current through it (direct or alternating, in mA)
// read as some -x / 0.72 through the hidden errors of its range, a voltage on its terminals
// reaching nothing but the offset.
TEST(DefaultStation, TheRacksLowCurrentModuleIsOfTheVoltageModulesDeviceIdAndReadsOnlyTheCurrentThroughIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.DeviceCount = 0;
    options.NetworkRack = false;
    options.HighCurrentBench = false;
    options.EthercatRackModules = {249, StationRackLowCurrentOption};
    options.EthercatVoltageModule = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 3);
    const TSimulatedEthercatSlave& voltage = station.EthercatChain()->Slave(1);
    const TSimulatedEthercatSlave& current = station.EthercatChain()->Slave(2);
    EXPECT_EQ(voltage.Identity().Name, QStringLiteral("PELMIRr-8xLV"));
    EXPECT_EQ(voltage.SiiWord(0x202), 0);
    EXPECT_EQ(current.Identity().Name, QStringLiteral("PELMIRr-8xLA"));
    EXPECT_EQ(current.Identity().DeviceId, 249u);
    EXPECT_EQ(current.SiiWord(0x202), 2);

    // Channel 4 of the low-current module, the station's last inputs.
    TStationChannel& channel = station.Station().Channel(station.Station().ChannelCount() - 8 + 3);
    for (const TStationMeasurementKind kind : channel.Model().MeasurementKinds)
        EXPECT_EQ(kind, mkCurrent);
    const auto at = [&](const TStationBusSignal& ABus, std::int32_t AMode, std::int32_t ARange) {
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        input.Bus = ABus;
        channel.SetInput(input);
        TStationAmplifierState amplifier = channel.Amplifier();
        amplifier.MeasurementMode = AMode;
        amplifier.Range = ARange;
        channel.SetAmplifier(amplifier);
        const double start = double(station.Station().Routing().NowMs()) + 1000;
        return [&channel, start](double AMs) { return channel.SampleAt(start + AMs); };
    };
    constexpr double divider = -1.0 / 0.72;
    for (const std::int32_t range : {0, 1}) {
        const TStationChannelErrors hidden = StationRackInputErrors(QStringLiteral("E90000249"), 3, range);
        const double full = range == 0 ? 20 : 2;
        for (const std::int32_t mode : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << "range " << range << " mode " << mode);
            TStationBusSignal bus;
            bus.DcCurrent = 0.9 * full / 1000;
            EXPECT_NEAR(at(bus, mode, range)(0), divider * (1 + hidden.GainError) * 0.9 * full + hidden.Offset, 1e-9);
            bus = TStationBusSignal();
            bus.Dc = 5;
            EXPECT_NEAR(at(bus, mode, range)(0), hidden.Offset, 1e-12) << "a voltage drives no current";
        }
        // 14 % of the range's current alternating at 1000 Hz: one period's samples about their mean.
        TStationBusSignal bus;
        bus.AcCurrentRms = 0.14 * full / 1000;
        bus.Frequency = 1000;
        const auto sample = at(bus, 0, range);
        double sum = 0;
        double squares = 0;
        constexpr int points = 200;
        for (int i = 0; i < points; ++i) {
            const double value = sample(i / 200.0);
            sum += value;
            squares += value * value;
        }
        const double mean = sum / points;
        EXPECT_NEAR(mean, hidden.Offset, 1e-6 * full);
        EXPECT_NEAR(std::sqrt(squares / points - mean * mean), std::fabs(divider) * (1 + hidden.GainError) * 0.14 * full,
                    1e-4 * full);
    }
    station.Stop();
}

// The rack's 6-channel strain-gauge module on a rack of its own: it maps a sample channel for each
// of its six inputs, and each input reads its voltage ranges through 1/1.22 (50 V, 10 V) and
// 1/1.14 (1 V, 0.1 V) and, in measurement mode 3, the current the board drives into it on either
// shunt range through 1/1.21, each through the hidden errors of its serial number.
TEST(DefaultStation, TheRacksStrainGaugeModuleReadsItsVoltageRangesAndItsShuntsCurrentThroughItsDividers)
{
    TSimulatedProcessDataLayout pdo;
    ASSERT_TRUE(SimulatedProcessDataLayout(StationRackStrainGaugeDeviceId, pdo));
    int samples = 0;
    for (const TSimulatedSyncManagerLayout& manager : pdo.SyncManagers)
        for (const TSimulatedPdo& one : manager.Pdos)
            for (const TSimulatedPdoEntry& entry : one.Entries)
                samples += entry.Name.startsWith(QLatin1String("T AD ")) ? 1 : 0;
    EXPECT_EQ(samples, 6);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.DeviceCount = 0;
    options.NetworkRack = false;
    options.HighCurrentBench = false;
    options.EthercatRackModules = {StationRackStrainGaugeDeviceId};
    options.EthercatVoltageModule = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 2);
    EXPECT_EQ(station.EthercatChain()->Slave(1).Identity().Name, QStringLiteral("PELMIRr-6xSTG"));
    EXPECT_EQ(station.EthercatChain()->Slave(1).Identity().DeviceId, StationRackStrainGaugeDeviceId);

    // Channel 5, the station's last input but one.
    TStationChannel& channel = station.Station().Channel(station.Station().ChannelCount() - 2);
    const auto read = [&](const TStationBusSignal& ABus, std::int32_t AMode, std::int32_t ARange) {
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        input.Bus = ABus;
        channel.SetInput(input);
        TStationAmplifierState amplifier = channel.Amplifier();
        amplifier.MeasurementMode = AMode;
        amplifier.Range = ARange;
        channel.SetAmplifier(amplifier);
        return channel.SampleAt(double(station.Station().Routing().NowMs()) + 1000);
    };
    const double dividers[] = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14};
    const double ranges[] = {50, 10, 1, 0.1};
    for (std::int32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(::testing::Message() << "range " << r);
        const TStationChannelErrors hidden = StationRackInputErrors(QStringLiteral("EC0000252"), 4, r);
        TStationBusSignal bus;
        bus.Dc = 0.9 * ranges[r];
        EXPECT_NEAR(read(bus, 0, r), dividers[r] * (1 + hidden.GainError) * bus.Dc + hidden.Offset, 1e-5 * ranges[r]);
    }
    for (std::int32_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(::testing::Message() << "shunt range " << j);
        const TStationChannelErrors hidden = StationRackInputErrors(QStringLiteral("EC0000252"), 4, 4 + j);
        const double milliamps = j == 0 ? 18 : 1.8;
        TStationBusSignal bus;
        bus.DcCurrent = milliamps / 1000;
        EXPECT_NEAR(read(bus, 3, j), (1 + hidden.GainError) * milliamps / 1.21 + hidden.Offset, 1e-5 * milliamps);
    }
    station.Stop();
}

// The rack's 8-channel voltage module's converters have a gain of their own in two low-rate bands
// (band 1 up to 400 S/s, band 0 below 5000 S/s), off by a hidden error per channel and band that
// leaves the rates from 5000 S/s up alone and is large enough that a module never corrected fails
// its check at 100 and 1000 S/s on some channel (98 % of a range: 0.03 % and 0.05 % of its full
// scale). The module applies the corrections it keeps for the bands (band 0 at sub-index 12, band
// 1 at 13) on top of each range's pair, (raw + offset) x gain x correction, at the band's rates
// only; the low-current module, of the same layout, applies those it keeps on its band-free
// converters.
TEST(DefaultStation, TheRacksEightChannelModulesApplyTheirLowRateBandsCorrectionsAtTheBandsRatesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.DeviceCount = 0;
    options.NetworkRack = false;
    options.HighCurrentBench = false;
    options.EthercatRackModules = {249, StationRackLowCurrentOption};
    options.EthercatVoltageModule = false;
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 3);
    const QString serial = QStringLiteral("E90000105");

    double worst[2] = {0, 0};
    for (int ch = 0; ch < 8; ++ch)
        for (int band = 0; band < 2; ++band) {
            const double error = std::fabs(StationRackLowRateBandErrors(serial, ch)[std::size_t(band)]);
            EXPECT_GE(error, 0.00025 - 1e-12);
            EXPECT_LE(error, 0.001 + 1e-12);
            worst[band] = std::max(worst[band], error);
        }
    for (const double error : worst)
        EXPECT_GT(error, 0.0003 + 0.0005 / 0.98) << "some channel fails an uncorrected check";

    // A reading of AVolts (or, on the low-current module, mA) on range ARange of input AInput
    // sampled at ARate.
    const auto read = [&](TStationChannel& AInput, std::int32_t ARange, double AValue, bool ACurrent, double ARate) {
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        if (ACurrent)
            input.Bus.DcCurrent = AValue / 1000;
        else
            input.Bus.Dc = AValue;
        AInput.SetInput(input);
        TStationAmplifierState amplifier = AInput.Amplifier();
        amplifier.Range = ARange;
        AInput.SetAmplifier(amplifier);
        return AInput.SampleAt(double(station.Station().Routing().NowMs()) + 1000, ARate);
    };
    const auto put = [&](TSimulatedEthercatSlave& ASlave, int AChannel, std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        ASlave.SetEntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASub, QStringLiteral("Coefficient"), CoeTypeReal32,
                             bytes);
    };
    // The band each rate falls in (-1: none).
    const std::pair<double, int> rates[] = {{10, 1}, {100, 1}, {400, 1}, {401, 0}, {1000, 0}, {4999, 0}, {5000, -1},
                                            {20000, -1}, {40000, -1}};
    constexpr float corrections[2] = {1.01f, 0.98f};

    // Channel 3 of the voltage module (the first eight of the rack's sixteen inputs): each range
    // at 90 % of its full scale, its pair set to gain g and offset o (mV), each band's correction
    // set apart.
    constexpr int ch = 3;
    TSimulatedEthercatSlave& voltage = station.EthercatChain()->Slave(1);
    TStationChannel& lv = station.Station().Channel(station.Station().ChannelCount() - 16 + ch);
    const std::array<double, 2> bands = StationRackLowRateBandErrors(serial, ch);
    for (const std::int32_t range : {0, 1}) {
        const TStationChannelErrors hidden = StationRackInputErrors(serial, ch, range);
        const double x = 0.9 * (range == 0 ? 100 : 10);
        constexpr float gain = -1.7f;
        constexpr float offset = 2.5f;
        put(voltage, ch, range == 0 ? 3 : 4, gain);
        put(voltage, ch, range == 0 ? 2 : 11, offset);
        for (const bool corrected : {false, true}) {
            put(voltage, ch, 12, corrected ? corrections[0] : 1.0f);
            put(voltage, ch, 13, corrected ? corrections[1] : 1.0f);
            for (const auto& [rate, band] : rates) {
                SCOPED_TRACE(::testing::Message() << "range " << range << " at " << rate << " S/s, corrected " << corrected);
                const double raw =
                    -1.0 / 1.7 * (1 + hidden.GainError) * x * (band >= 0 ? 1 + bands[std::size_t(band)] : 1.0) + hidden.Offset;
                const double expected =
                    (raw + offset / 1000.0) * gain * (corrected && band >= 0 ? corrections[band] : 1.0f);
                // Within some seven times the converters' noise at 40000 S/s, a quarter of the least
                // band error.
                EXPECT_NEAR(read(lv, range, x, false, rate), expected, 6e-5 * x);
            }
        }
    }

    // Channel 3 of the low-current module: 18 mA on range 0 reads alike at every rate until a
    // band's correction is set.
    TSimulatedEthercatSlave& current = station.EthercatChain()->Slave(2);
    TStationChannel& la = station.Station().Channel(station.Station().ChannelCount() - 8 + ch);
    const TStationChannelErrors hidden = StationRackInputErrors(QStringLiteral("E90000249"), ch, 0);
    const double raw = -1.0 / 0.72 * (1 + hidden.GainError) * 18 + hidden.Offset;
    for (const bool corrected : {false, true}) {
        put(current, ch, 12, corrected ? corrections[0] : 1.0f);
        put(current, ch, 13, corrected ? corrections[1] : 1.0f);
        for (const auto& [rate, band] : rates) {
            SCOPED_TRACE(::testing::Message() << "current at " << rate << " S/s, corrected " << corrected);
            EXPECT_NEAR(read(la, 0, 18, true, rate), raw * (corrected && band >= 0 ? corrections[band] : 1.0f), 2e-4 * 18);
        }
    }
    station.Stop();
}

// The first family's low-current module has the first family's voltage module's device id, told
// apart by the sub type 1 in its information EEPROM, and both sit on one chain, each with inputs
// of its own. Each of the low-current module's channels reads the current through it as some
// x / 1.37 through the hidden errors of its serial number, in every measurement mode; a voltage
// reaches nothing but the offset. Its noise lies within 2 dB of 109 dB below the range's current
// at 100 S/s and of 92 dB at 20000 S/s (20 log10 of the rms of a 20 mA sine over the samples'
// rms about their mean, the sine read as the module reads it before its gains undo 1.37).
TEST(DefaultStation, TheFirstFamilysLowCurrentModuleSitsBesideItsVoltageModuleAndReadsTheCurrentThroughIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.DeviceCount = 0;
    options.NetworkRack = false;
    options.HighCurrentBench = false;
    options.EthercatRackModules = {StationTavrenLowCurrentOption};
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.EthercatChain()->SlaveCount(), 3);
    const TSimulatedEthercatSlave& current = station.EthercatChain()->Slave(1);
    const TSimulatedEthercatSlave& voltage = station.EthercatChain()->Slave(2);
    EXPECT_EQ(current.Identity().Name, QStringLiteral("TAVREN-8xLA"));
    EXPECT_EQ(current.Identity().DeviceId, 101u);
    EXPECT_EQ(current.SiiWord(0x202), 1);
    EXPECT_EQ(voltage.Identity().Name, QStringLiteral("TAVREN-8xLV"));
    EXPECT_EQ(voltage.Identity().DeviceId, 101u);
    EXPECT_EQ(voltage.SiiWord(0x202), 0);

    // The voltage module's inputs are the station's last eight, voltage inputs still.
    TStation& assembly = station.Station();
    const std::int32_t first = assembly.ChannelCount() - 16;
    EXPECT_EQ(assembly.Channel(first + 8).Model().MeasurementKinds.front(), mkVoltage);
    EXPECT_EQ(assembly.Channel(first + 8).Model().Ranges, (std::vector<double>{100, 10}));

    for (const int ch : {0, 5}) {
        SCOPED_TRACE(::testing::Message() << "channel " << ch);
        TStationChannel& channel = assembly.Channel(first + ch);
        for (const TStationMeasurementKind kind : channel.Model().MeasurementKinds)
            EXPECT_EQ(kind, mkCurrent);
        const TStationChannelErrors hidden = StationRackInputErrors(QStringLiteral("D80000101"), ch, 0);
        const auto set = [&](const TStationBusSignal& ABus, std::int32_t AMode) {
            TStationChannelInput input;
            input.Kind = sikCalibrator;
            input.Bus = ABus;
            channel.SetInput(input);
            TStationAmplifierState amplifier = channel.Amplifier();
            amplifier.MeasurementMode = AMode;
            amplifier.Range = 0;
            channel.SetAmplifier(amplifier);
            return double(assembly.Routing().NowMs()) + 1000;
        };
        for (const std::int32_t mode : {0, 2}) {
            TStationBusSignal bus;
            bus.DcCurrent = 0.018;
            std::vector<double> values;
            channel.SamplesAt(set(bus, mode), 0, 1000, 1000, 1000, values);
            double mean = 0;
            for (const double value : values)
                mean += value / double(values.size());
            EXPECT_NEAR(mean, (1 + hidden.GainError) * 18 / 1.37 + hidden.Offset, 2e-5) << "mode " << mode;
            bus = TStationBusSignal();
            bus.Dc = 5;
            values.clear();
            channel.SamplesAt(set(bus, mode), 0, 1000, 1000, 1000, values);
            mean = 0;
            for (const double value : values)
                mean += value / double(values.size());
            EXPECT_NEAR(mean, hidden.Offset, 2e-5) << "a voltage drives no current";
        }
        const double sine = (1 + hidden.GainError) * 20 / 1.37 / std::sqrt(2.0);
        for (const auto& [rate, floor] : {std::pair{100.0, 109.0}, std::pair{20000.0, 92.0}}) {
            std::vector<double> values;
            channel.SamplesAt(set(TStationBusSignal(), 0), 0, 4000, rate, rate, values);
            double sum = 0;
            double squares = 0;
            for (const double value : values) {
                sum += value;
                squares += value * value;
            }
            const double mean = sum / double(values.size());
            const double rms = std::sqrt(squares / double(values.size()) - mean * mean);
            EXPECT_NEAR(20 * std::log10(sine / rms), floor, 2.0) << rate << " S/s";
        }
    }
    station.Stop();
}

} // namespace
} // namespace velmora::platform::station::stationtests
