// A module entry's record and what follows from it: the defaults at their stream offsets, the
// identity texts and their setters, sub-modules and counts by module type, the capability rules.
#include "AmplifierStation.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using devices::TKVAmplStatusStruc;

// Exercises one TKVAmplStatus entry on its own, built with a null first argument, from two
// directions. Raw fields are written through AmplStrucPtr and the derived answers read back, or
// setters are called and the raw fields inspected; the byte stream gives a third view of the same
// record. The table-driven test builds a fresh entry for each case, so its cases are independent.
// The other two tests keep one entry throughout, and later expectations there rely on values left
// by earlier statements.
TEST(AmplStatus, ANewEntryAndTheClearedRecord)
{
    TKVAmplStatus entry(nullptr, 0);
    EXPECT_EQ(entry.ModuleType(), 0);
    EXPECT_FALSE(entry.IsDetected());
    EXPECT_EQ(entry.SerialNumber(), QString());
    // An unset firmware version reads as empty text, while an unset hardware version still gives
    // its four parts.
    EXPECT_EQ(entry.FWVersion(), QString());
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(entry.CalDate(), 0.0);
    EXPECT_EQ(entry.NoOfChannels(), 1);
    EXPECT_EQ(entry.SubModuleType(), 0);
    ASSERT_NE(entry.FWUpdater(), nullptr);

    entry.ClearStatus();
    // ClearStatus leaves day 1, month 1, year 1900 in the record, as offset 25 below shows, yet
    // CalDate answers 0.0, the same as for a new entry.
    EXPECT_EQ(entry.CalDate(), 0.0) << "year 1900 is no date";
    // The defaults at their offsets in the stream; 1.0 as an IEEE 754 single is 00 00 80 3F.
    const QByteArray one = QByteArray::fromHex("0000803f");
    // Multi-byte values are little-endian: 6c07 is 0x076C, or 1900, and 7800 is 120. Offsets count
    // from the start of the packed stream, so inserting or resizing a field shifts every later
    // row. Bytes between the rows are not compared.
    const struct {
        int Offset;
        QByteArray Bytes;
    } fields[] = {
        {16, QByteArray::fromHex("00")},                 // ModuleType
        {20, QByteArray::fromHex("00000000")},           // Key
        {25, QByteArray::fromHex("01016c07")},           // CalDay, CalMonth, CalYear 1900
        {32, one + one + one + one},                     // SlowFactor, FastFactor
        {48, QByteArray(16, '\0')},                      // SlowOffset, FastOffset
        {64, one.repeated(12)},                          // RFactor
        {112, QByteArray(48, '\0')},                     // ROffset
        {169, QByteArray::fromHex("010001") + one},      // Gain 1, NoOfRanges 1, Ranges[0]
        {233, QByteArray::fromHex("01000001000100")},    // DACGain, DACNoOfRanges 0, DACRanges[0..1]
        {247, QByteArray::fromHex("01000000")},          // FilterRanges[0]
        {269, QByteArray::fromHex("0101")},              // STG_Ext_V_Range, STG_Ext_A_Range
        {359, one.repeated(4)},                          // ExcmAFactor
        {423, QByteArray::fromHex("0100") + one},        // AOFilter, NoOfIntShunts, IntShunts[0]
        {437, QByteArray::fromHex("00") + one + one},    // NoOfVirtualRanges, VirtualRanges
        {448, QByteArray::fromHex("08") + one},          // NoOfAOs, ExDACSlowFactor[0]
        {580, QByteArray::fromHex("0100010001")},        // ExcUnipolar/BipolarVoltRange, ExcPowerSupply
        {719, QByteArray::fromHex("1027102700000000e803e803")}, // BRCurrentFactor/Offset, BRVolFactor
        {755, QByteArray::fromHex("ffff0278005e01")},    // AlarmStatus, DACMode, NoOfBrOhms, BROhms 120 350
    };
    // This copy of the defaults is used again at the end of the test to restore the record.
    const QByteArray stream = entry.GetAmplStrucStream();
    // A wrong length stops the test here, because the offsets below mean nothing in a stream of
    // another size.
    ASSERT_EQ(stream.size(), 765);
    for (const auto& f : fields)
        EXPECT_EQ(stream.mid(f.Offset, f.Bytes.size()).toHex(), f.Bytes.toHex()) << "offset " << f.Offset;

    // The calibration values go neutral; the excitation-current gains differ from the defaults.
    entry.AmplStrucPtr()->ROffset[2][1] = 0.5f;
    // The 7 differs from the default of 1, so it shows whether a later call touched this field.
    entry.AmplStrucPtr()->NoOfRanges = 7;
    // Only calibration values are reset: ROffset returns from 0.5 to 0, while NoOfRanges keeps its
    // 7.
    entry.ClearCalFactors();
    EXPECT_EQ(entry.AmplStrucPtr()->ROffset[2][1], 0.0f);
    EXPECT_EQ(entry.AmplStrucPtr()->NoOfRanges, 7);
    // ClearStatus gave all four ExcmAFactor values 1.0; after ClearCalFactors the first one of row
    // 1 is 0.1 instead.
    EXPECT_EQ(entry.AmplStrucPtr()->ExcmAFactor[1][0], 0.1f);
    EXPECT_EQ(entry.AmplStrucPtr()->ExcmAFactor[1][1], 1.0f);

    // One byte short of 765 is refused, and the surviving 7 shows that this field was not
    // overwritten by the partial stream.
    EXPECT_FALSE(entry.SetAmplStrucStream(stream.left(764)));
    EXPECT_EQ(entry.AmplStrucPtr()->NoOfRanges, 7);
    EXPECT_TRUE(entry.SetAmplStrucStream(stream));
    EXPECT_EQ(entry.AmplStrucPtr()->NoOfRanges, 1);
}

// One record and what the entry answers for it.
struct TEntryCase {
    const char* Name;
    // Writes raw fields directly, bypassing the setters and their checks.
    std::function<void(TKVAmplStatusStruc&)> Set;
    std::function<void(TKVAmplStatus&)> Check;
};

// Fields that a case does not set keep the values from construction, since ClearStatus is not
// called here.
TEST(AmplStatus, AnswersFollowTheRecord)
{
    // Up to version 5 of these samples the second serial word is ignored, so the 7 does not
    // appear. With version 6 it supplies the upper digits: 0x12 and 0x3456789A give 123456789A.
    // When it is zero, the text is padded to eight digits, as in 0000BEEF.
    const std::vector<TEntryCase> cases = {
        {"serial of record version 5", [](TKVAmplStatusStruc& S) { S.Version = 5; S.SerialNumber1 = 0x1A2B; S.SerialNumber2 = 7; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SerialNumber(), QStringLiteral("00001A2B")); }},
        {"serial of record version 6", [](TKVAmplStatusStruc& S) { S.Version = 6; S.SerialNumber1 = 0x3456789A; S.SerialNumber2 = 0x12; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SerialNumber(), QStringLiteral("123456789A")); }},
        {"serial low word only", [](TKVAmplStatusStruc& S) { S.Version = 6; S.SerialNumber1 = 0xBEEF; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SerialNumber(), QStringLiteral("0000BEEF")); }},
        {"versions", [](TKVAmplStatusStruc& S) { S.FWVersion = 0x010F; S.HWVersion = 0x01030200; },
         [](TKVAmplStatus& E) {
             // The high byte is the major and the low byte the minor number, both in decimal:
             // 0x010F gives 1 and 15.
             EXPECT_EQ(E.FWVersion(), QStringLiteral("1.15"));
             // An equal version counts as supported; 1.16 is the first minor above it and fails.
             EXPECT_TRUE(E.SupportsInFWVersion(QStringLiteral("1.15")));
             EXPECT_FALSE(E.SupportsInFWVersion(QStringLiteral("1.16")));
             EXPECT_EQ(E.HWVersion(), QStringLiteral("1.3.2.0"));
             EXPECT_TRUE(E.SupportsInHWVersion(QStringLiteral("1.3.1.255")));
             EXPECT_FALSE(E.SupportsInHWVersion(QStringLiteral("1.3.2.1")));
             // Malformed text raises an error instead of answering false, so callers must pass
             // exactly two parts for firmware and four for hardware.
             EXPECT_THROW(E.SupportsInFWVersion(QStringLiteral("1.x")), core::EConvertError);
             EXPECT_THROW(E.SupportsInHWVersion(QStringLiteral("1.3.2")), core::EConvertError);
         }},
        {"type 2, front 9: sub-module 29, a generator but no output", [](TKVAmplStatusStruc& S) { S.ModuleType = 2; S.HWVersion = 9; },
         [](TKVAmplStatus& E) {
             // The front number sits in the lowest byte of HWVersion, so 9 here would read as
             // 0.0.0.9.
             EXPECT_EQ(E.SubModuleType(), 29);
             EXPECT_EQ(E.NoOfAOChannels(), 0);
             // The generator count does not follow from the output count: this sub-module has one
             // generator and no analog output.
             EXPECT_EQ(E.NoOfFuncGenChannels(), 1);
             EXPECT_EQ(E.NoOfCounters(), 0);
             EXPECT_EQ(E.NoOfDOChannels(), 0);
         }},
        {"type 2, front 12 has no entry", [](TKVAmplStatusStruc& S) { S.ModuleType = 2; S.HWVersion = 12; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SubModuleType(), 3); }},
        {"type 4, front 25", [](TKVAmplStatusStruc& S) { S.ModuleType = 4; S.HWVersion = 25; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SubModuleType(), 2); }},
        {"type 42, front 13: a later revision", [](TKVAmplStatusStruc& S) { S.ModuleType = 42; S.HWVersion = 13; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SubModuleType(), 2); EXPECT_TRUE(E.IsLaterFrontRevision()); }},
        {"type 42, front 18: first seen there", [](TKVAmplStatusStruc& S) { S.ModuleType = 42; S.HWVersion = 18; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.SubModuleType(), 17); EXPECT_FALSE(E.IsLaterFrontRevision()); }},
        {"type 42, front 0", [](TKVAmplStatusStruc& S) { S.ModuleType = 42; },
         [](TKVAmplStatus& E) { EXPECT_FALSE(E.IsLaterFrontRevision()); }},
        {"type 9: two channels", [](TKVAmplStatusStruc& S) { S.ModuleType = 9; S.FWVersion = 0x0104; },
         [](TKVAmplStatus& E) {
             EXPECT_EQ(E.NoOfChannels(), 2);
             EXPECT_TRUE(E.SupportsExtCalRef());
             EXPECT_FALSE(E.CanSwitchShuntToSenseMinus());
             EXPECT_EQ(E.ExcInternalLoadResistance(), 10000);
         }},
        {"type 1 calibration scheme on 1.2.1.x", [](TKVAmplStatusStruc& S) { S.ModuleType = 1; S.Version = 4; S.HWVersion = 0x01020105; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.CalibrationVersion(), 2); }},
        {"type 1 calibration scheme on 1.3.0.0", [](TKVAmplStatusStruc& S) { S.ModuleType = 1; S.Version = 4; S.HWVersion = 0x01030000; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.CalibrationVersion(), 3); }},
        {"excitation-current ranges", [](TKVAmplStatusStruc& S) { S.ModuleType = 16; S.HWVersion = 0x02000000; },
         [](TKVAmplStatus& E) {
             EXPECT_EQ(E.GetCurrentExcitationRangeIndex(0, QString()), 0);
             EXPECT_EQ(E.GetCurrentExcitationRangeIndex(5, QString()), 0);
             // A current of 0.5 selects index 1, whose range is 1.0, while 5 and also 0 select
             // index 0. The index has meaning only together with the module: the type 4 case below
             // gets index 1 for 5.
             EXPECT_EQ(E.GetCurrentExcitationRangeIndex(0.5, QString()), 1);
             EXPECT_EQ(E.GetCurrentExcitationRange(1, QString()), 1.0);
         }},
        {"type 4 firmware 1.5", [](TKVAmplStatusStruc& S) { S.ModuleType = 4; S.FWVersion = 0x0105; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.GetCurrentExcitationRangeIndex(5, QString()), 1); }},
        {"type 200 is unknown", [](TKVAmplStatusStruc& S) { S.ModuleType = 200; S.HWVersion = 0x01000000; },
         [](TKVAmplStatus& E) {
             EXPECT_FALSE(E.SupportsModule());
             // The two capability answers are separate. Type 8 with major 4 in the top byte is a
             // supported module with an unsupported major version, whereas type 200 fails both.
             EXPECT_FALSE(E.SupportsMajVersion());
             EXPECT_EQ(E.NoOfChannels(), 1);
             EXPECT_EQ(E.NoOfDOChannels() + E.NoOfCounters() + E.NoOfAOChannels() + E.NoOfFuncGenChannels(), 0);
             // Detection does not depend on the type being known: 200 counts as detected, while
             // type 0 of a new entry does not.
             EXPECT_TRUE(E.IsDetected());
         }},
        {"type 8 above its highest major", [](TKVAmplStatusStruc& S) { S.ModuleType = 8; S.HWVersion = 0x04000000; },
         [](TKVAmplStatus& E) { EXPECT_TRUE(E.SupportsModule()); EXPECT_FALSE(E.SupportsMajVersion()); }},
        {"calibration date and adjustment", [](TKVAmplStatusStruc& S) { S.CalYear = 2024; S.CalMonth = 3; S.CalDay = 10; S.CalDateOffset = 9; },
         [](TKVAmplStatus& E) {
             EXPECT_EQ(E.CalDate(), core::EncodeDate(2024, 3, 10));
             // CalDateOffset is a number of days taken off the calibration date: 10 March less 9
             // gives 1 March. If the calibration date is invalid, as with month 13, both dates are
             // 0.0 and nothing is thrown.
             EXPECT_EQ(E.AdjustDate(), core::EncodeDate(2024, 3, 1));
         }},
        {"month 13 is no date", [](TKVAmplStatusStruc& S) { S.CalYear = 2024; S.CalMonth = 13; S.CalDay = 1; },
         [](TKVAmplStatus& E) { EXPECT_EQ(E.CalDate(), 0.0); EXPECT_EQ(E.AdjustDate(), 0.0); }},
    };
    for (const TEntryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new entry for each case keeps fields set by one case from leaking into the next.
        TKVAmplStatus entry(nullptr, 0);
        c.Set(*entry.AmplStrucPtr());
        c.Check(entry);
    }
}

// Each group first stores a valid value and then tries invalid ones, so the stored value proves
// that a refused call left the record alone. Reordering the calls would break these checks.
TEST(AmplStatus, SettersChangeTheRecordOrFailWithoutChangingIt)
{
    TKVAmplStatus entry(nullptr, 0);
    entry.SetHWVersion(QStringLiteral("2.0.11.7"));
    // Each part fills one byte, first part highest: 2, 0, 11, 7 become 02 00 0B 07.
    EXPECT_EQ(entry.AmplStrucPtr()->HWVersion, 0x02000B07u);
    // Too few parts, a part that is no number, too many parts and empty text are all refused.
    for (const char* text : {"1.2.3", "1.2.x.4", "1.2.3.4.5", ""}) {
        SCOPED_TRACE(text);
        // EXPECT_THROW would check only the exception type; catching it here lets the message be
        // checked too.
        try {
            entry.SetHWVersion(QString::fromLatin1(text));
            ADD_FAILURE() << "no assertion failure";
        } catch (const core::EAssertionFailed& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid HW version (")));
        }
        EXPECT_EQ(entry.AmplStrucPtr()->HWVersion, 0x02000B07u);
    }

    // The text is read as hexadecimal, so FF is 255 and fits the low word.
    entry.SetSerialNumber(QStringLiteral("FF"));
    EXPECT_EQ(entry.AmplStrucPtr()->SerialNumber1, 255u);
    EXPECT_EQ(entry.AmplStrucPtr()->SerialNumber2, 0u);
    // Nine digits exceed 32 bits: 0x100000000 leaves 0 in the low word and carries 1 into the high
    // word.
    entry.SetSerialNumber(QStringLiteral("100000000"));
    EXPECT_EQ(entry.AmplStrucPtr()->SerialNumber1, 0u);
    EXPECT_EQ(entry.AmplStrucPtr()->SerialNumber2, 1u);
    // Empty text, a digit outside hexadecimal, and 17 digits, one more than two 32-bit words can
    // hold.
    for (const char* text : {"", "12G4", "12345678901234567"})
        EXPECT_THROW(entry.SetSerialNumber(QString::fromLatin1(text)), core::EAssertionFailed) << text;
    EXPECT_EQ(entry.AmplStrucPtr()->SerialNumber2, 1u);

    entry.SetVirtualProp(1, 3, true, false, true);
    // The 3 takes the upper four bits and the flags share the lower ones: 0011 1010 is 0x3A.
    EXPECT_EQ(entry.AmplStrucPtr()->VirtualRangesProps[1], 0x3A);
    std::uint8_t real = 0;
    // All start opposite to the expected results, so the getter must write each of them to pass.
    bool useAuto = false, high = true, low = false;
    entry.GetVirtualProp(1, real, useAuto, high, low);
    EXPECT_EQ(real, 3);
    EXPECT_TRUE(useAuto && !high && low);
    // 16 needs five bits and the field has four; the next two calls fail on the index, as 2 is
    // past the last entry.
    EXPECT_THROW(entry.SetVirtualProp(1, 16, false, false, false), core::ERangeError);
    EXPECT_THROW(entry.SetVirtualProp(2, 0, false, false, false), core::ERangeError);
    EXPECT_THROW(entry.GetVirtualProp(2, real, useAuto, high, low), core::ERangeError);
    EXPECT_EQ(entry.AmplStrucPtr()->VirtualRangesProps[1], 0x3A);

    EXPECT_THROW(entry.SetIntShunts(3, 1.0f), core::ERangeError);
    EXPECT_THROW(entry.SetBROhms(2, 1), core::ERangeError);
    // 32768 is one above the signed 16-bit maximum, while -32768 below is the lowest value that
    // fits.
    EXPECT_THROW(entry.SetBROhms(0, 32768), core::ERangeError);
    entry.SetBROhms(1, -32768);
    EXPECT_EQ(entry.BROhms(1), -32768);

    // Without the support flag the call is dropped silently, so SetSupportsDisabledFlag must come
    // before SetDisabled for it to have an effect.
    entry.SetDisabled(true);
    EXPECT_EQ(entry.AmplStrucPtr()->Disabled, 0) << "the module does not know the disabled state";
    entry.SetSupportsDisabledFlag(true);
    entry.SetDisabled(true);
    EXPECT_TRUE(entry.Disabled());

    // The date is split into the record's separate year, month and day fields, the reverse of what
    // CalDate does.
    entry.SetCalDate(core::EncodeDate(2025, 12, 31));
    EXPECT_EQ(entry.AmplStrucPtr()->CalYear, 2025);
    EXPECT_EQ(entry.AmplStrucPtr()->CalMonth, 12);
    EXPECT_EQ(entry.AmplStrucPtr()->CalDay, 31);
}

} // namespace
} // namespace velmora::amplifiers
