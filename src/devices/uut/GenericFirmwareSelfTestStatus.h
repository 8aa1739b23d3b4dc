// The firmware self-tests of a device: each test with its texts and its last reading, kept in the
// order the device's tests were declared.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::devices {

// One self-test of a device's firmware. A test is named after the error it detects, so Result set
// means the test failed.
class TGenericFirmwareSelfTestStatus {
public:
    TGenericFirmwareSelfTestStatus(std::int32_t AId, const QString& AName, const QString& ADescription);
    virtual ~TGenericFirmwareSelfTestStatus();

    std::int32_t Id() const { return FId; }
    void SetId(std::int32_t AValue) { FId = AValue; }
    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& AValue) { FDescription = AValue; }
    const QString& TestedRegister() const { return FTestedRegister; }
    void SetTestedRegister(const QString& AValue) { FTestedRegister = AValue; }
    const QString& ResultRegister() const { return FResultRegister; }
    void SetResultRegister(const QString& AValue) { FResultRegister = AValue; }
    bool Tested() const { return FTested; }
    void SetTested(bool AValue) { FTested = AValue; }
    bool Result() const { return FResult; }
    void SetResult(bool AValue) { FResult = AValue; }

    void SetStatus(bool ATested, bool AResult);

private:
    std::int32_t FId = 0;
    QString FName;
    QString FDescription;
    QString FTestedRegister;
    QString FResultRegister;
    bool FTested = false;
    bool FResult = false;
};

// The self-tests of one device, owned, in declaration order; numbers are unique.
class TGenericFirmwareSelfTestStatusList {
public:
    TGenericFirmwareSelfTestStatusList() = default;
    virtual ~TGenericFirmwareSelfTestStatusList();
    TGenericFirmwareSelfTestStatusList(const TGenericFirmwareSelfTestStatusList&) = delete;
    TGenericFirmwareSelfTestStatusList& operator=(const TGenericFirmwareSelfTestStatusList&) = delete;

    int Count() const { return int(FItems.size()); }
    TGenericFirmwareSelfTestStatus* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    void Clear() { FItems.clear(); }

    // Position of the first test numbered AId; -1 when there is none.
    std::int32_t IndexOf(std::int32_t AId) const;
    // An existing test numbered AId gets the texts again and loses its reading (it keeps its
    // position); otherwise a new test is appended. Returns the test.
    TGenericFirmwareSelfTestStatus* CreateOrUpdate(std::int32_t AId, const QString& AName, const QString& ADescription);

private:
    std::vector<std::unique_ptr<TGenericFirmwareSelfTestStatus>> FItems;
};

} // namespace velmora::devices
