// The status helpers of two sensor-interface adapters, reduced to what the diagnostics window
// calls: the charge adapter KVI-CHG-DC (its configuration byte with range and filter index, the
// charge reset) and the universal temperature adapter KVI-TH-UNI (range index and calibration
// values). A placeholder that the sensor-adapter subsystem replaces with the adapters' own
// command sets: the charge helper gets no response and the temperature helper raises
// "KVI-TH-UNI adapter commands are not available.". Members are virtual so that a caller's
// tests can stand in an adapter.
// Threads: user interface thread only.
#pragma once

#include "platform/daqapp/MarokinAutomation.h"

#include <cstdint>

namespace velmora::app {

class TKVIStatusCHGHelper {
public:
    TKVIStatusCHGHelper();
    virtual ~TKVIStatusCHGHelper();

    // Reads the configuration byte into RangeIndex and FilterIndex; false without a response.
    virtual bool ReadConfig(const platform::daqapp::IAmplifierPtr& AAmpl);
    virtual bool WriteConfig(const platform::daqapp::IAmplifierPtr& AAmpl);
    // Filter index 5, a pause of 1000 ms, then the previous filter index.
    virtual bool ChargeReset(const platform::daqapp::IAmplifierPtr& AAmpl);

    bool Valid() const { return FValid; }
    bool Response() const { return FResponse; }
    std::uint8_t RangeIndex() const { return FRangeIndex; }
    void SetRangeIndex(std::uint8_t AValue) { FRangeIndex = AValue; }
    std::uint8_t FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(std::uint8_t AValue) { FFilterIndex = AValue; }

protected:
    bool FValid = false;
    bool FResponse = false;
    std::uint8_t FRangeIndex = 0;
    std::uint8_t FFilterIndex = 0;
};

class TKVIStatusTHUHelper {
public:
    enum TCalibrationMode : std::uint8_t { cmVoltage, cmTemperature };

    TKVIStatusTHUHelper();
    virtual ~TKVIStatusTHUHelper();

    // Failures raise core::Exception with the adapter's message.
    virtual bool SetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl, std::int32_t ARangeIndex);
    virtual std::int32_t GetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl);
    virtual bool SetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl, TCalibrationMode ACalMode,
                                     double AValue);
    virtual double GetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl, TCalibrationMode ACalMode);
    virtual bool ResetCalibrationValues(const platform::daqapp::IAmplifierPtr& AAmpl);
};

} // namespace velmora::app
