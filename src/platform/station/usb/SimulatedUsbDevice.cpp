// The simulated USB measuring device behind the driver seam.
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <algorithm>
#include <cstring>

namespace velmora::platform::station {

namespace {

// Carries requests from any number of handles to one shared device. A command written to pipe 0 is
// logged, checked against the fault table and handed to the bridge chip, whose answer is queued
// until a read on pipe 1 fetches it. Write, read and version requests fail while the device is
// detached; detaching drops pending answers, and attaching again restarts the chip. The log, the
// answer queue and the attached flag are guarded by the device lock, while each handle guards its
// own open flag.
constexpr std::size_t UsbReceivedLimit = 4096;
// Bounds the answers nobody reads: when a 17th is queued, the oldest is dropped.
constexpr std::size_t PendingAnswerLimit = 16;

// A handle opened on a simulated device; keeps the device alive.
class TSimulatedUsbHandle final : public usbdriver::IUsbDevice {
public:
    explicit TSimulatedUsbHandle(std::shared_ptr<TSimulatedUsbDevice> ADevice) : FDevice(std::move(ADevice)) {}

    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FOpen;
    }
    // Closes this handle only; other handles on the same device stay usable. It does not wait for
    // a request that has already passed its open check.
    void Close() override
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = false;
    }
    std::int32_t GetDriverVersion(std::array<std::uint8_t, 4>& AVersion) override
    {
        // IsOpen releases the handle lock before the device is called, so the handle lock and the
        // device lock are not held together.
        if (!IsOpen())
            return usbdriver::UsbResultInvalidHandle;
        return FDevice->GetDriverVersion(AVersion);
    }
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength,
                           std::uint32_t ATimeoutMs) override
    {
        if (!IsOpen())
            return usbdriver::UsbResultInvalidHandle;
        return FDevice->WritePipe(APipe, AData, ALength);
    }
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength,
                          std::uint32_t ATimeoutMs) override
    {
        if (!IsOpen()) {
            ALength = 0;
            return usbdriver::UsbResultInvalidHandle;
        }
        return FDevice->ReadPipe(APipe, AData, ALength);
    }

private:
    // Kept after Close, so a request still running on another thread has a device to work on until
    // the handle is destroyed.
    std::shared_ptr<TSimulatedUsbDevice> FDevice;
    mutable std::mutex FLock;
    bool FOpen = true;
};

} // namespace

// The chip stores a pointer to FFaults, so FFaults must stay declared before FBridgeChip: it is
// then constructed first and destroyed last.
TSimulatedUsbDevice::TSimulatedUsbDevice(const QString& ALinkName) : FLinkName(ALinkName), FBridgeChip(&FFaults) {}

void TSimulatedUsbDevice::SetDriverVersion(std::int16_t AMajor, std::int16_t AMinor)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDriverMajor = AMajor;
    FDriverMinor = AMinor;
}

bool TSimulatedUsbDevice::Attached() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FAttached;
}

void TSimulatedUsbDevice::SetAttached(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Only the step from detached to attached restarts the chip; setting true again leaves its
    // state alone.
    if (AValue && !FAttached)
        FBridgeChip.Restart();
    if (!AValue)
        FAnswers.clear();
    FAttached = AValue;
}

std::unique_ptr<usbdriver::IUsbDevice> TSimulatedUsbDevice::Open()
{
    return std::make_unique<TSimulatedUsbHandle>(shared_from_this());
}

std::vector<QByteArray> TSimulatedUsbDevice::ReceivedPackets() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return std::vector<QByteArray>(FReceived.begin(), FReceived.end());
}

void TSimulatedUsbDevice::ClearReceivedPackets()
{
    std::lock_guard<std::mutex> lock(FLock);
    FReceived.clear();
}

std::int32_t TSimulatedUsbDevice::GetDriverVersion(std::array<std::uint8_t, 4>& AVersion)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FAttached)
        return usbdriver::UsbResultDeviceNotConnected;
    // Each number is split low byte first, so the initial 2 and 4 are reported as 02 00 04 00. The
    // unsigned type makes the shift work on the plain bits of a negative number.
    const auto major = static_cast<std::uint16_t>(FDriverMajor);
    const auto minor = static_cast<std::uint16_t>(FDriverMinor);
    AVersion = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(major >> 8),
                static_cast<std::uint8_t>(minor), static_cast<std::uint8_t>(minor >> 8)};
    return usbdriver::UsbResultOk;
}

std::int32_t TSimulatedUsbDevice::WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FAttached)
        return usbdriver::UsbResultDeviceNotConnected;
    // Checked before the length and the log, so these writes succeed even when empty, are not
    // recorded and use up no fault.
    if (APipe == 5)
        return usbdriver::UsbResultOk; // the output data stream: taken and played out
    if (APipe != 0 || ALength == 0)
        return usbdriver::UsbResultGenFailure;
    const QByteArray packet(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ALength));
    // Logged before the faults are looked up, so packets that then fail or stay unanswered are
    // listed as well.
    FReceived.push_back(packet);
    if (FReceived.size() > UsbReceivedLimit)
        FReceived.pop_front();

    // Faults that concern the exchange itself may name an FPGA command: the code of an I2C write
    // to the FPGA is the first big-endian word of its frame.
    const std::int32_t opcode = AData[0];
    std::int32_t fpgaCode = -1;
    // The length test comes first because the code ends at byte 6. Bytes 3 to 6 of 00 00 01 02
    // give 0x102; for other packets the code stays -1.
    if (opcode == 0xAD && ALength >= 7 && AData[1] == TSimulatedBridgeChip::FpgaAddress)
        fpgaCode = static_cast<std::int32_t>((std::uint32_t(AData[3]) << 24) | (std::uint32_t(AData[4]) << 16)
                                             | (std::uint32_t(AData[5]) << 8) | AData[6]);
    // This fault and the next one return before the chip sees the packet, so the command has no
    // effect on the chip. A value of 0 selects the general failure code.
    if (const auto error = FFaults.Take(sfTransportError, opcode, fpgaCode))
        return error->Value != 0 ? error->Value : usbdriver::UsbResultGenFailure;
    if (FFaults.Take(sfNoAnswer, opcode, fpgaCode))
        return usbdriver::UsbResultOk;

    const TFx2Packet answer = FBridgeChip.HandlePacket(AData, ALength);
    qsizetype answerLength = static_cast<qsizetype>(answer.size());
    // The chip has already carried out the command; only its answer is cut. The value can shorten
    // but not lengthen it: with the default of 32, a 64-byte answer shrinks to 32 and a 20-byte
    // one stays as it is. A negative value gives an empty answer, which is still queued and read
    // as a success with 0 bytes.
    if (const auto wrong = FFaults.Take(sfWrongLength, opcode, fpgaCode))
        answerLength = std::clamp<qsizetype>(wrong->Value != 0 ? wrong->Value : 32, 0, answerLength);
    FAnswers.emplace_back(reinterpret_cast<const char*>(answer.data()), answerLength);
    if (FAnswers.size() > PendingAnswerLimit)
        FAnswers.pop_front();
    return usbdriver::UsbResultOk;
}

std::int32_t TSimulatedUsbDevice::ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FAttached) {
        ALength = 0;
        return usbdriver::UsbResultDeviceNotConnected;
    }
    if (APipe < 1 || APipe > 4) {
        ALength = 0;
        return usbdriver::UsbResultGenFailure;
    }
    // The data streams (pipes 2-4) carry nothing until an acquisition model feeds them.
    if (APipe != 1 || FAnswers.empty()) {
        ALength = 0;
        return usbdriver::UsbResultTimeout;
    }
    // Each read takes one complete answer off the queue; bytes that do not fit into the caller's
    // buffer are lost.
    const QByteArray answer = FAnswers.front();
    FAnswers.pop_front();
    const std::uint32_t n = std::min<std::uint32_t>(ALength, static_cast<std::uint32_t>(answer.size()));
    std::memcpy(AData, answer.constData(), n);
    ALength = n;
    return usbdriver::UsbResultOk;
}

} // namespace velmora::platform::station
