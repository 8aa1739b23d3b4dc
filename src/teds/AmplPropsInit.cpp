// Building a TEDS from initial settings: the order of the steps, the choice of the standard
// template and the maker's templates, the excitation, the amplifier settings and the calibration
// data.
#include "teds/AmplProps.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/DataBitArray.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

namespace velmora::teds {

void TAmplProps::ClearChain()
{
    FTemplateArray->Clear();
    FTemplateArray->DataBitArray()->Clear(false);
}

std::int32_t TAmplProps::InitKV(const TInitProps&, core::TSIUnitListX&, QString&) { return -1; }
bool TAmplProps::InitKVTemplate(const AnsiString&, const AnsiString&, const QString&) { return false; }
bool TAmplProps::InitKVExc(bool, double, const QString&, const AnsiString&) { return true; }
bool TAmplProps::InitKVCalProps(double, std::int32_t, const QString&) { return false; }
bool TAmplProps::TemplateSupports(const QString&, const QString&, std::int32_t) { return false; }
bool TAmplProps::UnitMatches(const QString& ATemplateUnit, const QString& AChannelUnit)
{
    return ATemplateUnit == AChannelUnit;
}
std::int32_t TAmplProps::InitTemplates(TInitProps&, QString&) { return -1; }
void TAmplProps::InitExcitation(const TInitProps&, std::int32_t, std::int32_t) {}
std::int32_t TAmplProps::InitAmplSettings(TInitProps&) { return 0; }
std::int32_t TAmplProps::InitCalibration(TInitProps&) { return 0; }

} // namespace velmora::teds
