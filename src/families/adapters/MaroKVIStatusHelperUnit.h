// The state of the two sensor-interface adapters that keep one of their own: the charge adapter
// KVI-CHG-DC (configuration byte with range and filter, charge reset) and the universal temperature
// adapter KVI-TH-UNI (selected range, stored calibration values). Requests are byte strings sent
// through the DAQ application's amplifier control call 273 of the adapter's channel, which answers
// the adapter's bytes; the helpers also hold the two adapters' range tables.
//
// Threads: the caller's (procedure thread or user interface thread); every call waits for the DAQ
// application's answer. No lock: one helper belongs to one test module or one window. Members that
// talk to the adapter are virtual so that a window's tests can stand in an adapter.
#pragma once

#include "amplifiers/WireDiagramConstUnit.h"
#include "platform/daqapp/MarokinAutomation.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velmora::families::adapters {

class TKVIStatusHelper {
public:
    virtual ~TKVIStatusHelper();

    std::int32_t AdapterType() const { return FAdapterType; }
    void SetAdapterType(std::int32_t AValue) { FAdapterType = AValue; }
    // The last exchange was carried out.
    bool Valid() const { return FValid; }

    // The amplifier control call that carries adapter requests.
    static constexpr std::int32_t KVIAdapterIOControl = 273;
    // The list position of the channel's amplifier range AValue (calls 110 and 212); 0 when none
    // matches.
    static std::int32_t FindAmplifierRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl, double AValue);

protected:
    // Sends ARequest with call 273; the call's result code, AAnswer the adapter's bytes. An
    // automation failure raises.
    static std::int32_t Exchange(const platform::daqapp::IAmplifierPtr& AAmpl, const QByteArray& ARequest,
                                 QByteArray& AAnswer);

    std::int32_t FAdapterType = 0;
    bool FValid = false;
};

class TKVIStatusCHGHelper : public TKVIStatusHelper {
public:
    TKVIStatusCHGHelper();

    // Response true, Valid false, configuration, range and filter 0.
    void Clear();
    // Reads the configuration byte into RangeIndex and FilterIndex; true when the call succeeded.
    virtual bool ReadConfig(const platform::daqapp::IAmplifierPtr& AAmpl);
    // Writes the configuration byte built from RangeIndex and FilterIndex; true when the call
    // succeeded (Response tells whether the adapter confirmed it).
    virtual bool WriteConfig(const platform::daqapp::IAmplifierPtr& AAmpl);
    // Filter 5, 1000 ms, then the previous filter; true when both writes succeeded (the second is
    // skipped after a failed first); Response tells whether the adapter confirmed both.
    virtual bool ChargeReset(const platform::daqapp::IAmplifierPtr& AAmpl);

    static constexpr std::int32_t NumberOfRanges() { return 4; }
    // pC: 500000 for range 0 (and any unknown range), 50000, 10000, 1000 for ranges 1 to 3.
    static double GetMaxFullRange(std::int32_t AIndex);
    static double GetMinFullRange(std::int32_t AIndex) { return -GetMaxFullRange(AIndex); }
    // The adapter's own range: 0 for range 0, 1 for ranges 1 to 3, 0 otherwise.
    static std::uint8_t RangeIndexToAdapterRangeIndex(std::int32_t ARangeIndex);
    // The amplifier range in volts: 10 for ranges 0 and 1, 1 for 2, 0.1 for 3, 10 otherwise.
    static double RangeIndexToAmplifierRange(std::int32_t ARangeIndex);
    static std::int32_t RangeIndexToAmplifierRangeIndex(std::int32_t ARangeIndex,
                                                        const platform::daqapp::IAmplifierPtr& AAmpl);
    // The configuration byte for the fields, bits 7, 1 and 0 taken from APrevious.
    static std::uint8_t BuildConfig(std::int32_t ARangeIndex, std::int32_t AFilterIndex, std::uint8_t APrevious);

    bool Response() const { return FResponse; }
    std::uint8_t Config() const { return FConfig; }
    std::uint8_t RangeIndex() const { return FRangeIndex; }
    void SetRangeIndex(std::uint8_t AValue) { FRangeIndex = AValue; }
    std::uint8_t FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(std::uint8_t AValue) { FFilterIndex = AValue; }

private:
    bool SendConfigRequest(const platform::daqapp::IAmplifierPtr& AAmpl, std::uint8_t ACommand, bool AWithConfig);

    bool FResponse = true;
    std::uint8_t FConfig = 0;
    std::uint8_t FRangeIndex = 0;
    std::uint8_t FFilterIndex = 0;
};

class TKVIStatusTHUHelper : public TKVIStatusHelper {
public:
    enum TCalibrationMode : std::uint8_t { cmVoltage = 0, cmTemperature = 1 };

    TKVIStatusTHUHelper();

    // Response true, Valid and InitDone false.
    void Clear();
    // Selects the range; true (and Response) when the adapter reads it back.
    virtual bool SetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl, std::int32_t ARangeIndex);
    // The adapter's range, -1 when the call failed or the answer is empty.
    virtual std::int32_t GetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl);
    // Stores a calibration value (thousandths, 16 bits); true when the call succeeded. Valid tells
    // whether the adapter reads the value back, Stored whether it holds the thousandths sent (the
    // confirmation of a measured value, which seldom is a whole number of thousandths).
    virtual bool SetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl, TCalibrationMode ACalMode,
                                     double AValue);
    // The stored value; -1 and Valid false when the call failed or the answer is not two bytes.
    virtual double GetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl, TCalibrationMode ACalMode);
    virtual bool ResetCalibrationValues(const platform::daqapp::IAmplifierPtr& AAmpl);

    // 3 for "VOLTAGE"; otherwise 8 (9 with the type-C range).
    std::int32_t NumberOfRanges(const QString& AMeasurementCode) const;
    static QString RangeToStr(std::int32_t AGainIndex, const QString& AMeasurementCode);
    static QString GetInputType(std::int32_t AIndex, const QString& AMeasurementCode);
    static std::int32_t InputTypeToAdapterRangeIndex(const QString& AInputType, const QString& AMeasurementCode);
    // The adapter range of a thermocouple scaling type code.
    static std::int32_t ScalingTypeToAdapterRangeIndex(std::int32_t AScalingType);
    // ARangeIndex + 1 for 0 to 11, else 0.
    static std::uint8_t RangeIndexToAdapterRangeIndex(std::int32_t ARangeIndex);
    static double RangeIndexToAmplifierRange(std::int32_t /*ARangeIndex*/) { return 0.1; }
    static std::int32_t RangeIndexToAmplifierRangeIndex(std::int32_t ARangeIndex,
                                                        const platform::daqapp::IAmplifierPtr& AAmpl);
    // Any code but "TEMPERATURE": +-0.01; "TEMPERATURE": the thermocouple's limits (0 outside).
    static double GetMaxFullRange(std::int32_t AIndex, const QString& AMeasurementCode);
    static double GetMinFullRange(std::int32_t AIndex, const QString& AMeasurementCode);
    static double GetPhyMax(std::int32_t ARangeIndex);
    static double GetPhyMin(std::int32_t ARangeIndex);
    // The thermocouple voltage limits in volts (0 outside the table).
    static double GetElecMax(std::int32_t ARangeIndex);
    static double GetElecMin(std::int32_t ARangeIndex);
    // The wiring of the thermocouple type of the range (type T for any other range).
    static amplifiers::TWireSchematic GetWireSchematic(std::int32_t ARangeIndex);

    bool Response() const { return FResponse; }
    bool InitDone() const { return FInitDone; }
    bool Stored() const { return FStored; }

private:
    bool FResponse = true;
    bool FStored = false;
    bool FInitDone = false;
    bool FSupportsCTypeRange = false;
};

} // namespace velmora::families::adapters
