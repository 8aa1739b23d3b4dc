// Fuzz target erp_json: the first byte chooses the reader, the rest is an answer of the ERP or a
// saved log-in session as it arrives.
//   0-3  an ERP record (0 serial, 1 bill-of-material entry, 2 partner with addresses, 3 ISO
//        calibration task) read from the answer, and every record of an array answer. A record
//        read again from the compact text it keeps (its Json) has the same fields; a partner keeps
//        only valid addresses, no more than the answer has; a task names no more media files than
//        the answer has media elements. The full request status (which indents a JSON answer)
//        never fails.
//   4    the ERP's date text: a date that parses is written by the ERP's own format to a text that
//        parses again and is written the same.
//   5    the path reader: pieces (split at 0xFF) are the answer and then the steps of a path. The
//        count of an array found equals its element count and the length of its text list.
//   6    a saved log-in session file: a session that loads has an access token and no expiry only
//        when it was saved without one; it saves, and loads again to the same tokens and expiry.
#include "FuzzSupport.h"

#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPPartner.h"
#include "erp/ERPRequest.h"
#include "erp/ERPSerial.h"
#include "platform/login/MkSysLib.h"
#include "platform/login/SessionStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace erpjsonfuzz {
namespace {

using namespace velmora;

// The answer as the request holds it: an object or an array; none for anything else.
QJsonValue ErpJsonAnswerValue(const QByteArray& ABytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(ABytes);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

void ErpJsonHoldAnswer(erp::TERPRequest& ARequest, const QByteArray& ABytes)
{
    ARequest.WithStatusCode(200).WithSuccess(true).WithResponse(QString::fromUtf8(ABytes));
    ARequest.Json().WithValue(ErpJsonAnswerValue(ABytes));
}

QStringList ErpJsonSerialFields(const erp::TERPSerial& A)
{
    return {A.Id(), A.ParentId(), A.ShortName(), A.SerialNumber(), A.SerialNumberAlias(),
            A.IsInWarranty() ? QStringLiteral("warranty") : QString(), A.CalibrationTrayPreparedByUser(),
            QString::number(A.DateLastCalibration(), 'g', 17), A.DataJson(), A.DataInfo(), A.DataDeviceId(),
            A.DataHWVersion(), A.DataFWVersion(), A.DataModuleName(), A.DataPositionIndex(), A.DataCalibrationDate()};
}

QStringList ErpJsonRecordFields(const erp::TERPSerial& A) { return ErpJsonSerialFields(A); }
QStringList ErpJsonRecordFields(const erp::TERPSerialBom& A) { return {A.Id()}; }
QStringList ErpJsonRecordFields(const erp::TERPPartner& A)
{
    QStringList fields{A.Id(), A.LongName()};
    for (const auto& address : A.Addresses())
        fields << address->Id() << (address->IsPrimary() ? QStringLiteral("primary") : QString()) << address->Address1()
               << address->Address2() << address->Post() << address->City() << address->CountryId() << address->Country();
    return fields;
}
QStringList ErpJsonRecordFields(const erp::TERPIsoCalibrations& A)
{
    return QStringList{A.Id(),         A.SerialId(),          A.DocumentNumber(),      A.HandlingCountry(),
                       A.StatusId(),   A.StatusName(),        A.CalibrationTypeId(),   A.CalibrationTypeName(),
                       A.PartnerId(),  A.EndCustomerId()} +
           A.MediaFiles();
}

int ErpJsonArrayLength(const QJsonValue& AValue, const QString& AName)
{
    const QJsonValue member = AValue.toObject().value(AName);
    return member.isArray() ? static_cast<int>(member.toArray().size()) : 0;
}

template <typename TRecord>
void ErpJsonReadRecord(const erp::TERPRequest& ARequest, const QJsonValue& AValue)
{
    TRecord record;
    const bool valid = record.FromRequest(&ARequest, AValue);
    VELMORA_FUZZ_CHECK(valid == record.IsValid());
    if constexpr (std::is_same_v<TRecord, erp::TERPPartner>) {
        VELMORA_FUZZ_CHECK(static_cast<int>(record.Addresses().size()) <= ErpJsonArrayLength(AValue, QStringLiteral("addresses")));
        for (const auto& address : record.Addresses())
            VELMORA_FUZZ_CHECK(address->IsValid());
    }
    if constexpr (std::is_same_v<TRecord, erp::TERPIsoCalibrations>)
        VELMORA_FUZZ_CHECK(record.MediaFiles().size() <= ErpJsonArrayLength(AValue, QStringLiteral("media")));

    // The record's own copy of its answer reads back to the same record.
    if (record.Json().isEmpty())
        return;
    erp::TERPRequest again;
    ErpJsonHoldAnswer(again, QByteArrayLiteral("[") + record.Json().toUtf8() + QByteArrayLiteral("]"));
    TRecord reread;
    reread.FromRequest(&again, again.Json().Value().toArray().at(0));
    VELMORA_FUZZ_CHECK_MSG(ErpJsonRecordFields(record) == ErpJsonRecordFields(reread),
                           QStringLiteral("read back from its Json: ") + velmora::fuzz::Visible(record.Json()));
}

template <typename TRecord>
void ErpJsonReadAnswer(const QByteArray& ABytes)
{
    erp::TERPRequest request;
    ErpJsonHoldAnswer(request, ABytes);
    const QJsonValue value = request.Json().Value();
    ErpJsonReadRecord<TRecord>(request, value);
    if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(elements.size(), 64); ++i)
            ErpJsonReadRecord<TRecord>(request, elements.at(i));
    }
    (void)request.GetFullRequestStatus();
}

void ErpJsonDateText(const QByteArray& ABytes)
{
    core::TDateTime value = 0;
    if (!erp::TERPConsts::TryParseDateTime(QString::fromUtf8(ABytes), value))
        return;
    const QString written = erp::TERPConsts::FormatDateTime(value);
    core::TDateTime again = 0;
    VELMORA_FUZZ_CHECK_MSG(erp::TERPConsts::TryParseDateTime(written, again),
                           QStringLiteral("written as ") + velmora::fuzz::Visible(written));
    VELMORA_FUZZ_CHECK_MSG(erp::TERPConsts::FormatDateTime(again) == written,
                           QStringLiteral("written as ") + velmora::fuzz::Visible(written));
}

void ErpJsonPaths(const QByteArray& ABytes)
{
    QList<QByteArray> pieces = velmora::fuzz::SplitAtFF(ABytes);
    erp::TERPRequest request;
    ErpJsonHoldAnswer(request, pieces.takeFirst());
    QStringList path;
    for (const QByteArray& piece : pieces)
        path << QString::fromUtf8(piece);
    const erp::TJsonParser& json = request.Json();
    const QJsonValue found = json.GetValue(path);
    const int count = json.GetArrayCount(path);
    QStringList list{QStringLiteral("untouched")};
    const bool isList = json.GetList(path, list);
    VELMORA_FUZZ_CHECK(isList == found.isArray());
    if (found.isArray()) {
        VELMORA_FUZZ_CHECK(count == found.toArray().size());
        VELMORA_FUZZ_CHECK(list.size() == count);
    } else {
        VELMORA_FUZZ_CHECK(count == -1);
        VELMORA_FUZZ_CHECK(list == QStringList{QStringLiteral("untouched")});
    }
    const QString text = json.Get(path, QStringLiteral("\x01" "default"));
    VELMORA_FUZZ_CHECK(found.isUndefined() == (text == QStringLiteral("\x01" "default")));
}

bool ErpJsonSameTokens(const platform::login::TLoginTokenSet& A, const platform::login::TLoginTokenSet& B)
{
    return A.AccessToken == B.AccessToken && A.RefreshToken == B.RefreshToken && A.TokenType == B.TokenType &&
           A.IdToken == B.IdToken && A.ExpiresAt == B.ExpiresAt;
}

void ErpJsonSession(const QByteArray& ABytes)
{
    static QTemporaryDir* folder = new QTemporaryDir; // kept for the whole run
    const QString file = folder->filePath(QStringLiteral("credentials/fuzz@key.session"));
    const QString copy = folder->filePath(QStringLiteral("credentials/copy@key.session"));
    QFile::remove(file);
    QFile::remove(copy);
    platform::login::TLoginTokenSet tokens;
    VELMORA_FUZZ_CHECK(platform::login::SaveLoginSession(file, tokens) == MK_OK); // makes the folder
    QFile out(file);
    VELMORA_FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(ABytes) == ABytes.size());
    out.close();
    if (platform::login::LoadLoginSession(file, tokens) != MK_OK)
        return;
    VELMORA_FUZZ_CHECK(!tokens.AccessToken.empty());
    // Only a session saved without expiry (0, or none given) loads as one.
    const double expiresAt = QJsonDocument::fromJson(ABytes).object().value(QStringLiteral("expires_at")).toDouble(0);
    VELMORA_FUZZ_CHECK_MSG(expiresAt == 0 || tokens.ExpiresAt != 0,
                           QStringLiteral("expires_at %1 loads as no expiry").arg(expiresAt, 0, 'g', 17));
    VELMORA_FUZZ_CHECK(platform::login::SaveLoginSession(copy, tokens) == MK_OK);
    platform::login::TLoginTokenSet again;
    VELMORA_FUZZ_CHECK(platform::login::LoadLoginSession(copy, again) == MK_OK);
    VELMORA_FUZZ_CHECK_MSG(ErpJsonSameTokens(tokens, again), QStringLiteral("expiry %1 read back as %2")
                                                                  .arg(tokens.ExpiresAt)
                                                                  .arg(again.ExpiresAt));
}

} // namespace
} // namespace erpjsonfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace erpjsonfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint8_t selector = input.Byte();
        const QByteArray rest = input.Rest();
        switch (selector % 7) {
        case 0: ErpJsonReadAnswer<erp::TERPSerial>(rest); break;
        case 1: ErpJsonReadAnswer<erp::TERPSerialBom>(rest); break;
        case 2: ErpJsonReadAnswer<erp::TERPPartner>(rest); break;
        case 3: ErpJsonReadAnswer<erp::TERPIsoCalibrations>(rest); break;
        case 4: ErpJsonDateText(rest); break;
        case 5: ErpJsonPaths(rest); break;
        default: ErpJsonSession(rest); break;
        }
    });
}
