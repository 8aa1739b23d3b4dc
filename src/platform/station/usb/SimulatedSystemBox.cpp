// The simulated system box's controller: one answer per command packet on the answer pipe, the
// box memory with its records and registers, and its registration in the simulated driver.
#include "platform/station/usb/SimulatedSystemBox.h"

#include "platform/station/usb/SimulatedUsbDriver.h"
#include "platform/station/StationClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace velmora::platform::station {

namespace {

// Models a box controller that answers command packets: a write on pipe 0 is recorded, turned into
// at most one answer by AnswerLocked and queued, and a read on pipe 1 takes the oldest queued
// answer. The setters change the state that later answers are built from; answers already queued
// keep their bytes. The state behind the answers, the queue and the command log share one lock,
// and methods ending in Locked expect the caller to hold it. Handles share ownership of the box,
// so it must itself be owned by a shared_ptr before it is opened or plugged in.
QString NextLinkName()
{
    // Atomic, so boxes constructed on different threads still get different names. fetch_add
    // returns the value before the increment, so the first name contains "box1".
    static std::atomic<int> counter{1};
    return QStringLiteral("\\\\?\\usb#vid_1a2b&pid_2000#box%1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}")
        .arg(counter.fetch_add(1));
}

// Writes the value low byte first, the order used by the numeric fields of the answers: 0x00000201
// in 4 bytes becomes 01 02 00 00. ABytes may be at most 8, as a shift by 64 bits or more is
// undefined.
void Append(QByteArray& AData, std::uint64_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AData.append(char((AValue >> (8 * i)) & 0xFF));
}

// The pointer to the box doubles as the open flag: a handle is open exactly while it holds its
// share.
class TSimulatedSystemBoxHandle : public usbdriver::IUsbDevice {
public:
    explicit TSimulatedSystemBoxHandle(std::shared_ptr<TSimulatedSystemBox> ABox) : FBox(std::move(ABox)) {}
    bool IsOpen() const override { return FBox != nullptr; }
    // Gives up only this handle's share; the box lives on while a node or another handle holds it.
    // Later requests on this handle answer with the invalid-handle code.
    void Close() override { FBox.reset(); }
    std::int32_t GetDriverVersion(std::array<std::uint8_t, 4>& AVersion) override
    {
        if (!FBox)
            return usbdriver::UsbResultInvalidHandle;
        AVersion = {2, 0, 4, 0};
        return usbdriver::UsbResultOk;
    }
    // The timeout is not used: the box computes its answer during the write, so there is nothing
    // to wait for.
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength,
                           std::uint32_t ATimeoutMs) override
    {
        return FBox ? FBox->WritePipe(APipe, AData, ALength) : usbdriver::UsbResultInvalidHandle;
    }
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength,
                          std::uint32_t ATimeoutMs) override
    {
        if (!FBox) {
            // The length is an in-out value; it is zeroed so that the caller does not take its
            // buffer size for received bytes.
            ALength = 0;
            return usbdriver::UsbResultInvalidHandle;
        }
        return FBox->ReadPipe(APipe, AData, ALength);
    }

private:
    std::shared_ptr<TSimulatedSystemBox> FBox;
};

} // namespace

TSimulatedSystemBox::TSimulatedSystemBox(const QString& ALinkName)
    : FLinkName(ALinkName.isEmpty() ? NextLinkName() : ALinkName),
      FIdentification(QByteArray::fromHex("aaa5555aaabc")), FTemperatures{352, 417}, FNowMs(SteadyNowMs)
{
    // Set in the body and not in the initialiser list: FUpTimeSetAt is declared before FNowMs, so
    // its initialiser would run before the clock function exists.
    FUpTimeSetAt = FNowMs();
    // A plausible box: valid calibration (scale 1.0, no offset) and properties version 4 of an
    // R4 with display, and remote mode "on and off", fan simulation off, ATX mode.
    const std::uint8_t calibration[6] = {0x38, 0, 0x10, 0x27, 0, 0};
    std::memcpy(FMemory.data(), calibration, sizeof(calibration));
    const std::uint8_t properties[16] = {0x39, 4, 1, 9, 0x01, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    // The record fills 0x0A to 0x19. Bytes not written here stay 0, because FMemory is
    // value-initialised.
    std::memcpy(FMemory.data() + 0x0A, properties, sizeof(properties));
    FMemory[0xF5] = 2;
    FMemory[0xF8] = 0;
    FMemory[0xF9] = 1;
}

std::uint32_t TSimulatedSystemBox::PlugInto(TSimulatedUsbDriver& ADriver, std::uint32_t AParentDevInst)
{
    TSimulatedNodeSpec spec;
    spec.LinkName = FLinkName;
    spec.FriendlyName = QStringLiteral("Marokin System Device");
    spec.DeviceDescription = QStringLiteral("Marokin System Device");
    spec.ParentDevInst = AParentDevInst;
    // The node keeps the box alive, as long as it is registered, like the hardware behind it.
    std::shared_ptr<TSimulatedSystemBox> self = shared_from_this();
    spec.Opener = [self]() { return self->Open(); };
    // The node is added as present, so the arrival notice is delivered before this call returns.
    return ADriver.AddNode(spec, true);
}

std::unique_ptr<usbdriver::IUsbDevice> TSimulatedSystemBox::Open()
{
    // shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the box.
    return std::make_unique<TSimulatedSystemBoxHandle>(shared_from_this());
}

void TSimulatedSystemBox::SetFirmware(std::uint8_t AMajor, std::uint8_t AMinor)
{
    std::lock_guard<std::mutex> guard(FLock);
    FFWMajor = AMajor;
    FFWMinor = AMinor;
}

void TSimulatedSystemBox::SetArchitecture(std::uint8_t AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FArchitecture = AValue;
}

void TSimulatedSystemBox::SetSerial(std::int64_t AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSerial = AValue;
}

std::int64_t TSimulatedSystemBox::Serial() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FSerial;
}

void TSimulatedSystemBox::SetHWVersion(std::uint32_t AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FHWVersion = AValue;
}

std::uint32_t TSimulatedSystemBox::HWVersion() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FHWVersion;
}

void TSimulatedSystemBox::SetIdentification(const QByteArray& AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FIdentification = AValue;
}

void TSimulatedSystemBox::SetMemory(std::uint8_t AAddress, const QByteArray& AData)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Bytes that would run past the end of the memory are dropped: four bytes written at 0xFE
    // store only the first two.
    for (int i = 0; i < AData.size() && std::size_t(AAddress) + std::size_t(i) < MemorySize; ++i)
        FMemory[std::size_t(AAddress) + std::size_t(i)] = std::uint8_t(AData[i]);
}

QByteArray TSimulatedSystemBox::Memory(std::uint8_t AAddress, int ALength) const
{
    std::lock_guard<std::mutex> guard(FLock);
    // Cut to what is left behind AAddress: 10 bytes asked for at 0xFE give 2. A negative ALength
    // ends up as an empty result.
    const int length = std::min<int>(ALength, int(MemorySize) - AAddress);
    return QByteArray(reinterpret_cast<const char*>(FMemory.data()) + AAddress, std::max(0, length));
}

void TSimulatedSystemBox::SetTemperatures(const std::vector<std::int16_t>& AValues)
{
    std::lock_guard<std::mutex> guard(FLock);
    FTemperatures = AValues;
}

void TSimulatedSystemBox::SetSupply(bool AValid, std::int16_t ARaw)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSupplyValid = AValid;
    FSupplyRaw = ARaw;
}

void TSimulatedSystemBox::SetUpTime(std::int64_t ASeconds)
{
    std::lock_guard<std::mutex> guard(FLock);
    FUpTimeBase = ASeconds;
    // Base and reference moment must change together, as UpTimeLocked adds the time elapsed since
    // this moment to the base.
    FUpTimeSetAt = FNowMs();
}

// The function passed in is called with FLock held, here and for each up time answer. It must not
// call a box method that takes the lock, as the mutex is not recursive.
void TSimulatedSystemBox::SetTimeSource(std::function<std::int64_t()> ANowMs)
{
    std::lock_guard<std::mutex> guard(FLock);
    FNowMs = ANowMs ? std::move(ANowMs) : std::function<std::int64_t()>(SteadyNowMs);
    // Two clocks need not share a zero point, so the reference is taken anew from the new one. The
    // up time therefore restarts at FUpTimeBase: with a base of 100 and 5 seconds elapsed it goes
    // from 105 back to 100.
    FUpTimeSetAt = FNowMs();
}

void TSimulatedSystemBox::SetSilentCommand(std::uint8_t ACode, bool ASilent)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (ASilent)
        FSilentCommands.insert(ACode);
    else
        FSilentCommands.erase(ACode);
}

void TSimulatedSystemBox::SetSilent(bool ASilent)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSilent = ASilent;
}

std::vector<std::uint8_t> TSimulatedSystemBox::ReceivedCommands() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FReceived;
}

int TSimulatedSystemBox::CommandCount(std::uint8_t ACode) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return int(std::count(FReceived.begin(), FReceived.end(), ACode));
}

// The caller holds FLock. Milliseconds are cut to whole seconds: a base of 3600 with 2500 ms
// elapsed gives 3602.
std::int64_t TSimulatedSystemBox::UpTimeLocked() const
{
    return FUpTimeBase + (FNowMs() - FUpTimeSetAt) / 1000;
}

// The caller holds FLock and passes at least one byte, since the code is read without a size
// check. An empty result tells WritePipe to queue nothing, so the reader sees a timeout.
QByteArray TSimulatedSystemBox::AnswerLocked(const QByteArray& ACommand)
{
    const auto code = std::uint8_t(ACommand[0]);
    // Bytes beyond the packet read as 0, which lets address and length be fetched before the
    // packet size is checked.
    const auto byteAt = [&ACommand](int AIndex) { return AIndex < ACommand.size() ? std::uint8_t(ACommand[AIndex]) : 0; };
    QByteArray answer;
    switch (code) {
    case 0x20:
        answer.append(char(FFWMajor)).append(char(FFWMinor));
        return answer;
    case 0x21:
        if (ACommand.size() < 9)
            return QByteArray();
        FSerial = 0;
        // The shift is done unsigned, so a high last byte can reach the sign bit without a signed
        // overflow.
        for (int i = 0; i < 8; ++i)
            FSerial |= std::int64_t(std::uint64_t(byteAt(1 + i)) << (8 * i));
        // A write command is confirmed by echoing the stored bytes.
        return ACommand.mid(1, 8);
    case 0x23:
        Append(answer, std::uint64_t(FSerial), 8);
        return answer;
    case 0x24:
        if (ACommand.size() < 5)
            return QByteArray();
        FHWVersion = 0;
        for (int i = 0; i < 4; ++i)
            FHWVersion |= std::uint32_t(byteAt(1 + i)) << (8 * i);
        return ACommand.mid(1, 4);
    case 0x26:
        Append(answer, FHWVersion, 4);
        return answer;
    case 0x2A:
        return FIdentification;
    case 0x40:
        answer.append(char(FArchitecture));
        return answer;
    case 0x41:
        // The count comes first, then two bytes for each value. The initial 352 and 417 give 02 60
        // 01 A1 01.
        answer.append(char(FTemperatures.size()));
        for (std::int16_t value : FTemperatures)
            Append(answer, std::uint16_t(value), 2);
        return answer;
    case 0x42:
        answer.append(char(FSupplyValid ? 1 : 0));
        // The raw value is sent even when the flag is 0, so the answer is always three bytes long.
        Append(answer, std::uint16_t(FSupplyRaw), 2);
        return answer;
    case 0x43: {
        const std::int64_t seconds = UpTimeLocked();
        // Hours take two bytes and are capped at 65535, then come minutes and seconds: 3725
        // seconds give 01 00 02 05.
        Append(answer, std::uint16_t(std::min<std::int64_t>(seconds / 3600, 0xFFFF)), 2);
        answer.append(char((seconds / 60) % 60)).append(char(seconds % 60));
        return answer;
    }
    case 0x99: {
        const std::size_t address = byteAt(1);
        const std::size_t length = byteAt(2);
        // The packet must carry all announced bytes and the range must end within the memory: 0x10
        // bytes at 0xF0 end exactly at 256 and pass, 0x11 are refused. Both checks come before the
        // first store, so a refused command changes nothing.
        if (ACommand.size() < 3 + int(length) || address + length > MemorySize)
            return QByteArray();
        for (std::size_t i = 0; i < length; ++i)
            FMemory[address + i] = byteAt(3 + int(i));
        return ACommand.mid(3, int(length));
    }
    case 0x9A: {
        const std::size_t address = byteAt(1);
        const std::size_t length = byteAt(2);
        if (ACommand.size() < 3 || address + length > MemorySize)
            return QByteArray();
        // This constructor copies the bytes, so a later memory write does not alter an answer that
        // is still queued.
        return QByteArray(reinterpret_cast<const char*>(FMemory.data()) + address, int(length));
    }
    default:
        return QByteArray();
    }
}

std::int32_t TSimulatedSystemBox::WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength)
{
    if (APipe != 0 || ALength == 0)
        return usbdriver::UsbResultGenFailure;
    std::lock_guard<std::mutex> guard(FLock);
    const QByteArray command(reinterpret_cast<const char*>(AData), int(ALength));
    const auto code = std::uint8_t(command[0]);
    // Recorded before the silence check, so ReceivedCommands and CommandCount also show commands
    // that got no answer.
    FReceived.push_back(code);
    if (FSilent || FSilentCommands.count(code))
        return usbdriver::UsbResultOk;
    const QByteArray answer = AnswerLocked(command);
    if (!answer.isEmpty())
        FAnswers.push_back(answer);
    return usbdriver::UsbResultOk;
}

std::int32_t TSimulatedSystemBox::ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (APipe != 1 || FAnswers.empty()) {
        ALength = 0;
        // Returned at once, without waiting.
        return usbdriver::UsbResultTimeout;
    }
    // One read consumes one whole answer. If the buffer is smaller, the rest is discarded: an
    // 8-byte answer read into 4 bytes leaves nothing for the next read.
    const QByteArray answer = FAnswers.front();
    FAnswers.pop_front();
    const std::uint32_t count = std::min<std::uint32_t>(ALength, std::uint32_t(answer.size()));
    std::memcpy(AData, answer.constData(), count);
    ALength = count;
    return usbdriver::UsbResultOk;
}

} // namespace velmora::platform::station
