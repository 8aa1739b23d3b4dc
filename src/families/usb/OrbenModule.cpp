// The rack module base: the slot's amplifier status, the answers taken from its record, the one
// channel of a slot, the internal-shunt sub-tests of bridge tests, the write-backs of adjustment
// results and calibration dates into the amplifier's EEPROM (each followed by a re-read of the
// module) and the rack part of the result header. Dates come from the program's Now source.
#include "families/usb/OrbenModule.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/SerialNumberUtils.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// The record's tables: 15 ranges, 8 charge high-pass filters, 3 internal shunts.
constexpr std::int32_t OrbenModuleRangeTableSize = 15;
// The filter count is read from the amplifier's record and could exceed the table, so
// GetChargeHPFilter checks its index against this size as well.
constexpr std::int32_t OrbenModuleChargeFilterTableSize = 8;
constexpr std::int32_t OrbenModuleShuntTableSize = 3;
// Half the band of a shunt sub-test, in mV/V.
constexpr double OrbenModuleShuntBand = 0.05;

// Gives null both when the slot has no interface slave and when the slave's amplifier module is of
// another type, so callers have one test for "no amplifier bus".
amplifiers::TKVAmplModule* OrbenModuleAmplBus(const TOrbenModule& AModule)
{
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    return slave != nullptr ? dynamic_cast<amplifiers::TKVAmplModule*>(slave->AmplModule()) : nullptr;
}

// A date value of 0 or less counts as not set and gives an empty text instead of a meaningless
// day.
QString OrbenModuleDateText(core::TDateTime AValue) { return AValue > 0 ? core::DateToStrDMY(AValue) : QString(); }

} // namespace

TOrbenModule::TOrbenModule(devices::TUnitUnderTest* AUUT) : TKVUSBDeviceModule(AUUT)
{
    DeviceIndex = 0;
    SetXLSTemplate(QStringLiteral("TemplateOrben1.xlsx"));
}

QString TOrbenModule::ClassName() const { return QStringLiteral("TOrbenModule"); }

// ---- Status

amplifiers::TKVAmplStatus* TOrbenModule::GetAmplStatus() const
{
    // Null here means "no amplifier", and most answers below turn it into a neutral value such as
    // 0, false or an empty text. The write-backs throw instead, as they have nothing to write to.
    amplifiers::TKVAmplModule* bus = OrbenModuleAmplBus(*this);
    if (bus == nullptr)
        return nullptr;
    // Slots 0 to 7 are looked up in the master list; a higher index takes the first output
    // amplifier, whatever its exact number.
    if (ModuleIndex() > 7)
        return bus->AmplOutList().at(0).get();
    // Tested before the cast to an unsigned type, where -1 would become a huge index. A list too
    // short for the slot still makes at() throw.
    if (ModuleIndex() < 0)
        throw std::out_of_range("amplifier slot index out of range");
    return bus->MasterAmplList().at(static_cast<std::size_t>(ModuleIndex()));
}

// Returns the record by value, so changes to the result do not reach the amplifier; code that
// wants to modify it goes through AmplStrucPtr. Unlike GetAmplStatus, it throws when there is no
// bus, so callers that accept an empty slot must test for one first.
devices::TKVAmplStatusStruc TOrbenModule::CopyAmplStruc() const
{
    amplifiers::TKVAmplModule* bus = OrbenModuleAmplBus(*this);
    if (bus == nullptr)
        throw core::Exception(QStringLiteral("The module has no amplifier bus"));
    if (ModuleIndex() < 0)
        throw std::out_of_range("amplifier slot index out of range");
    return bus->MasterAmplList().at(static_cast<std::size_t>(ModuleIndex()))->AmplStruc();
}

// ---- Virtual operations of the module types

std::int32_t TOrbenModule::GetRangeIndex(double AValue) const
{
    // Without an amplifier there is no range table to search, so any value is answered with 0 and
    // raises no error.
    if (GetAmplStatus() == nullptr)
        return 0;
    for (std::int32_t i = 0; i < GetRangeCount(); ++i) {
        // Exact comparison works for values written in tenths: a stored 3 gives 3 / 10.0, the same
        // double as the literal 0.3. A value that went through other arithmetic may miss its range
        // and end in the exception. If two ranges are equal, the lower index wins.
        if (GetRange(i) == AValue)
            return i;
    }
    throw core::Exception(QStringLiteral("Range does not exist: ") + QString::number(AValue, 'g', 15));
}

QString TOrbenModule::MainRange() const { return GetRangeName(0); }

// Does nothing by default; a module type with factors to keep overrides it and fills the record.
void TOrbenModule::StoreAdjustmentResults() {}

std::int32_t TOrbenModule::MainSR() const
{
    // The main rate is the second entry of the list, so at least two are required.
    // WriteXMLModuleHeader relies on this too: with a shorter list, writing the result header
    // throws.
    if (FAISamplerates.Count() < 2)
        throw std::out_of_range("the AI sample-rate list has no main rate");
    return FAISamplerates.Items(1);
}

// ---- Answers of the rack

bool TOrbenModule::IsSupportedVersion() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && status->SupportsMajVersion();
}

void TOrbenModule::InitModuleChannels()
{
    // Clearing first keeps a repeated call from leaving two channels for the slot.
    FModuleChannels.clear();
    auto channel = std::make_unique<TModuleChannel>(mctAI);
    channel->SetChannelIndex(0);
    channel->SetChannelOffset(ChannelOffsets().AICount());
    // The test board has its own number of channels, so higher slots wrap around: with 8 channels,
    // slot 9 would use board channel 1. The amplifier index below keeps the full slot number.
    channel->SetTestBoardChIdx(ModuleIndex() % TModuleChannel::GetTestBoardChannelCount());
    channel->SetAmplIndex(ModuleIndex());
    AddChannel(std::move(channel));
}

// The count is the same for all ranges, as the range argument is ignored.
std::int32_t TOrbenModule::GetChargeHPFilterCount(std::int32_t) const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr ? status->AmplStruc().CHGNrHPFilters : 0;
}

double TOrbenModule::GetChargeHPFilter(std::int32_t ARangeIndex, std::int32_t AFilterIndex) const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // An index outside the record's filter count is an ordinary "no such filter" and gives -1. An
    // index within the count but beyond the table means the record itself is inconsistent and
    // raises an error. With a count of 9, index 9 gives -1 while index 8 throws.
    if (status == nullptr || AFilterIndex < 0 || AFilterIndex >= GetChargeHPFilterCount(ARangeIndex))
        return -1;
    if (AFilterIndex >= OrbenModuleChargeFilterTableSize)
        throw core::ERangeError(QStringLiteral("Charge high-pass filter index %1 out of range").arg(AFilterIndex));
    // The record holds thousandths, so a stored 100 is returned as 0.1.
    return status->AmplStruc().CHGHPFilterRanges[static_cast<std::size_t>(AFilterIndex)] / 1000.0;
}

QString TOrbenModule::GetSerialNumber() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr ? status->SerialNumber() : QString();
}

QString TOrbenModule::GetSystemSN() const { return FSystemSN; }

void TOrbenModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // An amplifier that needs new firmware gets no test plan at all: tests from an earlier
    // preparation are dropped and the base is not asked to build new ones. This holds for
    // whichever calibration step was requested.
    if (status != nullptr && status->NewFwNeeded()) {
        FTests.clear();
        return;
    }
    TKVUSBDeviceModule::PrepareModule(ACalibrationStep);
}

bool TOrbenModule::HasLemoCounters() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    // A type not listed here, 5 or 24 for instance, answers false, so a new sub-module type with
    // these counters has to be added to the list.
    switch (status->SubModuleType()) {
    case 4:
    case 6:
    case 8:
    case 9:
    case 12:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 25:
        return true;
    default:
        return false;
    }
}

// Reports number the slots from 1, while the code counts from 0.
std::int32_t TOrbenModule::GetReportModuleIndex() const { return ModuleIndex() + 1; }

std::int32_t TOrbenModule::GetAIADCBitCount() const { return 24; }

TCounterDigitalOutPinTestType TOrbenModule::GetCounterDigitalOutPinTestType() const
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // The counter check comes first, so an amplifier without counters needs no pin test whatever
    // its type. Of the remaining ones, sub-module type 3 is decided by the module type: with
    // module type 6 the result is pttDSUB15, with 2 it is pttNone.
    if (status == nullptr || status->NoOfCounters() == 0)
        return pttNone;
    switch (status->SubModuleType()) {
    case 3:
        switch (status->ModuleType()) {
        case 2:
        case 9:
            return pttNone;
        case 6:
        case 18:
            return pttDSUB15;
        default:
            return pttStandard;
        }
    case 6:
    case 19:
        return pttDSUB25;
    default:
        return pttStandard;
    }
}

double TOrbenModule::GetRange(std::int32_t ARangeIndex) const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return 0;
    // The index is checked against the size of the table and not against the number of ranges in
    // use. An index between the two returns what the record holds there, so callers should stay
    // below GetRangeCount.
    if (ARangeIndex < 0 || ARangeIndex >= OrbenModuleRangeTableSize)
        throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(ARangeIndex));
    // The record holds tenths: a stored 100 is the range 10.0 and a stored 5 the range 0.5.
    return status->AmplStruc().Ranges[static_cast<std::size_t>(ARangeIndex)] / 10.0;
}

std::int32_t TOrbenModule::GetRangeCount() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // A count of 0 without an amplifier lets loops over the ranges end at once, before GetRange or
    // a range name is asked for.
    return status != nullptr ? status->AmplStruc().NoOfRanges : 0;
}

void TOrbenModule::GetCounterExcitationReferences(double& AFirst, double& ASecond) const
{
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    // The conditional applies to the whole "memory present and mini" test, so a missing memory
    // module gives 5.0.
    AFirst = memory != nullptr && memory->IsMini() ? 5.2 : 5.0;
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // The substitute -1 matches neither special type, so without an amplifier the second reference
    // is 12.0.
    const std::int32_t subModule = status != nullptr ? status->SubModuleType() : -1;
    ASecond = subModule == 5 || subModule == 10 ? 14.5 : 12.0;
}

bool TOrbenModule::SupportsInternalShort() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && status->SupportsInternalShort();
}

// ---- Builders

TBridgeTest& TOrbenModule::AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                         instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                         double ABalancedLimit, double AExcitationVoltage, std::int32_t AChIndex)
{
    TBridgeTest& test = TKVUSBDeviceModule::AddBridgeTest(ARangeIndex, ABridgeMode, ABridgeSubType, ABridgeResistance,
                                                          ABalancedLimit, AExcitationVoltage, AChIndex);
    if (IsRackHSModule())
        test.LPFilterIdx = 1;
    // Without an interface there is no record to take shunts from and CopyAmplStruc would throw,
    // so the bridge test is returned without shunt sub-tests.
    if (InterfaceSlave() == nullptr)
        return test;
    const devices::TKVAmplStatusStruc record = CopyAmplStruc();
    // The count comes from the record, and the loop below uses it to index a table of three
    // entries. A count of 4 must therefore stop here, before the loop reads past the end.
    if (record.NoOfIntShunts > OrbenModuleShuntTableSize)
        throw core::ERangeError(QStringLiteral("Internal shunt count %1 out of range").arg(record.NoOfIntShunts));
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // When negative shunts are supported, each shunt yields two sub-tests, the positive one first:
    // three shunts give six sub-tests in alternating order.
    const bool negative = status != nullptr && status->SupportsNegativeShunt();
    for (std::int32_t i = 0; i < record.NoOfIntShunts; ++i) {
        const double shunt = record.IntShunts[static_cast<std::size_t>(i)];
        const double positive = CalcShuntDebalance(ABridgeResistance, shunt);
        // The band is absolute, so an expected debalance of 1.00 mV/V accepts 0.95 to 1.05
        // whatever the bridge resistance.
        test.AddShuntTest().InitMinMaxTest(positive - OrbenModuleShuntBand, positive + OrbenModuleShuntBand);
        if (negative) {
            // The negative value gets its own calculation with the negated shunt; it is not the
            // positive result with its sign changed.
            const double negated = CalcShuntDebalance(ABridgeResistance, -shunt);
            test.AddShuntTest().InitMinMaxTest(negated - OrbenModuleShuntBand, negated + OrbenModuleShuntBand);
        }
    }
    return test;
}

TBridgeResistanceTest& TOrbenModule::AddBridgeResistanceTest(std::int32_t ARangeIndex,
                                                             instruments::TBridgeMode ABridgeMode,
                                                             double AExcitationVoltage, double AResistance)
{
    auto& test = AddTest(std::make_unique<TBridgeResistanceTest>());
    test.RangeIdx = ARangeIndex;
    test.BridgeMode = ABridgeMode;
    test.ExcitationV = AExcitationVoltage;
    test.DuvEziResistance = AResistance;
    // The limits are 5 percent either side of the nominal resistance: 350 Ohm accepts 332.5 to
    // 367.5 Ohm.
    test.InitMinMaxTest(AResistance - 0.05 * AResistance, AResistance + 0.05 * AResistance);
    return test;
}

TOverloadIndicationTest& TOrbenModule::AddOverloadIndicationTest(std::int32_t ARangeIndex)
{
    auto& test = AddTest(std::make_unique<TOverloadIndicationTest>());
    // Rate and filters are fixed, so the range is the one setting that differs between these
    // tests. GetRangeName is overridden by module types, so the text follows the actual module.
    test.WithRangeIndex(ARangeIndex)
        .WithRange(GetRangeName(ARangeIndex))
        .WithSampleRate(10000)
        .WithLPFilter(0)
        .WithHPFilter(0);
    return test;
}

// ---- Write-backs

void TOrbenModule::WriteAdjustmentValues()
{
    // New factors must be in the record before WriteEEPROMValues runs, since this method itself
    // adds just the date and the manufacturer. The order is record, EEPROM, re-read; a failure at
    // any of these steps ends in an exception.
    TKVUSBDeviceModule::WriteAdjustmentValues();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        throw core::Exception(QStringLiteral("Error adjusting module"));
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(core::Now(), year, month, day);
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    record.CalYear = static_cast<std::uint16_t>(year);
    record.CalMonth = static_cast<std::uint8_t>(month);
    record.CalDay = static_cast<std::uint8_t>(day);
    // The offset belongs to the calibration date, so it is reset together with it; an old offset
    // would otherwise remain beside the new date.
    record.CalDateOffset = 0;
    // The identifier is stored in 8 bits, so an option value above 255 would lose its upper part.
    record.CalManufacturerID = static_cast<std::uint8_t>(core::CalOptions().GetManufacturerID());
    if (status->WriteEEPROMValues() != 0)
        throw core::Exception(QStringLiteral("Error adjusting module"));
    // Reading back makes the status object reflect what the amplifier now holds. An error here
    // comes after the EEPROM write has reported success, so the new values may already be in the
    // amplifier.
    if (status->ReadStatus(false) != 0)
        throw core::Exception(QStringLiteral("Error reading module status after adjustment"));
}

void TOrbenModule::WriteCalCheckDate()
{
    TKVUSBDeviceModule::WriteCalCheckDate();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        throw core::Exception(QStringLiteral("Error adjusting calibration date"));
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    // The helper works directly on the amplifier's record and reports whether there is something
    // to store. On false, the method ends without an error and spares an EEPROM write.
    if (!MoveCalibrationDateToToday(record, core::Now()))
        return;
    if (status->WriteEEPROMValues() != 0)
        throw core::Exception(QStringLiteral("Error adjusting calibration date"));
    if (status->ReadStatus(false) != 0)
        throw core::Exception(QStringLiteral("Error reading module status writing calibration date"));
}

// ---- Result file

void TOrbenModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TKVUSBDeviceModule::WriteXMLModuleHeader(AXML, ANode);
    // An empty slot still gets a complete header: versions and dates become empty texts and the
    // device number 0. The status is fetched once and tested for null at each use.
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    AXML.WriteInteger(ANode, QStringLiteral("Slot"), ModuleIndex() + 1, -1);
    AXML.WriteString(ANode, QStringLiteral("SN"), SerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("MotherboardSN"), FMotherboardSN, QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), SystemSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), status != nullptr ? status->HWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), status != nullptr ? status->FWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("LastAdjustmentDate"),
                     status != nullptr ? OrbenModuleDateText(status->AdjustDate()) : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     status != nullptr ? OrbenModuleDateText(status->CalDate()) : QString(), QString());
    AXML.WriteInteger(ANode, QStringLiteral("DeviceID"),
                      status != nullptr ? devices::AmplModuleTypeToDeviceID(status->ModuleType()) : 0, 0);

    // Turns a rate list into texts in the order of the list, so the second AI rate written here is
    // the one reported as MainSR below.
    const auto rateTexts = [](const TSampleRateList& AList) {
        QStringList texts;
        for (const std::int32_t rate : AList)
            texts << QString::number(rate);
        return texts;
    };
    core::TVzNode* settings = AXML.CreateNode(ANode, QStringLiteral("Settings"));
    AXML.WriteStringList(settings, QStringLiteral("AISamplerates"), rateTexts(FAISamplerates));
    AXML.WriteStringList(settings, QStringLiteral("AOSamplerates"), rateTexts(FAOSamplerates));
    AXML.WriteStringList(settings, QStringLiteral("NoiseFloorSamplerates"), rateTexts(FNoiseFloorSamplerates));
    AXML.WriteInteger(settings, QStringLiteral("MainSR"), MainSR(), 0);
    AXML.WriteStringList(settings, QStringLiteral("LPFilters"), FLPFilters);
    AXML.WriteStringList(settings, QStringLiteral("HPFilters"), FHPFilters);

    // The names are collected by index, so their order in the file equals the range index. Without
    // an amplifier this list is empty, but MainRange is still asked for the name of range 0.
    QStringList ranges;
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        ranges << GetRangeName(r);
    core::TVzNode* rangesNode = AXML.CreateNode(ANode, QStringLiteral("Ranges"));
    AXML.WriteStringList(rangesNode, QStringLiteral("Ranges"), ranges);
    AXML.WriteString(rangesNode, QStringLiteral("MainRange"), MainRange(), QString());
}

// ---- Empty slot

void TOrbenEmptyModule::InitModuleChannels() { FModuleChannels.clear(); }

QString TOrbenEmptyModule::ClassName() const { return QStringLiteral("TOrbenEmptyModule"); }

// ---- Helpers of the module types

void OrbenAddExcitationCurrentTests(TOrbenModule& AModule, std::initializer_list<TOrbenCurrentTest> ATests)
{
    for (const TOrbenCurrentTest& t : ATests) {
        TExcitationCurrentTest& test = AModule.AddExcitationCurrentTest(t.Reference, t.Relative, t.Absolute, 0);
        // A warm-up is optional: a WarmUp of 0 or less leaves the test as AddExcitationCurrentTest
        // built it, and the Wait and WarmUpCurrent of that entry are then ignored.
        if (t.WarmUp > 0)
            test.InitWarmUp(t.Wait, t.WarmUp, t.WarmUpCurrent);
    }
}

void OrbenAddShuntWarnings(std::int32_t AConfigured, std::initializer_list<TOrbenShunt> AShunts, QStringList& ALines)
{
    // A wrong count adds a line but does not end the comparison, so one call can report both the
    // count and the individual shunts. Lines already in the list are kept.
    if (AConfigured != static_cast<std::int32_t>(AShunts.size()))
        ALines.append(QStringLiteral("Different number of shunts configured."));
    std::int32_t number = 0;
    for (const TOrbenShunt& shunt : AShunts) {
        // Raised before the comparison so that messages number the shunts from 1 and matching
        // shunts are counted too: if just the second differs, the text says "Shunt 2".
        ++number;
        // The comparison is exact, while the message shows both values rounded to whole ohms.
        if (shunt.Stored != shunt.Expected)
            ALines.append(QString::asprintf("Shunt %d is %.0f Ohm (should be %.0f Ohm).", number,
                                            static_cast<double>(shunt.Stored), static_cast<double>(shunt.Expected)));
    }
}

} // namespace velmora::families::usb
