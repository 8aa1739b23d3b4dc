// What the X-series modules write into the records the station's rack keeps after an
// adjustment, read back from the device: the analog-input pairs, the fast sample-rate
// correction, the two-point fits; fits that cannot be made keep the stored values; a failing
// module does not stop the others; the verified write with the operator's answers; and the
// universal module's hardware-version change.
#include "PelmirXStation.h"

#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "families/network/PelmirXModules.h"
#include "families/network/PelmirXTestDevice.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <limits>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;
using velmora::network::TSingleGainOffset;

// Finishes ATest as if measured through gain AGain and offset AOffset (in volts).
void FinishThrough(TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    // A reference of 10 with gain 1.05 and offset 0.002 is fed in as 10 / 1.05 + 0.002 = 9.5258.
    // An adjustment that works has to find the gain 1.05 again and an offset of -1.05 x 0.002.
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
        ATest.FinishMeasurement(i, points[static_cast<std::size_t>(i)].Reference / AGain + AOffset, -1);
    ATest.FinishTest(true);
}

// Returns the first match in plan order, or null if there is none. The test stays owned by the
// module.
template <class TKind>
TKind* Find(const TDeviceModule& AModule, const std::function<bool(const TKind&)>& AWhich)
{
    for (TKind* test : PelmirXTestsOf<TKind>(AModule))
        if (AWhich(*test))
            return test;
    return nullptr;
}

// Channel, range and rate together pick the test. The channel counts from 0, while error texts
// count from 1.
TAITest* FindAI(const TDeviceModule& AModule, std::int32_t ACh, std::int32_t ARange, std::int32_t ARate)
{
    return Find<TAITest>(AModule, [&](const TAITest& A) {
        return A.ModuleChIndex() == ACh && A.RangeIndex() == ARange && A.SampleRate() == ARate;
    });
}

// Adds scripted dialog answers and a fixed clock to the rack. A test puts its answers into
// FAnswers before the action that asks, and finds the texts and default buttons afterwards in
// FDialogs and FDefaults, at matching positions.
class PelmirXWriteBack : public PelmirXStationFixture {
protected:
    void SetUp() override
    {
        PelmirXStationFixture::SetUp();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            FDefaults.push_back(ADefault);
            // With no scripted answer left, the dialog gets its own default button, as in an
            // unattended run.
            if (FAnswers.empty())
                return ADefault;
            // Answers are used up from the front, one per dialog, so their order in the list is
            // the order of the questions.
            const core::TModalResult answer = FAnswers.front();
            FAnswers.erase(FAnswers.begin());
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook refers to this fixture's lists and must not outlive them.
        core::SetMessageDialogHook(nullptr);
        PelmirXStationFixture::TearDown();
    }

    // Times are counted in days, so 10.0 / 24 is ten o'clock. FNow is declared before the clock
    // source that reads it, which makes it exist first and go last.
    const core::TDateTime FNow = 46096.0 + 10.0 / 24;
    core::TScopedNowSource FNowSource{[this] { return FNow; }};
    QStringList FDialogs;
    std::vector<core::TModalResult> FDefaults;
    std::vector<core::TModalResult> FAnswers;
};

TEST_F(PelmirXWriteBack, ACC8PairsAndTheFastCorrectionFromTheStoredRangeZeroGain)
{
    using velmora::network::TPelmirXACC8TestModuleCalibration;
    StartRack({{QStringLiteral("204.0.1.0"),
                PelmirXRecord(204, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& acc = static_cast<TPelmirXACC8TestModuleCalibration&>(ARecord);
                    // A stored pair that differs from (1, 0) shows whether a channel was left
                    // alone or reset to the neutral values.
                    acc.SetAnalogIn(1, 0, TSingleGainOffset{1.5f, 0.25f});
                })}});
    auto module = Module<TPelmirXACC8TestModule>(0);
    module->PrepareModule(csAdjustment);
    // The gain grows with the range (1.05, 1.06, 1.07, 1.08), so a pair stored under the wrong
    // range would be noticed.
    for (std::int32_t range = 0; range < 4; ++range)
        FinishThrough(*FindAI(*module, 0, range, 5000), 1.05 + 0.01 * range, 0.002);
    FinishThrough(*FindAI(*module, 0, 0, 200000), 1.12, 0.001);
    // Channel 1: range 0 at 5000 S/s did not finish, its fast test did.
    FinishThrough(*FindAI(*module, 1, 0, 200000), 1.2, 0);
    module->AdjustModule();

    // The record is loaded from the bytes the device keeps, so the whole way through writing is
    // covered and not just the module's own copy.
    const auto stored = LoadPelmirXRecord<TPelmirXACC8TestModuleCalibration>(StoredRecord(0));
    for (std::int32_t range = 0; range < 4; ++range) {
        const double gain = 1.05 + 0.01 * range;
        EXPECT_NEAR(stored->GetAnalogIn(0, range).Gain, gain, 1e-5) << range;
        // The reading r = x / g + o is corrected to g r - g o.
        EXPECT_NEAR(stored->GetAnalogIn(0, range).Offset, gain * 0.002, 1e-6) << range;
    }
    // The fast correction is the gain at 200000 S/s divided by the gain of range 0 at 5000 S/s:
    // 1.12 / 1.05 = 1.0667.
    EXPECT_NEAR(stored->GetAnalogInFastSRCorr(0), 1.12 / 1.05, 1e-5);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1, 0).Gain, 1.5f);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1, 0).Offset, 0.25f);
    // Channel 1 has no new gain for range 0, so the stored 1.5 is the divisor: 1.2 / 1.5 = 0.8.
    EXPECT_NEAR(stored->GetAnalogInFastSRCorr(1), 1.2 / 1.5, 1e-5);
    // One second of tolerance, expressed in days.
    EXPECT_NEAR(stored->GetAdjustmentDate(), FNow, 1.0 / 86400);
}

TEST_F(PelmirXWriteBack, LV16StoresEachPairAtItsChannelAndRange)
{
    using velmora::network::TPelmirXLV16TestModuleCalibration;
    StartRack({{QStringLiteral("203.0.1.0"),
                PelmirXRecord(203, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& lv = static_cast<TPelmirXLV16TestModuleCalibration&>(ARecord);
                    lv.SetAnalogIn(1, 1, TSingleGainOffset{1.5f, 0.25f});
                })}});
    auto module = Module<TPelmirXLV16TestModule>(0);
    module->PrepareModule(csAdjustment);
    // (channel 0, range 1) and (channel 1, range 0) get different gains, 1.04 and 1.08, so swapped
    // indexes would fail. Channel 13 covers the upper half of the 16 channels.
    FinishThrough(*FindAI(*module, 0, 1, 5000), 1.04, 0.001);
    FinishThrough(*FindAI(*module, 1, 0, 5000), 1.08, -0.002);
    FinishThrough(*FindAI(*module, 13, 1, 5000), 1.06, 0);
    module->AdjustModule();

    const auto stored = LoadPelmirXRecord<TPelmirXLV16TestModuleCalibration>(StoredRecord(0));
    EXPECT_NEAR(stored->GetAnalogIn(0, 1).Gain, 1.04, 1e-5);
    EXPECT_NEAR(stored->GetAnalogIn(0, 1).Offset, 1.04 * 0.001, 1e-6);
    EXPECT_NEAR(stored->GetAnalogIn(1, 0).Gain, 1.08, 1e-5);
    // The sign of the offset is kept: 1.08 x -0.002 = -0.00216.
    EXPECT_NEAR(stored->GetAnalogIn(1, 0).Offset, 1.08 * -0.002, 1e-6);
    EXPECT_NEAR(stored->GetAnalogIn(13, 1).Gain, 1.06, 1e-5);
    // The pair of a channel and range without a finished test stays as stored.
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1, 1).Gain, 1.5f);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1, 1).Offset, 0.25f);
}

TEST_F(PelmirXWriteBack, LVE8ExcitationPointsTheLaterTestWinsAndTheSenseStaysWithoutMonitoring)
{
    using velmora::network::TPelmirXLVE8TestModuleCalibration;
    StartRack({{QStringLiteral("205.0.1.0"),
                PelmirXRecord(205, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& lve = static_cast<TPelmirXLVE8TestModuleCalibration&>(ARecord);
                    // The sense pairs are given values of their own because no monitoring test is
                    // finished below. They have to come back unchanged.
                    lve.SetVoltageSense(0, TSingleGainOffset{1.01f, 0.02f});
                    lve.SetCurrentSense(0, TSingleGainOffset{0.99f, -0.03f});
                    lve.SetExcVoltage(1, TSingleGainOffset{1.02f, 0.1f});
                })}});
    auto module = Module<TPelmirXLVE8TestModule>(0);
    module->PrepareModule(csAdjustment);
    // This test is added after the plan is made, so it comes later in the list than the 15 V test.
    // Range and sense are set by hand here because the finder and the fit need a test like the
    // planned ones.
    auto& extra = module->AddTypedExcitationVoltageTest(20, etDefault, 0);
    extra.Range = 20;
    extra.ExcitationSense = esExternal;
    // Ranges are compared exactly, which works because they are whole numbers that are set and
    // never calculated.
    const auto excitation = [&](double ARange) {
        return Find<TExcitationVoltageTest>(*module, [&](const TExcitationVoltageTest& A) {
            return A.ModuleChIndex() == 0 && A.Range == ARange;
        });
    };
    excitation(5)->FinishAbsRelTest(4.9);
    excitation(15)->FinishAbsRelTest(14.5);
    extra.FinishAbsRelTest(19.6);
    module->AdjustModule();

    const auto stored = LoadPelmirXRecord<TPelmirXLVE8TestModuleCalibration>(StoredRecord(0));
    // Points (5, 4.9) and (20, 19.6): the 20 V test replaced the 15 V one on point 1.
    const double ge = (20.0 - 5.0) / (19.6 - 4.9);
    EXPECT_NEAR(stored->GetExcVoltage(0).Gain, ge, 1e-6);
    EXPECT_NEAR(stored->GetExcVoltage(0).Offset, -(5.0 / ge - 4.9) * ge, 1e-6);
    // Channel 1 has no finished excitation test and keeps its pair.
    EXPECT_FLOAT_EQ(stored->GetExcVoltage(1).Gain, 1.02f);
    EXPECT_FLOAT_EQ(stored->GetExcVoltage(1).Offset, 0.1f);
    EXPECT_FLOAT_EQ(stored->GetVoltageSense(0).Gain, 1.01f);
    EXPECT_FLOAT_EQ(stored->GetVoltageSense(0).Offset, 0.02f);
    EXPECT_FLOAT_EQ(stored->GetCurrentSense(0).Gain, 0.99f);
    EXPECT_FLOAT_EQ(stored->GetCurrentSense(0).Offset, -0.03f);
}

// The strain-gauge module fits its excitation from the 1 V and 5 V tests and its current sense
// from the two monitoring tests through their loads (240 ohm at 5 V, 700 ohm at 1 V): the current
// sense offset is (I0 / gi - Cur0) x 1000, not negated; a channel without finished points keeps
// its stored pairs.
TEST_F(PelmirXWriteBack, STGS8ExcitationAndCurrentSenseFromTheMonitoringLoads)
{
    using velmora::network::TPelmirXSTGS8TestModuleCalibration;
    StartRack({{QStringLiteral("206.0.1.1"),
                PelmirXRecord(206, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& stgs = static_cast<TPelmirXSTGS8TestModuleCalibration&>(ARecord);
                    stgs.SetCurrentSense(1, TSingleGainOffset{1.03f, 0.4f});
                    stgs.SetExcVoltage(1, TSingleGainOffset{0.97f, 0.02f});
                })}});
    auto module = Module<TPelmirXSTGS8TestModule>(0);
    module->PrepareModule(csAdjustment);
    const auto excitation = [&](double ARange) {
        return Find<TExcitationVoltageTest>(*module, [&](const TExcitationVoltageTest& A) {
            return A.ModuleChIndex() == 0 && A.Range == ARange;
        });
    };
    const auto monitoring = [&](double AVolts) {
        return Find<TExcitationMonitoringTest>(*module, [&](const TExcitationMonitoringTest& A) {
            return A.ModuleChIndex() == 0 && A.ExcitationV == AVolts;
        });
    };
    // The tests are used without a further null check below, so a plan without one of them has to
    // stop here.
    ASSERT_NE(excitation(1.0), nullptr);
    ASSERT_NE(excitation(5.0), nullptr);
    ASSERT_NE(monitoring(5.0), nullptr);
    ASSERT_NE(monitoring(1.0), nullptr);
    excitation(1.0)->FinishAbsRelTest(0.98);
    excitation(5.0)->FinishAbsRelTest(4.95);
    // The loads give the true currents: 4.95 V / 240 ohm = 20.625 mA against 20.9 mA read, and
    // 0.99 V / 700 ohm = 1.414 mA against 1.45 mA read.
    const struct {
        double Volts;
        double MeasuredV;
        double CurrentMA;
    } points[] = {{5.0, 4.95, 20.9}, {1.0, 0.99, 1.45}};
    for (const auto& point : points) {
        TExcitationMonitoringTest* test = monitoring(point.Volts);
        // Voltage and current are entered as if they had been measured, and must be in place
        // before the test is finished.
        test->MeasuredExcV = point.MeasuredV;
        test->MeasuredCurrent = point.CurrentMA;
        test->FinishTest(true);
    }
    module->AdjustModule();

    const auto stored = LoadPelmirXRecord<TPelmirXSTGS8TestModuleCalibration>(StoredRecord(0));
    // The references are taken from the tests, so the expected fit uses the same points as the
    // module's own.
    const double r0 = excitation(1.0)->Reference;
    const double r1 = excitation(5.0)->Reference;
    const double ge = (r1 - r0) / (4.95 - 0.98);
    EXPECT_NEAR(stored->GetExcVoltage(0).Gain, ge, 1e-6);
    EXPECT_NEAR(stored->GetExcVoltage(0).Offset, -(r0 / ge - 0.98) * ge, 1e-6);
    const double i0 = 4.95 / 240;
    const double i1 = 0.99 / 700;
    // Both differences are in ampere: -0.01921 / -0.01945 gives a gain of about 0.9877. The offset
    // is then turned into mA by the factor 1000 and comes to about -0.018.
    const double gi = (i1 - i0) / (0.00145 - 0.0209);
    EXPECT_NEAR(stored->GetCurrentSense(0).Gain, gi, 1e-6);
    EXPECT_NEAR(stored->GetCurrentSense(0).Offset, (i0 / gi - 0.0209) * 1000, 1e-5);
    // This states the sign separately: a negated offset would be positive here.
    EXPECT_LT(stored->GetCurrentSense(0).Offset, 0.0) << "these points give a negative offset, kept as it is";
    EXPECT_FLOAT_EQ(stored->GetCurrentSense(1).Gain, 1.03f);
    EXPECT_FLOAT_EQ(stored->GetCurrentSense(1).Offset, 0.4f);
    EXPECT_FLOAT_EQ(stored->GetExcVoltage(1).Gain, 0.97f);
    EXPECT_FLOAT_EQ(stored->GetExcVoltage(1).Offset, 0.02f);
}

TEST_F(PelmirXWriteBack, UNI8FitsFrom23And1VoltsAndTheSweepCurrentsFeedNothing)
{
    using velmora::network::TPelmirXUNI8TestModuleCalibration;
    StartRack({{QStringLiteral("208.0.1.0"),
                PelmirXRecord(208, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& uni = static_cast<TPelmirXUNI8TestModuleCalibration&>(ARecord);
                    // This pair belongs to a current point that gets no finished test. It shows
                    // that the fit at index 0 does not spill over into index 2.
                    uni.SetExcitationCurrent(0, 2, TSingleGainOffset{1.03f, 0.004f});
                })}});
    auto module = Module<TPelmirXUNI8TestModule>(0);
    module->PrepareModule(csAdjustment);
    // Unipolar and bipolar tests share the same references, so the kind is needed to tell them
    // apart.
    const auto voltage = [&](double AReference, TExcitationType AKind) {
        return Find<TExcitationVoltageTest>(*module, [&](const TExcitationVoltageTest& A) {
            return A.ModuleChIndex() == 0 && A.Reference == AReference && A.ExcitationType == AKind;
        });
    };
    voltage(23, etUnipolar)->FinishAbsRelTest(22.8);
    voltage(1, etUnipolar)->FinishAbsRelTest(0.98);
    voltage(23, etBipolar)->FinishAbsRelTest(23.1);
    voltage(1, etBipolar)->FinishAbsRelTest(1.01);
    const auto current = [&](double AReference) {
        return Find<TExcitationCurrentTest>(*module, [&](const TExcitationCurrentTest& A) {
            return A.ModuleChIndex() == 0 && A.Reference == AReference;
        });
    };
    current(26)->FinishAbsRelTest(25.7);
    current(95)->FinishAbsRelTest(94.2);
    // A gain-over-sample-rate sweep value matches no adjustment point.
    module->AddExcitationCurrentTest(0.01, 0.2, 0.0005, 0).FinishAbsRelTest(7);
    // The trim value goes straight from the finished test into the record. 131 is expected back
    // unchanged at the end of this test.
    auto* trim = Find<TCMRPolynomialSetTest>(*module, [](const TCMRPolynomialSetTest& A) { return A.ModuleChIndex() == 0; });
    ASSERT_NE(trim, nullptr);
    trim->PotApproximated = 131;
    trim->FinishTest(true);
    module->AdjustModule();

    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    // One power-up means that the record was written once and needed no second attempt.
    EXPECT_EQ(FDevice->Device().FrontEndPowerUps(), 1);
    const auto stored = LoadPelmirXRecord<TPelmirXUNI8TestModuleCalibration>(StoredRecord(0));
    // Point 0 is the 23 V test: offset 23 / g - m(23).
    const double gu = (1.0 - 23.0) / (0.98 - 22.8);
    EXPECT_NEAR(stored->GetExcitationVoltageUnipolar(0).Gain, gu, 1e-6);
    EXPECT_NEAR(stored->GetExcitationVoltageUnipolar(0).Offset, 23.0 / gu - 22.8, 1e-5);
    // The bipolar readings lie above their references, so the gain is below 1 (0.99593) and the
    // offset is negative, about -0.0059.
    const double gb = (1.0 - 23.0) / (1.01 - 23.1);
    EXPECT_NEAR(stored->GetExcitationVoltageBipolar(0).Gain, gb, 1e-6);
    EXPECT_NEAR(stored->GetExcitationVoltageBipolar(0).Offset, 23.0 / gb - 23.1, 1e-5);
    // The current pair does multiply by the gain: gc = 69 / 68.5 = 1.0073, and 26 - 25.7 x gc
    // gives an offset of about 0.1124.
    const double gc = (95.0 - 26.0) / (94.2 - 25.7);
    EXPECT_NEAR(stored->GetExcitationCurrent(0, 0).Gain, gc, 1e-6);
    EXPECT_NEAR(stored->GetExcitationCurrent(0, 0).Offset, (26.0 / gc - 25.7) * gc, 1e-4);
    EXPECT_FLOAT_EQ(stored->GetExcitationCurrent(0, 2).Gain, 1.03f);
    EXPECT_FLOAT_EQ(stored->GetExcitationCurrent(0, 2).Offset, 0.004f);
    EXPECT_EQ(stored->GetCMR(0), 131);
}

TEST_F(PelmirXWriteBack, UNI4ChannelWithoutExcitationTestsKeepsItsPairs)
{
    using velmora::network::TPelmirXUNI4TestModuleCalibration;
    StartRack({{QStringLiteral("211.0.1.0"),
                PelmirXRecord(211, PelmirXAdjusted, [](velmora::network::TPelmirXTestModuleCalibration& ARecord) {
                    auto& uni = static_cast<TPelmirXUNI4TestModuleCalibration&>(ARecord);
                    // All four channels start with the same stored pair, so a channel that was
                    // written without a fit would stand out.
                    for (int ch = 0; ch < 4; ++ch)
                        uni.SetExcitationVoltageUnipolar(ch, TSingleGainOffset{0.97f, 0.05f});
                })}});
    auto module = Module<TPelmirXUNI4TestModule>(0);
    module->PrepareModule(csAdjustment);
    // Every unipolar test of channel 2 reads 1 % too high. Any two such points give the same gain,
    // 1 / 1.01 = 0.9901, so the result does not depend on which references the plan holds.
    for (TExcitationVoltageTest* test : PelmirXTestsOf<TExcitationVoltageTest>(*module))
        if (test->ModuleChIndex() == 2 && test->ExcitationType == etUnipolar)
            test->FinishAbsRelTest(test->Reference * 1.01);
    module->AdjustModule();
    const auto stored = LoadPelmirXRecord<TPelmirXUNI4TestModuleCalibration>(StoredRecord(0));
    EXPECT_NEAR(stored->GetExcitationVoltageUnipolar(2).Gain, 1 / 1.01, 1e-6);
    for (const int ch : {0, 1, 3}) {
        EXPECT_FLOAT_EQ(stored->GetExcitationVoltageUnipolar(ch).Gain, 0.97f) << ch;
        EXPECT_FLOAT_EQ(stored->GetExcitationVoltageUnipolar(ch).Offset, 0.05f) << ch;
    }
    // Unlike the UNI8 and STGS8 modules, this one is written without a power cycle of its front
    // ends.
    EXPECT_EQ(FDevice->Device().FrontEndPowerUps(), 0) << "written once, without a front-end reset";
}

TEST_F(PelmirXWriteBack, AFailingLV16DoesNotStopTheModulesAfterItAndIsNamed)
{
    const QByteArray lv16 = PelmirXRecord(203, PelmirXAdjusted);
    // The bytes of the first record are kept so that they can be compared after the failed
    // adjustment.
    StartRack({{QStringLiteral("203.0.1.0"), lv16}, {QStringLiteral("204.0.1.0"), PelmirXRecord(204, PelmirXAdjusted)}});
    // The modules come from the factory here because the error text is made from the names it
    // gives them.
    TKVRTTestDeviceFactory factory;
    ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
    std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
    ASSERT_EQ(factory.BuildModules(*device), dbsValid);
    device->PrepareDevice(csAdjustment);
    auto& lv = *device->Modules()[0];
    auto& acc = *device->Modules()[1];
    // Channel 0 of the failing module has a usable result. It still must not reach the device,
    // because another channel of the same module can't be fitted.
    FinishThrough(*FindAI(lv, 0, 0, 5000), 1.1, 0);
    auto* broken = FindAI(lv, 3, 1, 5000);
    // With NaN at every point no gain or offset can be calculated, which is what makes this
    // module's adjustment fail.
    for (std::int32_t i = 0; i < broken->MeasGroup().NumOfMeasurements(); ++i)
        broken->FinishMeasurement(i, std::numeric_limits<double>::quiet_NaN(), -1);
    broken->FinishTest(false);
    FinishThrough(*FindAI(acc, 0, 0, 5000), 1.07, 0);
    try {
        device->AdjustDevice();
        // Reached only if AdjustDevice returns normally. The error must still be raised after the
        // second module has been written.
        ADD_FAILURE() << "no error";
    } catch (const core::Exception& error) {
        const QString text = QString::fromUtf8(error.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("16xLV (M203): "))) << text.toStdString();
        // The broken test is on channel index 3, which the message counts from 1.
        EXPECT_TRUE(text.contains(QStringLiteral("channel 4"))) << text.toStdString();
        // A module that was adjusted must not be named in the error.
        EXPECT_FALSE(text.contains(QStringLiteral("8xACC"))) << text.toStdString();
    }
    // The record has to be the same byte for byte, including its adjustment date and checksum.
    EXPECT_EQ(StoredRecord(0), lv16);
    const auto stored = LoadPelmirXRecord<velmora::network::TPelmirXACC8TestModuleCalibration>(StoredRecord(1));
    EXPECT_NEAR(stored->GetAnalogIn(0, 0).Gain, 1.07, 1e-5);
}

TEST_F(PelmirXWriteBack, VerifiedWriteAnswers)
{
    // One row per way through the write. KeptDifferent is how many writes the device answers by
    // keeping a different record. Dialogs and Writes are the expected counts, and Verified tells
    // whether the record left on the device has a valid checksum.
    struct TCase {
        const char* Name;
        std::int32_t KeptDifferent;
        std::vector<core::TModalResult> Answers;
        bool Fails;
        int Dialogs;
        int Writes;
        bool Verified;
    };
    // After a failed check the operator is asked. Retry writes again: in the first row the second
    // write holds, giving 1 dialog and 2 writes. In the second row the third failure raises the
    // error without another question, hence 2 dialogs for 3 writes. Ignore ends without an error
    // although the record is not verified. With no answers the default counts, which is Abort.
    const TCase cases[] = {
        {"retry then verified", 1, {core::mrRetry}, false, 1, 2, true},
        {"third failure", 5, {core::mrRetry, core::mrRetry}, true, 2, 3, false},
        {"abort", 5, {core::mrAbort}, true, 1, 1, false},
        {"ignore", 5, {core::mrIgnore}, false, 1, 1, false},
        {"automation answers with the default", 5, {}, true, 1, 1, false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // The lists belong to the fixture and would otherwise carry over from row to row, while
        // the expected numbers are per row.
        FDialogs.clear();
        FDefaults.clear();
        FAnswers = row.Answers;
        StartRack({{QStringLiteral("206.0.1.1"), PelmirXRecord(206, PelmirXAdjusted)}});
        // Set on the new device of this row, before the adjustment makes its first write.
        FDevice->Device().SetKeepDifferentRecord(0, row.KeptDifferent);
        auto module = Module<TPelmirXSTGS8TestModule>(0);
        module->SetLongIdx(QStringLiteral("8xSTGS"));
        module->PrepareModule(csAdjustment);
        // One finished test is enough to give the adjustment something to write.
        FinishThrough(*FindAI(*module, 0, 0, 5000), 1.1, 0);
        bool failed = false;
        try {
            module->AdjustModule();
        } catch (const ERTRecordError& error) {
            failed = true;
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("calibration data not verified"));
        }
        EXPECT_EQ(failed, row.Fails);
        ASSERT_EQ(FDialogs.size(), row.Dialogs);
        for (const QString& dialog : FDialogs)
            EXPECT_EQ(dialog, QStringLiteral("Failed to write calibration data."));
        // Abort is the default in each dialog, so a run without an operator ends in the error and
        // not with an unverified record.
        for (const core::TModalResult answer : FDefaults)
            EXPECT_EQ(answer, core::mrAbort);
        const auto stored = LoadPelmirXRecord<velmora::network::TPelmirXSTGS8TestModuleCalibration>(StoredRecord(0));
        // The ignored failure leaves an invalid checksum on the device, just like the aborted one;
        // the two differ in whether an error is raised.
        EXPECT_EQ(stored->StoredCRCValid(), row.Verified);
        // Every write is followed by the front ends' power cycle.
        EXPECT_EQ(FDevice->Device().FrontEndPowerUps(), row.Writes);
        FUnit.reset();
        FDevice.reset();
    }
}

// Installs the program's changer (the network device configurator) for one test.
struct TPelmirXConfiguratorChanger {
    // The changer is a setting shared by the whole program. Tying it to an object makes sure that
    // it is removed again, even if an assertion leaves the test early.
    TPelmirXConfiguratorChanger()
    {
        SetPelmirXHWVersionChanger(&configurators::TDeviceConfiguratorFactory::ChangeModuleHWVersion);
    }
    ~TPelmirXConfiguratorChanger() { SetPelmirXHWVersionChanger(nullptr); }
    // A copy would remove the changer when it is destroyed, while the first object is still meant
    // to keep it installed.
    TPelmirXConfiguratorChanger(const TPelmirXConfiguratorChanger&) = delete;
    TPelmirXConfiguratorChanger& operator=(const TPelmirXConfiguratorChanger&) = delete;
};

TEST_F(PelmirXWriteBack, UNI8HardwareVersionChangeByFirmware)
{
    const TPelmirXConfiguratorChanger installed;
    // The two firmware versions are neighbours on either side of the limit: 63 leaves the hardware
    // version alone and 64 asks for the change.
    for (const auto& [firmware, change] : {std::pair{"0.0.0.63", false}, std::pair{"0.0.0.64", true}}) {
        SCOPED_TRACE(firmware);
        FDialogs.clear();
        // Yes agrees to the change and OK closes the message about its result. The first firmware
        // asks nothing, and its unused answers are replaced in the next pass.
        FAnswers = {core::mrYes, core::mrOk};
        const QString fw = QString::fromLatin1(firmware);
        StartRack({{QStringLiteral("208.0.1.0"), PelmirXRecord(208)}}, QStringLiteral("2023.4.1.7"),
                  [fw](TStationNetworkDeviceModel& AModel) { AModel.Modules[0].FWVersion = fw; });
        TKVRTTestDeviceFactory factory;
        ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
        std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
        ASSERT_EQ(factory.BuildModules(*device), dbsValid);
        auto& uni = dynamic_cast<TPelmirXUNI8TestModule&>(*device->Modules()[0]);
        // Four ranges with hardware version 1, before any change.
        EXPECT_EQ(uni.GetRangeCount(), 4);
        EXPECT_TRUE(device->CheckSupportedVersion());
        if (!change) {
            EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("0"), QStringLiteral("hwversion")), "1.3.0.0");
        } else {
            ASSERT_EQ(FDialogs.size(), 2) << FDialogs.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(FDialogs[0].contains(QStringLiteral("Module major HW version needs to be changed")));
            EXPECT_EQ(FDialogs[1], QStringLiteral("Successfully changed HW version. Power cycle the device."));
            // The major number alone changes, from 1 to 2; the remaining numbers stay as they
            // were.
            EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("0"), QStringLiteral("hwversion")), "2.3.0.0");
            // The device read again reports the new major version: five ranges.
            FUnit->Disconnect();
            // The connected unit still holds the version it read before the change. It has to
            // connect again to see the new one.
            ASSERT_TRUE(FUnit->Connect());
            EXPECT_EQ(FUnit->Modules().GetModule(0)->HWMajorVersion(), 2);
            // A new module object is made on the unit that was read again, so its ranges come from
            // major version 2.
            TPelmirXUNI8TestModule again(FUnit.get());
            again.SetModuleIndex(0);
            EXPECT_EQ(again.GetRangeCount(), 5);
            QString text;
            // Once changed, the module must not ask for the change again, although the firmware is
            // the same.
            EXPECT_FALSE(again.GetHWVersionChangeNeeded(text, false));
        }
        FUnit.reset();
        FDevice.reset();
    }
}

// Without an installed changer, or with one whose commit fails, the change is reported as not
// done and the module keeps its version.
TEST_F(PelmirXWriteBack, UNI8HardwareVersionChangeWithoutAWorkingChangerIsReported)
{
    struct TCase {
        const char* Name;
        // A plain function pointer: null stands for no changer, and the lambda without captures
        // converts to it.
        TPelmirXHWVersionChanger Changer;
        const char* Message;
    };
    const TCase cases[] = {
        {"none", nullptr, "Changing the HW version of module %1 is not possible: no device configurator is installed."},
        {"failing", [](devices::TUnitUnderTest&, std::int32_t, const QString&) { return false; },
         "Failed to change HW version of module %1 to 2.3.0.0."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set in each pass, also to null, so that no row runs with the changer of the row before.
        SetPelmirXHWVersionChanger(c.Changer);
        FDialogs.clear();
        FAnswers = {core::mrYes, core::mrOk};
        StartRack({{QStringLiteral("208.0.1.0"), PelmirXRecord(208)}}, QStringLiteral("2023.4.1.7"),
                  [](TStationNetworkDeviceModel& AModel) { AModel.Modules[0].FWVersion = QStringLiteral("0.0.0.64"); });
        TKVRTTestDeviceFactory factory;
        ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
        std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
        ASSERT_EQ(factory.BuildModules(*device), dbsValid);
        device->CheckSupportedVersion();
        ASSERT_EQ(FDialogs.size(), 2) << FDialogs.join(QLatin1Char('|')).toStdString();
        // %1 in the expected text is replaced by the module's own name. The first dialog is the
        // question, so the failure is reported in the second.
        EXPECT_EQ(FDialogs[1], QString::fromLatin1(c.Message).arg(device->Modules()[0]->ModuleName()));
        EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("0"), QStringLiteral("hwversion")), "1.3.0.0");
        FUnit.reset();
        FDevice.reset();
    }
    // The changer outlives the test's fixture, so it is taken out after the last row.
    SetPelmirXHWVersionChanger(nullptr);
}

TEST_F(PelmirXWriteBack, CalibrationDatesMoveAndTheDescriptionIsRegenerated)
{
    StartRack({{QStringLiteral("203.0.1.0"), PelmirXRecord(203)}, {QStringLiteral("209.0.1.0"), PelmirXRecord(209)}});
    TKVRTTestDeviceFactory factory;
    ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
    std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
    ASSERT_EQ(factory.BuildModules(*device), dbsValid);
    device->PrepareDevice(csCheck);
    device->FixCalibrationDate();
    // The device's tool names slots by text and counts them from 0. Both modules have to get a new
    // date, not just the first one.
    for (const char* slot : {"0", "1"}) {
        // An empty value would also differ from the old date, so it is ruled out first.
        const QByteArray date = FDevice->Device().ToolValue(QString::fromLatin1(slot), QStringLiteral("calibrationdate"));
        EXPECT_FALSE(date.isEmpty());
        EXPECT_NE(date, "15.03.2024") << slot;
    }
    // The new description can't be read from the dates. The device's command log shows that it was
    // requested, and the whole log is printed if it was not.
    EXPECT_TRUE(FDevice->Device().CommandLines().join(QLatin1Char('\n')).contains(QStringLiteral("sysinfo")))
        << FDevice->Device().CommandLines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace velmora::families::network::networktests
