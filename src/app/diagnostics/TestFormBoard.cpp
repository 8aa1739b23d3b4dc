// The diagnostics window's test-board commands: routing, shorts, bridge, excitation, analog
// output, TEDS, charge adapter, counters and sync, the board's queries, its serial number and
// hardware version, its CAN port and the switch editor.
#include "app/diagnostics/TestBoardGeekFormUnit.h"
#include "app/diagnostics/TestFormUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"

#include <QClipboard>
#include <QComboBox>
#include <QLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

namespace velmora::app {

namespace {

// Looks the board up anew on each call, so a command works with the board connected at that
// moment. Without one the exception ends the command before it has changed anything on a board.
instruments::TDuvEziTestBoard& TestFormBoard()
{
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    if (!board)
        throw core::Exception(QStringLiteral("The test board is not connected."));
    return *board;
}

QString TestFormBoolText(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

// A new register of the same layout as ARegister.
std::unique_ptr<instruments::TDuvEziStateRegister> TestFormRegisterLike(const instruments::TDuvEziStateRegister& ARegister)
{
    // A register that is not of the V3 type falls through to V1, so a further layout needs its own
    // test before the last return. The new register does not carry the switch states over;
    // MenuItemGeekModeClick copies them with AssignState.
    if (dynamic_cast<const instruments::TDuvEziStateRegisterV3*>(&ARegister))
        return std::make_unique<instruments::TDuvEziStateRegisterV3>();
    return std::make_unique<instruments::TDuvEziStateRegisterV1>();
}

} // namespace

// Builds the page from top to bottom, row by row. The object names given to edits and combo boxes
// are the strings the handlers pass to Edit and Combo, so a name has to change in both places
// together.
QWidget* TTestForm::CreateBoardPage()
{
    QWidget* page = NewPage();
    QWidget* row = NewRow(page);
    AddButton(row, QStringLiteral("Reset"), QStringLiteral("ButtonCBReset"), [this] { ButtonCBResetClick(); });
    AddButton(row, QStringLiteral("Echo"), QStringLiteral("ButtonCBEcho"), [this] { ButtonCBEchoClick(); });
    AddButton(row, QStringLiteral("Read info"), QStringLiteral("ButtonCBReadInfo"), [this] { ButtonCBReadInfoClick(); });
    // The handler is empty because the button opens the menu attached below; the work hangs on the
    // menu's actions.
    QPushButton* advanced = AddButton(row, QStringLiteral("Advanced..."), QStringLiteral("ButtonCBAdvanced"), {});
    auto* advancedMenu = new QMenu(advanced);
    advancedMenu->setObjectName(QStringLiteral("PopupMenuCBAdvanced"));
    const std::pair<const char*, std::function<void()>> advancedItems[] = {
        {"Geek mode...", [this] { MenuItemGeekModeClick(); }},
        {"Perform CAN echo", [this] { MenuItemCBCANEchoClick(); }},
        {"List CAN port settings", [this] { MenuItemListCANPortSettingsClick(); }},
        {"Change DUV-EZI CAN port...", [this] { MenuItemCBChangeCANPortClick(); }},
        {"Write serial number...", [this] { MenuItemCBWriteSerialNumberClick(); }},
        {"Write HW version...", [this] { MenuItemCBWriteHWVersionClick(); }},
    };
    // The handler is captured by copy, since the array is a local that is gone by the time an
    // action is triggered. The actions go through RunCommand, as do the two CMR ones.
    for (const auto& [caption, handler] : advancedItems)
        connect(advancedMenu->addAction(QString::fromUtf8(caption)), &QAction::triggered, this,
                [this, handler] { RunCommand(handler); });
    advanced->setMenu(advancedMenu);

    row = NewRow(page);
    AddButton(row, QStringLiteral("All channels to Fluke"), QStringLiteral("ButtonCBAllChannelsToFluke"),
              [this] { ButtonCBAllChannelsToFlukeClick(); });
    AddButton(row, QStringLiteral("Only HV channels to Fluke"), QStringLiteral("ButtonCBOnlyHVChannelsToFluke"),
              [this] { ButtonCBOnlyHVChannelsToFlukeClick(); });
    row = NewRow(page);
    AddButton(row, QStringLiteral("Short all channels"), QStringLiteral("ButtonCBShortAllChannels"),
              [this] { ButtonCBShortAllChannelsClick(); });
    AddButton(row, QStringLiteral("Short all (no GND)"), QStringLiteral("ButtonCBShortAllChannelsNoGND"),
              [this] { ButtonCBShortAllChannelsNoGNDClick(); });
    AddButton(row, QStringLiteral("Short all (mid exc)"), QStringLiteral("ButtonCBShortAllChannelsNoGNDMidExc"),
              [this] { ButtonCBShortAllChannelsNoGNDMidExcClick(); });
    QPushButton* cmr = AddButton(row, QStringLiteral("CMR Mode"), QStringLiteral("ButtonCBCMRMode"), {});
    auto* cmrMenu = new QMenu(cmr);
    connect(cmrMenu->addAction(QStringLiteral("CMR Mode")), &QAction::triggered, this,
            [this] { RunCommand([this] { MenuItemCBCMRModeClick(); }); });
    connect(cmrMenu->addAction(QStringLiteral("CMR Mode (No GND, Mid. Exc.)")), &QAction::triggered, this,
            [this] { RunCommand([this] { MenuItemCBCMRModeMidExcClick(); }); });
    cmr->setMenu(cmrMenu);

    // In a Qt caption a doubled ampersand shows as one; a single one would mark a shortcut key.
    QWidget* counters = NewRow(NewGroup(page, QStringLiteral("Counters && Sync")));
    AddButton(counters, QStringLiteral("Counter test"), QStringLiteral("ButtonCBCounterTest"),
              [this] { ButtonCBCounterTestClick(); });
    // Kept in a field because ButtonCBEncoderTestClick switches the caption between start and
    // stop.
    FButtonEncoderTest = AddButton(counters, QStringLiteral("Start encoder test"), QStringLiteral("ButtonCBEncoderTest"),
                                   [this] { ButtonCBEncoderTestClick(); });
    AddButton(counters, QStringLiteral("Enable PPS sync"), QStringLiteral("ButtonCBEnablePPSSync"),
              [this] { ButtonCBEnablePPSSyncClick(); });
    AddButton(counters, QStringLiteral("Read sync"), QStringLiteral("ButtonCBReadSync"), [this] { ButtonCBReadSyncClick(); });

    QWidget* teds = NewRow(NewGroup(page, QStringLiteral("TEDS")));
    AddEdit(teds, QStringLiteral("Channel:"), QStringLiteral("EditCBTEDSChannel"), QStringLiteral("1"));
    AddButton(teds, QStringLiteral("Enable Multi TEDS"), QStringLiteral("ButtonCBTEDSEnableMulti"),
              [this] { ButtonCBTEDSEnableMultiClick(); });
    AddButton(teds, QStringLiteral("Enable IEPE TEDS"), QStringLiteral("ButtonCBTEDSEnableIEPE"),
              [this] { ButtonCBTEDSEnableIEPEClick(); });
    AddButton(teds, QStringLiteral("Read/Check TEDS"), QStringLiteral("ButtonCBTEDSRead"), [this] { ButtonCBTEDSReadClick(); });

    QWidget* charge = NewRow(NewGroup(page, QStringLiteral("Charge adapter")));
    // ComboBoxCBCARevisionChange compares against the second text literally, so the two must stay
    // identical.
    QComboBox* revision = AddCombo(charge, {}, QStringLiteral("ComboBoxCBCARevision"),
                                   {QStringLiteral("Revision 1 (1 nF, 100 nF)"), QStringLiteral("Revision 2 (10 nF)")}, 0);
    // The activated signal comes from a choice by the user and not from a change made in code, so
    // building the page with entry 0 selected sends nothing to the board.
    connect(revision, QOverload<int>::of(&QComboBox::activated), this,
            [this] { RunCommand([this] { ComboBoxCBCARevisionChange(); }); });
    // The numbers 0, 1 and 2 are cast to TChargeAdapterMode in ButtonCBCAClick, so they have to
    // follow that enumeration.
    AddButton(charge, QStringLiteral("Bypass"), QStringLiteral("ButtonCBCABypass"), [this] { ButtonCBCAClick(0); });
    AddButton(charge, QStringLiteral("TEDS"), QStringLiteral("ButtonCBCATEDS"), [this] { ButtonCBCAClick(1); });
    AddButton(charge, QStringLiteral("Charge"), QStringLiteral("ButtonCBCACharge"), [this] { ButtonCBCAClick(2); });

    QWidget* ao = NewRow(NewGroup(page, QStringLiteral("Analog OUT")));
    AddEdit(ao, QStringLiteral("Channel:"), QStringLiteral("EditCBAOChannel"), QStringLiteral("1"));
    AddButton(ao, QStringLiteral("Enable AO"), QStringLiteral("ButtonCBAOEnable"), [this] { ButtonCBAOEnableClick(); });
    AddButton(ao, QStringLiteral("Disable AO"), QStringLiteral("ButtonCBAODisable"), [this] { ButtonCBAODisableClick(); });

    QWidget* exc = NewRow(NewGroup(page, QStringLiteral("Excitation")));
    AddEdit(exc, QStringLiteral("Channel:"), QStringLiteral("EditCBExcitationChannel"), QStringLiteral("1"));
    AddButton(exc, QStringLiteral("Set excitation voltage"), QStringLiteral("ButtonCBExcitationSet"),
              [this] { ButtonCBExcitationSetClick(); });
    AddButton(exc, QStringLiteral("Set excitation current"), QStringLiteral("ButtonCBExcitationMultimeterToExc"),
              [this] { ButtonCBExcitationMultimeterToExcClick(); });

    QWidget* bridgeGroup = NewGroup(page, QStringLiteral("Bridge"));
    QWidget* bridge = NewRow(bridgeGroup);
    AddEdit(bridge, QStringLiteral("Channel:"), QStringLiteral("EditCBBRChannel"), QStringLiteral("1"));
    // ButtonCBBRSetClick casts the positions in this box and the next to TBridgeMode and
    // TBridgeSubType. Reordering the texts would select a different circuit under the same
    // caption.
    AddCombo(bridge, {}, QStringLiteral("ComboBoxCBBRMode"),
             {QStringLiteral("Full bridge"), QStringLiteral("Half bridge"), QStringLiteral("Quarter 120"),
              QStringLiteral("Quarter 350")},
             0);
    AddCombo(bridge, {}, QStringLiteral("ComboBoxCBBRVariant"),
             {QStringLiteral("Normal"), QStringLiteral("GM"), QStringLiteral("Scania"), QStringLiteral("Inverted"),
              QStringLiteral("Quarter (In- To R)")},
             0);
    bridge = NewRow(bridgeGroup);
    AddButton(bridge, QStringLiteral("Set bridge"), QStringLiteral("ButtonCBBRSet"), [this] { ButtonCBBRSetClick(); });
    AddButton(bridge, QStringLiteral("+ Debal."), QStringLiteral("ButtonCBBRAddDebalance"),
              [this] { ButtonCBBRAddDebalanceClick(); });
    AddButton(bridge, QStringLiteral("- Debal."), QStringLiteral("ButtonCBBRRemoveDebalance"),
              [this] { ButtonCBBRRemoveDebalanceClick(); });
    return page;
}

// ---- configuration commands ---------------------------------------------------------------

void TTestForm::BoardSetModeAndChannels(int AMode, bool AReset, bool AAllOff, std::int32_t AChannel)
{
    // Common path of the commands that work on a single channel. AChannel is zero-based, so
    // callers that read a one-based field subtract 1 first.
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // The reset has to come before the mode and channel, which are then set up on top of it;
    // afterwards it could undo them.
    if (AReset)
        board.Reset();
    board.SetMode(instruments::TTestBoardMode(AMode));
    // The eight channels go off before the wanted one goes on; in the reverse order the loop would
    // switch AChannel off again.
    if (AAllOff)
        for (std::int32_t channel = 0; channel < 8; ++channel)
            board.DisableChannel(channel);
    board.EnableChannel(AChannel);
    // Comes once, after the mode and the channels are complete, so the steps above take effect as
    // one configuration.
    board.Apply();
}

// AShortType < 0: no short.
void TTestForm::BoardAllChannels(int AMode, int AShortType)
{
    // Serves the routing, short and CMR commands, which differ just in the mode and the short
    // type. Channels 0 to 7 are enabled in each case, and no reset is made first.
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    board.SetMode(instruments::TTestBoardMode(AMode));
    for (std::int32_t channel = 0; channel < 8; ++channel)
        board.EnableChannel(channel);
    // Valid short types start at 0, which leaves -1 free to mean none. A short covers the
    // high-voltage channels through a call of its own.
    if (AShortType >= 0) {
        board.ShortAllChannels(instruments::TShortType(AShortType));
        board.ShortHVChannels();
    }
    board.Apply();
}

void TTestForm::ButtonCBResetClick()
{
    TestFormBoard().Reset();
}

void TTestForm::ButtonCBAllChannelsToFlukeClick()
{
    BoardAllChannels(instruments::tbmAI, -1);
}

void TTestForm::ButtonCBOnlyHVChannelsToFlukeClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // Sets the mode alone and enables no channel itself, unlike BoardAllChannels.
    board.SetMode(instruments::tbmAIHV);
    board.Apply();
}

void TTestForm::ButtonCBShortAllChannelsClick()
{
    BoardAllChannels(instruments::tbmAI, instruments::stStandard);
}

void TTestForm::ButtonCBShortAllChannelsNoGNDClick()
{
    BoardAllChannels(instruments::tbmAI, instruments::stNoGnd);
}

void TTestForm::ButtonCBShortAllChannelsNoGNDMidExcClick()
{
    BoardAllChannels(instruments::tbmAI, instruments::stNoGndMidExc);
}

void TTestForm::MenuItemCBCMRModeClick()
{
    // The CMR commands pass -1 because the mode alone makes the difference; no separate short is
    // requested.
    BoardAllChannels(instruments::tbmCMR, -1);
}

void TTestForm::MenuItemCBCMRModeMidExcClick()
{
    BoardAllChannels(instruments::tbmCMRNoGndMidExc, -1);
}

void TTestForm::ButtonCBCounterTestClick()
{
    TestFormBoard().PerformCounterTest();
}

void TTestForm::ButtonCBEnablePPSSyncClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // Mode and channels are not touched here, so the sync input is added to the current setup.
    board.EnablePPSInput(true);
    board.Apply();
}

void TTestForm::ButtonCBTEDSEnableMultiClick()
{
    std::int32_t channel = 0;
    // The field counts from 1 and the board from 0, so an entered 1 addresses channel 0. Text that
    // does not read as a number ends the command before the board is looked up. Neither a reset
    // nor a switch-off of the other channels is requested.
    if (ReadStrictInt(Edit("EditCBTEDSChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmTeds, false, false, channel - 1);
}

void TTestForm::ButtonCBTEDSEnableIEPEClick()
{
    std::int32_t channel = 0;
    if (ReadStrictInt(Edit("EditCBTEDSChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmTedsIEPE, false, false, channel - 1);
}

void TTestForm::ComboBoxCBCARevisionChange()
{
    // The test is on the text and not on the index, and a text other than this one selects
    // revision 1.
    const bool second = Combo("ComboBoxCBCARevision")->currentText() == QStringLiteral("Revision 2 (10 nF)");
    TestFormBoard().SetChargeAdapterType(second ? instruments::catRevision2 : instruments::catRevision1);
}

void TTestForm::ButtonCBCAClick(int AMode)
{
    TestFormBoard().EnableChargeAdapterMode(instruments::TChargeAdapterMode(AMode));
}

void TTestForm::ButtonCBAOEnableClick()
{
    std::int32_t channel = 0;
    // The other channels are switched off first, so among the eight just the entered one is
    // enabled; there is no reset.
    if (ReadStrictInt(Edit("EditCBAOChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmAOMulti, false, true, channel - 1);
}

void TTestForm::ButtonCBAODisableClick()
{
    std::int32_t channel = 0;
    if (!ReadStrictInt(Edit("EditCBAOChannel"), channel))
        return;
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // The mode is set here too, so that the channel is switched off within the analog output mode
    // whatever mode was active before. The method leaves the other channels alone.
    board.SetMode(instruments::tbmAOMulti);
    board.DisableChannel(channel - 1);
    board.Apply();
}

void TTestForm::ButtonCBExcitationSetClick()
{
    std::int32_t channel = 0;
    // Both flags are set: the board is reset, then the eight channels go off before the entered
    // one goes on. The excitation current command differs in its mode alone.
    if (ReadStrictInt(Edit("EditCBExcitationChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmExcVoltage, true, true, channel - 1);
}

void TTestForm::ButtonCBExcitationMultimeterToExcClick()
{
    std::int32_t channel = 0;
    if (ReadStrictInt(Edit("EditCBExcitationChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmExcCurrent, true, true, channel - 1);
}

void TTestForm::ButtonCBBRSetClick()
{
    // This reader returns the number directly and has no success flag to test, unlike the strict
    // one, so there is no early return here.
    const std::int32_t channel = ReadLenientInt(Edit("EditCBBRChannel")) - 1;
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    board.SetMode(instruments::tbmBridge);
    // The bridge type and variant follow the bridge mode and precede Apply, so a single Apply
    // covers the whole circuit.
    board.SetBridgeMode(instruments::TBridgeMode(Combo("ComboBoxCBBRMode")->currentIndex()),
                        instruments::TBridgeSubType(Combo("ComboBoxCBBRVariant")->currentIndex()));
    board.EnableChannel(channel);
    board.Apply();
}

void TTestForm::ButtonCBBRAddDebalanceClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // Changes the debalance alone, so the bridge set up by ButtonCBBRSetClick stays as it is. The
    // remove command is its mirror image.
    board.EnableDebalance(true);
    board.Apply();
}

void TTestForm::ButtonCBBRRemoveDebalanceClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    board.EnableDebalance(false);
    board.Apply();
}

void TTestForm::ButtonCBRTDResistanceClick()
{
    std::int32_t channel = 0;
    // ReadChannelIndex fills in an index that is passed on as it is; subtracting 1, as after
    // ReadStrictInt, would address the neighbouring channel.
    if (!ReadChannelIndex(Edit("EditCBRTDChannel"), channel))
        return;
    // Entry 0 of the wiring box means two wires, and another index selects the four-wire mode.
    const bool twoWire = Combo("ComboBoxCBRTDWiring")->currentIndex() == 0;
    BoardSetModeAndChannels(twoWire ? instruments::tbmResistance2Wire : instruments::tbmResistance4Wire, true, false,
                            channel);
}

void TTestForm::ButtonCBRTDVoltageClick()
{
    std::int32_t channel = 0;
    // No reset is requested here, in contrast to the resistance measurement above.
    if (ReadChannelIndex(Edit("EditCBRTDChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmAI_RTD, false, false, channel);
}

void TTestForm::BoardRTDShort(int AShortType)
{
    std::int32_t channel = 0;
    if (!ReadChannelIndex(Edit("EditCBRTDChannel"), channel))
        return;
    // Both RTD short commands come through here and differ in the short type alone. The channel
    // field is read first, so a bad entry leaves the board untouched.
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    board.SetMode(instruments::tbmAI_RTD);
    board.EnableChannel(channel);
    // The preparation has to stand before the short itself, and Apply after both. Unlike
    // BoardAllChannels, this path does not call ShortHVChannels.
    board.PrepareShortAllChannels();
    board.ShortAllChannels(instruments::TShortType(AShortType));
    board.Apply();
}

void TTestForm::ButtonCBRTDShortChannelClick()
{
    BoardRTDShort(instruments::stStandard);
}

void TTestForm::MenuItemGNDExcShortClick()
{
    BoardRTDShort(instruments::stAIRTD);
}

void TTestForm::ButtonCBInternalShuntAICurrentClick()
{
    std::int32_t channel = 0;
    // Resets the board first but does not ask for the channels to be switched off one by one; the
    // auxiliary input and the sense command below do the same with their own modes.
    if (ReadStrictInt(Edit("EditCBInternalShuntChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmAICurrent, true, false, channel - 1);
}

void TTestForm::ButtonCBInternalShuntAICurrentAuxClick()
{
    std::int32_t channel = 0;
    if (ReadStrictInt(Edit("EditCBInternalShuntChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmAICurrentAux, true, false, channel - 1);
}

void TTestForm::ButtonCBExcSenseClick()
{
    std::int32_t channel = 0;
    if (ReadStrictInt(Edit("EditCBExcSenseChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmExcSense, true, false, channel - 1);
}

void TTestForm::ButtonStatusSetSensorStatusModeClick()
{
    std::int32_t channel = 0;
    // The index goes on without subtracting 1, as in the RTD commands.
    if (ReadChannelIndex(Edit("EditStatusChannel"), channel))
        BoardSetModeAndChannels(instruments::tbmIEPEExcStatus, true, false, channel);
}

// ---- queries ------------------------------------------------------------------------------

void TTestForm::ButtonCBEchoClick()
{
    if (TestFormBoard().EchoTest())
        SetResultText(QStringLiteral("SUCCESS: Echo received!"), rtSuccess);
    else
        SetResultText(QStringLiteral("FAILED: No response!"), rtError);
}

void TTestForm::ButtonCBReadInfoClick()
{
    instruments::TStandardExternalDevices& set = instruments::StandardExternalDevices();
    // Asks the device set directly instead of TestFormBoard, so a missing board ends the command
    // quietly and not with an exception. The type is looked at after the null test.
    instruments::TDuvEziTestBoard* board = set.TestBoard();
    if (!board || set.DuvEziProps().DuvEziType() == instruments::cbtDuvEzi1v1)
        return;
    // Errors are caught here so that they appear in the result line in the same place as the
    // information.
    try {
        // Has to run before the text is built, so that the fields shown are those just read.
        board->ReadInfo();
        // One arg call with four strings replaces the markers in a single pass, so a percent sign
        // inside a name is not taken for a marker.
        SetResultText(QStringLiteral("INFO: %1, HW: %2, FW: %3, SN: %4.")
                          .arg(board->Name(), board->HWVersion(), board->FWVersion(), board->SerialNumber()),
                      rtNormal);
    } catch (const std::exception& exception) {
        // The application's own exception carries its message as a QString; others supply bytes,
        // which are read as UTF-8.
        const auto* own = dynamic_cast<const core::Exception*>(&exception);
        SetResultText(QStringLiteral("ERROR: %1.").arg(own ? own->Message() : QString::fromUtf8(exception.what())),
                      rtError);
    }
}

void TTestForm::ButtonCBReadSyncClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    QString text = QStringLiteral("Read sync: ");
    // Both ports go into one line, for example "Port 0: CLK=True, TRIG=False, RES=False; Port 1:
    // ..." with a full stop after the second.
    for (std::uint8_t port = 0; port < 2; ++port) {
        bool clock = false;
        bool trigger = false;
        bool reset = false;
        board.GetSyncPinState(port, clock, trigger, reset);
        text += QStringLiteral("Port %1: CLK=%2, TRIG=%3, RES=%4")
                    .arg(port)
                    .arg(TestFormBoolText(clock), TestFormBoolText(trigger), TestFormBoolText(reset));
        text += port == 0 ? QStringLiteral("; ") : QStringLiteral(".");
    }
    SetResultText(text, rtNormal);
}

void TTestForm::ButtonCBEncoderTestClick()
{
    FEncoderTestRunning = !FEncoderTestRunning;
    if (TestFormBoard().EnableEncoderTest(FEncoderTestRunning))
        FButtonEncoderTest->setText(FEncoderTestRunning ? QStringLiteral("Stop encoder test")
                                                        : QStringLiteral("Start encoder test"));
}

void TTestForm::MenuItemCBCANEchoClick()
{
    if (TestFormBoard().PerformCanEchoTest())
        SetResultText(QStringLiteral("SUCCESS: CAN echo received!"), rtSuccess);
    else
        SetResultText(QStringLiteral("FAILED: No CAN echo response!"), rtError);
}

void TTestForm::MenuItemListCANPortSettingsClick()
{
    // Without a running application object the list stays empty and the result is just the prefix
    // "INFO: ".
    const platform::daqapp::IAppPtr app = instruments::StandardExternalDevices().Marokin().MarokinApp();
    QStringList ports;
    if (app) {
        const platform::daqapp::ICANPortsPtr list = app->CANPorts();
        // A null port list counts as zero ports, so the loop is skipped.
        const std::int32_t count = list ? list->Count() : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const platform::daqapp::ICANPortPtr port = list->Item(i);
            // The number shown counts from 0 and is the index that MenuItemCBChangeCANPortClick
            // accepts.
            ports << QStringLiteral("Port %1: Baud rate = %2, Mode = %3")
                         .arg(i)
                         .arg(port->BaudRate())
                         .arg(port->ListenOnly() ? QStringLiteral("ReadOnly") : QStringLiteral("ReadAck"));
        }
    }
    SetResultText(QStringLiteral("INFO: ") + ports.join(QStringLiteral(" | ")), rtNormal);
}

// Walks the pattern and marks each difference in place: an equal character stays as it is, a
// missing one becomes "!" and the expected character, and a wrong one becomes "<expected=read>".
// Pattern "ABC" with reading "AX" gives "A<B=X>!C". Bytes read beyond the pattern's length are
// left out.
QString TTestForm::CompareTedsWithPattern(const QByteArray& AReading, const QByteArray& APattern)
{
    QString result;
    for (int i = 0; i < APattern.size(); ++i) {
        // The cast to uchar maps a byte above 127 to its Latin-1 character; a signed char would be
        // negative there.
        const QChar pattern = QChar(uchar(APattern[i]));
        if (AReading.size() <= i) {
            result += QLatin1Char('!');
            result += pattern;
        } else if (AReading[i] == APattern[i]) {
            result += QChar(uchar(AReading[i]));
        } else {
            result += QLatin1Char('<');
            result += pattern;
            result += QLatin1Char('=');
            result += QChar(uchar(AReading[i]));
            result += QLatin1Char('>');
        }
    }
    return result;
}

void TTestForm::ButtonCBTEDSReadClick()
{
    std::int32_t channel = 0;
    if (!ReadStrictInt(Edit("EditCBTEDSChannel"), channel))
        return;
    // One byte per character, so that the pattern can be compared with the raw bytes that were
    // read.
    const QByteArray pattern = instruments::TTestBoardConsts::GetTedsCalibrationPattern().toLatin1();
    const QByteArray reading = instruments::StandardExternalDevices().Marokin().ReadTeds(channel - 1);
    // The clipboard is overwritten whatever the outcome. After an empty reading it holds the
    // pattern with "!" before each character, such as "!A!B" for "AB".
    QGuiApplication::clipboard()->setText(CompareTedsWithPattern(reading, pattern));
    // The whole arrays must be equal, so a reading with extra bytes at the end does not pass,
    // although its comparison text shows no difference.
    if (reading == pattern) {
        SetResultText(QStringLiteral("PASSED: Calibration pattern recognized."), rtSuccess);
    } else if (!reading.isEmpty()) {
        const QString text = QStringLiteral("TEDS: ") + QString::fromLatin1(reading);
        SetResultText(text, rtNormal);
        ShowDialog(text, core::mtInformation);
    } else {
        SetResultText(QStringLiteral("FAILED: Nothing to read."), rtError);
    }
}

void TTestForm::MenuItemCBChangeCANPortClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    // An interface without a CAN port has nothing to change, so the command ends without a
    // message.
    if (!board.Interface().HasDeviceCanPort())
        return;
    QString text = QString::number(board.Interface().DeviceCanPortIndex());
    std::int32_t index = 0;
    // Cancelling and entering something that is no integer both end quietly, before anything is
    // stopped.
    if (!InputQuery(QStringLiteral("Velmora"), QStringLiteral("CAN port index:"), text) ||
        !core::TryStrToInt(text, index))
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const platform::daqapp::IAppPtr app = marokin.MarokinApp();
    // Without the application object the count is 0 and no index is accepted. With two ports, 0
    // and 1 pass and 2 is refused.
    const std::int32_t count = app ? app->CANPorts()->Count() : 0;
    if (index < 0 || index > count - 1) {
        SetResultText(QStringLiteral("FAILED: %1 is not a valid CAN port index.").arg(text), rtError);
        return;
    }
    // From here on the order matters: the measurement stops and the board disconnects before the
    // index changes, and the new connection then uses the new port.
    marokin.Stop();
    board.Disconnect();
    board.Interface().SetDeviceCanPortIndex(index);
    if (board.Connect()) {
        // Channel setup mode is entered again once the board answers on the new port, not after a
        // failed connection.
        marokin.ChSetupMode();
        SetResultText(QStringLiteral("SUCCESS: Test board CAN port successfully changed."), rtSuccess);
    } else {
        SetResultText(QStringLiteral("FAILED: Test board CAN port failed to change!"), rtError);
    }
}

void TTestForm::MenuItemCBWriteSerialNumberClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    QString text = board.SerialNumber();
    if (!InputQuery(QStringLiteral("Velmora"), QStringLiteral("Serial number: "), text))
        return;
    std::uint64_t value = 0;
    // A leading "$" marks hexadecimal in Pascal notation, so an entered 10 stands for 16 and the
    // user types no prefix. Text that does not parse ends the command with nothing written.
    if (!core::TryStrToUInt64(QStringLiteral("$") + text, value))
        return;
    const bool written = board.WriteSerialNumber(value);
    // Reading back after the write makes the message show the number the board reports, also when
    // the write failed.
    board.ReadInfo();
    const QString result = QStringLiteral("DUV-EZI serial number is ") + board.SerialNumber() + QStringLiteral(".");
    if (written)
        SetResultText(QStringLiteral("SUCCESS: ") + result, rtSuccess);
    else
        SetResultText(QStringLiteral("FAILED: ") + result, rtError);
}

void TTestForm::MenuItemCBWriteHWVersionClick()
{
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    QString text = board.HWVersion();
    if (!InputQuery(QStringLiteral("Velmora"), QStringLiteral("HW version: "), text))
        return;
    const QStringList parts = text.split(QLatin1Char('.'));
    // Empty parts count in the split, so "1.2.3" is refused for having three parts while "1..2.3"
    // has four and goes on to the check of each part.
    if (parts.size() != 4) {
        SetResultText(QStringLiteral("FAILED: Invalid HW version (") + text + QStringLiteral(")."), rtError);
        return;
    }
    std::uint32_t value = 0;
    for (const QString& part : parts) {
        std::int32_t byte = 0;
        // a part must fit its byte: 256 would spill into the next part
        if (!core::TryStrToInt(part, byte) || byte < 0 || byte > 255) {
            SetResultText(QStringLiteral("FAILED: Invalid HW version (") + part + QStringLiteral(")."), rtError);
            return;
        }
        value = (value << 8) | std::uint32_t(byte);
    }
    // Reached after the four parts have passed, so a bad last part leaves the stored version
    // unchanged.
    const bool written = board.WriteHWVersion(value);
    board.ReadInfo();
    const QString result = QStringLiteral("DUV-EZI HW version is ") + board.HWVersion() + QStringLiteral(".");
    if (written)
        SetResultText(QStringLiteral("SUCCESS: ") + result, rtSuccess);
    else
        SetResultText(QStringLiteral("FAILED: ") + result, rtError);
}

void TTestForm::MenuItemGeekModeClick()
{
    // While the warning is due, it takes the place of the editor: this click shows the text and
    // ends.
    if (ShouldShowWarning(1, true)) {
        ShowDialog(GetWarningText(1), core::mtWarning);
        return;
    }
    instruments::TDuvEziTestBoard& board = TestFormBoard();
    instruments::TDuvEziStateRegister& original = board.StateRegister();
    // The editor works on a copy, so cancelling leaves the board's own register as it was. The
    // copy is declared before the editor, which holds a plain pointer to it, and is therefore
    // destroyed after it.
    std::unique_ptr<instruments::TDuvEziStateRegister> copy = TestFormRegisterLike(original);
    // The source comes first and the target second; the call after the dialog runs the other way.
    instruments::TDuvEziStateRegister::AssignState(original, *copy);
    TTestBoardGeekForm editor(this);
    editor.SetStateRegister(copy.get());
    // The lists have to exist before they can be shown, hidden or filled, and the register has to
    // be set before the last two steps, which do nothing useful without it.
    editor.CreateControls();
    editor.UpdateControls();
    editor.LoadSwitches();
    if (ExecuteGeekForm(editor)) {
        // The checks go from the rows into the copy, from the copy into the board's register, and
        // Apply comes last so that it works with the edited state.
        editor.SaveSwitches();
        instruments::TDuvEziStateRegister::AssignState(*copy, original);
        board.Apply();
    }
}

} // namespace velmora::app
