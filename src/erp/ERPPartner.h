// The partner (customer) record of the ERP with its addresses. The address list keeps only the
// valid elements of the answer's "addresses" array, in array order. Used by one thread at a time.
#pragma once

#include "erp/ERPRequest.h"

#include <memory>
#include <vector>

namespace velmora::erp {

// Declares a partner and its addresses as records that can be read from an ERP answer or built by
// chained setters. The partner owns its address objects, and both types count as valid once their
// id is set. FromRequest answers that validity, which is how the partner decides which addresses
// to keep.
class TERPPartnerAddress : public TERPJsonRequestObject {
public:
    TERPPartnerAddress();
    void Clear() override;
    bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue) override;

    // Only the id counts; an address with no street, post code or city is still valid.
    bool IsValid() const { return !FId.isEmpty(); }
    const QString& Id() const { return FId; }
    bool IsPrimary() const { return FPrimary; }
    const QString& Address1() const { return FAddress1; }
    const QString& Address2() const { return FAddress2; }
    const QString& Post() const { return FPost; }
    const QString& City() const { return FCity; }
    const QString& CountryId() const { return FCountryId; }
    const QString& Country() const { return FCountry; }

    // True when the text is neither empty nor "null".
    bool HasAddress1() const;
    bool HasAddress2() const;
    bool HasPost() const;
    bool HasCity() const;
    bool HasCountryId() const;
    bool HasCountry() const;

    TERPPartnerAddress& WithId(const QString& AId);
    TERPPartnerAddress& WithPrimary(bool APrimary);
    TERPPartnerAddress& WithAddress1(const QString& AAddress1);
    TERPPartnerAddress& WithAddress2(const QString& AAddress2);
    TERPPartnerAddress& WithPost(const QString& APost);
    TERPPartnerAddress& WithCity(const QString& ACity);
    TERPPartnerAddress& WithCountryId(const QString& ACountryId);
    TERPPartnerAddress& WithCountry(const QString& ACountry);

private:
    QString FId;
    bool FPrimary = false;
    QString FAddress1;
    QString FAddress2;
    QString FPost;
    QString FCity;
    QString FCountryId;
    QString FCountry;
};

class TERPPartner : public TERPJsonRequestObject {
public:
    TERPPartner();
    void Clear() override;
    bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue) override;

    // Does not look at the name or the addresses, so a partner with an empty address list is
    // valid.
    bool IsValid() const { return !FId.isEmpty(); }
    const QString& Id() const { return FId; }
    const QString& LongName() const { return FLongName; }
    const std::vector<std::unique_ptr<TERPPartnerAddress>>& Addresses() const { return FAddresses; }
    // Gives callers the list itself for changes; entries added here do not pass the id check of
    // FromRequest.
    std::vector<std::unique_ptr<TERPPartnerAddress>>& Addresses() { return FAddresses; }

    TERPPartner& WithId(const QString& AId);
    TERPPartner& WithLongName(const QString& ALongName);

private:
    QString FId;
    QString FLongName;
    // Owned through pointers, so an address object stays where it is when the vector grows, but
    // pointers to it end with Clear or the next successful read. The partner cannot be copied
    // because of this member.
    std::vector<std::unique_ptr<TERPPartnerAddress>> FAddresses;
};

} // namespace velmora::erp
