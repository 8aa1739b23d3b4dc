// The diagnostics window's device and adapter commands: amplifier channel on and off, the CMR
// trim of an amplifier module, the adapter's excitation status, the sync junction's clock
// calibration, the microphone TEDS, the sensor status and the adapters KVI-CHG-DC and
// KVI-TH-UNI; and the page "Custom" that holds them beside further test-board groups.
#include "app/diagnostics/TestFormUnit.h"

#include "families/adapters/MaroKVIStatusHelperUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>

namespace velmora::app {

namespace {

// Returns a reference into the shared standard device set, so nothing is owned here. Each handler
// fetches it again on every click instead of storing it in the form.
daq::TMarokin& TestFormStandardMarokin()
{
    return instruments::StandardExternalDevices().Marokin();
}

QString TestFormDeviceBoolText(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

// Handlers that catch std::exception use this for the text they show. The dynamic cast picks out
// the program's own exception type, whose Message() is already a QString. Other exceptions only
// offer what(), whose bytes are read as UTF-8.
QString TestFormExceptionText(const std::exception& AException)
{
    const auto* own = dynamic_cast<const core::Exception*>(&AException);
    return own ? own->Message() : QString::fromUtf8(AException.what());
}

// Restricts typing to digits, which rules out a minus sign, spaces and decimals. An empty field
// and a 0 still pass the pattern, so the handlers keep their own parsing and cannot rely on a
// number of at least 1.
void TestFormDeviceDigitsOnly(QLineEdit* AEdit)
{
    // QLineEdit does not take ownership of a validator, so the edit is passed as its parent and
    // deletes it.
    AEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), AEdit));
}

} // namespace

QWidget* TTestForm::CreateModulePage()
{
    QWidget* page = NewPage();
    QWidget* row = NewRow(NewGroup(page, QStringLiteral("Enabled")));
    TestFormDeviceDigitsOnly(AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditModuleChannel"), QStringLiteral("1")));
    // The flag passed on means "disable", so Enable passes false and Disable passes true.
    AddButton(row, QStringLiteral("Enable"), QStringLiteral("ButtonModuleEnable"), [this] { ButtonModuleEnableClick(false); });
    AddButton(row, QStringLiteral("Disable"), QStringLiteral("ButtonModuleDisable"), [this] { ButtonModuleEnableClick(true); });
    return page;
}

// The string names given to the widgets are the keys by which the click handlers fetch them again,
// for example Edit("EditCBCMRChannel"). A name changed here must be changed in its handler too,
// because the compiler does not check the match.
QWidget* TTestForm::CreateCustomPage()
{
    QWidget* page = NewPage();
    QWidget* rtdGroup = NewGroup(page, QStringLiteral("RTD"));
    QWidget* row = NewRow(rtdGroup);
    AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditCBRTDChannel"), QStringLiteral("1"));
    AddCombo(row, {}, QStringLiteral("ComboBoxCBRTDWiring"), {QStringLiteral("2-wire"), QStringLiteral("4-wire")}, 1);
    row = NewRow(rtdGroup);
    AddButton(row, QStringLiteral("RTD Resistance"), QStringLiteral("ButtonCBRTDResistance"),
              [this] { ButtonCBRTDResistanceClick(); });
    AddButton(row, QStringLiteral("RTD Voltage"), QStringLiteral("ButtonCBRTDVoltage"), [this] { ButtonCBRTDVoltageClick(); });
    // The button gets an empty click callback because setMenu below makes a press open the menu.
    // The two menu actions carry the commands.
    QPushButton* rtdShort = AddButton(row, QStringLiteral("RTD Short"), QStringLiteral("ButtonCBRTDShortChannel"), {});
    // QPushButton::setMenu does not take ownership, so the menu is made a child of the button and
    // is deleted with it.
    auto* shortMenu = new QMenu(rtdShort);
    // Menu actions are connected directly rather than through AddButton, so the handler is wrapped
    // in RunCommand at this point. The action below and the CMR spin box do the same.
    connect(shortMenu->addAction(QStringLiteral("Short GND")), &QAction::triggered, this,
            [this] { RunCommand([this] { ButtonCBRTDShortChannelClick(); }); });
    connect(shortMenu->addAction(QStringLiteral("Short GND and exc.")), &QAction::triggered, this,
            [this] { RunCommand([this] { MenuItemGNDExcShortClick(); }); });
    rtdShort->setMenu(shortMenu);

    row = NewRow(NewGroup(page, QStringLiteral("Internal shunt")));
    AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditCBInternalShuntChannel"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("AI Current"), QStringLiteral("ButtonCBInternalShuntAICurrent"),
              [this] { ButtonCBInternalShuntAICurrentClick(); });
    AddButton(row, QStringLiteral("AI Current Aux"), QStringLiteral("ButtonCBInternalShuntAICurrentAux"),
              [this] { ButtonCBInternalShuntAICurrentAuxClick(); });
    row = NewRow(NewGroup(page, QStringLiteral("Excitation sense")));
    AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditCBExcSenseChannel"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Excitation sense"), QStringLiteral("ButtonCBExcSense"), [this] { ButtonCBExcSenseClick(); });
    row = NewRow(NewGroup(page, QStringLiteral("Status")));
    AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditStatusChannel"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Set mode"), QStringLiteral("ButtonStatusSetSensorStatusMode"),
              [this] { ButtonStatusSetSensorStatusModeClick(); });
    AddButton(row, QStringLiteral("Read sensor status"), QStringLiteral("ButtonStatusReadSensorStatus"),
              [this] { ButtonStatusReadSensorStatusClick(); });

    row = NewRow(NewGroup(page, QStringLiteral("CMR")));
    TestFormDeviceDigitsOnly(AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditCBCMRChannel"), QStringLiteral("1")));
    auto* spin = new QSpinBox(row);
    // ButtonCBCMRSetClick finds this spin box with findChild under this name and dereferences the
    // result at once, so the name must stay identical in both places.
    spin->setObjectName(QStringLiteral("SpinEditCBCMRValue"));
    // The same limits, 5 to 250, and the same default of 127 are repeated in ButtonCBCMRSetClick.
    // Change them together.
    spin->setRange(5, 250);
    spin->setValue(127);
    row->layout()->addWidget(spin);
    // Connected after setValue, so the starting value of 127 sends nothing to the device. From
    // then on each change is sent at once. With Qt's default keyboard tracking this includes
    // values passed while typing: entering 120 into an empty field sends 12 and then 120, while
    // the first 1 lies below the range and is held back.
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this] { RunCommand([this] { ButtonCBCMRSetClick(); }); });
    // Sends the displayed value again. This is needed after changing only the channel, since the
    // spin box emits no signal while its value stays the same.
    AddButton(row, QStringLiteral("Set"), QStringLiteral("ButtonCBCMRSet"), [this] { ButtonCBCMRSetClick(); });

    row = NewRow(NewGroup(page, QStringLiteral("KVI")));
    TestFormDeviceDigitsOnly(AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditKVIChannel"), QStringLiteral("1")));
    AddButton(row, QStringLiteral("Read exc status"), QStringLiteral("ButtonKVIExcStatus"), [this] { ButtonKVIExcStatusClick(); });

    row = NewRow(NewGroup(page, QStringLiteral("Sync Junction")));
    AddButton(row, QStringLiteral("Status"), QStringLiteral("ButtonSJStatus"), [this] { ButtonSJStatusClick(); });
    AddButton(row, QStringLiteral("Change mode"), QStringLiteral("ButtonSJMode"), [this] { ButtonSJModeClick(); });
    // The order of these entries is fixed by the switch in RunSyncJunction, which works on the
    // index: 0 resets, 1 adjusts, 2 checks and 3 reads the value. Insert or move entries only
    // together with those cases.
    AddCombo(row, {}, QStringLiteral("ComboBoxSJAction"),
             {QStringLiteral("Reset calibration"), QStringLiteral("Adjust"), QStringLiteral("Calibration check"),
              QStringLiteral("Read adjusted value")},
             -1);
    AddButton(row, QStringLiteral("Perform"), QStringLiteral("ButtonSJPerform"), [this] { ButtonSJPerformClick(); });

    row = NewRow(NewGroup(page, QStringLiteral("ZED200")));
    AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditZED200Channel"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Read ZED200 TEDS"), QStringLiteral("ButtonZED200ReadTEDS"),
              [this] { ButtonZED200ReadTEDSClick(); });
    return page;
}

QWidget* TTestForm::CreateCustom2Page()
{
    QWidget* page = NewPage();
    QWidget* chg = NewGroup(page, QStringLiteral("KVI-CHG-DC"));
    QWidget* row = NewRow(chg);
    TestFormDeviceDigitsOnly(AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditKVICHGDCChannel"), QStringLiteral("1")));
    AddButton(row, QStringLiteral("Setup KVI-CHG-DC"), QStringLiteral("ButtonKVICHGDCSetup"),
              [this] { ButtonKVICHGDCSetupClick(); });
    row = NewRow(chg);
    AddButton(row, QStringLiteral("Read config"), QStringLiteral("ButtonKVICHGDCReadConfig"),
              [this] { ButtonKVICHGDCReadConfigClick(); });
    AddButton(row, QStringLiteral("Write config"), QStringLiteral("ButtonKVICHGDCWriteConfig"),
              [this] { ButtonKVICHGDCWriteConfigClick(); });
    AddButton(row, QStringLiteral("Reset charge"), QStringLiteral("ButtonKVICHGDCResetCharge"),
              [this] { ButtonKVICHGDCResetChargeClick(); });

    QWidget* thu = NewGroup(page, QStringLiteral("KVI-TH-UNI"));
    row = NewRow(thu);
    TestFormDeviceDigitsOnly(AddEdit(row, QStringLiteral("Channel:"), QStringLiteral("EditKVITHUChannel"), QStringLiteral("1")));
    // The index of the chosen entry goes unchanged to the adapter helper's SetRangeIndex, so the
    // order of the list is part of the command: K is 0, E is 7 and "5 mV" is 10. Sorting or
    // regrouping the entries would select other ranges.
    AddCombo(row, QStringLiteral("Range:"), QStringLiteral("ComboBoxKVITHURange"),
             {QStringLiteral("K"), QStringLiteral("J"), QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("S"),
              QStringLiteral("B"), QStringLiteral("N"), QStringLiteral("E"), QStringLiteral("-1 mV"),
              QStringLiteral("0 mV"), QStringLiteral("5 mV")},
             -1);
    row = NewRow(thu);
    // The buttons of this group share one handler and differ only in the command they pass.
    // KVITHUCommandClick therefore holds the channel lookup, the input parsing and the error
    // handling for all of them.
    AddButton(row, QStringLiteral("Set range"), QStringLiteral("KVITHUSetRangeButton"),
              [this] { KVITHUCommandClick(thuSetRange); });
    AddButton(row, QStringLiteral("Get range"), QStringLiteral("KVITHUGetRangeButton"),
              [this] { KVITHUCommandClick(thuGetRange); });
    AddButton(row, QStringLiteral("Reset all cal. values"), QStringLiteral("KVITHUResetCalValuesButton"),
              [this] { KVITHUCommandClick(thuResetCal); });
    row = NewRow(thu);
    AddButton(row, QStringLiteral("Get cal. value [°C]"), QStringLiteral("KVITHUGetTempCalValButton"),
              [this] { KVITHUCommandClick(thuGetTempCal); });
    AddButton(row, QStringLiteral("Get cal. value [mV]"), QStringLiteral("KVITHUGetVCalValueButton"),
              [this] { KVITHUCommandClick(thuGetVoltCal); });
    row = NewRow(thu);
    // No digits-only validator here or on the mV field, because calibration values may need a sign
    // or decimals. ReadFloat checks the text when the matching Set button is pressed.
    AddEdit(row, QStringLiteral("Cal. value [°C]:"), QStringLiteral("EditKVITHUTempCalValue"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Set cal. value [°C]"), QStringLiteral("KVITHUSetTempCalValueButton"),
              [this] { KVITHUCommandClick(thuSetTempCal); });
    row = NewRow(thu);
    AddEdit(row, QStringLiteral("Cal. value [mV]:"), QStringLiteral("EditKVITHUVCalValue"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Set cal. value [mV]"), QStringLiteral("KVITHUSetVCalValueButton"),
              [this] { KVITHUCommandClick(thuSetVoltCal); });
    return page;
}

// ---- amplifier channel and module ---------------------------------------------------------

void TTestForm::ButtonModuleEnableClick(bool ADisable)
{
    // Unreadable text ends the handler before the device is touched. The field counts channels
    // from 1 and the driver from 0, hence the channel - 1 in both calls below.
    std::int32_t channel = 0;
    if (!ReadStrictInt(Edit("EditModuleChannel"), channel))
        return;
    daq::TMarokin& marokin = TestFormStandardMarokin();
    // The flag is set first and the amplifier updated afterwards, so that the update already runs
    // with the new state.
    marokin.SetDisabled(channel - 1, ADisable);
    marokin.UpdateAmplifier(channel - 1);
    SetResultText(QStringLiteral("Module is ") + (ADisable ? QStringLiteral("disabled") : QStringLiteral("enabled")) +
                      QStringLiteral("."),
                  rtNormal);
}

// Runs from the Set button and from every change of the spin box. Without a connected slave it
// returns silently, so turning the spin box with no device attached raises no message.
void TTestForm::ButtonCBCMRSetClick()
{
    if (!FDeviceAccess->HasSlave())
        return;
    const bool hd = FDeviceAccess->IsHD();
    const QString channelText = Edit("EditCBCMRChannel")->text();
    // Converts the channel from 1-based to 0-based and limits it to 16 modules on an HD device or
    // 8 on others. Empty text counts as 1 and gives index 0. A typed 0 becomes -1 and is raised to
    // 0, and a typed 20 on a non-HD device becomes 19 and is lowered to 7.
    const std::int32_t channel =
        std::clamp(core::StrToIntDef(channelText, 1) - 1, std::int32_t(0), std::int32_t(hd ? 15 : 7));
    // Parses the displayed text again and limits it by itself: an empty field would give 127 and a
    // 3 would give 5. The upper limit of 250 also guarantees that the later cast to an 8-bit value
    // loses nothing.
    const std::int32_t value =
        std::clamp(core::StrToIntDef(findChild<QSpinBox*>(QStringLiteral("SpinEditCBCMRValue"))->text(), 127),
                   std::int32_t(5), std::int32_t(250));
    // a module the device does not have is reported instead of reaching past the list
    if (channel >= FDeviceAccess->AmplifierCount()) {
        // Quotes the text as typed, although the check uses the limited index. With four
        // amplifiers present, a typed 6 gives index 5, fails the check and is reported as 6.
        SetResultText(QStringLiteral("FAILED: %1 is not a valid channel index.").arg(channelText), rtError);
        return;
    }
    FDeviceAccess->SetCMR(channel, std::uint8_t(value));
    // Names the module that was really addressed, counted from 1 again, which can differ from the
    // typed number when the index was limited.
    SetResultText(QStringLiteral("Set CMR on module %1, value %2.").arg(channel + 1).arg(value), rtSuccess);
}

void TTestForm::ButtonKVIExcStatusClick()
{
    // The slave is tested first, so the device is asked about TEDS modules only when one is
    // connected. Both cases give the same message.
    if (!FDeviceAccess->HasSlave() || !FDeviceAccess->HasTEDSModule()) {
        SetResultText(QStringLiteral("No TEDS modules found"), rtError);
        return;
    }
    std::uint8_t status = 0;
    const std::int32_t code = FDeviceAccess->KVITedsGetStatus(ReadLenientInt(Edit("EditKVIChannel")) - 1, status);
    // A nonzero code means the read failed. The status byte is then left unevaluated, since its
    // starting 0 would otherwise be shown as CLOSED.
    if (code != 0) {
        SetResultText(QStringLiteral("Error reading status byte: ERROR_CODE = %1").arg(code), rtError);
        return;
    }
    // Only bits 2 and 3 of the status byte count; the mask drops the others and the shift yields 0
    // to 3. For example 0x5B masked with 0x0C is 0x08, shifted 2, which shows OPEN. The default
    // branch can therefore only mean 3, which is why its text contains that number.
    switch ((status & 0x0C) >> 2) {
    case 0:
        SetResultText(QStringLiteral("Status byte = CLOSED"), rtSuccess);
        break;
    case 1:
        SetResultText(QStringLiteral("Status byte = SENSOR"), rtSuccess);
        break;
    case 2:
        SetResultText(QStringLiteral("Status byte = OPEN"), rtSuccess);
        break;
    default:
        SetResultText(QStringLiteral("Status byte = UNKNOWN - 3"), rtSuccess);
        break;
    }
}

// ---- sync junction ------------------------------------------------------------------------

void TTestForm::RunSyncJunction(int AAction)
{
    // Common path of the three sync junction buttons: AAction 0 shows the status, 1 changes the
    // clock mode, and other values run the entry chosen in the combo box. A missing slave,
    // calibration object or flywheel support ends it without a message.
    if (!FDeviceAccess->HasSlave())
        return;
    std::unique_ptr<ethercat::calibration::TSyncJunctionCalib> calib = FDeviceAccess->CreateSyncJunctionCalib();
    if (!calib)
        return;
    const std::int32_t slaveNo = FDeviceAccess->SlaveNo();
    // The port is taken before the guard exists, so if AcquirePort throws, nothing is released
    // that was not acquired.
    FDeviceAccess->AcquirePort();
    // Releases the port on every way out of the function, including the early return just below
    // and exceptions from the calibration calls. It is declared after calib and is thus destroyed
    // before it, so the port is already released when the calibration object goes away.
    struct TPortRelease {
        TTestFormDeviceAccess& Access;
        ~TPortRelease() { Access.ReleasePort(); }
    } release{*FDeviceAccess};
    if (!calib->SupportsFlywheelCalibration(slaveNo))
        return;
    ethercat::calibration::TFlywheelCalibration& flywheel = calib->FlywheelCalibration();
    // The slave number must be set before the branches below, as none of them passes it along with
    // its calls.
    flywheel.SetSlaveNo(slaveNo);
    if (AAction == 0) {
        bool locked = false;
        bool warning = false;
        bool error = false;
        flywheel.GetAdvancedStatus(locked, warning, error);
        // The first arg call fills %1. The three flags then go in through one multi-argument call,
        // which replaces %2 to %4 in a single pass.
        SetResultText(QStringLiteral("Sync Junction status: Mode=%1, Locked=%2, Warning=%3, Error=%4")
                          .arg(flywheel.ClockMode())
                          .arg(TestFormDeviceBoolText(locked), TestFormDeviceBoolText(warning),
                               TestFormDeviceBoolText(error)),
                      rtNormal);
    } else if (AAction == 1) {
        // The current mode is read first so that the input box opens with it.
        QString text = QString::number(flywheel.ClockMode());
        InputQuery(QString(), QStringLiteral("Enter new clock mode:"), text);
        // Text that is not a number selects mode 6, and numbers are limited to 0 to 22, so an
        // entry of 30 is sent as 22. The limit also keeps negative input from wrapping in the
        // unsigned cast.
        flywheel.SetClockMode(std::uint16_t(std::clamp(core::StrToIntDef(text, 6), 0, 22)));
    } else {
        switch (Combo("ComboBoxSJAction")->currentIndex()) {
        case 0:
            flywheel.Reset();
            SetResultText(QStringLiteral("Sync Junction calibration reset."), rtNormal);
            break;
        case 1:
            if (flywheel.Adjust())
                SetResultText(QStringLiteral("Sync Junction adjustment succeeded."), rtSuccess);
            else
                SetResultText(QStringLiteral("Sync Junction adjustment failed."), rtError);
            break;
        case 2: {
            std::int16_t value = 0;
            double diff = 0;
            // Check returns its measurements through the two references. They are shown only when
            // it reports success, since otherwise they may still hold their starting zeros.
            if (flywheel.Check(value, diff))
                SetResultText(QStringLiteral("Sync Junction check succeeded. FlywheelValue=%1, DiffInPPM=%2")
                                  .arg(value)
                                  .arg(core::FloatToStrF(diff, core::ffFixed, 18, 4, core::InvariantFormatSettings())),
                              rtSuccess);
            else
                SetResultText(QStringLiteral("Sync Junction check failed."), rtError);
            break;
        }
        case 3:
            SetResultText(QStringLiteral("Sync Junction: FlywheelValue=%1").arg(flywheel.GetAdjustedFlywheelValue()),
                          rtNormal);
            break;
        // Reached when no entry is selected, for which Qt reports index -1. Perform then does
        // nothing.
        default:
            break;
        }
    }
}

void TTestForm::ButtonSJStatusClick()
{
    RunSyncJunction(0);
}

void TTestForm::ButtonSJModeClick()
{
    RunSyncJunction(1);
}

void TTestForm::ButtonSJPerformClick()
{
    RunSyncJunction(2);
}

// ---- TEDS records and sensor status -------------------------------------------------------

QString TTestForm::ExtractTabbedValue(const QString& AKey, const QString& AText)
{
    // Returns the text between the first two tabs after the key, so a record reads key, tab,
    // value, tab. In "%Sens@Ref", tab, "0.05", tab, the key starts at 0 and the tabs stand at 9
    // and 14, so four characters from position 10 are returned: "0.05". The first occurrence of
    // the key wins, even inside a longer word.
    const qsizetype p = AText.indexOf(AKey);
    if (p < 0)
        return {};
    const qsizetype p2 = AText.indexOf(QLatin1Char('\t'), p + 1);
    if (p2 < 0)
        return {};
    const qsizetype p3 = AText.indexOf(QLatin1Char('\t'), p2 + 1);
    // A value must be closed by a tab. One that ends the text without it counts as not found, and
    // the result is empty, just as for a missing key.
    if (p3 < 0)
        return {};
    return AText.mid(p2 + 1, p3 - p2 - 1);
}

void TTestForm::ButtonZED200ReadTEDSClick()
{
    daq::TMarokin& marokin = TestFormStandardMarokin();
    // Checked before the channel is parsed, so a driver that is not ready is reported whatever the
    // field contains. An unreadable channel afterwards ends the handler without a message from
    // here.
    if (!marokin.Initialized()) {
        ShowDialog(QStringLiteral("Marokin not initialized!"), core::mtError);
        return;
    }
    std::int32_t channel = 0;
    if (!core::TryStrToInt(Edit("EditZED200Channel")->text(), channel))
        return;
    const QString records = marokin.ReadTedsRecords(channel - 1);
    // If the records lack the key, the extracted value is empty and the line shows the label and
    // unit with no number between them.
    FEditResult->setText(QStringLiteral("Sensitivity: ") + ExtractTabbedValue(QStringLiteral("%Sens@Ref"), records) +
                         QStringLiteral(" V/Pa"));
}

void TTestForm::ButtonStatusReadSensorStatusClick()
{
    std::int32_t channel = 0;
    if (!ReadStrictInt(Edit("EditStatusChannel"), channel))
        return;
    SetResultText(QStringLiteral("Sensor status: %1").arg(TestFormStandardMarokin().GetSensorStatus(channel - 1, 0)),
                  rtNormal);
}

// ---- KVI-CHG-DC ---------------------------------------------------------------------------

void TTestForm::ButtonKVICHGDCSetupClick()
{
    const std::int32_t channel = ReadLenientInt(Edit("EditKVICHGDCChannel")) - 1;
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    // Thrown before the first setter, so without a test board neither the board nor the amplifier
    // is changed.
    if (!board)
        throw core::Exception(QStringLiteral("The test board is not connected."));
    // Mode, channel and charge adapter setting are collected on the board first, and Apply closes
    // the sequence. A further board setting belongs before Apply.
    board->SetMode(instruments::tbmKVI_ACC);
    board->EnableChannel(channel);
    board->EnableChargeAdapterMode(instruments::caCharge);
    board->Apply();
    daq::TMarokin& marokin = TestFormStandardMarokin();
    // The amplifier follows once the board is configured: 15 V excitation is set for the same
    // zero-based channel, then UpdateAmplifier is called, in the same order as in
    // ButtonModuleEnableClick.
    marokin.SetExcitation(channel, 15.0, QStringLiteral("V"));
    marokin.UpdateAmplifier(channel);
}

namespace {

// The text begins with the bare value of Valid because the callers put their own "... Valid=" in
// front of it. A result looks like "True, Response=True, RangeIndex=2, FilterIndex=1".
QString TestFormCHGFields(const families::adapters::TKVIStatusCHGHelper& AHelper)
{
    return TestFormDeviceBoolText(AHelper.Valid()) + QStringLiteral(", Response=") +
           TestFormDeviceBoolText(AHelper.Response()) + QStringLiteral(", RangeIndex=") +
           QString::number(AHelper.RangeIndex()) + QStringLiteral(", FilterIndex=") +
           QString::number(AHelper.FilterIndex());
}

} // namespace

// Shared first step of the three KVI-CHG-DC config and charge commands. A null result means the
// error text has already been set, so callers just return and must not overwrite it.
platform::daqapp::IAmplifierPtr TTestForm::CHGAmplifier()
{
    const std::int32_t channel = ReadLenientInt(Edit("EditKVICHGDCChannel")) - 1;
    platform::daqapp::IAmplifierPtr amplifier = TestFormStandardMarokin().GetAmplifier(channel);
    if (!amplifier)
        SetResultText(QStringLiteral("Amplifier not found."), rtError);
    return amplifier;
}

void TTestForm::ButtonKVICHGDCReadConfigClick()
{
    const platform::daqapp::IAmplifierPtr amplifier = CHGAmplifier();
    if (!amplifier)
        return;
    // A new helper is created for each click, so no configuration carries over from an earlier
    // command or another channel.
    std::unique_ptr<families::adapters::TKVIStatusCHGHelper> helper = CreateCHGHelper();
    try {
        // ReadConfig leaves its findings in the helper, and TestFormCHGFields reads them from
        // there. The fields must therefore be formatted after this call.
        helper->ReadConfig(amplifier);
        SetResultText(QStringLiteral("KVI-CHG-DC read config: Valid=") + TestFormCHGFields(*helper), rtNormal);
    } catch (const std::exception& exception) {
        SetResultText(TestFormExceptionText(exception), rtError);
    }
}

void TTestForm::ButtonKVICHGDCWriteConfigClick()
{
    const platform::daqapp::IAmplifierPtr amplifier = CHGAmplifier();
    if (!amplifier)
        return;
    std::unique_ptr<families::adapters::TKVIStatusCHGHelper> helper = CreateCHGHelper();
    try {
        // Both inputs start at "0", and text that is not a number also becomes 0 in the
        // conversions below.
        QString range = QStringLiteral("0");
        InputQuery(QString(), QStringLiteral("Set range index to?"), range);
        QString filter = QStringLiteral("0");
        InputQuery(QString(), QStringLiteral("Set filter index to?"), filter);
        // Both indices must be in the helper before WriteConfig, which takes only the amplifier
        // and gets the configuration from the helper.
        helper->SetRangeIndex(std::uint8_t(core::StrToIntDef(range, 0)));
        helper->SetFilterIndex(std::uint8_t(core::StrToIntDef(filter, 0)));
        helper->WriteConfig(amplifier);
        SetResultText(QStringLiteral("KVI-CHG-DC write config: Valid=") + TestFormCHGFields(*helper), rtNormal);
    } catch (const std::exception& exception) {
        SetResultText(TestFormExceptionText(exception), rtError);
    }
}

void TTestForm::ButtonKVICHGDCResetChargeClick()
{
    const platform::daqapp::IAmplifierPtr amplifier = CHGAmplifier();
    if (!amplifier)
        return;
    std::unique_ptr<families::adapters::TKVIStatusCHGHelper> helper = CreateCHGHelper();
    try {
        // The helper is new and knows nothing of the adapter yet, so the configuration is read
        // before the reset. If reading throws, the reset is skipped and the error is shown. On
        // success no text is set, and the previous result stays visible.
        helper->ReadConfig(amplifier);
        helper->ChargeReset(amplifier);
    } catch (const std::exception& exception) {
        SetResultText(TestFormExceptionText(exception), rtError);
    }
}

// ---- KVI-TH-UNI ---------------------------------------------------------------------------

void TTestForm::KVITHUCommandClick(TKVITHUCommand ACommand)
{
    const std::int32_t channel = ReadLenientInt(Edit("EditKVITHUChannel")) - 1;
    daq::TMarokin& marokin = TestFormStandardMarokin();
    // Tested once up front, so that a missing amplifier gives a clear message before any input is
    // parsed or a helper is created.
    if (!marokin.GetAmplifier(channel)) {
        SetResultText(QStringLiteral("Amplifier not found."), rtError);
        return;
    }
    double value = 0;
    // Only the two set commands need a number, each from its own field. Unreadable text stops the
    // command here, before anything reaches the adapter. For the other commands value stays 0 and
    // is not used.
    if (ACommand == thuSetTempCal && !ReadFloat(Edit("EditKVITHUTempCalValue"), value))
        return;
    if (ACommand == thuSetVoltCal && !ReadFloat(Edit("EditKVITHUVCalValue"), value))
        return;
    std::unique_ptr<families::adapters::TKVIStatusTHUHelper> helper = CreateTHUHelper();
    // Asks the driver for the amplifier anew on each use instead of keeping one pointer, so a
    // write and the read after it each work with what the driver returns at that moment.
    const auto amplifier = [&marokin, channel] { return marokin.GetAmplifier(channel); };
    try {
        switch (ACommand) {
        case thuSetRange:
            helper->SetRangeIndex(amplifier(), Combo("ComboBoxKVITHURange")->currentIndex());
            // The shown index is read back through the helper rather than taken from the combo
            // box, so a difference between the requested and the reported range becomes visible.
            // The two commands that set calibration values show a read-back in the same way.
            SetResultText(QStringLiteral("KVI-TH-UNI set range: RangeIndex=%1").arg(helper->GetRangeIndex(amplifier())),
                          rtNormal);
            break;
        case thuGetRange:
            SetResultText(QStringLiteral("KVI-TH-UNI get range: RangeIndex=%1").arg(helper->GetRangeIndex(amplifier())),
                          rtNormal);
            break;
        case thuSetTempCal:
            // The mode argument tells the helper whether the number is a temperature in °C or a
            // voltage in mV. The write, the read-back and the unit in the text must all agree on
            // it.
            helper->SetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmTemperature, value);
            SetResultText(QStringLiteral("KVI-TH-UNI set calibration value: CalibrationValue=") +
                              FloatText(helper->GetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmTemperature)) +
                              QStringLiteral(" °C"),
                          rtNormal);
            break;
        case thuSetVoltCal:
            helper->SetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmVoltage, value);
            SetResultText(QStringLiteral("KVI-TH-UNI set voltage calibration value: CalibrationValue=") +
                              FloatText(helper->GetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmVoltage)) +
                              QStringLiteral(" mV"),
                          rtNormal);
            break;
        case thuGetTempCal:
            SetResultText(QStringLiteral("KVI-TH-UNI get temperature calibration value: CalibrationValue=") +
                              FloatText(helper->GetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmTemperature)) +
                              QStringLiteral(" °C"),
                          rtNormal);
            break;
        case thuGetVoltCal:
            SetResultText(QStringLiteral("KVI-TH-UNI get voltage calibration value CalibrationValue=") +
                              FloatText(helper->GetCalibrationValue(amplifier(), families::adapters::TKVIStatusTHUHelper::cmVoltage)) +
                              QStringLiteral(" mV"),
                          rtNormal);
            break;
        case thuResetCal:
            helper->ResetCalibrationValues(amplifier());
            SetResultText(QStringLiteral("KVI-TH-UNI reset calibration values"), rtNormal);
            break;
        }
    } catch (const std::exception& exception) {
        // Covers the write as well as the read-back. An error shown after a set command therefore
        // does not prove that the write itself failed.
        SetResultText(TestFormExceptionText(exception), rtError);
    }
}

} // namespace velmora::app
