// The coefficient sets of the rack family's universal input modules (four, six and eight
// channels) and its four-channel LV-BAN voltage module. Every coefficient is one float32 of object
// 0x8040 + channel; a universal channel also has its common-mode-rejection (CMR) setting, stored
// and volatile, as a 32-bit integer. Read-all keeps the stored setting as the 32-bit value read and
// write-all sends it back unchanged; the volatile one is reached through GetCMR / SetCMR only.
// A failed read leaves 0.
// Threads: as the base.
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// Where a universal module keeps what all three have: the first sub-index of the four excitation
// voltage values, of the four sense values, whether the excitation-current settings run down from
// 41/42 (four channels) or up from 39/40, and the two CMR entries.
struct TUniversalLayout {
    std::uint8_t ExcVoltFirst;
    std::uint8_t SenseFirst;
    bool CurrentsDescending;
    std::uint8_t StoredCMR;
    std::uint8_t VolatileCMR;
};

// One 32-bit integer by SDO from or to object 0x8040 + channel (complete access off, 500 ms,
// failures logged); true when answered. A read that is not answered leaves AValue as it was.
bool UniversalTransferInt32(TEthercatMaster* AMaster, std::int32_t ASlaveNo, std::int32_t AChNum, std::uint8_t ASubIndex, bool AReading,
                            std::int32_t& AValue);

// The items every universal set moves (in CalibDescriptor's sense), by name.
struct TUniversalItems {
    static const TCalibItem VoltageOffset, VoltageGain, ExcCurrentOffset, ExcCurrentGain, ExcVoltUniOffset, ExcVoltUniGain,
        ExcVoltBiOffset, ExcVoltBiGain, InternalShuntGain, InternalShuntOffset, ExcVoltageSenseGain, ExcVoltageSenseOffset,
        ExcCurrentSenseGain, ExcCurrentSenseOffset, CMR;
};

// What the three universal sets share: the arrays every one has, the CMR setting, the listing.
template <int C>
class TPelmirUNICalibBase : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;

    // The channel's CMR setting from its stored or volatile entry; 0 when the read fails. Issued
    // whatever the slave's state.
    std::int32_t GetCMR(std::int32_t ASlaveNo, std::int32_t AChNum, bool AVolatile)
    {
        std::int32_t value = 0;
        return UniversalTransferInt32(ECATmodule(), ASlaveNo, AChNum, CMRSub(AVolatile), true, value) ? value : 0;
    }
    void SetCMR(std::int32_t ASlaveNo, std::int32_t AChNum, std::int32_t AValue, bool AVolatile)
    {
        UniversalTransferInt32(ECATmodule(), ASlaveNo, AChNum, CMRSub(AVolatile), false, AValue);
    }

    // The listing of a channel: voltage ranges, excitation voltages, excitation currents, shunts,
    // the four sense values (written with " = ") and the stored CMR setting.
    bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList) override
    {
        if (!TTavrenCalib::PrintChannel(ASlaveNo, AChannel, AList))
            return false;
        const int ch = AChannel;
        auto line = [&AList](const QString& AName, float AValue, const char* AAssign = " := ") {
            AList << AName + QLatin1String(AAssign) + QString::asprintf("%.15f;", static_cast<double>(AValue));
        };
        for (int r = 0; r < 4; ++r) {
            line(QStringLiteral("VoltageOffset[%1][%2]").arg(ch).arg(r), VoltageOffset[ch][r]);
            line(QStringLiteral("VoltageGain[%1][%2]").arg(ch).arg(r), VoltageGain[ch][r]);
        }
        line(QStringLiteral("ExcVoltUniOffset[%1]").arg(ch), ExcVoltUniOffset[ch]);
        line(QStringLiteral("ExcVoltUniGain[%1]").arg(ch), ExcVoltUniGain[ch]);
        line(QStringLiteral("ExcVoltBiOffset[%1]").arg(ch), ExcVoltBiOffset[ch]);
        line(QStringLiteral("ExcVoltBiGain[%1]").arg(ch), ExcVoltBiGain[ch]);
        for (int i = 0; i < 3; ++i) {
            line(QStringLiteral("ExcCurrentOffset[%1][%2]").arg(ch).arg(i), ExcCurrentOffset[ch][i]);
            line(QStringLiteral("ExcCurrentGain[%1][%2]").arg(ch).arg(i), ExcCurrentGain[ch][i]);
        }
        PrintShunts(ch, AList);
        line(QStringLiteral("ExcVoltageSenseGain[%1]").arg(ch), ExcVoltageSenseGain[ch], " = ");
        line(QStringLiteral("ExcVoltageSenseOffset[%1]").arg(ch), ExcVoltageSenseOffset[ch], " = ");
        line(QStringLiteral("ExcCurrentSenseGain[%1]").arg(ch), ExcCurrentSenseGain[ch], " = ");
        line(QStringLiteral("ExcCurrentSenseOffset[%1]").arg(ch), ExcCurrentSenseOffset[ch], " = ");
        AList << QStringLiteral("HighVoltageCMRDivider[%1] := %2;").arg(ch).arg(CMRHVDivider[ch]);
        return true;
    }

    float VoltageOffset[C][4] = {};
    float VoltageGain[C][4] = {};
    float ExcCurrentOffset[C][3] = {};
    float ExcCurrentGain[C][3] = {};
    float ExcVoltUniOffset[C] = {};
    float ExcVoltUniGain[C] = {};
    float ExcVoltBiOffset[C] = {};
    float ExcVoltBiGain[C] = {};
    float ExcVoltageSenseOffset[C] = {};
    float ExcVoltageSenseGain[C] = {};
    float ExcCurrentSenseOffset[C] = {};
    float ExcCurrentSenseGain[C] = {};
    // The stored CMR setting of each channel as read (the module's divider setting fits a byte,
    // the entry is 32 bits; the value is kept whole so that a write-back sends what was read).
    std::int32_t CMRHVDivider[C] = {};

protected:
    virtual const TUniversalLayout& Layout() const = 0;
    virtual void PrintShunts(int AChannel, QStringList& AList) const = 0;

    std::uint8_t CMRSub(bool AVolatile) const { return AVolatile ? Layout().VolatileCMR : Layout().StoredCMR; }

    // Read and write: per range gain then offset; per excitation-current setting offset then gain
    // (written gain then offset).
    void OrderRangesAndCurrents(TCalibPass& APass, std::int32_t ACh)
    {
        using I = TUniversalItems;
        for (int r = 0; r < 4; ++r) {
            APass.Value(I::VoltageGain, VoltageGain[ACh][r], r);
            APass.Value(I::VoltageOffset, VoltageOffset[ACh][r], r);
        }
        for (int i = 0; i < 3; ++i) {
            const int step = Layout().CurrentsDescending ? -2 * i : 2 * i;
            const auto offsetSub = static_cast<std::uint8_t>((Layout().CurrentsDescending ? 41 : 39) + step);
            const auto gainSub = static_cast<std::uint8_t>(offsetSub + 1);
            if (APass.Kind() == cpWrite) {
                APass.ValueAt(I::ExcCurrentGain, gainSub, ExcCurrentGain[ACh][i], i);
                APass.ValueAt(I::ExcCurrentOffset, offsetSub, ExcCurrentOffset[ACh][i], i);
            } else {
                APass.ValueAt(I::ExcCurrentOffset, offsetSub, ExcCurrentOffset[ACh][i], i);
                APass.ValueAt(I::ExcCurrentGain, gainSub, ExcCurrentGain[ACh][i], i);
            }
        }
    }
    // Read offset then gain of the unipolar and the bipolar excitation voltage, written gain first.
    void OrderExcitationVoltages(TCalibPass& APass, std::int32_t ACh)
    {
        using I = TUniversalItems;
        const std::uint8_t first = Layout().ExcVoltFirst;
        if (APass.Kind() == cpWrite) {
            APass.ValueAt(I::ExcVoltUniGain, static_cast<std::uint8_t>(first + 1), ExcVoltUniGain[ACh]);
            APass.ValueAt(I::ExcVoltUniOffset, first, ExcVoltUniOffset[ACh]);
            APass.ValueAt(I::ExcVoltBiGain, static_cast<std::uint8_t>(first + 3), ExcVoltBiGain[ACh]);
            APass.ValueAt(I::ExcVoltBiOffset, static_cast<std::uint8_t>(first + 2), ExcVoltBiOffset[ACh]);
        } else {
            APass.ValueAt(I::ExcVoltUniOffset, first, ExcVoltUniOffset[ACh]);
            APass.ValueAt(I::ExcVoltUniGain, static_cast<std::uint8_t>(first + 1), ExcVoltUniGain[ACh]);
            APass.ValueAt(I::ExcVoltBiOffset, static_cast<std::uint8_t>(first + 2), ExcVoltBiOffset[ACh]);
            APass.ValueAt(I::ExcVoltBiGain, static_cast<std::uint8_t>(first + 3), ExcVoltBiGain[ACh]);
        }
    }
    // The sense gains before their offsets, then the stored CMR setting (never the volatile one).
    void OrderSenseAndCMR(TCalibPass& APass, std::int32_t ACh)
    {
        using I = TUniversalItems;
        const std::uint8_t first = Layout().SenseFirst;
        APass.ValueAt(I::ExcVoltageSenseGain, static_cast<std::uint8_t>(first + 1), ExcVoltageSenseGain[ACh]);
        APass.ValueAt(I::ExcVoltageSenseOffset, first, ExcVoltageSenseOffset[ACh]);
        APass.ValueAt(I::ExcCurrentSenseGain, static_cast<std::uint8_t>(first + 3), ExcCurrentSenseGain[ACh]);
        APass.ValueAt(I::ExcCurrentSenseOffset, static_cast<std::uint8_t>(first + 2), ExcCurrentSenseOffset[ACh]);
        APass.IntegerAt(I::CMR, Layout().StoredCMR, CMRHVDivider[ACh]);
    }
};

// One internal-shunt setting per channel; excitation currents descending.
class TPelmirUNI4Calib : public TPelmirUNICalibBase<4> {
public:
    using TPelmirUNICalibBase::TPelmirUNICalibBase;
    static TTavrenCalibClass Class();

    float InternalShuntGain[4] = {};
    float InternalShuntOffset[4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    const TUniversalLayout& Layout() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void PrintShunts(int AChannel, QStringList& AList) const override;
};

// Two internal-shunt settings per channel; excitation currents ascending.
class TPelmirUNI6Calib : public TPelmirUNICalibBase<6> {
public:
    using TPelmirUNICalibBase::TPelmirUNICalibBase;
    static TTavrenCalibClass Class();

    float InternalShuntGain[6][2] = {};
    float InternalShuntOffset[6][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    const TUniversalLayout& Layout() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void PrintShunts(int AChannel, QStringList& AList) const override;
};

class TPelmirUNI8Calib : public TPelmirUNICalibBase<8> {
public:
    using TPelmirUNICalibBase::TPelmirUNICalibBase;
    static TTavrenCalibClass Class();

    float InternalShuntGain[8][2] = {};
    float InternalShuntOffset[8][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    const TUniversalLayout& Layout() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void PrintShunts(int AChannel, QStringList& AList) const override;
};

class TPelmir4xLVBANCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[4][4] = {};
    float VoltageGain[4][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

} // namespace velmora::ethercat::calibration
