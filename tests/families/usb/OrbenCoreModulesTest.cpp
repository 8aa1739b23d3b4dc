// The ADC-core bases of the rack modules: their lists, the two-path references and low-gain points
// from the amplifier's record, the caps of the high-voltage and single-path references, the filters
// a high-speed module's analog input tests end with, the board channels of a two-channel slot, the
// gain-over-sample-rate check and the sweeps, the high-pass and noise-floor specifications.
#include "families/usb/OrbenCoreModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// A two-path leaf: 0.05 % + 1 mV on the main path, 0.1 % + 2 mV on the second; its noise floor
// names the rate position it was asked for (typical 90 + position, maximum error 2).
class TCoreBivaneLeaf : public TOrbenBivaneModule {
public:
    using TOrbenBivaneModule::TOrbenBivaneModule;
    // The range index is ignored, so the path flag alone picks the pair; the expected 0.1 / 0.002
    // or 0.05 / 0.001 in a case therefore shows which path the builder asked for.
    void RangeLimit(std::int32_t, bool ABivane, double& ARelative, double& AAbsolute) const override
    {
        ARelative = ABivane ? 0.1 : 0.05;
        AAbsolute = ABivane ? 0.002 : 0.001;
    }
    void GetNoiseFloorLimit(std::int32_t, bool, std::int32_t APosition, double& ATypical,
                            double& AMaxError) const override
    {
        // The position goes straight into the result to make it visible in a test: 50000 S/s
        // stands at position 2 of the noise-floor rates and gives 92, while a rate that is not
        // listed arrives as -1 and gives 89.
        ATypical = 90 + APosition;
        AMaxError = 2;
    }
    void GetACTolerance(std::int32_t, double AFrequency, double, double& ARelative,
                        double& ARelativeIndB) const override
    {
        // The tolerance follows the frequency so that a test can see which frequency was handed
        // on: 1000 Hz gives 1.0 and 500 Hz gives 0.5.
        ARelative = AFrequency / 1000;
        ARelativeIndB = 0.3;
    }
    double GetACTypicalValue(std::int32_t, double, double AAmplitude) const override { return AAmplitude * 0.9; }
    void PrepareAdjustment() override
    {
        // An empty std::function throws std::bad_function_call when called, so a leaf without a
        // plan has to skip the call and then adds no tests.
        if (Plan)
            Plan();
    }
    // Set by a test before PrepareModule, so that each test can choose its own builder calls
    // without a further leaf class.
    std::function<void()> Plan;
};

// The single-path leaves: 0.02 % + 0.5 mV; the high-speed noise floor names its LP filter, the
// high-density one its rate position (typical 80 + index).
class TCoreHSLeaf : public TOrbenHSModule {
public:
    using TOrbenHSModule::TOrbenHSModule;
    // The channel and range arguments are ignored; a test that finds 0.02 / 0.0005 knows the
    // limits came from the leaf, not from the amplifier's record.
    void GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        ARelative = 0.02;
        AAbsolute = 0.0005;
    }
    void GetNoiseFloorLimit(std::int32_t, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override
    {
        // Here the second argument is the LP filter index and not a rate position: filter 1 gives
        // 81 and filter 5 gives 85, even though the module lists two LP filters.
        ATypical = 80 + ALPFilterIndex;
        AMaxError = 1;
    }
    void PrepareAdjustment() override
    {
        if (Plan)
            Plan();
    }
    std::function<void()> Plan;
};

// Has no plan hook, because the tests using this leaf call the builders or PrepareSRCheck
// directly.
class TCoreHDLeaf : public TOrbenHDModule {
public:
    using TOrbenHDModule::TOrbenHDModule;
    void GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        ARelative = 0.02;
        AAbsolute = 0.0005;
    }
    void GetNoiseFloorLimit(std::int32_t, std::int32_t APosition, double& ATypical, double& AMaxError) const override
    {
        ATypical = 80 + APosition;
        AMaxError = 1;
    }
};

// Picks the tests of one kind in the order they were added; dynamic_cast also accepts classes
// derived from T. The pointers are borrowed from the module, so the module must outlive the
// returned vector.
template <typename T>
std::vector<T*> OrbenCoreTestsOf(const TDeviceModule& AModule)
{
    std::vector<T*> tests;
    for (const auto& test : AModule.Tests())
        if (auto* t = dynamic_cast<T*>(test.get()))
            tests.push_back(t);
    return tests;
}

// Keeps the order of the measurement points, since the cases compare positions: the first point is
// the positive reference of the tested path.
std::vector<double> OrbenCoreReferences(const TAnalogMeasurementGroupTest& ATest)
{
    std::vector<double> references;
    for (const TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        references.push_back(point.Reference);
    return references;
}

class OrbenCoreModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The rack goes first, while the base fixture is still set up. The modules a test body
        // made on it are locals of that body and have gone out of scope by now.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // The rack (device id 4) with amplifiers of type 1 in slots 0 and 1 and a two-channel one
    // (type 9) in slot 2; the slot's record holds the ranges (in the unit, tenths in the record)
    // and the gain ratio of the second path.
    usbtests::TUSBRackAmplStation& Rack(std::int32_t ASlot, const std::vector<double>& ARanges, std::uint16_t AGain)
    {
        // Device id 4 is not set here and comes from the setup's defaults; the slots are the part
        // this helper chooses.
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(1, 0, 1)},
                       {1, usbtests::USBRackModule(1, 0, 2)},
                       {2, usbtests::USBRackModule(9, 0, 3)}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        amplifiers::TKVAmplModule* bus = FRack->AmplBus();
        EXPECT_NE(bus, nullptr);
        // The function returns a reference, so the fatal ASSERT macros, which need a void
        // function, cannot be used. The failure is recorded and the rack returned with its record
        // unchanged; the slot index is checked before the list is accessed with it.
        if (bus == nullptr || static_cast<std::size_t>(ASlot) >= bus->MasterAmplList().size()) {
            ADD_FAILURE() << "the rack has no amplifier in slot " << ASlot;
            return *FRack;
        }
        // This is a reference into the amplifier's own record, not a copy, so the values written
        // below are what the modules later read. Call Rack before building modules on the slot.
        devices::TKVAmplStatusStruc& record = *bus->MasterAmplList()[static_cast<std::size_t>(ASlot)]->AmplStrucPtr();
        record.NoOfRanges = static_cast<std::uint8_t>(ARanges.size());
        // The record counts in tenths: a 10 V range is stored as 100 and a 1 V range as 10.
        for (std::size_t i = 0; i < ARanges.size(); ++i)
            record.Ranges[i] = static_cast<float>(ARanges[i] * 10);
        // Stored unscaled: with gain 20 the second path of a 10 V range has a full scale of 10 /
        // 20 = 0.5 V.
        record.Gain = AGain;
        return *FRack;
    }

    // Held by the fixture rather than by the test body, so that the rack outlives the modules
    // attached to it.
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// The rates of the gain-over-sample-rate check, computed here from its three runs.
std::vector<std::int32_t> OrbenCoreExpectedSRRates()
{
    std::vector<std::int32_t> rates;
    // The first two runs stop at 9 because 10 x 100 and 10 x 1000 would repeat the start of the
    // next run. The runs give 100 to 900, 1000 to 9000 and 10000 to 200000, that is 9 + 9 + 20 =
    // 38 rates.
    for (std::int32_t decade : {100, 1000, 10000})
        for (std::int32_t k = 1; k <= (decade == 10000 ? 20 : 9); ++k)
            rates.push_back(k * decade);
    return rates;
}

// Copies the list into a plain vector, so it can be compared with the braced lists of the case
// tables and printed on failure.
std::vector<std::int32_t> OrbenCoreRates(const procedure::TSampleRateList& AList)
{
    return std::vector<std::int32_t>(AList.begin(), AList.end());
}

TEST_F(OrbenCoreModulesTest, EachBaseFillsTheListsOfItsGroup)
{
    // The leaves are built without an amplifier: the rate and filter lists must be there after
    // construction alone.
    TCoreBivaneLeaf bivane(nullptr);
    TCoreHSLeaf hs(nullptr);
    TCoreHDLeaf hd(nullptr);
    const struct {
        const char* Name;
        const TKVUSBDeviceModule& Module;
        std::vector<std::int32_t> AI, NoiseFloor, AO;
        QStringList LP, HP;
        bool Bivane;
        std::int32_t MainSR, Bits;
    } cases[] = {
        {"Bivane", bivane, {2000, 10000, 50000, 100000, 200000}, {2000, 10000, 50000, 100000}, {20000, 80000},
         {QStringLiteral("LP 100kHz")}, {QStringLiteral("HP Off")}, true, 10000, 24},
        {"HS", hs, {600000, 1000000}, {1000000}, {}, {QStringLiteral("LP Off"), QStringLiteral("LP 100kHz")},
         {QStringLiteral("HP Off")}, false, 1000000, 16},
        {"HD", hd, {2000, 10000, 50000, 100000, 200000}, {2000, 10000, 50000, 100000}, {20000, 80000},
         {QStringLiteral("LP 100kHz"), QStringLiteral("LP 5kHz")}, {QStringLiteral("HP Off")}, false, 10000, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OrbenCoreRates(c.Module.AISamplerates()), c.AI);
        EXPECT_EQ(OrbenCoreRates(c.Module.NoiseFloorSamplerates()), c.NoiseFloor);
        EXPECT_EQ(OrbenCoreRates(c.Module.AOSamplerates()), c.AO);
        EXPECT_EQ(c.Module.LPFilters(), c.LP);
        EXPECT_EQ(c.Module.HPFilters(), c.HP);
        EXPECT_EQ(c.Module.HasBivane(), c.Bivane);
        // MainSR is reached through TOrbenModule. The downcast is valid because the three objects
        // in the table derive from it, as the second table's TOrbenModule references show.
        EXPECT_EQ(static_cast<const TOrbenModule&>(c.Module).MainSR(), c.MainSR);
        EXPECT_EQ(c.Module.GetAIADCBitCount(), c.Bits);
    }
    // Only the high-speed kind is a rack high-speed module: its bridge tests run on LP filter 1.
    const struct {
        const char* Name;
        // Not const, unlike the table above, because AddBridgeTest adds a test to the module.
        TOrbenModule& Module;
        bool HS;
        std::int32_t BridgeLPFilter;
    } kinds[] = {{"Bivane", bivane, false, -1}, {"HS", hs, true, 1}, {"HD", hd, false, -1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.Name);
        EXPECT_EQ(k.Module.IsRackHSModule(), k.HS);
        // The bridge tests of the other two kinds report -1 as LP filter index, so a change in the
        // shared builder that set a filter for them would show here.
        EXPECT_EQ(k.Module.AddBridgeTest(0, instruments::bmFull, instruments::bstNormal, 350, 1, 5, 0).LPFilterIdx,
                  k.BridgeLPFilter);
    }
}

TEST_F(OrbenCoreModulesTest, TwoPathReferencesAndLowGainPointsFollowTheRecord)
{
    // Range 0 has 10 V on the main path and 10 / 20 = 0.5 V on the second, so the two paths cannot
    // be mistaken for each other in the references.
    Rack(0, {10.0, 1.0}, 20);
    const struct {
        const char* Name;
        TCalibrationStep Step;
        bool Bivane;
        std::vector<double> References;
        double Relative, Absolute;
    } cases[] = {
        // 10 V / 20 x 0.98 on the second path; in a check also -+ 0.98 x 10 V of the main path.
        {"check, second path", csCheck, true, {0.49, -0.49, 0, -9.8, 9.8}, 0.1, 0.002},
        {"check, main path", csCheck, false, {9.8, -9.8, 0}, 0.05, 0.001},
        {"adjustment, second path", csAdjustment, true, {0.49, -0.49, 0}, 0.1, 0.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto module = FRack->NewModule<TCoreBivaneLeaf>(0);
        // The step must be set before the builders run: a second-path test gets its two extra
        // main-path points in a check, five points in all, but only three in an adjustment.
        module->SetCalibrationStep(c.Step);
        EXPECT_DOUBLE_EQ(module->GetCoreRange(0, c.Bivane), c.Bivane ? 0.5 : 10.0);
        // The plain and the ISO 17025 builder are held to the same references, limits and range
        // text, so both go through one loop.
        std::vector<TAnalogMeasurementGroupTest*> built{&module->AddAITest(0, c.Bivane, 10000, 0.98),
                                                        &module->AddISO17025AIDCTest(0, c.Bivane, 10000, 0.98)};
        for (TAnalogMeasurementGroupTest* test : built) {
            const std::vector<double> references = OrbenCoreReferences(*test);
            // A fatal check, because the loop below indexes both vectors with the same counter.
            ASSERT_EQ(references.size(), c.References.size());
            for (std::size_t i = 0; i < references.size(); ++i)
                EXPECT_NEAR(references[i], c.References[i], 1e-12) << i;
            EXPECT_TRUE(test->HasBivane());
            EXPECT_EQ(test->Bivane(), c.Bivane);
            // The text names the nominal range of the record also for the second path, whose full
            // scale is 0.5 V.
            EXPECT_EQ(test->Range(), QStringLiteral("10V"));
            EXPECT_DOUBLE_EQ(test->MeasGroup().RelErr, c.Relative);
            EXPECT_DOUBLE_EQ(test->MeasGroup().AbsErr, c.Absolute);
        }
        // The ADC resolution of the path's full scale: 2.2e6 / 2^24 of it.
        EXPECT_DOUBLE_EQ(built[0]->UncertaintyCalcHelper().ADCResolution(),
                         (c.Bivane ? 0.5 : 10.0) * 2200000.0 / 16777216.0);
    }
}

TEST_F(OrbenCoreModulesTest, HighVoltageReferencesStopAt1000VAndSinglePathOnesAt990V)
{
    // A 2000 V range at 0.98: 1960 V wanted (the low-voltage kinds refuse anything above 200 V).
    Rack(0, {2000.0}, 1);
    auto bivane = FRack->NewModule<TCoreBivaneLeaf>(0);
    // The check step matters for the second-path test further down, which needs the extra
    // main-path points; main-path tests keep three points in this step as well.
    bivane->SetCalibrationStep(csCheck);
    auto single = FRack->NewModule<TCoreHDLeaf>(0);
    const struct {
        const char* Name;
        // The explicit reference return type is needed: without it a lambda would return the test
        // by value, and the different test classes would not fit one table. The test is built only
        // when its case runs.
        std::function<TAnalogMeasurementGroupTest&()> Build;
        double Reference;
    } cases[] = {
        {"Bivane HV", [&]() -> TAnalogMeasurementGroupTest& { return bivane->AddAIHVTest(0, false, 2000, 0.98); }, 1000},
        {"Bivane ISO HV",
         [&]() -> TAnalogMeasurementGroupTest& { return bivane->AddISO17025AIHVDCTest(0, false, 2000, 0.98); }, 1000},
        {"single HV", [&]() -> TAnalogMeasurementGroupTest& { return single->AddAIHVTest(0, 2000, 0.98, 1); }, 990},
        {"single ISO HV",
         [&]() -> TAnalogMeasurementGroupTest& { return single->AddISO17025AIHVDCTest(0, 2000, 0.98, 1); }, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAnalogMeasurementGroupTest& test = c.Build();
        const std::vector<double> references = OrbenCoreReferences(test);
        ASSERT_EQ(references.size(), 3u);
        // The 990 V limit holds for the single-path AddAIHVTest only; the ISO 17025 test of the
        // same module is expected at 1000 V, like the two-path tests.
        EXPECT_NEAR(references[0], c.Reference, 1e-9);
    }
    // The second path of a Bivane HV test caps the low-gain points too (2000 V range, gain 1).
    TAIHVTest& hv = bivane->AddAIHVTest(0, true, 2000, 0.98);
    // With gain 1 both paths want 2000 x 0.98 = 1960 V, so the first pair and the two main-path
    // points are all cut to 1000 V. Exact comparison works because the cap itself is the result.
    EXPECT_EQ(OrbenCoreReferences(hv), (std::vector<double>{1000, -1000, 0, -1000, 1000}));
    // Single-path tests carry their channel and no second path.
    TAITest& ai = single->AddAITest(0, 2000, 0.05, 1);
    // The 2000 in the call is the sample rate; the reference comes from the 2000 V range, 2000 x
    // 0.05 = 100 V, and stays below the limit of the low-voltage tests.
    EXPECT_NEAR(OrbenCoreReferences(ai).front(), 100, 1e-9);
    EXPECT_EQ(ai.ModuleChIndex(), 1);
    EXPECT_FALSE(ai.HasBivane());
}

TEST_F(OrbenCoreModulesTest, RangeIndexComparesTheMainPath)
{
    // The second-path full scales are 0.5 V and 0.05 V, values that do not occur among the
    // main-path ranges, so a lookup on the wrong path cannot succeed by chance.
    Rack(0, {10.0, 1.0}, 20);
    auto module = FRack->NewModule<TCoreBivaneLeaf>(0);
    EXPECT_EQ(module->GetRangeIndex(10.0), 0);
    EXPECT_EQ(module->GetRangeIndex(1.0), 1);
    // Written as try and catch instead of EXPECT_THROW because the message text is checked too;
    // ADD_FAILURE is reached only if the lookup returns.
    try {
        module->GetRangeIndex(0.5); // the second path's full scale of range 0
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Range does not exist: 0.5"));
    }
    // The record names two ranges, so index 15 lies past them and must raise a range error rather
    // than return a number.
    EXPECT_THROW(module->GetCoreRange(15, false), core::ERangeError);

    TCoreBivaneLeaf unattached(nullptr);
    // Without an amplifier the lookups answer with defaults instead of throwing: 3.0 V maps to
    // index 0 and the full scale is 0. Plans can thus be built with no device present.
    EXPECT_EQ(unattached.GetRangeIndex(3.0), 0);
    EXPECT_DOUBLE_EQ(unattached.GetCoreRange(0, true), 0.0);
}

TEST_F(OrbenCoreModulesTest, HighSpeedAnalogInputTestsEndOnLP100kHzAndHPOff)
{
    TCoreHSLeaf module(nullptr);
    // The plan asks for LP 0, which is \"LP Off\", and HP 2, which is not in the one-entry HP
    // list. These are set after each builder returns, so the expected filters can only come from a
    // later step of the preparation.
    module.Plan = [&module] {
        module.AddAITest(0, 600000, 0.5, 0).WithLPFilter(0).WithHPFilter(2);
        module.AddAIHVTest(0, 600000, 0.5, 0).WithLPFilter(0).WithHPFilter(2);
        module.AddISO17025AIDCTest(0, 600000, 0.5, 0).WithLPFilter(0).WithHPFilter(2);
        module.AddISO17025AIHVDCTest(0, 600000, 0.5, 0).WithLPFilter(0).WithHPFilter(2);
        // This builder takes the HP index before the LP index, so 2, 0 means the same filters as
        // in the calls above.
        module.AddNoiseFloorTest(0, 1000000, 2, 0);
    };
    // Runs the leaf's PrepareAdjustment and with it the plan; calling the plan directly would
    // leave out the step that replaces the filters.
    module.PrepareModule(csAdjustment);
    ASSERT_EQ(module.Tests().size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A cast to a reference throws std::bad_cast on a test of another kind, so a wrong order
        // in the list fails the test at once.
        const auto& test = dynamic_cast<const TSRRangeTest&>(*module.Tests()[i]);
        // Compares names through the module's own lists rather than fixed indices; here they are
        // LP index 1 and HP index 0.
        EXPECT_EQ(module.LPFilters().at(test.LPFilterIndex()), QStringLiteral("LP 100kHz"));
        EXPECT_EQ(module.HPFilters().at(test.HPFilterIndex()), QStringLiteral("HP Off"));
    }
    const auto& noise = dynamic_cast<const TNoiseFloorTest&>(*module.Tests()[4]);
    EXPECT_EQ(noise.LPFilterIndex(), 0) << "other kinds keep their filters";
    EXPECT_EQ(noise.HPFilterIndex(), 2);
}

TEST_F(OrbenCoreModulesTest, HighDensitySlotsUseTwoBoardChannels)
{
    const struct {
        std::int32_t Slot;
        std::vector<std::int32_t> BoardChannels;
    } cases[] = {{0, {0, 1}}, {3, {6, 7}}, {4, {0, 1}}, {7, {6, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Slot);
        TCoreHDLeaf module(nullptr);
        // The slot and the channel offset must be set before InitModuleChannels, which builds the
        // channels from them.
        module.SetModuleIndex(c.Slot);
        module.ChannelOffsets().SetAICount(5);
        module.InitModuleChannels();
        ASSERT_EQ(module.ModuleChannels().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const TModuleChannel& channel = *module.ModuleChannels()[i];
            EXPECT_EQ(channel.ChannelType(), mctAI);
            EXPECT_EQ(channel.ChannelIndex(), static_cast<std::int32_t>(i));
            // Both channels carry the same offset, the AI count of 5 set beforehand; they differ
            // in channel index and board channel.
            EXPECT_EQ(channel.ChannelOffset(), 5);
            EXPECT_EQ(channel.TestBoardChIdx(), c.BoardChannels[i]);
            // The amplifier index is the slot itself and is not folded: slot 7 uses board channels
            // 6 and 7 but amplifier 7.
            EXPECT_EQ(channel.AmplIndex(), c.Slot);
        }
    }
}

TEST_F(OrbenCoreModulesTest, GainOverSampleRateCheckAndSweeps)
{
    const std::vector<std::int32_t> rates = OrbenCoreExpectedSRRates();
    ASSERT_EQ(rates.size(), 38u);

    TCoreBivaneLeaf bivane(nullptr);
    bivane.PrepareSRCheck();
    const auto bivaneTests = OrbenCoreTestsOf<TAITest>(bivane);
    // The total and the number of TAITest objects are both checked, so an additional test of
    // another kind would be noticed.
    ASSERT_EQ(bivane.Tests().size(), 38u);
    ASSERT_EQ(bivaneTests.size(), 38u);
    for (std::size_t i = 0; i < rates.size(); ++i) {
        EXPECT_EQ(bivaneTests[i]->SampleRate(), rates[i]) << i;
        EXPECT_EQ(bivaneTests[i]->RangeIndex(), 0);
        EXPECT_FALSE(bivaneTests[i]->Bivane());
    }

    TCoreHDLeaf hd(nullptr);
    hd.PrepareSRCheck();
    const auto hdTests = OrbenCoreTestsOf<TAITest>(hd);
    ASSERT_EQ(hd.Tests().size(), 76u);
    ASSERT_EQ(hdTests.size(), 76u);
    for (std::size_t i = 0; i < hdTests.size(); ++i) {
        // The channel is the outer loop: tests 0 to 37 are channel 0 and 38 to 75 are channel 1.
        // Test 38 is therefore 100 S/s again, with 38 / 38 = 1 as channel.
        EXPECT_EQ(hdTests[i]->SampleRate(), rates[i % 38]) << i;
        EXPECT_EQ(hdTests[i]->ModuleChIndex(), static_cast<std::int32_t>(i / 38)) << i;
    }

    // Sweeps: every 10 S/s from 100 up to 200000 (two-path) or 20000 (single-path).
    TCoreBivaneLeaf bivaneSweep(nullptr);
    bivaneSweep.AddNoiseFloorSweep(0, true);
    TCoreHSLeaf hs(nullptr);
    hs.AddNoiseFloorSweep(0, 1);
    TCoreHDLeaf hdSweep(nullptr);
    hdSweep.AddNoiseFloorSweep(0, 1);
    const struct {
        const char* Name;
        const TDeviceModule& Module;
        std::int32_t LastRate;
    } sweeps[] = {{"Bivane", bivaneSweep, 200000}, {"HS", hs, 20000}, {"HD", hdSweep, 20000}};
    for (const auto& s : sweeps) {
        SCOPED_TRACE(s.Name);
        const auto tests = OrbenCoreTestsOf<TNoiseFloorTest>(s.Module);
        // Both ends are included: (20000 - 100) / 10 + 1 = 1991 tests on a single path. The check
        // is fatal because front, back and index 1 are read next.
        ASSERT_EQ(tests.size(), static_cast<std::size_t>((s.LastRate - 100) / 10 + 1));
        ASSERT_EQ(tests.size(), s.Module.Tests().size());
        EXPECT_EQ(tests.front()->SampleRate(), 100);
        EXPECT_EQ(tests[1]->SampleRate(), 110);
        EXPECT_EQ(tests.back()->SampleRate(), s.LastRate);
        // The limits are compared at the two ends only, as a sweep holds thousands of tests.
        for (const TNoiseFloorTest* test : {tests.front(), tests.back()}) {
            // The sweep uses a fixed 100 and 4; the leaves would have given values around 80 or 90
            // with a maximum error of 1 or 2, so their limits are not asked here.
            EXPECT_DOUBLE_EQ(test->TypicalNoiseFloor, 100);
            EXPECT_DOUBLE_EQ(test->MaxErr, 4);
        }
    }
    EXPECT_EQ(OrbenCoreTestsOf<TNoiseFloorTest>(bivaneSweep).back()->Bivane(), true);
    // The literal count, (200000 - 100) / 10 + 1, guards the formula in the loop above.
    EXPECT_EQ(OrbenCoreTestsOf<TNoiseFloorTest>(bivaneSweep).size(), 19991u);
    // The second argument of the sweep differs by kind: the LP filter for the high-speed module,
    // the channel for the high-density one and the path flag for the two-path one.
    EXPECT_EQ(OrbenCoreTestsOf<TNoiseFloorTest>(hs).back()->LPFilterIndex(), 1);
    EXPECT_EQ(OrbenCoreTestsOf<TNoiseFloorTest>(hdSweep).back()->ModuleChIndex(), 1);
}

TEST_F(OrbenCoreModulesTest, NoiseFloorTestsAskTheirLimitsByRatePositionOrFilter)
{
    TCoreBivaneLeaf bivane(nullptr);
    TCoreHDLeaf hd(nullptr);
    TCoreHSLeaf hs(nullptr);
    // The typical value reveals the index the leaf was asked with. 100000 S/s is position 3 and
    // gives 83 on the HD leaf; 200000 is a valid AI rate of the two-path module but not a
    // noise-floor rate, so it gives 90 - 1 = 89. LP 5 is past the filter list: the description
    // becomes \"Unknown\", yet the limit is still asked with 5.
    const struct {
        const char* Name;
        std::function<TNoiseFloorTest&()> Build;
        double Typical;
        QString Description;
    } cases[] = {
        {"Bivane 50000", [&]() -> TNoiseFloorTest& { return bivane.AddNoiseFloorTest(0, true, 50000); }, 92, {}},
        {"Bivane not listed", [&]() -> TNoiseFloorTest& { return bivane.AddNoiseFloorTest(0, false, 200000); }, 89, {}},
        {"HD 100000", [&]() -> TNoiseFloorTest& { return hd.AddNoiseFloorTest(0, 100000); }, 83, {}},
        {"HD not listed", [&]() -> TNoiseFloorTest& { return hd.AddNoiseFloorTest(0, 333); }, 79, {}},
        {"HS LP 1", [&]() -> TNoiseFloorTest& { return hs.AddNoiseFloorTest(0, 1000000, 0, 1); }, 81,
         QStringLiteral("LP 100kHz")},
        {"HS LP 5", [&]() -> TNoiseFloorTest& { return hs.AddNoiseFloorTest(0, 1000000, 0, 5); }, 85,
         QStringLiteral("Unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TNoiseFloorTest& test = c.Build();
        EXPECT_DOUBLE_EQ(test.TypicalNoiseFloor, c.Typical);
        EXPECT_EQ(test.ReportDescription(), c.Description);
        // The column title is compared only where a description exists, that is for the high-speed
        // cases.
        if (!c.Description.isEmpty()) {
            EXPECT_EQ(test.ReportDescriptionColName(), QStringLiteral("Filter"));
        }
    }
}

TEST_F(OrbenCoreModulesTest, HighPassTestsCarryTheCoreSpecifications)
{
    Rack(0, {10.0}, 20);
    auto bivane = FRack->NewModule<TCoreBivaneLeaf>(0);
    TCoreHSLeaf hs(nullptr);
    TCoreHDLeaf hd(nullptr);
    // Decay delay: 2500 / (2 pi f) ms, at most 15000.
    const struct {
        const char* Name;
        std::function<THPFilterTest&()> Build;
        // The noise floor uses position 1 also in the HD case, which passes 2000 S/s, itself
        // position 0: 80 + 1 = 81, as for the module's main rate of 10000. The range is 0 for the
        // HS and HD modules because they have no amplifier.
        double NoiseFloor, Range, Relative, Absolute;
        std::int32_t DecayDelay;
        // For the same two-path module 0 is expected at 1 Hz and about 1.31 at 10 Hz, so the
        // resolution depends on the filter frequency and not on the range alone.
        double ADCResolution;
    } cases[] = {
        {"Bivane 1 Hz", [&]() -> THPFilterTest& { return bivane->AddHPFilterTest(1, 0, 10000, 1, 7, 0.1, 0); }, 91, 10,
         0.05, 0.001, 398, 0},
        {"Bivane 10 Hz", [&]() -> THPFilterTest& { return bivane->AddHPFilterTest(10, 0, 10000, 1, 7, 0.1, 0); }, 91,
         10, 0.05, 0.001, 40, 10 * 2200000.0 / 16777216.0},
        {"HS 0.01 Hz", [&]() -> THPFilterTest& { return hs.AddHPFilterTest(0.01, 0, 600000, 1, 7, 0.1, 0); }, 81, 0,
         0.02, 0.0005, 15000, 0},
        {"HD 0.1 Hz", [&]() -> THPFilterTest& { return hd.AddHPFilterTest(0.1, 0, 2000, 1, 7, 0.1, 1); }, 81, 0, 0.02,
         0.0005, 3979, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const THPFilterTest& test = c.Build();
        EXPECT_DOUBLE_EQ(test.NoiseFloorSpecificationTypical(), c.NoiseFloor);
        EXPECT_DOUBLE_EQ(test.TimeAccuracySpecificationTypical(), 20);
        EXPECT_DOUBLE_EQ(test.AIRangeSpecification(), c.Range);
        EXPECT_DOUBLE_EQ(test.RelativeAIErrorSpecification(), c.Relative);
        EXPECT_DOUBLE_EQ(test.AbsoluteAIErrorSpecification(), c.Absolute);
        EXPECT_EQ(test.ResetHPFilterIndex(), 0);
        EXPECT_EQ(test.DecayDelayTime(), c.DecayDelay);
        // Recomputes the delay from the test's own frequency: 1 Hz gives 397.9, rounded to 398,
        // and 0.01 Hz gives about 39789, cut to 15000. The cast is needed because std::min wants
        // two arguments of one type and std::lround returns long.
        EXPECT_EQ(test.DecayDelayTime(), std::min(15000, static_cast<int>(std::lround(2500 / (2 * M_PI * test.FilterFrequency())))));
        EXPECT_DOUBLE_EQ(test.UncertaintyCalcHelper().ADCResolution(), c.ADCResolution);
    }
}

TEST_F(OrbenCoreModulesTest, HighDensitySecondChannelStatus)
{
    // Changes the record of slot 0; the call is needed here for the rack itself, whose slot 2
    // holds the two-channel amplifier.
    Rack(0, {10.0}, 1);
    amplifiers::TKVAmplModule* bus = FRack->AmplBus();
    ASSERT_NE(bus, nullptr);
    // Must be fatal, since index 5 is read below.
    ASSERT_GE(bus->AmplList().size(), 6u);
    auto slot2 = FRack->NewModule<TCoreHDLeaf>(2);
    // The full list is indexed by two entries per slot, so the second channel of slot 2 is at 2 x
    // 2 + 1 = 5. Comparing pointers shows that the module returns the bus's own object and not a
    // copy.
    EXPECT_EQ(slot2->GetHDAmplStatus(), bus->AmplList()[5].get());
    EXPECT_EQ(slot2->GetHDAmplStatus()->SubChannelIndex(), 1);
    TCoreHDLeaf unattached(nullptr);
    EXPECT_EQ(unattached.GetHDAmplStatus(), nullptr);
}

TEST_F(OrbenCoreModulesTest, ChargeBuildersTakeTheRecordsFilters)
{
    Rack(0, {10.0}, 20);
    // The filters are written before the modules are made, so they are in place when the builders
    // look them up.
    devices::TKVAmplStatusStruc& record = *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr();
    record.CHGNrHPFilters = 2;
    record.CHGHPFilterRanges[0] = 100;  // 0.1 Hz
    record.CHGHPFilterRanges[1] = 4000; // 4 Hz
    auto bivane = FRack->NewModule<TCoreBivaneLeaf>(0);

    TChargeHPFilterTest& filter = bivane->AddChargeHPFilterTest(4, 10000, 0, QStringLiteral("10pC"), true, 0.2);
    // The index is found by frequency: 4 Hz is stored as 4000 in the record's second entry, hence
    // index 1.
    EXPECT_EQ(filter.HPFilterIndex(), 1);
    EXPECT_EQ(filter.LPFilterIndex(), 0);
    EXPECT_DOUBLE_EQ(filter.ExpectedFrequency(), 4);
    // The last argument is a fraction of the frequency: 0.2 x 4 Hz = 0.8 Hz.
    EXPECT_DOUBLE_EQ(filter.MaxError(), 0.8);
    EXPECT_DOUBLE_EQ(filter.InputVoltage(), 7);
    EXPECT_EQ(filter.TestBoardMode(), instruments::tbmAI);
    EXPECT_EQ(filter.DecayDelayTime(), 99) << "2500 / (2 pi 4 Hz)";
    EXPECT_TRUE(filter.HasBivane());
    EXPECT_TRUE(filter.Bivane());

    // The rise time is 1000 divided by the filter frequency: 0.1 Hz gives 10000 and 4 Hz gives
    // 250. The description is built from the same record entry.
    const struct {
        std::int32_t HPIndex;
        std::int32_t RiseTime;
        QString Description;
    } offsets[] = {{0, 10000, QStringLiteral("HP 0.1Hz")}, {1, 250, QStringLiteral("HP 4Hz")}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.HPIndex);
        TChargeOffsetTest& offset = bivane->AddChargeOffsetTest(0, QStringLiteral("10pC"), false, 0, c.HPIndex, 0.5);
        EXPECT_EQ(offset.RiseTime(), c.RiseTime);
        EXPECT_EQ(offset.ReportDescription(), c.Description);
        EXPECT_TRUE(offset.HasBivane());
        EXPECT_FALSE(offset.Bivane());
    }
    EXPECT_TRUE(bivane->AddChargeTest(0, QStringLiteral("10pC"), true, 1, 100).Bivane());
    EXPECT_TRUE(bivane->AddChargeInjectionTest(0, QStringLiteral("10pC"), true).HasBivane());

    // The single-path overrides: the engine's tests, not marked as two-path ones.
    auto single = FRack->NewModule<TCoreHDLeaf>(0);
    TChargeHPFilterTest& singleFilter = single->AddChargeHPFilterTest(4, 10000, 0, QStringLiteral("10pC"));
    // The single-path builder picks LP filter 1 where the two-path one picks 0; the HP index comes
    // from the same record and is 1 in both.
    EXPECT_EQ(singleFilter.LPFilterIndex(), 1);
    EXPECT_EQ(singleFilter.HPFilterIndex(), 1);
    EXPECT_FALSE(singleFilter.HasBivane());
    EXPECT_FALSE(single->AddChargeTest(0, QStringLiteral("10pC"), 1, 100).HasBivane());
    EXPECT_FALSE(single->AddChargeInjectionTest(0, QStringLiteral("10pC")).HasBivane());
    EXPECT_EQ(single->AddChargeOffsetTest(0, QStringLiteral("10pC"), 0, 1, 0.5).RiseTime(), 250);
}

TEST_F(OrbenCoreModulesTest, ACBuildersTakeTheLeafsToleranceAndTypicalValue)
{
    Rack(0, {10.0}, 20);
    auto module = FRack->NewModule<TCoreBivaneLeaf>(0);
    // The frequency is the fourth argument, after the sample rate: 1000 Hz gives the leaf's
    // relative tolerance of 1000 / 1000 = 1.0, and the 500 Hz of the next call gives 0.5.
    TAIACTest& ac = module->AddAIACTest(0, true, 10000, 1000, 2.0);
    TPolarizationVoltageCheckTest& polarization = module->AddPolarizationVoltageCheckTest(0, false, 10000, 500, 4.0);
    const struct {
        const char* Name;
        const TAIACTest& Test;
        bool Bivane;
        std::int32_t Frequency;
        // The two kinds treat the absolute limit differently: the AC test has 0, the polarization
        // check 0.3, the same number as its dB tolerance.
        double Amplitude, Relative, Absolute;
    } cases[] = {
        {"AC", ac, true, 1000, 2.0, 1.0, 0.0},
        {"polarization", polarization, false, 500, 4.0, 0.5, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Test.Frequency, c.Frequency);
        EXPECT_EQ(c.Test.Bivane(), c.Bivane);
        EXPECT_DOUBLE_EQ(c.Test.MeasGroup().RelErr, c.Relative);
        EXPECT_DOUBLE_EQ(c.Test.MeasGroup().AbsErr, c.Absolute);
        EXPECT_DOUBLE_EQ(c.Test.RelErrIndB, 0.3);
        // Fatal because the point is read by index below; an AC test has a single point, with no
        // negative or zero reference.
        ASSERT_EQ(c.Test.MeasGroup().SingleMeasurements.size(), 1u);
        EXPECT_DOUBLE_EQ(c.Test.MeasGroup().SingleMeasurements[0].Reference, c.Amplitude);
        EXPECT_DOUBLE_EQ(c.Test.MeasGroup().SingleMeasurements[0].TypicalValue, c.Amplitude * 0.9);
        EXPECT_DOUBLE_EQ(c.Test.UncertaintyCalcHelper().ADCResolution(),
                         (c.Bivane ? 0.5 : 10.0) * 2200000.0 / 16777216.0);
    }
    TPolarizationVoltageAdjustTest& adjust = module->AddPolarizationVoltageAdjustTest(24, 0);
    EXPECT_DOUBLE_EQ(adjust.Reference, 24);
    // The adjustment carries a relative error of 1 and an absolute one of 0, neither taken from
    // the leaf's range limits of 0.05 and 0.001.
    EXPECT_DOUBLE_EQ(adjust.RelErr, 1);
    EXPECT_DOUBLE_EQ(adjust.AbsErr, 0);
}

} // namespace
} // namespace velmora::families::usb
