// Definition routines of the other manufacturers' templates the model reads and creates: 1109/1
// (sensor and axis identification with bridge shunt values), 31/3 (unit conversion), 31/7 (channel
// name) and 23/1 (modal hammer). None of them is described as TDL.
#include "teds/TedsTemplateDefs.h"

#include "teds/Template.h"
#include "teds/TedsTemplateConsts.h"

namespace velmora::teds {

void DefineMfr1109Template1(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%MDEF_SensorID", "Sensor Identification", tdtString7, 8, 0, 0, 1);
    def.Record("%MDEF_AxisNumber", "Axis Number", tdtUnInt, 8, 0, 0, 1);
    def.Record("%MDEF_AxisLabel", "Axis Label", tdtString7, 8, 0, 0, 1);
    def.Select(0, "SELECTCASE:Bridge Shunt Cal", "Bridge Shunt Cal", 1, 1, &TTdlEnumLists::YesNoEnum, 0,
               [&](int ACase) {
                   if (ACase < 1)
                       return;
                   def.Record("%MDEF_BridgeShuntResistor", "Shunt Resistor Value", tdtSingle, 32, 0, 0, 2, "Ohm");
                   def.Record("%MDEF_BridgeShuntAB", "Shunt A-B (Exc+ to In+)", tdtSingle, 32, 0, 0, 2, "V/V");
                   def.Record("%MDEF_BridgeShuntAC", "Shunt A-C (Exc+ to In-)", tdtSingle, 32, 0, 0, 2, "V/V");
                   def.Record("%MDEF_BridgeShuntBD", "Shunt B-D (In+ to Exc-)", tdtSingle, 32, 0, 0, 2, "V/V");
                   def.Record("%MDEF_BridgeShuntCD", "Shunt C-D (In- to Exc-)", tdtSingle, 32, 0, 0, 2, "V/V");
               });
}

void DefineMfr31Template3(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%MDEF_ConversionUnit", "ConversionUnit", tdtASCII, 56, 0, 0, 3);
    def.Record("%MDEF_UnitconversionFactor", "Unit Conversion Factor", tdtSingle, 32, 0, 0, 3);
}

void DefineMfr31Template7(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%MDEF_Ucc", "Channel name", tdtASCII, 315, 0, 0, 3);
}

void DefineMfr23Template1(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, 2);
    static constexpr const char* tips[][2] = {
        {"%Sens@Ref", "Sens: Tip=Plastic/Vinyl Extender=none"},
        {"%Sens@Ref1", "Sens: Tip=Plastic/Vinyl Extender=steel"},
        {"%Sens@Ref2", "Sens: Tip=Super Soft (grey) Extender=steel"},
        {"%Sens@Ref3", "Sens: Tip=Super Soft (grey) Extender=none"},
        {"%Sens@Ref4", "Sens: Tip=Plastic/Vinyl,tuning mass,Extender=none"},
        {"%Sens@Ref5", "Sens: Tip=Plastic/Vinyl, tuning mass, Extender=Al"},
        {"%Sens@Ref6", "Sens: Tip=Medium (Red) Extender=none"},
    };
    for (const auto& tip : tips)
        def.Record(tip[0], tip[1], tdtConRes, 16, 0, 0.000001, 2, "V/N");
    def.ConstEnum("%ACDCCoupling", "AC or DC Coupling", 1, &TTdlEnumLists::ACDCCouplingEnum);
}

} // namespace velmora::teds
