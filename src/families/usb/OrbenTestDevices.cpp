// The rack and single-box test devices: module enabling, the reset of the rack's ADC offsets
// descriptor before a procedure, and the write-backs at the end of a run.
#include "families/usb/OrbenTestDevices.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "procedure/ModuleChannelUnit.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

core::TExtendedLogData OrbenDeviceLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenTestDeviceUnit"), QStringLiteral("TOrbenTestDevice"),
                                          AMethod);
}

// The record encodes itself into a raw byte buffer, which becomes lowercase hex with two
// characters per byte, so the bytes 01 FF read "01ff".
template <typename TRecord>
QString OrbenRecordHex(const TRecord& ARecord)
{
    // Encode gets only a pointer and no length, so the buffer must already hold the full
    // TRecord::Size bytes.
    QByteArray bytes(static_cast<qsizetype>(TRecord::Size), '\0');
    ARecord.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return QString::fromLatin1(bytes.toHex());
}

// The empty record of its kind: validity 0, 01.01.1900, every further value 0 (the store sets
// the marker).
template <typename TRecord>
TRecord OrbenEmptyOffsetsRecord()
{
    // Only the version and the date are set here. The other fields rely on the record type's own
    // default initialization, so a type used with this template has to zero them itself.
    TRecord record;
    record.Version = 0;
    record.CalDay = 1;
    record.CalMonth = 1;
    record.CalYear = 1900;
    return record;
}

// Logs the record that is replaced, stores the empty one and raises when the store fails.
template <typename TRecord>
void OrbenResetOffsetsRecord(const TRecord& AOld, const QString& AName,
                             std::int32_t (devices::TKVDadezMemoryModule::*AStore)(TRecord&),
                             devices::TKVDadezMemoryModule& AMemory)
{
    const core::TExtendedLogData log = OrbenDeviceLogData(QStringLiteral("BeforePrepareProject"));
    // Logged before the store, because the log line is the only copy of the old content that this
    // function keeps.
    core::LogProcedureInfo(log, QStringLiteral("Resetting the %1 offsets record; it held: %2")
                                    .arg(AName, OrbenRecordHex(AOld)));
    // A named local is needed because the store function takes a non-const reference and may
    // change the record.
    TRecord empty = OrbenEmptyOffsetsRecord<TRecord>();
    const std::int32_t result = (AMemory.*AStore)(empty);
    if (result != 0)
        throw core::Exception(
            QStringLiteral("Storing the empty %1 offsets record failed with result %2").arg(AName).arg(result));
}

} // namespace

// ---- The rack

QString TOrbenTestDevice::GetDefaultProject() const { return QStringLiteral("CalibratorProject.vzp"); }

QString TOrbenTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

// Takes the empty-slot modules out of the enabled list, so the later loops over EnabledModules()
// in this class don't meet them.
void TOrbenTestDevice::InitEnabledModules()
{
    TKVUSBTestDevice::InitEnabledModules();
    std::vector<TDeviceModule*>& enabled = EnabledModules();
    // Walking from the back keeps the indexes still to be visited valid after an erase. The index
    // is signed so that an empty list starts at -1 and skips the loop. Erasing drops only the
    // pointer and doesn't free the module.
    for (auto index = static_cast<std::ptrdiff_t>(enabled.size()) - 1; index >= 0; --index) {
        if (dynamic_cast<TOrbenEmptyModule*>(enabled[static_cast<std::size_t>(index)]) != nullptr)
            enabled.erase(enabled.begin() + index);
    }
}

void TOrbenTestDevice::BeforePrepareProject(bool AUncalibrated)
{
    TKVUSBTestDevice::BeforePrepareProject(AUncalibrated);
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    // Without a unit the id is 0, which matches neither branch below, so no record is reset.
    const std::int32_t id = UUT() != nullptr ? UUT()->DeviceId() : 0;
    if (memory != nullptr) {
        // Ids 4 and 200 use the ADC4 record, 7 and 202 the ADC7 record; any other id leaves the
        // memory untouched. A failed store raises, and the connector prompt below is then not
        // reached.
        if (id == 4 || id == 200)
            OrbenResetOffsetsRecord(memory->MKUSBADCDesc4_BRO(), QStringLiteral("ADC4"),
                                    &devices::TKVDadezMemoryModule::SetDescADC4B, *memory);
        else if (id == 7 || id == 202)
            OrbenResetOffsetsRecord(memory->MKUSBADCDesc7_BRO(), QStringLiteral("ADC7"),
                                    &devices::TKVDadezMemoryModule::SetDescADC7B, *memory);
    }

    // Gathers one line per module so that the operator gets a single prompt for the whole rack.
    QString channels;
    for (const TDeviceModule* module : EnabledModules()) {
        const auto* usbModule = dynamic_cast<const TKVUSBDeviceModule*>(module);
        if (usbModule == nullptr || !usbModule->IsRackHSModule() || !module->HasLemoCounters())
            continue;
        // The index counts from 0 and the prompt from 1, so index 0 is shown as "Channel 1". A
        // module without a first channel adds no line.
        if (const TModuleChannel* first = module->FirstCh())
            channels += QStringLiteral("Channel %1\r\n").arg(first->TestBoardChIdx() + 1);
    }
    if (!channels.isEmpty())
        core::ShowMessageDialog(QStringLiteral("Disconnect counter connectors on DuvEzi channels:\r\n") + channels,
                                core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
}

void TOrbenTestDevice::AdjustDevice()
{
    TKVUSBTestDevice::AdjustDevice();
    // An amplifier that keeps old or half-written values must not leave the run reported
    // adjusted, but the others are still written.
    QStringList failures;
    for (TDeviceModule* module : EnabledModules()) {
        if (auto* rackModule = dynamic_cast<TOrbenModule*>(module)) {
            // Must come before the write: it puts the results of the finished tests into the
            // record whose values WriteAdjustmentValues then sends to the device.
            rackModule->StoreAdjustmentResults();
            try {
                rackModule->WriteAdjustmentValues();
            } catch (const std::exception& error) {
                const QString message = QString::fromUtf8(error.what());
                core::LogProcedureError(OrbenDeviceLogData(QStringLiteral("AdjustDevice")),
                                        module->LongIdx() + QStringLiteral(": ") + message);
                // The three-argument form of arg substitutes in one pass, so a "%1" inside the
                // error message stays as it is.
                failures << QStringLiteral("%1 (%2): %3").arg(module->LongIdx(), module->ModuleName(), message);
            }
        } else if (auto* motherboard = dynamic_cast<TOrbenMotherboard*>(module)) {
            motherboard->AdjustMotherboard();
        }
    }
    // Raised only after the loop, with the messages of all failed amplifiers joined by "; ".
    if (!failures.isEmpty())
        throw core::Exception(failures.join(QStringLiteral("; ")));
}

void TOrbenTestDevice::FixCalibrationDate()
{
    TKVUSBTestDevice::FixCalibrationDate();
    for (TDeviceModule* module : EnabledModules()) {
        // A module that failed its procedure keeps its stored date, while the remaining modules
        // still get theirs.
        if (module->TestProcedureFailed())
            continue;
        if (auto* rackModule = dynamic_cast<TOrbenModule*>(module))
            rackModule->WriteCalCheckDate();
        else if (auto* motherboard = dynamic_cast<TOrbenMotherboard*>(module))
            motherboard->WriteCalCheckDate();
    }
}

// ---- The single box

QString TMaro43TestDevice::GetDefaultProject() const { return QStringLiteral("CalibratorProject.vzp"); }

QString TMaro43TestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

void TMaro43TestDevice::AdjustDevice()
{
    TKVUSBTestDevice::AdjustDevice();
    // The box counts as adjustable only with exactly one enabled module. The check also keeps
    // front() away from an empty list.
    if (EnabledModules().size() != 1)
        return;
    if (auto* module = dynamic_cast<TMaro43Module*>(EnabledModules().front()))
        module->AdjustModule();
}

void TMaro43TestDevice::FixCalibrationDate()
{
    TKVUSBTestDevice::FixCalibrationDate();
    if (EnabledModules().size() != 1)
        return;
    TDeviceModule* module = EnabledModules().front();
    if (module->TestProcedureFailed())
        return;
    // The cast goes to the common USB base, whose WriteCalCheckDate does nothing unless the
    // module's class overrides it.
    if (auto* usbModule = dynamic_cast<TKVUSBDeviceModule*>(module))
        usbModule->WriteCalCheckDate();
}

} // namespace velmora::families::usb
