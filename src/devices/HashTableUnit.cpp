// The string hash table.
#include "devices/HashTableUnit.h"

#include <algorithm>

namespace velmora::devices {

std::uint32_t HashKey(const QString& AKey)
{
    constexpr std::uint64_t Modulus = 4294967295ULL;
    std::uint64_t h = 0;
    for (qsizetype i = 0; i < AKey.size(); ++i) {
        const std::uint64_t c = AKey.at(i).unicode();
        // c * c < 2^32 and a position below 2^31: the sum stays inside 64 bits.
        h = (h + c * c * static_cast<std::uint64_t>(i + 1)) % Modulus;
    }
    return static_cast<std::uint32_t>(h);
}

TStringHashTable::TStringHashTable(std::uint32_t ASize) : FSize(std::max<std::uint32_t>(ASize, 1)), FHashTable(FSize) {}

TStringHashTable::~TStringHashTable() = default;

void TStringHashTable::Add(const QString& AStr, void* AData)
{
    auto elem = std::make_unique<TElem>();
    elem->Key = AStr;
    elem->Data = AData;
    FHashTable[BucketOf(AStr)].push_back(std::move(elem));
}

bool TStringHashTable::Delete(const QString& AStr)
{
    auto& bucket = FHashTable[BucketOf(AStr)];
    const auto it = std::find_if(bucket.begin(), bucket.end(),
                                 [&AStr](const std::unique_ptr<TElem>& AElem) { return AElem->Key == AStr; });
    if (it == bucket.end())
        return false;
    bucket.erase(it);
    return true;
}

PElem TStringHashTable::Find(const QString& AStr) const
{
    for (const auto& elem : FHashTable[BucketOf(AStr)])
        if (elem->Key == AStr)
            return elem.get();
    return nullptr;
}

bool TStringHashTable::Exists(const QString& AStr) const { return Find(AStr) != nullptr; }

void* TStringHashTable::GetData(const QString& AStr) const
{
    const PElem elem = Find(AStr);
    return elem ? elem->Data : nullptr;
}

std::int32_t TStringHashTable::GetKeysCount() const
{
    std::size_t count = 0;
    for (const auto& bucket : FHashTable)
        count += bucket.size();
    return static_cast<std::int32_t>(count);
}

PElem TStringHashTable::GetElementByIndex(std::int32_t AIndex) const
{
    if (AIndex < 0)
        return nullptr;
    auto left = static_cast<std::size_t>(AIndex);
    for (const auto& bucket : FHashTable) {
        if (left < bucket.size())
            return bucket[left].get();
        left -= bucket.size();
    }
    return nullptr;
}

std::vector<PElem> TStringHashTable::GetElements() const
{
    std::vector<PElem> result;
    result.reserve(static_cast<std::size_t>(GetKeysCount()));
    for (const auto& bucket : FHashTable)
        for (const auto& elem : bucket)
            result.push_back(elem.get());
    return result;
}

std::int32_t TStringHashTable::DeleteElements(const std::function<bool(const TElem&)>& AWhich)
{
    std::size_t removed = 0;
    for (auto& bucket : FHashTable)
        removed += std::erase_if(bucket, [&AWhich](const std::unique_ptr<TElem>& AElem) { return AWhich(*AElem); });
    return static_cast<std::int32_t>(removed);
}

} // namespace velmora::devices
