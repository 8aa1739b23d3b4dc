/*
 * Finds a self-test entry by id or appends one, and hands it back reset, so callers set the
 * register texts and flags afterwards.
 */
#include "devices/uut/standin/FirmwareSelfTestStandIn.h"

namespace velmora::devices {

TGenericFirmwareSelfTestStatusList::~TGenericFirmwareSelfTestStatusList() = default;

TGenericFirmwareSelfTestStatus& TGenericFirmwareSelfTestStatusList::CreateOrUpdate(std::int32_t AId, const QString& AName,
                                                                                  const QString& ADescription)
{
    TGenericFirmwareSelfTestStatus* entry = nullptr;
    for (TGenericFirmwareSelfTestStatus& item : FItems)
        if (item.FId == AId)
            entry = &item;
    if (entry == nullptr) {
        // Growing the vector can move its entries, so references returned by earlier calls must
        // not be used after this.
        FItems.emplace_back();
        entry = &FItems.back();
        entry->FId = AId;
    }
    entry->FName = AName;
    entry->FDescription = ADescription;
    entry->FTestedRegister.clear();
    entry->FResultRegister.clear();
    entry->FTested = false;
    entry->FResult = false;
    return *entry;
}

} // namespace velmora::devices
