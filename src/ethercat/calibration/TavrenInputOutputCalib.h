// The coefficient sets of the accelerometer (IEPE) inputs and the analog outputs of both families,
// the digital input/output modules (their one stored setting: which outputs are inverted), the
// counter and CAN modules (dates only), the MEMS motion and inclination modules, and the module
// types that keep nothing but the dates.
// Threads: as the base.
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// ---- accelerometers

class TTavrenACCCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[8][4] = {};
    float VoltageGain[8][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void BeforeChannels(TCalibPass& APass) override;
};

// One channel always, without asking the module.
class TTavrenACC1Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetChannelCount(std::int32_t ASlaveNo) override;

    float VoltageGain[4] = {};
    float VoltageOffset[4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmir8xACCCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[8][4] = {};
    float VoltageGain[8][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// ---- analog outputs

// One channel always, without asking the module.
class TTavrenAO1Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetChannelCount(std::int32_t ASlaveNo) override;

    float VoltageOffset = 0;
    float VoltageGain = 0;

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmirAO16Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[16] = {};
    float VoltageOffset[16] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// ---- digital input/output: the inverted-output word at 0x8020:2 where the module has it

// What both digital I/O sets share: the one transfer of the word, and a listing of nothing.
class TInvertedDOCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    void PrintCalibDataAll(std::int32_t, QStringList&) override {}
    virtual bool SupportsInvertedDO(std::int32_t ASlaveNo) const = 0;

protected:
    // The base's part, then the word of ASize bytes when the module has it (a failed read leaves
    // 0); a module without it keeps the word as it was and is not written.
    bool ReadInvertedDO(std::int32_t ASlaveNo, void* AValue, int ASize);
    bool WriteInvertedDO(std::int32_t ASlaveNo, const void* AValue, int ASize);
};

class TTavrenDIOCalib : public TInvertedDOCalib {
public:
    using TInvertedDOCalib::TInvertedDOCalib;
    static TTavrenCalibClass Class();

    // Device 105 from firmware 0.71, devices 156 and 251; never on an unusable slave or a
    // disconnected master.
    bool SupportsInvertedDO(std::int32_t ASlaveNo) const override;
    bool ReadCalibDataAll(std::int32_t ASlaveNo) override { return ReadInvertedDO(ASlaveNo, &InvertedDO, sizeof(InvertedDO)); }
    bool WriteCalibDataAll(std::int32_t ASlaveNo) override { return WriteInvertedDO(ASlaveNo, &InvertedDO, sizeof(InvertedDO)); }

    std::uint16_t InvertedDO = 0;
};

class TPelmirDIOCalib : public TInvertedDOCalib {
public:
    using TInvertedDOCalib::TInvertedDOCalib;
    static TTavrenCalibClass Class();

    // Device 251 only.
    bool SupportsInvertedDO(std::int32_t ASlaveNo) const override;
    bool ReadCalibDataAll(std::int32_t ASlaveNo) override { return ReadInvertedDO(ASlaveNo, &InvertedDO, sizeof(InvertedDO)); }
    bool WriteCalibDataAll(std::int32_t ASlaveNo) override { return WriteInvertedDO(ASlaveNo, &InvertedDO, sizeof(InvertedDO)); }

    std::uint32_t InvertedDO = 0;
};

// ---- counters and CAN: dates only, nothing listed

class TTavrenCountedDatesCalib : public TTavrenCalib {
public:
    TTavrenCountedDatesCalib(TEthercatMaster* AECATmodule, std::int32_t AMaxChannels, TCalibCountKind AKind)
        : TTavrenCalib(AECATmodule), FMaxChannels(AMaxChannels), FKind(AKind)
    {
    }
    std::int32_t GetMaxChannelCount() const override { return FMaxChannels; }
    std::int32_t GetCNTChannelCount() const override { return FKind == ckCNT ? FChannelCount : 0; }
    std::int32_t GetCANChannelCount() const override { return FKind == ckCAN ? FChannelCount : 0; }
    void PrintCalibDataAll(std::int32_t, QStringList&) override {}

private:
    std::int32_t FMaxChannels;
    TCalibCountKind FKind;
};

class TTavrenCNT1Calib : public TTavrenCountedDatesCalib {
public:
    explicit TTavrenCNT1Calib(TEthercatMaster* AECATmodule) : TTavrenCountedDatesCalib(AECATmodule, 1, ckCNT) {}
    static TTavrenCalibClass Class();
};

class TTavren4xCNTCalib : public TTavrenCountedDatesCalib {
public:
    explicit TTavren4xCNTCalib(TEthercatMaster* AECATmodule) : TTavrenCountedDatesCalib(AECATmodule, 4, ckCNT) {}
    static TTavrenCalibClass Class();
};

class TPelmir4xCNTCalib : public TTavrenCountedDatesCalib {
public:
    explicit TPelmir4xCNTCalib(TEthercatMaster* AECATmodule) : TTavrenCountedDatesCalib(AECATmodule, 4, ckCNT) {}
    static TTavrenCalibClass Class();
};

class TTavrenCAN1Calib : public TTavrenCountedDatesCalib {
public:
    explicit TTavrenCAN1Calib(TEthercatMaster* AECATmodule) : TTavrenCountedDatesCalib(AECATmodule, 1, ckCAN) {}
    static TTavrenCalibClass Class();
};

// Its adjustment date is at 0x8020:4 and its calibration date at 0x8020:3.
class TTavrenCANFD1Calib : public TTavrenCountedDatesCalib {
public:
    explicit TTavrenCANFD1Calib(TEthercatMaster* AECATmodule) : TTavrenCountedDatesCalib(AECATmodule, 1, ckCAN) {}
    static TTavrenCalibClass Class();
    std::uint8_t GetCalibDateSubIndex() const override { return 3; }
    std::uint8_t GetAdjustDateSubIndex() const override { return 4; }
};

// ---- MEMS motion and inclination sensors: the angle where the module can be calibrated for it

class TTavrenMEMSCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // Device 162 from firmware 2.3, 170 from 1.3, 171 to 175 always.
    bool SupportsAngleCalibration(std::int32_t ASlaveNo) const;

    float Offset[3][3] = {};
    float Gain[3][3] = {};
    float Angle[3] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TTavrenINCCalib : public TTavrenMEMSCalib {
public:
    using TTavrenMEMSCalib::TTavrenMEMSCalib;
    static TTavrenCalibClass Class();

protected:
    const TCalibSetDescriptor& Descriptor() const override;
};

class TTavrenMEMS_1Calib : public TTavrenMEMSCalib {
public:
    using TTavrenMEMSCalib::TTavrenMEMSCalib;
    static TTavrenCalibClass Class();

protected:
    const TCalibSetDescriptor& Descriptor() const override;
};

// ---- dates only, with one channel in the listing frame (encoder, tilt) or none

class TTavrenLENCCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetMaxChannelCount() const override { return 1; }
};

class TTavrenTILTCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetMaxChannelCount() const override { return 1; }
};

class TTavrenFBGCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
};

class TTavrenRPTCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
};

class TTavrenHUB6Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
};

class TPelmir4xLVpCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
};

} // namespace velmora::ethercat::calibration
