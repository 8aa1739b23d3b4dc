/*
 * Keeps self-tests in a vector that owns them and finds one by a linear search on its number.
 * CreateOrUpdate searches before it adds, so calling it again with a known number refills that
 * entry in place.
 */
#include "devices/uut/GenericFirmwareSelfTestStatus.h"

namespace velmora::devices {

TGenericFirmwareSelfTestStatus::TGenericFirmwareSelfTestStatus(std::int32_t AId, const QString& AName,
                                                               const QString& ADescription)
    : FId(AId), FName(AName), FDescription(ADescription)
{
}

TGenericFirmwareSelfTestStatus::~TGenericFirmwareSelfTestStatus() = default;

void TGenericFirmwareSelfTestStatus::SetStatus(bool ATested, bool AResult)
{
    FTested = ATested;
    FResult = AResult;
}

TGenericFirmwareSelfTestStatusList::~TGenericFirmwareSelfTestStatusList() = default;

std::int32_t TGenericFirmwareSelfTestStatusList::IndexOf(std::int32_t AId) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Id() == AId)
            return std::int32_t(i);
    return -1;
}

TGenericFirmwareSelfTestStatus* TGenericFirmwareSelfTestStatusList::CreateOrUpdate(std::int32_t AId, const QString& AName,
                                                                                   const QString& ADescription)
{
    const std::int32_t index = IndexOf(AId);
    if (index < 0) {
        // Each test has its own heap object, so the returned pointer stays valid when the vector
        // grows; Clear ends its life.
        FItems.push_back(std::make_unique<TGenericFirmwareSelfTestStatus>(AId, AName, ADescription));
        return FItems.back().get();
    }
    TGenericFirmwareSelfTestStatus* test = FItems[std::size_t(index)].get();
    test->SetId(AId);
    test->SetName(AName);
    test->SetDescription(ADescription);
    // The register names are emptied as well, so the caller must set them again after each call
    // for a known number.
    test->SetTestedRegister(QString());
    test->SetResultRegister(QString());
    test->SetStatus(false, false);
    return test;
}

} // namespace velmora::devices
