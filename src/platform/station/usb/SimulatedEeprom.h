// The serial EEPROM of a simulated device: a byte image (0xFF where nothing was written) with
// 64-byte pages. The device's own protocol writes through WritePage, which wraps inside a page as
// the chip does; tests and station builders fill and inspect the image directly.
#pragma once

#include "platform/station/usb/SimulatedMemoryNotice.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::platform::station {

// Threads: every call takes the EEPROM's own lock.
class TSimulatedEeprom {
public:
    static constexpr std::uint32_t PageSize = 64;
    // Room for every descriptor record (the default settings reach 0x2AFF).
    static constexpr std::uint32_t DefaultSize = 16384;

    explicit TSimulatedEeprom(std::uint32_t ASize = DefaultSize);

    std::uint32_t Size() const { return FSize; }
    // ASize bytes from AAddress; addresses past the end read 0xFF.
    QByteArray Read(std::uint32_t AAddress, std::uint32_t ASize) const;
    // Writes linearly from AAddress; bytes past the end are dropped.
    void Write(std::uint32_t AAddress, const QByteArray& AData);
    // Writes as the chip does: bytes that run past the end of AAddress's page wrap to its start.
    void WritePage(std::uint32_t AAddress, const QByteArray& AData);
    // Replaces the image: AImage from address 0, the rest 0xFF.
    void Fill(const QByteArray& AImage);
    // Every byte 0xFF.
    void Erase();
    QByteArray Image() const;
    // Write operations so far (the chip's write cycles; for tests).
    int WriteCount() const;
    // Called after every change of the image (outside the lock, on the writer's thread); the
    // station follows what the device keeps this way. Set it before the device is in use.
    void SetOnChanged(std::function<void()> AOnChanged);
    // Further listeners, told after the one above (the station's memory folder); any time.
    TSimMemoryListeners<>& ChangeListeners() { return FListeners; }

private:
    mutable std::mutex FLock;
    std::uint32_t FSize;
    QByteArray FData;
    int FWriteCount = 0;
    std::function<void()> FOnChanged;
    TSimMemoryListeners<> FListeners;

    // Calls FOnChanged when it goes.
    struct TChangeNotice {
        explicit TChangeNotice(const TSimulatedEeprom& AEeprom) : FEeprom(AEeprom) {}
        ~TChangeNotice();
        const TSimulatedEeprom& FEeprom;
    };
};

} // namespace velmora::platform::station
