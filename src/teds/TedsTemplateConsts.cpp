// The TDL names of the record data types.
#include "teds/TedsTemplateConsts.h"

#include <array>

namespace velmora::teds {

QString DataTypeName(std::uint8_t ADataType)
{
    static const std::array<const char*, 14> names = {
        "",         "Date",     "UnInt",     "Chr5",  "ASCII",  "Unicode", "String5",
        "String7",  "String16", "ConRelRes", "ConRes", "Single", "e",       "BitBin"};
    if (ADataType >= names.size())
        return QString();
    return QString::fromLatin1(names[ADataType]);
}

} // namespace velmora::teds
