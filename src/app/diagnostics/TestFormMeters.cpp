// The diagnostics window's multimeter pages and the high-current pages: the AC source, the DC
// supply and the H-bridge and channels reached through the DAQ application.
#include "app/diagnostics/TestFormUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QClipboard>
#include <QComboBox>
#include <QLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>

namespace velmora::app {

namespace {

// Builds the multimeter and high-current pages of the diagnostics window and carries out what
// their buttons ask. The page builders give the inputs object names, and the click handlers find
// those inputs again by the same names, so a renamed control has to be changed in both places.
// Handlers look their instrument up at the moment of the click through the device sets, so a
// missing instrument shows up as an exception then and not while the page is built. Readings and
// answers end in SetResultText. The decay buttons form a sequence: configure, start, then end,
// which collects the values.
instruments::TMultimeter& TestFormMultimeter(TTestForm::TDMMPosition APosition)
{
    instruments::TMultimeter* meter = nullptr;
    switch (APosition) {
    case TTestForm::dmmStandard:
        meter = instruments::StandardExternalDevices().Multimeter();
        break;
    case TTestForm::dmmReference:
        meter = instruments::HighCurrentExternalDevices().ReferenceMultimeter();
        break;
    case TTestForm::dmmUUT:
        meter = instruments::HighCurrentExternalDevices().UUTMultimeter();
        break;
    }
    // A position that matches no case also leaves the pointer null, so it ends in the same
    // exception as a meter that is not connected.
    if (!meter)
        throw core::Exception(QStringLiteral("The multimeter is not connected."));
    return *meter;
}

// Picks one of the two high-current supplies: true gives the Chroma source, false the main
// TDK-Lambda one. The reference returned is never null, since a missing source throws first, so
// callers use it without a test of their own.
instruments::TSignalGenerator& TestFormHighCurrentSource(bool AChroma)
{
    instruments::THighCurrentExternalDevices& set = instruments::HighCurrentExternalDevices();
    instruments::TSignalGenerator* source = AChroma ? set.ChromaSignalGenerator() : set.TDKLambdaMainSignalGenerator();
    if (!source)
        throw core::Exception(QStringLiteral("The signal generator is not connected."));
    return *source;
}

void TestFormDigitsOnly(QLineEdit* AEdit)
{
    // The pattern has to match the whole text, so a sign or a decimal point cannot be typed: 230
    // is accepted, 12.5 and -5 are not. An empty field does match, so the handlers still have to
    // cope with text that is no number. The edit is the validator's parent and deletes it.
    AEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), AEdit));
}

} // namespace

// Page for the station's own multimeter; its buttons pass dmmStandard to the handlers that the
// high-current page shares. The captions and object names come from a table whose order gives the
// kind number DMMMeasureClick switches on.
QWidget* TTestForm::CreateMultimeterPage()
{
    QWidget* page = NewPage();
    QWidget* row = NewRow(page);
    const std::pair<const char*, const char*> measures[] = {
        {"DC Voltage", "ButtonDMMMeasureDCV"}, {"AC Voltage", "ButtonDMMMeasureACV"},
        {"DC Current", "ButtonDMMMeasureDCA"}, {"AC Current", "ButtonDMMMeasureACA"},
        {"Resistance", "ButtonDMMMeasureResistance"},
    };
    // The row index is the kind: 0 and 1 are DC and AC voltage, 2 and 3 DC and AC current, 4
    // resistance. Reordering the table without the switch in DMMMeasureClick would make a button
    // measure something else.
    for (int kind = 0; kind < 5; ++kind)
        AddButton(row, QString::fromLatin1(measures[kind].first), QString::fromLatin1(measures[kind].second),
                  [this, kind] { DMMMeasureClick(dmmStandard, kind); });
    row = NewRow(page);
    AddButton(row, QStringLiteral("Command"), QStringLiteral("ButtonDMMCommand"), [this] { DMMCommandClick(dmmStandard); });
    AddButton(row, QStringLiteral("Query?"), QStringLiteral("ButtonDMMQuery"), [this] { DMMQueryClick(dmmStandard); });
    AddButton(row, QStringLiteral("Reconnect"), QStringLiteral("ButtonDMMReconnect"), [this] { ButtonDMMReconnectClick(); });
    QWidget* decay = NewGroup(page, QStringLiteral("Decay measurement"));
    row = NewRow(decay);
    // The three start texts equal the fallback values in ButtonDMMConfDecayClick, so an unreadable
    // field acts as if it had been left alone.
    AddEdit(row, QStringLiteral("Range [V]:"), QStringLiteral("EditDMMDecayRange"), QStringLiteral("10"));
    AddEdit(row, QStringLiteral("Time [ms]:"), QStringLiteral("EditDMMDecayTime"), QStringLiteral("10000"));
    AddEdit(row, QStringLiteral("Interval [ms]:"), QStringLiteral("EditDMMDecayInterval"), QStringLiteral("10"));
    row = NewRow(decay);
    AddButton(row, QStringLiteral("Configure"), QStringLiteral("ButtonDMMConfDecay"), [this] { ButtonDMMConfDecayClick(); });
    AddButton(row, QStringLiteral("Start"), QStringLiteral("ButtonDMMStartDecay"), [this] { ButtonDMMStartDecayClick(); });
    AddButton(row, QStringLiteral("End"), QStringLiteral("ButtonDMMDecayEnd"), [this] { ButtonDMMDecayEndClick(); });
    AddButton(NewRow(page), QStringLiteral("Auto cal."), QStringLiteral("AutoCalBtn"),
              [] { TestFormMultimeter(dmmStandard).PerformAutoCalibration(); });
    return page;
}

// Builds one group for the reference multimeter and one for the UUT multimeter from the same code.
// Object names are put together from the prefix, for example Button + RefDMM + MeasureDCV gives
// ButtonRefDMMMeasureDCV.
QWidget* TTestForm::CreateHighCurrentDMMsPage()
{
    QWidget* page = NewPage();
    const std::tuple<TDMMPosition, const char*, const char*> groups[] = {
        {dmmReference, "Reference multimeter", "RefDMM"}, {dmmUUT, "UUT multimeter", "UUTDMM"}};
    for (const auto& [position, title, prefix] : groups) {
        QWidget* group = NewGroup(page, QString::fromLatin1(title));
        QWidget* row = NewRow(group);
        const QString base = QStringLiteral("Button") + QString::fromLatin1(prefix);
        const char* const captions[] = {"DC Voltage", "AC Voltage", "DC Current", "AC Current"};
        const char* const names[] = {"MeasureDCV", "MeasureACV", "MeasureDCC", "MeasureACC"};
        // Only kinds 0 to 3 are offered here. They carry the same numbers as on the standard page,
        // so both pages can use DMMMeasureClick.
        for (int kind = 0; kind < 4; ++kind) {
            // The position is copied to a plain variable because C++17 does not let a lambda
            // capture a structured binding. The lambda then holds its own copy, which outlives the
            // loop.
            const TDMMPosition where = position;
            AddButton(row, QString::fromLatin1(captions[kind]), base + QString::fromLatin1(names[kind]),
                      [this, where, kind] { DMMMeasureClick(where, kind); });
        }
        row = NewRow(group);
        const TDMMPosition where = position;
        AddButton(row, QStringLiteral("Command"), base + QStringLiteral("Command"), [this, where] { DMMCommandClick(where); });
        AddButton(row, QStringLiteral("Query?"), base + QStringLiteral("Query"), [this, where] { DMMQueryClick(where); });
    }
    return page;
}

// Builds the Chroma group and then the TDK-Lambda group. The first row is the same for both apart
// from the names; the second and third differ, because the Chroma source takes a frequency and the
// TDK-Lambda supply a current.
QWidget* TTestForm::CreateHighCurrentSourcesPage()
{
    QWidget* page = NewPage();
    for (const bool chroma : {true, false}) {
        QWidget* group = NewGroup(page, chroma ? QStringLiteral("Chroma signal generator")
                                               : QStringLiteral("TDK-Lambda signal generator"));
        const QString base = chroma ? QStringLiteral("BtnChromaSigGen") : QStringLiteral("BtnTDKLambdaSigGen");
        QWidget* row = NewRow(group);
        // The lambda captures the flag by value and not the source, so the instrument is looked up
        // again on each click and may be connected after the page was built.
        AddButton(row, QStringLiteral("Init"), base + QStringLiteral("Init"),
                  [chroma] { TestFormHighCurrentSource(chroma).Initialize(); });
        AddButton(row, QStringLiteral("Deinit"), base + QStringLiteral("Deinit"),
                  [chroma] { TestFormHighCurrentSource(chroma).Uninitialize(); });
        AddButton(row, QStringLiteral("OPR"), base + QStringLiteral("OPR"),
                  [chroma] { TestFormHighCurrentSource(chroma).EnterOperateMode(); });
        AddButton(row, QStringLiteral("STBY"), base + QStringLiteral("STBY"),
                  [chroma] { TestFormHighCurrentSource(chroma).EnterStandbyMode(); });
        AddButton(row, QStringLiteral("Read info"), base + QStringLiteral("ReadInfo"),
                  [this, chroma] { HighCurrentSourceReadInfoClick(chroma); });
        AddButton(row, QStringLiteral("Query?"), base + QStringLiteral("Query"),
                  [this, chroma] { HighCurrentSourceQueryClick(chroma); });
        row = NewRow(group);
        const QString edits = chroma ? QStringLiteral("EditChromaSigGen") : QStringLiteral("EditTDKLambdaSigGen");
        TestFormDigitsOnly(AddEdit(row, QStringLiteral("Voltage:"), edits + QStringLiteral("Voltage"), QStringLiteral("0")));
        if (chroma) {
            AddButton(row, QStringLiteral("V"), QStringLiteral("BtnChromaSigGenSetV"), [this] { BtnChromaSigGenSetVClick(); });
            // In a Qt button caption a single ampersand marks the shortcut letter; the doubled one
            // shows as one ampersand, so the button reads "V & Hz".
            AddButton(row, QStringLiteral("V && Hz"), QStringLiteral("BtnChromaSigGenSetACV"),
                      [this] { BtnChromaSigGenSetACVClick(); });
            row = NewRow(group);
            TestFormDigitsOnly(
                AddEdit(row, QStringLiteral("Frequency:"), QStringLiteral("EditChromaSigGenFrequency"), QStringLiteral("0")));
            AddButton(row, QStringLiteral("Hz"), QStringLiteral("BtnChromaSigGenSetFreq"),
                      [this] { BtnChromaSigGenSetFreqClick(); });
        } else {
            AddButton(row, QStringLiteral("V"), QStringLiteral("BtnTDKLambdaSigGenSetV"),
                      [this] { BtnTDKLambdaSigGenSetVClick(); });
            row = NewRow(group);
            TestFormDigitsOnly(
                AddEdit(row, QStringLiteral("Current:"), QStringLiteral("EditTDKLambdaSigGenCurrent"), QStringLiteral("0")));
            AddButton(row, QStringLiteral("A"), QStringLiteral("BtnTDKSigGenSetI"), [this] { BtnTDKSigGenSetIClick(); });
        }
    }
    return page;
}

// Page for the DAQ channels and the H-bridge. The channel name field is shared: both the reading
// and the digital output handler take their channel from it.
QWidget* TTestForm::CreateHighCurrentOtherPage()
{
    QWidget* page = NewPage();
    QWidget* group = NewGroup(page, QStringLiteral("Skelda U-X"));
    AddEdit(NewRow(group), QStringLiteral("Channel name:"), QStringLiteral("EditSkeldaChannelName"), QStringLiteral("1-V1"));
    QWidget* row = NewRow(group);
    row->layout()->addWidget(new QLabel(QStringLiteral("Read Analog input:"), row));
    AddButton(row, QStringLiteral("Read AI value"), QStringLiteral("ButtonSkeldaReadAI"), [this] { ButtonSkeldaReadAIClick(); });
    row = NewRow(group);
    row->layout()->addWidget(new QLabel(QStringLiteral("Read Digital input:"), row));
    AddButton(row, QStringLiteral("Read DI value"), QStringLiteral("ButtonSkeldaReadDI"), [this] { ButtonSkeldaReadAIClick(); });
    row = NewRow(group);
    TestFormDigitsOnly(AddEdit(row, QStringLiteral("Set Digital output:"), QStringLiteral("EditSkeldaDOValue"),
                               QStringLiteral("0")));
    AddButton(row, QStringLiteral("Set DO value"), QStringLiteral("ButtonSkeldaSetDO"), [this] { ButtonSkeldaSetDOClick(); });
    row = NewRow(group);
    // The order of the entries is what ButtonSkeldaSetHBridgeClick relies on, as it switches on
    // the index and not on the text: 0 is off, 1 positive and 2 negative polarity.
    AddCombo(row, QStringLiteral("Set H-bridge:"), QStringLiteral("ComboBoxSkeldaHBridge"),
             {QStringLiteral("Off"), QStringLiteral("Positive polarity"), QStringLiteral("Negative polarity")}, 0);
    AddButton(row, QStringLiteral("Set H-bridge"), QStringLiteral("ButtonSkeldaSetHBridge"),
              [this] { ButtonSkeldaSetHBridgeClick(); });
    return page;
}

// ---- multimeters --------------------------------------------------------------------------

void TTestForm::DMMMeasureClick(TDMMPosition APosition, int AKind)
{
    // The meter is fetched before the switch, so a missing one throws and leaves the result text
    // as it was.
    instruments::TMultimeter& meter = TestFormMultimeter(APosition);
    switch (AKind) {
    case 0:
        SetResultText(QStringLiteral("Measured: %1 V DC.").arg(FloatText(meter.GetDCValue())), rtNormal);
        break;
    case 1:
        SetResultText(QStringLiteral("Measured: %1 V AC.").arg(FloatText(meter.GetACValue(0))), rtNormal);
        break;
    case 2:
        // only the station's own multimeter chooses its current range itself
        SetResultText(
            QStringLiteral("Measured: %1 A DC.").arg(FloatText(meter.GetDCAValue(0.0, APosition == dmmStandard))),
            rtNormal);
        break;
    case 3:
        SetResultText(QStringLiteral("Measured: %1 A AC.").arg(FloatText(meter.GetACAValue(0))), rtNormal);
        break;
    // Resistance arrives here as kind 4, and so would any number without a case of its own.
    default:
        SetResultText(QStringLiteral("Measured: %1 Ω.").arg(FloatText(meter.GetResistance())), rtNormal);
        break;
    }
}

// Sends a typed command to the chosen multimeter. The dialog opens with *RST, the standard reset
// command, so confirming it unchanged resets the meter. The meter is looked up only after the
// dialog is confirmed; cancelling touches nothing.
void TTestForm::DMMCommandClick(TDMMPosition APosition)
{
    QString command = QStringLiteral("*RST");
    if (InputQuery(QStringLiteral("Velmora"), QStringLiteral("Enter command?"), command))
        TestFormMultimeter(APosition).ExecuteCommand(command);
}

// Works like DMMCommandClick but shows the answer. The suggested SYST:ERR? asks a SCPI instrument
// for the next entry in its error queue, which is useful straight after a command.
void TTestForm::DMMQueryClick(TDMMPosition APosition)
{
    QString query = QStringLiteral("SYST:ERR?");
    if (InputQuery(QStringLiteral("Velmora"), QStringLiteral("Enter query?"), query))
        SetResultText(QStringLiteral("Multimeter returned: ") + TestFormMultimeter(APosition).ExecuteQuery(query),
                      rtNormal);
}

void TTestForm::ButtonDMMReconnectClick()
{
    instruments::TMultimeter& meter = TestFormMultimeter(dmmStandard);
    meter.Disconnect();
    // The outcome is kept until the text has been put together, since it decides only whether the
    // line is shown as success or error. The type line appears in both cases.
    const bool ok = meter.Connect();
    SetResultText(QStringLiteral("INFO: Type: %1, %2, %3, SN: %4")
                      .arg(meter.Company(), meter.Model(), meter.Description(), meter.SerialNumber()),
                  ok ? rtSuccess : rtError);
}

// First step of the decay measurement. Range is in volts, time and interval in milliseconds, and
// they are passed on in those units. A field that is no number falls back to 10 V, 10000 ms or 10
// ms without a message.
void TTestForm::ButtonDMMConfDecayClick()
{
    const double range = core::StrToFloatDef(Edit("EditDMMDecayRange")->text(), 10, core::FormatSettings());
    const double time = core::StrToFloatDef(Edit("EditDMMDecayTime")->text(), 10000, core::FormatSettings());
    const double interval = core::StrToFloatDef(Edit("EditDMMDecayInterval")->text(), 10, core::FormatSettings());
    TestFormMultimeter(dmmStandard).ConfigureVoltageDecayMeasurement(range, time, interval);
}

void TTestForm::ButtonDMMStartDecayClick()
{
    TestFormMultimeter(dmmStandard).StartDecayMeasurement();
    // This handler does no waiting of its own; it tells the operator how long to wait before
    // pressing End. The time is quoted as typed, not as the number that was configured.
    ShowDialog(QStringLiteral("Wait for ") + Edit("EditDMMDecayTime")->text() +
                   QStringLiteral(" ms for the measurement to complete."),
               core::mtInformation);
}

void TTestForm::ButtonDMMDecayEndClick()
{
    core::TMeasurementList list(1.0);
    // The list takes its interval in seconds while the field holds milliseconds, so 10 becomes
    // 0.01. The field is read afresh here, so it should still show the interval used for
    // Configure, or the list's time scale will not fit the samples.
    list.SetInterval(core::StrToFloatDef(Edit("EditDMMDecayInterval")->text(), 10, core::FormatSettings()) / 1000);
    TestFormMultimeter(dmmStandard).EndDecayMeasurement(list);
    // The list is local to this handler, so the clipboard is where the values remain once it
    // returns. The previous clipboard text is replaced.
    QGuiApplication::clipboard()->setText(list.PrintMeasurements());
    SetResultText(QString::number(list.Count()) + QStringLiteral(" measurements copied to clipboard."), rtNormal);
}

// ---- AC source and DC supply --------------------------------------------------------------

void TTestForm::HighCurrentSourceReadInfoClick(bool AChroma)
{
    QString company;
    QString model;
    QString description;
    QString serial;
    TestFormHighCurrentSource(AChroma).GetInfo(company, model, description, serial);
    // Giving arg the four texts in one call fills the places in a single pass, so a percent sign
    // and digit inside a returned text is not taken for another place.
    SetResultText(QStringLiteral("INFO: Type: %1, %2, %3, SN: %4.").arg(company, model, description, serial), rtNormal);
}

void TTestForm::HighCurrentSourceQueryClick(bool AChroma)
{
    QString query;
    // An empty query counts as a cancel, so nothing is sent and the previous result stays on show.
    if (!InputQuery(QStringLiteral("Velmora"), QStringLiteral("Enter query?"), query) || query.isEmpty())
        return;
    SetResultText(QStringLiteral("Query: %1").arg(TestFormHighCurrentSource(AChroma).ExecuteQuery(query)), rtNormal);
}

void TTestForm::HighCurrentSet(bool AChroma, const QLineEdit* AEdit, const QString& AQuery, const QString& AUnit,
                               bool ACurrent)
{
    // ReadFloat comes first, so with unreadable text the handler ends before the source is even
    // looked up.
    double value = 0;
    if (!ReadFloat(AEdit, value))
        return;
    instruments::TSignalGenerator& source = TestFormHighCurrentSource(AChroma);
    // ACurrent is tested first, then the unit: "Hz" picks the frequency, and anything else is set
    // as a voltage. The unit is therefore more than display text. For instance 50 with unit "Hz"
    // goes to SetFrequency, but with a differently spelled unit it would be set as 50 V.
    if (ACurrent)
        source.SetCurrent(value);
    else if (AUnit == QStringLiteral("Hz"))
        source.SetFrequency(value);
    else
        source.SetVoltage(value);
    // the answer shows what the instrument holds now, not what was typed
    SetResultText(QStringLiteral("Set %1 %2.").arg(source.ExecuteQuery(AQuery).trimmed(), AUnit), rtNormal);
}

void TTestForm::BtnChromaSigGenSetVClick()
{
    HighCurrentSet(true, Edit("EditChromaSigGenVoltage"), QStringLiteral("VOLT:AC"), QStringLiteral("V"), false);
}

void TTestForm::BtnChromaSigGenSetFreqClick()
{
    HighCurrentSet(true, Edit("EditChromaSigGenFrequency"), QStringLiteral("FREQ"), QStringLiteral("Hz"), false);
}

// Sets voltage and frequency together in one call. Both texts are converted before the source is
// touched, so one bad field means neither value is sent, and the message quotes both fields.
void TTestForm::BtnChromaSigGenSetACVClick()
{
    const QLineEdit* voltageEdit = Edit("EditChromaSigGenVoltage");
    const QLineEdit* frequencyEdit = Edit("EditChromaSigGenFrequency");
    double voltage = 0;
    double frequency = 0;
    if (!core::TryStrToFloat(voltageEdit->text(), voltage, core::FormatSettings()) ||
        !core::TryStrToFloat(frequencyEdit->text(), frequency, core::FormatSettings())) {
        SetResultText(QStringLiteral("FAILED: (%1, %2) is not a number.").arg(voltageEdit->text(), frequencyEdit->text()),
                      rtError);
        return;
    }
    instruments::TSignalGenerator& source = TestFormHighCurrentSource(true);
    source.SetACVoltage(voltage, frequency);
    // Both values are asked back from the source after the change, and trimmed so that a line
    // ending in an answer does not break up the message.
    const QString voltageAnswer = source.ExecuteQuery(QStringLiteral("VOLT:AC")).trimmed();
    const QString frequencyAnswer = source.ExecuteQuery(QStringLiteral("FREQ")).trimmed();
    SetResultText(QStringLiteral("Set %1 V, %2 Hz.").arg(voltageAnswer, frequencyAnswer), rtNormal);
}

void TTestForm::BtnTDKLambdaSigGenSetVClick()
{
    HighCurrentSet(false, Edit("EditTDKLambdaSigGenVoltage"), QStringLiteral("VOLT"), QStringLiteral("V"), false);
}

// The final true is what sends the value to SetCurrent. With false, the unit "A" would fall
// through to the voltage branch and 5 A would be set as 5 V.
void TTestForm::BtnTDKSigGenSetIClick()
{
    HighCurrentSet(false, Edit("EditTDKLambdaSigGenCurrent"), QStringLiteral("CURR"), QStringLiteral("A"), true);
}

// ---- H-bridge and channels ----------------------------------------------------------------

void TTestForm::ButtonSkeldaReadAIClick()
{
    daq::TMarokin& marokin = instruments::HighCurrentExternalDevices().Marokin();
    // The check comes before the reading and ends the handler with a dialog, so GetMeanValue is
    // called only on an initialized Marokin.
    if (!marokin.Initialized()) {
        ShowDialog(QStringLiteral("Marokin not initialized!"), core::mtError);
        return;
    }
    double mean = 0;
    const QString channel = Edit("EditSkeldaChannelName")->text();
    // A reading that got no samples leaves no mean: that is said, not shown as a value.
    if (!marokin.GetMeanValue(channel, 0.5, mean)) {
        SetResultText(QStringLiteral("FAILED: No value read from %1.").arg(channel), rtError);
        return;
    }
    SetResultText(QStringLiteral("Read %1 V.").arg(FloatText(mean)), rtNormal);
}

// Writes the typed number to the named channel and shows no result text when it is done.
void TTestForm::ButtonSkeldaSetDOClick()
{
    daq::TMarokin& marokin = instruments::HighCurrentExternalDevices().Marokin();
    const platform::daqapp::IAppPtr app = marokin.MarokinApp();
    // The channel is found by name through the application's data object. The test on app keeps
    // the lookup from going through a null pointer; in that case the channel is null as well.
    platform::daqapp::IChannelPtr channel =
        app ? app->DataObject()->ChannelByName(Edit("EditSkeldaChannelName")->text()) : nullptr;
    // a text that is no number raises the conversion error
    const double value = core::StrToFloat(Edit("EditSkeldaDOValue")->text(), core::FormatSettings());
    // The conversion above has already succeeded here, so bad text never reaches the channel. A
    // float holds whole numbers exactly up to 16777216; the next one, 16777217, would be rounded.
    marokin.Channels().SetChannelValue(channel, float(value));
}

// Translates the chosen entry into a bridge mode, positive polarity to hbmHigh and negative to
// hbmLow, once Marokin is known to be initialized.
void TTestForm::ButtonSkeldaSetHBridgeClick()
{
    instruments::THighCurrentExternalDevices& set = instruments::HighCurrentExternalDevices();
    if (!set.Marokin().Initialized()) {
        ShowDialog(QStringLiteral("Marokin not initialized!"), core::mtError);
        return;
    }
    switch (Combo("ComboBoxSkeldaHBridge")->currentIndex()) {
    case 0:
        set.SetHBridgeChannels(instruments::hbmOff);
        break;
    case 1:
        set.SetHBridgeChannels(instruments::hbmHigh);
        break;
    case 2:
        set.SetHBridgeChannels(instruments::hbmLow);
        break;
    // A combo box without a selection reports index -1, which lands here and leaves the bridge as
    // it is.
    default:
        break;
    }
}

} // namespace velmora::app
