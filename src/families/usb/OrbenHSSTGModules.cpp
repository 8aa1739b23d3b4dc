// The single-path strain-gauge rack modules: constants, plans, shunt warnings and the adjustment
// values.
#include "families/usb/OrbenHSSTGModules.h"

namespace velmora::families::usb {

using namespace velmora::procedure;

// ---- High speed

TOrbenHSSTGModule::TOrbenHSSTGModule(devices::TUnitUnderTest* AUUT) : TOrbenHSModule(AUUT) {}

bool TOrbenHSSTGModule::HasExcitationInternalCheck() const { return true; }
std::int32_t TOrbenHSSTGModule::GetRangeCount() const { return 11; }
double TOrbenHSSTGModule::GetRange(std::int32_t) const { return 0; }
QString TOrbenHSSTGModule::GetRangeName(std::int32_t) const { return {}; }
void TOrbenHSSTGModule::GetAITolerance(std::int32_t, std::int32_t, double&, double&) const {}
void TOrbenHSSTGModule::GetNoiseFloorLimit(std::int32_t, std::int32_t, double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3.0;
}
void TOrbenHSSTGModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}
double TOrbenHSSTGModule::GetMaxAIGainDrift() const { return 30; }
double TOrbenHSSTGModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 40 + 2; }
bool TOrbenHSSTGModule::GetSupportsISO17025Calibration() const { return true; }
bool TOrbenHSSTGModule::GetNeedsGroundedCalibrator() const { return false; }
bool TOrbenHSSTGModule::SupportsInternalExcitationCheck(double) const { return HasExcitationInternalCheck(); }
void TOrbenHSSTGModule::InitAdjustmentGainLimits(TSingleTest& ATest) { TOrbenHSModule::InitAdjustmentGainLimits(ATest); }
void TOrbenHSSTGModule::PrepareAdjustment() {}
void TOrbenHSSTGModule::PrepareCheck() {}
void TOrbenHSSTGModule::PrepareISO17025Check() {}
void TOrbenHSSTGModule::PrepareModule(TCalibrationStep ACalibrationStep) { TOrbenHSModule::PrepareModule(ACalibrationStep); }
void TOrbenHSSTGModule::StoreAdjustmentResults() { TOrbenHSModule::StoreAdjustmentResults(); }
void TOrbenHSSTGModule::GetUserWarnings(QStringList& ALines) const { TOrbenHSModule::GetUserWarnings(ALines); }
QString TOrbenHSSTGModule::ClassName() const { return QStringLiteral("TOrbenHSSTGModule"); }

// ---- High density

TOrbenHDSTGSModule::TOrbenHDSTGSModule(devices::TUnitUnderTest* AUUT) : TOrbenHDModule(AUUT) {}

bool TOrbenHDSTGSModule::IsShuntlessVariant() const { return false; }
bool TOrbenHDSTGSModule::HasExcitationInternalCheck() const { return false; }
std::int32_t TOrbenHDSTGSModule::GetRangeCount() const { return 4; }
double TOrbenHDSTGSModule::GetRange(std::int32_t) const { return 0; }
QString TOrbenHDSTGSModule::GetRangeName(std::int32_t) const { return {}; }
void TOrbenHDSTGSModule::GetAITolerance(std::int32_t, std::int32_t, double&, double&) const {}
void TOrbenHDSTGSModule::GetNoiseFloorLimit(std::int32_t, std::int32_t, double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 4.0;
}
void TOrbenHDSTGSModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}
double TOrbenHDSTGSModule::GetMaxAIGainDrift() const { return 40; }
double TOrbenHDSTGSModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 2; }
bool TOrbenHDSTGSModule::GetSupportsISO17025Calibration() const { return true; }
bool TOrbenHDSTGSModule::SupportsInternalExcitationCheck(double) const { return HasExcitationInternalCheck(); }
void TOrbenHDSTGSModule::InitAdjustmentGainLimits(TSingleTest& ATest) { TOrbenHDModule::InitAdjustmentGainLimits(ATest); }
void TOrbenHDSTGSModule::PrepareAdjustment() {}
void TOrbenHDSTGSModule::PrepareCheck() {}
void TOrbenHDSTGSModule::PrepareISO17025Check() {}
void TOrbenHDSTGSModule::StoreAdjustmentResults() { TOrbenHDModule::StoreAdjustmentResults(); }
void TOrbenHDSTGSModule::GetUserWarnings(QStringList& ALines) const { TOrbenHDModule::GetUserWarnings(ALines); }
bool TOrbenHDSTGSModule::GetHWVersionChangeNeeded(QString& AText, bool ADoChange)
{
    return TOrbenHDModule::GetHWVersionChangeNeeded(AText, ADoChange);
}
QString TOrbenHDSTGSModule::ClassName() const { return QStringLiteral("TOrbenHDSTGSModule"); }

} // namespace velmora::families::usb
