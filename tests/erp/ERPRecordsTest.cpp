// Reading the ERP records from answers: serial fields, its "data" object and the ERP date; the
// bill-of-material id; partners that keep only addresses with an id; ISO calibration tasks with
// their status, type, document number and media names.
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPPartner.h"
#include "erp/ERPSerial.h"

#include "core/runtime/DateTime.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

// A request holding AText as its parsed answer, and the answer's root value.
struct TERPRecordsAnswer {
    TERPRequest Request;
    QJsonValue Root;
    explicit TERPRecordsAnswer(const char* AText)
    {
        // A text that is not valid JSON gives an empty object as root and no error, so a typing
        // mistake in a test's answer shows up only as missing fields.
        const QJsonDocument document = QJsonDocument::fromJson(AText);
        Root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        // The record reader takes the request as well as the root value, and FromRequest returns
        // false for a request without an answer, so the parsed value must be stored in both
        // places.
        Request.Json().WithValue(Root);
    }
};

TEST(TERPSerial, ReadsTheSerialAndItsDataObject)
{
    TERPRecordsAnswer answer(R"({"id":123,"parent_id":null,"product":{"short_name":"Orben-8"},
        "serial_number":"AB12","serial_number_alias":"X-1","is_in_warranty":true,
        "calibration_tray_prepared_by_user":"anna","date_last_calibration":"2024-03-05 14:30:00",
        "data":{"info":"i","device_id":"D1","hw_version":"2","fw_version":"3.1","modul_name":"M",
                "position_index":4,"calibration_date":"2024-01-01","extra":5}})");
    TERPSerial serial;
    // These setters leave old values and raised change flags behind, so the checks below prove
    // that reading overwrites the values and lowers the flags again.
    serial.WithDataInfo(QStringLiteral("dirty")).WithParentId(QStringLiteral("9"));
    ASSERT_TRUE(serial.FromRequest(&answer.Request, answer.Root));
    EXPECT_EQ(serial.Id(), QStringLiteral("123"));
    // A JSON null in a plain field arrives as the four-letter text "null", not as an empty string;
    // callers that test for emptiness have to allow for that.
    EXPECT_EQ(serial.ParentId(), QStringLiteral("null"));
    EXPECT_EQ(serial.ShortName(), QStringLiteral("Orben-8"));
    EXPECT_EQ(serial.SerialNumber(), QStringLiteral("AB12"));
    EXPECT_EQ(serial.SerialNumberAlias(), QStringLiteral("X-1"));
    EXPECT_TRUE(serial.IsInWarranty());
    EXPECT_EQ(serial.CalibrationTrayPreparedByUser(), QStringLiteral("anna"));
    EXPECT_DOUBLE_EQ(serial.DateLastCalibration(), core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
    EXPECT_EQ(serial.DataInfo(), QStringLiteral("i"));
    EXPECT_EQ(serial.DataDeviceId(), QStringLiteral("D1"));
    EXPECT_EQ(serial.DataHWVersion(), QStringLiteral("2"));
    EXPECT_EQ(serial.DataFWVersion(), QStringLiteral("3.1"));
    EXPECT_EQ(serial.DataModuleName(), QStringLiteral("M"));
    // Numbers are kept as text too, so the JSON number 4 becomes "4", just as the id 123 becomes
    // "123".
    EXPECT_EQ(serial.DataPositionIndex(), QStringLiteral("4"));
    EXPECT_EQ(serial.DataCalibrationDate(), QStringLiteral("2024-01-01"));
    // DataJson keeps the whole object, including keys that have no field of their own. It is
    // parsed again here so that the check does not depend on spacing or key order.
    const QJsonDocument data = QJsonDocument::fromJson(serial.DataJson().toUtf8());
    EXPECT_EQ(data.object().value(QStringLiteral("extra")).toInt(), 5);
    EXPECT_FALSE(serial.DataChanged());
    EXPECT_FALSE(serial.ParentIdChanged());
    EXPECT_FALSE(serial.Json().isEmpty());
}

TEST(TERPSerial, NullDataGivesNoDataAndNoFields)
{
    TERPRecordsAnswer answer(R"({"id":"1","data":null,"is_in_warranty":"yes"})");
    TERPSerial serial;
    ASSERT_TRUE(serial.FromRequest(&answer.Request, answer.Root));
    // A null data object leaves the text empty, in contrast to a null parent id, which reads as
    // "null".
    EXPECT_TRUE(serial.DataJson().isEmpty());
    EXPECT_TRUE(serial.DataInfo().isEmpty());
    EXPECT_TRUE(serial.DataCalibrationDate().isEmpty());
    EXPECT_FALSE(serial.IsInWarranty()) << "only the text true counts";
}

TEST(TERPSerial, DateLastCalibrationTakesOnlyDatesThatParse)
{
    // A starting date that differs from those in the answers makes an untouched value visible: if
    // the reader reset the date on bad, null or missing input, the result would be 0 and not 2
    // January 2020.
    const core::TDateTime before = core::EncodeDate(2020, 1, 2);
    struct TCase {
        const char* Json;
        core::TDateTime Expected;
    };
    const TCase cases[] = {
        {R"({"id":"1","date_last_calibration":"2024-03-05"})", core::EncodeDate(2024, 3, 5)},
        {R"({"id":"1","date_last_calibration":"2024-03-05 14:30:00"})", core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {R"({"id":"1","date_last_calibration":"last spring"})", before},
        {R"({"id":"1","date_last_calibration":null})", before},
        {R"({"id":"1"})", before},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Json);
        TERPRecordsAnswer answer(test.Json);
        TERPSerial serial;
        // The old date must be in place before FromRequest runs, since the last three cases expect
        // to find it again afterwards.
        serial.WithDateLastCalibration(before);
        serial.FromRequest(&answer.Request, answer.Root);
        EXPECT_DOUBLE_EQ(serial.DateLastCalibration(), test.Expected);
    }
}

TEST(TERPSerial, FieldsAreNotReadWithoutAnAnswer)
{
    TERPRecordsAnswer answer(R"({"id":"1"})");
    TERPRequest empty;
    TERPSerial serial;
    // The root value is valid in both calls, so the refusal can only come from the request: first
    // one that holds no answer, then none at all.
    EXPECT_FALSE(serial.FromRequest(&empty, answer.Root));
    EXPECT_FALSE(serial.FromRequest(nullptr, answer.Root));
    EXPECT_FALSE(serial.Json().isEmpty()) << "the base still keeps the text";
}

TEST(TERPSerial, SettersSetTheirChangeFlagsAndClearResetsEverything)
{
    TERPSerial serial;
    // The id and the serial number have no part in the change flags; only the data fields and the
    // parent id raise one here.
    serial.WithId(QStringLiteral("1")).WithSerialNumber(QStringLiteral("S"));
    EXPECT_FALSE(serial.DataChanged());
    EXPECT_FALSE(serial.ParentIdChanged());
    serial.WithDataHWVersion(QStringLiteral("2"));
    EXPECT_TRUE(serial.DataChanged());
    // Even an empty parent id raises the flag, so clearing the parent counts as a change.
    serial.WithParentId(QString());
    EXPECT_TRUE(serial.ParentIdChanged());
    serial.WithDateLastCalibration(5);
    serial.Request().WithStatusCode(200);
    serial.Clear();
    EXPECT_FALSE(serial.IsValid());
    EXPECT_FALSE(serial.DataChanged());
    EXPECT_FALSE(serial.ParentIdChanged());
    EXPECT_EQ(serial.DateLastCalibration(), 0);
    // A status code of -1 means that no answer has come, so Clear also resets the request held
    // inside the record.
    EXPECT_EQ(serial.Request().StatusCode(), -1);
}

TEST(TERPSerialBom, ReadsTheIdAndKeepsTheEntry)
{
    TERPRecordsAnswer answer(R"([{"id":77,"product":{"id":1},"serials":[]}])");
    TERPSerialBom bom;
    // The answer is an array, and the path names its first entry by the text "0".
    ASSERT_TRUE(bom.FromRequest(&answer.Request, answer.Request.Json().GetValue({QStringLiteral("0")})));
    EXPECT_EQ(bom.Id(), QStringLiteral("77"));
    // The comparison is by exact text, so the sample is written compactly and with its keys in
    // alphabetical order, the order in which QJsonObject writes them.
    EXPECT_EQ(bom.Json(), QStringLiteral(R"({"id":77,"product":{"id":1},"serials":[]})"));
}

TEST(TERPPartner, KeepsOnlyAddressesWithAnId)
{
    // The second of the three addresses has no id and is dropped, so A3 moves up to index 1 of the
    // list.
    TERPRecordsAnswer answer(R"({"id":"P1","long_name":"Lab Ltd","addresses":[
        {"id":"A1","primary":true,"address1":"Street 1","address2":null,"post":null,"city":"Town",
         "country":{"id":44,"short_name":"UK"}},
        {"address1":"no id"},
        {"id":"A3","primary":"1","city":""}]})");
    TERPPartner partner;
    ASSERT_TRUE(partner.FromRequest(&answer.Request, answer.Root));
    EXPECT_EQ(partner.LongName(), QStringLiteral("Lab Ltd"));
    ASSERT_EQ(partner.Addresses().size(), 2u);
    // Both references lead into the current address list. The second FromRequest at the end of
    // this test replaces that list, so they must not be used after it.
    const TERPPartnerAddress& first = *partner.Addresses()[0];
    const TERPPartnerAddress& third = *partner.Addresses()[1];
    EXPECT_EQ(first.Id(), QStringLiteral("A1"));
    EXPECT_EQ(third.Id(), QStringLiteral("A3"));
    EXPECT_TRUE(first.IsPrimary());
    // Only true makes an address primary; the text "1" does not.
    EXPECT_FALSE(third.IsPrimary());
    // The field itself reads "null", yet HasPost reports nothing there. The Has methods treat a
    // null value and an empty text, such as the city of A3, as absent, so they are the ones to ask
    // before using a value.
    EXPECT_EQ(first.Post(), QStringLiteral("null"));
    EXPECT_FALSE(first.HasPost());
    EXPECT_FALSE(first.HasAddress2());
    EXPECT_TRUE(first.HasAddress1());
    EXPECT_TRUE(first.HasCity());
    EXPECT_EQ(first.CountryId(), QStringLiteral("44"));
    EXPECT_EQ(first.Country(), QStringLiteral("UK"));
    EXPECT_TRUE(first.HasCountry());
    EXPECT_FALSE(third.HasCity());
    EXPECT_FALSE(third.HasCountryId());

    // Reading again replaces the list.
    ASSERT_TRUE(partner.FromRequest(&answer.Request, answer.Root));
    EXPECT_EQ(partner.Addresses().size(), 2u);
}

TEST(TERPIsoCalibrations, StatusTypeDocumentNumberAndMedia)
{
    TERPRecordsAnswer answer(R"({"id":5,"serial_id":12,"document_number":"ISO-2024-17","handling_country_id":3,
        "status":{"status_id":7,"status_slug":"in-progress"},"calibration_type":{"id":1,"name":"ISO 17025"},
        "order_sale_item":{"order":{"partner_id":"P1","end_customer_id":"P2"}},
        "media":[{"file_name":"a.xml"},{"file_name":"a.pdf"}]})");
    TERPIsoCalibrations task;
    // A media file set beforehand stays at the head of the list, because reading appends media
    // names. Partner addresses behave the other way and are replaced.
    task.WithMediaFile(QStringLiteral("kept.txt"));
    ASSERT_TRUE(task.FromRequest(&answer.Request, answer.Root));
    EXPECT_EQ(task.SerialId(), QStringLiteral("12"));
    EXPECT_EQ(task.HandlingCountry(), QStringLiteral("3"));
    EXPECT_EQ(task.StatusName(), QStringLiteral("in-progress"));
    EXPECT_EQ(task.CalibrationTypeName(), QStringLiteral("ISO 17025"));
    EXPECT_EQ(task.PartnerId(), QStringLiteral("P1"));
    EXPECT_EQ(task.EndCustomerId(), QStringLiteral("P2"));
    EXPECT_EQ(task.MediaFiles(), (QStringList{QStringLiteral("kept.txt"), QStringLiteral("a.xml"), QStringLiteral("a.pdf")}));
    EXPECT_TRUE(task.IsOpen());
    EXPECT_TRUE(task.IsISO17025Calibration());
    EXPECT_FALSE(task.IsFactoryCalibration());
    // Only the leading "ISO-" is cut off, and later dashes stay: "ISO-2024-17" gives "2024-17".
    EXPECT_EQ(task.IsoCalibrationsId(), QStringLiteral("2024-17"));
}

TEST(TERPIsoCalibrations, OpenOnlyForIntegerStatusOtherThanSixAndNine)
{
    // The status must be a whole number before it is compared with the closed states 6 and 9.
    // Text, an empty value, "null" and "7.5" therefore count as not open, while 0 is a valid open
    // status.
    const std::pair<const char*, bool> cases[] = {{"7", true}, {"9", false}, {"6", false}, {"0", true},
                                                  {"x", false}, {"", false}, {"null", false}, {"7.5", false}};
    for (const auto& [status, open] : cases) {
        SCOPED_TRACE(status);
        TERPIsoCalibrations task;
        task.WithStatusId(QString::fromUtf8(status));
        EXPECT_EQ(task.IsOpen(), open);
    }
    // One task is built up across these lines. When IsValid is first asked it already has a type
    // and a document number, which shows that only the id is lacking.
    TERPIsoCalibrations task;
    EXPECT_TRUE(task.WithCalibrationTypeId(QStringLiteral("4")).IsFactoryCalibration());
    EXPECT_TRUE(task.WithDocumentNumber(QStringLiteral("ISO-")).IsoCalibrationsId().isEmpty());
    EXPECT_EQ(task.WithDocumentNumber(QStringLiteral("ISO-1")).IsoCalibrationsId(), QStringLiteral("1"));
    EXPECT_FALSE(task.IsValid()) << "no id";
    EXPECT_TRUE(task.WithId(QStringLiteral("3")).IsValid());
}

} // namespace
} // namespace velmora::erp
