// A module of a given device id on the simulated slave, its coefficient set made through the class
// table, and the check of a set against a layout written from the module's documentation: for one
// channel, in read order, each value's listing name, sub-index and the default a failed read
// leaves, and the sub-indices in write order where that differs.
#pragma once

#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/calibration/TavrenCalibClasses.h"

#include "ethercat/EthercatMasterFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::ethercat::calibration::settests {

constexpr std::uint16_t CoeTypeReal64 = 0x0011;
constexpr std::uint16_t CoeTypeInteger32 = 0x0004;

// One value of the layout: its listing line up to the value ("VoltageGain[1][0] := "), where it
// lives, what a failed read leaves; Int marks a 32-bit integer entry listed with "%d".
struct TLayoutRow {
    std::string Line;
    std::uint8_t Sub;
    float Default = 0;
    bool Int = false;
};

struct TLayoutCase {
    std::int32_t DeviceId;
    const char* ClassName;
    std::uint16_t Reported;     // channel count in the slave information
    int Channel;                // the channel the rows belong to (object 0x8040 + Channel)
    std::vector<TLayoutRow> Read;
    std::vector<std::uint8_t> WriteSubs = {}; // empty: as Read
    QString HWVersion = {};                   // the slave record's hardware version, when set
    std::uint16_t SubType = 0;                // the slave information's sub type word
    const char* Name = nullptr;               // the test's name when the class has several cases
};

// gtest's name of a case in its messages.
inline void PrintTo(const TLayoutCase& ACase, std::ostream* AOut) { *AOut << (ACase.Name != nullptr ? ACase.Name : ACase.ClassName); }

inline float StoredFloat(const QByteArray& ABytes)
{
    float value = 0;
    if (ABytes.size() == static_cast<int>(sizeof(value)))
        std::memcpy(&value, ABytes.constData(), sizeof(value));
    return value;
}

inline double StoredDouble(const QByteArray& ABytes)
{
    double value = 0;
    if (ABytes.size() == static_cast<int>(sizeof(value)))
        std::memcpy(&value, ABytes.constData(), sizeof(value));
    return value;
}

class TCoefficientSetTest : public ethercattests::TEthercatMasterChainTest {
protected:
    // The module with its dates; the slave reports AChannels channels.
    void BringModule(std::int32_t ADeviceId, std::uint16_t AChannels, std::uint16_t ASubType = 0)
    {
        Bring(static_cast<std::uint32_t>(ADeviceId));
        Sim().SetSiiWord(0x200, AChannels);
        Sim().SetSiiWord(0x202, ASubType);
        Sim().SetEntryValue(0x8020, 5, QStringLiteral("Adjust date"), CoeTypeReal64, ethercattests::LittleBytes(45000.5));
        Sim().SetEntryValue(0x8020, 6, QStringLiteral("Calibration date"), CoeTypeReal64, ethercattests::LittleBytes(45100.25));
        FChain.ClearJournal();
    }
    void PutFloat(std::uint16_t AIndex, std::uint8_t ASub, float AValue)
    {
        Sim().SetEntryValue(AIndex, ASub, QStringLiteral("Coefficient"), platform::station::CoeTypeReal32, ethercattests::LittleBytes(AValue));
    }
    void PutInt(std::uint16_t AIndex, std::uint8_t ASub, std::int32_t AValue)
    {
        Sim().SetEntryValue(AIndex, ASub, QStringLiteral("Setting"), CoeTypeInteger32, ethercattests::LittleBytes(AValue));
    }
    std::unique_ptr<TTavrenCalib> MakeSet(std::int32_t ADeviceId)
    {
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, ADeviceId);
        return made.IsAssigned() ? made.New(FMaster.get()) : nullptr;
    }
    // The sub-indices of the coefficient transfers of AFunction to object AIndex, in order.
    std::vector<std::uint8_t> SubsOf(const char* AFunction, std::uint16_t AIndex)
    {
        std::vector<std::uint8_t> subs;
        for (const auto& t : Sdo(AFunction))
            if (t.Address == AIndex)
                subs.push_back(t.SubIndex);
        return subs;
    }
    std::vector<std::uint16_t> ObjectsOf(const char* AFunction)
    {
        std::vector<std::uint16_t> objects;
        for (const auto& t : Sdo(AFunction))
            if (objects.empty() || objects.back() != t.Address)
                objects.push_back(t.Address);
        return objects;
    }
    static QStringList Listing(TTavrenCalib& ASet)
    {
        QStringList list;
        ASet.PrintCalibDataAll(0, list);
        return list;
    }

    // The value lines of a channel's block in a listing.
    static QStringList ChannelLines(const QStringList& AListing, int AChannel)
    {
        QStringList lines;
        qsizetype at = AListing.indexOf(QStringLiteral("-- Channel %1 --").arg(AChannel + 1));
        if (at < 0)
            return lines;
        while (++at < AListing.size() && !AListing[at].isEmpty())
            lines << AListing[at];
        return lines;
    }

    // A value of row k of channel ch that no other row has, exact in single precision.
    static float RowValue(int ACh, int AK) { return static_cast<float>(100 * (ACh + 1) + AK) + 0.25f; }
    static std::int32_t RowInt(int ACh, int AK) { return 70000 * (ACh + 1) + AK; }

    // The whole check of one layout: what the read takes from where and in which order, the
    // listing of every value, the write-back of every value bit for bit to the same places in
    // write order, and what a read of a silent channel leaves.
    void CheckLayout(const TLayoutCase& ACase);
};

// The layout check of each case of a table (instantiated per module group).
class TLayoutTest : public TCoefficientSetTest, public ::testing::WithParamInterface<TLayoutCase> {};

inline std::string LayoutCaseName(const ::testing::TestParamInfo<TLayoutCase>& AInfo)
{
    return AInfo.param.Name != nullptr ? AInfo.param.Name : AInfo.param.ClassName;
}

inline void TCoefficientSetTest::CheckLayout(const TLayoutCase& ACase)
{
    SCOPED_TRACE(ACase.ClassName);
    BringModule(ACase.DeviceId, ACase.Reported, ACase.SubType);
    if (!ACase.HWVersion.isEmpty())
        FMaster->FDetectedSlaves[0]->HWVersion = ACase.HWVersion;
    const auto object = static_cast<std::uint16_t>(0x8040 + ACase.Channel);
    // One channel more than the rows' own: a set that reads beyond what the module reports finds it.
    for (int ch = 0; ch <= ACase.Channel + 1; ++ch)
        for (std::size_t k = 0; k < ACase.Read.size(); ++k) {
            const auto index = static_cast<std::uint16_t>(0x8040 + ch);
            if (ACase.Read[k].Int)
                PutInt(index, ACase.Read[k].Sub, RowInt(ch, static_cast<int>(k)));
            else
                PutFloat(index, ACase.Read[k].Sub, RowValue(ch, static_cast<int>(k)));
        }
    FChain.ClearJournal();

    std::unique_ptr<TTavrenCalib> set = MakeSet(ACase.DeviceId);
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->ReadCalibDataAll(0));
    EXPECT_TRUE(set->FailedTransfer().isEmpty());

    std::vector<std::uint8_t> readSubs;
    QStringList expectedLines;
    for (std::size_t k = 0; k < ACase.Read.size(); ++k) {
        const TLayoutRow& row = ACase.Read[k];
        readSubs.push_back(row.Sub);
        expectedLines << QString::fromStdString(row.Line)
                             + (row.Int ? QStringLiteral("%1;").arg(RowInt(ACase.Channel, static_cast<int>(k)))
                                        : QString::asprintf("%.15f;", static_cast<double>(RowValue(ACase.Channel, static_cast<int>(k)))));
    }
    EXPECT_EQ(SubsOf("ecx_SDOread", object), readSubs);

    const QStringList listing = Listing(*set);
    for (const QString& line : expectedLines)
        EXPECT_TRUE(listing.contains(line)) << line.toStdString();
    EXPECT_EQ(ChannelLines(listing, ACase.Channel).size(), static_cast<qsizetype>(ACase.Read.size()));

    // Write-back to cleared entries: every value returns bit for bit, in write order.
    for (const TLayoutRow& row : ACase.Read)
        Sim().SetEntryValue(object, row.Sub, QString(), row.Int ? CoeTypeInteger32 : platform::station::CoeTypeReal32, QByteArray(4, 0));
    FChain.ClearJournal();
    ASSERT_TRUE(set->WriteCalibDataAll(0));
    EXPECT_EQ(SubsOf("ecx_SDOwrite", object), ACase.WriteSubs.empty() ? readSubs : ACase.WriteSubs);
    for (std::size_t k = 0; k < ACase.Read.size(); ++k) {
        const TLayoutRow& row = ACase.Read[k];
        const QByteArray expected = row.Int ? ethercattests::LittleBytes(RowInt(ACase.Channel, static_cast<int>(k)))
                                            : ethercattests::LittleBytes(RowValue(ACase.Channel, static_cast<int>(k)));
        EXPECT_EQ(Sim().EntryValue(object, row.Sub), expected) << row.Line;
    }

    // A silent channel: every value gets its default and the read reports the first silent entry.
    for (const TLayoutRow& row : ACase.Read)
        Sim().SetEntryUnanswered(object, row.Sub);
    std::unique_ptr<TTavrenCalib> silent = MakeSet(ACase.DeviceId);
    EXPECT_FALSE(silent->ReadCalibDataAll(0));
    EXPECT_EQ(silent->FailedTransfer(), QString::asprintf("0x%04X:%d", object, ACase.Read.front().Sub));
    const QStringList defaults = Listing(*silent);
    for (const TLayoutRow& row : ACase.Read) {
        const QString line = QString::fromStdString(row.Line)
                             + (row.Int ? QStringLiteral("0;") : QString::asprintf("%.15f;", static_cast<double>(row.Default)));
        EXPECT_TRUE(defaults.contains(line)) << line.toStdString();
    }
}

} // namespace velmora::ethercat::calibration::settests
