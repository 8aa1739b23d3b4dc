// The high-current network device and its current-transducer modules: which device and modules the
// chain builds for a network unit by sub type, calibration mode and transducer names; the plans of
// the three transducer sizes; one test's steps on a bench of fakes (supply, bridge, reference
// multimeter, channel), in the order the instruments see them; and the write-back into the record
// the station's network device keeps.
#include "OrbenVovStation.h"

#include "families/network/HighCurrentRTTestDeviceUnit.h"
#include "families/network/HighCurrentTestDeviceFactoryUnit.h"
#include "families/network/OrbenVovMotherboard.h"
#include "families/network/OrbenVovVoltageModules.h"
#include "families/network/PelmirXTestDevice.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "instruments/generators/SimulatedSignalGenerator.h"
#include "instruments/multimeters/SimulatedMultimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/HighCurrentTestUnit.h"
#include "procedure/TestDeviceFactoryUnit.h"

#include <QStringList>

#include <cmath>
#include <deque>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

// 14.11.2023, a valid adjustment date.
constexpr std::int64_t HCAdjusted = 1700000000;

// ---- the chain

struct TNetworkModuleSpec {
    // Only the first dot-separated field is read by the fixture, to decide whether the slot gets a
    // record; the whole string is passed on as the slot's id.
    const char* Id; // "type.hw.fw.connector"
    const char* Name;
};

// Starts a simulated station unit with chosen modules and keeps both network factories installed,
// so each row of the test goes through the same factory chain.
class HighCurrentFactory : public OrbenVovStationFixture {
protected:
    // The list of factories is reached through static calls and so outlives a fixture. It is
    // emptied before the two installs, so that what an earlier test installed cannot answer for
    // this one.
    void SetUp() override
    {
        OrbenVovStationFixture::SetUp();
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        InstallKVRTTestDeviceFactory();
        InstallHighCurrentRTTestDeviceFactory();
    }
    // Undoes SetUp in reverse: the factories go first, then the station underneath them.
    void TearDown() override
    {
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        OrbenVovStationFixture::TearDown();
    }
    // The unit with the modules (a type without a record class keeps no record) and, when
    // AVariableTriggers, the counter inputs of variable trigger levels.
    void Start(std::int32_t ASubType, const std::vector<TNetworkModuleSpec>& AModules, bool AVariableTriggers = false)
    {
        // One slot per module spec, in the same order; the naming step below relies on that when
        // it uses one index for both lists.
        std::vector<TSlot> slots;
        for (const TNetworkModuleSpec& spec : AModules) {
            const int type = QString::fromLatin1(spec.Id).section(QLatin1Char('.'), 0, 0).toInt();
            // The created record is used just as a yes or no: a type with a record class gets
            // fresh bytes, any other type an empty array.
            slots.push_back({QString::fromLatin1(spec.Id),
                             velmora::network::CreateCalibrationRecord(type) ? FreshRecord(type) : QByteArray()});
        }
        // A slot carries no name, so the names are put into the device model through this
        // callback. They matter to the result: the size of a transducer is taken from a name such
        // as "DCCT-500".
        StartUnit(slots, ASubType, QStringLiteral("2023.4.1.7"), [&](TStationNetworkDeviceModel& AModel) {
            for (std::size_t i = 0; i < AModules.size(); ++i)
                AModel.Modules[i].Name = QString::fromLatin1(AModules[i].Name);
        });
        if (AVariableTriggers) {
            // The tool value is changed after the unit has started, so the unit connects once
            // more, and the next check makes sure that its properties now report variable
            // triggers.
            FDevice->Device().SetToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_supported"), "1");
            ASSERT_TRUE(FUnit->Connect());
            ASSERT_TRUE(FUnit->Properties().HasVariableTriggers());
        }
    }
};

// Both network factories in the chain: the calibration mode chooses the factory, the sub type the
// device, the module types (and a transducer's name) the modules and their labels.
TEST_F(HighCurrentFactory, TheCalibrationModeSubTypeAndTransducerNamesChooseDeviceAndModules)
{
    // The high-current device is also a TOrbenVovTestDevice, so kVov and kHighCurrent share one of
    // the casts checked below and differ in the other.
    enum TKind { kVov, kHighCurrent, kRack };
    // Each row is a station setup with either the error text or the device expected. Rows that
    // expect an error leave out the fields after Error and get their defaults. Classes and Labels
    // are read with one index, so a row that builds a device needs equally many of both.
    const struct {
        const char* Name;
        std::int32_t SubType;
        core::TCalibrationMode Mode;
        bool ISO17025;
        std::vector<TNetworkModuleSpec> Modules;
        const char* Error;                // nullptr: built
        TKind Kind = kVov;                // the device built
        std::vector<const char*> Classes = {}; // the modules' classes in list order
        // The module index is the slot's position, not the place in the device's list: in the rack
        // row type 210 yields no module, so the second module built still has index 2. Modules
        // that belong to no slot, the motherboard and the variable triggers, have -1. Where the
        // short label is a number it is the slot index plus one, as in "3/Module 3/2".
        std::vector<const char*> Labels = {};  // "<short>/<long>/<module index>"
        bool VariableTriggers = false;
    } cases[] = {
        {"powered system, standard mode", 1, core::cmStandard, false, {{"36.0.1.0", "HV"}, {"37.0.1.0", "DCCT-1000"}},
         nullptr, kVov, {"motherboard", "powered HV"}, {"M/Motherboard/-1", "1/Module 1/0"}},
        {"variable triggers stand second; a plain system's plain HV module", 0, core::cmStandard, false,
         {{"36.0.1.0", "HV"}, {"99.0.0.0", "unknown"}, {"43.0.1.0", "CHG"}}, nullptr, kVov,
         {"motherboard", "TOrbenVovVariableTriggerTestModule", "TOrbenVovHVModule", "TOrbenVovCHGModule"},
         {"M/Motherboard/-1", "VTC/Variable triggers/-1", "1/Module 1/0", "3/Module 3/2"}, true},
        {"another sub type at standard mode", 3, core::cmStandard, false, {{"35.0.1.0", "LV"}}, "Unsupported device."},
        {"ISO 17025 on the powered system: its HV module offers none", 1, core::cmStandard, true,
         {{"36.0.1.0", "HV"}}, "ISO 17025 calibration not supported."},
        {"a rack: no object for type 210", 106, core::cmStandard, false,
         {{"207.0.1.0", "ACC6"}, {"210.0.1.0", "X210"}, {"211.0.1.0", "UNI4"}}, nullptr, kRack,
         {"TTavrenXACC6TestModule", "TPelmirXUNI4TestModule"}, {"ACC/6xACC/0", "UNI/4xUNI/2"}},
        {"powered system, high-current mode", 1, core::cmHighCurrent, false,
         {{"36.0.1.0", "HV"}, {"37.0.1.0", "DCCT-1000"}}, nullptr, kHighCurrent, {"TOrbenVovPwrDCCT1000ATestModule"},
         {"2/Module 2/1"}},
        {"a 500 A transducer", 1, core::cmHighCurrent, false, {{"37.0.1.0", "DCCT-500"}}, nullptr, kHighCurrent,
         {"TOrbenVovPwrDCCT500ATestModule"}, {"1/Module 1/0"}},
        {"2500 is a 250 A transducer", 1, core::cmHighCurrent, false, {{"37.0.1.0", "DCCT-2500"}}, nullptr, kHighCurrent,
         {"TOrbenVovPwrDCCT250ATestModule"}, {"1/Module 1/0"}},
        {"no transducers", 1, core::cmHighCurrent, false, {{"35.0.1.0", "LV"}}, nullptr, kHighCurrent, {}, {}},
        {"a transducer without a size", 1, core::cmHighCurrent, false, {{"37.0.1.0", "DCCT"}}, "Device not supported."},
        {"another sub type at high current", 0, core::cmHighCurrent, false, {{"37.0.1.0", "DCCT-1000"}},
         "Unsupported device."},
        {"ISO 17025 at high current", 1, core::cmHighCurrent, true, {{"37.0.1.0", "DCCT"}},
         "ISO 17025 calibration not supported."},
    };
    // The calibration mode is the internal mode's setting.
    FOptions.SetInternalModeEnabled(true);
    // Each row starts its own unit and drops it at the end; the options object is shared, so the
    // mode and both ISO 17025 settings are written anew for each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetCalibrationMode(c.Mode);
        // Reads the mode back, so that a setting which did not take effect ends the test here and
        // does not appear later as a wrong device.
        ASSERT_EQ(FOptions.CalibrationMode(), c.Mode);
        // The ISO 17025 choice is held in two places, the option and the Enabled field of its
        // settings; both get the row's value so that they agree.
        FOptions.SetISO17025CalibrationEnabled(c.ISO17025);
        FOptions.ISO17025Calibration().Enabled = c.ISO17025;
        Start(c.SubType, c.Modules, c.VariableTriggers);
        if (c.Error != nullptr) {
            // Only core::Exception is caught, and its message must match in full. A build that
            // succeeds reaches ADD_FAILURE and fails the row.
            try {
                TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
                ADD_FAILURE() << "built";
            } catch (const core::Exception& AError) {
                EXPECT_EQ(AError.Message(), QString::fromLatin1(c.Error));
            }
        } else {
            std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
            ASSERT_NE(device, nullptr);
            // True for the plain and the high-current device, as the second derives from the same
            // class; only the rack device must fail this cast.
            EXPECT_EQ(dynamic_cast<TOrbenVovTestDevice*>(device.get()) != nullptr, c.Kind != kRack);
            EXPECT_EQ(dynamic_cast<THighCurrentRTTestDevice*>(device.get()) != nullptr, c.Kind == kHighCurrent);
            EXPECT_EQ(dynamic_cast<TPelmirXTestDevice*>(device.get()) != nullptr, c.Kind == kRack);
            // Stops before the loop if the counts differ, since the loop indexes the device's
            // modules by the expected list. For the row without transducers both are empty and the
            // loop does nothing.
            ASSERT_EQ(device->Modules().size(), c.Classes.size());
            for (std::size_t i = 0; i < c.Classes.size(); ++i) {
                const TDeviceModule* module = device->Modules()[i].get();
                const QString expected = QString::fromLatin1(c.Classes[i]);
                // Two entries are keywords for a type check by cast, which a derived class would
                // pass as well. The other entries are compared with the exact text of ClassName().
                if (expected == QLatin1String("motherboard"))
                    EXPECT_NE(dynamic_cast<const TOrbenVovMotherboard*>(module), nullptr);
                else if (expected == QLatin1String("powered HV"))
                    EXPECT_NE(dynamic_cast<const TOrbenVovPwrHVModule*>(module), nullptr);
                else
                    EXPECT_EQ(module->ClassName(), expected);
                // Joins the three label parts into one string, for example "2/Module 2/1" for the
                // transducer in the second slot.
                EXPECT_EQ(QStringLiteral("%1/%2/%3").arg(module->ShortIdx(), module->LongIdx()).arg(module->ModuleIndex()),
                          QString::fromLatin1(c.Labels[i]));
            }
        }
        // The test device built on the unit is already gone at the end of its block. The unit is
        // released next and the simulated device it was connected to last, so the following row
        // starts from nothing.
        FUnit.reset();
        FDevice.reset();
    }
}

// ---- plans

class HighCurrentPlans : public ::testing::Test {
protected:
    // Plans need the calibration options but no station. The global pointer refers to this
    // fixture's member, so TearDown must clear it before the member is destroyed.
    void SetUp() override { core::SetCalOptions(&FOptions); }
    void TearDown() override { core::SetCalOptions(nullptr); }
    core::TCalOptions FOptions;
};

std::vector<double> References(const TDeviceModule& AModule)
{
    std::vector<double> references;
    for (const auto& test : AModule.Tests())
        references.push_back(dynamic_cast<const THighCurrentDCTest&>(*test).MeasurementGroup().GetSingleMeasurement(1).SetCurrentReference);
    return references;
}

// Gives the constructors of the three sizes one common function type, so that a table row can hold
// a plain pointer to the one it needs. The modules get a null constructor argument, as the plans
// are examined without a unit.
template <class TModule>
std::unique_ptr<TOrbenVovPwrDCCTTestModule> MakeDCCT()
{
    return std::make_unique<TModule>(nullptr);
}

// The plans run from the largest range to the smallest. In the 250 A module's 50A range the
// adjustment current is 45 A, 90 % of the range, and the check current 49 A, 98 %. The larger
// ranges are not driven that far: the 1000 A module's 2000A range is tested at 1000 A.
TEST_F(HighCurrentPlans, EachTransducerSizeHasItsReferencesTolerancesAndVersions)
{
    const struct {
        const char* Name;
        std::unique_ptr<TOrbenVovPwrDCCTTestModule> (*Make)();
        std::vector<double> Adjustment;
        std::vector<double> Check;
        // In A, one per range. The two ranges named at the end of this test fit 0.05 A plus a
        // twenty-thousandth of the range: 2000 A gives 0.15 and 50 A gives 0.0525.
        std::vector<double> AbsErr;
        const char* CheckVersion;
    } cases[] = {
        {"1000 A", MakeDCCT<TOrbenVovPwrDCCT1000ATestModule>, {1000, 900, 360, 180}, {1000, 980, 392, 196}, {0.15, 0.1, 0.07, 0.06}, "1.1"},
        {"500 A", MakeDCCT<TOrbenVovPwrDCCT500ATestModule>, {900, 450, 180, 90}, {980, 490, 196, 98}, {0.1, 0.075, 0.06, 0.055}, "1.0"},
        {"250 A", MakeDCCT<TOrbenVovPwrDCCT250ATestModule>, {100, 100, 90, 45}, {100, 100, 98, 49}, {0.075, 0.0625, 0.055, 0.0525}, "1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A module is prepared for one run.
        const std::unique_ptr<TOrbenVovPwrDCCTTestModule> adjustment = c.Make();
        // Builds the adjustment's tests; before this call there is no plan to read. The check
        // below gets a module of its own.
        adjustment->PrepareModule(csAdjustment);
        EXPECT_EQ(adjustment->ProcedureVersion(), QStringLiteral("1.0"));
        EXPECT_EQ(References(*adjustment), c.Adjustment);
        for (const auto& test : adjustment->Tests()) {
            const auto& hc = dynamic_cast<const THighCurrentDCTest&>(*test);
            EXPECT_EQ(hc.SampleRate(), 100000);
            EXPECT_EQ(hc.MeasurementGroup().NumOfMeasurements(), 4) << "+0, +I, -0, -I";
        }
        // The check's version is a column of the table, since it differs between sizes, while the
        // adjustment is at 1.0 for all three.
        const std::unique_ptr<TOrbenVovPwrDCCTTestModule> check = c.Make();
        check->PrepareModule(csCheck);
        EXPECT_EQ(check->ProcedureVersion(), QString::fromLatin1(c.CheckVersion));
        EXPECT_EQ(References(*check), c.Check);
        // Must hold before the loop, which indexes the tests up to 3.
        ASSERT_EQ(check->Tests().size(), 4u);
        for (std::size_t r = 0; r < 4; ++r) {
            const auto& hc = dynamic_cast<const THighCurrentDCTest&>(*check->Tests()[r]);
            EXPECT_EQ(hc.SampleRate(), 100000);
            EXPECT_EQ(hc.MeasurementGroup().NumOfMeasurements(), 5) << "the check ends with a negative zero";
            // In contrast to the relative error, which is the same 0.1 for each size and range,
            // the absolute part shrinks with the range.
            EXPECT_NEAR(hc.MeasurementGroup().AbsErr(), c.AbsErr[r], 1e-12);
            EXPECT_DOUBLE_EQ(hc.MeasurementGroup().RelErr(), 0.1);
            // A test's place in the plan is also its range index, and the write-back tests rely on
            // this when they finish "range r" through Tests()[r].
            EXPECT_EQ(hc.Range(), check->GetRangeName(static_cast<std::int32_t>(r)));
        }
    }
    // The range names are available without PrepareModule. Range 0 is the largest and range 3 the
    // smallest.
    EXPECT_EQ(TOrbenVovPwrDCCT1000ATestModule(nullptr).GetRangeName(0), QStringLiteral("2000A"));
    EXPECT_EQ(TOrbenVovPwrDCCT250ATestModule(nullptr).GetRangeName(3), QStringLiteral("50A"));
}

// Passes both kinds of test to the same method: the high-current tests must come back without a
// gain check, the analog input test with a window around the gain of its range.
TEST_F(HighCurrentPlans, OnlyAnalogInputVoltageTestsGetAnExpectedGainWindow)
{
    TOrbenVovPwrDCCT1000ATestModule module(nullptr);
    module.PrepareModule(csAdjustment);
    for (const auto& test : module.Tests()) {
        // The call must accept a high-current test and leave its gain check switched off.
        module.InitAdjustmentGainLimits(*test);
        EXPECT_FALSE(dynamic_cast<const THighCurrentDCTest&>(*test).MeasurementGroup().DoAdjustmentGainCheck());
    }
    // The expected gain of each range, with 0.2 allowed to either side: range 0 accepts 1.12 - 0.2
    // = 0.92 up to 1.12 + 0.2 = 1.32.
    const float gains[] = {1.12f, 1.09f, 1.08f, 1.08f};
    for (std::int32_t r = 0; r < 4; ++r) {
        TAITest ai;
        // The first argument is the range index, which selects the expected gain.
        ai.InitAITest(r, QStringLiteral("x"), 100000, 0.1, 0.01, 1.0, QStringLiteral("V"));
        module.InitAdjustmentGainLimits(ai);
        EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMin, gains[r] - 0.2f);
        EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMax, gains[r] + 0.2f);
    }
}

// ---- one test on a bench of fakes

// What the bench saw, in order.
using TJournal = QStringList;

// Time that moves only when the code under test sleeps. The test therefore runs without real
// delays, and each wait becomes a journal entry between the instrument calls.
class TJournalClock : public core::IClock {
public:
    explicit TJournalClock(TJournal& AJournal) : FJournal(AJournal) {}
    std::int64_t NowMs() override { return FNow; }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        // Advances by at least 1 ms even for a wait of zero, so a loop that polls until a deadline
        // still reaches it. The journal gets the duration as requested, not the corrected one.
        FNow += std::max<std::int64_t>(AMilliseconds, 1);
        FJournal << QStringLiteral("wait %1").arg(AMilliseconds);
    }

private:
    TJournal& FJournal;
    std::int64_t FNow = 1000;
};

// Each of the four calls only leaves a journal entry; the simulated base class is not told, so its
// own state does not follow.
class TJournalSupply : public instruments::TSimulatedSignalGenerator {
public:
    explicit TJournalSupply(TJournal& AJournal) : FJournal(AJournal) {}
    void EnterOperateMode() override { FJournal << QStringLiteral("operate"); }
    void EnterStandbyMode() override { FJournal << QStringLiteral("standby"); }
    // The default number format has six significant digits, so whole values such as 10 and 1000
    // appear in the journal without decimals or exponent.
    void SetVoltage(double AValue) override { FJournal << QStringLiteral("voltage %1").arg(AValue); }
    void SetCurrent(double AValue) override { FJournal << QStringLiteral("current %1").arg(AValue); }

private:
    TJournal& FJournal;
};

// The reference transducer's readings in V, one per point.
class TJournalReference : public instruments::TSimulatedMultimeter {
public:
    explicit TJournalReference(TJournal& AJournal) : FJournal(AJournal) {}
    // Hands out the queued readings one by one and logs each request. An exhausted queue reads 0
    // V, so a surplus reading does not crash but shows as an extra journal entry.
    double GetDCValue() override
    {
        FJournal << QStringLiteral("reference");
        const double value = Readings.empty() ? 0 : Readings.front();
        if (!Readings.empty())
            Readings.pop_front();
        return value;
    }
    std::deque<double> Readings;

private:
    TJournal& FJournal;
};

// Any mode other than high and low is written as off.
QString BridgeName(instruments::THBridgeMode AMode)
{
    return AMode == instruments::hbmHigh ? QStringLiteral("high") : AMode == instruments::hbmLow ? QStringLiteral("low") : QStringLiteral("off");
}

// Keeps the real plan and the real sequence of the 1000 A module and replaces what touches
// hardware: supply, reference, bridge and channel. All fakes write to the same journal, which
// makes the order across instruments visible.
class TBenchDCCTModule : public TOrbenVovPwrDCCT1000ATestModule {
public:
    TBenchDCCTModule(TJournal& AJournal, TJournalSupply& ASupply, TJournalReference& AReference)
        : TOrbenVovPwrDCCT1000ATestModule(nullptr), FJournal(AJournal), FSupply(ASupply), FReference(AReference)
    {
    }
    // Logs while the test is at step 0 and stays silent at later steps, so the channel settings
    // appear once in the journal although a test has several points.
    void PrepareHighCurrentDCTest(THighCurrentDCTest&) override
    {
        if (CurrentTestStep() == 0)
            FJournal << QStringLiteral("channel settings");
    }
    // The transducer's channel reads these currents, one per point.
    std::deque<double> Means;

protected:
    // The same supply object that the bench device returns, so commands from the module and from
    // the device land in one sequence.
    instruments::TSignalGenerator& DCSupply() const override { return FSupply; }
    instruments::TMultimeter& ReferenceMultimeter() const override { return FReference; }
    void SetHBridge(instruments::THBridgeMode AMode) override { FJournal << QStringLiteral("bridge ") + BridgeName(AMode); }
    // Ignores the channel index and takes the next queued mean, with a fixed type A uncertainty of
    // 0.001. It reports success each time, so the path of a failed reading is not exercised here.
    // An empty queue reads 0 A.
    bool ReadChannelMean(std::int32_t, double ASeconds, double& AMean, double& ATypeA) override
    {
        FJournal << QStringLiteral("channel %1 s").arg(ASeconds);
        AMean = Means.empty() ? 0 : Means.front();
        if (!Means.empty())
            Means.pop_front();
        ATypeA = 0.001;
        return true;
    }
    // The same uncertainty at any current, which keeps the test's verdict dependent on the queued
    // readings alone.
    double PointUncertainty(double) const override { return 0.01; }

private:
    TJournal& FJournal;
    TJournalSupply& FSupply;
    TJournalReference& FReference;
};

// The device side of the bench. The module and the device can both switch the bridge and the
// entries look alike; the reset has an entry of its own, distinct from "bridge off".
class TBenchDevice : public THighCurrentRTTestDevice {
public:
    TBenchDevice(TJournal& AJournal, TJournalSupply& ASupply)
        : THighCurrentRTTestDevice(nullptr), FJournal(AJournal), FSupply(ASupply)
    {
    }

protected:
    instruments::TSignalGenerator& DCSupply() const override { return FSupply; }
    void SetHBridge(instruments::THBridgeMode AMode) override { FJournal << QStringLiteral("bridge ") + BridgeName(AMode); }
    void ResetHBridge() override { FJournal << QStringLiteral("bridge reset"); }
    void SetUpAcquisition(std::int32_t ASampleRate) override { FJournal << QStringLiteral("setup mode, %1 S/s").arg(ASampleRate); }
    void StartAcquisition() override { FJournal << QStringLiteral("measure mode"); }

private:
    TJournal& FJournal;
    TJournalSupply& FSupply;
};

class HighCurrentBench : public ::testing::Test {
protected:
    // Options, standard devices and high-current devices are registered as global pointers to this
    // fixture's members.
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        instruments::SetStandardExternalDevices(&FStandard);
        // The reference transducer: 2000 A per A through a 1 ohm shunt, so 0.5 V is 1000 A.
        FHighCurrent.ReferenceNolvo().SetModelType(instruments::TReferenceNolvo::ModelType2000N);
        FHighCurrent.ReferenceNolvo().SetShunt(1.0);
        instruments::SetHighCurrentExternalDevices(&FHighCurrent);
    }
    // Clears the three pointers in reverse order, while the members they refer to still exist.
    void TearDown() override
    {
        instruments::SetHighCurrentExternalDevices(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }

    // Must stay the first member: the clock, the supply and the reference hold references to it,
    // so it has to be constructed before them and destroyed after them.
    TJournal FJournal;
    // Replaces the program's clock for the lifetime of the fixture, so that waits inside the
    // procedure reach the journal.
    core::TScopedClock FClock{std::make_shared<TJournalClock>(FJournal)};
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FStandard;
    instruments::THighCurrentExternalDevices FHighCurrent;
    TJournalSupply FSupply{FJournal};
    TJournalReference FReference{FJournal};
};

// Runs one range through all five points and compares the complete journal. Afterwards it checks
// the values stored per point, above all the sign given to the reference.
TEST_F(HighCurrentBench, APointsStepsFollowTheBridgeThePolarityAndTheZeroPoints)
{
    TBenchDevice device(FJournal, FSupply);
    auto owned = std::make_unique<TBenchDCCTModule>(FJournal, FSupply, FReference);
    // Taken before ownership moves to the device. Moving the pointer does not move the module, so
    // the reference stays valid as long as the device lives.
    TBenchDCCTModule& module = *owned;
    device.AddModule(std::move(owned));
    // Creates the module's tests, so it has to come before they are marked as done below.
    device.PrepareDevice(csCheck);
    // The 2000 A range only: 1000 A at +0, +I, -0, -I, -0.
    for (std::size_t i = 1; i < module.Tests().size(); ++i)
        module.Tests()[i]->SetTestStatus(tsDone);
    // The transducer's own sign at every point is wrong once: the recorded reference keeps the
    // point's polarity.
    FReference.Readings = {0.00001, -0.5, 0.00001, 0.5, -0.00001};
    // At both polarities the channel reads 0.4 A above the reference: 1000.4 against 1000 and
    // -999.6 against -1000. The allowance is 0.1 % of 1000 A plus 0.15 A, that is 1.15 A.
    module.Means = {0.02, 1000.4, -0.02, -999.6, -0.02};
    // Drops whatever preparation has written, so the comparison starts with the test group itself.
    FJournal.clear();
    device.PerformTestGroup(tgHC);
    device.AfterFinishTestGroupModules(tgHC);

    // Common start of each point: the output goes on and gets 10 ms. At a zero point a standby
    // follows directly, so the measurement runs with the output off.
    const QStringList point = {QStringLiteral("operate"), QStringLiteral("wait 10")};
    // Common end of each point: 500 ms of settling, the reference reading, the channel's mean over
    // 0.5 s, then standby. The reference is read before the channel.
    const QStringList measure = {QStringLiteral("wait 500"), QStringLiteral("reference"), QStringLiteral("channel 0.5 s"),
                                 QStringLiteral("standby")};
    QStringList expected;
    // Set-up and the positive zero. Acquisition is configured before it is started, and the supply
    // is in standby before its voltage and current are set. The voltage is set once for the whole
    // test, while the current is set again for each point. Even a zero point has the current set
    // to 1000 A; it is the standby that keeps it from flowing.
    expected << QStringLiteral("setup mode, 100000 S/s") << QStringLiteral("channel settings")
             << QStringLiteral("measure mode") << QStringLiteral("standby") << QStringLiteral("voltage 10")
             << QStringLiteral("current 1000")
             << QStringLiteral("bridge high") << point << QStringLiteral("standby") << measure
             << QStringLiteral("current 0");
    // The point with current at positive polarity: no bridge command, as the bridge is still high,
    // and no standby between the start and the reading.
    expected << QStringLiteral("current 1000") << point << measure << QStringLiteral("current 0");
    // The negative zero. The bridge changes over after the previous point has ended in standby
    // with the current at 0, and before the output goes on again, so polarity is not reversed
    // under load.
    expected << QStringLiteral("current 1000") << QStringLiteral("bridge low") << point << QStringLiteral("standby")
             << measure << QStringLiteral("current 0");
    // The point with current at negative polarity; the bridge stays low.
    expected << QStringLiteral("current 1000") << point << measure << QStringLiteral("current 0");
    // The closing negative zero, which the check has and the adjustment lacks. With the current
    // back at 0 the bridge is reset.
    expected << QStringLiteral("current 1000") << point << QStringLiteral("standby") << measure
             << QStringLiteral("current 0") << QStringLiteral("bridge reset");
    // The last entries leave the bench with the supply in standby and the bridge off.
    expected << QStringLiteral("standby") << QStringLiteral("bridge off");
    // Compares the whole list, so a missing, additional or swapped instrument call fails the test.
    EXPECT_EQ(FJournal, expected);

    const auto& test = dynamic_cast<const THighCurrentDCTest&>(*module.Tests()[0]);
    const THighCurrentMeasurementGroup& group = test.MeasurementGroup();
    const double voltages[] = {0.00001, 0.5, -0.00001, -0.5, -0.00001};
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(group.GetSingleMeasurement(i).VoltageReference, voltages[i]) << i;
    // -0.5 V across 1 ohm is -0.5 A, times 2000 gives -1000 A.
    EXPECT_DOUBLE_EQ(group.GetSingleMeasurement(3).CurrentReference, -1000.0);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass) << "0.4 A off at 1000 A is within 0.1 % + 0.15 A";
}

// ---- the write-back on the station's device

class HighCurrentWriteBack : public OrbenVovStationFixture {
protected:
    // Adds the reference transducer to the station fixture. Its factor of 2000 with a 1 ohm shunt
    // is the one Finish divides by to turn a current into a reference voltage.
    void SetUp() override
    {
        OrbenVovStationFixture::SetUp();
        FHighCurrent.ReferenceNolvo().SetModelType(instruments::TReferenceNolvo::ModelType2000N);
        FHighCurrent.ReferenceNolvo().SetShunt(1.0);
        instruments::SetHighCurrentExternalDevices(&FHighCurrent);
    }
    void TearDown() override
    {
        instruments::SetHighCurrentExternalDevices(nullptr);
        OrbenVovStationFixture::TearDown();
    }
    // Builds the bytes of a stored record whose four ranges all differ from the reset pair of gain
    // 1 and offset 0. A kept range can so be told from a reset one: range 3 holds gain 4.5 and
    // offset 1.0.
    static QByteArray Record(std::int64_t AAdjusted, std::uint8_t AVersion = 2)
    {
        velmora::network::TOrbenVovDCCTTestModuleCalibration record;
        record.ResetCalibrationData();
        record.SetRecordVersion(AVersion);
        record.SetAdjustmentDateSeconds(AAdjusted);
        for (int r = 0; r < 4; ++r)
            record.SetAnalogIn(r, velmora::network::TSingleGainOffset{1.5f + r, 0.25f * (r + 1)});
        // Comes after the last field has been set, as the checksum covers them all.
        record.RecalculateCRC();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(record.SaveToStream(buffer));
        return buffer.data();
    }
    // Finishes the test of range ARange as if read through gain AGain (reading = current / gain)
    // with a zero reading of AZero A; an infinite gain is a channel that reads AZero whatever flows.
    static void Finish(TOrbenVovPwrDCCTTestModule& AModule, std::size_t ARange, double AGain, double AZero)
    {
        auto& test = dynamic_cast<THighCurrentDCTest&>(*AModule.Tests()[ARange]);
        THighCurrentMeasurementGroup& group = test.MeasurementGroup();
        for (std::int32_t i = 0; i < group.NumOfMeasurements(); ++i) {
            // A copy, so the values used for this point do not depend on what FinishMeasurement
            // changes in the group.
            const THighCurrentMeasurement point = group.GetSingleMeasurement(i);
            // A zero point can carry a current setting too, so the flag decides, not the setting.
            const double current = point.IsZeroMeasurement ? 0 : point.SetCurrentReference;
            const double signedCurrent = point.Polarity == epPositive ? current : -current;
            // With gain 1.12 and zero 0.003, +1000 A gives a channel reading of 892.857 + 0.003 =
            // 892.860 A and a reference of 0.5 V. With an infinite gain the quotient is 0 and
            // AZero remains.
            test.FinishMeasurement(i, signedCurrent / AGain + AZero, signedCurrent / 2000, 0.01);
        }
        test.FinishTest(true);
    }
    // Parses stored bytes into a record object. It checks that the bytes can be loaded, not that
    // the checksum is right; that is left to the caller.
    static std::unique_ptr<velmora::network::TOrbenVovDCCTTestModuleCalibration> Load(const QByteArray& ABytes)
    {
        auto record = std::make_unique<velmora::network::TOrbenVovDCCTTestModuleCalibration>();
        QBuffer buffer;
        buffer.setData(ABytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_TRUE(record->LoadFromStream(buffer));
        return record;
    }
    // CRC-32/MPEG-2 (polynomial 0x04C11DB7, start 0xFFFFFFFF, no reflection, no final XOR),
    // computed here bit by bit.
    static std::uint32_t Crc32Mpeg2(const QByteArray& ABytes)
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char byte : ABytes) {
            // The byte is made unsigned first, since a char of 0x80 or more could otherwise be
            // sign-extended over the whole word. It enters at the top because the bits are
            // processed from the highest down.
            crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(byte)) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    }

    instruments::THighCurrentExternalDevices FHighCurrent;
    // Counted in days: day 46096 at 10:00, as 10 / 24 of a day is ten hours.
    const core::TDateTime FNow = 46096.0 + 10.0 / 24;
    // Makes this fixed time the current time while the fixture lives, so the adjustment date
    // written to the record can be predicted.
    core::TScopedNowSource FNowSource{[this] { return FNow; }};
};

// Finishes ranges 0 and 1 with usable readings and range 2 with unusable ones, and leaves range 3
// unfinished. What happens to ranges 2 and 3 depends on the date in the stored record: a valid
// date keeps their pairs, a date of 0 replaces them with gain 1 and offset 0.
TEST_F(HighCurrentWriteBack, FinishedRangesAreStoredAndTheOthersKeptOrResetByTheStoredDate)
{
    const struct {
        const char* Name;
        std::int64_t Adjusted;
        float UntouchedGain;
        float UntouchedOffset;
    } cases[] = {{"valid date", HCAdjusted, 1.5f + 3, 1.0f}, {"never adjusted", 0, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The stored record is of version 2, the helper's default, so the version 1 result below
        // shows that the layout follows the device and not the record that was read.
        StartUnit({{QStringLiteral("37.0.1.0"), Record(c.Adjusted)}}, 1);
        // The device supports the first record version: the record is written in its layout.
        FDevice->Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibrationversion"), "1");
        auto module = Module<TOrbenVovPwrDCCT1000ATestModule>(0);
        // The tests have to exist before Finish can fill them.
        module->PrepareModule(csAdjustment);
        // The constants are chosen so that the calculated pair can be predicted: a gain of 1.12
        // and, from a zero of 0.003, an offset of -3.
        Finish(*module, 0, 1.12, 0.003);
        Finish(*module, 1, 1.09, -0.002);
        // Range 2's channel reads the same at both polarities: no gain, its stored pair stays.
        Finish(*module, 2, INFINITY, 0.001);
        // Reads the stored record, merges in the ranges with a result and writes the whole record
        // back.
        module->AdjustModule();

        const QByteArray stored = StoredRecord(0);
        // Stops the test on a wrong size before the first byte and the last four are accessed.
        ASSERT_EQ(stored.size(), 53) << "version 1 keeps five pairs";
        EXPECT_EQ(static_cast<std::uint8_t>(stored[0]), 1);
        // The checksum covers everything except its own four bytes at the end.
        const std::uint32_t crc = Crc32Mpeg2(stored.left(stored.size() - 4));
        const auto* tail = reinterpret_cast<const std::uint8_t*>(stored.constData() + stored.size() - 4);
        // The four bytes are put together with the lowest first, the order in which the record
        // stores its checksum.
        EXPECT_EQ(crc, std::uint32_t(tail[0]) | std::uint32_t(tail[1]) << 8 | std::uint32_t(tail[2]) << 16 |
                           std::uint32_t(tail[3]) << 24);
        const auto record = Load(stored);
        EXPECT_TRUE(record->StoredCRCValid());
        // The tolerance is one second, expressed in days.
        EXPECT_NEAR(record->GetAdjustmentDate(), FNow, 1.0 / 86400);
        // Gain (ref(-) - ref(+)) / (meas(-) - meas(+)); offset -(zero(+) + zero(-)) / 2 x 1000.
        EXPECT_NEAR(record->GetAnalogIn(0).Gain, 1.12, 1e-5);
        // Both zeros read 0.003, so -(0.003 + 0.003) / 2 x 1000 = -3. The same zero is contained
        // in both readings with current and cancels in their difference, which leaves the gain at
        // 1.12.
        EXPECT_NEAR(record->GetAnalogIn(0).Offset, -3.0, 1e-3);
        EXPECT_NEAR(record->GetAnalogIn(1).Gain, 1.09, 1e-5);
        // The opposite sign: zeros of -0.002 give an offset of +2.
        EXPECT_NEAR(record->GetAnalogIn(1).Offset, 2.0, 1e-3);
        // Range 2 reads 0.001 at both polarities, so the gain's divisor is 0. The record keeps its
        // 3.5, or has 1 if the stored date was 0.
        const float keptGain = c.Adjusted != 0 ? 1.5f + 2 : 1.0f;
        EXPECT_FLOAT_EQ(record->GetAnalogIn(2).Gain, keptGain);
        // Range 3 was not measured: 4.5 and 1.0 are kept with a valid date, 1 and 0 take their
        // place without one.
        EXPECT_FLOAT_EQ(record->GetAnalogIn(3).Gain, c.UntouchedGain);
        EXPECT_FLOAT_EQ(record->GetAnalogIn(3).Offset, c.UntouchedOffset);
        FUnit.reset();
        FDevice.reset();
    }
}

// Both failures must end in an exception and leave the bytes on the device as they were, even
// though range 0 has a good result waiting to be written.
TEST_F(HighCurrentWriteBack, ARecordThatCannotBeReadOrWrittenOrAVersionAbove255FailsTheAdjustment)
{
    const QByteArray before = Record(HCAdjusted);
    const struct {
        const char* Name;
        std::function<void(TSimulatedNetworkDevice&)> Break;
    } cases[] = {
        {"no record on the device",
         [](TSimulatedNetworkDevice& ADevice) { ADevice.Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), QByteArray()); }},
        {"a record version above 255",
         [](TSimulatedNetworkDevice& ADevice) {
             // A record holds its version in one byte, so 300 does not fit; cut to eight bits it
             // would become 44.
             ADevice.Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibrationversion"), "300");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartUnit({{QStringLiteral("37.0.1.0"), before}}, 1);
        // Applied after the unit has started with a valid record, so the fault is met by the
        // adjustment and not by the start.
        c.Break(*FDevice);
        // Taken after the break, because the first case itself replaces the stored record: there
        // the expected content is empty, in the second case it is the original record.
        const QByteArray kept = StoredRecord(0);
        auto module = Module<TOrbenVovPwrDCCT1000ATestModule>(0);
        module->PrepareModule(csAdjustment);
        // One finished range, so the adjustment has a result to store and the failure does not
        // come from an empty test run.
        Finish(*module, 0, 1.12, 0.003);
        EXPECT_THROW(module->AdjustModule(), core::Exception);
        // Byte for byte the same, so nothing was written before the exception.
        EXPECT_EQ(StoredRecord(0), kept);
        FUnit.reset();
        FDevice.reset();
    }
}

} // namespace
} // namespace velmora::families::network::networktests
