// The OrbenVOV holding the charge module (type 43) in slot 0 beside an LV module, driven from the
// main window: never adjusted, a check of its analog inputs fails every one of them (its raw
// path reads some 9 % low); the adjustment with the dialog's defaults measures its voltage cores
// at both converter clocks with the filter in and out, its IEPE source and its five charge ranges
// through the second-revision charge calibration adapter in front of its input, and writes the
// record; a check with the dialog's defaults then passes every group it ticks. Afterwards the
// gain of its 1 V range in the table of the 10 MHz clock with the filter in, raised 1 % in the
// device's record, fails exactly that range at 10 MS/s with the filter in.
#include "e2e/E2EOrbenVovSensorRoad.h"

#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/StationHiddenErrors.h"

#include <QElapsedTimer>

namespace velmora::e2etests {
namespace {

// The analog-input tests of a result file by "range rate LP<filter index>", and those that failed.
TE2EAITests E2EFilteredAITests(const QString& AXml)
{
    TE2EAITests tests;
    static const QRegularExpression test(
        QStringLiteral(R"re(<AITest [^>]*Range="([^"]+)"[^>]*Samplerate="(\d+)"[^>]*LPFilterIndex="(\d+)"[^>]*>(.*?)</AITest>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto t = test.globalMatch(AXml); t.hasNext();) {
        const QRegularExpressionMatch found = t.next();
        const QString name = QStringLiteral("%1 %2 LP%3").arg(found.captured(1), found.captured(2), found.captured(3));
        tests.All.insert(name);
        if (found.captured(4).contains(QStringLiteral("<Pass>False</Pass>")))
            tests.Failed.insert(name);
    }
    return tests;
}

class E2EOrbenVovChargeRoad : public E2EOrbenVovSensorRoad {
protected:
    std::vector<int> StationNetworkDeviceModules() const override { return {43, 35}; }
    void SetUp() override
    {
        E2EOrbenVovSensorRoad::SetUp();
        // The charge tests' settling waits, the drifts' intervals and the decays pass at once.
        FClock->SetQuickWaits(true);
    }
    // The module's plans measure its inputs at 15 MS/s and 10 MS/s only: the laboratory calibrates
    // it with the high sample rates.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOrbenVovSensorRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetHighSampleRateCalibrationEnabled(true);
    }
};

TEST_F(E2EOrbenVovChargeRoad, TheChargeModuleFailsUnadjustedPassesEveryDefaultGroupAfterItsAdjustmentAndARaisedGainFailsItsRange)
{
    using velmora::network::TOrbenVovCHGTestModuleCalibration;
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkDeviceModel();
    ASSERT_EQ(model.Modules.size(), 2u);
    ASSERT_EQ(model.Modules[0].SerialNumber, QStringLiteral("CHG4300101"));
    QElapsedTimer wall;
    wall.start();
    TSensorRoad road;
    RunSensorRoad<TOrbenVovCHGTestModuleCalibration>(QStringLiteral("[CHG]"), [](auto& ARecord) {
        velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn10MHzFilterOn(2);
        raised.Gain *= 1.01f;
        ARecord.SetAnalogIn10MHzFilterOn(2, raised);
    }, road);
    std::printf("[ wall     ] the charge module's road: %lld ms\n", static_cast<long long>(wall.elapsed()));

    // Before its adjustment every analog-input test fails: five ranges at both clocks, the
    // filter in and out.
    ASSERT_FALSE(road.Unadjusted.isEmpty());
    EXPECT_TRUE(road.Unadjusted.contains(QStringLiteral("/CHG4300101/"))) << road.Unadjusted.toStdString();
    EXPECT_FALSE(road.UnadjustedPasses);
    const TE2EAITests before = E2EFilteredAITests(QString::fromUtf8(FileBytes(road.Unadjusted)));
    EXPECT_EQ(before.All.size(), 20u) << QStringList(before.All.values()).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(before.Failed, before.All);

    // The record undoes the voltage cores' hidden errors in every table (the raw path reads
    // (1 + g) x signal / its range's gain + o, the device (reading + offset / 1000) x gain), and
    // each charge range's pair inverts its path.
    auto record = std::make_unique<TOrbenVovCHGTestModuleCalibration>();
    QBuffer buffer;
    buffer.setData(road.Adjusted);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly) && record->LoadFromStream(buffer));
    const platform::station::TStationNetworkInputErrors hidden =
        platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, 0);
    constexpr double rangeGains[] = {1.11, 1.09, 1.10, 1.08, 1.09};
    for (int range = 0; range < 5; ++range) {
        SCOPED_TRACE(range);
        for (const auto& pair : {record->GetAnalogIn10MHzFilterOn(range), record->GetAnalogIn10MHzFilterOff(range),
                                 record->GetAnalogIn15MHzFilterOn(range), record->GetAnalogIn15MHzFilterOff(range)}) {
            EXPECT_NEAR(pair.Gain, rangeGains[range] / (1 + hidden.Errors.GainError), 5e-5);
            EXPECT_NEAR(pair.Offset, -1000 * hidden.Errors.Offset, 3e-2);
        }
        for (const auto& pair : {record->GetCharge10MHzFilterOn(range), record->GetCharge15MHzFilterOff(range)}) {
            EXPECT_LT(pair.Gain, -1.0f);
            EXPECT_GT(pair.Gain, -1.2f);
        }
    }

    // After it the check with the default ticks passes every group it holds, as many tests as
    // its plan has for a module of hardware capabilities 0.
    ASSERT_FALSE(road.Passed.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(road.Passed));
    const struct {
        const char* Element;
        int Count;
    } groups[] = {{"<ChargeAdapter>", 1}, {"<AITest ", 20},      {"<NoiseFloorTest ", 8}, {"<LPFilter ", 2},
                  {"<HPFilter ", 6},      {"<IEPECurrent ", 4},  {"<IEPEVoltage ", 1},    {"<ExcitationStatus>", 1},
                  {"<TEDS ", 1},          {"<Charge ", 5},       {"<ChargeOffset ", 2},   {"<ChargeDrift ", 2},
                  {"<ChargeInjection ", 1}};
    for (const auto& group : groups)
        EXPECT_EQ(xml.count(QString::fromLatin1(group.Element)), group.Count) << group.Element;
    EXPECT_TRUE(road.PassedPasses) << FailedEntries(road.Passed).toStdString();

    // The raised gain fails exactly the 1 V range at 10 MS/s with the filter in.
    ASSERT_FALSE(road.Faulty.isEmpty());
    EXPECT_FALSE(road.FaultyPasses);
    const TE2EAITests after = E2EFilteredAITests(QString::fromUtf8(FileBytes(road.Faulty)));
    EXPECT_EQ(after.All, before.All);
    EXPECT_EQ(after.Failed, (QSet<QString>{QStringLiteral("1V 10000000 LP2")})) << FailedEntries(road.Faulty).toStdString();
}

} // namespace
} // namespace velmora::e2etests
