// A hash table from text keys to borrowed data pointers with a fixed number of buckets and a hash
// of its own. Keys may repeat: look-ups find the element added first. No lock: the owner
// serialises all use.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::devices {

// One element: the key and the data it stands for (not owned by the table).
struct TElem {
    QString Key;
    void* Data = nullptr;
};
using PElem = TElem*;

// The hash of a key: the sum over its UTF-16 code units c at positions i (from 1) of c * c * i,
// taken modulo 4294967295 (2^32 - 1) after every step.
std::uint32_t HashKey(const QString& AKey);

class TStringHashTable {
public:
    // ASize buckets; at least 1 (0 is taken as 1).
    explicit TStringHashTable(std::uint32_t ASize);
    ~TStringHashTable();
    TStringHashTable(const TStringHashTable&) = delete;
    TStringHashTable& operator=(const TStringHashTable&) = delete;

    std::uint32_t Size() const { return FSize; }
    // The bucket of AKey: HashKey modulo the bucket count.
    std::uint32_t BucketOf(const QString& AKey) const { return HashKey(AKey) % FSize; }

    // Appends an element to the key's bucket, also when the key is already there.
    void Add(const QString& AStr, void* AData);
    // Removes the first element with exactly this key (letter case counts); false when none.
    bool Delete(const QString& AStr);
    bool Exists(const QString& AStr) const;
    // The data of the first element with this key; nullptr when none.
    void* GetData(const QString& AStr) const;
    // The number of elements in all buckets.
    std::int32_t GetKeysCount() const;
    // The element at AIndex counting bucket by bucket from bucket 0, in list order within a
    // bucket; nullptr when AIndex is negative or beyond the last.
    PElem GetElementByIndex(std::int32_t AIndex) const;
    // Every element in the order of GetElementByIndex, in one pass.
    std::vector<PElem> GetElements() const;
    // Removes every element for which AWhich answers true, in one pass; the others keep their
    // order. Returns how many went.
    std::int32_t DeleteElements(const std::function<bool(const TElem&)>& AWhich);

private:
    PElem Find(const QString& AStr) const;

    std::uint32_t FSize;
    std::vector<std::vector<std::unique_ptr<TElem>>> FHashTable;
};

} // namespace velmora::devices
