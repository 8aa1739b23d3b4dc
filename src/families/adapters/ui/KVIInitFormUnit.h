// The modal dialog "KVI module initialization": the operator chooses what every sensor-interface
// adapter on the selected carrier is to become (adapter type from the catalogue, hardware version,
// and for the two custom current-transducer adapters the transducer's properties). The dialog only
// collects and validates: an invalid row is marked and keeps the previous value, and OK stays
// disabled until the rows the adapter needs are valid. The caller writes the choice into the TEDS.
//
// Threads: the user interface thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::families::adapters {

// One adapter type of the catalogue, with fluent setters.
class TAdapterEntry {
public:
    TAdapterEntry& WithIndex(std::int32_t AValue);
    TAdapterEntry& WithId(std::int32_t AValue);
    TAdapterEntry& WithName(const QString& AValue);
    TAdapterEntry& WithHWVersion(const QString& AValue);
    // Each adds the versions not offered yet.
    TAdapterEntry& WithHWVersions(const QString& AValue);
    TAdapterEntry& WithHWVersions(const std::vector<QString>& AValues);
    TAdapterEntry& WithHWVersions(const QStringList& AValues);

    std::int32_t Index() const { return FIndex; }
    std::int32_t Id() const { return FId; }
    const QString& Name() const { return FName; }
    const QString& HWVersion() const { return FHWVersion; }
    const QStringList& HWVersions() const { return FHWVersions; }

private:
    std::int32_t FIndex = -1;
    std::int32_t FId = -1;
    QString FName = QStringLiteral("Unknown");
    QString FHWVersion = QStringLiteral("1-A-1");
    QStringList FHWVersions;
};

class TKVIInitForm : public QDialog {
public:
    explicit TKVIInitForm(QWidget* AOwner = nullptr);
    ~TKVIInitForm() override;

    // "model-letter-number": model 0..32767, one letter A..Z, number 0..63; the outputs are
    // written only when the text is valid.
    static bool GetHardwareVersion(const QString& AText, std::int32_t& AModelNumber, char& AVersionLetter,
                                   std::int32_t& AVersionNumber);
    static QString GetHardwareVersion(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber);

    bool IsNOLVOCustomA() const;
    bool IsNOLVOCustomV() const;

    const std::vector<std::unique_ptr<TAdapterEntry>>& Adapters() const { return FAdapters; }
    TAdapterEntry* Adapter() const { return FAdapter; }
    std::int32_t ModelNumber() const { return FModelNumber; }
    char VersionLetter() const { return FVersionLetter; }
    std::int32_t VersionNumber() const { return FVersionNumber; }
    const QString& UserModelName() const { return FUserModelName; }
    float NominalShuntResistor() const { return FNominalShuntResistor; }
    float NominalShuntPower() const { return FNominalShuntPower; }
    std::int32_t TransducerNominalRange() const { return FTransducerNominalRange; }
    float TransducerConversionRatio() const { return FTransducerConversionRatio; }
    float TransducerPeakRangeFactor() const { return FTransducerPeakRangeFactor; }
    // NaN: not given.
    float TransducerResponseTime() const { return FTransducerResponseTime; }
    float NominalExcitation() const { return FNominalExcitation; }
    // 0 "Unipolar DC", 1 "Bipolar DC".
    std::int32_t ExcitationType() const { return FExcitationType; }
    // 0 "Disabled", 1 "Enabled", 2 "Enabled (inverted)".
    std::int32_t InterlockStatus() const { return FInterlockStatus; }
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }

    // Selects the catalogue entry at AIndex (as the operator does in the adapter choice).
    void SelectAdapter(std::int32_t AIndex);

protected:
    // Fills the adapter choice and selects the first entry.
    void showEvent(QShowEvent* AEvent) override;

private:
    enum TRowKind : std::uint8_t {
        rkUserModelName,
        rkShuntResistor,
        rkNominalRange,
        rkConversionRatio,
        rkPeakRangeFactor,
        rkResponseTime,
        rkShuntPower,
        rkExcitation,
        rkExcitationType,
        rkInterlock,
        rkRowCount
    };
    struct TRow {
        QLabel* Label = nullptr;
        QWidget* Field = nullptr;
        QLabel* Unit = nullptr;
        bool Valid = true;
    };

    void BuildCatalogue();
    void BuildView();
    void FillAdapterChoice();
    void RefillHWVersions();
    void RefreshView(bool ALoadValues);
    void SetRowValid(QWidget* AField, bool AValid, bool& AFlag);
    void ValidateHWVersion();
    void ValidateRow(TRowKind AKind);
    void UpdateOK();

    std::vector<std::unique_ptr<TAdapterEntry>> FAdapters;
    TAdapterEntry* FAdapter = nullptr;
    std::int32_t FModelNumber = 1;
    char FVersionLetter = 'A';
    std::int32_t FVersionNumber = 1;
    QString FUserModelName;
    float FNominalShuntResistor = 1.0f;
    float FNominalShuntPower = 1.0f;
    std::int32_t FTransducerNominalRange = 1000;
    float FTransducerConversionRatio = 1000.0f;
    float FTransducerPeakRangeFactor = 5.0f;
    float FTransducerResponseTime = std::numeric_limits<float>::quiet_NaN();
    float FNominalExcitation = 0.0f;
    std::int32_t FExcitationType = 1;
    std::int32_t FInterlockStatus = 0;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;

    QComboBox* FAdapterCombo = nullptr;
    QComboBox* FHWVersionCombo = nullptr;
    bool FHWVersionValid = true;
    TRow FRows[rkRowCount];
    QGroupBox* FPropertiesGroup = nullptr;
    QPushButton* FOKButton = nullptr;
    bool FUpdating = false;
};

} // namespace velmora::families::adapters
