// The diagnostics window's calibrator and function-generator pages.
#include "app/diagnostics/TestFormUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <limits>

namespace velmora::app {

namespace {

// Builds the calibrator and function-generator pages and carries out their commands. Both
// instruments are reached through the same generator interface, looked up at each use by two
// file-local functions that throw when the instrument is missing. A typical handler converts the
// field's text, stops if it is no number, sends the value and then writes the result text. The
// temperature type is the one piece of state kept between clicks: UpdateTemperatureControls stores
// it and refills the type list, and ButtonSigGenSetTemperatureClick depends on both. Handlers find
// controls by object name, so the pages must be built before them.
instruments::TSignalGenerator& TestFormCalibrator()
{
    instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen();
    if (!calibrator)
        throw core::Exception(QStringLiteral("The calibrator is not connected."));
    return *calibrator;
}

// Counterpart of TestFormCalibrator for the function generator of the same device set. The throw
// on null lets callers use the reference directly. UpdateFunctionShapeControls does not go through
// here, because it has to work without a generator too.
instruments::TSignalGenerator& TestFormFunctionGenerator()
{
    instruments::TSignalGenerator* generator = instruments::StandardExternalDevices().FuncGen();
    if (!generator)
        throw core::Exception(QStringLiteral("The function generator is not connected."));
    return *generator;
}

// Turns the index in the compensation box into the instrument's setting, so it depends on the
// order of the entries in CreateSigGenPage: None, 2-wire, 4-wire. No selection, index -1, counts
// as no compensation.
instruments::TSignalGenerator::TImpendanceCompensationType TestFormCompensation(const QComboBox* ACombo)
{
    switch (ACombo->currentIndex()) {
    case 1:
        return instruments::TSignalGenerator::ct2Wire;
    case 2:
        return instruments::TSignalGenerator::ct4Wire;
    default:
        return instruments::TSignalGenerator::ctNone;
    }
}

// Formats the identity of either instrument. GetInfo fills the four strings by reference; a string
// it leaves alone shows as an empty place between the commas.
QString TestFormInfoText(instruments::TSignalGenerator& AGenerator)
{
    QString company;
    QString model;
    QString description;
    QString serial;
    AGenerator.GetInfo(company, model, description, serial);
    return QStringLiteral("INFO: Type: %1, %2, %3, SN: %4.").arg(company, model, description, serial);
}

} // namespace

// Lays out the calibrator page from top to bottom. Simple commands sit directly in the button
// lambdas, while those that read a field or show a result go to a member handler. The type list
// for temperatures is left empty here and filled by UpdateTemperatureControls.
QWidget* TTestForm::CreateSigGenPage()
{
    QWidget* page = NewPage();
    QWidget* row = NewRow(page);
    AddButton(row, QStringLiteral("Init"), QStringLiteral("ButtonSigGenInit"), [] { TestFormCalibrator().Initialize(); });
    AddButton(row, QStringLiteral("Deinit"), QStringLiteral("ButtonSigGenDeinit"),
              [] { TestFormCalibrator().Uninitialize(); });
    AddButton(row, QStringLiteral("OPR"), QStringLiteral("ButtonSigGenOp"), [] { TestFormCalibrator().EnterOperateMode(); });
    AddButton(row, QStringLiteral("STBY"), QStringLiteral("ButtonSigGenStby"),
              [] { TestFormCalibrator().EnterStandbyMode(); });
    auto* force = new QCheckBox(QStringLiteral("Force OPR"), row);
    force->setObjectName(QStringLiteral("CheckBoxSigGenForceOp"));
    // Ticking the box in code emits no clicked signal, so this start state is only shown. The
    // calibrator hears of the setting when the user clicks the box.
    force->setChecked(true);
    row->layout()->addWidget(force);
    // Check boxes and combo boxes are connected by hand and routed through RunCommand. Calling the
    // calibrator straight from the slot would let the exception for a missing instrument escape
    // into Qt, which does not support that.
    connect(force, &QCheckBox::clicked, this,
            [this, force] { RunCommand([force] { TestFormCalibrator().SetForceOperateMode(force->isChecked()); }); });
    row = NewRow(page);
    AddButton(row, QStringLiteral("Read info"), QStringLiteral("ButtonSigGenReadInfo"),
              [this] { ButtonSigGenReadInfoClick(); });
    AddButton(row, QStringLiteral("Query?"), QStringLiteral("ButtonSigGenQuery"), [this] { ButtonSigGenQueryClick(); });
    row = NewRow(page);
    AddButton(row, QStringLiteral("Grounded"), QStringLiteral("ButtonSigGenGrounded"),
              [] { TestFormCalibrator().SetGrounded(true); });
    AddButton(row, QStringLiteral("Not grounded"), QStringLiteral("ButtonSigGenUngrounded"),
              [] { TestFormCalibrator().SetGrounded(false); });
    AddButton(row, QStringLiteral("Enable ext. sense"), QStringLiteral("ButtonSigGenEnableExtSense"),
              [] { TestFormCalibrator().SetExSense(true); });
    AddButton(row, QStringLiteral("Disable ext. sense"), QStringLiteral("ButtonSigGenDisableExtSense"),
              [] { TestFormCalibrator().SetExSense(false); });

    row = NewRow(page);
    AddEdit(row, QStringLiteral("Voltage:"), QStringLiteral("EditSigGenVoltage"), QStringLiteral("0"));
    AddButton(row, QStringLiteral("V"), QStringLiteral("ButtonSigGenSetVoltage"), [this] { ButtonSigGenSetVoltageClick(); });
    AddButton(row, QStringLiteral("V && Hz"), QStringLiteral("ButtonSigGenSetVoltageFrequency"),
              [this] { ButtonSigGenSetVoltageFrequencyClick(); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Frequency:"), QStringLiteral("EditSigGenFrequency"), QStringLiteral("0"));
    AddButton(row, QStringLiteral("Hz"), QStringLiteral("ButtonSigGenSetFrequency"),
              [this] { ButtonSigGenSetFrequencyClick(); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Current:"), QStringLiteral("EditSigGenCurrent"), QStringLiteral("0"));
    AddButton(row, QStringLiteral("A"), QStringLiteral("ButtonSigGenSetCurrent"), [this] { ButtonSigGenSetCurrentClick(); });
    AddButton(row, QStringLiteral("A && Hz"), QStringLiteral("ButtonSigGenCurrentFrequency"),
              [this] { ButtonSigGenCurrentFrequencyClick(); });
    // This box has two uses: a click sends the setting at once, and
    // ButtonSigGenCurrentFrequencyClick reads it again to pass it along with an AC current.
    auto* load = new QCheckBox(QStringLiteral("Load compensation"), page);
    load->setObjectName(QStringLiteral("CheckboxSigGenLoadCompensation"));
    page->layout()->addWidget(load);
    connect(load, &QCheckBox::clicked, this,
            [this, load] { RunCommand([load] { TestFormCalibrator().SetLoadCompensation(load->isChecked()); }); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Resistance:"), QStringLiteral("EditSigGenResistance"), QStringLiteral("0"));
    AddButton(row, QStringLiteral("Ω"), QStringLiteral("ButtonSigGenSetResistance"),
              [this] { ButtonSigGenSetResistanceClick(); });

    row = NewRow(page);
    QComboBox* type = AddCombo(row, QStringLiteral("Temperature type:"), QStringLiteral("ComboBoxSigGenTemperatureType"),
                               {QStringLiteral("Thermocouple"), QStringLiteral("RTD")}, 0);
    // The activated signal comes only from a choice by the user, not from a change of index in
    // code. It also comes when the same entry is picked again, which is why
    // UpdateTemperatureControls compares the type with the stored one.
    connect(type, QOverload<int>::of(&QComboBox::activated), this,
            [this, type] { RunCommand([this, type] { UpdateTemperatureControls(type->currentIndex()); }); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Temperature [°C]:"), QStringLiteral("EditSigGenTemperature"), QStringLiteral("0"));
    AddButton(row, QStringLiteral("Set Source °C"), QStringLiteral("ButtonSigGenSetTemperature"),
              [this] { ButtonSigGenSetTemperatureClick(); });
    AddButton(row, QStringLiteral("Measure °C"), QStringLiteral("ButtonSigGenMeasTemperature"),
              [this] { ButtonSigGenMeasTemperatureClick(); });
    row = NewRow(page);
    // Kept in a member because UpdateTemperatureControls changes the text with the temperature
    // type. The wording set here stands until its first call that changes the type.
    FLabelTemperatureType = new QLabel(QStringLiteral("TC / resistance:"), row);
    FLabelTemperatureType->setObjectName(QStringLiteral("LabelSigGenTCType"));
    row->layout()->addWidget(FLabelTemperatureType);
    AddCombo(row, {}, QStringLiteral("ComboBoxSigGenTCType"), {}, -1);
    AddButton(row, QStringLiteral("Set Measure °C"), QStringLiteral("ButtonSigGenSetMeas"),
              [this] { ButtonSigGenSetMeasClick(); });
    AddButton(row, QStringLiteral("Measure V"), QStringLiteral("ButtonSigGenMeasVoltage"),
              [this] { ButtonSigGenMeasVoltageClick(); });
    row = NewRow(page);
    // TestFormCompensation reads the index of this box, and UpdateTemperatureControls selects
    // entries by number, so the order must stay None, 2-wire, 4-wire.
    AddCombo(row, QStringLiteral("Compensation:"), QStringLiteral("ComboBoxSigGenCompensation"),
             {QStringLiteral("None"), QStringLiteral("2-wire"), QStringLiteral("4-wire")}, 0);
    // ComboBoxSigGenShapeChange compares these texts letter by letter. An entry renamed here but
    // not there would send nothing.
    QComboBox* shape = AddCombo(row, QStringLiteral("Shape:"), QStringLiteral("ComboBoxSigGenShape"),
                                {QStringLiteral("Sine"), QStringLiteral("Square"), QStringLiteral("Triangle")}, 0);
    connect(shape, QOverload<int>::of(&QComboBox::activated), this,
            [this] { RunCommand([this] { ComboBoxSigGenShapeChange(); }); });
    return page;
}

// Lays out the function-generator page. Unlike the calibrator page it has a separate button for
// each value, and its shape is sent by a button and not by the choice in the list.
QWidget* TTestForm::CreateFuncGenPage()
{
    QWidget* page = NewPage();
    QWidget* row = NewRow(page);
    AddButton(row, QStringLiteral("Init"), QStringLiteral("ButtonFuncGenInit"),
              [] { TestFormFunctionGenerator().Initialize(); });
    AddButton(row, QStringLiteral("Deinit"), QStringLiteral("ButtonFuncGenDeinit"),
              [] { TestFormFunctionGenerator().Uninitialize(); });
    AddButton(row, QStringLiteral("OPR"), QStringLiteral("ButtonFuncGenOp"),
              [] { TestFormFunctionGenerator().EnterOperateMode(); });
    AddButton(row, QStringLiteral("STBY"), QStringLiteral("ButtonFuncGenStby"),
              [] { TestFormFunctionGenerator().EnterStandbyMode(); });
    AddButton(row, QStringLiteral("Read info"), QStringLiteral("ButtonFuncGenReadInfo"),
              [this] { ButtonFuncGenReadInfoClick(); });
    row = NewRow(page);
    // The list starts empty because its entries can come from the connected generator;
    // UpdateFunctionShapeControls fills it.
    AddCombo(row, QStringLiteral("Func. shape:"), QStringLiteral("ComboBoxFuncGenShape"), {}, -1);
    AddButton(row, QStringLiteral("Set func. shape"), QStringLiteral("ButtonFuncGenFuncShape"),
              [this] { ButtonFuncGenFuncShapeClick(); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Amplitude:"), QStringLiteral("EditFuncGenAmplitude"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Vpp"), QStringLiteral("ButtonFuncGenAmplitude"), [this] { ButtonFuncGenAmplitudeClick(); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Frequency:"), QStringLiteral("EditFuncGenFrequency"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("Hz"), QStringLiteral("ButtonFuncGenFrequency"), [this] { ButtonFuncGenFrequencyClick(); });
    row = NewRow(page);
    AddEdit(row, QStringLiteral("Offset:"), QStringLiteral("EditFuncGenOffset"), QStringLiteral("1"));
    AddButton(row, QStringLiteral("V"), QStringLiteral("ButtonFuncGenOffset"), [this] { ButtonFuncGenOffsetClick(); });
    row = NewRow(page);
    // Text that is no number has a meaning in this field: ButtonFuncGenTerminationLoadClick takes
    // it as an infinite load. That is why the field has no digits-only validator.
    AddEdit(row, QStringLiteral("Termination load:"), QStringLiteral("EditFuncGenTerminationLoad"), QStringLiteral("50"));
    AddButton(row, QStringLiteral("Ohm"), QStringLiteral("ButtonFuncGenTerminationLoad"),
              [this] { ButtonFuncGenTerminationLoadClick(); });
    return page;
}

// ---- calibrator ---------------------------------------------------------------------------

void TTestForm::ButtonSigGenReadInfoClick()
{
    instruments::TSignalGenerator& calibrator = TestFormCalibrator();
    // The text is fetched before IsConnected is asked, so the colour of the line shows the
    // connection as it stands after the exchange with the calibrator.
    const QString text = TestFormInfoText(calibrator);
    SetResultText(text, calibrator.IsConnected() ? rtSuccess : rtError);
}

void TTestForm::ButtonSigGenQueryClick()
{
    QString query;
    // Cancelling and confirming an empty text end the same way, before the calibrator is looked
    // up.
    if (!InputQuery(QStringLiteral("Velmora"), QStringLiteral("Enter query?"), query) || query.isEmpty())
        return;
    SetResultText(QStringLiteral("Query: %1").arg(TestFormCalibrator().ExecuteQuery(query)), rtNormal);
}

void TTestForm::SigGenHighVoltage(bool AWithFrequency)
{
    const QLineEdit* voltageEdit = Edit("EditSigGenVoltage");
    const QLineEdit* frequencyEdit = Edit("EditSigGenFrequency");
    double voltage = 0;
    double frequency = 0;
    // With a frequency, both fields must convert, and a failure quotes both. Without one, only the
    // voltage is read, and whatever stands in the frequency field does not matter.
    if (AWithFrequency) {
        if (!core::TryStrToFloat(voltageEdit->text(), voltage, core::FormatSettings()) ||
            !core::TryStrToFloat(frequencyEdit->text(), frequency, core::FormatSettings())) {
            SetResultText(
                QStringLiteral("FAILED: (%1, %2) is not a number.").arg(voltageEdit->text(), frequencyEdit->text()),
                rtError);
            return;
        }
    } else if (!ReadFloat(voltageEdit, voltage)) {
        return;
    }
    // The sign is ignored, so -230 is treated like 230, and exactly 200 already counts. Below
    // that, ShouldShowWarning is not asked at all because of the short circuit. When it says yes,
    // the handler ends after the dialog and this click sets no voltage.
    if (std::abs(voltage) >= 200.0 && ShouldShowWarning(0, true)) {
        // The limit is put into the text as a literal, so it has to be changed together with the
        // 200.0 in the condition above.
        ShowDialog(GetWarningText(0).replace(QStringLiteral("%d"), QStringLiteral("200")), core::mtWarning);
        return;
    }
    if (AWithFrequency) {
        // SetACVoltage takes both values in one call. The result text repeats the numbers that
        // were sent; they are not read back from the calibrator as HighCurrentSet does for the
        // high-current sources.
        TestFormCalibrator().SetACVoltage(voltage, frequency);
        SetResultText(QStringLiteral("Set %1 V, %2 Hz.").arg(FloatText(voltage), FloatText(frequency)), rtNormal);
    } else {
        TestFormCalibrator().SetVoltage(voltage);
        SetResultText(QStringLiteral("Set %1 V.").arg(FloatText(voltage)), rtNormal);
    }
}

void TTestForm::ButtonSigGenSetVoltageClick()
{
    SigGenHighVoltage(false);
}

// Shares the 200 V check with the plain voltage button, so neither way of setting a voltage skips
// it.
void TTestForm::ButtonSigGenSetVoltageFrequencyClick()
{
    SigGenHighVoltage(true);
}

// Changes the frequency alone, from the same field that the "V & Hz" and "A & Hz" buttons read.
void TTestForm::ButtonSigGenSetFrequencyClick()
{
    double frequency = 0;
    if (!ReadFloat(Edit("EditSigGenFrequency"), frequency))
        return;
    TestFormCalibrator().SetFrequency(frequency);
    SetResultText(QStringLiteral("Set %1 Hz.").arg(FloatText(frequency)), rtNormal);
}

void TTestForm::ButtonSigGenSetCurrentClick()
{
    double current = 0;
    if (!ReadFloat(Edit("EditSigGenCurrent"), current))
        return;
    TestFormCalibrator().SetCurrent(current);
    SetResultText(QStringLiteral("Set %1 A.").arg(FloatText(current)), rtNormal);
}

// Sends an AC current as amplitude, frequency and load compensation in one call. Nothing is sent
// unless both fields convert.
void TTestForm::ButtonSigGenCurrentFrequencyClick()
{
    double current = 0;
    double frequency = 0;
    const QLineEdit* currentEdit = Edit("EditSigGenCurrent");
    // the failure quotes the current's text, also when only the frequency is no number
    if (!core::TryStrToFloat(currentEdit->text(), current, core::FormatSettings()) ||
        !core::TryStrToFloat(Edit("EditSigGenFrequency")->text(), frequency, core::FormatSettings())) {
        NotANumber(currentEdit->text());
        return;
    }
    // The state of the box is passed explicitly, so this call carries what the page shows even if
    // the box was never clicked.
    TestFormCalibrator().SetACCurrent(current, frequency, Check("CheckboxSigGenLoadCompensation")->isChecked());
    SetResultText(QStringLiteral("Set %1 A, %2 Hz").arg(FloatText(current), FloatText(frequency)), rtNormal);
}

// Sets the resistance first and then the wire compensation chosen in the box. The box can be
// disabled while thermocouples are selected, but its entry is still read and sent.
void TTestForm::ButtonSigGenSetResistanceClick()
{
    double resistance = 0;
    if (!ReadFloat(Edit("EditSigGenResistance"), resistance))
        return;
    instruments::TSignalGenerator& calibrator = TestFormCalibrator();
    QComboBox* compensation = Combo("ComboBoxSigGenCompensation");
    calibrator.SetResistance(resistance);
    calibrator.SetImpendanceCompensation(TestFormCompensation(compensation));
    SetResultText(QStringLiteral("Set %1 Ω, compensation %2.").arg(FloatText(resistance), compensation->currentText()),
                  rtNormal);
}

// Switches the calibrator to thermocouple measurement and then gives it the type from the list.
// UpdateTemperatureControls enables this button only for thermocouples, so the list does not hold
// RTD names at that point. No result text is written.
void TTestForm::ButtonSigGenSetMeasClick()
{
    instruments::TSignalGenerator& calibrator = TestFormCalibrator();
    calibrator.SetTCMeasure();
    calibrator.SetThermocoupleType(Combo("ComboBoxSigGenTCType")->currentText());
}

// The measuring call reports success by its return value and hands the reading back by reference.
// On failure the reading is not shown, so the starting 0 cannot pass for a temperature.
void TTestForm::ButtonSigGenMeasTemperatureClick()
{
    double temperature = 0;
    if (TestFormCalibrator().MeasureTCTemperature(temperature))
        SetResultText(QStringLiteral("TC Measure temperature: ") + FloatText(temperature) + QStringLiteral(" °C"),
                      rtSuccess);
    else
        SetResultText(QStringLiteral("TC Measure temperature: failed!"), rtError);
}

void TTestForm::ButtonSigGenMeasVoltageClick()
{
    double voltage = 0;
    if (TestFormCalibrator().MeasureTCVoltage(voltage))
        SetResultText(QStringLiteral("TC Measure voltage: ") + FloatText(voltage) + QStringLiteral(" V"), rtSuccess);
    else
        SetResultText(QStringLiteral("TC Measure voltage: failed!"), rtError);
}

// Picks the shape by the text of the entry. A text that matches none of the three sends no
// command.
void TTestForm::ComboBoxSigGenShapeChange()
{
    const QString text = Combo("ComboBoxSigGenShape")->currentText();
    if (text == QStringLiteral("Sine"))
        TestFormCalibrator().SetFunctionShape(instruments::TSignalGenerator::fsSine);
    else if (text == QStringLiteral("Square"))
        TestFormCalibrator().SetFunctionShape(instruments::TSignalGenerator::fsSquare);
    else if (text == QStringLiteral("Triangle"))
        TestFormCalibrator().SetFunctionShape(instruments::TSignalGenerator::fsTriangle);
}

// Adapts the page to the temperature type, 0 for thermocouple and 1 for RTD. Enabling is repeated
// on each call, while the list, label and compensation are reset only when the type changes, so
// choosing the same type again keeps the user's selection. For the first call to fill the empty
// list, the stored type must differ from the one passed in.
void TTestForm::UpdateTemperatureControls(int AType)
{
    // The buttons are found by name and used without a null test, so CreateSigGenPage must have
    // run and these names must match the ones given there.
    for (const char* name : {"ButtonSigGenSetMeas", "ButtonSigGenMeasTemperature", "ButtonSigGenMeasVoltage"})
        findChild<QPushButton*>(QLatin1String(name))->setEnabled(AType == 0);
    QComboBox* compensation = Combo("ComboBoxSigGenCompensation");
    compensation->setEnabled(AType == 1);
    if (AType != FTemperatureType) {
        QComboBox* types = Combo("ComboBoxSigGenTCType");
        if (AType == 1) {
            FLabelTemperatureType->setText(QStringLiteral("Resistance:"));
            // Entry 2 is 4-wire, the setting an RTD starts with; the thermocouple branch goes back
            // to entry 0, None. The user can still change it while RTD is selected.
            compensation->setCurrentIndex(2);
            // Editing is switched off so that an RTD type can only be picked from the list, in
            // contrast to the thermocouple branch.
            types->setEditable(false);
            types->clear();
            types->addItems({QStringLiteral("PT385"), QStringLiteral("PT385_200"), QStringLiteral("PT385_500"),
                             QStringLiteral("PT385_1K")});
            types->setCurrentIndex(0);
        } else if (AType == 0) {
            FLabelTemperatureType->setText(QStringLiteral("Thermocouple type:"));
            compensation->setCurrentIndex(0);
            types->clear();
            types->setEditable(true);
            types->addItems({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("E"), QStringLiteral("J"),
                             QStringLiteral("K"), QStringLiteral("N"), QStringLiteral("R"), QStringLiteral("S"),
                             QStringLiteral("T"), QStringLiteral("X"), QStringLiteral("Z")});
            // In an editable combo box this sets only the text in the edit field and leaves the
            // index where it was. Code that needs the type must therefore read currentText, as the
            // handlers here do, and not currentIndex.
            types->setCurrentText(QStringLiteral("T"));
        }
    }
    // Stored last, because the comparison above needs the previous type. An index of -1 would be
    // stored as 255, which ButtonSigGenSetTemperatureClick treats as neither type.
    FTemperatureType = std::uint8_t(AType);
}

// Sets a source temperature for the type chosen in the list. The branch follows the stored
// temperature type, which UpdateTemperatureControls keeps in step with the list's contents. With a
// stored type other than 0 or 1 nothing is sent and no result is shown.
void TTestForm::ButtonSigGenSetTemperatureClick()
{
    double temperature = 0;
    if (!ReadFloat(Edit("EditSigGenTemperature"), temperature))
        return;
    instruments::TSignalGenerator& calibrator = TestFormCalibrator();
    const QString type = Combo("ComboBoxSigGenTCType")->currentText();
    if (FTemperatureType == 0) {
        // The type goes to the calibrator before the temperature. With 25 in the field, type X
        // sends 0.00025, type Z 0.025 and type K 25. The comparison is case-sensitive and the list
        // can be edited, so a typed small x is sent without scaling.
        calibrator.SetThermocoupleType(type);
        // types X and Z take the temperature scaled down
        if (type == QStringLiteral("X"))
            calibrator.SetTemperature(temperature / 100000);
        else if (type == QStringLiteral("Z"))
            calibrator.SetTemperature(temperature / 1000);
        else
            calibrator.SetTemperature(temperature);
        // Shows the temperature as typed, also for X and Z, where the calibrator was given the
        // scaled number.
        SetResultText(QStringLiteral("Set %1 °C of type %2.").arg(FloatText(temperature), type), rtNormal);
    } else if (FTemperatureType == 1) {
        QComboBox* compensation = Combo("ComboBoxSigGenCompensation");
        // For an RTD the sensor type and the wire compensation are both sent ahead of the
        // temperature, which goes out unscaled.
        calibrator.SetRTDType(type);
        calibrator.SetImpendanceCompensation(TestFormCompensation(compensation));
        calibrator.SetTemperature(temperature);
        SetResultText(QStringLiteral("Set %1 °C of type %2, compensation %3.")
                          .arg(FloatText(temperature), type, compensation->currentText()),
                      rtNormal);
    }
}

// ---- function generator -------------------------------------------------------------------

void TTestForm::UpdateFunctionShapeControls()
{
    // Clearing first lets the method be called again, for instance after the generator changed,
    // without doubling the entries. The selection always goes back to the first shape.
    QComboBox* shapes = Combo("ComboBoxFuncGenShape");
    shapes->clear();
    // The device set is asked for only when one is assigned. With no set or no generator the
    // pointer is null, and the list is still filled, from the fallback names.
    instruments::TSignalGenerator* generator = instruments::IsStandardExternalDevicesAssigned()
                                                   ? instruments::StandardExternalDevices().FuncGen()
                                                   : nullptr;
    // The table is indexed by the shape's own value, so it needs fsSine to be 0 and one name for
    // each value up to fsDC. A new shape inside that range needs a name at its place, or the loop
    // would read the wrong entry or run past the end.
    static const char* const fallback[] = {"Sine", "Square", "Triangle", "Ramp", "DC"};
    for (int shape = instruments::TSignalGenerator::fsSine; shape <= instruments::TSignalGenerator::fsDC; ++shape)
        shapes->addItem(generator
                            ? generator->GetFunctionShapeDisplayName(instruments::TSignalGenerator::TFunctionShape(shape))
                            : QString::fromLatin1(fallback[shape]));
    shapes->setCurrentIndex(0);
}

void TTestForm::ButtonFuncGenReadInfoClick()
{
    SetResultText(TestFormInfoText(TestFormFunctionGenerator()), rtNormal);
}

// Finds the shape by comparing the chosen text with the generator's display names, the same names
// UpdateFunctionShapeControls puts in the list when a generator is present.
void TTestForm::ButtonFuncGenFuncShapeClick()
{
    instruments::TSignalGenerator& generator = TestFormFunctionGenerator();
    const QString text = Combo("ComboBoxFuncGenShape")->currentText();
    // Sine is the starting value and is what gets sent when no display name equals the chosen
    // text. With a match, the loop stops at the first one.
    auto shape = instruments::TSignalGenerator::fsSine;
    for (int value = instruments::TSignalGenerator::fsSine; value <= instruments::TSignalGenerator::fsDC; ++value)
        if (generator.GetFunctionShapeDisplayName(instruments::TSignalGenerator::TFunctionShape(value)) == text) {
            shape = instruments::TSignalGenerator::TFunctionShape(value);
            break;
        }
    generator.SetFunctionShape(shape);
    // The name shown comes from the shape the generator reports after the call, so it can differ
    // from the entry that was chosen.
    SetResultText(QStringLiteral("Set function shape to %1.")
                      .arg(generator.GetFunctionShapeDisplayName(generator.FunctionShape())),
                  rtNormal);
}

// Sets the peak-to-peak amplitude. As in the frequency and offset handlers, the text is converted
// before the generator is looked up, so a bad number is dealt with even when no generator is
// connected.
void TTestForm::ButtonFuncGenAmplitudeClick()
{
    double value = 0;
    if (!ReadFloat(Edit("EditFuncGenAmplitude"), value))
        return;
    instruments::TSignalGenerator& generator = TestFormFunctionGenerator();
    generator.SetAmplitude(value);
    // Shows the generator's own value after the call, not the typed one, so a value the generator
    // adjusted would be visible here.
    SetResultText(QStringLiteral("Set amplitude to %1 Vpp.").arg(FloatText(generator.Amplitude())), rtNormal);
}

void TTestForm::ButtonFuncGenFrequencyClick()
{
    double value = 0;
    if (!ReadFloat(Edit("EditFuncGenFrequency"), value))
        return;
    instruments::TSignalGenerator& generator = TestFormFunctionGenerator();
    generator.SetFrequency(value);
    SetResultText(QStringLiteral("Set frequency to %1 Hz.").arg(FloatText(generator.Frequency())), rtNormal);
}

// The offset may be negative or have decimals, since its field carries no validator and the text
// only has to convert to a number.
void TTestForm::ButtonFuncGenOffsetClick()
{
    double value = 0;
    if (!ReadFloat(Edit("EditFuncGenOffset"), value))
        return;
    instruments::TSignalGenerator& generator = TestFormFunctionGenerator();
    generator.SetOffset(value);
    SetResultText(QStringLiteral("Set offset to %1 V.").arg(FloatText(generator.Offset())), rtNormal);
}

void TTestForm::ButtonFuncGenTerminationLoadClick()
{
    // The generator is fetched before the text is looked at, because both outcomes below send
    // something to it; there is no path that rejects the input.
    instruments::TSignalGenerator& generator = TestFormFunctionGenerator();
    double value = 0;
    if (core::TryStrToFloat(Edit("EditFuncGenTerminationLoad")->text(), value, core::FormatSettings())) {
        generator.SetTerminationLoad(value);
        SetResultText(QStringLiteral("Set termination load to %1 Ohm.").arg(FloatText(generator.TerminationLoad())),
                      rtNormal);
    } else {
        // Whatever does not convert, an empty field or a word such as "open" included, is taken as
        // an infinite load. The message is then a fixed text, so FloatText never has to format
        // infinity. A field of 50 goes through the branch above and is shown as the generator
        // reports it.
        generator.SetTerminationLoad(std::numeric_limits<double>::infinity());
        SetResultText(QStringLiteral("Set termination load to Infinity Ohm."), rtNormal);
    }
}

} // namespace velmora::app
