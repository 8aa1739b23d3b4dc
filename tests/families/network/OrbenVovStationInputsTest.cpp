// The default station's network device as the DAQ application measures it: each module an input of
// the station, listed under the device's system serial number, fed by the test board's channel of
// its slot, reading through its hidden errors and the record the module keeps now (written over the
// real SSH wire; none in raw mode); its VCXO channel at the address the motherboard looks for, following the value
// the oscillator runs on (the volatile one until a reboot). The X-series rack beside it: each
// module channel an input after the device's.
#include "OrbenVovStation.h"

#include "network/records/PelmirXCalibrationStructUnit.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/StationHiddenErrors.h"

#include <QFile>

#include <atomic>
#include <numeric>

namespace velmora::families::network::networktests {
namespace {

using platform::station::TDefaultStation;
using platform::station::TDefaultStationOptions;
using platform::station::TSimulatedMarokinPtr;

// An LV record (newest layout) whose analog-input pair ARange is AGain and AOffset (mV).
QByteArray LVRecordWith(int ARange, float AGain, float AOffset)
{
    velmora::network::TOrbenVovLVTestModuleCalibration record;
    record.ResetCalibrationData();
    record.SetAnalogIn(ARange, velmora::network::TSingleGainOffset{AGain, AOffset});
    record.RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(record.SaveToStream(buffer));
    return buffer.data();
}

double StationHiddenErrorsOf(const TStationNetworkDeviceModel& AModel, std::size_t ASlot, std::int32_t AChannel)
{
    return platform::station::StationHiddenErrors(AModel.Modules[ASlot].SerialNumber, AChannel).GainError;
}

class OrbenVovStationInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        velmora::network::SetSshKnownHostsFileName(FDir.filePath(QStringLiteral("known_hosts")));
        TDefaultStationOptions options;
        options.InstallFolder = FDir.filePath(QStringLiteral("Marokin"));
        options.TimeSource = [this] { return FNow.load(); };
        options.NetworkDevicePassword = StationUnitPassword;
        options.NetworkModuleRecord = [](int AType) { return FreshRecord(AType); };
        options.ReadNetworkModuleRecord = &velmora::network::ReadStationModuleRecord;
        FStation = std::make_unique<TDefaultStation>(options);
        ASSERT_TRUE(FStation->Start());
        ASSERT_NE(FStation->NetworkDevice(), nullptr);
        FUnit = devices::TUnitUnderTest::Create<velmora::network::TKVRTUnitUnderTest>();
        FUnit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
        FUnit->RTLinux().SetTempFolder(FDir.path());
        FUnit->SetIPAddress(QStringLiteral("192.168.10.1"));
        ASSERT_TRUE(FUnit->Connect());
        FApp = FStation->Station().Host()->StartByHand(FStation->Station().MarokinExecutable());
        ASSERT_NE(FApp, nullptr);
    }
    void TearDown() override
    {
        FUnit.reset();
        FApp.reset();
        FStation.reset();
        velmora::network::SetSshKnownHostsFileName(QString());
    }

    // Sends ARecord as module ASlot's record through the device-information tool.
    void WriteRecord(std::int32_t ASlot, const QByteArray& ARecord)
    {
        const QString file = FDir.filePath(QStringLiteral("record.bin"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(ARecord);
        out.close();
        ASSERT_TRUE(FUnit->RTLinux().DeviceInfoTool().WriteCalibration(std::uint32_t(ASlot), file));
    }

    // The mean the application's channel reads over half a second of acquisition.
    double MeanOf(const platform::daqapp::IChannelPtr& AChannel)
    {
        FApp->EnterMeasureMode();
        FNow += 500;
        const auto samples = AChannel->ReadSamples(0, AChannel->DataCount());
        FApp->StopAcquisition();
        EXPECT_TRUE(samples && !samples->empty());
        return samples && !samples->empty()
                   ? std::accumulate(samples->begin(), samples->end(), 0.0) / double(samples->size())
                   : 0.0;
    }

    QTemporaryDir FDir;
    std::atomic<std::int64_t> FNow{1000};
    std::unique_ptr<TDefaultStation> FStation;
    std::unique_ptr<velmora::network::TKVRTUnitUnderTest> FUnit;
    TSimulatedMarokinPtr FApp;
};

TEST_F(OrbenVovStationInputs, EachModuleIsAnInputOfItsBoardChannelUnderTheSystemSerialReadingThroughItsRecord)
{
    const TStationNetworkDeviceModel model = TDefaultStation::DefaultNetworkDeviceModel();
    const std::int32_t first = FStation->NetworkModuleInput(0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(FStation->NetworkModuleInput(1), first + 1);
    EXPECT_EQ(FStation->NetworkModuleInput(2), -1) << "two modules";
    // The rack's modules, listed as external devices, may follow; no third input of the device.
    ASSERT_GE(FApp->AnalogInputs().size(), std::size_t(first + 2));
    if (FApp->AnalogInputs().size() > std::size_t(first + 2)) {
        EXPECT_NE(FApp->AnalogInputs()[std::size_t(first + 2)]->DeviceSerial(), QStringLiteral("SYS0001023"));
    }
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const std::int32_t input = first + slot;
        EXPECT_EQ(FApp->AnalogInputs()[std::size_t(input)]->DeviceSerial(), QStringLiteral("SYS0001023"));
        EXPECT_EQ(FStation->Station().Routing().BoardChannel(input), slot);
        const platform::station::TStationChannelErrors hidden =
            platform::station::StationHiddenErrors(model.Modules[std::size_t(slot)].SerialNumber, 0);
        EXPECT_EQ(FStation->Station().Channel(input).Errors().GainError, hidden.GainError);
        EXPECT_EQ(FStation->Station().Channel(input).Errors().Offset, hidden.Offset);
        EXPECT_NE(hidden.GainError, 0.0);
        // The LV module's eleven ranges, 100 V first: a 90 V reading is not clipped at 10 V.
        EXPECT_EQ(FStation->Station().Channel(input).Model().Ranges.size(), 11u);
        EXPECT_EQ(FStation->Station().Channel(input).Model().Ranges.front(), 100.0);
    }
    EXPECT_NE(FApp->AnalogInputs()[std::size_t(first - 1)]->DeviceSerial(), QStringLiteral("SYS0001023"));

    // A factory-fresh record corrects nothing.
    EXPECT_EQ(FStation->Station().Channel(first).Coefficients(3).Gain, 1.0);
    EXPECT_EQ(FStation->Station().Channel(first).Coefficients(3).Offset, 0.0);

    // What the adjustment writes: reading = (raw + 2 mV) x 1.25 in range 3 of slot 1 only.
    ASSERT_NO_FATAL_FAILURE(WriteRecord(1, LVRecordWith(3, 1.25f, 2.0f)));
    EXPECT_DOUBLE_EQ(FStation->Station().Channel(first + 1).Coefficients(3).Gain, 1.25);
    EXPECT_NEAR(FStation->Station().Channel(first + 1).Coefficients(3).Offset, 0.0025, 1e-9);
    EXPECT_EQ(FStation->Station().Channel(first + 1).Coefficients(2).Gain, 1.0);
    EXPECT_EQ(FStation->Station().Channel(first).Coefficients(3).Gain, 1.0) << "slot 0 keeps its record";
    // In raw mode the module reads without its record, and with it again after.
    FUnit->RTLinux().DeviceInfoTool().SetModuleRawMode(1, true);
    EXPECT_EQ(FStation->Station().Channel(first + 1).Coefficients(3).Gain, 1.0);
    FUnit->RTLinux().DeviceInfoTool().SetModuleRawMode(1, false);
    EXPECT_DOUBLE_EQ(FStation->Station().Channel(first + 1).Coefficients(3).Gain, 1.25);

    // A record that does not load corrects nothing any more.
    ASSERT_NO_FATAL_FAILURE(WriteRecord(1, QByteArray("not a record")));
    EXPECT_EQ(FStation->Station().Channel(first + 1).Coefficients(3).Gain, 1.0);
    EXPECT_EQ(FStation->Station().Channel(first + 1).Coefficients(3).Offset, 0.0);
}

// An LV module drives its unipolar and bipolar excitation outputs through the record's pairs,
// (set + offset) x gain in V, and through its hidden errors, which differ by output; in raw mode
// the set value as it is.
TEST_F(OrbenVovStationInputs, EachExcitationOutputIsDrivenThroughTheRecordsPairOfItsType)
{
    const TStationNetworkDeviceModel model = TDefaultStation::DefaultNetworkDeviceModel();
    const std::int32_t input = FStation->NetworkModuleInput(0);
    ASSERT_GE(input, 0);
    platform::station::TStationChannel& channel = FStation->Station().Channel(input);
    const platform::station::TStationNetworkInputErrors hidden =
        platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, 0);
    EXPECT_NE(hidden.Unipolar.GainError, hidden.Bipolar.GainError);
    const auto output = [&channel](const char* AType, double ASet) {
        platform::station::TStationAmplifierState state = channel.Amplifier();
        state.ExcitationUnit = QStringLiteral("V");
        state.ExcitationType = QString::fromLatin1(AType);
        state.Excitation = ASet;
        channel.SetAmplifier(state);
        return channel.ExcitationOutput();
    };
    const auto driven = [](double ADriven, const platform::station::TStationExcitationError& AError) {
        return ADriven * (1 + AError.GainError) + AError.Offset;
    };
    EXPECT_NEAR(output("UNIPOLAR", 10), driven(10, hidden.Unipolar), 1e-12) << "a fresh record drives as set";
    EXPECT_NEAR(output("BIPOLAR", 10), driven(10, hidden.Bipolar), 1e-12);

    velmora::network::TOrbenVovLVTestModuleCalibration record;
    record.ResetCalibrationData();
    record.SetExcUniGain(1.01f);
    record.SetExcUniOffset(-0.02f);
    record.SetExcBiGain(0.98f);
    record.SetExcBiOffset(0.05f);
    record.RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(record.SaveToStream(buffer));
    ASSERT_NO_FATAL_FAILURE(WriteRecord(0, buffer.data()));
    EXPECT_NEAR(output("UNIPOLAR", 10), driven((10 - 0.02f) * 1.01f, hidden.Unipolar), 1e-6);
    EXPECT_NEAR(output("BIPOLAR", 10), driven((10 + 0.05f) * 0.98f, hidden.Bipolar), 1e-6);
    FUnit->RTLinux().DeviceInfoTool().SetModuleRawMode(0, true);
    EXPECT_NEAR(output("UNIPOLAR", 10), driven(10, hidden.Unipolar), 1e-12);
    FUnit->RTLinux().DeviceInfoTool().SetModuleRawMode(0, false);
    EXPECT_NEAR(output("UNIPOLAR", 10), driven((10 - 0.02f) * 1.01f, hidden.Unipolar), 1e-6);
}

// The X-series rack at 192.168.20.1 follows the network device in the application's list as the
// program counts them: the LV16's 16 channels, then the ACC8's 8, each under the rack's system
// serial number, on board channel (channel mod 8), with the hidden errors of its module's serial
// and channel, reading raw x gain - offset with its own pair of the record its module keeps.
TEST_F(OrbenVovStationInputs, EachRackChannelIsAnInputAfterTheDevicesReadingThroughItsOwnPairOfItsModulesRecord)
{
    const TStationNetworkDeviceModel rack = TDefaultStation::DefaultNetworkRackModel();
    ASSERT_NE(FStation->NetworkRack(), nullptr);
    EXPECT_EQ(rack.Address, QStringLiteral("192.168.20.1"));
    EXPECT_EQ(rack.SubType, 100);
    EXPECT_EQ(FStation->NetworkRackIndex(), FStation->NetworkDeviceIndex() + 1);
    const std::int32_t first = FStation->NetworkRackInput(0, 0);
    EXPECT_EQ(first, FStation->NetworkModuleInput(1) + 1);
    EXPECT_EQ(FStation->NetworkRackInput(0, 15), first + 15);
    EXPECT_EQ(FStation->NetworkRackInput(1, 0), first + 16);
    EXPECT_EQ(FStation->NetworkRackInput(1, 7), first + 23);
    EXPECT_EQ(FStation->NetworkRackInput(0, 16), -1);
    EXPECT_EQ(FStation->NetworkRackInput(1, 8), -1);
    EXPECT_EQ(FStation->NetworkRackInput(2, 0), -1);
    ASSERT_GE(FApp->AnalogInputs().size(), std::size_t(first + 24));
    const struct {
        std::int32_t Slot;
        std::int32_t Channels;
        std::vector<double> Ranges;
    } modules[] = {{0, 16, {200, 10}}, {1, 8, {10, 5, 1, 0.2}}};
    for (const auto& module : modules)
        for (std::int32_t c = 0; c < module.Channels; ++c) {
            SCOPED_TRACE(QStringLiteral("slot %1 channel %2").arg(module.Slot).arg(c).toStdString());
            const std::int32_t input = FStation->NetworkRackInput(module.Slot, c);
            EXPECT_EQ(FApp->AnalogInputs()[std::size_t(input)]->DeviceSerial(), QStringLiteral("SYS0002047"));
            EXPECT_EQ(FStation->Station().Routing().BoardChannel(input), c % 8);
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationHiddenErrors(rack.Modules[std::size_t(module.Slot)].SerialNumber, c);
            EXPECT_EQ(FStation->Station().Channel(input).Errors().GainError, hidden.GainError);
            EXPECT_EQ(FStation->Station().Channel(input).Errors().Offset, hidden.Offset);
            EXPECT_EQ(FStation->Station().Channel(input).Model().Ranges, module.Ranges);
            EXPECT_EQ(FStation->Station().Channel(input).Coefficients(1).Gain, 1.0) << "a fresh record";
        }
    EXPECT_NE(StationHiddenErrorsOf(rack, 0, 0), StationHiddenErrorsOf(rack, 0, 1));
    if (FApp->AnalogInputs().size() > std::size_t(first + 24)) {
        EXPECT_NE(FApp->AnalogInputs()[std::size_t(first + 24)]->DeviceSerial(), QStringLiteral("SYS0002047"));
    }

    // What an adjustment writes into the LV16: channel 5, range 1 through gain 1.25 and offset
    // 2 mV (stored in V); every other channel and range stays uncorrected.
    auto unit = devices::TUnitUnderTest::Create<velmora::network::TKVRTUnitUnderTest>();
    unit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
    unit->RTLinux().SetTempFolder(FDir.path());
    unit->SetIPAddress(rack.Address);
    ASSERT_TRUE(unit->Connect());
    EXPECT_EQ(unit->Modules().Count(), 2);
    velmora::network::TPelmirXLV16TestModuleCalibration record;
    record.ResetCalibrationData();
    record.SetAnalogIn(5, 1, velmora::network::TSingleGainOffset{1.25f, 0.002f});
    record.RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(record.SaveToStream(buffer));
    const QString file = FDir.filePath(QStringLiteral("rack-record.bin"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(buffer.data());
    out.close();
    ASSERT_TRUE(unit->RTLinux().DeviceInfoTool().WriteCalibration(0, file));
    const platform::station::TStationChannel& corrected = FStation->Station().Channel(first + 5);
    EXPECT_DOUBLE_EQ(corrected.Coefficients(1).Gain, 1.25);
    EXPECT_NEAR(corrected.Coefficients(1).Offset, -0.002, 1e-9);
    EXPECT_EQ(corrected.Coefficients(0).Gain, 1.0);
    EXPECT_EQ(FStation->Station().Channel(first + 4).Coefficients(1).Gain, 1.0);
    EXPECT_EQ(FStation->Station().Channel(first + 16 + 5).Coefficients(1).Gain, 1.0) << "the ACC8 keeps its record";
    EXPECT_EQ(FStation->Station().Channel(FStation->NetworkModuleInput(0)).Coefficients(1).Gain, 1.0)
        << "the network device keeps its records";
    // In raw mode the module reads without its record.
    unit->RTLinux().DeviceInfoTool().SetModuleRawMode(0, true);
    EXPECT_EQ(corrected.Coefficients(1).Gain, 1.0);
    unit->RTLinux().DeviceInfoTool().SetModuleRawMode(0, false);
    EXPECT_DOUBLE_EQ(corrected.Coefficients(1).Gain, 1.25);
}

TEST_F(OrbenVovStationInputs, TheVCXOChannelFollowsTheVolatileValueUntilARebootThenTheStoredOne)
{
    const std::int32_t index = FStation->NetworkDeviceIndex();
    const platform::daqapp::IChannelPtr channel = FApp->ChannelByAddress(3, 1000000, index + 100, 135);
    ASSERT_NE(channel, nullptr);
    const auto simulated = std::dynamic_pointer_cast<platform::station::TSimulatedChannel>(channel);
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated->DeviceSerial(), QStringLiteral("SYS0001023"));
    EXPECT_EQ(FApp->ChannelByAddress(3, 1000000, index + 99, 135), nullptr);

    velmora::network::TDeviceInfoTool& tool = FUnit->RTLinux().DeviceInfoTool();
    const double stored = MeanOf(channel); // the factory's 3355443
    ASSERT_TRUE(tool.SetVolatileVCXOValue(2000000));
    const double low = MeanOf(channel);
    ASSERT_TRUE(tool.SetVolatileVCXOValue(3000000));
    const double high = MeanOf(channel);
    // 0.012 Hz a step around 150 MHz: 12 kHz across a million steps.
    EXPECT_NEAR(high - low, 12000.0, 1e-3);
    EXPECT_NEAR(stored - high, 0.012 * 355443, 1e-3);
    EXPECT_LT(std::fabs(low - 150000000.0), 20000.0);

    // The stored value is untouched by the trials and is what runs after a reboot.
    std::uint32_t value = 0;
    ASSERT_TRUE(tool.GetVCXOValue(value));
    EXPECT_EQ(value, 3355443u);
    FStation->NetworkDevice()->Device().Run(QStringLiteral("/sbin/reboot"));
    EXPECT_NEAR(MeanOf(channel), stored, 1e-6);
    ASSERT_TRUE(tool.SetVCXOValue(2000000));
    EXPECT_NEAR(MeanOf(channel), low, 1e-6) << "a stored value runs at once";
}

// The rack holds the module kinds a station names, in that order: a second module of a kind has a
// serial number of its own (its hidden errors differ), and a kind the rack cannot hold is left out.
TEST(OrbenVovStationRack, TheRackHoldsTheNamedModuleKindsInOrderEachWithASerialOfItsOwn)
{
    const TStationNetworkDeviceModel rack = TDefaultStation::DefaultNetworkRackModel({204, 999, 204, 207});
    ASSERT_EQ(rack.Modules.size(), 3u);
    EXPECT_EQ(rack.Modules[0].Id.section(QLatin1Char('.'), 0, 0), QStringLiteral("204"));
    EXPECT_EQ(rack.Modules[1].Id.section(QLatin1Char('.'), 0, 0), QStringLiteral("204"));
    EXPECT_EQ(rack.Modules[2].Id.section(QLatin1Char('.'), 0, 0), QStringLiteral("207"));
    EXPECT_EQ(rack.Modules[0].SerialNumber, QStringLiteral("XACC800412"));
    EXPECT_NE(rack.Modules[1].SerialNumber, rack.Modules[0].SerialNumber);
    EXPECT_EQ(TDefaultStation::NetworkModuleChannels(rack.Modules[2].Id), 6);
    EXPECT_EQ(TDefaultStation::DefaultNetworkRackModel().Modules.size(), 2u) << "an LV16 and an ACC8 by default";
}

} // namespace
} // namespace velmora::families::network::networktests
