// A version triple (major, minor, patch), used for a network device's bundle version.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::network {

class TVersionInfo {
public:
    TVersionInfo(std::int64_t AMajor, std::int64_t AMinor, std::int64_t APatch);
    virtual ~TVersionInfo();

    std::int64_t Major() const { return FMajor; }
    std::int64_t Minor() const { return FMinor; }
    std::int64_t Patch() const { return FPatch; }

    // AOther has the same major and a minor at least this one's.
    bool IsCompatible(const TVersionInfo& AOther) const;
    // This version is above the given one in the order major, minor, patch.
    bool IsNewerThan(std::int64_t AMajorVer, std::int64_t AMinorVer, std::int64_t APatchVer) const;
    bool IsNewerThan(const TVersionInfo& AOther) const;
    // "major.minor.patch".
    virtual QString ToString() const;

private:
    std::int64_t FMajor;
    std::int64_t FMinor;
    std::int64_t FPatch;
};

} // namespace velmora::network
