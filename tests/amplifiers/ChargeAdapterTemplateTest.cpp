// The charge adapter record on the maker's calibration capacitor template (manufacturer 106,
// template 9) seen through the template interface: each record's own rules apply to what the record
// writes, and what it reads back after the template went through an encoded image.
#include "amplifiers/ChargeAdapterTemplate.h"

#include "core/runtime/DateTime.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "teds/RecordEntry.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

using core::EncodeDate;

// A TEDS whose only template is a new calibration capacitor template, as a charge adapter's.
std::unique_ptr<teds::TTeds> ChargeAdapterTemplateTeds()
{
    auto result = std::make_unique<teds::TTeds>();
    result->Header().InitKVProps();
    if (result->TemplateArray().AddEmptyTemplate(9, 106, 0) != 0)
        return nullptr;
    return result;
}

const instruments::TRecordEntry* ChargeAdapterTemplateEntry(const instruments::TTemplate& ATemplate, const char* AID)
{
    for (int i = 0; i < ATemplate.Count(); ++i)
        if (ATemplate.GetItem(i)->ID() == AID)
            return ATemplate.GetItem(i);
    return nullptr;
}

QVariant ChargeAdapterTemplateValue(const instruments::TTemplate& ATemplate, const char* AID)
{
    const instruments::TRecordEntry* entry = ChargeAdapterTemplateEntry(ATemplate, AID);
    return entry ? entry->Value() : QVariant();
}

TEST(ChargeAdapterTemplate, WritesAndReadsTheCalibrationCapacitorRecords)
{
    std::unique_ptr<teds::TTeds> model = ChargeAdapterTemplateTeds();
    ASSERT_NE(model, nullptr);
    teds::TTemplate& capacitor = *model->TemplateArray().Items(0);
    instruments::TChargeAdapterProps source;
    source.SetSerialNumber(QStringLiteral("SN-4711-ABCDEFGHIJ"));
    source.SetCapacitorValue(1020.2);
    source.SetCertNumber(QStringLiteral("C-1"));
    source.SetCalDate(EncodeDate(2024, 3, 5));
    source.SetCalInitials(QStringLiteral("xy"));
    source.SetCalPeriod(5000);
    {
        TTedsTemplateView view(capacitor);
        source.WriteProps(view);
        // The serial number is a counted 7-bit text with a 4-bit count: 15 characters at most.
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%MDEF_CalCapacitorSerialNr").toString(),
                  QStringLiteral("SN-4711-ABCDEFG"));
        EXPECT_EQ(capacitor.Items(capacitor.IndexOfRecord("%MDEF_CalCapacitorSerialNr"))->BitSize(), 4 + 15 * 7);
        // A single-precision real has no grid: the value is kept as given.
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%MDEF_CalCapacitorValue").toDouble(), 1020.2);
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%MDEF_CalCapacitorCertificateID").toString(), QStringLiteral("C-1"));
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%CalDate").toString(), QStringLiteral("05.03.2024"));
        // Three 5-bit characters, upper case only.
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%CalInitials").toString(), QStringLiteral("XY"));
        // A 12-bit unsigned integer: clamped to 4095.
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%CalPeriod").toInt(), 4095);
        // Records the adapter does not own keep their values.
        EXPECT_EQ(ChargeAdapterTemplateValue(view, "%TID%").toInt(), 9);
    }
    EXPECT_EQ(capacitor.TemplateID(), 9);

    // Through the encoded image and back: the real as a 32-bit float, the initials padded to three
    // characters (trimmed by the record).
    model->WriteTData();
    teds::TTeds reader;
    ASSERT_TRUE(reader.DecodeData(model->BinDataToStr(1, model->DataBitPos())));
    ASSERT_EQ(reader.TemplateID(), 9);
    TTedsTemplateView view(*reader.TemplateArray().Items(0));
    instruments::TChargeAdapterProps target;
    target.ReadProps(view);
    EXPECT_EQ(target.SerialNumber(), QStringLiteral("SN-4711-ABCDEFG"));
    EXPECT_EQ(target.CapacitorValue(), static_cast<double>(1020.2F)); // not scaled
    EXPECT_EQ(target.CertNumber(), QStringLiteral("C-1"));
    EXPECT_EQ(target.CalDate(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(target.CalInitials(), QStringLiteral("XY"));
    EXPECT_EQ(target.CalPeriod(), 4095);
    EXPECT_EQ(target.ExpDate(), EncodeDate(2024, 3, 5) + 4095);
    EXPECT_FALSE(target.Initialized());
}

TEST(ChargeAdapterTemplate, DatesBeforeTheCodingsFirstDayAndRecordsWithoutBits)
{
    // A record without a date holds the first day the 16-bit day count reaches, 1 January 1998.
    std::unique_ptr<teds::TTeds> model = ChargeAdapterTemplateTeds();
    ASSERT_NE(model, nullptr);
    TTedsTemplateView view(*model->TemplateArray().Items(0));
    instruments::TChargeAdapterProps undated;
    undated.SetSerialNumber(QStringLiteral("1"));
    undated.WriteProps(view);
    instruments::TChargeAdapterProps back;
    back.ReadProps(view);
    EXPECT_EQ(back.CalDate(), EncodeDate(1998, 1, 1));

    // The maker's basic adapter template has a minimum electrical value of 0 bits: it ignores every
    // update.
    teds::TTeds adapter;
    adapter.Header().InitKVProps();
    ASSERT_EQ(adapter.TemplateArray().AddEmptyTemplate(8, 106, 0), 0);
    TTedsTemplateView basic(*adapter.TemplateArray().Items(0));
    auto* fixed = const_cast<instruments::TRecordEntry*>(ChargeAdapterTemplateEntry(basic, "%MinElecVal"));
    ASSERT_NE(fixed, nullptr);
    fixed->UpdateValueFromDouble(3);
    fixed->UpdateValueFromString(QStringLiteral("3"));
    fixed->UpdateValueFromInteger(3);
    EXPECT_EQ(fixed->Value().toDouble(), -5.0);
}

} // namespace
} // namespace velmora::amplifiers
