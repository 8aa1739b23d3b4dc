// The accelerometer adapter's check plan.
#include "families/adapters/KVIAccModule.h"

#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "teds/Teds.h"

#include <cmath>

namespace velmora::families::adapters {

double TKVI_AccModule::GetExpectedIEPEVoltage() const
{
    if (ModType() == mtJWQ)
        return 25.0;
    if (ProductName().contains(QLatin1String("-20mA")) && Teds() && Teds()->Header().ModelNumber() <= 1)
        return 21.5;
    return 23.5;
}

void TKVI_AccModule::GetUserWarnings(QStringList& ALines) const
{
    TKVIModule::GetUserWarnings(ALines);
    if (instruments::IsStandardExternalDevicesAssigned() &&
        dynamic_cast<instruments::TAgilent34401A*>(instruments::StandardExternalDevices().Multimeter()))
        ALines << QStringLiteral("Multimeter may not support some functionalities required for calibration.");
}

void TKVI_AccModule::PrepareCheck()
{
    TKVIModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    if (Teds())
        AddTest(std::make_unique<procedure::TIEPEVoltageTest>()).InitAbsRelTest(GetExpectedIEPEVoltage(), 0, 1);
    if (ModType() == mtJWQ) {
        AddTest(std::make_unique<procedure::TIEPECurrentTest>()).InitAbsRelTest(4, 10, 0);
        return;
    }
    const bool loop = ProductName().contains(QLatin1String("-20mA"));
    AddTest(std::make_unique<procedure::TIEPECurrentTest>()).InitAbsRelTest(loop ? 20 : 4, loop ? 15 : 10, 0);
    const double f = Teds() ? GetAdapterType().ACCoupling : 0.0;
    auto& hp = AddTest(std::make_unique<procedure::THPFilterTest>());
    hp.WithBivane(false, false).WithTestBoardMode(instruments::tbmAI);
    hp.WithFilterFrequency(f);
    hp.WithFilterName(hp.PrepareFilterName());
    hp.WithExpectedFrequency(f).WithMaxError(f < 0.2 ? f * 0.2 : f * 0.1);
    const double delay = std::nearbyint(hp.GetDecayRateConstant() * 2500.0);
    hp.WithDecayDelayTime(delay < 15000 ? std::int32_t(delay) : 15000);
    hp.WithImpedanceCorrection(true);
    AddTest(std::make_unique<procedure::TTEDSTest>());
    AddTest(std::make_unique<procedure::TExcitationStatusTest>()).PresentTestEnabled = false;
}

QString TKVI_AccModule::ClassName() const { return QStringLiteral("TKVI_AccModule"); }

} // namespace velmora::families::adapters
