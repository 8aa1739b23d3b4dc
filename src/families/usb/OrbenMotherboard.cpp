// The rack motherboard module: the plans of its base-board tests and their gates, the sync
// junction's listing and warnings, the write-backs into the rack's ADC4 / ADC7 descriptor record,
// the result-file header and the temperature readouts. Dates come from the program's Now source.
#include "families/usb/OrbenMotherboard.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/SerialNumberUtils.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// The first FPGA firmware of an EtherCAT rack that synchronises through a sync junction.
const QString OrbenSyncJunctionFirmware = QStringLiteral("7.3.26.75");

enum TOrbenDescriptorKind : std::uint8_t { odkNone, odkADC4, odkADC7 };

// Two device ids share each record layout, so 200 is handled like 4 and 202 like 7. Any id not
// listed here gives odkNone, and such a rack gets neither a date nor a pulse width stored.
TOrbenDescriptorKind OrbenDescriptorKindOf(std::int32_t ADeviceID)
{
    if (ADeviceID == 4 || ADeviceID == 200)
        return odkADC4;
    if (ADeviceID == 7 || ADeviceID == 202)
        return odkADC7;
    return odkNone;
}

// The frequency tests are switched on and the configured test board has them.
bool OrbenFrequencyTestsEnabled()
{
    return core::CalOptions().FrequencyTestsEnabled()
           && instruments::StandardExternalDevices().DuvEziProps().DuvEziType() != instruments::cbtDuvEzi1v1;
}

// A passed VCXO adjustment: the search found a pulse width whose deviation lies inside the test's
// limits. An adjustment run marks every finished VCXO test passed (the kind does not judge itself
// there), so the verdict alone cannot tell a failed search (9999) from a found one.
bool OrbenPassedVCXOAdjustment(const TVCXOTest& ATest)
{
    return ATest.Adjustment && ATest.TestResult() != trFail && ATest.MinVal <= ATest.MeasuredValue
           && ATest.MeasuredValue <= ATest.MaxVal;
}

// AValue moved by AMonths calendar months, the day kept or, past the end of the month, its last
// day; the time of day stays.
core::TDateTime OrbenAddMonths(core::TDateTime AValue, int AMonths)
{
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(AValue, year, month, day);
    // Counting months from zero turns the carry into the year into a plain division. December plus
    // 12 months is 11 + 12 = 23, which gives one more year and remainder 11, so December again;
    // with month in place of month - 1, December would already fall into the next year.
    const int total = year * 12 + (month - 1) + AMonths;
    year = total / 12;
    month = total % 12 + 1;
    // The day is cut only once the target month is known: 29 February plus 12 months lands in a
    // February of 28 days, so the day becomes 28. Without the cut EncodeDate would be given a day
    // that does not exist.
    day = std::min(day, core::DaysInAMonth(year, month));
    return core::EncodeDate(year, month, day) + core::TimeOf(AValue);
}

core::TExtendedLogData OrbenMotherboardLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenMotherboard"), QStringLiteral("TOrbenMotherboard"),
                                          AMethod);
}

} // namespace

TOrbenMotherboard::TOrbenMotherboard(devices::TUnitUnderTest* AUUT) : TKVUSBDeviceModule(AUUT)
{
    SetXLSTemplate(QStringLiteral("TemplateOrben1.xlsx"));
    SetProcedureVersion(QStringLiteral("4.2"));
}

QString TOrbenMotherboard::ClassName() const { return QStringLiteral("TOrbenMotherboard"); }
bool TOrbenMotherboard::GetNeedsCalibrator() const { return false; }
bool TOrbenMotherboard::GetNeedsTimingSource() const { return true; }
QString TOrbenMotherboard::GetSerialNumber() const { return FMotherboardSN; }
QString TOrbenMotherboard::GetSystemSN() const { return FSystemSN; }

// The gates and write-backs get the memory through here and have to handle nullptr, which stands
// for a missing interface slave as well as for a slave that returns no memory module.
devices::TKVDadezMemoryModule* TOrbenMotherboard::MotherboardMemory() const
{
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    return slave != nullptr ? slave->MemoryModule() : nullptr;
}

// ---- Gates

bool TOrbenMotherboard::CanRunCANTests() const
{
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    if (memory == nullptr || memory->IsMini())
        return false;
    return !memory->IsCANOff();
}

// Needs the memory for the EtherCAT flag and the FPGA module for the firmware. When either is
// missing the answer is false, so a rack that cannot be identified is treated as one without
// junction support.
bool TOrbenMotherboard::IsEtherCATWithSyncJunctionSupport() const
{
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    const devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    const devices::TKVDadezFpgaModule* fpga = slave != nullptr ? slave->FPGAModule() : nullptr;
    return memory != nullptr && memory->IsEtherCAT() && fpga != nullptr
           && fpga->SupportInVersion(OrbenSyncJunctionFirmware);
}

bool TOrbenMotherboard::CanRunFrequencyTests() const
{
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    if (memory != nullptr && memory->HasSyncConn())
        return true;
    return SyncJunctionSlave != nullptr && IsEtherCATWithSyncJunctionSupport();
}

QString TOrbenMotherboard::GetVCXOProjectFile() const
{
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    return memory != nullptr && memory->IsEtherCAT() ? QStringLiteral("OrbenEthercat.vzp")
                                                     : QStringLiteral("CalibratorProject.vzp");
}

// ---- Plans

void TOrbenMotherboard::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The inherited preparation runs first and the junction is added afterwards. The firmware is
    // not asked here, so the junction is listed even when the frequency tests are left out.
    TKVUSBDeviceModule::PrepareModule(ACalibrationStep);
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    if (memory != nullptr && memory->IsEtherCAT() && SyncJunctionSlave != nullptr)
        AddSyncJunctionDevice();
}

void TOrbenMotherboard::AddSyncJunctionDevice()
{
    const devices::TKVDaqInterfaceSlave& junction = *SyncJunctionSlave;
    const core::TDateTime calDate = junction.CalDate();
    auto device = std::make_unique<instruments::TExtDevice>();
    device->SetCompany(QStringLiteral("Marokin"));
    device->SetName(junction.DeviceName());
    device->SetDescription(QStringLiteral("Sync bridge"));
    device->SetSerial(junction.DeviceSerialNumber());
    device->SetCertificateNo(QStringLiteral("/"));
    device->SetFWVer(junction.FWVersion());
    device->SetHWVer(junction.HWVersion());
    // A calibration date whose day part is 0 counts as none, and the expiry then stays 0 instead
    // of becoming a date one year after day 0. Otherwise the junction is valid for 12 calendar
    // months, the same period GetUserWarnings uses.
    device->SetCalExpDate(std::floor(calDate) == 0 ? 0 : OrbenAddMonths(calDate, 12));
    AddExternalDevice(std::move(device));
}

void TOrbenMotherboard::PrepareAdjustment()
{
    if (!OrbenFrequencyTestsEnabled() || !CanRunFrequencyTests())
        return;
    auto& vcxo = AddTest(std::make_unique<TVCXOTest>());
    vcxo.ProjectFileName = GetVCXOProjectFile();
    // AdjustMotherboard takes a pulse width only from a test with this flag, which separates this
    // test from the VCXO check of the same class and the same limits.
    vcxo.Adjustment = true;
    vcxo.InitMinMaxTest(-20, 20);
}

void TOrbenMotherboard::PrepareCheck()
{
    if (CanRunCANTests()) {
        double low = 0;
        double high = 0;
        GetCANExcitationModuleReferences(low, high);
        AddCANExcitationTest(low, instruments::tbcsCAN1_5V);
        AddCANExcitationTest(high, instruments::tbcsCAN1_12V);
        AddTest(std::make_unique<TCANTest>());
    }
    if (OrbenFrequencyTestsEnabled() && CanRunFrequencyTests()) {
        auto& vcxo = AddTest(std::make_unique<TVCXOTest>());
        vcxo.ProjectFileName = GetVCXOProjectFile();
        vcxo.InitMinMaxTest(-20, 20);
        vcxo.CounterTimebase = 102400000.0;
        // With the flag off, OrbenPassedVCXOAdjustment rejects this test, so a check does not
        // change the stored pulse width.
        vcxo.Adjustment = false;
    }
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    // The sync test depends on the connector alone: it is planned even when the frequency tests
    // are switched off, and a sync junction does not replace the connector.
    if (memory != nullptr && memory->HasSyncConn())
        AddTest(std::make_unique<TSyncTest>());
}

void TOrbenMotherboard::GetUserWarnings(QStringList& ALines) const
{
    TKVUSBDeviceModule::GetUserWarnings(ALines);
    if (!OrbenFrequencyTestsEnabled() || !IsEtherCATWithSyncJunctionSupport())
        return;
    if (SyncJunctionSlave == nullptr) {
        ALines << QStringLiteral(
            "Sync Junction is missing in the EtherCAT chain to be able to perform Frequency tests.");
        return;
    }
    // Both sides are cut to whole days, so the day of expiry itself still counts as valid: a
    // junction calibrated on 10 May brings the warning from 11 May of the next year on.
    const core::TDateTime expiry = std::floor(OrbenAddMonths(SyncJunctionSlave->CalDate(), 12));
    if (std::floor(core::Now()) > expiry)
        ALines << QStringLiteral("Sync Junction calibration has expired.");
}

// ---- Write-backs

void TOrbenMotherboard::AdjustMotherboard()
{
    // Only a passed adjustment counts: a failed search leaves the stored pulse width alone.
    const TVCXOTest* found = nullptr;
    for (const auto& test : Tests()) {
        if (test->TestStatus() != tsDone || test->TestGroupType() != tgMotherboard)
            continue;
        const auto* vcxo = dynamic_cast<const TVCXOTest*>(test.get());
        if (vcxo != nullptr && OrbenPassedVCXOAdjustment(*vcxo))
            found = vcxo;
    }
    if (found == nullptr)
        return;
    const std::int64_t value = found->VCXOValue;
    // The check comes before the narrowing cast and before the call because StoreDescriptorDate
    // takes a negative width as the request to keep the stored one: -5 would otherwise store only
    // the date, and 65536 would wrap to 0 in the 16-bit field.
    if (value < 0 || value > 65535)
        throw core::ERangeError(QStringLiteral("VCXO pulse width %1 out of range").arg(value));
    StoreDescriptorDate(static_cast<std::int32_t>(value));
}

void TOrbenMotherboard::WriteCalCheckDate()
{
    TKVUSBDeviceModule::WriteCalCheckDate();
    // -1 asks for the date alone, so the pulse width already in the record is written back
    // unchanged.
    StoreDescriptorDate(-1);
}

void TOrbenMotherboard::StoreDescriptorDate(std::int32_t APulseWidth)
{
    devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    if (memory == nullptr)
        return;
    const TOrbenDescriptorKind kind = OrbenDescriptorKindOf(memory->DeviceID());
    if (kind == odkNone)
        return;
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(core::Now(), year, month, day);
    // The whole record is read, a few fields are changed and the whole record is stored again, so
    // the other fields keep their values. Kind picks the reader here and has to pick the matching
    // writer below.
    devices::TRUVARED_Desc_ADC4 record = kind == odkADC4 ? memory->MKUSBADCDesc4() : memory->MKUSBADCDesc7();
    if (APulseWidth >= 0)
        record.VCXOPulseWidth = static_cast<std::uint16_t>(APulseWidth);
    record.CalYear = static_cast<std::uint16_t>(year);
    record.CalMonth = static_cast<std::uint8_t>(month);
    record.CalDay = static_cast<std::uint8_t>(day);
    const std::int32_t result = kind == odkADC4 ? memory->SetDescADC4(record) : memory->SetDescADC7(record);
    // A failed store is logged as a warning and does not raise, so the end of the run carries on.
    if (result != 0)
        core::LogProcedureWarn(OrbenMotherboardLogData(QStringLiteral("StoreDescriptorDate")),
                               QStringLiteral("Storing the ADC descriptor failed with result %1").arg(result));
}

// ---- Result file and temperatures

void TOrbenMotherboard::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TKVUSBDeviceModule::WriteXMLModuleHeader(AXML, ANode);
    const devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    const devices::TKVDadezMemoryModule* memory = MotherboardMemory();
    AXML.WriteString(ANode, QStringLiteral("SN"), SerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), SystemSerialNumber(), QString());
    // The versions come from the slave and the dates from the memory, and each source can be
    // missing on its own. Its entries are then written with an empty text instead of being left
    // out.
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), slave != nullptr ? slave->HWVersion() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), slave != nullptr ? slave->FWVersion() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastAdjustmentDate"),
                     memory != nullptr ? core::DateToStrDMY(memory->AdjustDate()) : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     memory != nullptr ? core::DateToStrDMY(memory->CalDate()) : QString(), QString());
    // The device type is worked out from the serial number text, not from the memory's DeviceID
    // that StoreDescriptorDate goes by.
    AXML.WriteInteger(ANode, QStringLiteral("DeviceID"), devices::TSerialNumber(MotherboardSN()).DeviceType(), 0);
}

void TOrbenMotherboard::UpdateTemperatureList(TTemperatureType AType, std::vector<TTemperature>& AList)
{
    devices::TUnitUnderTest* unit = UUT();
    if (unit == nullptr || !unit->SupportsTemperatureReadout())
        return;
    const std::int32_t count = unit->GetTemperatureReadoutCount();
    for (std::int32_t i = 0; i < count; ++i) {
        float value = 0;
        // A readout that is not valid is still passed on with its index and flag, so index i keeps
        // meaning readout i. The value starts at 0 for a call that does not set it.
        const bool valid = unit->GetTemperatureReadout(i, value);
        AddOrUpdateTemperature(AList, i, AType, valid, value);
    }
}

} // namespace velmora::families::usb
