#include "ethercat/calibration/TavrenCalib.h"

#include "ethercat/AdditionalSoemFunctions.h"
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <algorithm>
#include <cmath>

namespace velmora::ethercat::calibration {

namespace {

constexpr std::uint16_t CalibBaseDateObject = 0x8020;
// The first day the calendar of the date-time format cannot show (10000-01-01).
constexpr double CalibBaseFirstDayBeyondCalendar = 2958466.0;

std::uint16_t CalibBaseWirePosition(std::int32_t ASlaveNo) { return static_cast<std::uint16_t>(ASlaveNo + 1); }

std::unique_ptr<TTavrenCalib> CreateCalibBase(TEthercatMaster* AECATmodule)
{
    return std::make_unique<TTavrenCalib>(AECATmodule);
}

} // namespace

TTavrenCalib::TTavrenCalib(TEthercatMaster* AECATmodule) : FECATmodule(AECATmodule) {}

TTavrenCalib::~TTavrenCalib() = default;

TTavrenCalibClass TTavrenCalib::Class() { return {"TTavrenCalib", &CreateCalibBase}; }

bool TTavrenCalib::IsNotUsable(std::int32_t ASlaveNo) const
{
    if (FECATmodule == nullptr || ASlaveNo < 0 || ASlaveNo >= static_cast<std::int32_t>(FECATmodule->FDetectedSlaves.size()))
        return true;
    return !FECATmodule->AreAllSlavesMasterCompatible();
}

bool TTavrenCalib::GetIsUncalibrated() const { return std::fabs(AdjustDate) <= 1e-12; }

bool TTavrenCalib::SupportsCalibDates(std::int32_t) { return true; }

std::int32_t TTavrenCalib::GetChannelCount(std::int32_t ASlaveNo)
{
    if (IsNotUsable(ASlaveNo)) {
        FChannelCount = 0;
        return FChannelCount;
    }
    const int reported = FECATmodule->ReadEEPROMChNum(*FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]);
    FChannelCount = std::clamp<std::int32_t>(reported, 0, std::max<std::int32_t>(0, GetMaxChannelCount()));
    return FChannelCount;
}

bool TTavrenCalib::PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList&)
{
    return !IsNotUsable(ASlaveNo) && AChannel < GetMaxChannelCount();
}

bool TTavrenCalib::MasterConnected() const { return FECATmodule != nullptr && FECATmodule->FConnected; }

QString TTavrenCalib::TEntry::Text() const
{
    return QStringLiteral("0x%1:%2").arg(QString::number(Index, 16).toUpper().rightJustified(4, QLatin1Char('0'))).arg(SubIndex);
}

void TTavrenCalib::NoteTransfer(bool AAnswered, const char* AOperation, std::int32_t ASlaveNo, std::uint16_t AIndex,
                                std::uint8_t ASubIndex)
{
    if (AAnswered)
        return;
    FUnanswered.push_back({AIndex, ASubIndex});
    if (!FFailedTransfer.isEmpty())
        return;
    FFailedTransfer = FUnanswered.back().Text();
    core::EventLogWarning(core::eg_ECAT, QStringLiteral("TTavrenCalib.%1").arg(QLatin1String(AOperation)),
                          QStringLiteral("Slave %1: the transfer of %2 was not answered").arg(ASlaveNo).arg(FFailedTransfer));
}

core::TDateTime TTavrenCalib::CheckedDate(core::TDateTime ADate)
{
    if (!(ADate > 0))
        return ADate;
    if (!std::isfinite(ADate) || ADate >= CalibBaseFirstDayBeyondCalendar)
        return 0;
    try {
        (void)core::DateTimeToStr(ADate);
    } catch (const std::exception&) {
        return 0;
    }
    return ADate;
}

bool TTavrenCalib::ReadDate(std::int32_t ASlaveNo, std::uint8_t ASubIndex, core::TDateTime& ADate)
{
    double value = 0;
    int size = static_cast<int>(sizeof(value));
    const bool answered = SDORead(&FECATmodule->ecx_context, CalibBaseWirePosition(ASlaveNo), CalibBaseDateObject, ASubIndex, false,
                                  size, &value, SdoTimeout, true)
                          > 0;
    if (!answered)
        value = 0;
    ADate = CheckedDate(value);
    NoteTransfer(answered, "ReadCalibDataAll", ASlaveNo, CalibBaseDateObject, ASubIndex);
    return answered;
}

bool TTavrenCalib::WriteDate(std::int32_t ASlaveNo, std::uint8_t ASubIndex, core::TDateTime ADate)
{
    const double value = CheckedDate(ADate);
    const bool answered = SDOWrite(&FECATmodule->ecx_context, CalibBaseWirePosition(ASlaveNo), CalibBaseDateObject, ASubIndex, false,
                                   static_cast<int>(sizeof(value)), &value, SdoTimeout, true)
                          > 0;
    NoteTransfer(answered, "WriteCalibDataAll", ASlaveNo, CalibBaseDateObject, ASubIndex);
    return answered;
}

bool TTavrenCalib::ReadCalibDataAll(std::int32_t ASlaveNo)
{
    BeginTransfers();
    if (IsNotUsable(ASlaveNo) || !MasterConnected())
        return false;
    GetChannelCount(ASlaveNo);
    if (SupportsCalibDates(ASlaveNo)) {
        ReadDate(ASlaveNo, GetAdjustDateSubIndex(), AdjustDate);
        ReadDate(ASlaveNo, GetCalibDateSubIndex(), CalibDate);
    }
    return AllTransfersAnswered();
}

bool TTavrenCalib::WriteCalibDataAll(std::int32_t ASlaveNo)
{
    BeginTransfers();
    if (IsNotUsable(ASlaveNo))
        return false;
    if (!SupportsCalibDates(ASlaveNo))
        return true;
    WriteDate(ASlaveNo, GetAdjustDateSubIndex(), AdjustDate);
    WriteDate(ASlaveNo, GetCalibDateSubIndex(), CalibDate);
    return AllTransfersAnswered();
}

void TTavrenCalib::PrintCalibDataAll(std::int32_t ASlaveNo, QStringList& AList)
{
    for (std::int32_t i = 0; i < FChannelCount; ++i) {
        AList << QStringLiteral("-- Channel %1 --").arg(i + 1);
        if (!PrintChannel(ASlaveNo, i, AList))
            return;
        AList << QString();
    }
}

bool TTavrenCalib::ReadSDOSingle(std::int32_t ASlaveNo, std::uint16_t AIndex, std::uint8_t ASubIndex, float& AValue)
{
    float value = 0;
    int size = static_cast<int>(sizeof(value));
    const bool answered = FECATmodule != nullptr
                          && SDORead(&FECATmodule->ecx_context, CalibBaseWirePosition(ASlaveNo), AIndex, ASubIndex, false, size, &value,
                                     SdoTimeout, true)
                                 > 0;
    if (answered)
        AValue = value;
    NoteTransfer(answered, "ReadSDOSingle", ASlaveNo, AIndex, ASubIndex);
    return answered;
}

bool TTavrenCalib::WriteSDOSingle(std::int32_t ASlaveNo, std::uint16_t AIndex, std::uint8_t ASubIndex, float AValue)
{
    const bool answered = FECATmodule != nullptr
                          && SDOWrite(&FECATmodule->ecx_context, CalibBaseWirePosition(ASlaveNo), AIndex, ASubIndex, false,
                                      static_cast<int>(sizeof(AValue)), &AValue, SdoTimeout, true)
                                 > 0;
    NoteTransfer(answered, "WriteSDOSingle", ASlaveNo, AIndex, ASubIndex);
    return answered;
}

} // namespace velmora::ethercat::calibration
