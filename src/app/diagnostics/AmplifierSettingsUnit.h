// The manual amplifier settings behind "Setup amplifier..." of the diagnostics window: a list of
// named settings that the technician edits in one dialog and that are sent, one by one, to an
// analog channel through the DAQ application's amplifier control calls.
// Threads: user interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::daq {
class TMarokin;
}

namespace velmora::app {

class TAmplifierSetting {
public:
    TAmplifierSetting(std::int32_t AId, const QString& AName, const QVariant& AValue, const QVariant& ADisabledValue);

    std::int32_t Id() const { return FId; }
    const QString& Name() const { return FName; }
    const QVariant& Value() const { return FValue; }
    void SetValue(const QVariant& AValue) { FValue = AValue; }
    const QVariant& DisabledValue() const { return FDisabledValue; }
    // False only when the value is null and the disabled value is not.
    bool IsEnabled() const;
    // The value holds a 32-bit signed integer (not a byte or a text).
    bool IsInteger() const;

private:
    std::int32_t FId;
    QString FName;
    QVariant FValue;
    QVariant FDisabledValue;
};

class TAmplifierSettings {
public:
    // The ids of the settings the diagnostics window adds.
    enum : std::int32_t {
        asChannel = 0,
        asMeasurementType = 1,
        asRange = 2,
        asInputType = 3,
        asHPFilter = 4,
        asLPFilter = 5,
        asUpdateAmplifier = 6,
    };

    void SetMarokin(daq::TMarokin* AValue) { FMarokin = AValue; }
    daq::TMarokin* Marokin() const { return FMarokin; }
    void Add(std::unique_ptr<TAmplifierSetting> ASetting);
    // The seven settings of the diagnostics window, with their initial values as bytes.
    void AddDefaultSettings();
    int Count() const { return int(FItems.size()); }
    TAmplifierSetting& Item(int AIndex) const { return *FItems.at(std::size_t(AIndex)); }

    QStringList GetPromptArray() const;
    // A value as its decimal text when it is a number, else as text.
    QStringList GetValueArray() const;
    // Setting i takes text i: as a 32-bit integer when it holds one (its disabled value when the
    // text is no integer), else as the text itself. False when an element failed; the rest go on.
    bool UpdateValuesFromArray(const QStringList& AValueArray);
    TAmplifierSetting* FindById(std::int32_t AId) const;

    enum TApplyResult : std::uint8_t { arApplied, arNoChannel, arNotANumber };
    // Converts the channel and every enabled value first; the first that is no integer ends with
    // arNotANumber, its text in ABadText, and nothing sent. Without a channel setting arNoChannel.
    // Otherwise sends the enabled settings in list order and answers arApplied.
    TApplyResult ApplySettings(QString* ABadText = nullptr);

private:
    std::vector<std::unique_ptr<TAmplifierSetting>> FItems;
    daq::TMarokin* FMarokin = nullptr;
};

} // namespace velmora::app
