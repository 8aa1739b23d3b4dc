// The multi-function strain-gauge rack modules: constants, plans, warnings, the excitation-current
// measurement and the adjustment values.
#include "families/usb/OrbenSTGMModules.h"

#include "procedure/SingleTestUnit.h"

namespace velmora::families::usb {

using namespace velmora::procedure;

// ---- TOrbenSTGMModule

TOrbenSTGMModule::TOrbenSTGMModule(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    FLPFilters.append(QStringLiteral("LP 5kHz"));
}

void TOrbenSTGMModule::GetExcitationCurrentReference(double& AReference, double& AAbsError) const
{
    AReference = 42;
    AAbsError = 2;
}

bool TOrbenSTGMModule::HasExcitationInternalCheck() const { return false; }
instruments::TBridgeSubType TOrbenSTGMModule::GetBridgeSubType() const { return instruments::bstNormal; }
void TOrbenSTGMModule::AddExcitationCurrentCheckTest() {}
std::int32_t TOrbenSTGMModule::GetRangeCount() const { return 4; }
QString TOrbenSTGMModule::GetRangeName(std::int32_t) const { return {}; }
double TOrbenSTGMModule::GetCoreRange(std::int32_t, bool) const { return 0; }
void TOrbenSTGMModule::RangeLimit(std::int32_t, bool, double& ARelative, double&) const { ARelative = 0.05; }
void TOrbenSTGMModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                          double& ATypical, double& AMaxError) const
{
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
}
void TOrbenSTGMModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.01;
}
double TOrbenSTGMModule::GetMaxAIGainDrift() const { return 40; }
double TOrbenSTGMModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetCoreRange(ARangeIdx, false) * 10 + 2; }
bool TOrbenSTGMModule::GetSupportsISO17025Calibration() const { return true; }
bool TOrbenSTGMModule::SupportsInternalExcitationCheck(double) const { return HasExcitationInternalCheck(); }
void TOrbenSTGMModule::InitAdjustmentGainLimits(TSingleTest& ATest) { TOrbenBivaneModule::InitAdjustmentGainLimits(ATest); }
void TOrbenSTGMModule::PrepareAdjustment() {}
void TOrbenSTGMModule::PrepareCheck() {}
void TOrbenSTGMModule::PrepareISO17025Check() {}
void TOrbenSTGMModule::StoreAdjustmentResults() {}
void TOrbenSTGMModule::GetUserWarnings(QStringList& ALines) const { TOrbenBivaneModule::GetUserWarnings(ALines); }
bool TOrbenSTGMModule::PerformExcitationCurrentTest() { return true; }
QString TOrbenSTGMModule::ClassName() const { return QStringLiteral("TOrbenSTGMModule"); }
void TOrbenSTGMModule::AddSTGMAdjustmentAITests(std::int32_t, std::int32_t) {}
void TOrbenSTGMModule::AddSTGMCheckPlan(const TSTGMCheckShape&) {}
void TOrbenSTGMModule::AddSTGMBridgeResistanceTests() {}
TOrbenSTGMModule::TSTGMGainWindows TOrbenSTGMModule::GetAdjustmentGainWindows() const
{
    return {-1.6f, -1.4f, -1.4f, -1.2f};
}

// ---- TOrbenSTGM2Module

bool TOrbenSTGM2Module::HasExcitationCurrentTest() const { return true; }
bool TOrbenSTGM2Module::HasCalibrationVersion1() const { return false; }
instruments::TBridgeSubType TOrbenSTGM2Module::GetBridgeSubType() const { return instruments::bstNormal; }
void TOrbenSTGM2Module::GetExcitationCurrentReference(double& AReference, double& AAbsError) const
{
    AReference = 46;
    AAbsError = 4;
}
bool TOrbenSTGM2Module::HasExcitationInternalCheck() const { return false; }
QString TOrbenSTGM2Module::GetRangeName(std::int32_t) const { return {}; }
double TOrbenSTGM2Module::GetCoreRange(std::int32_t, bool) const { return 0; }
void TOrbenSTGM2Module::RangeLimit(std::int32_t, bool, double& ARelative, double&) const { ARelative = 0.05; }
void TOrbenSTGM2Module::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                           double& ATypical, double& AMaxError) const
{
    TOrbenSTGMModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
}
void TOrbenSTGM2Module::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}
void TOrbenSTGM2Module::PrepareAdjustment() {}
void TOrbenSTGM2Module::PrepareCheck() {}
void TOrbenSTGM2Module::PrepareISO17025Check() {}
bool TOrbenSTGM2Module::GetHWVersionChangeNeeded(QString&, bool) { return false; }
QString TOrbenSTGM2Module::ClassName() const { return QStringLiteral("TOrbenSTGM2Module"); }
TOrbenSTGMModule::TSTGMGainWindows TOrbenSTGM2Module::GetAdjustmentGainWindows() const
{
    return {-1.2f, -1.1f, -1.2f, -1.1f};
}

// ---- TOrbenSTGM3Module

bool TOrbenSTGM3Module::HasExcitationCurrentTest() const { return false; }
bool TOrbenSTGM3Module::HasCalibrationVersion1() const { return false; }
bool TOrbenSTGM3Module::HasExcitationInternalCheck() const { return true; }
void TOrbenSTGM3Module::RangeLimit(std::int32_t, bool, double& ARelative, double&) const { ARelative = 0.05; }
void TOrbenSTGM3Module::PrepareCheck() {}
void TOrbenSTGM3Module::PrepareModule(TCalibrationStep ACalibrationStep) { TOrbenSTGM2Module::PrepareModule(ACalibrationStep); }
bool TOrbenSTGM3Module::GetHWVersionChangeNeeded(QString& AText, bool)
{
    AText.clear();
    return false;
}
QString TOrbenSTGM3Module::ClassName() const { return QStringLiteral("TOrbenSTGM3Module"); }

} // namespace velmora::families::usb
