// The template chain of a TEDS and the shared TEDS date format.
#include "teds/TemplateArray.h"

#include "core/runtime/RangeCheck.h"
#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"

#include <QMutex>
#include <QMutexLocker>

namespace velmora::teds {

namespace {

// Keeps the templates of one TEDS in an ordered list and leaves the content of each to TTemplate.
// The used templates from position 0 up to the first unused one form the chain; LastUsedIdx finds
// its end, and adding or reading grows the list through SetCount before the next position is
// needed. Reading depends on order, since the templates share one bit array and its cursor.
// Positions are also stored in the templates, so inserting and removing renumber them. The date
// format is one object for the whole process, reached under this mutex.
QMutex& TemplateArrayDateFormatLock()
{
    static QMutex lock;
    return lock;
}

core::TFormatSettings TemplateArrayBuildDateFormat()
{
    core::TFormatSettings format = core::TFormatSettings::FromLocale(core::UserLocale());
    format.DateSeparator = QLatin1Char('.');
    format.DecimalSeparator = QLatin1Char('.');
    format.ShortDateFormat = QStringLiteral("d.m.yyyy");
    format.LongDateFormat = QStringLiteral("dd.mm.yyyy");
    return format;
}

// Built on first use, so that the format holds before the first chain is created.
core::TFormatSettings& TemplateArrayDateFormatStore()
{
    static core::TFormatSettings format = TemplateArrayBuildDateFormat();
    return format;
}

// The first bit of the next byte; a whole byte further when the cursor already stands at a byte
// start.
void TemplateArrayMoveToNextByte(TDataBitArray& ABits)
{
    const std::int32_t pos = ABits.DataPos();
    // Bit positions count from 1, so bytes start at 1, 9, 17 and so on. From 70, (70 - 1) % 8 is 5
    // and the result is 70 - 5 + 8 = 73; from 73 it is 81.
    ABits.SetDataPos(pos - (pos - 1) % 8 + 8);
}

} // namespace

core::TFormatSettings TedsDateFormat()
{
    // The returned copy is made before the lock is released, so a reset on another thread cannot
    // change it halfway.
    QMutexLocker locker(&TemplateArrayDateFormatLock());
    return TemplateArrayDateFormatStore();
}

void ResetTedsDateFormat()
{
    // Built before the lock is taken, which keeps the locale lookup out of the locked section;
    // only the assignment needs the lock.
    const core::TFormatSettings format = TemplateArrayBuildDateFormat();
    QMutexLocker locker(&TemplateArrayDateFormatLock());
    TemplateArrayDateFormatStore() = format;
}

TTemplateArray::TTemplateArray(TDataBitArray* ADataPointer, TTedsHeader* AHeaderPointer,
                               const TTedsProps& ATedsDevicePointer)
    : FDataBitArray(ADataPointer), FTedsHeader(AHeaderPointer), FTedsDevice(ATedsDevicePointer)
{
    ResetTedsDateFormat();
    // UpdateFromBitArray and UpdateFromBackup index position 0 without a check, so the list must
    // not start empty.
    FList.push_back(NewTemplate(0));
    FList.push_back(NewTemplate(1));
    Clear();
}

// Defined here because the header only forward-declares TTemplate, and the unique_ptr elements
// need the complete type to delete it.
TTemplateArray::~TTemplateArray() = default;

std::unique_ptr<TTemplate> TTemplateArray::NewTemplate(std::int32_t AIndex) const
{
    return std::make_unique<TTemplate>(FDataBitArray, FTedsHeader, AIndex);
}

void TTemplateArray::Clear()
{
    FUserData.clear();
    for (const auto& item : FList)
        item->Clear();
}

void TTemplateArray::SetCount(std::int32_t AValue)
{
    // Count() is taken once, as the first missing index. With 2 templates and AValue 3, templates
    // 2 and 3 are added and the count is 4; an AValue below the count adds nothing.
    for (std::int32_t i = Count(); i <= AValue; ++i)
        FList.push_back(NewTemplate(i));
}

TTemplate* TTemplateArray::GetItem(std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FList[static_cast<std::size_t>(AIndex)].get();
}

bool TTemplateArray::Found() const { return !FList.empty() && FList.front()->Used(); }

std::int32_t TTemplateArray::LastUsedIdx() const
{
    std::int32_t i = -1;
    // Stops at the first gap: with used, used, unused, used the answer is 1, and the template at
    // position 3 does not count as part of the chain.
    while (i + 1 < Count() && FList[static_cast<std::size_t>(i + 1)]->Used())
        ++i;
    return i;
}

std::int32_t TTemplateArray::AddEmptyTemplate(std::int32_t ATemplateID, std::int32_t AMID, std::int32_t ASpecialKey)
{
    // The new template goes to the first unused position; two more stay behind it, so that a
    // fresh chain of two templates holds three after its first template.
    const std::int32_t first = LastUsedIdx() + 1;
    SetCount(first + 2);
    return FList[static_cast<std::size_t>(first)]->AddEmptyTemplate(ATemplateID, AMID, ASpecialKey);
}

std::int32_t TTemplateArray::InsertEmptyTemplate(std::int32_t ATemplateID, std::int32_t AMID, std::int32_t AIdx)
{
    const std::int32_t last = LastUsedIdx();
    // Position last + 1 is an append too, and goes the way that also provides the spare templates.
    if (AIdx < 0 || AIdx > last)
        return AddEmptyTemplate(ATemplateID, AMID, 0);
    FList.insert(FList.begin() + AIdx, NewTemplate(AIdx));
    // A template keeps its own index and returns it from AddEmptyTemplate, so the indexes must be
    // right before the call below.
    for (std::int32_t i = 0; i < Count(); ++i)
        FList[static_cast<std::size_t>(i)]->SetTemplateIdx(i);
    return FList[static_cast<std::size_t>(AIdx)]->AddEmptyTemplate(ATemplateID, AMID, 0);
}

std::int32_t TTemplateArray::RemoveTemplate(TTemplate* ARTemplate)
{
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (FList[static_cast<std::size_t>(i)].get() == ARTemplate) {
            // This destroys the template, so the caller's pointer dangles from here on.
            FList.erase(FList.begin() + i);
            // Only those behind the gap move: after removing position 1 of 4, the former 2 and 3
            // become 1 and 2.
            for (std::int32_t k = i; k < Count(); ++k)
                FList[static_cast<std::size_t>(k)]->SetTemplateIdx(k);
            return i;
        }
    }
    return -1;
}

void TTemplateArray::ResetRecordPos()
{
    for (const auto& item : FList)
        item->SetRecordPos(0);
}

std::int32_t TTemplateArray::FindTemplateIdx(std::int32_t AManID, std::int32_t ATemplateID) const
{
    for (std::int32_t i = 0; i < Count(); ++i) {
        const TTemplate& item = *FList[static_cast<std::size_t>(i)];
        if (item.ManufacturerID() == AManID && item.TemplateID() == ATemplateID)
            return i;
    }
    return -1;
}

std::int32_t TTemplateArray::FindFirstNonStandardTemplateIdx() const
{
    for (std::int32_t i = 0; i < Count(); ++i) {
        // Manufacturer ID 0 marks the standard templates.
        if (FList[static_cast<std::size_t>(i)]->ManufacturerID() != 0)
            return i;
    }
    return -1;
}

std::int32_t TTemplateArray::TotalBitSize() const
{
    std::int32_t size = 0;
    // Adds up the whole list and, unlike RecordDataAsString, does not stop at the first unused
    // template.
    for (const auto& item : FList)
        size += item->BitSize();
    return size;
}

QString TTemplateArray::RecordDataAsString() const
{
    QString text;
    for (const auto& item : FList) {
        if (!item->Used())
            break;
        text += item->RecordDataAsString();
    }
    return text;
}

QString TTemplateArray::UpdateFromBitArray()
{
    // Every template is read from its first record on; none keeps records of an earlier image.
    for (const auto& item : FList)
        item->Clear();
    QString msg;
    for (std::int32_t k = 0;; ++k) {
        msg.clear();
        TTemplate& item = *FList[static_cast<std::size_t>(k)];
        // Special key 0 means that reading never chooses the alternative layout of template 28. A
        // false answer ends the chain, with or without a message.
        if (!item.UpdateFromBitArray(msg, 0))
            return msg;
        if (FTedsHeader->HeaderType() == KTedsHeaderClassic && msg.isEmpty())
            break;
        // The next pass needs position k + 1, and k + 2 keeps a spare behind it. The list may
        // reallocate here, but item stays valid because the list holds pointers.
        SetCount(k + 2);
    }
    // A classic TEDS holds one template; what follows it depends on that template.
    const TTemplate& first = *FList.front();
    TDataBitArray& bits = *FDataBitArray;
    if (first.SelectorID() == 0 && first.TemplateID() < 24) {
        // Two bits are passed over before the alignment: from 100 the cursor goes to 102 and then
        // to 105.
        bits.SetDataPos(bits.DataPos() + 2);
        TemplateArrayMoveToNextByte(bits);
        msg = QStringLiteral("User data to follow");
    } else if (first.SelectorID() == 0 && first.TemplateID() == 24) {
        bits.SetDataPos(bits.DataPos() + 3);
        // The cursor already stands behind the three bits, so DataPos() - 1 is the third of them.
        // It must be tested before the cursor moves to the byte start.
        if (bits.GetItem(bits.DataPos() - 1) == 1)
            msg = QStringLiteral("User data to follow");
        TemplateArrayMoveToNextByte(bits);
    } else if (first.SelectorID() == 1 && first.ManufacturerID() == 23 && first.TemplateID() == 1) {
        TemplateArrayMoveToNextByte(bits);
        msg = QStringLiteral("User data to follow");
    }
    return msg;
}

QString TTemplateArray::UpdateFromBackup()
{
    QString msg;
    for (std::int32_t k = 0;; ++k) {
        msg.clear();
        // The templates are not cleared first, as they are in UpdateFromBitArray, because each one
        // takes its backup from its present state at the start of the rebuild.
        if (!FList[static_cast<std::size_t>(k)]->UpdateFromBackup(msg))
            return msg;
        SetCount(k + 2);
    }
}

void TTemplateArray::UpdateManufacturerChanged()
{
    for (const auto& item : FList) {
        if (!item->Used())
            break;
        item->UpdateManufacturerChanged();
    }
}

} // namespace velmora::teds
