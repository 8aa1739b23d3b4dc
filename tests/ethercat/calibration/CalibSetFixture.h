// The chain of the coefficient-set tests: one simulated module brought to PreOp by the real
// master, with float32 coefficient entries in objects 0x8040 + channel (zero at first) and the two
// dates, and helpers that read the stored values and fill a set's arrays with distinct values.
#pragma once

#include "ethercat/EthercatMasterFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace velmora::ethercat::calibration::calibtests {

constexpr std::uint16_t CalibTestCoeTypeReal64 = 0x0011;

using TCalibAddress = std::pair<std::uint16_t, std::uint8_t>;

class TCalibSetTest : public ethercattests::TEthercatMasterChainTest {
protected:
    // A module of ADeviceId reporting AChannels, with entries 1 .. AMaxSub in AObjects channel
    // objects; AFirmware replaces the slave record's firmware version when given.
    void BringSet(std::uint32_t ADeviceId, std::uint16_t AChannels, int AObjects, int AMaxSub, const char* AFirmware = nullptr)
    {
        Bring(ADeviceId);
        Sim().SetSiiWord(0x200, AChannels);
        for (std::uint8_t sub : {5, 6})
            Sim().SetEntryValue(0x8020, sub, QStringLiteral("Date"), CalibTestCoeTypeReal64, ethercattests::LittleBytes(0.0));
        for (int ch = 0; ch < AObjects; ++ch)
            for (int sub = 1; sub <= AMaxSub; ++sub)
                Sim().SetEntryValue(static_cast<std::uint16_t>(0x8040 + ch), static_cast<std::uint8_t>(sub), QStringLiteral("Coefficient"),
                                    platform::station::CoeTypeReal32, ethercattests::LittleBytes(0.0f));
        if (AFirmware != nullptr)
            FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(AFirmware);
        FChain.ClearJournal();
    }
    // The channel PDO list the refresh builds from the module's process data.
    void GiveChannelPdoList()
    {
        FPdo.Name = QStringLiteral("T AD 1");
        FMaster->FDetectedSlaves[0]->FChPDODataList = {&FPdo};
    }
    float Stored(std::uint16_t AIndex, std::uint8_t ASubIndex)
    {
        const QByteArray bytes = Sim().EntryValue(AIndex, ASubIndex);
        float value = -12345.0f;
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
    void Store(std::uint16_t AIndex, std::uint8_t ASubIndex, float AValue)
    {
        Sim().SetEntryValue(AIndex, ASubIndex, QStringLiteral("Coefficient"), platform::station::CoeTypeReal32, ethercattests::LittleBytes(AValue));
    }
    // The coefficient transfers of the journal (the dates and sub-module versions left out), in order.
    std::vector<TCalibAddress> CoefficientTransfers(const char* AFunction)
    {
        std::vector<TCalibAddress> result;
        for (const auto& t : Sdo(AFunction))
            if (t.Address >= 0x8040 && t.Address < 0x8060)
                result.emplace_back(t.Address, t.SubIndex);
        return result;
    }
    static std::set<TCalibAddress> AsSet(const std::vector<TCalibAddress>& AList) { return {AList.begin(), AList.end()}; }

    // Distinct values, none of them 0, 1 or a default, each exactly representable.
    template <std::size_t N>
    static void FillDistinct(float (&AArray)[N], float ASeed)
    {
        for (std::size_t i = 0; i < N; ++i)
            AArray[i] = ASeed + 0.0078125f * static_cast<float>(i + 1);
    }
    template <typename TArray>
    static void FillDistinctAny(TArray& AArray, float ASeed)
    {
        float* first = reinterpret_cast<float*>(&AArray);
        for (std::size_t i = 0; i < sizeof(TArray) / sizeof(float); ++i)
            first[i] = ASeed + 0.0078125f * static_cast<float>(i + 1);
    }
    template <typename TArray>
    static bool SameBits(const TArray& A, const TArray& B)
    {
        return std::memcmp(&A, &B, sizeof(TArray)) == 0;
    }

    TPDO FPdo;
};

} // namespace velmora::ethercat::calibration::calibtests
