// STAND-IN TEDS images and helper (see the header).
#include "devices/uut/standin/TedsStandIn.h"

namespace velmora::devices {

TTeds::~TTeds() = default;

void TTeds::Clear()
{
    FScanned = false;
    FFound = false;
    FKVIModelName.clear();
    FSerialNumber.clear();
    FModelNumber = 0;
    FVersionLetter.clear();
    FVersionNumber = 0;
    FCalDate = 0;
}

void TTeds::SetVersion(std::int32_t AModelNumber, const QString& AVersionLetter, std::int32_t AVersionNumber)
{
    FModelNumber = AModelNumber;
    FVersionLetter = AVersionLetter;
    FVersionNumber = AVersionNumber;
}

QString TTeds::VersionText() const
{
    return QStringLiteral("%1-%2-%3").arg(FModelNumber).arg(FVersionLetter).arg(FVersionNumber);
}

TTedsHelper::~TTedsHelper() = default;

void TTedsHelper::SetCount(int AValue)
{
    if (AValue < 0)
        AValue = 0;
    while (Count() > AValue)
        FItems.pop_back();
    while (Count() < AValue)
        FItems.push_back(std::make_unique<TTeds>());
}

void TTedsHelper::ScanTeds()
{
    ++FScanCount;
    for (auto& teds : FItems)
        teds->SetScanned(true);
}

bool TTedsHelper::GetFound(int AIndex) const
{
    const TTeds* teds = GetTeds(AIndex);
    return teds && teds->Found();
}

TTeds* TTedsHelper::GetTeds(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[std::size_t(AIndex)].get() : nullptr;
}

QString TTedsHelper::GetSerialNumber(int AIndex) const
{
    return GetFound(AIndex) ? GetTeds(AIndex)->SerialNumber() : QString();
}

void TTedsHelper::ClearTeds()
{
    for (auto& teds : FItems)
        teds->Clear();
}

} // namespace velmora::devices
