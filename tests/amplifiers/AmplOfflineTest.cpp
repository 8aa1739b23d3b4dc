// Offline modules: entries filled from the module type alone, found by their unique name.
#include "amplifiers/KVAmplStatus.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::amplifiers {
namespace {

// Runs the call and turns its outcome into text, so one EXPECT can check both the kind of
// exception and its message. The prefix tells an assertion from a range error, and an empty string
// means that nothing was thrown. Other exception types are not caught here; they leave the helper
// and make the running test fail.
QString OfflineFailure(const std::function<void()>& ACall)
{
    try {
        ACall();
    } catch (const core::EAssertionFailed& e) {
        return QStringLiteral("assertion: ") + e.Message();
    } catch (const core::ERangeError& e) {
        return QStringLiteral("range: ") + e.Message();
    }
    return QString();
}

TEST(AmplOffline, TypesWithoutOfflineDataAndTheHardwareVersionRules)
{
    // Reference for the comparison in the loop: an entry on which nothing but ClearStatus has run.
    TKVAmplStatus cleared(nullptr, 0);
    cleared.ClearStatus();
    for (std::uint8_t type : {std::uint8_t(7), std::uint8_t(40), std::uint8_t(0), std::uint8_t(100)}) {
        SCOPED_TRACE(int(type));
        TKVAmplStatus entry(nullptr, 0);
        // Makes the record differ from a fresh one before the call. Without it, a call that throws
        // before touching the record could pass the comparison below just as well.
        entry.AmplStrucPtr()->Gain = 77;
        EXPECT_TRUE(OfflineFailure([&] { entry.ReadOfflineStatus(type, 0); })
                        .startsWith(QStringLiteral("assertion: Unknown Offline Module Type")));
        EXPECT_TRUE(entry.SameStatus(cleared.AmplStruc())) << "the record holds the cleared defaults";
    }

    TKVAmplStatus entry(nullptr, 0);
    EXPECT_EQ(entry.ReadOfflineStatus(8, 3), 0);
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("1.1.0.3"));
    EXPECT_EQ(entry.FWVersion(), QStringLiteral("2.1"));
    // A full version is kept as given, one byte for each part: 0x01020304 reads 1.2.3.4. The
    // firmware must be empty again, so the 2.1 of the call before may not survive in the reused
    // entry.
    entry.ReadOfflineStatus(8, 0x01020304);
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(entry.FWVersion(), QString());
    entry.ReadOfflineStatus(8, 255);
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("0.0.0.255"));

    entry.ReadOfflineStatus(3, 0x00050000);
    EXPECT_EQ(entry.Gain(), 24);
    EXPECT_EQ(entry.AmplStruc().Ranges[0], 12000.0f);
    entry.ReadOfflineStatus(3, 0x00040000);
    EXPECT_EQ(entry.Gain(), 20);
    EXPECT_EQ(entry.AmplStruc().Ranges[0], 10000.0f);

    // The hardware version is range checked only where it is stored. Type 1 drops it, so even -1
    // passes and the version reads 0.0.0.0.
    EXPECT_EQ(OfflineFailure([&] { entry.ReadOfflineStatus(1, -1); }), QString());
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("0.0.0.0")) << "type 1 keeps no hardware version";
    EXPECT_EQ(entry.ModuleType(), 1);
    for (std::uint8_t type : {std::uint8_t(2), std::uint8_t(8), std::uint8_t(42)}) {
        EXPECT_EQ(OfflineFailure([&] { entry.ReadOfflineStatus(type, -1); }), QStringLiteral("range: Range check error"))
            << int(type);
        // The type is already in the record when the range error is thrown. Unlike after an
        // unknown type, the caller is left with a partly filled record, not a cleared one.
        EXPECT_EQ(entry.ModuleType(), type);
    }
}

TEST(AmplOffline, RecordsByModuleType)
{
    using S = devices::TKVAmplStatusStruc;
    // One entry serves all the cases in turn, so a value left over from the previous type would
    // show up in the checks of the next.
    TKVAmplStatus entry(nullptr, 0);
    // Each check looks at the fields that are characteristic of its type, not at the whole record.
    // Where a table is checked, its count is usually paired with its last element, for instance 4
    // ranges with Ranges[3], so that a shortened or shifted table is noticed.
    const struct {
        std::uint8_t Type;
        std::function<void(const S&)> Check;
    } cases[] = {
        {1, [](const S& s) {
             EXPECT_EQ(s.Gain, 20); EXPECT_EQ(s.RangVer, 1); EXPECT_EQ(s.BaseMode, 1);
             EXPECT_EQ(s.NoOfRanges, 1); EXPECT_EQ(s.Ranges[0], 100.0f);
             EXPECT_EQ(s.NrFilters, 0); EXPECT_EQ(s.NrHPFilters, 1); EXPECT_EQ(s.HPFilterRanges[0], 1000);
         }},
        {2, [](const S& s) {
             EXPECT_EQ(s.NoOfRanges, 4); EXPECT_EQ(s.Ranges[3], 0.5f);
             EXPECT_EQ(s.DACRangVer, 1); EXPECT_EQ(s.DACGain, 1); EXPECT_EQ(s.DACNoOfRanges, 1); EXPECT_EQ(s.DACRanges[0], 100);
             EXPECT_EQ(s.STG_Ext_Version, 1); EXPECT_EQ(s.STG_Ext_V_Range, 120); EXPECT_EQ(s.STG_Ext_A_Range, 44);
             EXPECT_EQ(s.STG_Voltage, 96); EXPECT_EQ(s.STG_Volt_Range, 100); EXPECT_EQ(s.AOFilter, 1);
             EXPECT_EQ(s.NoOfIntShunts, 1); EXPECT_EQ(s.IntShunts[0], 100000.0f);
             EXPECT_EQ(s.NoOfBrOhms, 2); EXPECT_EQ(s.BROhms[0], 120); EXPECT_EQ(s.BROhms[1], 350);
         }},
        {4, [](const S& s) {
             EXPECT_EQ(s.Ranges[0], 500.0f); EXPECT_EQ(s.STG_Ext_V_Range, 200); EXPECT_EQ(s.STG_Voltage, 16415);
             EXPECT_EQ(s.STG_Volt_Range, 0); EXPECT_EQ(s.DACNoOfRanges, 0);
             EXPECT_EQ(s.NrFilters, 2); EXPECT_EQ(s.FilterRanges[0], 10000); EXPECT_EQ(s.FilterRanges[1], 500);
         }},
        {12, [](const S& s) {
             EXPECT_EQ(s.NrHPFilters, 4); EXPECT_EQ(s.HPFilterRanges[3], 100000);
             EXPECT_EQ(s.CHGNrHPFilters, 7); EXPECT_EQ(s.CHGHPFilterRanges[1], 30); EXPECT_EQ(s.CHGHPFilterRanges[6], 100000);
             EXPECT_EQ(s.CustomRangVer, 1); EXPECT_EQ(s.CustomGain, 20); EXPECT_EQ(s.CustomNoOfRanges, 2);
             EXPECT_EQ(s.CustomRanges[0], 100.0f); EXPECT_EQ(s.CustomRanges[1], 10.0f);
         }},
        {13, [](const S& s) {
             EXPECT_EQ(s.Gain, 1); EXPECT_EQ(s.RangVer, 1); EXPECT_EQ(s.Ranges[0], 1000.0f);
             EXPECT_EQ(s.ExcUnipolarVoltRange, 240); EXPECT_EQ(s.ExcBipolarVoltRange, 300);
         }},
        {14, [](const S& s) {
             EXPECT_EQ(s.Gain, 1); EXPECT_EQ(s.RangVer, 2); EXPECT_EQ(s.NoOfRanges, 11);
             EXPECT_EQ(s.Ranges[9], 0.4f); EXPECT_EQ(s.Ranges[10], 0.2f);
             // The first filter place holds the code -1 and not a frequency, so code that walks
             // this table has to expect negative entries.
             EXPECT_EQ(s.FilterRanges[0], -1); EXPECT_EQ(s.FilterRanges[1], 10000);
             EXPECT_EQ(s.STG_Voltage, 0); EXPECT_EQ(s.STG_Ext_A_Range, 44);
             EXPECT_EQ(s.NoOfIntShunts, 2); EXPECT_EQ(s.IntShunts[0], 59880.0f); EXPECT_EQ(s.IntShunts[1], 175000.0f);
         }},
        {19, [](const S& s) {
             EXPECT_EQ(s.NoOfRanges, 7); EXPECT_EQ(s.Ranges[6], 1.0f); EXPECT_EQ(s.CustomNoOfRanges, 7);
             EXPECT_EQ(s.CustomRanges[6], 1.0f); EXPECT_EQ(s.CHGNrHPFilters, 7);
         }},
        {20, [](const S& s) {
             EXPECT_EQ(s.Gain, 1); EXPECT_EQ(s.Ranges[3], 2.0f); EXPECT_EQ(s.NrHPFilters, 2);
             EXPECT_EQ(s.HPFilterRanges[0], 100); EXPECT_EQ(s.HPFilterRanges[1], 1000);
         }},
        {21, [](const S& s) { EXPECT_EQ(s.STG_Ext_V_Range, 150); EXPECT_EQ(s.DACNoOfRanges, 1); }},
        {42, [](const S& s) {
             EXPECT_EQ(s.NrHPFilters, 1); EXPECT_EQ(s.HPFilterRanges[0], 160);
             EXPECT_EQ(s.STG_Ext_Version, 1); EXPECT_EQ(s.STG_Ext_V_Range, 200); EXPECT_EQ(s.STG_Ext_A_Range, 22);
             EXPECT_EQ(s.NoOfIntShunts, 2); EXPECT_EQ(s.STG_Voltage, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Types 14 and 42 expect a voltage of 0, which would also hold if the field were simply
        // not written; the 1234 rules that out.
        entry.AmplStrucPtr()->STG_Voltage = 1234; // cleared first
        // 0x00010002 is version 0.1.0.2. It is positive, so the types that store it raise no range
        // error.
        EXPECT_EQ(entry.ReadOfflineStatus(c.Type, 0x00010002), 0);
        EXPECT_EQ(entry.ModuleType(), c.Type);
        c.Check(entry.AmplStruc());
    }
}

TEST(AmplOffline, EveryUniqueNameCreatesAModuleOfThatName)
{
    const std::uint8_t candidates[] = {1, 2, 3, 5, 6, 4, 8, 10, 11, 9, 13, 12, 15, 14, 16, 17, 18, 19, 20, 21, 22, 23, 38, 42};
    int names = 0;
    for (std::uint8_t type : candidates) {
        // Front version 0 is tried for every type without asking for a sub-module; from 1 on,
        // versions that the type does not know are skipped.
        for (int front = 0; front <= 20; ++front) {
            if (front > 0 && TKVAmplStatus::SubModuleOfFront(type, front) < 0)
                continue;
            TKVAmplStatus probe(nullptr, 0);
            probe.AmplStrucPtr()->ModuleType = type;
            // The plain front number serves as the whole version here, so front 7 is 0.0.0.7.
            probe.AmplStrucPtr()->HWVersion = static_cast<std::uint32_t>(front);
            const QString name = probe.GetUniqueName(false);
            if (name.isEmpty())
                continue;
            ++names;
            SCOPED_TRACE(name.toStdString());
            const std::unique_ptr<TKVAmplStatus> module = TKVAmplStatus::CreateOfflineModule(name, QString());
            ASSERT_NE(module, nullptr);
            // Only the name has to come back, not type and front version. Several front versions
            // can share a name, and the search then returns the first, as the type 42 case below
            // shows.
            EXPECT_EQ(module->GetUniqueName(false), name);
        }
    }
    // Guards against a loop that skips nearly everything and so passes without testing. It counts
    // type and front version pairs, so a shared name counts more than once.
    EXPECT_GT(names, 100);

    // A name that is not found gives a null pointer, not an exception.
    EXPECT_EQ(TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-NOSUCH"), QString()), nullptr);
    EXPECT_EQ(TKVAmplStatus::CreateOfflineModule(QStringLiteral("STG2-LEMO7v2"), QString()), nullptr) << "no prefix";

    // A name of one front version only: the scan stops there.
    const auto lemo = TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-STG2-LEMO7v2"), QString());
    ASSERT_NE(lemo, nullptr);
    EXPECT_EQ(lemo->ModuleType(), 16);
    EXPECT_EQ(lemo->HWVersion(), QStringLiteral("0.0.0.7"));
    // Sub-module 11 of type 42 comes with front versions 3 and 17: the first one is taken.
    const auto uni = TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-UNI-LEMO10"), QString());
    ASSERT_NE(uni, nullptr);
    EXPECT_EQ(uni->ModuleType(), 42);
    EXPECT_EQ(uni->HWVersion(), QStringLiteral("0.0.0.3"));
    const auto stgs = TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-STG-S-LEMO10+"), QString());
    ASSERT_NE(stgs, nullptr);
    EXPECT_EQ(stgs->HWVersion(), QStringLiteral("1.1.0.1")) << "front version 1 of a type 8 module";
    EXPECT_EQ(stgs->FWVersion(), QStringLiteral("2.1"));

    // A given hardware version is tried first and kept.
    const auto hv = TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-HV"), QStringLiteral("1.5.0.0"));
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->HWVersion(), QStringLiteral("1.5.0.0"));
    // The second version part is 5, so the type 3 rule from the first test applies and gives gain
    // 24. The default data would not prove that the given version was used.
    EXPECT_EQ(hv->Gain(), 24);
    // A malformed version is treated differently from an unknown name: two parts instead of four
    // raise an assertion, although the name itself exists.
    EXPECT_TRUE(OfflineFailure([] { TKVAmplStatus::CreateOfflineModule(QStringLiteral("ORBEN-HV"), QStringLiteral("1.2")); })
                    .startsWith(QStringLiteral("assertion: Invalid HW version")));
}

} // namespace
} // namespace velmora::amplifiers
