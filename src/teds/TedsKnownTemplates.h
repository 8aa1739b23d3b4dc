// The known-template table: one row per template kind the model can build, with its version text,
// names and bit lengths as the template summary shows them. Constant data; thread-safe.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::teds {

struct TKnownTemplate {
    std::int32_t TemplateID;
    std::int32_t ManufacturerID; // 0 for a standard template
    const char* Version;
    const char* Name;
    const char* ShortName;
    bool AltLayout;       // the alternative layout of standard template 28 (special key 6)
    std::uint8_t Reserved;
    std::uint16_t MinBits; // as printed; 0 when unknown
    std::uint32_t MaxBits;
};

// 39 rows; row 0 is the placeholder "empty" (template ID -1).
std::span<const TKnownTemplate> KnownTemplates();
// The row whose IDs match and whose layout flag equals ASpecialKey == 6; row 0 when none does.
const TKnownTemplate& FindKnownTemplate(std::int32_t ATemplateID, std::int32_t AManufacturerID,
                                        std::int32_t ASpecialKey);

} // namespace velmora::teds
