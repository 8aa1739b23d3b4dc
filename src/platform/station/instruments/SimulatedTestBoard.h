// The station's calibration test board: a relay matrix that takes the switch and module state,
// switches its relays on the apply command and answers the board's command set of each
// generation. The first generation sits on a CAN port of the simulated DAQ application (answer
// identifier 0x30, eight data bytes); the second speaks serial frame version 1 and the third serial
// frame version 2 on a byte-framed pseudo-terminal endpoint. The relays that are switched, the
// counter, sync and short-input lines and the EEPROM stay readable by the rest of the station.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

// One command as the board received it: the wire id and the request bytes.
struct TSimTestBoardRequest {
    std::uint8_t Id = 0;
    QByteArray Data;
};

// An answer: the identifier (first two generations 0x30, third a status) and the data bytes.
struct TSimTestBoardAnswer {
    std::int32_t Id = 0;
    QByteArray Data;
};

// Threads: the endpoint's thread and the CAN sender call in; every call takes the board's lock.
class TSimulatedTestBoard {
public:
    // AGeneration 1, 2 or 3 (anything else counts as 1).
    explicit TSimulatedTestBoard(int AGeneration);
    ~TSimulatedTestBoard();
    TSimulatedTestBoard(const TSimulatedTestBoard&) = delete;
    TSimulatedTestBoard& operator=(const TSimulatedTestBoard&) = delete;

    int Generation() const { return FGeneration; }

    // --- the wire
    // Carries out one command; nothing when the board does not answer it.
    std::optional<TSimTestBoardAnswer> Execute(std::uint8_t AId, const QByteArray& AData);
    // Serial bytes in (any piece of the stream), the answer frames out: frame version 1 for the
    // second generation, version 2 for the third. Bytes that start no frame are skipped.
    QByteArray ReceiveBytes(const QByteArray& ABytes);
    // ReceiveBytes as the answer function of a byte-framed endpoint (the board must outlive it).
    TInstrumentAnswerFunction AnswerFunction();
    // Answers the frames sent on APort (identifier 0x30, eight bytes) until Detach; the board must
    // outlive the attachment.
    void AttachTo(TSimulatedCANPort& APort);
    static void Detach(TSimulatedCANPort& APort);
    // A board commanded over its serial line has its CAN line on APort's bus as well: it answers
    // the echo command sent there (the CAN connection check of the device under test) and nothing
    // else, until DetachCanLine; the board must outlive the attachment.
    void AttachCanLineTo(TSimulatedCANPort& APort);
    static void DetachCanLine(TSimulatedCANPort& APort);

    // --- the station side
    // The relay state switched by the last apply command (main and module bytes as sent).
    QByteArray MainSwitches() const;
    QByteArray ModuleSwitches() const;
    // Whether relay bit ABit of byte AByte is switched; false outside the buffer.
    bool MainSwitch(int AByte, int ABit) const;
    bool ModuleSwitch(int AByte, int ABit) const;
    // The state received but not yet applied.
    QByteArray PendingMainSwitches() const;
    QByteArray PendingModuleSwitches() const;
    int ApplyCount() const;
    // The board's own short of all inputs (second generation).
    bool InputsShorted() const;
    // Counter pins A, B and Z as last set.
    std::array<bool, 3> CounterPins() const;
    bool EncoderTestEnabled() const;
    int CounterTestCount() const;
    // Sync port 0 or 1: reset, clock and trigger pin.
    std::array<bool, 3> SyncPins(int APort) const;
    void SetSyncPins(int APort, bool AReset, bool AClock, bool ATrigger);
    // The port the board's own command drove last (it drives one at a time); -1 before any.
    int LastDrivenSyncPort() const;
    // The EEPROM (256 bytes): hardware version at 0 to 3 (most significant first), serial number at
    // 4 to 11 (least significant first).
    QByteArray Eeprom() const;
    void SetIdentity(std::uint64_t ASerialNumber, std::uint32_t AHWVersion, std::uint16_t AFWVersion);
    std::vector<TSimTestBoardRequest> ReceivedCommands() const;
    void ClearReceivedCommands();
    // Called after every command the board carried out, outside its lock (AHandler may read the
    // board), so that the station follows relays and lines.
    void SetOnCommand(std::function<void()> AHandler);

    // --- faults
    // Answers nothing (a board that is switched off or not wired).
    void SetSilent(bool AValue);
    // Writes to AAddress store the complement of the value (-1: none), so a read-back differs.
    void SetCorruptEepromAddress(int AAddress);

    // Wire ids of the command set.
    static constexpr std::uint8_t IdHwReset = 0x01;
    static constexpr std::uint8_t IdGetSerial = 0x02;
    static constexpr std::uint8_t IdGetVersion = 0x03;
    static constexpr std::uint8_t IdEchoTest = 0x10;
    static constexpr std::uint8_t IdSyncTest = 0x13;
    static constexpr std::uint8_t IdSetupSwitchState = 0x14;
    static constexpr std::uint8_t IdSetupModuleState = 0x15;
    static constexpr std::uint8_t IdApplyState = 0x22;
    static constexpr std::uint8_t IdInitCounterTest = 0x23;
    static constexpr std::uint8_t IdEncoderTest = 0x24;
    static constexpr std::uint8_t IdCounterSet = 0x25;
    static constexpr std::uint8_t IdShortInput = 0x26;
    static constexpr std::uint8_t IdEepromRead = 0xA9;
    static constexpr std::uint8_t IdEepromWrite = 0xAA;
    // Status of the third generation for a command it does not have.
    static constexpr std::int32_t StatusUnknownCommand = 1;

private:
    std::optional<TSimTestBoardAnswer> ExecuteLocked(std::uint8_t AId, const QByteArray& AData);
    QByteArray ReceiveBytesLocked(const QByteArray& ABytes);
    std::optional<TSimTestBoardAnswer> ExecuteThird(std::uint8_t AId, const QByteArray& AData);
    QByteArray VersionBytes() const;
    QByteArray FrameAnswer(std::uint8_t AId, const TSimTestBoardAnswer& AAnswer) const;
    void ResetRelays();

    mutable std::mutex FLock;
    std::function<void()> FOnCommand;
    int FGeneration;
    QByteArray FRx;
    QByteArray FMain;
    QByteArray FModule;
    QByteArray FPendingMain;
    QByteArray FPendingModule;
    int FApplyCount = 0;
    bool FInputsShorted = false;
    std::array<bool, 3> FCounterPins{};
    bool FEncoderTest = false;
    int FCounterTests = 0;
    std::array<std::array<bool, 3>, 2> FSyncPins{};
    int FLastDrivenSyncPort = -1;
    QByteArray FEeprom;
    std::uint16_t FFWVersion = 0;
    std::vector<TSimTestBoardRequest> FReceived;
    bool FSilent = false;
    int FCorruptAddress = -1;
};

} // namespace velmora::platform::station
