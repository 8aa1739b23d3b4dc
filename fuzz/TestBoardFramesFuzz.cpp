// Fuzz target testboard_frames: the answers of the calibration test board of every generation.
// The first byte chooses: a serial frame of version 1 (second generation) or version 2 (third
// generation), which parse only when whole and then hold exactly the bytes of the frame; the CAN
// frames of the first generation, fed to the board's operations through a scripted CAN port of
// the device under test (the second and third generations' CAN echo test as well); and a state
// register image of either layout, which loads and saves back to the same bytes.
#include "FuzzSupport.h"

#include "core/runtime/Clock.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardDeviceCanPortInterfaceUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"

#include <deque>
#include <memory>

namespace testboardframesfuzz {
namespace {

using namespace velmora::instruments;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;
namespace daqapp = velmora::platform::daqapp;

// An input byte modulo the 14 entries picks the command: 30 gives index 2, tbcGetVersion.
// Inserting or reordering entries changes which command a saved input stands for.
constexpr TTestBoardCommandType KCommands[] = {tbcHwReset,    tbcGetSerial,        tbcGetVersion,      tbcEchoTest,
                                              tbcSyncTest,   tbcSetupSwitchState, tbcSetupModuleState, tbcApplyState,
                                              tbcInitCounterTest, tbcEncoderTest, tbcCounterSet,      tbcShortInput,
                                              tbcEepromRead, tbcEepromWrite};

// Checks the parser in both directions, then uses the same bytes to build a request and checks its
// layout.
void CheckFrameV1(TFuzzInput& AInput)
{
    const QByteArray answer = AInput.Rest();
    if (const std::optional<QByteArray> data = testboardframes::ParseSerialFrameV1(answer)) {
        VELMORA_FUZZ_CHECK(data->size() == 8);
        // Start byte, the eight data bytes and end byte must give back the whole answer, so the
        // parser may neither skip nor alter a byte.
        VELMORA_FUZZ_CHECK(QByteArray(1, char(TestBoardFrameStart)) + *data + QByteArray(1, char(TestBoardFrameEnd)) == answer);
    } else {
        // A refusal must have a reason: wrong size, wrong first byte or wrong last byte. The size
        // is tested first, so front() and back() are not reached for an empty answer.
        VELMORA_FUZZ_CHECK(answer.size() != SerialFrameV1AnswerSize || std::uint8_t(answer.front()) != TestBoardFrameStart ||
                           std::uint8_t(answer.back()) != TestBoardFrameEnd);
    }
    // A request carries the command's id and its first eight bytes.
    TTestBoardCommand command;
    // An empty answer has no first byte to read, so it falls back to the first command.
    command.SetCommand(KCommands[answer.isEmpty() ? 0 : std::uint8_t(answer.at(0)) % std::size(KCommands)]);
    // Up to 12 bytes are handed over although the frame carries eight, so the cut to eight is
    // exercised as well as the padding.
    command.SetCommandData(answer.left(12));
    const QByteArray request = testboardframes::BuildSerialFrameV1(command);
    VELMORA_FUZZ_CHECK(request.size() == SerialFrameV1RequestSize);
    VELMORA_FUZZ_CHECK(std::uint8_t(request.at(1)) == TTestBoardCommand::GetCommandTypeToId(command.Command()));
    // The data starts at index 2, after the start byte and the id. Three data bytes, for example,
    // must be followed by five zeros.
    VELMORA_FUZZ_CHECK(request.mid(2, 8) == command.CommandData().left(8).leftJustified(8, '\0'));
}

// The first byte plays the id of the request that was sent, and the rest is the answer to it.
// Later the same bytes serve as id selector and data of a request.
void CheckFrameV2(TFuzzInput& AInput)
{
    const std::uint8_t sentId = AInput.Byte();
    const QByteArray answer = AInput.Rest();
    if (const auto parsed = testboardframes::ParseSerialFrameV2(answer, sentId)) {
        QByteArray rebuilt;
        rebuilt.append(char(TestBoardFrameStart));
        rebuilt.append(char(parsed->Data.size()));
        // The sent id is used here, not one taken from the answer, so an answer that carries a
        // different id must not parse.
        rebuilt.append(char(sentId));
        rebuilt.append(char(parsed->Status));
        rebuilt.append(parsed->Data);
        rebuilt.append(char(TestBoardFrameEnd));
        VELMORA_FUZZ_CHECK_MSG(rebuilt == answer, Visible(answer));
    }
    TTestBoardCommand command;
    command.SetCommand(KCommands[sentId % std::size(KCommands)]);
    command.SetCommandData(answer);
    const QByteArray request = testboardframes::BuildSerialFrameV2(command);
    // The length field is one byte, so at most 255 data bytes are sent. With 300 bytes given, sent
    // is 255 and the request is 259 bytes long: three bytes before the data and one after.
    const qsizetype sent = std::min<qsizetype>(answer.size(), 255);
    VELMORA_FUZZ_CHECK(request.size() == sent + 4 && std::uint8_t(request.at(1)) == sent);
    VELMORA_FUZZ_CHECK(request.mid(3, sent) == answer.left(sent));
}

// The CAN port of the device under test: each frame sent is answered by the next group of frames
// of the input (none, one or two; a byte identifier and eight data bytes each).
class TScriptedCanPort : public daqapp::ICANPort {
public:
    explicit TScriptedCanPort(TFuzzInput& AInput) : FInput(AInput) {}
    void SetCaptured(bool) override {}
    void SetTransmitEnabled(bool) override {}
    void SetBaudRate(std::int32_t) override {}
    std::int32_t BaudRate() const override { return 500000; }
    bool ListenOnly() override { return FListenOnly; }
    void SetListenOnly(bool AValue) override { FListenOnly = AValue; }
    void BeginRead() override {}
    void EndRead() override {}
    std::int32_t ReceivedCount() override { return static_cast<std::int32_t>(FReceived.size()); }
    // Hands out the oldest queued frame, low half first: data 0x1122334455667788 gives ALow
    // 0x55667788 and AHigh 0x11223344. With an empty queue it returns false and leaves the outputs
    // untouched.
    bool ReadMessage(double& ATimestamp, std::int32_t& AArbId, std::uint32_t& ALow, std::uint32_t& AHigh) override
    {
        if (FReceived.empty())
            return false;
        const TFrame frame = FReceived.front();
        FReceived.pop_front();
        ATimestamp = 1.5;
        AArbId = frame.Id;
        ALow = static_cast<std::uint32_t>(frame.Data);
        AHigh = static_cast<std::uint32_t>(frame.Data >> 32);
        return true;
    }
    // The frame sent is not looked at beyond its length. One input byte modulo 3 says how many
    // answer frames follow, and true is returned even when there are none, so the board also meets
    // silence.
    bool SendMessage(std::int32_t, std::int32_t, std::uint64_t, std::int32_t ALength) override
    {
        VELMORA_FUZZ_CHECK(ALength >= 0 && ALength <= 255);
        const int count = FInput.Byte() % 3;
        // The braces fix the order of evaluation from left to right, so the identifier byte is
        // taken from the input before the eight data bytes.
        for (int i = 0; i < count; ++i)
            FReceived.push_back({FInput.Byte(), FInput.Raw<std::uint64_t>()});
        return true;
    }

private:
    struct TFrame {
        std::int32_t Id;
        std::uint64_t Data;
    };
    // A reference to the caller's input, which must outlive the port. The operations under test
    // take their arguments from the same input, so answers and arguments share one stream.
    TFuzzInput& FInput;
    std::deque<TFrame> FReceived;
    bool FListenOnly = true;
};

// Has to run before the board uses its CAN interface. The handler holds its own shared pointer, so
// the port lives as long as the handler does.
void UseScriptedPort(TCommonTestBoard& ABoard, const std::shared_ptr<TScriptedCanPort>& APort)
{
    auto* can = dynamic_cast<TTestBoardDeviceCanPortInterface*>(&ABoard.Interface());
    // The pointer form of dynamic_cast gives null for another interface type, and this check
    // catches that before the pointer is used.
    VELMORA_FUZZ_CHECK(can != nullptr);
    can->SetOnGetCanPortEvent([APort](std::int32_t) -> daqapp::ICANPortPtr { return APort; });
}

// Without valid information both texts must be empty. Otherwise the serial number is the data in
// upper-case hexadecimal, so 6699 reads "1A2B", and for 0 either "0" or an empty text is accepted.
void CheckIdentity(const TDuvEziTestBoard& ABoard)
{
    if (!ABoard.InfoValid()) {
        VELMORA_FUZZ_CHECK(ABoard.SerialNumber().isEmpty() && ABoard.HWVersion().isEmpty());
        return;
    }
    const QString serial = ABoard.SerialNumberData() == 0 ? QStringLiteral("0")
                                                          : QString::number(ABoard.SerialNumberData(), 16).toUpper();
    VELMORA_FUZZ_CHECK_MSG(ABoard.SerialNumber() == serial || (ABoard.SerialNumberData() == 0 && ABoard.SerialNumber().isEmpty()),
                           ABoard.SerialNumber());
}

// Runs the operations in a fixed order on one port. Each argument byte and each scripted answer
// moves the shared input on, so adding or moving a call changes what the later bytes of a saved
// input mean.
void CheckCanBoard(TFuzzInput& AInput)
{
    auto port = std::make_shared<TScriptedCanPort>(AInput);
    TDuvEziV1 board;
    UseScriptedPort(board, port);
    // If the connection fails the input ends here, and the echo tests of the later generations are
    // not run either.
    if (!board.Connect())
        return;
    board.ReadInfo();
    CheckIdentity(board);
    board.EchoTest();
    board.PerformCanEchoTest();
    std::uint8_t value = 0;
    board.ReadEepromByte(AInput.Byte(), value);
    bool clock = false;
    bool trigger = false;
    bool reset = false;
    board.GetSyncPinState(AInput.Byte() % 4, clock, trigger, reset);
    board.PerformCounterTest();
    // The modulo keeps the value below TestBoardModeCount before the cast, as the other modulos
    // here bound their arguments.
    board.SetMode(static_cast<TTestBoardMode>(AInput.Byte() % TestBoardModeCount));
    board.EnableChannel(AInput.Byte() % 20);
    board.ShortAllChannels(static_cast<TShortType>(AInput.Byte() % 4));
    board.EnableChargeAdapterMode(static_cast<TChargeAdapterMode>(AInput.Byte() % 3));
    board.Apply();
    board.Disconnect();

    // The later generations test the CAN port of the device under test in the same way.
    TDuvEziV2 second;
    // The port is the one the first board used, so frames still queued and the listen-only state
    // carry over to the later boards.
    UseScriptedPort(second, port);
    second.PerformCanEchoTest();
    TDuvEziV3 third;
    UseScriptedPort(third, port);
    third.PerformCanEchoTest();
}

template <typename TRegister>
void CheckRegister(const QByteArray& AImage)
{
    TRegister state;
    constexpr int size = TRegister::MainSize + TRegister::ModuleSize;
    // Loading must succeed exactly when the image is at least as long as both parts together.
    VELMORA_FUZZ_CHECK(state.LoadData(AImage) == (AImage.size() >= size));
    QByteArray saved;
    VELMORA_FUZZ_CHECK(state.SaveData(saved));
    VELMORA_FUZZ_CHECK(saved.size() >= size);
    // This holds for a refused short image too: the bytes present are taken over and the rest
    // saves as zeros. Bytes beyond size are left out of the comparison.
    VELMORA_FUZZ_CHECK_MSG(saved.left(size) == AImage.left(size).leftJustified(size, '\0'), Visible(saved));
    state.ListEnabledSwitches();
    state.ListEnabledModules();
    // Every switch reads what it was set to.
    const TDuvEziSwitchList& switches = state.Switches();
    for (int i = 0; i < switches.Count(); ++i) {
        const TDuvEziSwitch& item = switches.Item(i);
        // The opposite of the present state, so Set has to change something for the following Get
        // to pass.
        const bool value = !state.Get(item.Group(), item.Index());
        VELMORA_FUZZ_CHECK(state.Set(item.Group(), item.Index(), value));
        VELMORA_FUZZ_CHECK(state.Get(item.Group(), item.Index()) == value);
    }
}

} // namespace
} // namespace testboardframesfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    // Installed once, before the first input, and used by all of them. The static pointer keeps
    // the clock alive until the process ends.
    static auto clock = std::make_shared<velmora::core::TFakeClock>();
    velmora::core::SetClock(clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace testboardframesfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // The first byte modulo 5 picks the check, so byte 7 runs the CAN board. The default
        // branch takes remainder 4.
        switch (input.Byte() % 5) {
        case 0: CheckFrameV1(input); break;
        case 1: CheckFrameV2(input); break;
        case 2: CheckCanBoard(input); break;
        case 3: CheckRegister<TDuvEziStateRegisterV1>(input.Rest()); break;
        default: CheckRegister<TDuvEziStateRegisterV3>(input.Rest()); break;
        }
    });
}
