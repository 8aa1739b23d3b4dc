// The plans the X-series module classes build from the rack's modules as the station's device
// reports them (capabilities, connector types, the high-isolation flag), the module header of
// the result file and the factory's module objects.
#include "PelmirXStation.h"

#include "core/xml/XMLSetupUnit.h"
#include "families/network/PelmirXModules.h"
#include "families/network/PelmirXTestDevice.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QXmlStreamReader>

#include <set>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

// Builds check and adjustment plans for rack modules and compares the resulting tests with fixed
// counts, references and limits. StartRack puts the simulated device and the unit into FDevice and
// FUnit, a module object is made for a slot index, and its preparation fills the list that
// PelmirXTestsOf then filters by dynamic type. The plan depends on FOptions and on the unit's
// flags, so both have to be set before the module is prepared. Cases that start several racks in a
// loop release FUnit and then FDevice at the end of each pass.
class PelmirXPlans : public PelmirXStationFixture {
protected:
    // The caller owns the returned module, and the module owns its tests, so pointers taken from
    // PelmirXTestsOf are good only while it lives. AIndex counts the rack's slots from 0, in the
    // order given to StartRack.
    template <class TModule>
    std::unique_ptr<TModule> Planned(std::int32_t AIndex, TCalibrationStep AStep)
    {
        auto module = Module<TModule>(AIndex);
        module->PrepareModule(AStep);
        return module;
    }
};

TEST_F(PelmirXPlans, LV16NoiseFloorRatesAndLinearityPlan)
{
    StartRack({{QStringLiteral("203.0.1.0"), PelmirXRecord(203)}});
    auto check = Planned<TPelmirXLV16TestModule>(0, csCheck);
    // A set drops repeats: this checks which rates occur in the plan, not how many tests use them.
    // The counts are checked separately below.
    std::set<std::int32_t> rates;
    for (const TAITest* test : PelmirXTestsOf<TAITest>(*check))
        rates.insert(test->SampleRate());
    EXPECT_EQ(rates, (std::set<std::int32_t>{100, 1000, 10000, 100000}));
    // Per channel: range 0 at four rates, range 1 once at 10000 S/s with 105 dB.
    const auto noise = PelmirXTestsOf<TNoiseFloorTest>(*check);
    // 16 channels with 4 tests on range 0 and 1 on range 1 give 16 x 5 = 80.
    ASSERT_EQ(noise.size(), 16u * 5);
    for (const TNoiseFloorTest* test : noise)
        if (test->RangeIndex() == 1) {
            EXPECT_EQ(test->SampleRate(), 10000);
            EXPECT_DOUBLE_EQ(test->TypicalNoiseFloor, 105);
        }
    EXPECT_EQ(PelmirXTestsOf<TCMRCheckTest>(*check).size(), 16u * 5);

    // The option is changed before a second module object is made. That one is planned under the
    // special check, while the plan in `check` stays as it was built.
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    auto sr = Planned<TPelmirXLV16TestModule>(0, csCheck);
    std::vector<TAITest*> first;
    // Channel 0 is picked out first so that its own count can be checked, before the total over
    // all channels.
    for (TAITest* test : PelmirXTestsOf<TAITest>(*sr))
        if (test->ModuleChIndex() == 0)
            first.push_back(test);
    ASSERT_EQ(first.size(), 4u * 2);
    for (const TAITest* test : first)
        EXPECT_EQ(test->MeasGroup().NumOfMeasurements(), 801);
    // 16 x 8 = 128 in total. With 8 of them on channel 0, the other 15 channels share 120, which
    // is 8 per channel on average.
    EXPECT_EQ(PelmirXTestsOf<TAITest>(*sr).size(), 16u * 8);
}

TEST_F(PelmirXPlans, ACCRange3NeverRunsAsGroupTestAndTheKindsDiffer)
{
    StartRack({{QStringLiteral("204.0.1.0"), PelmirXRecord(204)}, {QStringLiteral("207.0.1.0"), PelmirXRecord(207)}});
    // Two option values and two steps give four plans for each of the two module types. The
    // group-test rule has to hold in all of them.
    for (const bool sr : {false, true}) {
        FOptions.SetSpecialCheck(sr ? core::scGainOverSamplerate : core::scDisabled);
        for (const TCalibrationStep step : {csAdjustment, csCheck}) {
            auto acc8 = Planned<TPelmirXACC8TestModule>(0, step);
            auto acc6 = Planned<TTavrenXACC6TestModule>(1, step);
            // The two pointers have different types, so both are cast to the common base to fit
            // into one initializer list.
            for (const TDeviceModule* module : {static_cast<TDeviceModule*>(acc8.get()), static_cast<TDeviceModule*>(acc6.get())}) {
                const auto tests = PelmirXTestsOf<TAITest>(*module);
                // The loop below would pass without checking anything on an empty plan, so an
                // empty plan ends the test here.
                ASSERT_FALSE(tests.empty());
                // The comparison works in both directions: range 3 must refuse group tests, and
                // any other range must allow them.
                for (const TAITest* test : tests)
                    EXPECT_EQ(test->AllowGroupTests, test->RangeIndex() != 3) << module->ClassName().toStdString();
            }
        }
    }
    // The loop ends with the gain-over-sample-rate option set. It has to be switched off again, or
    // the plans below would not be the normal check plans.
    FOptions.SetSpecialCheck(core::scDisabled);
    // One row per module type, slot 0 and slot 1. The values are those in which the two plans
    // differ although they are read by the same code.
    const struct {
        std::int32_t Slot;
        const char* Version;
        double ThirdIEPE;
        std::int32_t Wait;
        std::size_t StatusTests;
        double CMR400;
        double CMR1000;
    } kinds[] = {{0, "1.4", 6.0, 200, 8, 107, 103}, {1, "1.0", 6.4, 0, 0, 108, 106}};
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.Slot);
        // Held by the common base class so that one block of expectations serves both types.
        std::unique_ptr<TPelmirXTestModule> module;
        if (row.Slot == 0)
            module = Planned<TPelmirXACC8TestModule>(0, csCheck);
        else
            module = Planned<TTavrenXACC6TestModule>(1, csCheck);
        EXPECT_EQ(module->ProcedureVersion(), QString::fromLatin1(row.Version));
        const auto iepe = PelmirXTestsOf<TIEPECurrentTest>(*module);
        // The third entry is read next, so a shorter plan has to stop the test here instead of
        // reading past the end. The same holds for the CMR list below.
        ASSERT_GE(iepe.size(), 3u);
        // Entries are picked by their position in the plan, so this fixes the order of the tests
        // as well as their values.
        EXPECT_DOUBLE_EQ(iepe[2]->Reference, row.ThirdIEPE);
        EXPECT_EQ(iepe[2]->AdditionalWaitTime, row.Wait);
        EXPECT_EQ(PelmirXTestsOf<TExcitationStatusTest>(*module).size(), row.StatusTests);
        const auto cmr = PelmirXTestsOf<TCMRCheckTest>(*module);
        ASSERT_GE(cmr.size(), 3u);
        EXPECT_DOUBLE_EQ(cmr[1]->TypicalCMR, row.CMR400);
        EXPECT_DOUBLE_EQ(cmr[2]->TypicalCMR, row.CMR1000);
    }
}

TEST_F(PelmirXPlans, LVE8BipolarCapabilityAddsTwoBipolarExcitationChecks)
{
    // The second number of the id is the one difference between the rows. With 1 there, one
    // voltage test and one load test are added (4 to 5 and 1 to 2), and the tests that are not
    // bipolar change from etDefault to etUnipolar.
    const struct {
        const char* Id;
        std::size_t Voltage;
        std::size_t Load;
        TExcitationType Kind;
    } cases[] = {{"205.0.1.0", 4, 1, etDefault}, {"205.1.1.0", 5, 2, etUnipolar}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Id);
        StartRack({{QString::fromLatin1(row.Id), PelmirXRecord(205)}});
        auto module = Module<TPelmirXLVE8TestModule>(0);
        // The channels are set up and the excitation checks of channel 0 are added directly,
        // without PrepareModule. The module then holds that one channel's checks and the counts
        // need no filter by channel.
        module->InitModuleChannels();
        module->AddExcitationChecks(0);
        std::size_t voltage = 0;
        std::size_t load = 0;
        // The load test derives from the voltage test, so this list holds both kinds. The cast in
        // the loop sorts them: a load test counts in `load`, anything else in `voltage`.
        for (const TExcitationVoltageTest* test : PelmirXTestsOf<TExcitationVoltageTest>(*module)) {
            (dynamic_cast<const TExcitationVoltageLoadTest*>(test) != nullptr ? load : voltage)++;
            EXPECT_EQ(test->ExcitationSense, esExternal);
            if (test->ExcitationType == etBipolar) {
                EXPECT_DOUBLE_EQ(test->Reference, 10);
                EXPECT_DOUBLE_EQ(test->RelErr, 1.0);
                EXPECT_DOUBLE_EQ(test->AbsErr, 0);
            } else {
                EXPECT_EQ(test->ExcitationType, row.Kind);
            }
        }
        EXPECT_EQ(voltage, row.Voltage);
        EXPECT_EQ(load, row.Load);
        // The unit is released before the simulated device it is connected to, and both are gone
        // before the next pass starts its own rack.
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(PelmirXPlans, STGS8ConnectorShortTypeShuntsAndNoCMRWithoutDCOffset)
{
    // The last number of the id is the connector type. The first two types get 8 TEDS tests and
    // the third gets none, while the other expectations are the same for all three.
    const struct {
        const char* Id;
        std::size_t TEDS;
    } cases[] = {{"206.0.1.1", 8}, {"206.0.1.2", 8}, {"206.0.1.3", 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Id);
        StartRack({{QString::fromLatin1(row.Id), PelmirXRecord(206)}});
        auto check = Planned<TPelmirXSTGS8TestModule>(0, csCheck);
        EXPECT_EQ(PelmirXTestsOf<TTEDSTest>(*check).size(), row.TEDS);
        // No calibrator with a DC offset on this bench.
        EXPECT_TRUE(PelmirXTestsOf<TCMRCheckTest>(*check).empty());
        for (const TSRRangeTest* test : PelmirXTestsOf<TSRRangeTest>(*check))
            EXPECT_EQ(test->ShortType(), instruments::stNoGndMidExc);
        const auto bridges = PelmirXTestsOf<TBridgeTest>(*check);
        // 8 channels with 4 bridge tests each, 32 in all.
        ASSERT_EQ(bridges.size(), 8u * 4);
        for (const TBridgeTest* bridge : bridges) {
            ASSERT_EQ(bridge->ShuntsTest().size(), 2u);
            // R / (R || Rs + R) - 0.5 in mV/V, with Rs = +-100 kohm across one arm.
            const double r = bridge->BridgeResistance;
            for (int i = 0; i < 2; ++i) {
                const double rs = i == 0 ? 100000.0 : -100000.0;
                // Worked for r = 350: with +100 kohm the parallel value is 348.78 ohm and d is
                // 0.8735 mV/V; with -100 kohm d is -0.8765 mV/V. The two are not mirror images, so
                // the second limit can't be had by negating the first.
                const double d = (r / (r * rs / (r + rs) + r) - 0.5) * 1000;
                EXPECT_NEAR(bridge->ShuntsTest()[i]->MinVal, d - 0.05, 1e-9);
                EXPECT_NEAR(bridge->ShuntsTest()[i]->MaxVal, d + 0.05, 1e-9);
            }
        }
        FUnit.reset();
        FDevice.reset();
    }
    // The adjustment plan is made on a fresh rack, because the last pass of the loop released its
    // unit and device. It has to use the same short type as the check plan.
    StartRack({{QStringLiteral("206.0.1.3"), PelmirXRecord(206)}});
    auto adjustment = Planned<TPelmirXSTGS8TestModule>(0, csAdjustment);
    ASSERT_FALSE(PelmirXTestsOf<TSRRangeTest>(*adjustment).empty());
    for (const TSRRangeTest* test : PelmirXTestsOf<TSRRangeTest>(*adjustment))
        EXPECT_EQ(test->ShortType(), instruments::stNoGndMidExc);
}

TEST_F(PelmirXPlans, UniversalModulesNoiseFloorAndInternalShuntAllowances)
{
    // Both module types sit in one rack, so the index passed to Planned (0 and 1) selects the
    // slot.
    StartRack({{QStringLiteral("208.0.1.0"), PelmirXRecord(208)}, {QStringLiteral("211.0.1.0"), PelmirXRecord(211)}});
    auto uni8 = Planned<TPelmirXUNI8TestModule>(0, csCheck);
    EXPECT_EQ(uni8->GetRangeCount(), 4);
    std::size_t noise = 0;
    // Channel 0 stands for the rest: 4 x 4 = 16 noise tests are expected on it.
    for (const TNoiseFloorTest* test : PelmirXTestsOf<TNoiseFloorTest>(*uni8))
        if (test->ModuleChIndex() == 0) {
            ++noise;
            EXPECT_EQ(test->TestWaitTime(), 8000);
        }
    EXPECT_EQ(noise, 4u * 4);
    auto uni4 = Planned<TPelmirXUNI4TestModule>(1, csCheck);
    // Each range's own allowance, current x 0.0002 + 0.0021 mA.
    for (const TPelmirXTestModule* module : {static_cast<TPelmirXTestModule*>(uni8.get()), static_cast<TPelmirXTestModule*>(uni4.get())}) {
        SCOPED_TRACE(module->ClassName().toStdString());
        const auto shunts = PelmirXTestsOf<TInternalShuntCurrentTest>(*module);
        // Two tests per channel. The count comes from the module's own channel number, so the line
        // serves both module types.
        ASSERT_EQ(shunts.size(), std::size_t(module->GetChannelCount()) * 2);
        // For 20 mA the allowance is 20 x 0.0002 + 0.0021 = 0.0061 mA, for 2 mA it is 2 x 0.0002 +
        // 0.0021 = 0.0025 mA. Range index 0 is the larger one.
        for (const TInternalShuntCurrentTest* test : shunts)
            EXPECT_NEAR(test->MeasGroup().AbsErr, test->RangeIndex() == 0 ? 0.0061 : 0.0025, 1e-12);
    }
}

TEST_F(PelmirXPlans, HighIsolatedUNI4GetsInvertedBridgesAndQuarterBridgesToR)
{
    for (const bool isolated : {false, true}) {
        SCOPED_TRACE(isolated);
        StartRack({{QStringLiteral("211.0.1.0"), PelmirXRecord(211)}});
        // The flag is set on the unit's properties after the rack is started and before the plan
        // is made, since the plan is where it takes effect.
        static_cast<velmora::network::TKVRTUnitUnderTestProperties&>(FUnit->Properties()).Flags().SetIsHighIsolated(isolated);
        auto check = Planned<TPelmirXUNI4TestModule>(0, csCheck);
        std::size_t seen = 0;
        for (const TBridgeTest* bridge : PelmirXTestsOf<TBridgeTest>(*check)) {
            if (bridge->ModuleChIndex() != 0)
                continue;
            ++seen;
            // The two quarter-bridge modes follow other rules than the rest: their sub type
            // changes with isolation, but their leg position stays -1.
            const bool quarter = bridge->BridgeMode == instruments::bmQ120 || bridge->BridgeMode == instruments::bmQ350;
            if (quarter) {
                EXPECT_EQ(bridge->BridgeSubType,
                          isolated ? instruments::bstQuarterBridgeInMinusToR : instruments::bstNormal);
                EXPECT_EQ(bridge->BridgeLegPosition, -1);
                // The balanced window of -1 to 1 is moved by the shift: 4.0 to 6.0 for the 120 ohm
                // quarter bridge and 0.7 to 2.7 for the 350 ohm one, isolated or not.
                const double shift = bridge->BridgeMode == instruments::bmQ120 ? 5.0 : 1.7;
                EXPECT_NEAR(bridge->BalancedTest().MinVal, -1.0 + shift, 1e-12);
                EXPECT_NEAR(bridge->BalancedTest().MaxVal, 1.0 + shift, 1e-12);
            } else {
                EXPECT_EQ(bridge->BridgeSubType, isolated ? instruments::bstInverted : instruments::bstNormal);
                EXPECT_EQ(bridge->BridgeLegPosition, isolated ? 1 : -1);
            }
            // The inverted bridge's shunt debalance changes sign.
            const double r = bridge->BridgeResistance;
            // The sign turns for bstInverted alone. A quarter bridge to R on an isolated module
            // keeps the positive shunt, so for 350 ohm its lower limit is 0.8735 - 0.05 = 0.8235
            // mV/V.
            const double rs = (bridge->BridgeSubType == instruments::bstInverted ? -1 : 1) * 100000.0;
            const double d = (r / (r * rs / (r + rs) + r) - 0.5) * 1000;
            ASSERT_EQ(bridge->ShuntsTest().size(), 2u);
            EXPECT_NEAR(bridge->ShuntsTest()[0]->MinVal, d - 0.05, 1e-9);
        }
        // Counting the bridges of channel 0 makes sure that the checks in the loop did run, four
        // times for either flag value.
        EXPECT_EQ(seen, 4u);
        FUnit.reset();
        FDevice.reset();
    }
}

// A module without internal shunts adds its bridge tests without shunt sub-tests; one with them
// gets one per shunt, the debalance of an inverted bridge turned.
TEST_F(PelmirXPlans, BridgeTestsGetOneShuntSubTestPerShuntAndNoneWithoutShunts)
{
    StartRack({{QStringLiteral("203.0.1.0"), PelmirXRecord(203)}, {QStringLiteral("206.0.1.1"), PelmirXRecord(206)}});
    auto lv16 = Planned<TPelmirXLV16TestModule>(0, csCheck);
    ASSERT_EQ(lv16->GetBridgeShuntCount(), 0);
    // The bridge test is added to a module that is already planned. The returned reference points
    // to a test owned by that module.
    EXPECT_TRUE(lv16->AddBridgeTest(0, instruments::bmFull, instruments::bstNormal, 350, 1, 5, 0).ShuntsTest().empty());
    auto stgs = Planned<TPelmirXSTGS8TestModule>(1, csCheck);
    ASSERT_EQ(stgs->GetBridgeShuntCount(), 2);
    const double r = 350;
    for (const auto& [subType, sign] : {std::pair{instruments::bstNormal, 1.0}, std::pair{instruments::bstInverted, -1.0}}) {
        SCOPED_TRACE(sign);
        const TBridgeTest& bridge = stgs->AddBridgeTest(0, instruments::bmFull, subType, r, 1, 5, 0);
        ASSERT_EQ(bridge.ShuntsTest().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The shunt (100 kohm, on either arm) across a balanced full bridge, in mV/V.
            const double shunt = sign * stgs->GetBridgeShuntResistance(std::int32_t(i));
            const double d = (r / (r * shunt / (r + shunt) + r) - 0.5) * 1000;
            EXPECT_NEAR(bridge.ShuntsTest()[i]->MinVal, d - 0.05, 1e-9) << i;
            EXPECT_NEAR(bridge.ShuntsTest()[i]->MaxVal, d + 0.05, 1e-9) << i;
        }
    }
    // If both shunts had the same resistance, the loop above could not tell whether each sub-test
    // was made from its own shunt.
    EXPECT_NE(stgs->GetBridgeShuntResistance(0), stgs->GetBridgeShuntResistance(1));
}

TEST_F(PelmirXPlans, CANFD4ResetsOnTheLastPortAndExpects5V3)
{
    StartRack({{QStringLiteral("209.0.1.0"), PelmirXRecord(209)}});
    auto check = Planned<TPelmirXCANFD4TestModule>(0, csCheck);
    // A vector keeps order and number, and both matter: four tests are expected, and the reset
    // index 0 belongs to the last of them. The first three carry -1.
    std::vector<std::int32_t> resets;
    for (const TCANTest* test : PelmirXTestsOf<TCANTest>(*check))
        resets.push_back(test->CANChannelResetIndex());
    EXPECT_EQ(resets, (std::vector<std::int32_t>{-1, -1, -1, 0}));
    const auto supplies = PelmirXTestsOf<TCANExcitationModuleTest>(*check);
    ASSERT_EQ(supplies.size(), 8u);
    EXPECT_DOUBLE_EQ(supplies[0]->Reference, 5.3);
    EXPECT_DOUBLE_EQ(supplies[0]->RelErr, 5);
    EXPECT_DOUBLE_EQ(supplies[0]->AbsErr, 0);
    EXPECT_DOUBLE_EQ(supplies[1]->Reference, 12.0);
    // This module has nothing to adjust, so its adjustment plan must be empty, not a copy of the
    // check plan.
    auto adjustment = Planned<TPelmirXCANFD4TestModule>(0, csAdjustment);
    EXPECT_TRUE(adjustment->Tests().empty());
}

TEST_F(PelmirXPlans, FactoryBuildsTheRackModulesByTypeAndTheHeaderNamesThem)
{
    StartRack({{QStringLiteral("203.0.1.0"), PelmirXRecord(203)},
               {QStringLiteral("204.0.1.0"), PelmirXRecord(204)},
               {QStringLiteral("210.0.1.0"), QByteArray()},
               {QStringLiteral("209.0.1.0"), PelmirXRecord(209)}},
              QStringLiteral("2023.4.1.7"), [](TStationNetworkDeviceModel& AModel) {
                  // The second module's calibration date is emptied in the device model so that
                  // the header for a module without a date can be checked further down.
                  AModel.Modules[1].CalibrationDate.clear();
              });
    TKVRTTestDeviceFactory factory;
    // The factory has to accept the unit before it is asked for the device and the modules.
    ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
    std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
    ASSERT_NE(dynamic_cast<TPelmirXTestDevice*>(device.get()), nullptr);
    EXPECT_EQ(factory.BuildModules(*device), dbsValid);
    QStringList names;
    for (const auto& module : device->Modules())
        names << QStringLiteral("%1:%2/%3").arg(module->ModuleIndex()).arg(module->LongIdx(), module->ShortIdx());
    // The slot with type 210 and an empty record yields no module object, yet the overall result
    // is still dbsValid. The module behind it keeps its slot index 3, although it is the third
    // entry of the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("0:16xLV/LV"), QStringLiteral("1:8xACC/ACC"),
                                  QStringLiteral("3:4xCAN-FD/CANFD")}));
    EXPECT_EQ(dynamic_cast<const TPelmirXTestDevice&>(*device).GetDefaultProject(),
              QStringLiteral("MarokinRTProject.vzp"));

    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    xml.SetWriteDefault(true);
    // AModule is a position in the device's module list, not a slot index. The text returned is
    // the whole document, so it also holds any header written into the same document before.
    const auto header = [&](std::int32_t AModule) {
        core::TVzNode* node = xml.CreateNode(xml.StartNode(), QStringLiteral("Module"));
        device->Modules()[std::size_t(AModule)]->WriteXMLModuleHeader(xml, node);
        QString text;
        xml.SaveToString(text, false);
        return text;
    };
    const QString lv = header(0);
    EXPECT_TRUE(lv.contains(QStringLiteral("<LastCalibrationDate>15.03.2024</LastCalibrationDate>"))) << lv.toStdString();
    EXPECT_TRUE(lv.contains(QStringLiteral("\">100000</Item>"))) << lv.toStdString();
    EXPECT_TRUE(lv.contains(QStringLiteral("\">200V</Item>"))) << lv.toStdString();
    // The header counts slots from 1, so module index 0 is written as slot 1.
    EXPECT_TRUE(lv.contains(QStringLiteral("<Slot>1</Slot>"))) << lv.toStdString();
    // A new document is begun so that the first module's date can't be found in the text of the
    // second. Write mode is set again for it.
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    const QString acc = header(1);
    QXmlStreamReader reader(acc);
    // The placeholder tells a missing element from an empty one: it stays if no
    // LastCalibrationDate is found, and the expectation of an empty text then fails.
    QString date = QStringLiteral("(none)");
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("LastCalibrationDate"))
            date = reader.readElementText();
    EXPECT_EQ(date, QString()) << acc.toStdString();
}

TEST_F(PelmirXPlans, TarvikFirmwareLoadsItsOwnProject)
{
    // Each firmware version is paired with the project it has to select. The setup name below must
    // be the same for both.
    for (const auto& [firmware, project] : {std::pair{"2024.1.0.3", "TarvikProject.vzp"},
                                            std::pair{"2023.4.1.7", "MarokinRTProject.vzp"}}) {
        StartRack({{QStringLiteral("203.0.1.0"), PelmirXRecord(203)}}, QString::fromLatin1(firmware));
        TPelmirXTestDevice device(FUnit.get());
        EXPECT_EQ(device.GetDefaultProject(), QString::fromLatin1(project)) << firmware;
        EXPECT_EQ(device.GetDefaultSetup(), QStringLiteral("Testboard"));
        FUnit.reset();
        FDevice.reset();
    }
}

} // namespace
} // namespace velmora::families::network::networktests
