// Building a TEDS from initial settings: units, scaling, calibration curve and table, frequency
// response.
#include "teds/AmplProps.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

namespace velmora::teds {

bool TAmplProps::InitKVScale(double, double, const QString&, const QString&, double, double, double,
                             core::TSIUnitListX&, const QString&)
{
    return true;
}
bool TAmplProps::UnitMatchesExact(const QString& ATemplateUnit, const QString& AChannelUnit)
{
    return ATemplateUnit == AChannelUnit;
}
void TAmplProps::ScaleElectricalSide(TInitProps&, double) {}
void TAmplProps::ConvertPhysicalSide(TInitProps&, double, double) {}
std::int32_t TAmplProps::InitScaleAndUnits(TInitProps&, core::TSIUnitListX&) { return 0; }
std::int32_t TAmplProps::InitSensorScale(TInitProps&) { return 0; }
std::int32_t TAmplProps::InitTransferCurve(TInitProps&) { return 0; }

} // namespace velmora::teds
