// Reading and writing a module's coefficient set through its EtherCAT slave, and the channel list
// of the module classes that build it from a count.
#include "families/ethercat/TavrenCoefficientSets.h"

#include "devices/uut/UnitUnderTestUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/SingleTestUnit.h"

namespace velmora::families::ethercat {

namespace {

core::TExtendedLogData SetLogData(const TTavrenTestModule& AModule, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("TavrenTestModuleUnit"), AModule.ClassName(), AMethod);
}

} // namespace

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadTavrenCoefficientSet(TTavrenTestModule& AModule)
{
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = AModule.ECatSlave();
    if (slave == nullptr)
        return nullptr;
    // The port reconnects its adapter first, so that the read finds the module on a live link.
    if (auto* port = dynamic_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfacePort*>(slave->InterfacePort()))
        port->Reconnect();
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = slave->CreateTavrenCalib();
    if (!set)
        return nullptr;
    if (!slave->ReadCalibData(*set)) {
        core::LogProcedureWarn(SetLogData(AModule, QStringLiteral("ReadCalibData")),
                               QStringLiteral("Reading the calibration data of %1 failed: %2")
                                   .arg(AModule.SerialNumber(),
                                        set->FailedTransfer().isEmpty() ? QStringLiteral("device not reachable")
                                                                        : set->FailedTransfer()));
        return nullptr;
    }
    return set;
}

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadTavrenCoefficientSetForWrite(TTavrenTestModule& AModule)
{
    if (AModule.ECatSlave() == nullptr)
        throw ETavrenCalibError(QStringLiteral("No EtherCAT slave: nothing written."));
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSet(AModule);
    if (!set)
        throw ETavrenCalibError(
            QStringLiteral("Calibration data of %1 could not be read: nothing written.").arg(AModule.SerialNumber()));
    return set;
}

void WriteTavrenCoefficientSet(TTavrenTestModule& AModule, velmora::ethercat::calibration::TTavrenCalib& ASet)
{
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = AModule.ECatSlave();
    if (slave == nullptr)
        throw ETavrenCalibError(QStringLiteral("No EtherCAT slave: nothing written."));
    try {
        slave->WriteCalibData(ASet);
    } catch (const core::Exception& AError) {
        throw ETavrenCalibError(QStringLiteral("Calibration data of %1 could not be written: %2")
                                    .arg(AModule.SerialNumber(), AError.Message()));
    }
}

void WriteTavrenAdjustedSet(TTavrenTestModule& AModule, velmora::ethercat::calibration::TTavrenCalib& ASet)
{
    ASet.AdjustDate = core::Now();
    WriteTavrenCoefficientSet(AModule, ASet);
}

void StoreTavrenCoefficientCalibDate(TTavrenTestModule& AModule)
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSetForWrite(AModule);
    set->CalibDate = core::Now();
    WriteTavrenCoefficientSet(AModule, *set);
}

void ThrowTavrenCellRange(const char* AName, std::int32_t AIndex, std::size_t ACount)
{
    throw core::ERangeError(QStringLiteral("%1: index %2 outside 0 .. %3")
                                .arg(QString::fromLatin1(AName))
                                .arg(AIndex)
                                .arg(static_cast<qulonglong>(ACount) - 1));
}

void BuildTavrenAIChannels(TTavrenTestModule& AModule, std::int32_t ACount, std::int32_t ADaqChannels)
{
    for (std::int32_t i = 0; i < ACount; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
        channel->SetChannelIndex(i * ADaqChannels);
        channel->SetChannelCount(ADaqChannels);
        channel->SetChannelOffset(AModule.ChannelOffsets().AICount());
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AModule.AddChannel(std::move(channel));
    }
}

void ShowTavrenChannelCountError(std::int32_t ACount)
{
    core::ShowMessageDialog(QStringLiteral("Number of channels is %1.").arg(ACount), core::mtError,
                            core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
}

std::int32_t LastTavrenRate(const procedure::TSampleRateList& AList)
{
    return AList.Count() > 0 ? AList.Items(AList.Count() - 1) : 0;
}

std::int32_t TavrenRateWaitTime(std::int32_t ASampleRate)
{
    return ASampleRate > 0 ? static_cast<std::int32_t>(core::Round(2000.0 / ASampleRate * 100)) : 0;
}

} // namespace velmora::families::ethercat

namespace velmora::families::ethercat {
void LogTavrenModuleWarning(const TTavrenTestModule& AModule, const QString& AMethod, const QString& AText)
{
    core::LogProcedureWarn(SetLogData(AModule, AMethod), AText);
}
} // namespace velmora::families::ethercat
