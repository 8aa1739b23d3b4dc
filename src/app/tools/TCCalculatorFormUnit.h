// The thermocouple calculator: for a chosen thermocouple type it converts between thermoelectric
// voltage and temperature and turns a channel's voltage offset error (mV) and gain error (%) into
// temperature errors through the Seebeck coefficient at the working point. It copies the type's
// conversion table to the clipboard (retried while another program holds the clipboard, then
// "Clipboard is busy."). All conversions come from TSensorScaling. User-interface thread only.
#pragma once

#include "instruments/uncertainty/SensorScalingUnit.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velmora::app {

enum TCalculationMode : std::uint8_t { tctVoltage, tctTemperature };

class TTCCalculatorForm : public QDialog {
public:
    // Waits between clipboard attempts (milliseconds); tests give one that does not sleep.
    using TClipboardSleeper = std::function<void(int AMilliseconds)>;
    static constexpr int ClipboardTries = 10;
    static constexpr int ClipboardRetryMs = 100;

    explicit TTCCalculatorForm(QWidget* AOwner = nullptr);
    ~TTCCalculatorForm() override;

    void SetClipboardSleeper(TClipboardSleeper ASleeper) { FClipboardSleeper = std::move(ASleeper); }

    void UpdateAll();
    void KVComboBoxTCTypeComboChange();
    void EditChangeInputValue(QLineEdit* AEdit);
    void KVButtonManualSetSeebeckCoeffButtonClick();
    // The "NOTE" button of the voltage or temperature edit.
    void KVEditButtonClick(QLineEdit* AEdit);
    void KVButtonCopyButtonClick();

    // The text Copy to clipboard puts there.
    QString ConversionTableText() const;

    const instruments::TSensorScaling& Scaling() const { return *FScaling; }
    TCalculationMode CalculationMode() const { return FCalculationMode; }
    double TEVoltage() const { return FTEVoltage; }
    double ScaleDifference() const { return FScaleDifference; }
    double SeebeckCoefficient() const { return FSeebeckCoefficient; }
    double TCOffsetError() const { return FTCOffsetError; }
    double TCGainError() const { return FTCGainError; }
    double TCTotalError() const { return FTCTotalError; }
    // An edit's invalid mark.
    static bool IsMarkedInvalid(const QLineEdit* AEdit);

    QComboBox* KVComboBoxTCType = nullptr;
    QLineEdit* KVEditTEVoltage = nullptr;
    QLineEdit* KVEditTCTemperature = nullptr;
    QLineEdit* KVEditPolynomialScaleDiff = nullptr;
    QLineEdit* KVEditTCVoltageOffsetError = nullptr;
    QLineEdit* KVEditTCVoltageGainError = nullptr;
    QCheckBox* KVButtonManualSetSeebeckCoeff = nullptr;
    QLineEdit* KVEditTCSeebeckCoeff = nullptr;
    QLineEdit* KVEditTCOffsetError = nullptr;
    QLineEdit* KVEditTCGainError = nullptr;
    QLineEdit* KVEditTCTotalError = nullptr;
    QLineEdit* KVEditTCOffsetAndGainError = nullptr;
    QToolButton* KVEditTEVoltageButton = nullptr;
    QToolButton* KVEditTCTemperatureButton = nullptr;
    QPushButton* KVButtonCopy = nullptr;

private:
    void FormCreate();
    void ComputeErrors();
    void ShowValues();
    void SetClipboardText(const QString& AText);
    bool IsPolynomialType() const;
    bool IsTableType() const;

    std::unique_ptr<instruments::TSensorScaling> FScaling;
    double FTEVoltage = 0;
    double FScaleDifference = 0;
    double FVoltageOffsetError = 0.01;
    double FVoltageGainError = 0.02;
    double FSeebeckCoefficient = 0;
    double FTCOffsetError = 0;
    double FTCGainError = 0;
    double FTCTotalError = 0;
    TCalculationMode FCalculationMode = tctVoltage;
    bool FSelfChange = false;
    TClipboardSleeper FClipboardSleeper;
};

} // namespace velmora::app
