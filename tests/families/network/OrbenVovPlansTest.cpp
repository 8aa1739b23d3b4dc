// The plans the OrbenVOV module classes build from the unit's modules as the station's device
// reports them: connector types, capabilities and firmware, the high-rate option, and the limits
// the tables give.
#include "OrbenVovStation.h"

#include "core/runtime/RangeCheck.h"
#include "families/network/OrbenVovMotherboard.h"
#include "families/network/OrbenVovSensorModules.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "families/network/OrbenVovVoltageModules.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <set>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

// Collects the tests that dynamic_cast accepts as TKind, in plan order. Classes derived from TKind
// are included, so a caller after one group also has to look at TestGroupType. The pointers belong
// to the module and are dangling once it is destroyed.
template <class TKind>
std::vector<TKind*> TestsOf(const TDeviceModule& AModule)
{
    std::vector<TKind*> result;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()))
            result.push_back(kind);
    return result;
}

class OrbenVovPlans : public OrbenVovStationFixture {};

TEST_F(OrbenVovPlans, LVConnectorTypesDropTheSensorTestsAndChooseTheISOConnection)
{
    // The rows differ in the last part of the Id alone. Kind is the expected ISO 17025 connection
    // kind.
    const struct {
        const char* Id;
        bool SensorTests;
        std::int32_t Kind;
    } cases[] = {{"35.0.1.0", true, 0}, {"35.0.1.1", false, 2}, {"35.0.1.2", false, 4}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Id);
        StartUnit({{QString::fromLatin1(row.Id), FreshRecord(35)}});
        auto adjustment = Module<TOrbenVovLVModule>(0);
        adjustment->PrepareModule(csAdjustment);
        // Both sides are negated: a row with sensor tests wants at least one test of the kind, a
        // row without wants none.
        EXPECT_EQ(TestsOf<TExcitationVoltageTest>(*adjustment).empty(), !row.SensorTests);
        EXPECT_EQ(TestsOf<TCMRSetTest>(*adjustment).empty(), !row.SensorTests);
        // Each plan is built on a module of its own, so the tests of the adjustment cannot be
        // counted in the check.
        auto check = Module<TOrbenVovLVModule>(0);
        check->PrepareModule(csCheck);
        EXPECT_EQ(TestsOf<TInputTypeTest>(*check).empty(), !row.SensorTests);
        EXPECT_EQ(TestsOf<TTEDSTest>(*check).empty(), !row.SensorTests);
        EXPECT_EQ(TestsOf<TCMRCheckTest>(*check).empty(), !row.SensorTests);
        EXPECT_EQ(check->GetISO17025ConnectionKind(), row.Kind);
        auto iso = Module<TOrbenVovLVModule>(0);
        iso->PrepareISO17025Check();
        ASSERT_FALSE(iso->Tests().empty());
        const auto* first = TestsOf<TISO17025AIDCTest>(*iso).front();
        // Kind 4 alone switches the uncertainty calculation to the high-voltage connection; kinds
        // 0 and 2 both stay on the low-voltage one.
        EXPECT_EQ(first->UncertaintyCalcHelper().ConnectionType(),
                  row.Kind == 4 ? instruments::ctDCV_HV : instruments::ctDCV_LV);
        // Every row starts its own simulated device, so this row's unit and device are released
        // before the next StartUnit.
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(OrbenVovPlans, LVCheckRatesRangesAndNoiseFloor)
{
    FOptions.SetHighSampleRateCalibrationEnabled(false);
    StartUnit({{QStringLiteral("35.0.1.0"), FreshRecord(35)}});
    auto check = Module<TOrbenVovLVModule>(0);
    check->PrepareModule(csCheck);
    // A set folds the repetitions over channels and ranges. The comparison below is exact, so an
    // additional rate fails as well as a missing one.
    std::set<std::int32_t> rates;
    for (const TAITest* test : TestsOf<TAITest>(*check))
        if (test->TestGroupType() == tgAI)
            rates.insert(test->SampleRate());
    EXPECT_EQ(rates, (std::set<std::int32_t>{1000000, 100000}));
    std::set<std::int32_t> noiseRanges;
    for (const TNoiseFloorTest* test : TestsOf<TNoiseFloorTest>(*check)) {
        noiseRanges.insert(test->RangeIndex());
        EXPECT_NE(test->SampleRate(), 15000000);
        // The filter index depends on the test's own rate: at 1000000 and below it is 2, above
        // that -1.
        EXPECT_EQ(test->LPFilterIndex(), test->SampleRate() <= 1000000 ? 2 : -1); // new firmware
    }
    EXPECT_EQ(noiseRanges, (std::set<std::int32_t>{0, 4, 7, 10}));
    // 3 rates x 4 ranges, 15 MHz gated out.
    EXPECT_EQ(TestsOf<TNoiseFloorTest>(*check).size(), 12u);

    // The option is read while a plan is built, so a new module on the same running unit is enough
    // to see the change. The 15 MHz rate comes back as a fourth one: 4 rates x 4 ranges give 16
    // tests instead of 12.
    FOptions.SetHighSampleRateCalibrationEnabled(true);
    auto high = Module<TOrbenVovLVModule>(0);
    high->PrepareModule(csCheck);
    EXPECT_EQ(TestsOf<TNoiseFloorTest>(*high).size(), 16u);
}

TEST_F(OrbenVovPlans, HVLinearityOfThe2000VRangeSpansPlusMinus1000VIn50VSteps)
{
    StartUnit({{QStringLiteral("36.0.1.0"), FreshRecord(36)}});
    auto module = Module<TOrbenVovHVModule>(0);
    // PrepareSRCheck is called directly here instead of through PrepareModule, so the channels are
    // initialised by hand first.
    module->InitModuleChannels();
    module->PrepareSRCheck();
    // More than one test can match this range and rate; the linearity test is taken to be the one
    // with the most points.
    const TAIHVTest* linearity = nullptr;
    for (const TAIHVTest* test : TestsOf<TAIHVTest>(*module))
        if (test->RangeIndex() == 0 && test->SampleRate() == 1000000
            && (linearity == nullptr || test->MeasGroup().NumOfMeasurements() > linearity->MeasGroup().NumOfMeasurements()))
            linearity = test;
    ASSERT_NE(linearity, nullptr);
    const auto& points = linearity->MeasGroup().SingleMeasurements;
    // From -1000 V to 1000 V in steps of 50 V: 2000 / 50 + 1 = 41 points, both ends included. The
    // assertion also guards the element accesses below.
    ASSERT_EQ(points.size(), 41u);
    EXPECT_DOUBLE_EQ(points.front().Reference, -1000);
    EXPECT_DOUBLE_EQ(points[1].Reference - points[0].Reference, 50);
    EXPECT_DOUBLE_EQ(points.back().Reference, 1000);
}

TEST_F(OrbenVovPlans, ACCIEPECurrentsSkipIndexThree)
{
    StartUnit({{QStringLiteral("39.0.1.0"), FreshRecord(39)}});
    auto module = Module<TOrbenVovACCModule>(0);
    module->PrepareModule(csCheck);
    // A vector, not a set: the order of the plan and any repeated index count in the comparison.
    std::vector<std::int32_t> indexes;
    for (const TIEPECurrentTest* test : TestsOf<TIEPECurrentTest>(*module))
        indexes.push_back(test->ExcitationIndex);
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, 4}));
}

TEST_F(OrbenVovPlans, UNIRatesTolerancesAndShunts)
{
    FOptions.SetHighSampleRateCalibrationEnabled(false);
    StartUnit({{QStringLiteral("41.0.1.2"), FreshRecord(41)}});
    auto module = Module<TOrbenVovUNIModule>(0);
    double relative = 0;
    double absolute = 0;
    // The results come back through the two reference arguments. With the same first argument, the
    // relative tolerance is 0.08 at 234375 S/s and falls to 0.03 at 100000 S/s, so it must be
    // looked up per rate.
    module->GetAITolerance(0, 234375, relative, absolute);
    EXPECT_DOUBLE_EQ(relative, 0.08);
    module->GetAITolerance(0, 100000, relative, absolute);
    EXPECT_DOUBLE_EQ(relative, 0.03);
    module->PrepareModule(csCheck);
    std::set<std::int32_t> rates;
    for (const TAITest* test : TestsOf<TAITest>(*module))
        if (test->TestGroupType() == tgAI)
            rates.insert(test->SampleRate());
    // Both rates are planned although the high-rate option is off, unlike the 15 MHz noise-floor
    // tests of the LV module.
    EXPECT_TRUE(rates.count(15000000) == 1 && rates.count(10000000) == 1);
    // The sign alternates with the index and the magnitude doubles after each pair: 50000, -50000,
    // 100000, -100000. The check plan has as many bridge tests as there are values here.
    EXPECT_EQ(module->GetBridgeShuntResistance(0), 50000);
    EXPECT_EQ(module->GetBridgeShuntResistance(1), -50000);
    EXPECT_EQ(module->GetBridgeShuntResistance(2), 100000);
    EXPECT_EQ(module->GetBridgeShuntResistance(3), -100000);
    EXPECT_EQ(TestsOf<TBridgeTest>(*module).size(), 4u);
    auto iso = Module<TOrbenVovUNIModule>(0);
    iso->PrepareISO17025Check();
    // The ISO plan stays below 2 MHz, while the ordinary check above goes up to 15 MHz.
    for (const TISO17025AIDCTest* test : TestsOf<TISO17025AIDCTest>(*iso))
        EXPECT_LT(test->SampleRate(), 2000000);
    // An index without a low point raises an exception instead of returning a value that could be
    // used as a current.
    EXPECT_THROW(TOrbenVovUNIModule::GetExcitationCurrentLowPoint(3), core::Exception);
}

TEST_F(OrbenVovPlans, UNITrimSettingsFollowTheExtendedCapabilities)
{
    // First holds the expected settings of the first trim, equal parts of Max with the fraction
    // cut off. For 1023 in 12 parts, part 2 is 170.5 and gives 170, part 11 is 937.75 and gives
    // 937; Max itself is not among them. For 255 in 8 parts, part 1 is 31.875 and gives 31, and
    // the ninth setting is 255 itself.
    const struct {
        const char* Id;
        std::vector<std::int32_t> First;
        std::int32_t Max;
        std::size_t Monitoring;
    } cases[] = {
        {"41.1.2.0", {0, 85, 170, 255, 341, 426, 511, 596, 682, 767, 852, 937}, 1023, 2},
        {"41.0.1.0", {0, 31, 63, 95, 127, 159, 191, 223, 255}, 255, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Id);
        StartUnit({{QString::fromLatin1(row.Id), FreshRecord(41)}});
        auto module = Module<TOrbenVovUNIModule>(0);
        module->PrepareModule(csAdjustment);
        const auto trims = TestsOf<TCMRPolynomialSetTest>(*module);
        // Two trims are required before trims[0] and trims[1] are read.
        ASSERT_EQ(trims.size(), 2u);
        std::vector<std::int32_t> first;
        for (std::int32_t i = 0; i < trims[0]->Measurements().Count(); ++i)
            first.push_back(trims[0]->Measurements().Item(i).Reference);
        EXPECT_EQ(first, row.First);
        EXPECT_EQ(trims[0]->Measurements().MaxReference, row.Max);
        // The second trim has nine settings in both rows; its count does not follow the
        // capabilities as the first one's does.
        EXPECT_EQ(trims[1]->Measurements().Count(), 9);
        EXPECT_EQ(TestsOf<TExcitationMonitoringTest>(*module).size(), row.Monitoring);
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(OrbenVovPlans, CHGHardwareCapabilitiesChooseTheChargeFilters)
{
    // The rows differ in the second part of the Id, which adds one filter to the count of channel
    // 0 and two filter tests to the whole plan.
    const struct {
        const char* Id;
        std::int32_t Filters;
        std::size_t Tests;
    } cases[] = {{"43.0.1.0", 3, 4}, {"43.1.1.0", 4, 6}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Id);
        StartUnit({{QString::fromLatin1(row.Id), FreshRecord(43)}});
        auto module = Module<TOrbenVovCHGModule>(0);
        EXPECT_EQ(module->GetChargeHPFilterCount(0), row.Filters);
        module->PrepareModule(csCheck);
        EXPECT_EQ(TestsOf<TChargeHPFilterTest>(*module).size(), row.Tests);
        const auto drifts = TestsOf<TChargeDriftTest>(*module);
        // Guards the access to drifts[1] below.
        ASSERT_EQ(drifts.size(), 2u);
        EXPECT_EQ(drifts[1]->Range(), QStringLiteral("50000 pc"));
        FUnit.reset();
        FDevice.reset();
    }
    // No unit module: the newer generation.
    TOrbenVovCHGModule alone(nullptr);
    EXPECT_EQ(alone.GetChargeGeneration(), 5);
}

// Both plans read the charge calibration adapter in front of the input into the module's adapter
// properties, whose capacitance and certificate the charge tests then use: without them every
// charge test would fail on 0 and an adjustment would write no charge pair.
TEST_F(OrbenVovPlans, CHGPlansReadTheChargeAdapterIntoTheModulesAdapterProperties)
{
    // One record per line: name, value and unit separated by tabs, the unit left empty where there
    // is none.
    const QString records = QStringLiteral("%MDEF_CalCapacitorSerialNr\tQP24000999\t\r\n"
                                           "%MDEF_CalCapacitorValue\t10.00500\tnF\r\n"
                                           "%MDEF_CalCapacitorCertificateID\tQP-C-0001\t\r\n"
                                           "%CalDate\t02.03.2026\t\r\n%CalPeriod\t365\t\r\n");
    for (const TCalibrationStep step : {csAdjustment, csCheck}) {
        SCOPED_TRACE(int(step));
        StartUnit({{QStringLiteral("43.0.1.0"), FreshRecord(43)}});
        auto module = Module<TOrbenVovCHGModule>(0);
        module->PrepareModule(step);
        const auto reads = TestsOf<TChargeAdapterReadTest>(*module);
        ASSERT_EQ(reads.size(), 1u);
        // The record text is handed over directly, in place of a read from an adapter. The test
        // then has to fill the properties of the module that planned it, which the checks below
        // read from the module and not from the test.
        reads[0]->FinishChargeAdapterTest(records);
        EXPECT_EQ(reads[0]->TestStatus(), tsDone);
        EXPECT_TRUE(module->ChargeAdapterProps().Initialized());
        // The record gives 10.00500 nF and the property holds picofarads: 10.005 x 1000 = 10005.
        EXPECT_DOUBLE_EQ(module->ChargeAdapterProps().CapacitorValue(), 10005);
        EXPECT_EQ(module->ChargeAdapterProps().CertNumber(), QStringLiteral("QP-C-0001"));
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(OrbenVovPlans, TheFactoryBuildsTheMotherboardThenOneModulePerKnownSlot)
{
    // The middle slot has an Id no module class is known for. It adds no module to the device but
    // keeps its place in the numbering. The last argument is the sub type that decides between the
    // plain and the powered HV module.
    StartUnit({{QStringLiteral("35.0.1.0"), FreshRecord(35)},
               {QStringLiteral("99.0.0.0"), QByteArray()},
               {QStringLiteral("36.0.1.0"), FreshRecord(36)}},
              1);
    // The classes have to be registered before the device is built. They are reset right after it,
    // ahead of the first assertion, so that a failure cannot leave them registered for other
    // tests.
    InstallKVRTTestDeviceFactory();
    std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
    TTestDeviceFactory::ResetTestDeviceFactoryClasses();
    ASSERT_NE(device, nullptr);
    // The motherboard and the two known slots; the unknown one is skipped.
    ASSERT_EQ(device->Modules().size(), 3u);
    EXPECT_EQ(device->Modules()[0]->ClassName(), QStringLiteral("TOrbenVovMotherboard"));
    EXPECT_EQ(device->Modules()[0]->ShortIdx(), QStringLiteral("M"));
    EXPECT_EQ(device->Modules()[1]->ClassName(), QStringLiteral("TOrbenVovLVModule"));
    EXPECT_EQ(device->Modules()[1]->LongIdx(), QStringLiteral("Module 1"));
    // Sub type 1: the powered HV module, in slot index 2.
    EXPECT_EQ(device->Modules()[2]->ClassName(), QStringLiteral("TOrbenVovPwrHVModule"));
    // The short index is the slot counted from 1, so slot index 2 shows as 3 even though the
    // module is the second one behind the motherboard.
    EXPECT_EQ(device->Modules()[2]->ShortIdx(), QStringLiteral("3"));
    EXPECT_EQ(device->Modules()[2]->ModuleIndex(), 2);
}

TEST_F(OrbenVovPlans, TheMotherboardTestsItsVCXOOnlyWhereTheUnitTheBoardAndTheOptionAllow)
{
    // Builds a new motherboard at each call, so the count reflects the options and external
    // devices set at that moment.
    const auto vcxoTests = [this](bool AAdjustment) {
        TOrbenVovMotherboard motherboard(FUnit.get());
        // The motherboard sits in no module slot, hence -1 instead of a slot index.
        motherboard.SetModuleIndex(-1);
        if (AAdjustment)
            motherboard.PrepareAdjustment();
        else
            motherboard.PrepareCheck();
        return TestsOf<TVCXOTest>(motherboard).size();
    };
    StartUnit({}, 1);
    {
        TOrbenVovMotherboard motherboard(FUnit.get());
        motherboard.PrepareAdjustment();
        const auto tests = TestsOf<TVCXOTest>(motherboard);
        // Exactly one test, which also makes the accesses to tests[0] valid.
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_TRUE(tests[0]->Adjustment);
        EXPECT_EQ(tests[0]->ProjectFileName, QStringLiteral("MarokinRTProject.vzp"));
        EXPECT_DOUBLE_EQ(tests[0]->MinVal, -0.1);
        EXPECT_DOUBLE_EQ(tests[0]->MaxVal, 0.1);
        TOrbenVovMotherboard check(FUnit.get());
        check.PrepareCheck();
        ASSERT_EQ(TestsOf<TVCXOTest>(check).size(), 1u);
        EXPECT_DOUBLE_EQ(TestsOf<TVCXOTest>(check)[0]->CounterTimebase, 150000000.0);
    }
    // Switching the option off is enough to drop the test, on the same unit that had it above.
    FOptions.SetFrequencyTestsEnabled(false);
    EXPECT_EQ(vcxoTests(true), 0u);
    FOptions.SetFrequencyTestsEnabled(true);
    {
        // The global setting holds the address of this local object, so it must be set back to
        // null before the block ends. The type is changed through the object afterwards, and the
        // next plan sees it without a new registration.
        instruments::TStandardExternalDevices devices;
        devices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi1v1);
        instruments::SetStandardExternalDevices(&devices);
        EXPECT_EQ(vcxoTests(false), 0u);
        devices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        EXPECT_EQ(vcxoTests(false), 1u);
        instruments::SetStandardExternalDevices(nullptr);
    }
    // The unit and its device are released first, because the hardware version can only be chosen
    // when a device starts.
    FUnit.reset();
    FDevice.reset();
    // A PCB of version 5 has no VCXO pulse width.
    StartUnit({}, 0, QStringLiteral("2023.4.1.7"),
              [](TStationNetworkDeviceModel& AModel) { AModel.HardwareVersion = QStringLiteral("3.5.1.2"); });
    // Checked on the unit first, so that the empty plan below is due to the board: the frequency
    // option is still on from above.
    EXPECT_FALSE(FUnit->Properties().SupportsVCXOPulseWidth());
    EXPECT_EQ(vcxoTests(true), 0u);
}

} // namespace
} // namespace velmora::families::network::networktests
