// The calibration record an EtherCAT slave keeps: what a program writes comes back in a new record
// on the same station folder, foreign bytes are no record, and a refused transfer changes nothing.
// (The inputs that follow a record are driven on the LV module's road, tests/families/ethercat.)
#include "platform/station/StationMemoryStore.h"
#include "platform/station/ethercat/SimulatedSlaveCalibration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::station::stationtests {
namespace {

TSimulatedCalibrationRecord SampleCalibrationRecord()
{
    TSimulatedCalibrationRecord record;
    record.ChannelCount = 8;
    record.CNTChannelCount = 3;
    record.AdjustDate = 46096.5;
    record.CalibDate = 46100.25;
    record.Arrays[QStringLiteral("VoltageSlowGain")] = {1.125f, 0.875f};
    record.Arrays[QStringLiteral("VoltageOffset")] = {-2.5f, 0.0f};
    return record;
}

TEST(SimulatedSlaveCalibration, WhatWasWrittenComesBackFromTheStationFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = std::make_shared<TStationMemoryStore>(dir.path());
    {
        TStationDeviceMemory memory(store, QStringLiteral("E-1001"));
        auto record = std::make_shared<TSimulatedSlaveCalibration>();
        KeepSimulatedSlaveCalibration(memory, record);
        ASSERT_TRUE(record->Write(SampleCalibrationRecord()));
        record->SetMemoryNotice({});
    }
    TStationDeviceMemory memory(store, QStringLiteral("E-1001"));
    auto again = std::make_shared<TSimulatedSlaveCalibration>();
    KeepSimulatedSlaveCalibration(memory, again);
    const TSimulatedCalibrationRecord back = again->Record();
    const TSimulatedCalibrationRecord sample = SampleCalibrationRecord();
    EXPECT_EQ(back.ChannelCount, 8);
    EXPECT_EQ(back.CNTChannelCount, 3);
    EXPECT_EQ(back.AOChannelCount, 0);
    EXPECT_DOUBLE_EQ(back.AdjustDate, sample.AdjustDate);
    EXPECT_DOUBLE_EQ(back.CalibDate, sample.CalibDate);
    EXPECT_EQ(back.Arrays, sample.Arrays);
    again->SetMemoryNotice({});
}

TEST(SimulatedSlaveCalibration, ForeignBytesAreNoRecordAndARefusedTransferChangesNothing)
{
    const QByteArray good = TSimulatedSlaveCalibration::Encode(SampleCalibrationRecord());
    EXPECT_TRUE(TSimulatedSlaveCalibration::Decode(good).has_value());
    EXPECT_FALSE(TSimulatedSlaveCalibration::Decode(good.left(good.size() - 1)).has_value());
    EXPECT_FALSE(TSimulatedSlaveCalibration::Decode(good + QByteArray(1, '\0')).has_value());
    EXPECT_FALSE(TSimulatedSlaveCalibration::Decode(QByteArray("VLMSTMEM")).has_value());

    TSimulatedSlaveCalibration record(SampleCalibrationRecord());
    record.SetWriteFails(true);
    EXPECT_FALSE(record.Write(TSimulatedCalibrationRecord{}));
    EXPECT_EQ(record.WriteCount(), 0);
    EXPECT_EQ(record.Record().ChannelCount, 8);
    record.SetReadFails(true);
    TSimulatedCalibrationRecord read;
    EXPECT_FALSE(record.Read(read));
    EXPECT_EQ(read.ChannelCount, 0);
}

} // namespace
} // namespace velmora::platform::station::stationtests
