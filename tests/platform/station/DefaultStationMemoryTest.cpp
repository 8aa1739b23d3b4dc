// The default station with a memory folder: what its single box and its rack's modules keep
// comes back in the next station on the folder, before the station follows the box's memory;
// its inputs carry the hidden errors of the box's serial number; and a box pulled out is gone
// for the driver and the DAQ application alike until it is plugged back in.
#include "platform/daqapp/AutomationErrors.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/StationHiddenErrors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace velmora::platform::station::stationtests
