// The rack module base on the station's rack: the slot's amplifier status and what is read from
// its record (ranges, charge filters, counter pins and supplies, shunts of bridge tests), the
// answers without a device, the adjustment and calibration-date write-backs checked in the
// simulated module's EEPROM, and the rack part of the result header read back with Qt's own XML
// reader.
#include "families/usb/OrbenModule.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/SerialNumberUtils.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "procedure/TestKindsUnit.h"
#include "support/QtPrinters.h"

#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
using usbtests::TUSBRackAmplStation;
using usbtests::USBRackModule;
namespace rackstation = velmora::platform::station;

// A rack module that is a high-speed one.
class TOrbenHSLikeModule : public TOrbenModule {
public:
    using TOrbenModule::TOrbenModule;
    // Returning true here is what makes AddBridgeTest choose low-pass filter index 1 instead of -1
    // in the bridge test below, for the same slot data.
    bool IsRackHSModule() const override { return true; }
};

// The fixture owns at most one station. Rack and RackWith hand out a reference into FStation, and
// the next call to either destroys that station, so a reference or a module from an earlier call
// must not be used afterwards. The loops below keep both inside one pass for that reason.
class OrbenModuleTest : public proceduretests::ProcedureThreadFixture {
protected:
    void TearDown() override
    {
        // The station goes first, while the base fixture it was built under is still set up.
        FStation.reset();
        ProcedureThreadFixture::TearDown();
    }
    // One simulated device layer at a time.
    TUSBRackAmplStation& Rack(const TUSBRackAmplStation::TSetup& ASetup)
    {
        // Without this reset the assignment would build the new station while the old one is still
        // alive, because make_unique runs before the old pointer is released.
        FStation.reset();
        FStation = std::make_unique<TUSBRackAmplStation>(ASetup);
        // EXPECT is used because gtest's ASSERT macros need a function returning void. A failure
        // here is recorded, but the test carries on with the returned station.
        EXPECT_NE(FStation->Slave, nullptr);
        EXPECT_NE(FStation->AmplBus(), nullptr);
        return *FStation;
    }
    TUSBRackAmplStation& RackWith(std::int32_t ASlot, const rackstation::TSimAmplModule& AModule)
    {
        // Slots other than ASlot keep what a default setup gives them.
        TUSBRackAmplStation::TSetup setup;
        setup.Slots[ASlot] = AModule;
        return Rack(setup);
    }
    void SetInternalMode(bool AOn)
    {
        FOptions.SetInternalModeEnabled(AOn);
        // The key is derived from the rule, the computer name and the location, and it is set for
        // both values of AOn. The check below therefore also shows that a matching key alone does
        // not switch the mode on. A failed ASSERT leaves this helper but not the calling test.
        FOptions.SetInternalModeKey(core::TCalOptions::BuildInternalModeKey(FOptions.InternalModeKeyRule(),
                                                                            FOptions.ComputerName(),
                                                                            FOptions.Location()));
        ASSERT_EQ(FOptions.InternalModeEnabled(), AOn);
    }
    static QString ExceptionText(const std::function<void()>& ACall)
    {
        // Only core::Exception and its descendants are turned into text; another exception type
        // goes on to gtest. The fixed text at the end makes a call that raised nothing fail the
        // comparison with the expected message.
        try {
            ACall();
        } catch (const core::Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(nothing raised)");
    }

    std::unique_ptr<TUSBRackAmplStation> FStation;
};

// The module's children after the engine's part (from "Slot" on), as path=text lines.
QStringList OrbenHeaderLines(TOrbenModule& AModule)
{
    // The header is written into a fresh in-memory document under Header/Module and then parsed
    // again as plain text, so the result does not depend on the project's own XML reading. It must
    // stay unzipped for QXmlStreamReader to read it.
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    xml.SetWriteDefault(true);
    core::TVzNode* header = xml.CreateNode(xml.StartNode(), QStringLiteral("Header"));
    core::TVzNode* node = xml.CreateNode(header, QStringLiteral("Module"));
    AModule.WriteXMLModuleHeader(xml, node);
    QString text;
    xml.SaveToString(text, false);
    QXmlStreamReader reader(text);
    QStringList lines;
    QStringList path;
    // The path grows with each start tag and shrinks with each end tag, so it names the open
    // elements when text arrives. atEnd also becomes true on a parse error, which is why hasError
    // is checked after the loop.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
        } else if (reader.isCharacters() && !reader.isWhitespace() && path.size() >= 2) {
            // Everything up to and including "Module" is cut off, so text inside
            // Header/Module/Settings/MainSR becomes "Settings/MainSR=10000". An element without
            // text produces no line at all, so an empty value shows up as a missing line.
            lines << path.mid(path.indexOf(QStringLiteral("Module")) + 1).join(QLatin1Char('/')) + QLatin1Char('=')
                         + reader.text().toString();
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // Qt matches the expression against the whole entry, so only a Slot element directly below the
    // module is found, not one nested deeper. If there is none the result is an empty list, which
    // the callers' comparisons then reject.
    const qsizetype slot = lines.indexOf(QRegularExpression(QStringLiteral("Slot=.*")));
    return slot < 0 ? QStringList() : lines.mid(slot);
}

// The debalance in mV/V of a quarter bridge of ABridge ohm whose active arm is shunted by AShunt
// ohm: R / (R + R||Rs) - 1/2.
double OrbenQuarterBridgeDebalance(double ABridge, double AShunt)
{
    // A negative AShunt works in the same formula and raises the arm instead of lowering it. For
    // 350 ohm, a shunt of 100000 gives an arm of about 348.78 ohm and +0.873 mV/V, while -100000
    // gives about 351.23 ohm and -0.877 mV/V. The two are therefore not exact mirror images.
    const double parallel = 1.0 / (1.0 / ABridge + 1.0 / AShunt);
    return (ABridge / (ABridge + parallel) - 0.5) * 1000.0;
}

// ---- status and record

TEST_F(OrbenModuleTest, TheStationsRackCarriesItsDeviceIdRecordsAndAmplifiers)
{
    // The flag says which converter record the device id must answer with: ids 7 and 202 are read
    // through GetDescADC7, ids 4 and 200 through GetDescADC4.
    const struct {
        std::int32_t Id;
        bool ADC7;
    } cases[] = {{4, false}, {7, true}, {200, false}, {202, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        TUSBRackAmplStation::TSetup setup;
        setup.DeviceId = c.Id;
        setup.Slots[0] = USBRackModule(1);
        setup.Slots[5] = USBRackModule(16, 0, 5);
        TUSBRackAmplStation& rack = Rack(setup);
        EXPECT_EQ(rack.Slave->DeviceID(), c.Id);
        EXPECT_EQ(rack.Memory().DeviceID(), c.Id);
        amplifiers::TKVAmplModule& bus = *rack.AmplBus();
        EXPECT_TRUE(bus.SupportsAmplifiers());
        // The size is asserted before the list is indexed at 0, 3 and 5 below.
        ASSERT_GE(bus.MasterAmplList().size(), 8u);
        EXPECT_EQ(bus.MasterAmplList()[0]->GetAmplStrucStream().size(), 765);
        EXPECT_EQ(bus.MasterAmplList()[0]->ModuleType(), 1);
        EXPECT_EQ(bus.MasterAmplList()[5]->ModuleType(), 16);
        // Slot 3 was left out of the setup, and an unoccupied slot still has a list entry, with
        // module type 0.
        EXPECT_EQ(bus.MasterAmplList()[3]->ModuleType(), 0);
        devices::TRUVARED_Desc_ADC4 converter;
        // Both converter kinds fill the same record type and return 0 on success. Their offset
        // records are different types, so the test has to branch for those.
        EXPECT_EQ(c.ADC7 ? rack.Memory().GetDescADC7(converter) : rack.Memory().GetDescADC4(converter), 0);
        EXPECT_EQ(converter.VCXOPulseWidth, 8100);
        EXPECT_EQ(converter.CalYear, 2025);
        if (c.ADC7) {
            devices::TRUVARED_Desc_ADC7_BRO offsets;
            EXPECT_EQ(rack.Memory().GetDescADC7B(offsets), 0);
            EXPECT_EQ(offsets.Version, 1);
            EXPECT_EQ(offsets.Offset[7][11], 7);
        } else {
            devices::TRUVARED_Desc_ADC4_BRO offsets;
            EXPECT_EQ(rack.Memory().GetDescADC4B(offsets), 0);
            EXPECT_EQ(offsets.Version, 1);
            EXPECT_EQ(offsets.Offset[15][7], 7);
        }
    }
}

TEST_F(OrbenModuleTest, RangesComeFromTheRecordInTenthsAndAreFoundByValue)
{
    // Range codes as the module sends them: tenths of a volt.
    rackstation::TSimAmplModule module = USBRackModule(1);
    // The codes divide by ten: 100 is 10 V, 50 is 5 V, 10 is 1 V and 1 is 0.1 V.
    module.Memory.Ranges = {100, 50, 10, 1};
    TUSBRackAmplStation& rack = RackWith(2, module);
    auto orben = rack.NewModule<TOrbenModule>(2);
    // This compares pointers: the module works on the status object in the bus list itself. Tests
    // below rely on that when they patch the record through GetAmplStatus.
    ASSERT_EQ(orben->GetAmplStatus(), rack.AmplBus()->MasterAmplList().at(2));
    const struct {
        std::int32_t Index;
        double Volts;
    } ranges[] = {{0, 10.0}, {1, 5.0}, {2, 1.0}, {3, 0.1}};
    ASSERT_EQ(orben->GetRangeCount(), 4);
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.Index);
        EXPECT_DOUBLE_EQ(orben->GetRange(r.Index), r.Volts);
        // The lookup gets exactly the value GetRange returned, so the round trip does not depend
        // on how a literal such as 0.1 is rounded.
        EXPECT_EQ(orben->GetRangeIndex(orben->GetRange(r.Index)), r.Index);
    }
    EXPECT_EQ(orben->MainRange(), QStringLiteral("10V"));
    // With an amplifier present these indexes raise an error. Without a device GetRange answers 0
    // instead, as a later test checks.
    EXPECT_THROW(orben->GetRange(15), core::ERangeError);
    EXPECT_THROW(orben->GetRange(-1), core::ERangeError);

    // The value of a missing range is printed with a point in any locale.
    const QLocale previous;
    // German would print 2.5 as "2,5". The default locale is process-wide, so it is put back
    // before the comparison; ExceptionText has by then caught the expected core::Exception, so the
    // restoring line is reached.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString message = ExceptionText([&] { orben->GetRangeIndex(2.5); });
    QLocale::setDefault(previous);
    EXPECT_EQ(message, QStringLiteral("Range does not exist: 2.5"));
}

TEST_F(OrbenModuleTest, TheSlotPicksItsAmplifierChannelAndReportIndex)
{
    TUSBRackAmplStation::TSetup setup;
    setup.Slots[3] = USBRackModule(1, 0, 3);
    setup.Slots[8] = USBRackModule(7, 0, 8);
    TUSBRackAmplStation& rack = Rack(setup);
    amplifiers::TKVAmplModule& bus = *rack.AmplBus();
    ASSERT_FALSE(bus.AmplOutList().empty());
    // Slot 3 takes its status from the master list at the same index. Slot 8 takes it from the
    // front of the separate output list, and its channel number on the test board starts again at
    // 0.
    const struct {
        std::int32_t Slot;
        amplifiers::TKVAmplStatus* Status;
        std::int32_t BoardChannel;
        QString Serial;
    } cases[] = {
        {3, bus.MasterAmplList().at(3), 3, bus.MasterAmplList().at(3)->SerialNumber()},
        {8, bus.AmplOutList().front().get(), 0, bus.AmplOutList().front()->SerialNumber()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Slot);
        auto orben = rack.NewModule<TOrbenModule>(c.Slot);
        EXPECT_EQ(orben->GetAmplStatus(), c.Status);
        EXPECT_FALSE(c.Serial.isEmpty());
        EXPECT_EQ(orben->GetSerialNumber(), c.Serial);
        EXPECT_EQ(orben->GetReportModuleIndex(), c.Slot + 1);
        orben->InitModuleChannels();
        ASSERT_EQ(orben->ModuleChannels().size(), 1u);
        // The channel keeps two numbers that differ for slot 8: the test board channel is 0, while
        // the amplifier index remains the slot, 8. For slot 3 both are 3, so that case alone would
        // not tell them apart.
        const TModuleChannel& channel = *orben->ModuleChannels().front();
        EXPECT_EQ(channel.ChannelType(), mctAI);
        EXPECT_EQ(channel.ChannelIndex(), 0);
        EXPECT_EQ(channel.TestBoardChIdx(), c.BoardChannel);
        EXPECT_EQ(channel.AmplIndex(), c.Slot);
    }
    // An empty slot builds no channel.
    auto empty = rack.NewModule<TOrbenEmptyModule>(5);
    empty->InitModuleChannels();
    EXPECT_TRUE(empty->ModuleChannels().empty());
}

TEST_F(OrbenModuleTest, ChargeFiltersAnswerMinusOneOutsideTheirCount)
{
    // Charge high-pass codes as the module sends them (read from firmware 2.1 on): tenths of a
    // hertz, or the negated value in millihertz: 1 Hz, 10 Hz and 0.5 Hz.
    rackstation::TSimAmplModule module = USBRackModule(12);
    // The high byte is the major and the low byte the minor version, so this is 2.1, the first
    // version whose charge filter codes are read.
    module.FWVersion = 0x0201;
    module.Memory.ChargeHighPass = {10, 100, -500};
    TUSBRackAmplStation& rack = RackWith(0, module);
    auto orben = rack.NewModule<TOrbenModule>(0);
    ASSERT_EQ(orben->GetChargeHPFilterCount(0), 3);
    const struct {
        std::int32_t Index;
        double Hz;
    } cases[] = {{-1, -1}, {0, 1.0}, {1, 10.0}, {2, 0.5}, {3, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        EXPECT_DOUBLE_EQ(orben->GetChargeHPFilter(0, c.Index), c.Hz);
    }
    // A count beyond the table of eight.
    orben->GetAmplStatus()->AmplStrucPtr()->CHGNrHPFilters = 9;
    EXPECT_THROW(orben->GetChargeHPFilter(0, 8), core::ERangeError);
}

TEST_F(OrbenModuleTest, CounterPinKindAndSuppliesFollowTheConnectorVariant)
{
    // (module type, front version giving the sub-module) -> pin kind, LEMO counters, high supply.
    const struct {
        std::uint8_t Type;
        std::int32_t SubModule;
        TCounterDigitalOutPinTestType Pins;
        bool Lemo;
        double High;
    } cases[] = {
        {2, 3, pttNone, false, 12.0},     // sub-module 3 on type 2: no pin test
        {18, 3, pttDSUB15, false, 12.0},  // sub-module 3 on type 18 (as on 6)
        {17, 3, pttStandard, false, 12.0}, // sub-module 3 on any other type
        {16, 6, pttDSUB25, true, 12.0},
        {2, 5, pttStandard, false, 14.5},
        {2, 10, pttStandard, false, 14.5},
        {2, 4, pttStandard, true, 12.0},
        {18, 25, pttStandard, true, 12.0},
        {1, 0, pttNone, false, 12.0}, // no counter input
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << "/" << c.SubModule);
        // The sub-module cannot be plugged directly; it follows from the module type and the front
        // version. The loop takes the lowest front from 0 to 20 that yields the wanted sub-module,
        // and front stays -1 if there is none.
        std::int32_t front = -1;
        for (std::int32_t f = 0; f <= 20 && front < 0; ++f)
            if (amplifiers::TKVAmplStatus::SubModuleOfFront(c.Type, f) == c.SubModule)
                front = f;
        // For sub-module 0 a failed search is acceptable: the module is then plugged with front 0,
        // and the sub-module check after it still has to hold.
        if (c.SubModule != 0) {
            ASSERT_GE(front, 0);
        }
        TUSBRackAmplStation& rack = RackWith(1, USBRackModule(c.Type, static_cast<std::uint8_t>(std::max(front, 0))));
        auto orben = rack.NewModule<TOrbenModule>(1);
        ASSERT_EQ(orben->GetAmplStatus()->SubModuleType(), c.SubModule);
        EXPECT_EQ(orben->GetCounterDigitalOutPinTestType(), c.Pins);
        EXPECT_EQ(orben->HasLemoCounters(), c.Lemo);
        // Both start at 0, so an output that the call leaves unset fails its check.
        double low = 0;
        double high = 0;
        orben->GetCounterExcitationReferences(low, high);
        // The low supply is 5.0 V for each of these variants; in this table the high one changes
        // to 14.5 V for sub-modules 5 and 10.
        EXPECT_DOUBLE_EQ(low, 5.0);
        EXPECT_DOUBLE_EQ(high, c.High);
    }
    // A mini rack's low supply.
    TUSBRackAmplStation::TSetup mini;
    mini.Slots[0] = USBRackModule(2);
    mini.Options = devices::OptMini;
    TUSBRackAmplStation& rack = Rack(mini);
    // This makes sure the option reached the device memory; otherwise the supply check below would
    // be testing an ordinary rack.
    ASSERT_TRUE(rack.Memory().IsMini());
    auto orben = rack.NewModule<TOrbenModule>(0);
    double low = 0;
    double high = 0;
    orben->GetCounterExcitationReferences(low, high);
    EXPECT_DOUBLE_EQ(low, 5.2);
}

TEST_F(OrbenModuleTest, WithoutADeviceTheRecordAnswersAreNeutral)
{
    TUSBRackAmplStation& rack = RackWith(0, USBRackModule(1));
    // The module is built directly on the unit instead of through NewModule and gets only a slot
    // index. Slot 0 does hold an amplifier, yet the module has no status, so the answers below
    // come from the path without a device.
    auto orben = std::make_unique<TOrbenModule>(rack.Unit.get());
    orben->SetModuleIndex(0);
    EXPECT_EQ(orben->GetAmplStatus(), nullptr);
    EXPECT_EQ(orben->GetRangeCount(), 0);
    // Index 20 would be far outside any table used here, but without a status the answer is 0 and
    // nothing is raised.
    EXPECT_EQ(orben->GetRange(20), 0);
    EXPECT_EQ(orben->GetRangeIndex(3.0), 0);
    EXPECT_EQ(orben->GetChargeHPFilterCount(0), 0);
    EXPECT_EQ(orben->GetChargeHPFilter(0, 0), -1);
    EXPECT_FALSE(orben->HasLemoCounters());
    EXPECT_FALSE(orben->SupportsInternalShort());
    EXPECT_FALSE(orben->IsSupportedVersion());
    EXPECT_EQ(orben->GetCounterDigitalOutPinTestType(), pttNone);
    EXPECT_EQ(orben->GetSerialNumber(), QString());
    EXPECT_EQ(orben->XLSTemplate(), QStringLiteral("TemplateOrben1.xlsx"));
    EXPECT_EQ(orben->GetAIADCBitCount(), 24);
    // The bridge test itself is still created; without a status there are just no internal shunts
    // to add sub-tests for.
    TBridgeTest& bridge = orben->AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 1, 5, 0);
    EXPECT_TRUE(bridge.ShuntsTest().empty());
    // The main sample rate needs at least one entry in AISamplerates. Code that asks for it, such
    // as the header writing below, has to fill that list first.
    EXPECT_THROW(orben->MainSR(), std::out_of_range);
    orben->AISamplerates().Add(2000);
    orben->AISamplerates().Add(10000);
    EXPECT_EQ(orben->MainSR(), 10000);
}

// ---- builders

TEST_F(OrbenModuleTest, BridgeTestsGetAShuntSubTestPerInternalShunt)
{
    const double positive = OrbenQuarterBridgeDebalance(350, 100000);
    const double negative = OrbenQuarterBridgeDebalance(350, -100000);
    // These two checks guard the helper's own formula, since the expected limits below are
    // computed with it.
    ASSERT_NEAR(positive, 0.874, 0.001);
    ASSERT_NEAR(negative, -0.874, 0.003);
    const struct {
        const char* Name;
        std::uint8_t Type; // 16 supports negative shunts, 2 does not
        bool HighSpeed;
        // The sub-tests come shunt by shunt, the positive one before the negative one. Two shunts
        // therefore give four sub-tests where negative shunts are supported and two where they are
        // not.
        std::vector<double> Centres;
        std::int32_t LPFilter;
    } cases[] = {
        {"negative shunts", 16, false, {positive, negative, positive, negative}, -1},
        {"positive only", 2, false, {positive, positive}, -1},
        {"high-speed module", 16, true, {positive, negative, positive, negative}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUSBRackAmplStation& rack = RackWith(4, USBRackModule(c.Type, 0, 4, [](rackstation::TSimAmplEepromRecord& r) {
                                             r.NoOfIntShunts = 2;
                                             // The third value lies beyond the count of 2 and must
                                             // be ignored. If it were used, there would be more
                                             // sub-tests than expected centres.
                                             r.IntShunts = {100000.0f, 100000.0f, 1.0f};
                                         }));
        std::unique_ptr<TOrbenModule> orben;
        if (c.HighSpeed)
            orben = rack.NewModule<TOrbenHSLikeModule>(4);
        else
            orben = rack.NewModule<TOrbenModule>(4);
        ASSERT_EQ(orben->GetAmplStatus()->NoOfIntShunts(), 2);
        TBridgeTest& bridge = orben->AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 1, 5, 0);
        EXPECT_EQ(orben->Tests().size(), 1u);
        EXPECT_EQ(bridge.LPFilterIdx, c.LPFilter);
        ASSERT_EQ(bridge.ShuntsTest().size(), c.Centres.size());
        for (std::size_t i = 0; i < c.Centres.size(); ++i) {
            SCOPED_TRACE(i);
            // The window is 0.05 mV/V to either side of the centre: for the positive 100 kilohm
            // shunt it runs from about 0.823 to 0.923. The tight tolerance works because 100000 is
            // stored exactly in a float.
            EXPECT_NEAR(bridge.ShuntsTest()[i]->MinVal, c.Centres[i] - 0.05, 1e-9);
            EXPECT_NEAR(bridge.ShuntsTest()[i]->MaxVal, c.Centres[i] + 0.05, 1e-9);
        }
    }
    // More shunts than the record has room for.
    TUSBRackAmplStation& rack = RackWith(4, USBRackModule(16));
    auto orben = rack.NewModule<TOrbenModule>(4);
    // The count is changed in the module's status record after it was read, so the builder meets
    // it directly. It has to raise a range error instead of reading past the shunt table.
    orben->GetAmplStatus()->AmplStrucPtr()->NoOfIntShunts = 4;
    EXPECT_THROW(orben->AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 1, 5, 0),
                 core::ERangeError);
}

TEST_F(OrbenModuleTest, ResistanceAndOverloadBuildersFillTheirTests)
{
    rackstation::TSimAmplModule module = USBRackModule(1);
    module.Memory.Ranges = {100, 10};
    TUSBRackAmplStation& rack = RackWith(0, module);
    auto orben = rack.NewModule<TOrbenModule>(0);
    TBridgeResistanceTest& resistance = orben->AddBridgeResistanceTest(1, instruments::bmQ120, 2.5, 120);
    EXPECT_EQ(resistance.RangeIdx, 1);
    EXPECT_EQ(resistance.BridgeMode, instruments::bmQ120);
    EXPECT_DOUBLE_EQ(resistance.ExcitationV, 2.5);
    EXPECT_DOUBLE_EQ(resistance.DuvEziResistance, 120);
    // The limits are 5 % either side of the nominal resistance: 120 - 6 and 120 + 6.
    EXPECT_DOUBLE_EQ(resistance.MinVal, 114);
    EXPECT_DOUBLE_EQ(resistance.MaxVal, 126);
    TOverloadIndicationTest& overload = orben->AddOverloadIndicationTest(1);
    EXPECT_EQ(overload.RangeIndex(), 1);
    EXPECT_EQ(overload.Range(), QStringLiteral("1V"));
    // No sample rate was added to this module, so the 10000 does not come from its AISamplerates
    // list.
    EXPECT_EQ(overload.SampleRate(), 10000);
    EXPECT_EQ(overload.LPFilterIndex(), 0);
    EXPECT_EQ(overload.HPFilterIndex(), 0);
    ASSERT_EQ(orben->Tests().size(), 2u);
    // The builder returns a reference to the test that the module's list owns, and tests stay in
    // the order they were added.
    EXPECT_EQ(orben->Tests()[1].get(), &overload);
}

// ---- write-backs

TEST_F(OrbenModuleTest, AnAdjustmentStoresTodayAndTheManufacturerInTheAmplifier)
{
    // The half day sets the clock to noon, which must not influence the stored day.
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 6, 15) + 0.5; });
    // In internal mode the manufacturer id is written as 0, otherwise as 1. The record starts with
    // 1, so the internal pass shows that the old id is really overwritten.
    for (const bool internal : {true, false}) {
        SCOPED_TRACE(internal);
        SetInternalMode(internal);
        TUSBRackAmplStation& rack = RackWith(1, USBRackModule(1, 0, 1, [](rackstation::TSimAmplEepromRecord& r) {
                                             r.CalDay = 9;
                                             r.CalMonth = 3;
                                             r.CalYear = 2025;
                                             r.CalDateOffset = 12;
                                             r.CalManufacturerID = 1;
                                             r.Version = 27;
                                         }));
        auto orben = rack.NewModule<TOrbenModule>(1);
        // The fields are day, month, year, date offset and manufacturer id. Checking the start
        // values first shows that the later ones come from the write.
        ASSERT_EQ(rack.EepromDate(1), (usbtests::TUSBRackEepromDate{9, 3, 2025, 12, 1}));
        orben->WriteAdjustmentValues();
        // The offset goes from 12 back to 0, because after an adjustment the calibration date and
        // the adjustment date are the same day.
        const usbtests::TUSBRackEepromDate expected{15, 6, 2026, 0, internal ? 0 : 1};
        EXPECT_EQ(rack.EepromDate(1), expected);
        // The status was read again from the module.
        const devices::TKVAmplStatusStruc record = orben->GetAmplStatus()->AmplStruc();
        EXPECT_EQ((usbtests::TUSBRackEepromDate{record.CalDay, record.CalMonth, record.CalYear, record.CalDateOffset,
                                                record.CalManufacturerID}),
                  expected);
    }
}

TEST_F(OrbenModuleTest, EveryRackModuleTypeTakesBothWriteBacks)
{
    const core::TDateTime adjusted = core::EncodeDate(2026, 6, 15);
    for (const std::uint8_t type : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 38, 40, 42}) {
        SCOPED_TRACE(int(type));
        // Type 7 goes into slot 8, the place of the analog-output extension, whose status is kept
        // in the output list; the other types are tried in slot 3.
        const std::int32_t slot = type == 7 ? 8 : 3;
        TUSBRackAmplStation& rack = RackWith(slot, USBRackModule(type, 0, type));
        auto orben = rack.NewModule<TOrbenModule>(slot);
        ASSERT_NE(orben->GetAmplStatus(), nullptr);
        ASSERT_EQ(orben->GetAmplStatus()->ModuleType(), type);
        {
            // The block ends the first clock before the second one is installed, so the two
            // replaced time sources do not overlap.
            core::TScopedNowSource now([adjusted] { return adjusted; });
            orben->WriteAdjustmentValues();
        }
        EXPECT_EQ(rack.EepromDate(slot), (usbtests::TUSBRackEepromDate{15, 6, 2026, 0, 1}));
        {
            core::TScopedNowSource now([adjusted] { return adjusted + 3; });
            orben->WriteCalCheckDate();
        }
        // The check moves the date to the 18th and stores the 3 days in between as the offset.
        // Date minus offset is still the 15th, which is what AdjustDate returns below.
        EXPECT_EQ(rack.EepromDate(slot), (usbtests::TUSBRackEepromDate{18, 6, 2026, 3, 1}));
        EXPECT_DOUBLE_EQ(orben->GetAmplStatus()->AdjustDate(), adjusted);
    }
}

TEST_F(OrbenModuleTest, FailedWritesAndReadsRaiseTheirMessages)
{
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 6, 15); });
    const struct {
        const char* Name;
        bool Adjust;
        bool FailRead; // else the writes fail
        const char* Message;
    } cases[] = {
        {"adjustment, write", true, false, "Error adjusting module"},
        {"adjustment, re-read", true, true, "Error reading module status after adjustment"},
        {"calibration date, write", false, false, "Error adjusting calibration date"},
        {"calibration date, re-read", false, true, "Error reading module status writing calibration date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUSBRackAmplStation& rack = RackWith(2, USBRackModule(1, 0, 2));
        auto orben = rack.NewModule<TOrbenModule>(2);
        // The fault is added after NewModule, so the first status read has already succeeded. The
        // EEPROM write then goes through and the status read that follows gets no reply, which
        // leads to the second message of each pair.
        if (c.FailRead) {
            rackstation::TSimAmplFault fault;
            fault.Kind = rackstation::safNoReply;
            fault.Address = 2;
            fault.Cmd = 167; // the module type, asked first by every status read
            rack.SimBus().AddFault(fault);
        } else {
            // The simulated module is copied, its remaining writes are set to 0 and it is plugged
            // back into the same slot, so the first write already fails.
            rackstation::TSimAmplModule module = *rack.SimBus().Module(2);
            module.Memory.WritesLeft = 0;
            rack.SimBus().Plug(2, module);
        }
        EXPECT_EQ(ExceptionText([&] {
                      if (c.Adjust)
                          orben->WriteAdjustmentValues();
                      else
                          orben->WriteCalCheckDate();
                  }),
                  QString::fromLatin1(c.Message));
    }
    // Without an amplifier there is nothing to write to.
    auto lone = std::make_unique<TOrbenModule>(FStation->Unit.get());
    EXPECT_EQ(ExceptionText([&] { lone->WriteAdjustmentValues(); }), QStringLiteral("Error adjusting module"));
}

TEST_F(OrbenModuleTest, ACheckMovesTheCalibrationDateAndKeepsTheAdjustmentDay)
{
    const core::TDateTime today = core::EncodeDate(2026, 6, 15);
    core::TScopedNowSource now([today] { return today + 0.75; });
    // 40 days before 15 June 2026 is 6 May 2026.
    const core::TDateTime adjusted = today - 40;
    int ay = 0;
    int am = 0;
    int ad = 0;
    core::DecodeDate(adjusted, ay, am, ad);
    const struct {
        const char* Name;
        int Day, Month, Year, Offset;
        // The new offset is the old one plus the days since the stored date. Stored on 6 May with
        // offset 5, the adjustment was on 1 May, and 5 + 40 = 45 days back from 15 June is 1 May
        // again. Without a valid date the old offset of 9 is dropped for 0; with a date in the
        // future it is kept, while the date itself still becomes today.
        int NewOffset;
    } cases[] = {
        {"adjusted 40 days ago", ad, am, ay, 0, 40},
        {"checked 40 days ago, 5 days after the adjustment", ad, am, ay, 5, 45},
        {"no valid stored date", 0, 0, 0, 9, 0},
        {"a stored date in the future", 20, 6, 2026, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUSBRackAmplStation& rack = RackWith(6, USBRackModule(1, 0, 6, [&](rackstation::TSimAmplEepromRecord& r) {
                                             r.CalDay = static_cast<std::uint8_t>(c.Day);
                                             r.CalMonth = static_cast<std::uint8_t>(c.Month);
                                             r.CalYear = static_cast<std::uint16_t>(c.Year);
                                             r.CalDateOffset = static_cast<std::uint16_t>(c.Offset);
                                             r.CalManufacturerID = 1;
                                         }));
        auto orben = rack.NewModule<TOrbenModule>(6);
        // OrbenHeaderLines below writes the main sample rate, which raises an exception when this
        // list is empty.
        orben->AISamplerates().Add(2000);
        orben->AISamplerates().Add(10000);
        orben->WriteCalCheckDate();
        EXPECT_EQ(rack.EepromDate(6), (usbtests::TUSBRackEepromDate{15, 6, 2026, c.NewOffset, 1}));
        const int writes = rack.EepromWrites(6);
        // This shows that the first call is counted at all, so an unchanged count after the second
        // call means something.
        EXPECT_GT(writes, 0);
        // The same day again: nothing is written.
        orben->WriteCalCheckDate();
        EXPECT_EQ(rack.EepromWrites(6), writes);
        // This holds for the first row alone, where the offset is 0 and the stored date is
        // therefore the adjustment day. In the row with offset 5 the adjustment lies five days
        // before it.
        if (c.Offset == 0 && c.Year != 0) {
            const QStringList lines = OrbenHeaderLines(*orben);
            EXPECT_TRUE(lines.contains(QStringLiteral("LastAdjustmentDate=") + core::DateToStrDMY(adjusted)))
                << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("LastCalibrationDate=15.06.2026")));
        }
    }
}

// ---- result header

TEST_F(OrbenModuleTest, ModuleHeaderListsTheSlotIdentitySettingsAndRanges)
{
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 6, 15); });
    TUSBRackAmplStation::TSetup setup;
    rackstation::TSimAmplModule input = USBRackModule(1, 0, 2, [](rackstation::TSimAmplEepromRecord& r) {
        // The calibration date is 10 June and the offset 3 days, so the header must give 7 June as
        // the adjustment date.
        r.CalDay = 10;
        r.CalMonth = 6;
        r.CalYear = 2026;
        r.CalDateOffset = 3;
    });
    input.Memory.Ranges = {100, 5};
    input.FWVersion = 0x0203;
    input.HWVersion = 0x01020300;
    setup.Slots[1] = input;
    setup.Slots[8] = USBRackModule(7, 0, 8);
    TUSBRackAmplStation& rack = Rack(setup);

    auto orben = rack.NewModule<TOrbenModule>(1);
    for (const std::int32_t rate : {2000, 10000})
        orben->AISamplerates().Add(rate);
    // The analog-output rate differs from the input rates, so a mix-up of these two lists would
    // show in the header.
    orben->AOSamplerates().Add(20000);
    orben->NoiseFloorSamplerates().Add(2000);
    orben->LPFilters() << QStringLiteral("LP 100kHz");
    orben->HPFilters() << QStringLiteral("HP Off") << QStringLiteral("HP 1Hz");
    const QString serial = orben->GetSerialNumber();
    // An empty serial number would leave no "SN=" line behind, since the helper drops elements
    // without text.
    ASSERT_FALSE(serial.isEmpty());
    const QStringList expected = {
        "Slot=2",
        "SN=" + serial,
        "MotherboardSN=MB-4711",
        "SystemSN=SYS-0815",
        "HWVersion=1.2.3.0",
        "FWVersion=2.3",
        "LastAdjustmentDate=07.06.2026",
        "LastCalibrationDate=10.06.2026",
        "DeviceID=" + QString::number(devices::AmplModuleTypeToDeviceID(1)),
        "Settings/AISamplerates/Item=2000",
        "Settings/AISamplerates/Item=10000",
        "Settings/AOSamplerates/Item=20000",
        "Settings/NoiseFloorSamplerates/Item=2000",
        "Settings/MainSR=10000",
        "Settings/LPFilters/Item=LP 100kHz",
        "Settings/HPFilters/Item=HP Off",
        "Settings/HPFilters/Item=HP 1Hz",
        "Ranges/Ranges/Item=10V",
        "Ranges/Ranges/Item=0.5V",
        "Ranges/MainRange=10V",
    };
    // The lists are compared as a whole, so an extra, missing or reordered element from "Slot" on
    // fails as well.
    EXPECT_EQ(OrbenHeaderLines(*orben), expected);

    // The analog-output extension is slot 9 in the file.
    auto output = rack.NewModule<TOrbenModule>(8);
    // The rates are needed here too, because the header asks for the main sample rate.
    for (const std::int32_t rate : {2000, 10000})
        output->AISamplerates().Add(rate);
    const QStringList lines = OrbenHeaderLines(*output);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QStringLiteral("Slot=9"));
    // The serial number must come from the output list's amplifier, not from the input module in
    // slot 1.
    EXPECT_TRUE(lines.contains("SN=" + rack.AmplBus()->AmplOutList().front()->SerialNumber()));
}

// ---- preparation

TEST_F(OrbenModuleTest, ChargeModulesThatNeedNewFirmwareGetNoPlan)
{
    // Charge type 12 below firmware 2.1 needs new firmware; at 2.1 it does not.
    const struct {
        std::uint16_t Firmware;
        bool Planned;
    } cases[] = {{0x0200, false}, {0x0201, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Firmware);
        rackstation::TSimAmplModule module = USBRackModule(12);
        module.FWVersion = c.Firmware;
        TUSBRackAmplStation& rack = RackWith(0, module);
        auto orben = rack.NewModule<TOrbenModule>(0);
        // This confirms the premise that 0x0200 counts as too old and 0x0201 does not, before the
        // plan itself is checked.
        ASSERT_EQ(orben->GetAmplStatus()->NewFwNeeded(), !c.Planned);
        // One test is put in beforehand, so an empty list after PrepareModule shows that the call
        // removed it for the outdated module. That module gets no channel either, while the
        // current one gets its single channel.
        orben->AddOverloadIndicationTest(0);
        orben->PrepareModule(csCheck);
        EXPECT_EQ(orben->Tests().empty(), !c.Planned);
        EXPECT_EQ(orben->ModuleChannels().size(), c.Planned ? 1u : 0u);
    }
}

} // namespace
} // namespace velmora::families::usb
