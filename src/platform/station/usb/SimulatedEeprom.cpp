// The byte image of a simulated serial EEPROM.
#include "platform/station/usb/SimulatedEeprom.h"

#include <algorithm>

namespace velmora::platform::station {

TSimulatedEeprom::TSimulatedEeprom(std::uint32_t ASize) : FSize(ASize), FData(static_cast<qsizetype>(ASize), '\xFF') {}

QByteArray TSimulatedEeprom::Read(std::uint32_t AAddress, std::uint32_t ASize) const
{
    std::lock_guard<std::mutex> lock(FLock);
    QByteArray result(static_cast<qsizetype>(ASize), '\xFF');
    for (std::uint32_t i = 0; i < ASize; ++i) {
        const std::uint64_t address = std::uint64_t(AAddress) + i;
        if (address < FSize)
            result[i] = FData[static_cast<qsizetype>(address)];
    }
    return result;
}

void TSimulatedEeprom::Write(std::uint32_t AAddress, const QByteArray& AData)
{
    const TChangeNotice notice(*this); // told after the lock is released
    std::lock_guard<std::mutex> lock(FLock);
    for (qsizetype i = 0; i < AData.size(); ++i) {
        const std::uint64_t address = std::uint64_t(AAddress) + static_cast<std::uint64_t>(i);
        if (address < FSize)
            FData[static_cast<qsizetype>(address)] = AData[i];
    }
    ++FWriteCount;
}

void TSimulatedEeprom::WritePage(std::uint32_t AAddress, const QByteArray& AData)
{
    const TChangeNotice notice(*this); // told after the lock is released
    std::lock_guard<std::mutex> lock(FLock);
    const std::uint32_t pageStart = AAddress - AAddress % PageSize;
    std::uint32_t offset = AAddress % PageSize;
    for (qsizetype i = 0; i < AData.size(); ++i) {
        const std::uint32_t address = pageStart + offset;
        if (address < FSize)
            FData[static_cast<qsizetype>(address)] = AData[i];
        offset = (offset + 1) % PageSize;
    }
    ++FWriteCount;
}

void TSimulatedEeprom::Fill(const QByteArray& AImage)
{
    const TChangeNotice notice(*this); // told after the lock is released
    std::lock_guard<std::mutex> lock(FLock);
    FData.fill('\xFF');
    const qsizetype n = std::min<qsizetype>(AImage.size(), FData.size());
    std::copy(AImage.constBegin(), AImage.constBegin() + n, FData.begin());
}

void TSimulatedEeprom::Erase()
{
    const TChangeNotice notice(*this); // told after the lock is released
    std::lock_guard<std::mutex> lock(FLock);
    FData.fill('\xFF');
}

QByteArray TSimulatedEeprom::Image() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FData;
}

int TSimulatedEeprom::WriteCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FWriteCount;
}

void TSimulatedEeprom::SetOnChanged(std::function<void()> AOnChanged)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnChanged = std::move(AOnChanged);
}

TSimulatedEeprom::TChangeNotice::~TChangeNotice()
{
    std::function<void()> onChanged;
    {
        std::lock_guard<std::mutex> lock(FEeprom.FLock);
        onChanged = FEeprom.FOnChanged;
    }
    if (onChanged)
        onChanged();
    FEeprom.FListeners.Notify();
}

} // namespace velmora::platform::station
