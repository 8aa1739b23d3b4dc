// STAND-IN for the firmware self-test results of a device: an owning list of entries with their
// id, texts, register descriptions and the two flags, and the find-or-append by id. The
// firmware-upgrade subsystem replaces this file.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::devices {

// One self-test: Tested says the device ran it, Result that it found the error the entry names.
class TGenericFirmwareSelfTestStatus {
public:
    std::int32_t FId = 0;
    QString FName;
    QString FDescription;
    QString FTestedRegister;
    QString FResultRegister;
    bool FTested = false;
    bool FResult = false;

    void SetStatus(bool ATested, bool AResult)
    {
        FTested = ATested;
        FResult = AResult;
    }
};

// The results of a device's firmware self-tests, in the order they were added.
class TGenericFirmwareSelfTestStatusList {
public:
    TGenericFirmwareSelfTestStatusList() = default;
    virtual ~TGenericFirmwareSelfTestStatusList();
    TGenericFirmwareSelfTestStatusList(const TGenericFirmwareSelfTestStatusList&) = delete;
    TGenericFirmwareSelfTestStatusList& operator=(const TGenericFirmwareSelfTestStatusList&) = delete;

    int Count() const { return int(FItems.size()); }
    TGenericFirmwareSelfTestStatus& Items(int AIndex) { return FItems.at(std::size_t(AIndex)); }
    const TGenericFirmwareSelfTestStatus& Items(int AIndex) const { return FItems.at(std::size_t(AIndex)); }
    // The entry of AId with its name and description set anew, both register texts and both
    // flags cleared; appended when there is none.
    TGenericFirmwareSelfTestStatus& CreateOrUpdate(std::int32_t AId, const QString& AName, const QString& ADescription);
    void Clear() { FItems.clear(); }

private:
    std::vector<TGenericFirmwareSelfTestStatus> FItems;
};

} // namespace velmora::devices
