// The rack's single-path voltage amplifiers: the plans of the high-density module's connector
// variants and hardware generations, the high-speed modules' filter plans with and without a
// calibrator for high frequencies, their limits, and how finished adjustment tests land in the
// status record (readings that are not there keep the stored fields; the neutral common-mode trim
// reaches every amplifier channel).
#include "families/usb/OrbenHSLVModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryRecords.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

std::string OrbenHSLVNum(double AValue)
{
    std::ostringstream out;
    out << AValue;
    return out.str();
}

// One line per planned test: its kind, range, rate and what else tells it apart.
std::vector<std::string> OrbenHSLVListing(const TDeviceModule& AModule)
{
    // Lines come out in plan order, so comparing two listings checks the sequence as well as the
    // contents. The module channel is not part of a line; tests that care about it must check
    // ModuleChIndex() separately.
    std::vector<std::string> lines;
    for (const auto& item : AModule.Tests()) {
        TSingleTest* t = item.get();
        // The first cast that matches names the line, so a derived type has to be tried before its
        // base. An AIHV test is also a TAITest, as the gain window test for HSHV relies on, and
        // would be listed as "AI" if that branch came first.
        if (auto* isohv = dynamic_cast<TISO17025AIHVDCTest*>(t)) {
            lines.push_back("ISOHV " + std::to_string(isohv->RangeIndex()) + " " + std::to_string(isohv->SampleRate()));
        } else if (auto* iso = dynamic_cast<TISO17025AIDCTest*>(t)) {
            lines.push_back("ISO " + std::to_string(iso->RangeIndex()) + " " + std::to_string(iso->SampleRate()));
        } else if (auto* hv = dynamic_cast<TAIHVTest*>(t)) {
            lines.push_back("AIHV " + std::to_string(hv->RangeIndex()) + " " + std::to_string(hv->SampleRate()));
        } else if (auto* ai = dynamic_cast<TAITest*>(t)) {
            lines.push_back("AI " + std::to_string(ai->RangeIndex()) + " " + std::to_string(ai->SampleRate()));
        } else if (auto* nf = dynamic_cast<TNoiseFloorTest*>(t)) {
            // The filter part is added only when the test has a low-pass filter, giving "NF 1
            // 10000 lp 0" with one and "NF 1 10000" without.
            lines.push_back("NF " + std::to_string(nf->RangeIndex()) + " " + std::to_string(nf->SampleRate()) +
                            (nf->HasLPFilter() ? " lp " + std::to_string(nf->LPFilterIndex()) : ""));
        } else if (auto* lp = dynamic_cast<TLPFilterTest*>(t)) {
            // Holds range, rate, filter index, cut-off frequency and input voltage, then " dmm"
            // when the multimeter is used, then one group per filter point. For example "LP 1
            // 200000 lp 1 cut 5000 in 3 dmm (500 0 0.5)" expects 0 with an error of up to 0.5 at
            // 500 Hz.
            std::string line = "LP " + std::to_string(lp->RangeIndex()) + " " + std::to_string(lp->SampleRate()) +
                               " lp " + std::to_string(lp->LPFilterIndex()) + " cut " +
                               OrbenHSLVNum(lp->FilterFrequency()) + " in " + OrbenHSLVNum(lp->InV) +
                               (lp->UseMultimeter ? " dmm" : "");
            for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i) {
                const TLPFilterPoint& point = lp->FilterPoint(i);
                line += " (" + OrbenHSLVNum(point.Frequency) + " " + OrbenHSLVNum(point.ExpectedValue) + " " +
                        OrbenHSLVNum(point.MaxErr) + ")";
            }
            lines.push_back(line);
        } else if (auto* hp = dynamic_cast<THPFilterTest*>(t)) {
            lines.push_back("HP " + std::to_string(hp->RangeIndex()) + " " + std::to_string(hp->SampleRate()) +
                            " hp " + std::to_string(hp->HPFilterIndex()));
        } else if (auto* cmr = dynamic_cast<TCMRCheckTest*>(t)) {
            // The two numbers after the frequency are the typical CMR and the allowed error:
            // "CMRCheck 0 7V 400Hz 74 0 lp 0" is range 0 at 7 V and 400 Hz, typical 74, error 0,
            // filter 0.
            lines.push_back("CMRCheck " + std::to_string(cmr->RangeIndex()) + " " + OrbenHSLVNum(cmr->InV) +
                            "V " + OrbenHSLVNum(cmr->Frequency) + "Hz " + OrbenHSLVNum(cmr->TypicalCMR) + " " +
                            OrbenHSLVNum(cmr->MaxErr) + (cmr->HasLPFilter() ? " lp " + std::to_string(cmr->LPFilterIndex()) : ""));
        } else if (auto* set = dynamic_cast<TCMRSetTest*>(t)) {
            // The trim index is printed because it is what differs between the channels of the
            // high-density module: range and rate are the same for both.
            lines.push_back("CMRSet " + std::to_string(set->RangeIndex()) + " " + std::to_string(set->SampleRate()) +
                            " trim " + std::to_string(set->Index()));
        } else if (auto* load = dynamic_cast<TExcitationVoltageLoadTest*>(t)) {
            // Starts with "Exc" like the line of a plain excitation test, so a search for that
            // prefix finds both kinds.
            lines.push_back("ExcLoad " + OrbenHSLVNum(load->Reference) + (load->ExcitationType == etBipolar ? " B" : " U"));
        } else if (auto* exc = dynamic_cast<TExcitationVoltageTest*>(t)) {
            lines.push_back("Exc " + OrbenHSLVNum(exc->Reference) + (exc->ExcitationType == etBipolar ? " B" : " U"));
        } else if (dynamic_cast<TTEDSTest*>(t) != nullptr) {
            lines.push_back("TEDS");
        } else if (dynamic_cast<TCurrentClampIndicationTest*>(t) != nullptr) {
            lines.push_back("Clamp");
        } else {
            // A kind without a branch still takes up a line, so an unexpected test changes the
            // listing and makes the comparison fail instead of vanishing from it.
            lines.push_back("other");
        }
    }
    return lines;
}

// Finishes the analog input tests AFinish accepts with measured = reference / gain - 0.001.
void OrbenHSLVFinishAI(TDeviceModule& AModule, const std::function<double(const TSRRangeTest&)>& AGain,
                       const std::function<bool(const TSRRangeTest&)>& AFinish = {})
{
    // Works on the plan already prepared, so PrepareAdjustment() has to run first; the tests then
    // call StoreAdjustmentResults() to turn the readings into record fields.
    for (const auto& item : AModule.Tests()) {
        auto* test = dynamic_cast<TAnalogMeasurementGroupTest*>(item.get());
        // An empty AFinish accepts all analog group tests. A test that is turned down keeps its
        // status and readings, which is how the tests imitate an adjustment that was not
        // completed.
        if (test == nullptr || (AFinish && !AFinish(*test)))
            continue;
        // With gain 1.15 a reference of 0 reads -0.001 and a reference of 1.15 reads 0.999. The
        // slope gives back the factor 1.15, and the reading at zero gives the offset of +1 mV that
        // the store tests expect.
        for (auto& point : test->MeasGroup().SingleMeasurements)
            point.MeasuredValue = point.Reference / AGain(*test) - 0.001;
        test->SetTestStatus(tsDone);
        test->SetTestResult(trPass);
    }
}

// Finishes the excitation voltage tests of AReadings (channel, reference, bipolar -> reading).
struct TOrbenHSLVExcReading {
    // Compared with the test's ModuleChIndex(), so 0 and 1 are the two channels of the
    // high-density module; the HSLV readings use 0.
    std::int32_t Channel;
    // Compared with == against the planned reference. That works because the whole numbers used
    // here, 2, 3 and 20, are exact in a double.
    double Reference;
    bool Bipolar;
    double Reading;
};
// Channel, reference and polarity together pick the test. A planned test without a matching entry
// stays unfinished, and an entry without a matching test has no effect, so leaving one out of the
// list is enough to simulate a missing reading.
void OrbenHSLVFinishExcitation(TDeviceModule& AModule, const std::vector<TOrbenHSLVExcReading>& AReadings)
{
    for (const auto& item : AModule.Tests()) {
        auto* test = dynamic_cast<TExcitationVoltageTest*>(item.get());
        if (test == nullptr)
            continue;
        // The search does not stop at the first match: if two entries name the same test, the
        // later one's reading stays.
        for (const TOrbenHSLVExcReading& reading : AReadings)
            if (reading.Channel == test->ModuleChIndex() && reading.Reference == test->Reference &&
                reading.Bipolar == (test->ExcitationType == etBipolar)) {
                test->MeasuredValue = reading.Reading;
                test->SetTestStatus(tsDone);
                test->SetTestResult(trPass);
            }
    }
}

// A calibrator of AModel on a pseudo-terminal behind the real driver, as the standard instrument
// set's signal generator.
class TOrbenHSLVCalibrator {
public:
    // The steps build on each other: the simulated calibrator supplies the answers, the endpoint
    // gets them before it starts, the device settings take the port name from the started
    // endpoint, and only then is the set registered as the standard one.
    explicit TOrbenHSLVCalibrator(const QString& AModel)
    {
        FCalibrator = std::make_unique<platform::station::TSimulatedFlukeCalibrator>(AModel);
        FCalibrator->SetSettlingTimeMs(20);
        FEndpoint = std::make_unique<platform::station::TPtyInstrumentEndpoint>();
        FEndpoint->SetAnswerFunction(FCalibrator->AnswerFunction());
        // A failed start is only recorded here and does not throw, so a test that needs the
        // instrument has to check Started or Connected() itself.
        Started = FEndpoint->Start();
        FDevices.SigGenProps().SetComPort(FEndpoint->PortName());
        FDevices.ApplySettings();
        // Registers the address of a member, so this object must stay where it is and outlive
        // whatever uses the standard set. The destructor withdraws the registration before the
        // members go.
        instruments::SetStandardExternalDevices(&FDevices);
    }
    // The instrument set goes first (members end in reverse order), then the calibrator's line.
    ~TOrbenHSLVCalibrator() { instruments::SetStandardExternalDevices(nullptr); }
    // A copy would not be the registered set, yet its destructor would clear the registration of
    // the original. Deleting the copy operations also leaves the class without implicit moves,
    // which would change the registered address.
    TOrbenHSLVCalibrator(const TOrbenHSLVCalibrator&) = delete;
    TOrbenHSLVCalibrator& operator=(const TOrbenHSLVCalibrator&) = delete;

    // The signal generator can be absent, so it is checked for null and a missing one counts as
    // not supporting high frequencies.
    bool SupportsHF() const { return FDevices.SigGen() != nullptr && FDevices.SigGen()->SupportsACHighFrequency(); }
    bool Connected() const { return FDevices.SigGen() != nullptr && FDevices.SigGen()->IsConnected(); }

    bool Started = false;

private:
    // Constructed first and therefore destroyed last: the templates and the dialog recorder stay
    // in place for the whole life of the instrument set below.
    instruments::drivertests::TScratchTemplates FTemplates;
    instruments::drivertests::TDialogRecorder FDialogs;
    std::unique_ptr<platform::station::TSimulatedFlukeCalibrator> FCalibrator;
    std::unique_ptr<platform::station::TPtyInstrumentEndpoint> FEndpoint;
    instruments::TStandardExternalDevices FDevices;
};

// Each test builds its rack with Rack() and then creates modules on it with NewModule(). FRack is
// empty until then, and a test that needs only a module without a status record never fills it.
class OrbenHSLVModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // Set after the base set-up, so that nothing done there can override it.
        FOptions.SetSimulationEnabled(false);
    }
    void TearDown() override
    {
        // The rack goes while the options of the base fixture still stand. Resetting is harmless
        // for tests that never built one.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with one amplifier of AType (front version AFront, PCB APCB, assembly AAssembly) in
    // slot 0; the record gets the ranges in volts.
    devices::TKVAmplStatusStruc& Rack(std::uint8_t AType, std::uint8_t AFront, const std::vector<double>& ARanges,
                                      std::uint32_t AOptions = 0, std::uint32_t APCB = 0, std::uint32_t AAssembly = 0)
    {
        // The station is described completely before it is built; the hardware versions and ranges
        // are patched into the record afterwards, so modules must be created after Rack() returns.
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(AType, AFront, 1)}};
        setup.Options = AOptions;
        FRack.reset(); // the stations share the bus factory: one at a time
        // The separate reset above is needed because make_unique would build the new station
        // before the assignment destroys the old one, and for that moment two would exist.
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        FRack->Unit->UpdateModules(); // the unit's module of each slot, as at connect
        // The returned reference points into the record of the current rack. It becomes invalid at
        // the next Rack() call or when FRack is reset, so a test that loops over cases has to take
        // it anew each time.
        devices::TKVAmplStatusStruc& record = *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr();
        // An empty list stores 0 ranges. The high-density tests do this, as that module reports
        // its four ranges even without a status record.
        record.NoOfRanges = static_cast<std::uint8_t>(ARanges.size());
        // The record holds ten times the full scale in volts: 0.5 V is stored as 5 and 50 V as
        // 500.
        for (std::size_t i = 0; i < ARanges.size(); ++i)
            record.Ranges[i] = static_cast<float>(ARanges[i] * 10);
        // The PCB version goes into bits 16 to 23 and the assembly version into bits 8 to 15,
        // while the top and bottom bytes are kept. PCB 2 with assembly 3 sets 0x00020300. The
        // values are not masked, so each must stay below 256 or it would spill into the byte
        // above.
        record.HWVersion = (record.HWVersion & 0xFF0000FFu) | (APCB << 16) | (AAssembly << 8);
        return record;
    }
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- High density

// The supply variant (sub-module type 2, front version 0) of late hardware on a device that is not
// isolated: per channel 4 CMR + 8 AI + 16 noise-floor + 2 filter + TEDS + 6 supply + load = 38.
TEST_F(OrbenHSLVModulesTest, HDLVSupplyVariantCheckHas38TestsPerChannel)
{
    // PCB 2 with assembly 3 is the lowest combination among the tested ones that counts as late
    // hardware; one assembly lower changes the filter points expected below.
    Rack(13, 0, {}, 0, 2, 3);
    auto module = FRack->NewModule<TOrbenHDLVModule>(0);
    // These three properties decide the plan, so they are asserted first: a wrong variant then
    // shows up here and not as a long mismatch of listings.
    ASSERT_FALSE(module->IsNoSupplyVariant());
    ASSERT_TRUE(module->NeedsCMRAdjustment());
    ASSERT_FALSE(module->IsEarlyHardware());
    module->PrepareCheck();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.7"));

    // Only 10000 S/s covers all four ranges in the analog input tests; the other rates use range 0
    // alone, which gives 1 + 4 + 1 + 1 + 1 = 8. The noise floor runs on all four ranges at four
    // rates, which gives 16.
    const std::vector<std::string> channel = {
        "CMRCheck 0 7V 400Hz 74 0 lp 0", "CMRCheck 0 7V 1000Hz 70 0 lp 0", "CMRCheck 1 7V 400Hz 86 0 lp 0",
        "CMRCheck 1 7V 1000Hz 84 0 lp 0",
        "AI 0 2000", "AI 0 10000", "AI 1 10000", "AI 2 10000", "AI 3 10000", "AI 0 50000", "AI 0 100000",
        "AI 0 200000",
        "NF 0 2000 lp 0", "NF 1 2000 lp 0", "NF 2 2000 lp 0", "NF 3 2000 lp 0",
        "NF 0 10000 lp 0", "NF 1 10000 lp 0", "NF 2 10000 lp 0", "NF 3 10000 lp 0",
        "NF 0 50000 lp 0", "NF 1 50000 lp 0", "NF 2 50000 lp 0", "NF 3 50000 lp 0",
        "NF 0 100000 lp 0", "NF 1 100000 lp 0", "NF 2 100000 lp 0", "NF 3 100000 lp 0",
        "LP 1 200000 lp 0 cut 100000 in 3 dmm (10000 0 0.5) (50000 -0.5 1) (95000 -11 1)",
        "LP 1 200000 lp 1 cut 5000 in 3 dmm (500 0 0.5) (5000 -3 1) (50000 -40 1.5)",
        "TEDS", "Exc 2 U", "Exc 24 U", "Exc 3 B", "Exc 10 B", "Exc 20 B", "Exc 30 B", "ExcLoad 30 B"};
    // Both channels have the same lines, since a listing does not name the channel. The index
    // check at the end is what tells them apart.
    std::vector<std::string> expected = channel;
    expected.insert(expected.end(), channel.begin(), channel.end());
    EXPECT_EQ(OrbenHSLVListing(*module), expected);

    ASSERT_EQ(module->Tests().size(), 76u);
    // The plan is grouped by channel: tests 0 to 37 belong to channel 0 and tests 38 to 75 to
    // channel 1.
    for (std::size_t i = 0; i < module->Tests().size(); ++i)
        EXPECT_EQ(module->Tests()[i]->ModuleChIndex(), i < 38 ? 0 : 1) << "test " << i;
}

// The BNC variant (sub-module type 13, front version 1) on an isolated device: no trim, no supply
// or TEDS; the adjustment stores the neutral trim 127 in both channels' amplifiers permanently.
TEST_F(OrbenHSLVModulesTest, HDLVIsolatedBNCVariantStoresTrim127ForBothChannels)
{
    Rack(13, 1, {}, devices::OptIsolated, 2, 3);
    auto module = FRack->NewModule<TOrbenHDLVModule>(0);
    ASSERT_TRUE(module->IsNoSupplyVariant());
    EXPECT_FALSE(module->NeedsCMRAdjustment());

    module->PrepareCheck();
    // rfind(prefix, 0) returns 0 only if the line begins with the prefix. "CMR" covers both the
    // check and the setting test, and "Exc" also covers the load test.
    for (const std::string& line : OrbenHSLVListing(*module)) {
        EXPECT_NE(line.rfind("CMR", 0), 0u) << line;
        EXPECT_NE(line.rfind("Exc", 0), 0u) << line;
        EXPECT_NE(line, "TEDS");
    }
    // 52 tests: of the 38 per channel in the supply variant, the 4 CMR, the TEDS, the 6 supply and
    // the load test fall away, leaving 26.
    EXPECT_EQ(module->Tests().size(), 2u * (8 + 16 + 2));

    // A second module object on the same slot, so that the adjustment plan is examined apart from
    // the check plan prepared above.
    auto adjust = FRack->NewModule<TOrbenHDLVModule>(0);
    adjust->PrepareAdjustment();
    EXPECT_EQ(adjust->ProcedureVersion(), QStringLiteral("4.1"));
    // Range 0 is measured at a second rate, 25000 S/s; the store relates its gain to the one at
    // 100 S/s. There is no CMRSet line, because without trim adjustment the store itself sends the
    // neutral value.
    const std::vector<std::string> channel = {"AI 0 100", "AI 0 25000", "AI 1 100", "AI 2 100", "AI 3 100"};
    std::vector<std::string> expected = channel;
    expected.insert(expected.end(), channel.begin(), channel.end());
    EXPECT_EQ(OrbenHSLVListing(*adjust), expected);

    OrbenHSLVFinishAI(*adjust, [](const TSRRangeTest&) { return 1.15; });
    adjust->StoreAdjustmentResults();
    // Fetched after the store, since the settings checked below are the ones it sends to the
    // amplifiers.
    const auto sim = FRack->SimBus().Module(0);
    ASSERT_TRUE(sim.has_value());
    for (std::size_t sub = 0; sub < 2; ++sub) {
        // Each channel has its own amplifier sub-module, so the trim has to arrive at both; 0x7F
        // is 127.
        SCOPED_TRACE(sub);
        // 234 sets the trim, 236 writes it into the amplifier's EEPROM.
        EXPECT_EQ(sim->Settings[sub].at(234), QByteArray(1, '\x7F'));
        EXPECT_EQ(sim->Settings[sub].at(236), QByteArray(1, '\x7F'));
    }
}

// With trim adjustment each channel's setting test addresses that channel's trim.
TEST_F(OrbenHSLVModulesTest, HDLVAdjustmentTrimsEachChannel)
{
    Rack(13, 0, {}, 0, 2, 3);
    auto module = FRack->NewModule<TOrbenHDLVModule>(0);
    module->PrepareAdjustment();
    // Per channel the order is analog input, then trim, then supply. The trim line is the only one
    // that differs between the channels.
    const std::vector<std::string> channel0 = {"AI 0 100", "AI 0 25000", "AI 1 100", "AI 2 100", "AI 3 100",
                                               "CMRSet 0 20000 trim 0", "Exc 2 U", "Exc 20 U", "Exc 3 B",
                                               "Exc 20 B"};
    std::vector<std::string> expected = channel0;
    // Builds channel 1's half from channel 0's by changing just the trim index. A plan that
    // trimmed channel 0 twice would fail the comparison.
    for (std::string line : channel0)
        expected.push_back(line == "CMRSet 0 20000 trim 0" ? "CMRSet 0 20000 trim 1" : line);
    EXPECT_EQ(OrbenHSLVListing(*module), expected);
    // Each channel has 10 tests, so index 15 is the sixth of channel 1, its CMRSet test. It has to
    // belong to channel 1 as well as address trim 1.
    EXPECT_EQ(module->Tests()[15]->ModuleChIndex(), 1);
}

// PCB and assembly versions decide the 100 kHz filter points and, in internal mode, the warning.
TEST_F(OrbenHSLVModulesTest, HDLVEarlyHardwareFilterPointsAndWarning)
{
    struct TCase {
        std::uint32_t PCB, Assembly;
        bool Internal;
        double At50k, At95k;
        bool Warning;
    };
    // The PCB version weighs more than the assembly: PCB 1 is early even with assembly 7, and PCB
    // 3 is late even with assembly 0. At PCB 2 the step lies between assembly 2 and 3. The first
    // two rows differ only in internal mode, which changes the warning but not the filter points.
    const TCase cases[] = {
        {2, 2, true, -0.3, -10.3, true},
        {2, 2, false, -0.3, -10.3, false},
        {1, 7, true, -0.3, -10.3, true},
        {2, 3, true, -0.5, -11, false},
        {3, 0, true, -0.5, -11, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PCB " << c.PCB << " assembly " << c.Assembly << " internal " << c.Internal);
        // A fresh rack per case, because the versions are written into the record of the station
        // it builds.
        Rack(13, 0, {}, 0, c.PCB, c.Assembly);
        FOptions.SetInternalModeEnabled(c.Internal);
        auto module = FRack->NewModule<TOrbenHDLVModule>(0);
        module->PrepareCheck();
        // Index 28 is the first filter test of channel 0, after 4 CMR, 8 analog input and 16
        // noise-floor tests. Adding tests ahead of it moves this index, and the cast then yields
        // null.
        const auto* lp = dynamic_cast<const TLPFilterTest*>(module->Tests()[28].get());
        ASSERT_NE(lp, nullptr);
        // Asserted, not just expected, because points 1 and 2 are read next.
        ASSERT_EQ(lp->FilterPointCount(), 3);
        EXPECT_EQ(lp->FilterPoint(1).ExpectedValue, c.At50k);
        EXPECT_EQ(lp->FilterPoint(2).ExpectedValue, c.At95k);
        QStringList warnings;
        module->GetUserWarnings(warnings);
        // Looks for this one message among the warnings, so others may appear without failing the
        // case.
        EXPECT_EQ(warnings.contains(QStringLiteral("Check hardware version of the module.")), c.Warning) << warnings.join('|').toStdString();
    }
}

TEST_F(OrbenHSLVModulesTest, HDLVGainWindowsByAssemblyAndChannel)
{
    // Channel 1 inverts the signal, so its window is channel 0's mirrored at zero: 1.3 to 1.5
    // becomes -1.5 to -1.3, with minimum and maximum swapping places.
    struct TCase {
        std::uint32_t Assembly;
        float Min0, Max0, Min1, Max1;
    };
    for (const TCase& c : {TCase{0, 1.3f, 1.5f, -1.5f, -1.3f}, TCase{4, 1.05f, 1.25f, -1.25f, -1.05f}}) {
        SCOPED_TRACE(c.Assembly);
        // The isolated BNC variant plans nothing but analog input tests for the adjustment, which
        // is why the loop may demand that each test is a TAITest.
        Rack(13, 1, {}, devices::OptIsolated, 2, c.Assembly);
        auto module = FRack->NewModule<TOrbenHDLVModule>(0);
        module->PrepareAdjustment();
        for (const auto& item : module->Tests()) {
            auto* test = dynamic_cast<TAITest*>(item.get());
            ASSERT_NE(test, nullptr);
            // Fills the limits of the test passed in, so it has to run for each test before its
            // limits are read.
            module->InitAdjustmentGainLimits(*test);
            const bool channel1 = test->ModuleChIndex() == 1;
            EXPECT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, channel1 ? c.Min1 : c.Min0);
            EXPECT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, channel1 ? c.Max1 : c.Max0);
        }
    }
}

// Finished tests -> fields of both channels. A kind whose readings are not all there keeps the
// channel's stored fields.
TEST_F(OrbenHSLVModulesTest, HDLVStoreRulesKeepFieldsOfMissingReadings)
{
    // Two references per polarity, since a factor and an offset need two points each: 3 V and 20 V
    // bipolar, 2 V and 20 V unipolar.
    const std::vector<TOrbenHSLVExcReading> all0 = {
        {0, 20, true, 20.5}, {0, 3, true, 3.1}, {0, 20, false, 19.8}, {0, 2, false, 2.05}};
    const std::vector<TOrbenHSLVExcReading> all1 = {
        {1, 20, true, 20.5}, {1, 3, true, 3.1}, {1, 20, false, 19.8}, {1, 2, false, 2.05}};
    struct TCase {
        const char* Name;
        bool Channel1RateTest;                     // channel 1's 25000 S/s test finished
        std::vector<TOrbenHSLVExcReading> Readings; // finished excitation tests
        // Neutral0 marks the case where channel 0 is written, but with factor 1 and offset 0 in
        // place of calculated values.
        bool Exc0Written, Exc1Written, Neutral0;
    };
    // Takes the first three readings and so leaves out 2 V unipolar. The bipolar pair is complete,
    // yet the case expects that channel 0's bipolar fields are kept too: the four readings count
    // as one set.
    std::vector<TOrbenHSLVExcReading> three0(all0.begin(), all0.begin() + 3);
    three0.insert(three0.end(), all1.begin(), all1.end());
    std::vector<TOrbenHSLVExcReading> both = all0;
    both.insert(both.end(), all1.begin(), all1.end());
    // Both readings of a pair are equal, so their difference, 3.1 - 3.1 or 2.05 - 2.05, is zero
    // and cannot be divided by. The store is expected to fall back to the neutral values.
    std::vector<TOrbenHSLVExcReading> equal0 = {
        {0, 20, true, 3.1}, {0, 3, true, 3.1}, {0, 20, false, 2.05}, {0, 2, false, 2.05}};
    equal0.insert(equal0.end(), all1.begin(), all1.end());
    const std::vector<TCase> cases = {
        {"everything", true, both, true, true, false},
        {"channel 1 without rate test, no excitation test", false, {}, false, false, false},
        {"three of four on channel 0", true, three0, false, true, false},
        {"equal readings on channel 0", true, equal0, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVAmplStatusStruc& record = Rack(13, 0, {}, 0, 2, 3);
        // These start values match neither the calculated nor the neutral results, so a field that
        // was written can be told from one that was kept.
        for (std::size_t ch = 0; ch < 2; ++ch) {
            record.ExcBiFactor[ch] = 0.9f;
            record.ExcBiVOffset[ch] = 0.01f;
            record.ExcUnFactor[ch] = 0.8f;
            record.ExcUnVOffset[ch] = 0.02f;
        }
        record.RSRDif = {0.5f, 0.25f};
        // A marker in the column next to the two channels, which shows whether the store writes
        // beyond them.
        record.RFactor[0][2] = 7.0f;
        auto module = FRack->NewModule<TOrbenHDLVModule>(0);
        module->PrepareAdjustment();
        // Gain 1.15 + range / 100 on channel 0, its negative on channel 1; + 0.002 at 25000 S/s.
        OrbenHSLVFinishAI(
            *module,
            [](const TSRRangeTest& ATest) {
                // Range 2 at 100 S/s gives 1.17, and range 0 at 25000 S/s gives 1.152. The range
                // step makes each stored factor traceable to its row, and the rate step makes the
                // ratio between the rates differ from 1.
                const double gain = 1.15 + ATest.RangeIndex() / 100.0 + (ATest.SampleRate() == 100 ? 0 : 0.002);
                return ATest.ModuleChIndex() == 1 ? -gain : gain;
            },
            [&c](const TSRRangeTest& ATest) {
                // When the flag is false this turns down exactly one test, channel 1 at 25000 S/s;
                // all tests at 100 S/s and all of channel 0 are still finished.
                return c.Channel1RateTest || ATest.SampleRate() == 100 || ATest.ModuleChIndex() == 0;
            });
        OrbenHSLVFinishExcitation(*module, c.Readings);
        module->StoreAdjustmentResults();

        // Row = range, column = channel; column 2 is not the module's.
        EXPECT_NEAR(record.RFactor[0][0], 1.15, 1e-5);
        // Range 2 on channel 1: 1.15 + 0.02 = 1.17, with the sign of the inverting channel.
        EXPECT_NEAR(record.RFactor[2][1], -1.17, 1e-5);
        EXPECT_NEAR(record.RFactor[3][0], 1.18, 1e-5);
        // The zero point reads -1 mV: offset +1 (in mV).
        EXPECT_NEAR(record.ROffset[1][0], 1.0, 1e-5);
        EXPECT_NEAR(record.ROffset[3][1], 1.0, 1e-5);
        EXPECT_EQ(record.RFactor[0][2], 7.0f);
        // The gain of range 0 at 25000 S/s over the one at 100 S/s, about 1.00174. On channel 1
        // both gains are negative, so the ratio comes out the same.
        EXPECT_NEAR(record.RSRDif[0], 1.152 / 1.15, 1e-5);
        if (c.Channel1RateTest) {
            EXPECT_NEAR(record.RSRDif[1], 1.152 / 1.15, 1e-5);
        } else {
            // Without the rate test there is no ratio, and the value set before the store remains,
            // although channel 1's range factors are still stored.
            EXPECT_EQ(record.RSRDif[1], 0.25f);
        }

        const bool written[2] = {c.Exc0Written, c.Exc1Written};
        for (std::size_t ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            if (!written[ch]) {
                // Compared exactly, since a kept field must still hold the very float that was put
                // there.
                EXPECT_EQ(record.ExcBiFactor[ch], 0.9f);
                EXPECT_EQ(record.ExcBiVOffset[ch], 0.01f);
                EXPECT_EQ(record.ExcUnFactor[ch], 0.8f);
                EXPECT_EQ(record.ExcUnVOffset[ch], 0.02f);
            } else if (ch == 0 && c.Neutral0) {
                EXPECT_EQ(record.ExcBiFactor[ch], 1.0f);
                EXPECT_EQ(record.ExcBiVOffset[ch], 0.0f);
                EXPECT_EQ(record.ExcUnFactor[ch], 1.0f);
                EXPECT_EQ(record.ExcUnVOffset[ch], 0.0f);
            } else {
                // 17 / (20.5 - 3.1), 3 / that - 3.1; 18 / (19.8 - 2.05), 2 / that - 2.05.
                EXPECT_NEAR(record.ExcBiFactor[ch], 0.977011, 1e-5);
                // The offset is about -0.0294 and is applied before the factor: (3.1 - 0.0294) x
                // 0.977011 = 3 and (20.5 - 0.0294) x 0.977011 = 20, which are the two references
                // again.
                EXPECT_NEAR(record.ExcBiVOffset[ch], 3.070588 - 3.1, 1e-5);
                EXPECT_NEAR(record.ExcUnFactor[ch], 1.014085, 1e-5);
                // About -0.0778, so that (19.8 - 0.0778) x 1.014085 gives back 20.
                EXPECT_NEAR(record.ExcUnVOffset[ch], 1.972222 - 2.05, 1e-5);
            }
        }
    }
}

TEST_F(OrbenHSLVModulesTest, HDLVLimitsAndNoiseFloors)
{
    // The module has no status record here, which shows that these ranges and limits are fixed for
    // it and not read from the amplifier.
    TOrbenHDLVModule module(nullptr);
    EXPECT_EQ(module.GetRangeCount(), 4);
    // The offset drift is 10 x full scale + 2, so 10 V gives 102 and 0.1 V gives 3. Row 4 lies
    // past the last range: full scale and absolute tolerance are 0, which leaves a drift of 2. It
    // has no name to compare.
    const struct {
        std::int32_t Range;
        double FullScale;
        const char* Name;
        double Absolute;
        double OffsetDrift;
    } ranges[] = {{0, 100, "100V", 0.02, 1002}, {1, 10, "10V", 0.002, 102}, {2, 1, "1V", 0.0002, 12},
                  {3, 0.1, "0.1V", 0.0001, 3}, {4, 0, nullptr, 0, 2}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.Range);
        EXPECT_DOUBLE_EQ(module.GetRange(r.Range), r.FullScale);
        if (r.Name != nullptr) {
            EXPECT_EQ(module.GetRangeName(r.Range), QString::fromLatin1(r.Name));
        }
        // Starting at -1 reveals a call that leaves its output arguments untouched, which matters
        // for the row that expects 0.
        double relative = -1;
        double absolute = -1;
        module.GetAITolerance(r.Range, 50000, relative, absolute);
        EXPECT_EQ(relative, 0.05);
        EXPECT_EQ(absolute, r.Absolute);
        EXPECT_DOUBLE_EQ(module.GetMaxAIOffsetDrift(r.Range), r.OffsetDrift);
    }
    EXPECT_EQ(module.GetMaxAIGainDrift(), 40);

    double typical = 0;
    double maxError = 0;
    module.GetNoiseFloorLimit(1, 2, typical, maxError);
    EXPECT_EQ(typical, 107);
    EXPECT_EQ(maxError, 4.0);
    module.GetNoiseFloorLimit(3, 3, typical, maxError);
    EXPECT_EQ(typical, 87);
    // A range past the table gives 999 and does not throw, unlike the second argument 4 in the
    // next check.
    module.GetNoiseFloorLimit(4, 0, typical, maxError);
    EXPECT_EQ(typical, 999);
    EXPECT_THROW(module.GetNoiseFloorLimit(0, 4, typical, maxError), core::Exception);
    // A rate outside the noise-floor list has no position.
    EXPECT_THROW(module.AddNoiseFloorTest(0, 1000), core::Exception);

    // Without a status record all variant questions are answered with false, so such a module
    // counts neither as early hardware nor as one to trim.
    const TOrbenHDLVModule noStatus(nullptr);
    EXPECT_FALSE(noStatus.IsNoSupplyVariant());
    EXPECT_FALSE(noStatus.NeedsCMRAdjustment());
    EXPECT_FALSE(noStatus.IsEarlyHardware());
}

TEST_F(OrbenHSLVModulesTest, HDLVISO17025PlanPerChannel)
{
    Rack(13, 0, {}, 0, 2, 3);
    auto module = FRack->NewModule<TOrbenHDLVModule>(0);
    module->PrepareISO17025Check();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
    // The same eight range and rate pairs as the analog input part of the check, listed as ISO
    // tests; nothing else is planned.
    const std::vector<std::string> channel = {"ISO 0 2000",  "ISO 0 10000", "ISO 1 10000", "ISO 2 10000",
                                              "ISO 3 10000", "ISO 0 50000", "ISO 0 100000", "ISO 0 200000"};
    std::vector<std::string> expected = channel;
    expected.insert(expected.end(), channel.begin(), channel.end());
    EXPECT_EQ(OrbenHSLVListing(*module), expected);
    EXPECT_EQ(module->Tests().back()->ModuleChIndex(), 1);
}

// ---- High speed

TEST_F(OrbenHSLVModulesTest, HSLVToleranceByPCBAndFullScale)
{
    struct TCase {
        std::uint32_t PCB;
        double FullScale;
        double Relative, Absolute;
    };
    // PCB 6 has a relative tolerance of 0.03 and PCB 5 one of 0.05. The absolute part goes by the
    // full scale and not by the range index, which is 0 in every case.
    const TCase cases[] = {
        {6, 50, 0.03, 0.012}, {6, 5, 0.03, 0.0011}, {6, 10, 0.03, 0.004}, {5, 0.2, 0.05, 0.00014},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PCB " << c.PCB << " " << c.FullScale << " V");
        Rack(17, 0, {c.FullScale}, 0, c.PCB, 0);
        auto module = FRack->NewModule<TOrbenHSLVModule>(0);
        double relative = 0;
        double absolute = 0;
        module->GetAITolerance(0, 1000000, relative, absolute);
        EXPECT_EQ(relative, c.Relative);
        // Compared with a tiny margin, while the relative part above has to match exactly.
        EXPECT_NEAR(absolute, c.Absolute, 1e-12);
        EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(0), 10 * c.FullScale + 2);
    }
    // Unlike the high-density module, this one takes its ranges from the record. Without a record
    // both tolerances are set to 0, and the start value of -1 proves that they were written.
    TOrbenHSLVModule noStatus(nullptr);
    double relative = -1;
    double absolute = -1;
    noStatus.GetAITolerance(0, 1000000, relative, absolute);
    EXPECT_EQ(relative, 0);
    EXPECT_EQ(absolute, 0);
}

// The supply variant with the standard assembly and a calibrator for high frequencies: the whole
// check, 990 kHz points included.
TEST_F(OrbenHSLVModulesTest, HSLVCheckWithHighFrequencyCalibrator)
{
    // Set up before the rack for the sake of the rack station's clock, and before PrepareCheck(),
    // which picks the filter points by what the connected calibrator can do.
    TOrbenHSLVCalibrator calibrator(QStringLiteral("5720A"));
    ASSERT_TRUE(calibrator.Started);
    ASSERT_TRUE(calibrator.Connected());
    ASSERT_TRUE(calibrator.SupportsHF());
    // The position in this list is the range index: 0 is 50 V, 2 is 5 V and 4 is 0.5 V, the three
    // ranges the filter tests ask for by full scale.
    Rack(17, 0, {50, 10, 5, 1, 0.5, 0.2}, 0, 6, 1);
    auto module = FRack->NewModule<TOrbenHSLVModule>(0);
    ASSERT_FALSE(module->IsNoSupplyVariant());
    ASSERT_TRUE(module->NeedsCMRAdjustment());
    module->PrepareCheck();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.5"));
    // Six ranges at two rates give 12 analog input tests, and six ranges with two filter settings
    // give 12 noise-floor tests. The filter tests without cut-off end in a 990 kHz point, which
    // needs both the high-frequency calibrator and this assembly.
    const std::vector<std::string> expected = {
        "AI 0 600000", "AI 1 600000", "AI 2 600000", "AI 3 600000", "AI 4 600000", "AI 5 600000",
        "AI 0 1000000", "AI 1 1000000", "AI 2 1000000", "AI 3 1000000", "AI 4 1000000", "AI 5 1000000",
        "NF 0 1000000 lp 0", "NF 1 1000000 lp 0", "NF 2 1000000 lp 0", "NF 3 1000000 lp 0", "NF 4 1000000 lp 0",
        "NF 5 1000000 lp 0", "NF 0 1000000 lp 1", "NF 1 1000000 lp 1", "NF 2 1000000 lp 1", "NF 3 1000000 lp 1",
        "NF 4 1000000 lp 1", "NF 5 1000000 lp 1",
        "Clamp", "TEDS", "Exc 2 U", "Exc 24 U", "Exc 3 B", "Exc 10 B", "Exc 20 B", "ExcLoad 20 B",
        "LP 0 1000000 lp 0 cut 0 in 3 (50000 0 0.5) (490000 -0.5 1) (990000 -1.5 1.5)",
        "LP 2 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 -0.5 0.5) (990000 -2.5 1.5)",
        "LP 4 1000000 lp 0 cut 0 in 0.3 (50000 0 0.2) (490000 -0.5 0.5) (990000 -2.5 1.5)",
        "LP 2 1000000 lp 1 cut 100000 in 3 (10000 0 0.5) (100000 -2.5 1) (400000 -37 3)",
        "HP 2 20000 hp 1",
        "CMRCheck 1 30V 400Hz 70 3 lp 1", "CMRCheck 1 30V 10000Hz 45 3 lp 1", "CMRCheck 3 7V 400Hz 86 3 lp 1",
        "CMRCheck 3 7V 10000Hz 70 3 lp 1", "CMRCheck 5 7V 400Hz 100 3 lp 1", "CMRCheck 5 7V 10000Hz 80 3 lp 1"};
    EXPECT_EQ(OrbenHSLVListing(*module), expected);
}

// Assembly version 3 drops the 990 kHz points and tests the 200 kHz filter; no calibrator for high
// frequencies drops them as well.
TEST_F(OrbenHSLVModulesTest, HSLVAssemblyVariantAndPlainCalibratorFilterTests)
{
    struct TCase {
        const char* Model;
        std::uint32_t Assembly;
        std::vector<std::string> Filters;
    };
    // Each case changes one thing against the full check above: the first only the assembly, the
    // second only the calibrator. Both lose the 990 kHz points, but only assembly 3 moves the
    // filter from 100 kHz to 200 kHz, with its own points.
    const TCase cases[] = {
        {"5720A",
         3,
         {"LP 0 1000000 lp 0 cut 0 in 3 (50000 0 0.5) (490000 -0.5 1)",
          "LP 2 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 -0.5 0.5)",
          "LP 4 1000000 lp 0 cut 0 in 0.3 (50000 0 0.2) (490000 -0.5 0.5)",
          "LP 2 1000000 lp 1 cut 200000 in 3 (10000 0 0.5) (200000 -3 1) (400000 -12.5 3)"}},
        {"5520A",
         1,
         {"LP 0 1000000 lp 0 cut 0 in 3 (50000 0 0.5) (490000 -0.5 1)",
          "LP 2 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 -0.5 0.5)",
          "LP 4 1000000 lp 0 cut 0 in 0.3 (50000 0 0.2) (490000 -0.5 0.5)",
          "LP 2 1000000 lp 1 cut 100000 in 3 (10000 0 0.5) (100000 -2.5 1) (400000 -37 3)"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Model);
        // The calibrator connects before the rack of this case exists: the rack station's clock
        // does not sleep, so the driver's answer deadlines would pass at once under the last
        // case's rack whenever the calibrator's thread is slow to answer.
        FRack.reset();
        // Lives for one pass of the loop, so the next case starts without a registered instrument
        // set.
        TOrbenHSLVCalibrator calibrator(QString::fromLatin1(c.Model));
        ASSERT_TRUE(calibrator.Connected());
        Rack(17, 0, {50, 10, 5, 1, 0.5, 0.2}, 0, 6, c.Assembly);
        auto module = FRack->NewModule<TOrbenHSLVModule>(0);
        module->PrepareCheck();
        std::vector<std::string> filters;
        // The capital "LP " at the start selects the low-pass tests only; noise-floor and CMR
        // lines carry a lower-case "lp" further on.
        for (const std::string& line : OrbenHSLVListing(*module))
            if (line.rfind("LP ", 0) == 0)
                filters.push_back(line);
        EXPECT_EQ(filters, c.Filters);
    }
}

// The no-supply variant (sub-module type 13, front version 5) on an isolated device: the plan has
// no trim, supply, clamp or CMR tests; the ranges named by full scale must exist.
TEST_F(OrbenHSLVModulesTest, HSLVNoSupplyVariantAndMissingNamedRange)
{
    // Just the three ranges the filter tests look up by full scale, at indices 0, 1 and 2, where
    // the six-range rack has them at 0, 2 and 4.
    Rack(17, 5, {50, 5, 0.5}, devices::OptIsolated, 6, 1);
    auto module = FRack->NewModule<TOrbenHSLVModule>(0);
    ASSERT_TRUE(module->IsNoSupplyVariant());
    ASSERT_FALSE(module->NeedsCMRAdjustment());
    module->PrepareAdjustment();
    EXPECT_EQ(OrbenHSLVListing(*module),
              (std::vector<std::string>{"AI 0 1000000", "AI 1 1000000", "AI 2 1000000"}));
    TOrbenHSLVCalibrator calibrator(QStringLiteral("5520A"));
    auto check = FRack->NewModule<TOrbenHSLVModule>(0);
    check->PrepareCheck();
    const std::vector<std::string> listing = OrbenHSLVListing(*check);
    // Three ranges at two rates, three ranges with two filter settings, four low-pass tests and
    // one high-pass test: 17 in all.
    EXPECT_EQ(listing.size(), 6u + 6u + 4u + 1u);
    // The high-pass test runs on the 5 V range, which is index 1 here and index 2 in the six-range
    // rack. Ranges are found by full scale and not by a fixed position.
    EXPECT_EQ(listing.back(), "HP 1 20000 hp 1");

    // Without a 0.5 V range the check cannot name its third filter range.
    Rack(17, 0, {50, 10, 5, 1}, 0, 6, 1);
    auto lacking = FRack->NewModule<TOrbenHSLVModule>(0);
    // The message is compared as well as the type, so an exception thrown for another reason does
    // not pass. 50 V and 5 V exist in this rack, which leaves 0.5 V as the first one missing.
    try {
        lacking->PrepareCheck();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Range does not exist: 0.5"));
    }
}

// HSLV and HSHV store each range's factor at entry 3 x (r mod 4) + r div 4: range 5 at [4],
// range 10 at [8]; HSLV also the excitation factors and, without trim, the neutral trim.
TEST_F(OrbenHSLVModulesTest, HSStoreMapsRangesIntoTheFactorTable)
{
    // Eleven ranges, indices 0 to 10, enough to reach all three columns of the factor table.
    const std::vector<double> ranges = {100, 50, 20, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05};
    // Each range gets its own gain, so a stored factor tells which range it came from: 1.06 can
    // only be range 6.
    const auto gainOf = [](const TSRRangeTest& ATest) { return 1.0 + ATest.RangeIndex() / 100.0; };
    {
        SCOPED_TRACE("HSLV");
        devices::TKVAmplStatusStruc& record = Rack(17, 5, ranges, devices::OptIsolated, 6, 1);
        // This variant plans no excitation tests, so the value has to be the same after the store.
        record.ExcBiFactor[0] = 0.9f;
        auto module = FRack->NewModule<TOrbenHSLVModule>(0);
        module->PrepareAdjustment();
        OrbenHSLVFinishAI(*module, gainOf);
        module->StoreAdjustmentResults();
        // Views the table as one run of rows with three columns each, so entry 3 x row + column is
        // [row][column]. Range 6 goes to 3 x 2 + 1 = 7 and range 3 to 3 x 3 + 0 = 9.
        const float* factors = &record.RFactor[0][0];
        EXPECT_NEAR(factors[4], 1.05, 1e-6);
        EXPECT_NEAR(factors[8], 1.10, 1e-6);
        EXPECT_NEAR(factors[0], 1.00, 1e-6);
        EXPECT_NEAR(factors[7], 1.06, 1e-6);
        EXPECT_NEAR(factors[9], 1.03, 1e-6);
        // The offsets use the same mapping as the factors: entry 4 is range 5, with +1 mV from the
        // zero reading of -0.001.
        EXPECT_NEAR((&record.ROffset[0][0])[4], 1.0, 1e-5);
        EXPECT_EQ(record.ExcBiFactor[0], 0.9f);
        const auto sim = FRack->SimBus().Module(0);
        ASSERT_TRUE(sim.has_value());
        EXPECT_EQ(sim->Settings[0].at(236), QByteArray(1, '\x7F'));
    }
    {
        SCOPED_TRACE("HSHV");
        devices::TKVAmplStatusStruc& record = Rack(15, 0, ranges, 0, 2, 0);
        auto module = FRack->NewModule<TOrbenHSHVModule>(0);
        module->PrepareAdjustment();
        ASSERT_EQ(OrbenHSLVListing(*module).front(), "AIHV 0 1000000");
        // Range 10 is left unfinished so that its entry can be checked for being kept.
        OrbenHSLVFinishAI(*module, gainOf, [](const TSRRangeTest& ATest) { return ATest.RangeIndex() != 10; });
        // Row 2, column 2 is entry 8, the one that belongs to range 10. It is set before the store
        // and must still be 7 afterwards.
        record.RFactor[2][2] = 7.0f;
        module->StoreAdjustmentResults();
        const float* factors = &record.RFactor[0][0];
        EXPECT_NEAR(factors[4], 1.05, 1e-6);
        EXPECT_EQ(factors[8], 7.0f);
    }
    {
        SCOPED_TRACE("range 12");
        // Indices now run to 12. The table has 12 entries, for ranges 0 to 11; range 12 would map
        // to 3 x 0 + 3 = 3, which is already the entry of range 1. The store is expected to throw
        // and not to overwrite it.
        std::vector<double> thirteen = ranges;
        thirteen.push_back(0.02);
        thirteen.push_back(0.01);
        Rack(15, 0, thirteen, 0, 2, 0);
        auto module = FRack->NewModule<TOrbenHSHVModule>(0);
        module->PrepareAdjustment();
        OrbenHSLVFinishAI(*module, gainOf);
        EXPECT_THROW(module->StoreAdjustmentResults(), core::Exception);
    }
}

TEST_F(OrbenHSLVModulesTest, HSLVExcitationNeedsAllFourReadings)
{
    struct TCase {
        const char* Name;
        std::vector<TOrbenHSLVExcReading> Readings;
        bool Written;
    };
    // The first case lacks only the 2 V unipolar reading. Its bipolar pair is complete, but
    // nothing of the excitation may be stored.
    const std::vector<TCase> cases = {
        {"three of four", {{0, 20, true, 20.5}, {0, 3, true, 3.1}, {0, 20, false, 19.8}}, false},
        {"all four", {{0, 20, true, 20.5}, {0, 3, true, 3.1}, {0, 20, false, 19.8}, {0, 2, false, 2.05}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVAmplStatusStruc& record = Rack(17, 0, {10, 1}, 0, 6, 1);
        record.ExcBiFactor[0] = 0.9f;
        record.ExcBiVOffset[0] = 0.01f;
        record.ExcUnFactor[0] = 0.8f;
        record.ExcUnVOffset[0] = 0.02f;
        auto module = FRack->NewModule<TOrbenHSLVModule>(0);
        module->PrepareAdjustment();
        // Asserted because the readings are matched to planned tests: were one of the four missing
        // from the plan, its reading would be dropped without notice. The analog input tests stay
        // unfinished in this test.
        ASSERT_EQ(OrbenHSLVListing(*module),
                  (std::vector<std::string>{"AI 0 1000000", "AI 1 1000000", "CMRSet 0 20000 trim 0", "Exc 2 U",
                                            "Exc 20 U", "Exc 3 B", "Exc 20 B"}));
        OrbenHSLVFinishExcitation(*module, c.Readings);
        module->StoreAdjustmentResults();
        if (c.Written) {
            EXPECT_NEAR(record.ExcBiFactor[0], 0.977011, 1e-5);
            EXPECT_NEAR(record.ExcUnVOffset[0], 1.972222 - 2.05, 1e-5);
        } else {
            // All four fields are checked, bipolar ones included, since a partly written set would
            // mix new and old values.
            EXPECT_EQ(record.ExcBiFactor[0], 0.9f);
            EXPECT_EQ(record.ExcBiVOffset[0], 0.01f);
            EXPECT_EQ(record.ExcUnFactor[0], 0.8f);
            EXPECT_EQ(record.ExcUnVOffset[0], 0.02f);
        }
    }
}

TEST_F(OrbenHSLVModulesTest, HSNoiseFloorTables)
{
    TOrbenHSLVModule lv(nullptr);
    TOrbenHSHVModule hv(nullptr);
    // The calls are wrapped in functions so that both modules fit into one table. They capture the
    // modules by reference, which works because lv and hv outlive the table.
    const struct {
        const char* Name;
        std::function<void(double&, double&)> Call;
        double Typical, MaxError;
    } cases[] = {
        {"LV range 0 LP Off", [&](double& t, double& m) { lv.GetNoiseFloorLimit(0, 0, t, m); }, 85, 6},
        {"LV range 10 LP Off", [&](double& t, double& m) { lv.GetNoiseFloorLimit(10, 0, t, m); }, 59, 6},
        {"LV range 6 LP 100kHz", [&](double& t, double& m) { lv.GetNoiseFloorLimit(6, 1, t, m); }, 88, 6},
        {"LV other filter", [&](double& t, double& m) { lv.GetNoiseFloorLimit(20, 2, t, m); }, 999, 6},
        {"HV range 2 LP Off", [&](double& t, double& m) { hv.GetNoiseFloorLimit(2, 0, t, m); }, 79, 3},
        {"HV range 4 LP 100kHz", [&](double& t, double& m) { hv.GetNoiseFloorLimit(4, 1, t, m); }, 82, 3},
        {"HV range 1", [&](double& t, double& m) { hv.GetNoiseFloorLimit(1, 0, t, m); }, 999, 3},
        {"HV range 6", [&](double& t, double& m) { hv.GetNoiseFloorLimit(6, 1, t, m); }, 999, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared inside the loop, so a limit left by one case cannot make the next one pass.
        double typical = 0;
        double maxError = 0;
        c.Call(typical, maxError);
        EXPECT_EQ(typical, c.Typical);
        EXPECT_EQ(maxError, c.MaxError);
    }
    double typical = 0;
    double maxError = 0;
    // With filter 0 the LV table ends at range 10, so range 11 throws. Filter 2 gives 999 for
    // range 20 in the case above, so there the range is not looked up.
    EXPECT_THROW(lv.GetNoiseFloorLimit(11, 0, typical, maxError), core::Exception);
}

TEST_F(OrbenHSLVModulesTest, HSHVToleranceByPCB)
{
    struct TCase {
        std::uint32_t PCB;
        std::int32_t Range;
        double Relative, Absolute;
    };
    // The ranges are addressed by index: with PCB 1, index 0 is 1000 V and index 3 is 100 V. Index
    // 7, the 5 V range, has an absolute part of 0 while its relative part stays at 0.05.
    const TCase cases[] = {
        {1, 0, 0.05, 0.7}, {1, 3, 0.05, 0.1}, {1, 6, 0.05, 0.05}, {1, 7, 0.05, 0}, {2, 2, 0.03, 0.08},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PCB " << c.PCB << " range " << c.Range);
        Rack(15, 0, {1000, 500, 200, 100, 50, 20, 10, 5}, 0, c.PCB, 0);
        auto module = FRack->NewModule<TOrbenHSHVModule>(0);
        double relative = 0;
        double absolute = 0;
        module->GetAITolerance(c.Range, 1000000, relative, absolute);
        EXPECT_EQ(relative, c.Relative);
        EXPECT_NEAR(absolute, c.Absolute, 1e-12);
    }
    // A second rack with two ranges shows that the count and the names follow the record: 1000 V
    // is stored as 10000 and has to come back as "1000V".
    Rack(15, 0, {1000, 200}, 0, 2, 0);
    auto module = FRack->NewModule<TOrbenHSHVModule>(0);
    EXPECT_EQ(module->GetRangeName(0), QStringLiteral("1000V"));
    EXPECT_EQ(module->GetRangeCount(), 2);
    // 5 x 200 + 2000 = 3000, a rule different from the 10 x full scale + 2 of the two low-voltage
    // modules.
    EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(1), 5 * 200 + 2000);
}

// HSHV's filter tests take 10 V and the 990 kHz point only with a calibrator for high frequencies.
TEST_F(OrbenHSLVModulesTest, HSHVCheckFollowsTheCalibrator)
{
    struct TCase {
        const char* Model;
        std::vector<std::string> Filters;
    };
    // The voltage changes in all four tests, the 100 kHz filter included, but only the three
    // without cut-off lose a point. The 100 kHz test ends at 400 kHz and keeps its points with
    // either calibrator.
    const TCase cases[] = {
        {"5720A",
         {"LP 0 1000000 lp 0 cut 0 in 10 (50000 0 0.2) (490000 0 0.7) (990000 0 0.8)",
          "LP 2 1000000 lp 0 cut 0 in 10 (50000 0 0.2) (490000 0 0.7) (990000 0 0.8)",
          "LP 4 1000000 lp 0 cut 0 in 10 (50000 0 0.2) (490000 0 0.7) (990000 0 0.8)",
          "LP 2 1000000 lp 1 cut 100000 in 10 (10000 0 0.5) (100000 -2.5 1) (400000 -35 2)"}},
        {"5520A",
         {"LP 0 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 0 0.7)",
          "LP 2 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 0 0.7)",
          "LP 4 1000000 lp 0 cut 0 in 3 (50000 0 0.2) (490000 0 0.7)",
          "LP 2 1000000 lp 1 cut 100000 in 3 (10000 0 0.5) (100000 -2.5 1) (400000 -35 2)"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Model);
        // The calibrator connects before the rack of this case exists: the rack station's clock
        // does not sleep, so the driver's answer deadlines would pass at once under it.
        FRack.reset();
        TOrbenHSLVCalibrator calibrator(QString::fromLatin1(c.Model));
        ASSERT_TRUE(calibrator.Connected());
        Rack(15, 0, {1000, 500, 200, 100, 50}, 0, 2, 0);
        auto module = FRack->NewModule<TOrbenHSHVModule>(0);
        module->PrepareCheck();
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.5"));
        // Analog input covers all five ranges at both rates, while the noise floor uses only
        // ranges 0, 2 and 4, once per filter setting.
        std::vector<std::string> expected = {
            "AIHV 0 600000", "AIHV 1 600000", "AIHV 2 600000", "AIHV 3 600000", "AIHV 4 600000",
            "AIHV 0 1000000", "AIHV 1 1000000", "AIHV 2 1000000", "AIHV 3 1000000", "AIHV 4 1000000",
            "NF 0 1000000 lp 0", "NF 2 1000000 lp 0", "NF 4 1000000 lp 0",
            "NF 0 1000000 lp 1", "NF 2 1000000 lp 1", "NF 4 1000000 lp 1"};
        expected.insert(expected.end(), c.Filters.begin(), c.Filters.end());
        for (const char* cmr : {"CMRCheck 4 200V 400Hz 70 0 lp 1", "CMRCheck 4 200V 1000Hz 60 0 lp 1",
                                "CMRCheck 4 200V 10000Hz 48 0 lp 1"})
            expected.emplace_back(cmr);
        EXPECT_EQ(OrbenHSLVListing(*module), expected);
    }
}

// The high-speed modules' gain windows, counters and ISO 17025 plans: every range at both rates.
TEST_F(OrbenHSLVModulesTest, HSGainWindowsCountersAndISO17025Plans)
{
    Rack(17, 3, {10, 1}, 0, 6, 1); // sub-module type 12: counters
    auto lv = FRack->NewModule<TOrbenHSLVModule>(0);
    lv->PrepareAdjustment();
    // The cast to a reference throws if the first test is of another kind, so the test fails here
    // and does not go on with a null pointer.
    auto& lvAI = dynamic_cast<TAITest&>(*lv->Tests().front());
    lv->InitAdjustmentGainLimits(lvAI);
    EXPECT_EQ(lvAI.MeasGroup().ExpectedAdjustmentGainMin, 1.0f);
    EXPECT_EQ(lvAI.MeasGroup().ExpectedAdjustmentGainMax, 1.5f);
    EXPECT_TRUE(lv->GetSupportsISO17025Calibration());
    EXPECT_EQ(lv->GetMaxAIGainDrift(), 30);
    {
        // The calibrator connects with no rack (and no rack clock) in place, as above.
        lv.reset();
        // The module made from the old rack is released first, then the rack, so that the
        // calibrator below connects without either.
        FRack.reset();
        TOrbenHSLVCalibrator calibrator(QStringLiteral("5520A"));
        // Six ranges are needed again, because the check looks up its filter ranges by full scale
        // and would throw with the 10 V and 1 V rack used above.
        Rack(17, 3, {50, 10, 5, 1, 0.5, 0.2}, 0, 6, 1);
        auto counters = FRack->NewModule<TOrbenHSLVModule>(0);
        counters->PrepareCheck();
        // Counted by type, since the listing has no branch that names a counter test.
        std::size_t counterTests = 0;
        for (const auto& item : counters->Tests())
            counterTests += dynamic_cast<TCounterTest*>(item.get()) != nullptr ? 1 : 0;
        EXPECT_EQ(counterTests, 1u);
    }
    Rack(17, 0, {10, 1}, 0, 6, 1);
    auto lvISO = FRack->NewModule<TOrbenHSLVModule>(0);
    lvISO->PrepareISO17025Check();
    EXPECT_EQ(lvISO->ProcedureVersion(), QStringLiteral("1.0"));
    // The plan goes through all ranges at one rate before it turns to the next rate, as the checks
    // do.
    EXPECT_EQ(OrbenHSLVListing(*lvISO),
              (std::vector<std::string>{"ISO 0 600000", "ISO 1 600000", "ISO 0 1000000", "ISO 1 1000000"}));

    Rack(15, 0, {1000, 200}, 0, 2, 0);
    auto hv = FRack->NewModule<TOrbenHSHVModule>(0);
    hv->PrepareAdjustment();
    EXPECT_EQ(OrbenHSLVListing(*hv), (std::vector<std::string>{"AIHV 0 1000000", "AIHV 1 1000000"}));
    // An AIHV test is also a TAITest, which is why this cast succeeds and why the listing has to
    // try the AIHV type first.
    auto& hvAI = dynamic_cast<TAITest&>(*hv->Tests().front());
    hv->InitAdjustmentGainLimits(hvAI);
    // The window is negative because this module's gain is inverted; the amount lies between 1.0
    // and 1.1, and -1.1 is the minimum.
    EXPECT_EQ(hvAI.MeasGroup().ExpectedAdjustmentGainMin, -1.1f);
    EXPECT_EQ(hvAI.MeasGroup().ExpectedAdjustmentGainMax, -1.0f);
    EXPECT_EQ(hv->GetMaxAIGainDrift(), 40);
    auto hvISO = FRack->NewModule<TOrbenHSHVModule>(0);
    hvISO->PrepareISO17025Check();
    EXPECT_EQ(OrbenHSLVListing(*hvISO), (std::vector<std::string>{"ISOHV 0 600000", "ISOHV 1 600000",
                                                                    "ISOHV 0 1000000", "ISOHV 1 1000000"}));
}

// The noise-floor problem check replaces the plan by two sweeps and leaves the version unset; HSLV
// has no such plan.
TEST_F(OrbenHSLVModulesTest, NoiseFloorProblemCheck)
{
    // The option has to be set before PrepareCheck(), which decides there between the regular plan
    // and the sweeps.
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    Rack(13, 0, {}, 0, 2, 3);
    auto hd = FRack->NewModule<TOrbenHDLVModule>(0);
    hd->PrepareCheck();
    EXPECT_EQ(hd->ProcedureVersion(), QStringLiteral("Unknown"));
    // Asserted because front() and back() of an empty plan must not be read.
    ASSERT_FALSE(hd->Tests().empty());
    // The high-density module makes one sweep per channel: the plan begins on channel 0 and ends
    // on channel 1, with every test on range 1.
    EXPECT_EQ(hd->Tests().front()->ModuleChIndex(), 0);
    EXPECT_EQ(hd->Tests().back()->ModuleChIndex(), 1);
    for (const auto& item : hd->Tests())
        EXPECT_EQ(dynamic_cast<TNoiseFloorTest&>(*item).RangeIndex(), 1);

    Rack(15, 0, {1000, 500}, 0, 2, 0);
    auto hv = FRack->NewModule<TOrbenHSHVModule>(0);
    hv->PrepareCheck();
    EXPECT_EQ(hv->ProcedureVersion(), QStringLiteral("Unknown"));
    ASSERT_FALSE(hv->Tests().empty());
    // The high-voltage module has one channel and sweeps by filter setting instead, beginning with
    // filter 0 and ending with filter 1.
    EXPECT_EQ(dynamic_cast<TNoiseFloorTest&>(*hv->Tests().front()).LPFilterIndex(), 0);
    EXPECT_EQ(dynamic_cast<TNoiseFloorTest&>(*hv->Tests().back()).LPFilterIndex(), 1);

    TOrbenHSLVCalibrator calibrator(QStringLiteral("5520A"));
    Rack(17, 0, {50, 10, 5, 1, 0.5, 0.2}, 0, 6, 1);
    auto lv = FRack->NewModule<TOrbenHSLVModule>(0);
    lv->PrepareCheck();
    // The regular version number shows that HSLV prepared its normal check although the special
    // check is still switched on.
    EXPECT_EQ(lv->ProcedureVersion(), QStringLiteral("4.5"));
}

} // namespace
} // namespace velmora::families::usb
