// The rack family's module base, the write-back and date helpers every rack class uses, the
// two-point arithmetic and the class table by device id.
#include "families/ethercat/PelmirTestModule.h"

#include "families/ethercat/PelmirBridgeModules.h"
#include "families/ethercat/PelmirIoModules.h"
#include "families/ethercat/PelmirLvBanModule.h"
#include "families/ethercat/PelmirUniversalModules.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/DateTime.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "procedure/AnalogMeasGroupUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;
namespace transport = velmora::ethercat::transport;

namespace {

core::TExtendedLogData PelmirLogData(const TTavrenTestModule& AModule, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("PelmirTestModule"), AModule.ClassName(), AMethod);
}

// A fresh set of the slave's class, read whole; nullptr without a slave or class. AComplete tells
// whether every value was answered.
std::unique_ptr<calib::TTavrenCalib> ReadSlaveSet(TTavrenTestModule& AModule, bool& AComplete)
{
    AComplete = false;
    transport::TKVDaqEtherCATInterfaceSlave* slave = AModule.ECatSlave();
    if (slave == nullptr)
        return nullptr;
    // The port reconnects its adapter first, so that the read finds the module on a live link.
    if (auto* port = dynamic_cast<transport::TKVDaqEtherCATInterfacePort*>(slave->InterfacePort()))
        port->Reconnect();
    std::unique_ptr<calib::TTavrenCalib> set = slave->CreateTavrenCalib();
    if (set)
        AComplete = slave->ReadCalibData(*set);
    return set;
}

} // namespace

// ---- the base

void TPelmirTestModule::InitModuleChannels()
{
    // The family's own channel list, counted from the rack module's set (not the first family's).
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    BuildModuleChannels(PelmirAIChannelCount(*this));
}

QString TPelmirTestModule::ClassName() const { return QStringLiteral("TPelmirTestModule"); }

// ---- shared arithmetic

bool PelmirSameValue(double A, double B)
{
    const double smaller = std::min(std::fabs(A), std::fabs(B));
    return std::fabs(A - B) <= std::max(1e-12 * smaller, 1e-12);
}

TPelmirGainOffset PelmirTwoPointPair(double AR0, double AR1, double AM0, double AM1)
{
    const double gain = (AR1 - AR0) / (AM1 - AM0);
    const double offset = AR0 / gain - AM0;
    if (!std::isfinite(gain) || !std::isfinite(offset) || gain == 0)
        return {};
    return {gain, offset};
}

TPelmirGainOffset PelmirGroupGainOffset(const procedure::TAnalogMeasGroup& AGroup)
{
    try {
        const double offset = AGroup.CalculateOffset();
        const double gain = AGroup.CalculateGain(false);
        if (!std::isfinite(gain) || !std::isfinite(offset))
            return {};
        return {gain, offset};
    } catch (const std::exception&) {
        return {};
    }
}

// ---- the set

std::int32_t PelmirAIChannelCount(TTavrenTestModule& AModule)
{
    bool complete = false;
    const std::unique_ptr<calib::TTavrenCalib> set = ReadSlaveSet(AModule, complete);
    // The count is the module's own (its information EEPROM), also when a coefficient was silent.
    return set ? set->AIChannelCount() : 0;
}

std::unique_ptr<calib::TTavrenCalib> ReadPelmirCalib(TTavrenTestModule& AModule)
{
    if (AModule.ECatSlave() == nullptr)
        throw ETavrenCalibError(QStringLiteral("No EtherCAT slave: nothing written."));
    bool complete = false;
    std::unique_ptr<calib::TTavrenCalib> set = ReadSlaveSet(AModule, complete);
    if (!set || !complete) {
        // Writing back a set read in part would store the defaults of the silent values.
        const QString entry = set && !set->FailedTransfer().isEmpty() ? set->FailedTransfer()
                                                                      : QStringLiteral("device not reachable");
        throw ETavrenCalibError(QStringLiteral("Calibration data of %1 could not be read (%2): nothing written.")
                                    .arg(AModule.SerialNumber(), entry));
    }
    return set;
}

bool StorePelmirAdjustment(TTavrenTestModule& AModule, const std::function<bool(calib::TTavrenCalib&)>& AUpdate)
{
    std::unique_ptr<calib::TTavrenCalib> set = ReadPelmirCalib(AModule);
    if (!AUpdate(*set)) {
        // Nothing finished that the module keeps: its set and adjustment date stay as they are.
        core::LogProcedureInfo(PelmirLogData(AModule, QStringLiteral("AdjustModule")),
                               QStringLiteral("No finished adjustment test for %1: nothing written").arg(AModule.SerialNumber()));
        return false;
    }
    set->AdjustDate = core::Now();
    AModule.ECatSlave()->WriteCalibData(*set);
    return true;
}

void StorePelmirCalibrationDate(TTavrenTestModule& AModule)
{
    std::unique_ptr<calib::TTavrenCalib> set = ReadPelmirCalib(AModule);
    set->CalibDate = core::Now();
    AModule.ECatSlave()->WriteCalibData(*set);
}

// ---- the class table

namespace {

template <class TModule>
std::unique_ptr<TTavrenTestModule> MakePelmirModule(devices::TUnitUnderTest* AUUT)
{
    return std::make_unique<TModule>(AUUT);
}

bool AnyFrontVersion(std::int32_t) { return true; }
bool FrontVersion2(std::int32_t AHWFrontVersion) { return AHWFrontVersion == 2; }

struct TPelmirModuleRow {
    std::int32_t DeviceId;
    bool (*Accepts)(std::int32_t AHWFrontVersion);
    std::unique_ptr<TTavrenTestModule> (*Create)(devices::TUnitUnderTest* AUUT);
    const char* ShortName;
    const char* LongName;
};

// Walked in order; the first row of the id that accepts wins, so the front-version row of 231
// comes before its general row. Id 244 is chosen by the module's four-wire support, which only
// its slave answers (the factory's rows). The other rack ids have no class here yet.
constexpr TPelmirModuleRow PelmirModuleRows[] = {
    {226, AnyFrontVersion, MakePelmirModule<TPelmir4xLVBANTestModule>, "LV", "4xLV-BAN"},
    {227, AnyFrontVersion, MakePelmirModule<TPelmirUNI6TestModule>, "UNI", "6xUNI"},
    {229, AnyFrontVersion, MakePelmirModule<TPelmirUNI8TestModule>, "UNI", "8xUNI"},
    {231, FrontVersion2, MakePelmirModule<TPelmirUNI4HVTestModule>, "UNI", "4xUNI-HV"},
    {231, AnyFrontVersion, MakePelmirModule<TPelmirUNI4TestModule>, "UNI", "4xUNI"},
    {234, AnyFrontVersion, MakePelmirModule<TPelmirCFB4TestModule>, "CFB", "4xCFB"},
    {236, AnyFrontVersion, MakePelmirModule<TPelmirCANFD4TestModule>, "CAN", "4xCAN-FD"},
    {241, AnyFrontVersion, MakePelmirModule<TPelmirACC8TestModule>, "ACC", "8xACC"},
    {246, AnyFrontVersion, MakePelmirModule<TPelmirCNT4TestModule>, "CNT", "4xCNT"},
    {247, AnyFrontVersion, MakePelmirModule<TPelmirAO16TestModule>, "AO", "16xAO"},
    {250, AnyFrontVersion, MakePelmirModule<TPelmirGateTestModule>, "G", "Gate"},
    {252, AnyFrontVersion, MakePelmirModule<TPelmirSTGTestModule>, "STG", "STG"},
};

} // namespace

std::unique_ptr<TTavrenTestModule> MakePelmirTestModule(devices::TUnitUnderTest* AUUT, std::int32_t ADeviceId,
                                                        std::int32_t AHWFrontVersion)
{
    for (const TPelmirModuleRow& row : PelmirModuleRows) {
        if (row.DeviceId != ADeviceId || !row.Accepts(AHWFrontVersion))
            continue;
        std::unique_ptr<TTavrenTestModule> module = row.Create(AUUT);
        module->SetShortIdx(QString::fromLatin1(row.ShortName));
        module->SetLongIdx(QString::fromLatin1(row.LongName));
        return module;
    }
    return nullptr;
}

} // namespace velmora::families::ethercat
