// The simulated calibration test board: its command set per generation, the serial frame
// decoding and encoding, the CAN attachment and the relay, pin and EEPROM state.
#include "platform/station/instruments/SimulatedTestBoard.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

// Simulates a relay and EEPROM test board in three generations, reached by serial bytes or CAN
// frames. Serial input is collected in FRx and cut into frames by ReceiveBytesLocked; CAN frames
// go through Execute; both end in ExecuteLocked, which records the request and changes the state.
// Switch settings are first stored as pending and take effect with IdApplyState. One lock guards
// the state, and the station's command handler is called after it is released.
constexpr std::uint8_t FrameStart = 0x5A;
constexpr std::uint8_t FrameEnd = 0xA5;
// Identifier of first and second generation answers on CAN. Their serial frames leave it out, and
// the third generation uses the Id field as a status instead.
constexpr std::int32_t AnswerId = 0x30;
// One byte address spans 0 to 255, so any address taken from a request falls inside the image.
constexpr int EepromSize = 256;

QByteArray Padded(const QByteArray& AData, int ASize)
{
    // Cuts as well as fills: 10 bytes padded to 8 lose the last two, 3 bytes gain five zeros.
    QByteArray data = AData.left(ASize);
    data.append(QByteArray(ASize - data.size(), '\0'));
    return data;
}

std::uint8_t ByteAt(const QByteArray& AData, int AIndex)
{
    // A request shorter than its command expects reads as zeros instead of running past the end.
    return AIndex < AData.size() ? std::uint8_t(AData.at(AIndex)) : 0;
}

bool Bit(const QByteArray& AData, int AByte, int ABit)
{
    // Bit 0 is the least significant: 0x05 has bits 0 and 2 set. A position outside the data reads
    // as false.
    return AByte >= 0 && AByte < AData.size() && ABit >= 0 && ABit < 8 && ((std::uint8_t(AData.at(AByte)) >> ABit) & 1);
}

} // namespace

TSimulatedTestBoard::TSimulatedTestBoard(int AGeneration)
    : FGeneration(AGeneration == 2 || AGeneration == 3 ? AGeneration : 1), FEeprom(EepromSize, '\0')
{
    // Needs FGeneration, which sets the array sizes. A generation other than 2 or 3 has become 1
    // by now.
    ResetRelays();
    // Identities as the boards leave production: hardware 1.4 (first generation, the later
    // revision), 2.0 and 3.0; a production board's serial number reads with a leading "D".
    switch (FGeneration) {
    case 1: SetIdentity(0x0000D00000100471ull, 0x01040000u, 0x0203); break;
    case 2: SetIdentity(0x0000D00000200562ull, 0x02000100u, 0x0302); break;
    default: SetIdentity(0x0000D00000300653ull, 0x03000001u, 0x0100); break;
    }
}

TSimulatedTestBoard::~TSimulatedTestBoard() = default;

// Takes no lock: it is called from the constructor and from commands that already hold it. EEPROM,
// sync pins and counters are not touched.
void TSimulatedTestBoard::ResetRelays()
{
    const int mainSize = FGeneration == 3 ? 9 : 8;
    const int moduleSize = FGeneration == 3 ? 64 : 4;
    FMain = QByteArray(mainSize, '\0');
    FModule = QByteArray(moduleSize, '\0');
    // The pending state is cleared too, otherwise the next IdApplyState would bring back switches
    // set up before the reset.
    FPendingMain = FMain;
    FPendingModule = FModule;
    FInputsShorted = false;
}

QByteArray TSimulatedTestBoard::VersionBytes() const
{
    QByteArray bytes;
    // Firmware version, high byte first, then the four hardware version bytes from the EEPROM.
    // Firmware 0x0203 on hardware 0x01040000 gives 02 03 01 04 00 00.
    bytes.append(char(FFWVersion >> 8));
    bytes.append(char(FFWVersion & 0xFF));
    bytes.append(FEeprom.left(4));
    return bytes;
}

std::optional<TSimTestBoardAnswer> TSimulatedTestBoard::Execute(std::uint8_t AId, const QByteArray& AData)
{
    std::function<void()> onCommand;
    std::optional<TSimTestBoardAnswer> answer;
    {
        std::lock_guard<std::mutex> guard(FLock);
        answer = ExecuteLocked(AId, AData);
        onCommand = FOnCommand;
    }
    // Runs unlocked so that the handler can read the board through its getters, and before the
    // caller gets the answer to pass on.
    if (onCommand)
        onCommand();
    return answer;
}

void TSimulatedTestBoard::SetOnCommand(std::function<void()> AHandler)
{
    std::lock_guard<std::mutex> guard(FLock);
    FOnCommand = std::move(AHandler);
}

std::optional<TSimTestBoardAnswer> TSimulatedTestBoard::ExecuteLocked(std::uint8_t AId, const QByteArray& AData)
{
    // Recorded before the silence check, so requests to a silent board can still be seen. Unlike a
    // mere loss of the answer, silence also keeps the command from being executed.
    FReceived.push_back({AId, AData});
    if (FSilent)
        return std::nullopt;
    if (FGeneration == 3)
        return ExecuteThird(AId, AData);

    // First and second generation: identifier 0x30 and eight data bytes; commands that only
    // change state echo their request.
    TSimTestBoardAnswer answer;
    answer.Id = AnswerId;
    // The default answer is the request itself, cut or filled to eight bytes; the cases below
    // replace it where there is something to report.
    answer.Data = Padded(AData, 8);
    switch (AId) {
    case IdHwReset:
        ResetRelays();
        answer.Data = Padded(VersionBytes(), 8);
        break;
    case IdGetSerial: answer.Data = FEeprom.mid(4, 8); break;
    case IdGetVersion: answer.Data = Padded(VersionBytes(), 8); break;
    case IdEchoTest: break;
    case IdSyncTest: {
        // Ports 0 and 1 read the three pins; 2 and 3 drive the pins of port 0 and 1. The request
        // 03 01 00 01 sets port 1 to on, off, on and is echoed.
        const int port = ByteAt(AData, 0);
        if (port == 0 || port == 1) {
            const auto& pins = FSyncPins[std::size_t(port)];
            answer.Data = Padded(QByteArray(1, char(port)), 8);
            answer.Data[1] = char(pins[0]);
            answer.Data[2] = char(pins[1]);
            answer.Data[3] = char(pins[2]);
        } else if (port == 2 || port == 3) {
            FSyncPins[std::size_t(port - 2)] = {ByteAt(AData, 1) != 0, ByteAt(AData, 2) != 0, ByteAt(AData, 3) != 0};
            FLastDrivenSyncPort = port - 2;
        }
        break;
    }
    // Nothing switches yet. A request shorter than the switch array clears the rest of it, because
    // the padding is zero.
    case IdSetupSwitchState: FPendingMain = Padded(AData, int(FMain.size())); break;
    case IdSetupModuleState: FPendingModule = Padded(AData, int(FModule.size())); break;
    case IdApplyState:
        // Main and module switches change together, under one lock, so a reader never sees one new
        // and the other old through a half-done apply.
        FMain = FPendingMain;
        FModule = FPendingModule;
        ++FApplyCount;
        break;
    case IdInitCounterTest: ++FCounterTests; break;
    case IdEncoderTest: FEncoderTest = ByteAt(AData, 0) != 0; break;
    case IdCounterSet: FCounterPins = {ByteAt(AData, 0) != 0, ByteAt(AData, 1) != 0, ByteAt(AData, 2) != 0}; break;
    case IdShortInput:
        // Only the second generation shorts its inputs itself.
        if (FGeneration != 2)
            return std::nullopt;
        FInputsShorted = ByteAt(AData, 0) != 0;
        break;
    case IdEepromRead: answer.Data = Padded(FEeprom.mid(ByteAt(AData, 0), 1), 8); break;
    case IdEepromWrite: {
        const int address = ByteAt(AData, 0);
        const std::uint8_t value = ByteAt(AData, 1);
        // At the corrupt address the inverted value is stored, 0x12 as 0xED. The answer still
        // echoes the requested value, so the error shows up only on reading back.
        FEeprom[address] = char(address == FCorruptAddress ? std::uint8_t(~value) : value);
        break;
    }
    // An unknown command gets no answer here, whereas the third generation replies with a status.
    default: return std::nullopt;
    }
    return answer;
}

std::optional<TSimTestBoardAnswer> TSimulatedTestBoard::ExecuteThird(std::uint8_t AId, const QByteArray& AData)
{
    // The third generation does not echo requests: state changes are acknowledged by the status
    // alone, and data has its natural length without padding.
    TSimTestBoardAnswer answer; // status 0, no data
    switch (AId) {
    case IdHwReset: ResetRelays(); break;
    case IdGetSerial: answer.Data = FEeprom.mid(4, 8); break;
    case IdGetVersion: answer.Data = VersionBytes(); break;
    case IdEchoTest: answer.Data = AData; break;
    case IdSetupSwitchState: FPendingMain = Padded(AData, int(FMain.size())); break;
    case IdSetupModuleState: FPendingModule = Padded(AData, int(FModule.size())); break;
    case IdApplyState:
        FMain = FPendingMain;
        FModule = FPendingModule;
        ++FApplyCount;
        break;
    case IdEepromRead: answer.Data = FEeprom.mid(ByteAt(AData, 0), 1); break;
    case IdEepromWrite: {
        const int address = ByteAt(AData, 0);
        const std::uint8_t value = ByteAt(AData, 1);
        FEeprom[address] = char(address == FCorruptAddress ? std::uint8_t(~value) : value);
        break;
    }
    default: answer.Id = StatusUnknownCommand; break;
    }
    return answer;
}

QByteArray TSimulatedTestBoard::FrameAnswer(std::uint8_t AId, const TSimTestBoardAnswer& AAnswer) const
{
    QByteArray frame;
    frame.append(char(FrameStart));
    if (FGeneration == 3) {
        // The length travels in one byte, so longer data is cut to 255. Two data bytes give a
        // frame of seven: start, 2, command, status, the data and end.
        const QByteArray data = AAnswer.Data.left(255);
        frame.append(char(data.size()));
        frame.append(char(AId));
        frame.append(char(AAnswer.Id));
        frame.append(data);
    } else {
        // Ten bytes in all, one fewer than a request, because the answer carries no command
        // identifier.
        frame.append(Padded(AAnswer.Data, 8));
    }
    frame.append(char(FrameEnd));
    return frame;
}

QByteArray TSimulatedTestBoard::ReceiveBytes(const QByteArray& ABytes)
{
    std::function<void()> onCommand;
    QByteArray out;
    {
        std::lock_guard<std::mutex> guard(FLock);
        out = ReceiveBytesLocked(ABytes);
        // The handler is called once per received chunk, also when the chunk completes no frame or
        // completes several.
        onCommand = FOnCommand;
    }
    if (onCommand)
        onCommand();
    return out;
}

QByteArray TSimulatedTestBoard::ReceiveBytesLocked(const QByteArray& ABytes)
{
    // Input may arrive in pieces; an incomplete frame stays in FRx until later bytes complete it.
    FRx.append(ABytes);
    QByteArray out;
    for (;;) {
        const qsizetype start = FRx.indexOf(char(FrameStart));
        // Without a start byte nothing here can begin a frame, so the bytes are dropped as noise.
        if (start < 0) {
            FRx.clear();
            break;
        }
        FRx.remove(0, start);
        // Version 1: 0x5A, id, 8 bytes, 0xA5. Version 2: 0x5A, n, id, n bytes, 0xA5.
        const int size = FGeneration == 3 ? (FRx.size() >= 2 ? std::uint8_t(FRx.at(1)) + 4 : -1) : 11;
        // Waits for more input. A size of -1 means the length byte itself has not arrived; with
        // it, n = 2 makes a frame of 6 bytes.
        if (size < 0 || FRx.size() < size)
            break;
        if (std::uint8_t(FRx.at(size - 1)) != FrameEnd) {
            // Drops just the false start byte, not the supposed frame, since the real start may
            // lie among the bytes behind it. Removing one byte per round also makes the loop end.
            FRx.remove(0, 1);
            continue;
        }
        const QByteArray frame = FRx.left(size);
        FRx.remove(0, size);
        const std::uint8_t id = std::uint8_t(frame.at(FGeneration == 3 ? 2 : 1));
        const QByteArray data = FGeneration == 3 ? frame.mid(3, size - 4) : frame.mid(2, 8);
        // ExecuteLocked, not Execute, because the lock is already held. Several frames in one
        // chunk are answered in order in a single reply.
        if (const std::optional<TSimTestBoardAnswer> answer = ExecuteLocked(id, data))
            out.append(FrameAnswer(id, *answer));
    }
    return out;
}

TInstrumentAnswerFunction TSimulatedTestBoard::AnswerFunction()
{
    return [this](const QByteArray& AReceived) { return ReplyNow(ReceiveBytes(AReceived)); };
}

void TSimulatedTestBoard::AttachTo(TSimulatedCANPort& APort)
{
    // The lambda keeps a plain pointer to the board, so the port must be detached before the board
    // is destroyed.
    APort.SetPeer([this](TSimulatedCANPort& APeerPort, const TSimCANFrame& AFrame) {
        // The length is clamped before the copy because the frame's array is what gets read; a
        // length outside 0 to 8 would run past its data.
        const QByteArray request(reinterpret_cast<const char*>(AFrame.Data.data()), std::clamp(AFrame.Length, 0, 8));
        const std::optional<TSimTestBoardAnswer> answer = Execute(std::uint8_t(AFrame.ArbId), request);
        if (!answer)
            return;
        std::array<std::uint8_t, 8> data{};
        const QByteArray bytes = Padded(answer->Data, 8);
        for (int k = 0; k < 8; ++k)
            data[std::size_t(k)] = std::uint8_t(bytes.at(k));
        // The lock is free again here, so the port's delivery may lead back into the board.
        APeerPort.Deliver(answer->Id, data, 8);
    });
}

void TSimulatedTestBoard::Detach(TSimulatedCANPort& APort) { APort.SetPeer(nullptr); }

void TSimulatedTestBoard::AttachCanLineTo(TSimulatedCANPort& APort)
{
    // Makes the board a plain node that answers the echo test. Frames with another identifier are
    // dropped before Execute and therefore do not appear in the received list.
    APort.SetBusNode([this](TSimulatedCANPort& APeerPort, const TSimCANFrame& AFrame) {
        if (AFrame.ArbId != IdEchoTest)
            return;
        const QByteArray request(reinterpret_cast<const char*>(AFrame.Data.data()), std::clamp(AFrame.Length, 0, 8));
        const std::optional<TSimTestBoardAnswer> answer = Execute(IdEchoTest, request);
        if (!answer)
            return;
        std::array<std::uint8_t, 8> data{};
        const QByteArray bytes = Padded(answer->Data, 8);
        for (int k = 0; k < 8; ++k)
            data[std::size_t(k)] = std::uint8_t(bytes.at(k));
        APeerPort.Deliver(answer->Id, data, 8);
    });
}

void TSimulatedTestBoard::DetachCanLine(TSimulatedCANPort& APort) { APort.SetBusNode(nullptr); }

QByteArray TSimulatedTestBoard::MainSwitches() const
{
    std::lock_guard<std::mutex> guard(FLock);
    // Returns the applied state; what has been set up but not applied is in PendingMainSwitches.
    return FMain;
}

QByteArray TSimulatedTestBoard::ModuleSwitches() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FModule;
}

bool TSimulatedTestBoard::MainSwitch(int AByte, int ABit) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return Bit(FMain, AByte, ABit);
}

bool TSimulatedTestBoard::ModuleSwitch(int AByte, int ABit) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return Bit(FModule, AByte, ABit);
}

QByteArray TSimulatedTestBoard::PendingMainSwitches() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FPendingMain;
}

QByteArray TSimulatedTestBoard::PendingModuleSwitches() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FPendingModule;
}

int TSimulatedTestBoard::ApplyCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FApplyCount;
}

bool TSimulatedTestBoard::InputsShorted() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FInputsShorted;
}

std::array<bool, 3> TSimulatedTestBoard::CounterPins() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCounterPins;
}

bool TSimulatedTestBoard::EncoderTestEnabled() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEncoderTest;
}

int TSimulatedTestBoard::CounterTestCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCounterTests;
}

std::array<bool, 3> TSimulatedTestBoard::SyncPins(int APort) const
{
    std::lock_guard<std::mutex> guard(FLock);
    // A port other than 0 or 1 reads as three low pins.
    return APort == 0 || APort == 1 ? FSyncPins[std::size_t(APort)] : std::array<bool, 3>{};
}

void TSimulatedTestBoard::SetSyncPins(int APort, bool AReset, bool AClock, bool ATrigger)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Sets the levels from outside the board, so FLastDrivenSyncPort, which records ports driven
    // by command, does not change.
    if (APort == 0 || APort == 1)
        FSyncPins[std::size_t(APort)] = {AReset, AClock, ATrigger};
}

int TSimulatedTestBoard::LastDrivenSyncPort() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLastDrivenSyncPort;
}

QByteArray TSimulatedTestBoard::Eeprom() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEeprom;
}

// Writes the first 12 EEPROM bytes, where the version and serial commands read them. An EEPROM
// write by command can thus change both, while the firmware version is kept apart.
void TSimulatedTestBoard::SetIdentity(std::uint64_t ASerialNumber, std::uint32_t AHWVersion, std::uint16_t AFWVersion)
{
    std::lock_guard<std::mutex> guard(FLock);
    for (int k = 0; k < 4; ++k)
        FEeprom[k] = char(std::uint8_t(AHWVersion >> (8 * (3 - k))));
    for (int k = 0; k < 8; ++k)
        FEeprom[4 + k] = char(std::uint8_t(ASerialNumber >> (8 * k)));
    FFWVersion = AFWVersion;
}

std::vector<TSimTestBoardRequest> TSimulatedTestBoard::ReceivedCommands() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FReceived;
}

void TSimulatedTestBoard::ClearReceivedCommands()
{
    std::lock_guard<std::mutex> guard(FLock);
    FReceived.clear();
}

void TSimulatedTestBoard::SetSilent(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSilent = AValue;
}

void TSimulatedTestBoard::SetCorruptEepromAddress(int AAddress)
{
    std::lock_guard<std::mutex> guard(FLock);
    // An address outside 0 to 255 matches no write and so corrupts nothing.
    FCorruptAddress = AAddress;
}

} // namespace velmora::platform::station
