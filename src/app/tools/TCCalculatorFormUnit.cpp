/*
 * Converts between thermoelectric voltage and temperature for a chosen sensor type, and turns
 * voltage errors into temperature errors through the Seebeck coefficient. FTEVoltage is the
 * central value: a typed voltage is stored in it directly, a typed temperature is converted to it
 * first. An edit passes through EditChangeInputValue, which checks and stores the number, and then
 * UpdateAll, which computes the errors before showing them. FSelfChange is set while code writes
 * into the fields or the type list, so that their change signals do not start the cycle again. The
 * conversion table for the clipboard is built from the same scaling and step.
 */
#include "app/tools/TCCalculatorFormUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmora::app {
namespace {

// Holds the invalid state on the edit itself, where IsMarkedInvalid reads it back.
const char* const KTCCalcInvalidProperty = "velmoraInvalid";
// Holds the number that selects an edit's case in EditChangeInputValue.
const char* const KTCCalcTagProperty = "velmoraTag";

// The types the calculator offers, in the order of its list.
const instruments::TSensorScalingType KTCCalcOfferedTypes[] = {
    instruments::sstTypeK, instruments::sstTypeJ, instruments::sstTypeT, instruments::sstTypeE,
    instruments::sstTypeR, instruments::sstTypeS, instruments::sstTypeN, instruments::sstTypeB,
    instruments::sstTypeL, instruments::sstTypeC, instruments::sstTypeU, instruments::sstTypeT1C,
    instruments::sstTypeK1C, instruments::sstTypeKPolynomial, instruments::sstTypeKInversePolynomial,
    instruments::sstTypeTPolynomial, instruments::sstTypeTInversePolynomial, instruments::sstTypeJPolynomial,
    instruments::sstTypeJInversePolynomial};

// These types take a temperature and give a voltage, the reverse of the others, so they decide
// which of the two fields is the input.
bool IsTCCalcInversePolynomial(instruments::TSensorScalingType AType)
{
    return AType == instruments::sstTypeKInversePolynomial || AType == instruments::sstTypeTInversePolynomial ||
           AType == instruments::sstTypeJInversePolynomial;
}

// A comma as decimal separator first, then a point; no thousands separators.
bool TryTCCalcNumber(const QString& AText, double& AValue)
{
    // Both "1,5" and "1.5" are accepted as one and a half, whatever the system's own separator is.
    return core::TryStrToFloat(AText, AValue, core::CommaFormatSettings()) ||
           core::TryStrToFloat(AText, AValue, core::InvariantFormatSettings());
}

// Sets the state and its red background together, so the two cannot disagree. The empty style
// sheet restores the normal look.
void MarkTCCalcEdit(QLineEdit* AEdit, bool AInvalid)
{
    AEdit->setProperty(KTCCalcInvalidProperty, AInvalid);
    AEdit->setStyleSheet(AInvalid ? QStringLiteral("QLineEdit { background: #ffc8c8; }") : QString());
}

// Adds a captioned edit with an optional unit label and an optional copy button. The widgets
// belong to AParent; the returned pointer and *AButton are for access only.
QLineEdit* AddTCCalcRow(QFormLayout* ALayout, const QString& ACaption, const QString& AUnit, QWidget* AParent,
                        QToolButton** AButton = nullptr)
{
    auto* edit = new QLineEdit(AParent);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    if (!AUnit.isEmpty())
        row->addWidget(new QLabel(AUnit, AParent));
    // Rows without a copy button leave AButton null, and nothing is written through it.
    if (AButton != nullptr) {
        *AButton = new QToolButton(AParent);
        (*AButton)->setText(QStringLiteral("NOTE"));
        (*AButton)->setToolTip(QStringLiteral("Copy to clipboard"));
        row->addWidget(*AButton);
    }
    ALayout->addRow(ACaption, row);
    return edit;
}

} // namespace

// Starts with type K and fills the fields from the members' initial values. The waiting between
// clipboard tries goes through a replaceable function, which by default blocks the calling thread.
TTCCalculatorForm::TTCCalculatorForm(QWidget* AOwner)
    : QDialog(AOwner),
      FScaling(std::make_unique<instruments::TSensorScaling>(instruments::sstTypeK,
                                                              std::numeric_limits<double>::quiet_NaN())),
      FClipboardSleeper([](int AMilliseconds) { QThread::msleep(static_cast<unsigned long>(AMilliseconds)); })
{
    FScaleDifference = FScaling->ScaleDiff();
    setWindowTitle(QStringLiteral("Thermocouple calculator"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(527, 499);

    auto* layout = new QVBoxLayout(this);
    auto* parameters = new QGroupBox(QStringLiteral("Thermocouple parameters"), this);
    auto* parametersLayout = new QFormLayout(parameters);
    KVComboBoxTCType = new QComboBox(parameters);
    KVComboBoxTCType->setMaxVisibleItems(20);
    parametersLayout->addRow(QStringLiteral("Thermocouple type"), KVComboBoxTCType);
    KVEditTEVoltage = AddTCCalcRow(parametersLayout, QStringLiteral("Thermoelectric voltage"), QStringLiteral("mV"), parameters,
                                   &KVEditTEVoltageButton);
    KVEditTCTemperature = AddTCCalcRow(parametersLayout, QStringLiteral("Thermocouple temperature"), QStringLiteral("°C"),
                                       parameters, &KVEditTCTemperatureButton);
    KVEditPolynomialScaleDiff =
        AddTCCalcRow(parametersLayout, QStringLiteral("Scale difference for polynomial"), QString(), parameters);
    // The step can be edited only for polynomial types, and the form starts with a table type.
    KVEditPolynomialScaleDiff->setEnabled(false);
    layout->addWidget(parameters);

    auto* factors = new QGroupBox(QStringLiteral("Thermoelectric error factors"), this);
    auto* factorsLayout = new QFormLayout(factors);
    KVEditTCVoltageOffsetError =
        AddTCCalcRow(factorsLayout, QStringLiteral("Voltage offset error"), QStringLiteral("mV"), factors);
    KVEditTCVoltageGainError = AddTCCalcRow(factorsLayout, QStringLiteral("Voltage gain error"), QStringLiteral("%"), factors);
    KVButtonManualSetSeebeckCoeff = new QCheckBox(QStringLiteral("Manual set Seebeck coefficient"), factors);
    factorsLayout->addRow(KVButtonManualSetSeebeckCoeff);
    KVEditTCSeebeckCoeff = AddTCCalcRow(factorsLayout, QStringLiteral("    Seebeck coefficient"),
                                         QStringLiteral("mV/°C"), factors);
    // Stays disabled until the manual check box is set; until then the coefficient is computed.
    KVEditTCSeebeckCoeff->setEnabled(false);
    layout->addWidget(factors);

    auto* uncertainty = new QGroupBox(QStringLiteral("Temperature uncertainty"), this);
    auto* uncertaintyLayout = new QFormLayout(uncertainty);
    KVEditTCOffsetError = AddTCCalcRow(uncertaintyLayout, QStringLiteral("Temperature offset error"),
                                       QStringLiteral("°C"), uncertainty);
    KVEditTCGainError = AddTCCalcRow(uncertaintyLayout, QStringLiteral("Temperature gain error"),
                                     QStringLiteral("°C"), uncertainty);
    KVEditTCTotalError = AddTCCalcRow(uncertaintyLayout, QStringLiteral("Total temperature error"),
                                      QStringLiteral("°C"), uncertainty);
    KVEditTCOffsetAndGainError = AddTCCalcRow(uncertaintyLayout, QStringLiteral("Temperature offset and gain error"),
                                              QStringLiteral("°C"), uncertainty);
    // These four are results. They are read-only rather than disabled, so their text can still be
    // selected and copied.
    for (QLineEdit* edit : {KVEditTCOffsetError, KVEditTCGainError, KVEditTCTotalError, KVEditTCOffsetAndGainError})
        edit->setReadOnly(true);
    layout->addWidget(uncertainty);

    auto* utility = new QGroupBox(QStringLiteral("Utility functions"), this);
    auto* utilityLayout = new QHBoxLayout(utility);
    KVButtonCopy = new QPushButton(QStringLiteral("Copy to clipboard"), utility);
    utilityLayout->addWidget(KVButtonCopy);
    utilityLayout->addStretch();
    layout->addWidget(utility);
    layout->addStretch();

    // The numbers must match the cases in EditChangeInputValue. A missing property would read as 0
    // and be treated as the voltage.
    const std::pair<QLineEdit*, int> tags[] = {{KVEditTEVoltage, 0},           {KVEditTCTemperature, 1},
                                               {KVEditPolynomialScaleDiff, 2}, {KVEditTCVoltageOffsetError, 3},
                                               {KVEditTCVoltageGainError, 4},  {KVEditTCSeebeckCoeff, 5}};
    for (const auto& [edit, tag] : tags) {
        edit->setProperty(KTCCalcTagProperty, tag);
        // Copied to an ordinary variable because a lambda cannot capture a structured binding by
        // name before C++20.
        QLineEdit* target = edit;
        connect(edit, &QLineEdit::textChanged, this, [this, target]() { EditChangeInputValue(target); });
    }
    // The edits are already connected and setText emits textChanged, so without the flag each of
    // these lines would be handled as operator input.
    FSelfChange = true;
    KVEditTEVoltage->setText(core::FloatToStr(FTEVoltage));
    KVEditTCVoltageOffsetError->setText(core::FloatToStr(FVoltageOffsetError));
    KVEditTCVoltageGainError->setText(core::FloatToStr(FVoltageGainError));
    FSelfChange = false;

    connect(KVComboBoxTCType, &QComboBox::currentIndexChanged, this, [this]() { KVComboBoxTCTypeComboChange(); });
    // The clicked signal comes from the operator's action, not from setChecked in code.
    connect(KVButtonManualSetSeebeckCoeff, &QCheckBox::clicked, this,
            [this]() { KVButtonManualSetSeebeckCoeffButtonClick(); });
    connect(KVEditTEVoltageButton, &QToolButton::clicked, this, [this]() { KVEditButtonClick(KVEditTEVoltage); });
    connect(KVEditTCTemperatureButton, &QToolButton::clicked, this,
            [this]() { KVEditButtonClick(KVEditTCTemperature); });
    connect(KVButtonCopy, &QPushButton::clicked, this, [this]() { KVButtonCopyButtonClick(); });
    UpdateAll();
    FormCreate();
}

TTCCalculatorForm::~TTCCalculatorForm() = default;

// Fills the type list and sets the input direction. It is called once, at the end of the
// constructor, since it would add the items again.
void TTCCalculatorForm::FormCreate()
{
    // Adding the first item already changes the current index, which would run the type handler on
    // a list that is still being filled.
    FSelfChange = true;
    for (const instruments::TSensorScalingType type : KTCCalcOfferedTypes)
        KVComboBoxTCType->addItem(instruments::TSensorScaling::GetScalingTypeToName(type));
    // The type handler is suppressed here, so the first offered type must be the one FScaling was
    // created with; both are type K.
    KVComboBoxTCType->setCurrentIndex(0);
    FSelfChange = false;
    FCalculationMode = IsTCCalcInversePolynomial(FScaling->ScalingType()) ? tctTemperature : tctVoltage;
    KVEditTEVoltage->setEnabled(FCalculationMode == tctVoltage);
    KVEditTCTemperature->setEnabled(FCalculationMode == tctTemperature);
    UpdateAll();
}

// A range test: it relies on the enumeration keeping the polynomial types, inverse ones included,
// together between these two values.
bool TTCCalculatorForm::IsPolynomialType() const
{
    return FScaling->ScalingType() >= instruments::sstTypeKPolynomial &&
           FScaling->ScalingType() <= instruments::sstTypeJInversePolynomial;
}

// Relies on the enumeration order as well: each value up to sstTypeU counts as a table type, and
// the two later ones are named singly.
bool TTCCalculatorForm::IsTableType() const
{
    return FScaling->ScalingType() <= instruments::sstTypeU || FScaling->ScalingType() == instruments::sstTypeT1C ||
           FScaling->ScalingType() == instruments::sstTypeK1C;
}

bool TTCCalculatorForm::IsMarkedInvalid(const QLineEdit* AEdit)
{
    return AEdit->property(KTCCalcInvalidProperty).toBool();
}

// Switches the scaling to the chosen type, decides which field is the input and recomputes
// everything. FTEVoltage is kept, so the calculation continues from the same voltage.
void TTCCalculatorForm::KVComboBoxTCTypeComboChange()
{
    if (FSelfChange || KVComboBoxTCType->currentIndex() < 0)
        return;
    // The list stores only names, so the type is found by translating the text back. It has to be
    // the name FormCreate obtained from the same class.
    const instruments::TSensorScalingType type =
        instruments::TSensorScaling::GetNameToScalingType(KVComboBoxTCType->currentText());
    if (type != FScaling->ScalingType())
        FScaling->SetScalingType(type);
    // Must be tested before IsPolynomialType, which is true for inverse polynomials too and would
    // select voltage as the input.
    if (IsTCCalcInversePolynomial(type)) {
        FCalculationMode = tctTemperature;
        // The voltage now becomes an output that ShowValues overwrites, so a mark left by an
        // earlier wrong entry no longer applies. The other branches do the same for the
        // temperature.
        MarkTCCalcEdit(KVEditTEVoltage, false);
    } else if (IsPolynomialType()) {
        FCalculationMode = tctVoltage;
        MarkTCCalcEdit(KVEditTCTemperature, false);
    } else {
        FCalculationMode = tctVoltage;
        // Only a table type brings its own step. A polynomial type keeps the previous one until
        // the operator edits it.
        FScaleDifference = FScaling->ScaleDiff();
        MarkTCCalcEdit(KVEditTCTemperature, false);
    }
    KVEditTEVoltage->setEnabled(FCalculationMode == tctVoltage);
    KVEditTCTemperature->setEnabled(FCalculationMode == tctTemperature);
    KVEditPolynomialScaleDiff->setEnabled(IsPolynomialType());
    // The button may have been disabled by an invalid polynomial step, which table types do not
    // use for their rows.
    if (IsTableType())
        KVButtonCopy->setEnabled(true);
    UpdateAll();
}

// Handles each change of an input field, so it runs with every typed character. A refused entry is
// marked red, and except for the manual coefficient the last accepted value stays in use.
void TTCCalculatorForm::EditChangeInputValue(QLineEdit* AEdit)
{
    if (FSelfChange)
        return;
    double value = 0;
    const bool number = TryTCCalcNumber(AEdit->text(), value);
    bool valid = number;
    switch (AEdit->property(KTCCalcTagProperty).toInt()) {
    case 0:
        // The limits are those of the scaling's input, which is a voltage or a temperature
        // depending on the type. Case 1 can therefore use the same limits; only the field matching
        // the type is enabled.
        valid = number && value >= FScaling->ScaleMin() && value <= FScaling->ScaleMax();
        if (valid)
            FTEVoltage = value;
        break;
    case 1:
        valid = number && value >= FScaling->ScaleMin() && value <= FScaling->ScaleMax();
        // Converted at once, because the errors and the displayed voltage are derived from
        // FTEVoltage rather than from the temperature.
        if (valid)
            FTEVoltage = FScaling->GetScaledValue(value);
        break;
    case 2:
        // The lower bound keeps the copied table finite and of bearable size: over a span of 100
        // units a step of 0.01 already gives 10001 points.
        valid = number && value >= 0.01;
        if (valid)
            FScaleDifference = value;
        // Without a valid step the table in the fields and the one copied would differ, so copying
        // is blocked until the step is corrected.
        KVButtonCopy->setEnabled(valid);
        break;
    case 3:
        if (valid)
            FVoltageOffsetError = value;
        break;
    case 4:
        if (valid)
            FVoltageGainError = value;
        break;
    case 5:
        // Unlike the other inputs, an unreadable coefficient replaces the old one with NaN, so the
        // errors show that they have no basis.
        if (KVButtonManualSetSeebeckCoeff->isChecked())
            FSeebeckCoefficient = number ? value : std::numeric_limits<double>::quiet_NaN();
        break;
    default:
        throw std::runtime_error("Unsupported calculation mode");
    }
    MarkTCCalcEdit(AEdit, !valid);
    UpdateAll();
}

// Switching to manual keeps the coefficient on display as a starting value, so nothing needs
// recomputing. Switching back replaces it with the computed one.
void TTCCalculatorForm::KVButtonManualSetSeebeckCoeffButtonClick()
{
    KVEditTCSeebeckCoeff->setEnabled(KVButtonManualSetSeebeckCoeff->isChecked());
    if (!KVButtonManualSetSeebeckCoeff->isChecked())
        UpdateAll();
}

// The order matters: ShowValues only displays what ComputeErrors has stored.
void TTCCalculatorForm::UpdateAll()
{
    ComputeErrors();
    ShowValues();
}

// Derives the temperature errors from the voltage errors. A manual coefficient is used as it
// stands; otherwise it is computed for the present voltage and offset.
void TTCCalculatorForm::ComputeErrors()
{
    try {
        if (!KVButtonManualSetSeebeckCoeff->isChecked())
            FSeebeckCoefficient = FScaling->GetSeebeckCoefficient(FTEVoltage, FVoltageOffsetError);
        // NaN counts as not zero, so the errors derived from it show as NaN as well.
        if (!(std::fabs(FSeebeckCoefficient) <= 1e-12)) {
            // Millivolts divided by mV/°C give °C: an offset of 0.04 mV at 0.04 mV/°C is 1 °C. The
            // sign of the offset is kept.
            FTCOffsetError = FVoltageOffsetError / FSeebeckCoefficient;
            // The gain error is a percentage of the voltage: 10 mV with 0.4 % is 0.04 mV, which at
            // 0.04 mV/°C is 1 °C. It is taken as a magnitude.
            FTCGainError = std::fabs(FTEVoltage * FVoltageGainError / 100 / FSeebeckCoefficient);
        }
        FTCTotalError = FTCOffsetError + FTCGainError;
    } catch (const std::exception&) {
        // The total keeps its previous value.
    }
}

// Writes results into the fields but leaves alone those the operator is typing in, since rewriting
// them would disturb the entry.
void TTCCalculatorForm::ShowValues()
{
    FSelfChange = true;
    try {
        // Only the output of the current direction is written: the temperature when a voltage is
        // entered, otherwise the voltage.
        if (FCalculationMode == tctVoltage)
            KVEditTCTemperature->setText(core::FloatToStr(FScaling->GetScaledValue(FTEVoltage)));
        else
            KVEditTEVoltage->setText(core::FloatToStr(FTEVoltage));
        if (!KVButtonManualSetSeebeckCoeff->isChecked())
            KVEditTCSeebeckCoeff->setText(core::FloatToStr(FSeebeckCoefficient));
        // For table types the step comes from the scaling and is shown for information. For
        // polynomial types the field belongs to the operator.
        if (IsTableType()) {
            KVEditPolynomialScaleDiff->setText(core::FloatToStr(FScaleDifference));
            MarkTCCalcEdit(KVEditPolynomialScaleDiff, false);
        }
        KVEditTCOffsetError->setText(core::FloatToStr(FTCOffsetError));
        KVEditTCGainError->setText(core::FloatToStr(FTCGainError));
        KVEditTCTotalError->setText(core::FloatToStr(FTCTotalError));
        // Shows the terms side by side instead of adding them, for example "1.0000 + 0.5 +
        // 1.0000". The fixed 0.5 appears only in this text and is not part of FTCTotalError.
        KVEditTCOffsetAndGainError->setText(
            core::Format(QStringLiteral("%.4f + %.1f + %.4f"), {FTCOffsetError, 0.5, FTCGainError}));
    } catch (...) {
        // If the flag stayed set after an exception, all later typing would be ignored.
        FSelfChange = false;
        throw;
    }
    FSelfChange = false;
}

// Copies the text as displayed, which during a wrong entry can differ from the value used in the
// calculation.
void TTCCalculatorForm::KVEditButtonClick(QLineEdit* AEdit)
{
    SetClipboardText(AEdit->text());
}

// Builds the table as text: type name, step, an empty line, the two units, then one tab-separated
// pair per line. A type that is neither a table nor a polynomial type gets the heading only.
QString TTCCalculatorForm::ConversionTableText() const
{
    const instruments::TSensorScalingType type = FScaling->ScalingType();
    const QString lineEnd = QStringLiteral("\r\n");
    QString text = instruments::TSensorScaling::GetScalingTypeToName(type) + lineEnd;
    text += QStringLiteral("Scale: ") + core::FloatToStr(FScaleDifference) + lineEnd + lineEnd;
    text += QStringLiteral("[") + instruments::TSensorScaling::GetInputUnit(type) + QStringLiteral("]\t[") +
            instruments::TSensorScaling::GetOuputUnit(type) + QStringLiteral("]") + lineEnd;
    if (IsTableType()) {
        // Table types list their own stored points, so the step in the heading does not affect
        // these rows.
        for (const double x : FScaling->ScaleArr())
            text += core::FloatToStr(x) + QLatin1Char('\t') + core::FloatToStr(FScaling->GetScaledValue(x)) + lineEnd;
    } else if (IsPolynomialType() && FScaleDifference > 0) {
        // The test for a step above zero is essential here: with a step of zero x would never pass
        // the maximum and the loop would not end.
        const double minimum = FScaling->ScaleMin();
        const double maximum = FScaling->ScaleMax();
        // Counted steps, so that rounding cannot add or drop the last point.
        for (long step = 0;; ++step) {
            const double x = minimum + static_cast<double>(step) * FScaleDifference;
            // The maximum itself is included when a step lands on it: from 0 to 1 in steps of 0.25
            // gives five points, in steps of 0.3 four, ending at 0.9.
            if (x > maximum)
                break;
            const double y = FScaling->GetScaledValue(x);
            // Points for which the scaling gives no value are left out, so the listed inputs need
            // not be evenly spaced.
            if (!std::isnan(y))
                text += core::FloatToStr(x) + QLatin1Char('\t') + core::FloatToStr(y) + lineEnd;
        }
    }
    return text;
}

// The table is built anew at each click, from the type and step in force at that moment.
void TTCCalculatorForm::KVButtonCopyButtonClick()
{
    SetClipboardText(ConversionTableText());
}

// The clipboard is shared between programs and can be held by another one, so writing is tried
// several times before the operator is told. Success is silent.
void TTCCalculatorForm::SetClipboardText(const QString& AText)
{
    // Adapts the helper's 64-bit wait to the form's int-based function. If that function is empty,
    // the tries follow each other without a pause.
    const auto sleeper = [this](std::int64_t AMilliseconds) {
        if (FClipboardSleeper)
            FClipboardSleeper(static_cast<int>(AMilliseconds));
    };
    if (core::TrySetClipboardText(AText, ClipboardTries, ClipboardRetryMs, sleeper))
        return;
    core::ShowMessageDialog(QStringLiteral("Clipboard is busy."), core::mtError, core::TMsgDlgButtons{core::mbOK},
                            core::mrOk, core::sfNone);
}

} // namespace velmora::app
