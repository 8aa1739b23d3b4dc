// Reading and clearing partners and their addresses.
#include "erp/ERPPartner.h"

namespace velmora::erp {
namespace {

// Fills partner records and their addresses from a parsed ERP answer. A partner reads its own
// fields, then builds one address object per element of the array and keeps those that report an
// id. Both types let the base store the JSON text first and read fields only when CanReadFields
// agrees. The helper here serves the address's Has methods: it also rejects the exact lower-case
// text "null", so "NULL" still counts as text.
bool ERPPartnerHasText(const QString& AText) { return !AText.isEmpty() && AText != QLatin1String("null"); }

} // namespace

TERPPartnerAddress::TERPPartnerAddress() { TERPPartnerAddress::Clear(); }

// The base Clear comes last and also resets the stored JSON text and the object's own request.
void TERPPartnerAddress::Clear()
{
    FId.clear();
    FPrimary = false;
    FAddress1.clear();
    FAddress2.clear();
    FPost.clear();
    FCity.clear();
    FCountryId.clear();
    FCountry.clear();
    TERPJsonRequestObject::Clear();
}

// When the fields cannot be read, the earlier values stay and the answer rests on the old id, so
// use a new or cleared object for each element.
bool TERPPartnerAddress::FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    TERPJsonRequestObject::FromRequest(ARequest, AValue);
    if (CanReadFields(ARequest, AValue)) {
        const TJsonParser& json = ARequest->Json();
        const QString none;
        FId = json.Get(AValue, QStringLiteral("id"), none);
        // Only the exact text "true" marks the address as primary; "True" or "1" give false.
        FPrimary = json.Get(AValue, QStringLiteral("primary"), none) == QLatin1String("true");
        FAddress1 = json.Get(AValue, QStringLiteral("address1"), none);
        FAddress2 = json.Get(AValue, QStringLiteral("address2"), none);
        FPost = json.Get(AValue, QStringLiteral("post"), none);
        FCity = json.Get(AValue, QStringLiteral("city"), none);
        // The country is a nested object, so its id and short name are reached by a two-step path.
        FCountryId = json.Get(AValue, {QStringLiteral("country"), QStringLiteral("id")}, none);
        FCountry = json.Get(AValue, {QStringLiteral("country"), QStringLiteral("short_name")}, none);
    }
    return IsValid();
}

bool TERPPartnerAddress::HasAddress1() const { return ERPPartnerHasText(FAddress1); }
bool TERPPartnerAddress::HasAddress2() const { return ERPPartnerHasText(FAddress2); }
bool TERPPartnerAddress::HasPost() const { return ERPPartnerHasText(FPost); }
bool TERPPartnerAddress::HasCity() const { return ERPPartnerHasText(FCity); }
bool TERPPartnerAddress::HasCountryId() const { return ERPPartnerHasText(FCountryId); }
bool TERPPartnerAddress::HasCountry() const { return ERPPartnerHasText(FCountry); }

TERPPartnerAddress& TERPPartnerAddress::WithId(const QString& AId)
{
    FId = AId;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithPrimary(bool APrimary)
{
    FPrimary = APrimary;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithAddress1(const QString& AAddress1)
{
    FAddress1 = AAddress1;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithAddress2(const QString& AAddress2)
{
    FAddress2 = AAddress2;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithPost(const QString& APost)
{
    FPost = APost;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithCity(const QString& ACity)
{
    FCity = ACity;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithCountryId(const QString& ACountryId)
{
    FCountryId = ACountryId;
    return *this;
}

TERPPartnerAddress& TERPPartnerAddress::WithCountry(const QString& ACountry)
{
    FCountry = ACountry;
    return *this;
}

TERPPartner::TERPPartner() { TERPPartner::Clear(); }

void TERPPartner::Clear()
{
    FId.clear();
    FLongName.clear();
    FAddresses.clear();
    TERPJsonRequestObject::Clear();
}

bool TERPPartner::FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    TERPJsonRequestObject::FromRequest(ARequest, AValue);
    if (CanReadFields(ARequest, AValue)) {
        const TJsonParser& json = ARequest->Json();
        FId = json.Get(AValue, QStringLiteral("id"), QString());
        FLongName = json.Get(AValue, QStringLiteral("long_name"), QString());
        // Emptied before the loop, so reading a second answer into the same partner does not pile
        // up addresses.
        FAddresses.clear();
        const QString addresses = QStringLiteral("addresses");
        const int count = json.GetArrayCount(AValue, addresses);
        for (int index = 0; index < count; ++index) {
            auto address = std::make_unique<TERPPartnerAddress>();
            // Elements are addressed by their index as text, such as addresses, "0". One without
            // an id is dropped, so with ids 5, empty and 9 the list holds two entries and its
            // positions no longer match the array's.
            if (address->FromRequest(ARequest, json.GetValue(AValue, {addresses, QString::number(index)})))
                FAddresses.push_back(std::move(address));
        }
    }
    return IsValid();
}

TERPPartner& TERPPartner::WithId(const QString& AId)
{
    FId = AId;
    return *this;
}

TERPPartner& TERPPartner::WithLongName(const QString& ALongName)
{
    FLongName = ALongName;
    return *this;
}

} // namespace velmora::erp
