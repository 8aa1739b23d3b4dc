// Building a template: selection of the definition by selector, manufacturer and template ID,
// reading, rebuilding, creating, the manufacturer change and the header detection.
//
// Placeholder bodies until the definitions land: every kind is unknown.
#include "teds/Template.h"

namespace velmora::teds {

bool TTemplate::BuildTemplate(std::uint8_t AMode, QString& AMsg, std::int32_t ASpecialKey)
{
    Q_UNUSED(ASpecialKey);
    SetUpdateType(AMode);
    AMsg.clear();
    Clear();
    return false;
}

bool TTemplate::UpdateFromBitArray(QString& AMsg, std::int32_t ASpecialKey)
{
    return BuildTemplate(tutRead, AMsg, ASpecialKey);
}

bool TTemplate::UpdateFromBackup(QString& AMsg) { return BuildTemplate(tutRebuild, AMsg, FSpecialKey); }

std::int32_t TTemplate::AddEmptyTemplate(std::int32_t ANewTemplateID, std::int32_t ANewMID, std::int32_t ASpecialKey)
{
    Q_UNUSED(ANewTemplateID);
    Q_UNUSED(ANewMID);
    Q_UNUSED(ASpecialKey);
    SetUpdateType(tutNew);
    Clear();
    return -1;
}

void TTemplate::UpdateManufacturerChanged() {}

bool TTemplate::DetectHeaderTypeIsNew()
{
    Clear();
    return true;
}

} // namespace velmora::teds
