// The chain of templates of one TEDS: the templates in chain order (template 0 first, always at
// least one unused template behind the chain), the user text that follows them, and the
// operations that add, insert, remove, find, read and restore templates. The bit array and the
// basic header are shared with every template and not owned. Used on the chain's thread, except
// the shared TEDS date format, which is guarded by a lock.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/TedsConstUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::teds {

class TDataBitArray;
class TTedsHeader;
class TTemplate;
using core::AnsiString;

// The one format the TEDS code reads and writes date texts with: the user's locale settings with
// "." as date and decimal separator, short date "d.m.yyyy" and long date "dd.mm.yyyy". Every
// TTemplateArray creation resets it (under a lock); a copy is handed out.
core::TFormatSettings TedsDateFormat();
void ResetTedsDateFormat();

class TTemplateArray {
public:
    // Resets the shared date format, copies the chip record and makes templates 0 and 1.
    TTemplateArray(TDataBitArray* ADataPointer, TTedsHeader* AHeaderPointer, const TTedsProps& ATedsDevicePointer);
    ~TTemplateArray();
    TTemplateArray(const TTemplateArray&) = delete;
    TTemplateArray& operator=(const TTemplateArray&) = delete;

    // User text empty; Clear on every template (the list keeps its length).
    void Clear();

    // The number of templates, used or not.
    std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
    // Makes templates 0..AValue exist (the count is then AValue + 1); never removes templates.
    void SetCount(std::int32_t AValue);
    // ERangeError "List index out of bounds (<n>)" outside the list.
    TTemplate* GetItem(std::int32_t AIndex) const;
    TTemplate* Items(std::int32_t AIndex) const { return GetItem(AIndex); }
    // Template 0 is in use.
    bool Found() const;

    // Builds a new template behind the chain's last used one (keeping a spare behind it); its
    // position, or -1 for an unknown template.
    std::int32_t AddEmptyTemplate(std::int32_t ATemplateID, std::int32_t AMID, std::int32_t ASpecialKey);
    // Inserts a new template at AIdx (appends when AIdx lies outside the chain) and renumbers.
    std::int32_t InsertEmptyTemplate(std::int32_t ATemplateID, std::int32_t AMID, std::int32_t AIdx);
    // Removes and frees the template, renumbers those behind it; its former position (-1 when it
    // is not in the list).
    std::int32_t RemoveTemplate(TTemplate* ARTemplate);
    void ResetRecordPos();
    // The first position (used or not) of that manufacturer and template ID; -1 when none.
    std::int32_t FindTemplateIdx(std::int32_t AManID, std::int32_t ATemplateID) const;
    std::int32_t FindFirstNonStandardTemplateIdx() const;
    std::int32_t TotalBitSize() const;
    // The templates' RecordDataAsString up to the first unused one.
    QString RecordDataAsString() const;

    // Reads the chain from the cursor (behind the basic header); the message of the template that
    // ended it ("User data to follow", an unknown-template text, or empty).
    QString UpdateFromBitArray();
    // Rebuilds every template from its backup until one answers false; its message.
    QString UpdateFromBackup();
    // UpdateManufacturerChanged on every template of the chain.
    void UpdateManufacturerChanged();

    const AnsiString& Userdata() const { return FUserData; }
    void SetUserdata(const AnsiString& AValue) { FUserData = AValue; }
    const TTedsProps& TedsDevice() const { return FTedsDevice; }
    TDataBitArray* DataBitArray() const { return FDataBitArray; }
    TTedsHeader* TedsHeader() const { return FTedsHeader; }

private:
    // The position of the chain's last used template, -1 when template 0 is unused.
    std::int32_t LastUsedIdx() const;
    std::unique_ptr<TTemplate> NewTemplate(std::int32_t AIndex) const;

    std::vector<std::unique_ptr<TTemplate>> FList;
    TDataBitArray* FDataBitArray;
    TTedsHeader* FTedsHeader;
    TTedsProps FTedsDevice;
    AnsiString FUserData;
};

} // namespace velmora::teds
