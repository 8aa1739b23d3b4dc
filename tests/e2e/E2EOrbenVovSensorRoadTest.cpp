// The OrbenVOV with sensor modules and with its counter inputs of variable trigger levels, driven
// from the main window. The IEPE module: a check before any adjustment fails it (its raw path
// reads some 12 % low), the adjustment writes a record that undoes its hidden errors, and a check
// with the dialog's default ticks then passes every group; a record value raised 1 % afterwards
// fails exactly its range. The universal module the same way, its record's four tables by
// converter clock and filter each serving its own rates. The variable trigger levels: adjusted and
// then checked through the device's "Variable triggers" module, every level within its tolerance
// after the adjustment.
#include "e2e/E2EOrbenVovSensorRoad.h"

#include "core/runtime/DateTime.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/network/StationVariableCounters.h"
#include "reports/ReportDataUnit.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::e2etests {
namespace {

// The OrbenVOV holding the IEPE module (type 39) in slot 0 beside an LV module.
class E2EOrbenVovAccRoad : public E2EOrbenVovSensorRoad {
protected:
    std::vector<int> StationNetworkDeviceModules() const override { return {39, 35}; }
};

TEST_F(E2EOrbenVovAccRoad, TheIepeModuleFailsUnadjustedPassesEveryDefaultGroupAfterItsAdjustmentAndARaisedValueFailsItsRange)
{
    using velmora::network::TOrbenVovACCTestModuleCalibration;
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkDeviceModel();
    ASSERT_EQ(model.Modules.size(), 2u);
    ASSERT_EQ(model.Modules[0].SerialNumber, QStringLiteral("ACC3900101"));
    QElapsedTimer wall;
    wall.start();
    TSensorRoad road;
    RunSensorRoad<TOrbenVovACCTestModuleCalibration>(QStringLiteral("[ACC]"), [](auto& ARecord) {
        // The gain of its 2 V range raised 1 %.
        velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(2);
        raised.Gain *= 1.01f;
        ARecord.SetAnalogIn(2, raised);
    }, road);
    std::printf("[ wall     ] the IEPE module's road: %lld ms\n", static_cast<long long>(wall.elapsed()));

    // Before its adjustment every analog-input test fails.
    ASSERT_FALSE(road.Unadjusted.isEmpty());
    EXPECT_TRUE(road.Unadjusted.contains(QStringLiteral("/ACC3900101/"))) << road.Unadjusted.toStdString();
    EXPECT_FALSE(road.UnadjustedPasses);
    const TE2EAITests before = E2EAITests(QString::fromUtf8(FileBytes(road.Unadjusted)));
    EXPECT_EQ(before.All.size(), 12u) << QStringList(before.All.values()).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(before.Failed, before.All);

    // The record undoes the input's hidden errors in every range: the raw path reads
    // (1 + g) x signal / 1.14 + o, the device (reading + offset / 1000) x gain.
    auto record = std::make_unique<velmora::network::TOrbenVovACCTestModuleCalibration>();
    QBuffer buffer;
    buffer.setData(road.Adjusted);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly) && record->LoadFromStream(buffer));
    const platform::station::TStationNetworkInputErrors hidden =
        platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, 0);
    for (int range = 0; range < 6; ++range) {
        SCOPED_TRACE(range);
        EXPECT_NEAR(record->GetAnalogIn(range).Gain, 1.14 / (1 + hidden.Errors.GainError), 3e-5);
        EXPECT_NEAR(record->GetAnalogIn(range).Offset, -1000 * hidden.Errors.Offset, 2e-2);
    }

    // After it the full check with the default ticks passes every group it holds.
    ASSERT_FALSE(road.Passed.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(road.Passed));
    for (const char* element : {"<AITest ", "<NoiseFloorTest", "<LPFilter", "<HPFilter", "<TEDS", "<IEPECurrent",
                                "<IEPEVoltage", "<CMR"})
        EXPECT_TRUE(xml.contains(QString::fromLatin1(element))) << element;
    EXPECT_TRUE(road.PassedPasses) << FailedEntries(road.Passed).toStdString();

    // The raised gain fails exactly the 2 V range, at both rates.
    ASSERT_FALSE(road.Faulty.isEmpty());
    EXPECT_FALSE(road.FaultyPasses);
    const TE2EAITests after = E2EAITests(QString::fromUtf8(FileBytes(road.Faulty)));
    EXPECT_EQ(after.All, before.All);
    EXPECT_EQ(after.Failed, (QSet<QString>{QStringLiteral("2V 1000000"), QStringLiteral("2V 100000")}))
        << FailedEntries(road.Faulty).toStdString();
}

// The OrbenVOV holding the universal module (type 41) in slot 0 beside an LV module.
class E2EOrbenVovUniRoad : public E2EOrbenVovSensorRoad {
protected:
    std::vector<int> StationNetworkDeviceModules() const override { return {41, 35}; }
};

TEST_F(E2EOrbenVovUniRoad, TheUniversalModuleFailsUnadjustedPassesEveryDefaultGroupAfterItsAdjustmentAndARaisedValueFailsItsRange)
{
    using velmora::network::TOrbenVovUNITestModuleCalibration;
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkDeviceModel();
    ASSERT_EQ(model.Modules.size(), 2u);
    ASSERT_EQ(model.Modules[0].SerialNumber, QStringLiteral("UNI4100101"));
    TSensorRoad road;
    RunSensorRoad<TOrbenVovUNITestModuleCalibration>(QStringLiteral("[UNI]"), [](auto& ARecord) {
        // The gain of its 20 V range on the 10 MHz clock with the filter in raised 1 %.
        velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(2, false, true);
        raised.Gain *= 1.01f;
        ARecord.SetAnalogIn(2, false, true, raised);
    }, road);

    // Before its adjustment every analog-input test fails.
    ASSERT_FALSE(road.Unadjusted.isEmpty());
    EXPECT_TRUE(road.Unadjusted.contains(QStringLiteral("/UNI4100101/"))) << road.Unadjusted.toStdString();
    EXPECT_FALSE(road.UnadjustedPasses);
    const TE2EAITests before = E2EAITests(QString::fromUtf8(FileBytes(road.Unadjusted)));
    // Eleven ranges at 15 MS/s and 10 MS/s (filter out), 234375 S/s and 100 kS/s (filter in).
    EXPECT_EQ(before.All.size(), 44u) << QStringList(before.All.values()).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(before.Failed, before.All);

    // The record undoes the input's hidden errors in every range of its four tables (either
    // clock, filter out or in): the raw path reads (1 + g) x signal / 1.2 + o, the device
    // (reading + offset / 1000) x gain.
    auto record = std::make_unique<velmora::network::TOrbenVovUNITestModuleCalibration>();
    QBuffer buffer;
    buffer.setData(road.Adjusted);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly) && record->LoadFromStream(buffer));
    const platform::station::TStationNetworkInputErrors hidden =
        platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, 0);
    // The offsets within 20 uV and 1 ppm of the range: the adjustment reads the zero through the
    // range's converter noise, which grows with the range (at 15 MS/s on the 100 V range it took
    // 23.6 uV off once on a loaded machine).
    constexpr double rangeVolts[] = {100, 50, 20, 10, 5, 2.5, 1, 0.5, 0.25, 0.1, 0.05};
    for (int range = 0; range < 11; ++range)
        for (const bool highClock : {false, true})
            for (const bool filter : {false, true}) {
                SCOPED_TRACE(testing::Message() << range << (highClock ? " high clock" : " 10 MHz clock")
                                                << (filter ? " filter in" : " filter out"));
                EXPECT_NEAR(record->GetAnalogIn(range, highClock, filter).Gain, 1.2 / (1 + hidden.Errors.GainError), 3e-5);
                EXPECT_NEAR(record->GetAnalogIn(range, highClock, filter).Offset, -1000 * hidden.Errors.Offset,
                            2e-2 + 1e-3 * rangeVolts[range]);
            }

    // After it the full check with the default ticks passes every group it holds.
    ASSERT_FALSE(road.Passed.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(road.Passed));
    // Every group of the plan, as many tests as it holds.
    const struct {
        const char* Element;
        int Count;
    } groups[] = {{"<AITest ", 44},       {"<NoiseFloorTest ", 16}, {"<ExcVoltage ", 6}, {"<ExcVoltageLoad ", 1},
                  {"<ExcCurrent ", 6},    {"<IEPECurrent ", 6},     {"<LPFilter ", 4},   {"<HPFilter ", 2},
                  {"<CMR ", 6},           {"<InputTypeTest>", 1},   {"<TEDS ", 2},       {"<ExcitationStatus>", 1},
                  {"<BridgeTest ", 4}};
    for (const auto& group : groups)
        EXPECT_EQ(xml.count(QString::fromLatin1(group.Element)), group.Count) << group.Element;
    EXPECT_TRUE(road.PassedPasses) << FailedEntries(road.Passed).toStdString();

    // The raised gain fails exactly the 20 V range at the rate of the 10 MHz clock.
    ASSERT_FALSE(road.Faulty.isEmpty());
    EXPECT_FALSE(road.FaultyPasses);
    const TE2EAITests after = E2EAITests(QString::fromUtf8(FileBytes(road.Faulty)));
    EXPECT_EQ(after.All, before.All);
    EXPECT_EQ(after.Failed, (QSet<QString>{QStringLiteral("20V 100000")})) << FailedEntries(road.Faulty).toStdString();
}

// The OrbenVOV with its 24 counter inputs of variable trigger levels: the device's "Variable
// triggers" module is adjusted (two register settings, a slow sine into every input, the switching
// voltages against the 34410A's readings) and then checked at 2.5/3 V and 24.5/25 V, three times
// each; every level passes and the device keeps the raw points the adjustment found.
class E2EOrbenVovVariableTriggerRoad : public E2EOrbenVovSensorRoad {
protected:
    bool WantsNetworkVariableCounters() const override { return true; }
};

TEST_F(E2EOrbenVovVariableTriggerRoad, TheTriggerLevelsFailUnadjustedAndEveryLevelsCheckPassesAfterTheAdjustment)
{
    ASSERT_NE(Station().NetworkVariableCounters(), nullptr);
    const QByteArray rawBefore = Device().ToolValue(QStringLiteral("0"), QStringLiteral("variable_cnt_levellow_rawpoint1"));
    QElapsedTimer wall;
    wall.start();
    QString unadjusted;
    QString check;
    bool unadjustedPasses = true;
    bool passes = false;
    RunProgram([&](app::TMainForm& AForm) {
        // The levels as the factory left them: each input's comparator off by its hidden slope
        // and offset.
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        StartModule(AForm, 1, QStringLiteral("[VOV-8xCNT]"));
        unadjusted = NewCheck(Checks(), {});
        ASSERT_FALSE(unadjusted.isEmpty()) << Files(QStringLiteral("Database"), QStringLiteral("*")).join(QLatin1Char(' ')).toStdString()
                                           << Dialogs().join(QStringLiteral(" | ")).toStdString();
        unadjustedPasses = Passes(unadjusted);

        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        StartModule(AForm, 0, QStringLiteral("[VOV-8xCNT]"));
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        const QStringList before = Checks();
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        StartModule(AForm, 1, QStringLiteral("[VOV-8xCNT]"));
        check = NewCheck(Checks(), before);
        ASSERT_FALSE(check.isEmpty()) << Files(QStringLiteral("Database"), QStringLiteral("*")).join(QLatin1Char(' ')).toStdString()
                                      << Dialogs().join(QStringLiteral(" | ")).toStdString();
        passes = Passes(check);
    });
    std::printf("[ wall     ] the variable trigger levels' road: %lld ms\n", static_cast<long long>(wall.elapsed()));
    ASSERT_FALSE(unadjusted.isEmpty());
    ASSERT_FALSE(check.isEmpty());
    // One test per input, level and check setup: 24 x 2 x 2, in both checks.
    const QString xml = QString::fromUtf8(FileBytes(check));
    EXPECT_EQ(QString::fromUtf8(FileBytes(unadjusted)).count(QStringLiteral("<LevelType>")), 96);
    EXPECT_EQ(xml.count(QStringLiteral("<LevelType>")), 96) << xml.left(4000).toStdString();
    EXPECT_FALSE(unadjustedPasses);
    EXPECT_TRUE(passes) << FailedEntries(check).toStdString();
    // The adjustment wrote new raw points and dated the counters on the device; the check dated
    // them too.
    EXPECT_NE(Device().ToolValue(QStringLiteral("0"), QStringLiteral("variable_cnt_levellow_rawpoint1")), rawBefore);
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_adjustmentdate")).startsWith("02.03.2026"))
        << Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_adjustmentdate")).toStdString();
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_calibrationdate")).startsWith("12.03.2026"))
        << Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_calibrationdate")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
