// The universal-input rack module: constants, plans, the excitation-current steps and the
// adjustment values.
#include "families/usb/OrbenUNIModule.h"

#include "core/runtime/Exception.h"
#include "procedure/SingleTestUnit.h"

namespace velmora::families::usb {

using namespace velmora::procedure;

double TOrbenUNIModule::GetExcitationCurrentLow(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 11;
    if (ACurrentRange == 1)
        return 1;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

double TOrbenUNIModule::GetExcitationCurrentHigh(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 60;
    if (ACurrentRange == 1)
        return 9;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

bool TOrbenUNIModule::UsesRangeGainWindows() const { return false; }
bool TOrbenUNIModule::IsVoltageOnlyVariant() const { return false; }
std::int32_t TOrbenUNIModule::GetExcitationSettleTime() const { return 0; }
bool TOrbenUNIModule::HasExcitationInternalCheck() const { return true; }
std::int32_t TOrbenUNIModule::GetRangeCount() const { return 4; }
QString TOrbenUNIModule::GetRangeName(std::int32_t) const { return {}; }
double TOrbenUNIModule::GetCoreRange(std::int32_t, bool) const { return 0; }
QString TOrbenUNIModule::MainRange() const { return GetRangeName(1); }
void TOrbenUNIModule::RangeLimit(std::int32_t, bool, double& ARelative, double&) const { ARelative = 0.05; }
void TOrbenUNIModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
}
void TOrbenUNIModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}
double TOrbenUNIModule::GetMaxAIGainDrift() const { return 40; }
double TOrbenUNIModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetCoreRange(ARangeIdx, false) * 10 + 0.8; }
bool TOrbenUNIModule::GetSupportsISO17025Calibration() const { return true; }
bool TOrbenUNIModule::SupportsInternalExcitationCheck(double) const { return HasExcitationInternalCheck(); }
bool TOrbenUNIModule::UsesExcitationForIEPE() const { return true; }
void TOrbenUNIModule::InitAdjustmentGainLimits(TSingleTest& ATest) { TOrbenBivaneModule::InitAdjustmentGainLimits(ATest); }
void TOrbenUNIModule::PrepareAdjustment() {}
void TOrbenUNIModule::PrepareCheck() {}
void TOrbenUNIModule::PrepareSRCheck() {}
void TOrbenUNIModule::PrepareISO17025Check() {}
void TOrbenUNIModule::PrepareModule(TCalibrationStep ACalibrationStep) { TOrbenBivaneModule::PrepareModule(ACalibrationStep); }
void TOrbenUNIModule::StoreAdjustmentResults() {}
void TOrbenUNIModule::GetUserWarnings(QStringList& ALines) const { TOrbenBivaneModule::GetUserWarnings(ALines); }
void TOrbenUNIModule::PrepareExcitationCurrentTest() {}
bool TOrbenUNIModule::PerformExcitationCurrentTest() { return false; }
QString TOrbenUNIModule::ClassName() const { return QStringLiteral("TOrbenUNIModule"); }

} // namespace velmora::families::usb
