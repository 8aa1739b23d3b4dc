// The version triple.
#include "network/VersionInfo.h"

#include <tuple>

namespace velmora::network {

TVersionInfo::TVersionInfo(std::int64_t AMajor, std::int64_t AMinor, std::int64_t APatch)
    : FMajor(AMajor), FMinor(AMinor), FPatch(APatch)
{
}

TVersionInfo::~TVersionInfo() = default;

bool TVersionInfo::IsCompatible(const TVersionInfo& AOther) const
{
    return AOther.FMajor == FMajor && AOther.FMinor >= FMinor;
}

bool TVersionInfo::IsNewerThan(std::int64_t AMajorVer, std::int64_t AMinorVer, std::int64_t APatchVer) const
{
    return std::tie(FMajor, FMinor, FPatch) > std::tie(AMajorVer, AMinorVer, APatchVer);
}

bool TVersionInfo::IsNewerThan(const TVersionInfo& AOther) const
{
    return IsNewerThan(AOther.FMajor, AOther.FMinor, AOther.FPatch);
}

QString TVersionInfo::ToString() const
{
    return QStringLiteral("%1.%2.%3").arg(FMajor).arg(FMinor).arg(FPatch);
}

} // namespace velmora::network
