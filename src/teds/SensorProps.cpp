// The sensor identity view: names from the templates or the basic header, the maker's sensor
// template found or appended for what the header cannot hold.
#include "teds/SensorProps.h"

#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// The ID alone is not enough to recognise the sensor template; FindSensorTemplate also compares
// the manufacturer ID, since template IDs repeat between manufacturers.
constexpr std::int32_t KSensorPropsSensorTID = 7;

// The first used template, from position 0 upwards, whose text is not empty; empty when none.
template <class TGetter>
QString SensorPropsFirstText(const TTemplateArray& AChain, TGetter AGet)
{
    for (std::int32_t i = 0; i < AChain.Count(); ++i) {
        const TTemplate& item = *AChain.Items(i);
        // An unused template is skipped, not taken as the end of the chain, so a used one behind
        // it can still supply the text.
        if (!item.Used())
            continue;
        const QString value = AGet(item);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

// The pointer is kept without a test and dereferenced by the methods, so it must not be null and
// the chain must outlive this view. TTeds ensures the latter by releasing its views before the
// chain.
TSensorProps::TSensorProps(TTemplateArray* ATemplates) : FTemplateArray(ATemplates) {}

std::int32_t TSensorProps::FindSensorTemplate(bool AAddIfMissing) const
{
    // Searching from the end makes the last of several sensor templates win, so getters and
    // setters work on the same one. Whether it is used is not tested.
    for (std::int32_t i = FTemplateArray->Count() - 1; i >= 0; --i) {
        const TTemplate& item = *FTemplateArray->Items(i);
        if (item.TemplateID() == KSensorPropsSensorTID && item.ManufacturerID() == KTedsMakerMID)
            return i;
    }
    // Although the method is const, this can change the chain: only the pointer is constant here,
    // not its target. Getters therefore pass false, so that reading never appends a template.
    return AAddIfMissing ? FTemplateArray->AddEmptyTemplate(KSensorPropsSensorTID, KTedsMakerMID, 0) : -1;
}

QString TSensorProps::ManufacturerName() const
{
    const QString name = SensorPropsFirstText(*FTemplateArray, [](const TTemplate& t) { return t.ManufacturerName(); });
    return name.isEmpty() ? FTemplateArray->TedsHeader()->ManufacturerName() : name;
}

void TSensorProps::SetManufacturerName(const QString& AValue)
{
    // The header is asked first; once it accepts the name, the templates stay untouched and no
    // sensor template is appended for it.
    if (FTemplateArray->TedsHeader()->IsValidManufacturerName(AValue, true))
        return;
    const std::int32_t idx = FindSensorTemplate(true);
    // The position is tested before use, as FindSensorTemplate passes on whatever the append
    // answered.
    if (idx >= 0)
        FTemplateArray->Items(idx)->SetManufacturerName(AValue);
}

QString TSensorProps::ModelName() const
{
    // The shared helper does not fit here, because it skips each empty text, while an existing but
    // empty model name has to end the search.
    for (std::int32_t i = 0; i < FTemplateArray->Count(); ++i) {
        const TTemplate& item = *FTemplateArray->Items(i);
        if (!item.Used())
            continue;
        const QString name = item.ModelName();
        // A model name record stops the search even when it is empty.
        if (!name.isEmpty() || item.ModelNameExists())
            return name;
    }
    return FTemplateArray->TedsHeader()->ModelText();
}

void TSensorProps::SetModelName(const QString& AValue)
{
    // As for the manufacturer, a sensor template is looked up or appended only when the header
    // refuses the name.
    if (FTemplateArray->TedsHeader()->IsValidModelName(AValue, true))
        return;
    const std::int32_t idx = FindSensorTemplate(true);
    if (idx >= 0)
        FTemplateArray->Items(idx)->SetModelName(AValue);
}

QString TSensorProps::SerialNr() const
{
    QString serial = SensorPropsFirstText(*FTemplateArray, [](const TTemplate& t) { return t.SerialNr(); });
    // The header holds a number, so the fallback is its plain decimal text, and a missing number
    // shows as whatever value the header has.
    if (serial.isEmpty())
        serial = QString::number(FTemplateArray->TedsHeader()->SerialNr());
    // The axis of a three-axis sensor: x keeps the serial text, y and z get a suffix.
    for (std::int32_t i = FTemplateArray->Count() - 1; i >= 0; --i) {
        const TTemplate& item = *FTemplateArray->Items(i);
        if (!item.Used())
            continue;
        const std::int32_t direction = item.Direction();
        // Templates without a direction are passed over. The first one found from the end decides
        // and ends the loop, even with direction 0, which adds nothing: "1234" with direction 2
        // becomes "1234_Z".
        if (direction == KTedsUndefInt)
            continue;
        if (direction == 1)
            serial += QStringLiteral("_Y");
        else if (direction == 2)
            serial += QStringLiteral("_Z");
        break;
    }
    return serial;
}

void TSensorProps::SetSerialNr(const QString& AValue)
{
    // Pass the serial without its axis suffix. SerialNr adds the suffix on reading, so a text such
    // as "1234_Y" would be stored whole and could then be read back as "1234_Y_Y".
    const std::int32_t idx = FindSensorTemplate(true);
    if (idx >= 0)
        FTemplateArray->Items(idx)->SetSerialNr(AValue);
}

bool TSensorProps::SensorLimitsDefined() const
{
    const std::int32_t idx = FindSensorTemplate(false);
    return idx >= 0 && FTemplateArray->Items(idx)->UseSensorLimits();
}

double TSensorProps::SensorMaxLimit() const
{
    const std::int32_t idx = FindSensorTemplate(false);
    const double value = idx >= 0 ? FTemplateArray->Items(idx)->SensorMaxLimit() : std::numeric_limits<double>::quiet_NaN();
    // NaN stands for a limit that is not given, or for a missing template. As infinity it lets
    // callers compare directly: no finite value exceeds it.
    return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
}

double TSensorProps::SensorMinLimit() const
{
    const std::int32_t idx = FindSensorTemplate(false);
    const double value = idx >= 0 ? FTemplateArray->Items(idx)->SensorMinLimit() : std::numeric_limits<double>::quiet_NaN();
    // The mirror of the upper limit: no finite value lies below minus infinity.
    return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

QString TSensorProps::LockPassword() const
{
    const std::int32_t idx = FindSensorTemplate(false);
    return idx >= 0 ? FTemplateArray->Items(idx)->LockPassword() : QString();
}

void TSensorProps::SetLockPassword(const QString& AValue)
{
    // Without a sensor template the password is dropped silently; unlike the name setters this one
    // does not append a template.
    const std::int32_t idx = FindSensorTemplate(false);
    if (idx >= 0)
        FTemplateArray->Items(idx)->SetLockPassword(AValue);
}

} // namespace velmora::teds
