// STAND-IN: the coefficient objects of the first EtherCAT module family, reduced to the members the
// module classes use (coefficient arrays by channel or range, the adjustment and calibration dates,
// the channel counts of the module type), made by device id and read from and written to the
// slave's stored calibration record as a whole. The EtherCAT calibration subsystem replaces this
// folder with the real coefficient classes and the slave's transfer over the master; the module
// classes keep their code. Threads: one object per call, on the caller's thread.
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::devices {
class TKVDaqInterfaceSlave;
}

namespace velmora::ethercat {

// A coefficient array whose index is range-checked (core::ERangeError outside it).
template <std::size_t N>
class TTavrenCalibArray {
public:
    explicit TTavrenCalibArray(float AValue) { FValues.fill(AValue); }
    float& operator[](std::int32_t AIndex);
    float operator[](std::int32_t AIndex) const;
    static constexpr std::int32_t Count() { return static_cast<std::int32_t>(N); }
    const std::array<float, N>& Values() const { return FValues; }
    std::array<float, N>& Values() { return FValues; }

private:
    std::array<float, N> FValues;
};

class TTavrenCalib {
public:
    TTavrenCalib(std::int32_t ADeviceId, std::int32_t AAIChannels, std::int32_t AAOChannels, std::int32_t ACNTChannels);
    virtual ~TTavrenCalib();
    TTavrenCalib(const TTavrenCalib&) = delete;
    TTavrenCalib& operator=(const TTavrenCalib&) = delete;

    std::int32_t DeviceId() const { return FDeviceId; }
    // The stored channel count is what the module reports for its analog inputs; the other two
    // are those of the module type.
    std::int32_t GetAIChannelCount() const { return FChannelCount; }
    std::int32_t GetAOChannelCount() const { return FAOChannelCount; }
    std::int32_t GetCNTChannelCount() const { return FCNTChannelCount; }

    core::TDateTime AdjustDate = 0;
    core::TDateTime CalibDate = 0;
    std::int32_t FChannelCount = 0;

    // ---- the transfer's view (used by ReadCalibData / WriteCalibData only)
    struct TArrayView {
        const char* Name;
        float* Values;
        std::int32_t Count;
    };
    virtual std::vector<TArrayView> Arrays() { return {}; }

    // The counts a slave reports in place of its type's (0 keeps the type's).
    void SetReportedChannelCounts(std::int32_t AAOChannels, std::int32_t ACNTChannels);

private:
    std::int32_t FDeviceId;
    std::int32_t FAOChannelCount;
    std::int32_t FCNTChannelCount;
};

class TTavrenLVCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    TTavrenCalibArray<8> VoltageOffset{0.0f};
    TTavrenCalibArray<8> VoltageSlowGain{1.0f};
    TTavrenCalibArray<8> VoltageFastGain{1.0f};
    std::vector<TArrayView> Arrays() override;
};

class TTavrenLV1_BNCCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    TTavrenCalibArray<4> VoltageOffset{0.0f};
    TTavrenCalibArray<4> VoltageGain{1.0f};
    std::vector<TArrayView> Arrays() override;
};

// One input or output: a single gain and offset.
class TTavrenSingleGainCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    float VoltageOffset = 0.0f;
    float VoltageGain = 1.0f;
    std::vector<TArrayView> Arrays() override;
};
class TTavrenHV1Calib : public TTavrenSingleGainCalib {
public:
    using TTavrenSingleGainCalib::TTavrenSingleGainCalib;
};
class TTavrenAO1Calib : public TTavrenSingleGainCalib {
public:
    using TTavrenSingleGainCalib::TTavrenSingleGainCalib;
};

// Entry channel x 4 + range index.
class TTavrenACCCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    TTavrenCalibArray<32> VoltageOffset{0.0f};
    TTavrenCalibArray<32> VoltageGain{1.0f};
    std::vector<TArrayView> Arrays() override;
};

class TTavrenACC1Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    TTavrenCalibArray<4> VoltageGain{1.0f};
    TTavrenCalibArray<4> VoltageOffset{0.0f};
    std::vector<TArrayView> Arrays() override;
};

// Dates only.
class TTavrenCAN1Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
};
class TTavrenCANFD1Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
};
class TTavrenCNT1Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
};
class TTavren4xCNTCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
};

// The coefficient object of the module type of ADeviceId, with its defaults (gains 1, offsets 0)
// and the type's channel counts; a device id without coefficients of its own gets the bare base.
std::unique_ptr<TTavrenCalib> CreateTavrenCalibForDevice(std::int32_t ADeviceId);

// The slave's transfers of the whole object: false when the slave keeps no record or refuses the
// transfer (nothing changed then). Missing arrays read as the object's defaults.
bool ReadCalibData(devices::TKVDaqInterfaceSlave& ASlave, TTavrenCalib& ACalib);
bool WriteCalibData(devices::TKVDaqInterfaceSlave& ASlave, TTavrenCalib& ACalib);

} // namespace velmora::ethercat
