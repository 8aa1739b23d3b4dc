// Fixtures of the template property tests: a template on its own bit array and header, a
// hand-filled template of any kind for the rules that need no definition, and a scoped locale.
#pragma once

#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "core/runtime/SysUtils.h"

#include <QLocale>

#include <initializer_list>

namespace velmora::teds::tedstest {

// Pins the user's locale for one scope; back to English (United States) afterwards.
class TPropsTestLocale {
public:
    explicit TPropsTestLocale(const QLocale& ALocale) { core::SetUserLocale(ALocale); }
    ~TPropsTestLocale() { core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    TPropsTestLocale(const TPropsTestLocale&) = delete;
    TPropsTestLocale& operator=(const TPropsTestLocale&) = delete;
};

// A template of a chain under a basic TEDS of manufacturer 106.
struct TPropsTemplateFixture {
    TPropsTemplateFixture(std::int32_t AIndex = 0) : Tmpl(&Bits, &Header, AIndex)
    {
        ResetTedsDateFormat();
        Header.InitKVProps();
    }

    // Selector, manufacturer and template ID filled by hand in create mode, so that the records
    // the caller adds next follow them; without a definition the template must not be rebuilt.
    void FillByHand(std::int32_t AMID, std::int32_t ATID)
    {
        Tmpl.Clear();
        Tmpl.SetUpdateType(tutNew);
        const std::int32_t selector = AMID == 0 ? 0 : AMID == Header.ManufacturID() ? 1 : 2;
        Tmpl.AddRecord("%Selector%", "Selector of descriptor", tdtUnInt, 2, selector, 0, KTedsAccessInternal);
        if (selector > 0)
            Tmpl.AddRecord("%SelectorMID%", "Manufacturer ID", tdtUnInt, selector == 1 ? 0 : 14, AMID, 0,
                           KTedsAccessInternal);
        Tmpl.AddRecord("%TID%", "Template ID", tdtUnInt, 8, ATID, 0, KTedsAccessCAL);
    }
    // An 8-bit text record holding AText.
    void AddText(const char* AID, const char* AText)
    {
        Tmpl.AddRecord(AID, "text", tdtString7, 8, 0, 0, KTedsAccessUSR);
        Tmpl.GetItem(-2)->Value = AnsiString(AText);
    }

    TTedsHeader Header;
    TDataBitArray Bits;
    TTemplate Tmpl;
};

} // namespace velmora::teds::tedstest
