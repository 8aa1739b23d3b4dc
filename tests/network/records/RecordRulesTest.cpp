// The load and save rules of the calibration records (short, long and damaged files, versions,
// the reserved word, dates), their accessors' bounds, the listings, the DCCT manual entry and the
// checksums against the published check values.
#include "network/records/Checksum.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace velmora::network {
namespace {

// Checks how the calibration records turn into bytes and back, mostly by editing saved bytes and
// loading them again. Typically a record is filled through its setters, Saved returns its file
// image, a test alters some bytes, WithCrc renews the trailer where the damage must not show as a
// CRC error, and Write puts the result where LoadFromFile can find it. The manual entry tests
// reuse this through a derived fixture that scripts the dialogs. Time zone, user locale and dialog
// hooks are process-wide state, so they are changed for one scope or one test and then put back.
class RecordRulesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with paths in
    // a directory that could not be created.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // Calls without a name share record.bin, and Truncate drops what the call before left there,
    // so a file must be loaded before the next Write. The QFile closes on return, which flushes
    // the bytes before the caller opens the path.
    QString Write(const QByteArray& ABytes, const QString& AName = QStringLiteral("record.bin"))
    {
        const QString name = FDir.filePath(AName);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ABytes);
        return name;
    }

    QByteArray Read(const QString& AName)
    {
        QFile file(AName);
        // ASSERT_TRUE works only in functions returning void, so a failed open is recorded here
        // and the caller goes on with an empty array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The bytes a record saves with a fresh CRC.
    template <typename T>
    QByteArray Saved(T& ARecord)
    {
        // The name differs from the default of Write, so taking a record's image does not
        // overwrite the input file a test still uses.
        const QString name = FDir.filePath(QStringLiteral("saved.bin"));
        EXPECT_TRUE(ARecord.SaveToFile(name));
        return Read(name);
    }

    // Recomputes the trailer after a test has changed a field, so that the changed field alone
    // decides how the record is judged. The array needs at least the four trailer bytes. In an
    // 896-byte record the CRC covers bytes 0 to 891 and is stored at 892 to 895.
    static QByteArray WithCrc(QByteArray ABytes)
    {
        const std::uint32_t crc = TChecksum::CRC32MPEG2(ABytes.constData(), int(ABytes.size()) - 4);
        // The records keep their CRC least significant byte first, unlike the trailer that the
        // CheckCRC32 functions of TChecksum expect.
        qToLittleEndian<std::uint32_t>(crc, ABytes.data() + ABytes.size() - 4);
        return ABytes;
    }

    // Removed with its contents when the fixture is destroyed. GoogleTest builds a new fixture for
    // each test, so files do not pass from one test to the next.
    QTemporaryDir FDir;
};

TEST(RecordChecksum, PublishedCheckValuesOverTheNineDigits)
{
    // The array also holds the terminating zero; the length 9 in the calls keeps it out of the
    // sums.
    const char digits[] = "123456789";
    EXPECT_EQ(TChecksum::CRC32MPEG2(digits, 9), 0x0376E6E7u);
    EXPECT_EQ(TChecksum::CRC16CCITT(digits, 9), 0x29B1u);
    EXPECT_EQ(TChecksum::CRC16(digits, 9), 0xBB3Du);
    EXPECT_EQ(TChecksum::CRC32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(TChecksum::CRC32BZip2(digits, 9), 0xFC891918u);
    EXPECT_EQ(TChecksum::CRC8SAE(digits, 9, 0xFF, 0xFF), 0x4Bu);
    // Skipping an appended byte gives the CRC of the digits alone.
    const char withExtra[] = "1234X56789";
    // The length 10 counts the skipped byte too: index 4 is the X, and the nine digits around it
    // remain.
    EXPECT_EQ(TChecksum::CRC8SAEIgnoreByte(withExtra, 10, 4, 0xFF, 0xFF), 0x4Bu);
    // The checks compare against the trailer read most significant byte first.
    const char checked[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '\x03', '\x76', '\xE6', '\xE7'};
    // Nine digits plus the four trailer bytes 03 76 E6 E7, which spell the CRC-32/MPEG-2 value
    // expected above. The same trailer must fail the plain CRC-32 check, whose sum for these
    // digits is CBF43926. Three bytes cannot hold a trailer, and that raises an exception instead
    // of returning false.
    EXPECT_TRUE(TChecksum::CheckCRC32MPEG2(checked, 13));
    EXPECT_FALSE(TChecksum::CheckCRC32(checked, 13));
    EXPECT_THROW(TChecksum::CheckCRC32(checked, 3), core::Exception);
    EXPECT_THROW(TChecksum::CRC8SAE(digits, -1, 0xFF, 0xFF), core::ERangeError);
}

TEST_F(RecordRulesTest, ShortFilesLeaveTheObjectAsTheRuleSays)
{
    TOrbenVovLVTestModuleCalibration record;
    // A value other than the neutral gain 1 and offset 0 makes "unchanged" and "reset"
    // distinguishable after each failed load.
    record.SetAnalogIn(3, {2.0f, 0.5f});
    // Too short for the version peek: unchanged.
    EXPECT_FALSE(record.LoadFromFile(Write(QByteArray())));
    EXPECT_EQ(record.GetAnalogIn(3), (TSingleGainOffset{2.0f, 0.5f}));
    // Missing file: unchanged, no error.
    EXPECT_FALSE(record.LoadFromFile(FDir.filePath(QStringLiteral("missing.bin"))));
    EXPECT_EQ(record.GetAnalogIn(3), (TSingleGainOffset{2.0f, 0.5f}));
    // One byte short of the record: reset.
    QByteArray shortRecord(116, '\x11');
    // Version 1 gets the load past the version peek, so the failure comes from the length: 116
    // bytes against the 117 of the full record. The filler 0x11 is not zero, so a half-read record
    // would show up in the gains or the date.
    shortRecord[0] = 1;
    EXPECT_FALSE(record.LoadFromFile(Write(shortRecord)));
    EXPECT_EQ(record.GetAnalogIn(3), TSingleGainOffset());
    EXPECT_EQ(record.AdjustmentDateSeconds(), 0);
}

TEST_F(RecordRulesTest, BytesAfterTheRecordAreIgnoredAndNotWritten)
{
    TOrbenVovLVTestModuleCalibration source;
    source.SetAnalogIn(10, {1.5f, -0.25f});
    source.SetExcBiOffset(0.125f);
    const QByteArray stored = Saved(source);
    ASSERT_EQ(stored.size(), 117);

    TOrbenVovLVTestModuleCalibration record;
    const QString name = Write(stored + QByteArray(20, '\x7F'));
    ASSERT_TRUE(record.LoadFromFile(name));
    // The CRC is taken from the end of the 117-byte layout, not from the end of the 137-byte file;
    // otherwise the filler would be read as the trailer.
    EXPECT_TRUE(record.StoredCRCValid());
    EXPECT_EQ(record.GetAnalogIn(10), (TSingleGainOffset{1.5f, -0.25f}));
    EXPECT_EQ(record.ExcBiOffset(), 0.125f);
    ASSERT_TRUE(record.SaveToFile(name));
    // Saving over the longer file must also shorten it, or the twenty filler bytes would still
    // follow the record.
    EXPECT_EQ(Read(name), stored);
}

TEST_F(RecordRulesTest, VersionsPickTheLayoutAndShorterLayoutsReloadNeutral)
{
    // HV version 1 (69 bytes) saved as version 2: 45 bytes; pairs 4 to 6 come back neutral.
    TOrbenVovHVTestModuleCalibration hv;
    hv.SetRecordVersion(1);
    // Gains run from 2 to 8 and offsets from 0 to 6, so no pair equals the neutral one, and a pair
    // that was lost can be told from one that was kept. Pair 3, the last one in version 2, is {5,
    // 3}.
    for (int i = 0; i < 7; ++i)
        hv.SetAnalogIn(i, {float(i + 2), float(i)});
    ASSERT_EQ(Saved(hv).size(), 69);
    hv.SetRecordVersion(3); // unknown: ignored
    EXPECT_EQ(hv.GetRecordVersion(), 1);
    hv.SetRecordVersion(2);
    const QByteArray v2 = Saved(hv);
    ASSERT_EQ(v2.size(), 45);
    TOrbenVovHVTestModuleCalibration reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(Write(v2)));
    EXPECT_EQ(reloaded.GetAnalogIn(3), (TSingleGainOffset{5.0f, 3.0f}));
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(reloaded.GetAnalogIn(i), TSingleGainOffset()) << i;
    // 45 bytes that claim version 1 are too short.
    QByteArray claimsV1 = v2;
    // The version byte sets the length that is required: the same 45 bytes that just loaded as
    // version 2 now fall short of the 69 of version 1.
    claimsV1[0] = 1;
    EXPECT_FALSE(reloaded.LoadFromFile(Write(claimsV1)));

    // UNI8 version 1 (896 bytes, four ranges) saved as version 2 (960 bytes): range 4 neutral.
    TPelmirXUNI8TestModuleCalibration uni;
    EXPECT_EQ(uni.GetRecordVersion(), 2);
    uni.SetRecordVersion(1);
    // Range 4 is set as well although version 1 has no place for it. The value is dropped on
    // saving, which the reload below shows. Version 2 adds one pair of 8 bytes for each of the
    // eight channels: 896 + 64 = 960.
    for (int channel = 0; channel < 8; ++channel)
        for (int range = 0; range < 5; ++range)
            uni.SetAnalogIn(channel, range, {float(channel), float(range)});
    const QByteArray uniV1 = Saved(uni);
    ASSERT_EQ(uniV1.size(), 896);
    TPelmirXUNI8TestModuleCalibration uniReloaded;
    ASSERT_TRUE(uniReloaded.LoadFromFile(Write(uniV1)));
    EXPECT_EQ(uniReloaded.GetAnalogIn(7, 3), (TSingleGainOffset{7.0f, 3.0f}));
    EXPECT_EQ(uniReloaded.GetAnalogIn(7, 4), TSingleGainOffset());
    uniReloaded.SetRecordVersion(2);
    const QByteArray uniV2 = Saved(uniReloaded);
    ASSERT_EQ(uniV2.size(), 960);
    // Channel 2, range 4 of version 2 lies at 12 + (2 x 5 + 4) x 8.
    EXPECT_EQ(qFromLittleEndian<float>(uniV2.constData() + 12 + 14 * 8), 1.0f);
    EXPECT_EQ(qFromLittleEndian<float>(uniV2.constData() + 12 + 14 * 8 + 4), 0.0f);
}

TEST_F(RecordRulesTest, DamagedAndUnknownRecordsAreMarkedAndRefused)
{
    TOrbenVovDCCTTestModuleCalibration source;
    source.SetAnalogIn(0, {1.25f, 0.5f});
    const QByteArray stored = Saved(source);
    ASSERT_EQ(stored.size(), 45);

    // One damaged copy of the stored record: Value replaces the byte at index Byte, and -1 leaves
    // the copy intact. The two flags are what the loaded record must report.
    struct TCase {
        const char* Name;
        int Byte;
        char Value;
        bool CRCValid;
        bool VersionKnown;
    };
    // The CRC is not renewed for these cases. Version 7 therefore fails both checks, as byte 0 is
    // covered by the CRC as well.
    const TCase cases[] = {
        {"intact", -1, 0, true, true},
        {"CRC byte changed", 44, '\x5A', false, true},
        {"value byte changed", 12, '\x01', false, true},
        {"version 7", 0, '\x07', false, false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        QByteArray bytes = stored;
        if (test.Byte >= 0)
            bytes[test.Byte] = test.Value;
        TOrbenVovDCCTTestModuleCalibration record;
        // Damage does not make the load fail; it is reported through the flags, so callers have to
        // ask for them. A wrong CRC alone does not block writing back, an unknown version does.
        ASSERT_TRUE(record.LoadFromFile(Write(bytes)));
        EXPECT_EQ(record.StoredCRCValid(), test.CRCValid);
        EXPECT_EQ(record.StoredVersionKnown(), test.VersionKnown);
        EXPECT_EQ(record.RefusesWriteBack(), !test.VersionKnown);
        // For the version 7 file as well, the record itself falls back to version 2, while the
        // listing below still names the version that was read.
        EXPECT_EQ(record.GetRecordVersion(), 2);
        QStringList formatted;
        record.ListCalibrationData(formatted, cdrFormatted);
        EXPECT_EQ(formatted.contains(QStringLiteral("CRC check failed")), !test.CRCValid);
        QStringList raw;
        record.ListCalibrationData(raw, cdrRaw);
        EXPECT_EQ(raw.contains(QStringLiteral("CRC check failed")), !test.CRCValid);
        // A record of an unknown version (a newer device's) is listed with its own version word,
        // said to be unknown, and with the bytes as they were read.
        EXPECT_EQ(formatted.contains(QStringLiteral("RecordVersion := 7;")), !test.VersionKnown) << formatted.join('\n').toStdString();
        EXPECT_EQ(formatted.contains(QStringLiteral("RecordVersion := 2;")), test.VersionKnown);
        EXPECT_EQ(formatted.filter(QStringLiteral("unknown")).size(), test.VersionKnown ? 0 : 1);
        if (!test.VersionKnown) {
            // 45 bytes: three lines of 16, 16 and 13 bytes, the first beginning with the version 07.
            ASSERT_GE(raw.size(), 3);
            EXPECT_TRUE(raw[0].startsWith(QStringLiteral("07 "))) << raw[0].toStdString();
            // Expected dump of the file's bytes. The cast to an unsigned byte matters where char
            // is signed: 0xFF would otherwise widen to FFFFFFFF instead of giving two digits. Each
            // dump line ends in a blank, so the three lines join without a separator.
            QString dump;
            for (const char byte : bytes)
                dump += QStringLiteral("%1 ").arg(unsigned(std::uint8_t(byte)), 2, 16, QLatin1Char('0')).toUpper();
            EXPECT_EQ(raw.mid(0, 3).join(QString()), dump);
        }
    }

    // A version the class does not know, written straight back without the fix, is refused.
    QByteArray unknown = stored;
    unknown[0] = 7;
    QBuffer stream(&unknown);
    stream.open(QIODevice::ReadOnly);
    TOrbenVovDCCTTestModuleCalibration direct;
    // The stream load keeps the unknown version in the record, unlike LoadFromFile in the loop
    // above, after which the record reports version 2. That is what lets SaveToStream run into it.
    ASSERT_TRUE(direct.LoadFromStream(stream));
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    try {
        direct.SaveToStream(target);
        ADD_FAILURE() << "no error";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Calibration structure is not supported."));
    }
    // The refusal has to come before the first byte is written, so a target is not left with part
    // of a record.
    EXPECT_EQ(target.size(), 0);
}

// The universal records peek the low byte for the layout but judge the whole version word.
TEST_F(RecordRulesTest, UniversalRecordVersionWord0101IsReadAsVersionOneLayoutButMarked)
{
    TPelmirXUNI8TestModuleCalibration source;
    source.SetRecordVersion(1);
    source.SetCMR(5, 77);
    QByteArray bytes = Saved(source);
    ASSERT_EQ(bytes.size(), 896);
    // The word is stored low byte first, so byte 0 still holds 1 and selects the 896-byte layout,
    // while the whole word reads 257 and matches no known version. With the CRC renewed, the
    // version is the only thing left to object to.
    bytes[1] = 1; // version word $0101
    bytes = WithCrc(bytes);

    TPelmirXUNI8TestModuleCalibration record;
    const QString name = Write(bytes);
    ASSERT_TRUE(record.LoadFromFile(name));
    EXPECT_EQ(record.GetCMR(5), 77);
    EXPECT_TRUE(record.StoredCRCValid());
    EXPECT_FALSE(record.StoredVersionKnown());
    EXPECT_EQ(record.GetRecordVersion(), 2);
    // Loaded from the version 1 layout but held as version 2, the record grows from 896 to 960
    // bytes when it is saved.
    EXPECT_EQ(Saved(record).size(), 960);

    TPelmirXUNI4TestModuleCalibration uni4;
    QByteArray uni4Bytes = Saved(uni4);
    uni4Bytes[1] = 1;
    ASSERT_TRUE(uni4.LoadFromFile(Write(WithCrc(uni4Bytes))));
    EXPECT_FALSE(uni4.StoredVersionKnown());
}

TEST_F(RecordRulesTest, ReservedWordKeepsBit15)
{
    // A stored word without bit 15 is replaced as a whole by 0x8000, the value of a new record.
    // 0x7FFF shows the difference, since merely setting the bit would give 0xFFFF. With bit 15
    // present the other bits survive, as in 0x8001.
    for (const auto& [stored, expected] : {std::pair<std::uint16_t, std::uint16_t>{0x0000, 0x8000},
                                           {0x8001, 0x8001}, {0x7FFF, 0x8000}}) {
        SCOPED_TRACE(stored);
        TPelmirXLV16TestModuleCalibration source;
        QByteArray bytes = Saved(source);
        qToLittleEndian<std::uint16_t>(stored, bytes.data() + 2);
        TPelmirXLV16TestModuleCalibration record;
        const QString name = Write(WithCrc(bytes));
        ASSERT_TRUE(record.LoadFromFile(name));
        EXPECT_EQ(record.Reserved1(), expected);
        ASSERT_TRUE(record.SaveToFile(name));
        EXPECT_EQ(qFromLittleEndian<std::uint16_t>(Read(name).constData() + 2), expected);
    }
}

TEST_F(RecordRulesTest, DatesWithBit63AreRangeErrorsInXSeriesAndBefore1970InOrbenVov)
{
    TPelmirXACC8TestModuleCalibration x;
    x.SetAnalogIn(1, 1, {3.0f, 1.0f});
    QByteArray xBytes = Saved(x);
    // Bytes 4 to 11 hold the date in this family. All ones is the largest unsigned 64-bit number,
    // which does not fit the signed seconds, so the load throws even though the CRC is valid.
    std::fill(xBytes.begin() + 4, xBytes.begin() + 12, '\xFF');
    TPelmirXACC8TestModuleCalibration xLoaded;
    // Gives the reset something to clear: without it, a record left untouched would pass the check
    // after the exception as well.
    xLoaded.SetAnalogIn(0, 0, {9.0f, 9.0f});
    EXPECT_THROW(xLoaded.LoadFromFile(Write(WithCrc(xBytes))), core::ERangeError);
    EXPECT_EQ(xLoaded.GetAnalogIn(0, 0), TSingleGainOffset()); // reset before the error

    // A held date before 1970 cannot be stored in the unsigned field.
    xLoaded.SetAdjustmentDateSeconds(-1);
    EXPECT_THROW(xLoaded.SaveToFile(FDir.filePath(QStringLiteral("x.bin"))), core::ERangeError);
    EXPECT_THROW(xLoaded.RecalculateCRC(), core::ERangeError);

    TOrbenVovACCTestModuleCalibration orben;
    QByteArray orbenBytes = Saved(orben);
    // Here the date starts at byte 1, after a version of one byte, and is read as signed: eight
    // bytes of 0xFF mean -1, one second before 1970.
    std::fill(orbenBytes.begin() + 1, orbenBytes.begin() + 9, '\xFF');
    TOrbenVovACCTestModuleCalibration orbenLoaded;
    ASSERT_TRUE(orbenLoaded.LoadFromFile(Write(WithCrc(orbenBytes))));
    EXPECT_EQ(orbenLoaded.AdjustmentDateSeconds(), -1);
    // The getter returns local time, so the expected UTC moment is converted too, and the test
    // holds in whatever zone it runs.
    EXPECT_EQ(orbenLoaded.GetAdjustmentDate(),
              core::QDateTimeToDateTime(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC).toLocalTime()));
}

// Switches the process's time zone for one scope.
class TRecordTimeZone {
public:
    explicit TRecordTimeZone(const char* AZone)
    {
        // Copied into a string, because the setenv that follows may invalidate the pointer from
        // getenv.
        if (const char* previous = std::getenv("TZ"))
            FPrevious = previous;
        setenv("TZ", AZone, 1);
        // Makes the C library take over the new TZ. The environment is shared by the whole
        // process, so no other thread should be reading it or converting times meanwhile.
        tzset();
    }
    ~TRecordTimeZone()
    {
        if (FPrevious)
            setenv("TZ", FPrevious->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string; the
    // destructor removes the variable or restores its text accordingly.
    std::optional<std::string> FPrevious;
};

TEST_F(RecordRulesTest, AdjustmentDatesAreValidFromTheYear2000InLocalTime)
{
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        // Has to exist before the dates are set, since their conversion to seconds uses the zone
        // in force at that moment.
        const TRecordTimeZone timeZone(zone);
        TPelmirXSTGS8TestModuleCalibration x;
        TOrbenVovCHGTestModuleCalibration orben;
        x.SetAdjustmentDate(core::EncodeDateTime(1999, 12, 31, 23, 59, 59, 0));
        orben.SetAdjustmentDate(core::EncodeDateTime(1999, 12, 31, 23, 59, 59, 0));
        EXPECT_FALSE(x.IsValidAdjustmentDate());
        EXPECT_FALSE(orben.IsValidAdjustmentDate());
        x.SetAdjustmentDate(core::EncodeDateTime(2000, 1, 1, 0, 0, 0, 0));
        orben.SetAdjustmentDate(core::EncodeDateTime(2000, 1, 1, 0, 0, 0, 0));
        EXPECT_TRUE(x.IsValidAdjustmentDate());
        EXPECT_TRUE(orben.IsValidAdjustmentDate());
        // 2000-01-01 00:00:00 local is 946684800 in UTC and one hour earlier in Berlin.
        EXPECT_EQ(x.AdjustmentDateSeconds(), std::string(zone) == "UTC" ? 946684800 : 946681200);
        QStringList listed;
        x.ListCalibrationData(listed, cdrFormatted);
        EXPECT_EQ(listed.value(2), QStringLiteral("AdjustmentDate := 01.01.2000 00:00:00;"));
        // A new record holds 0 seconds, which falls in 1970 and is therefore not a valid
        // adjustment date.
        EXPECT_FALSE(TOrbenVovCHGTestModuleCalibration().IsValidAdjustmentDate());
    }
}

TEST_F(RecordRulesTest, ListingsOfNewRecords)
{
    // Pins the date line of an unset record: 0 seconds would be listed as 01:00:00 in Berlin, for
    // instance.
    const TRecordTimeZone timeZone("UTC");
    TPelmirXLVE8TestModuleCalibration x;
    QStringList listed;
    ASSERT_TRUE(x.ListCalibrationData(listed, cdrFormatted));
    EXPECT_EQ(listed.mid(0, 4), (QStringList{QStringLiteral("RecordVersion := 1;"), QStringLiteral("Reserved1 := $8000;"),
                                             QStringLiteral("AdjustmentDate := 01.01.1970 00:00:00;"),
                                             QStringLiteral("CRC := $       0;")}));
    EXPECT_EQ(listed.value(4), QStringLiteral("AnalogIn[0][0].Gain := 1.0000000;"));
    // The sum is 4 + 32 + 48 + 8 = 92 lines, the first four being the header lines checked above.
    EXPECT_EQ(listed.size(), 4 + 16 * 2 + 3 * 8 * 2 + 8);

    // 117 bytes: seven lines of sixteen and one of five, each byte as two digits and a blank.
    TOrbenVovLVTestModuleCalibration lv;
    lv.SetAnalogIn(0, {0.5f, 0.0f});
    QStringList raw;
    ASSERT_TRUE(lv.ListCalibrationData(raw, cdrRaw));
    ASSERT_EQ(raw.size(), 8);
    // Version byte, eight date bytes, then the gain 0.5, which is 0x3F000000 and appears low byte
    // first as 00 00 00 3F. The last three bytes of the line already belong to the offset.
    EXPECT_EQ(raw[0], QStringLiteral("01 00 00 00 00 00 00 00 00 00 00 00 3F 00 00 00 "));
    // Five bytes at three characters each, the closing blank included.
    EXPECT_EQ(raw[7].size(), 15);

    // The CAN FD record lists its four header lines only; an empty stream dumps one empty line.
    TPelmirXCANFD4TestModuleCalibration canfd;
    QStringList canfdListed;
    canfd.ListCalibrationData(canfdListed, cdrFormatted);
    EXPECT_EQ(canfdListed.size(), 4);
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    QStringList emptyDump;
    EXPECT_TRUE(TRTDeviceCalibration::ListHexDump(emptyDump, empty));
    EXPECT_EQ(emptyDump, QStringList{QString()});

    try {
        // A value outside the known representations must raise an error; an empty listing could be
        // taken for a record without data.
        canfd.ListCalibrationData(canfdListed, TCalDataRepresentation(7));
        ADD_FAILURE() << "no error";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unsupported calibration data representation."));
    }
}

// Restores the pinned locale of the test run.
class TRecordLocale {
public:
    // The member initializer reads the current locale before the body replaces it; in the other
    // order the destructor would restore the new one.
    explicit TRecordLocale(const QLocale& ALocale) : FPrevious(core::UserLocale()) { core::SetUserLocale(ALocale); }
    ~TRecordLocale() { core::SetUserLocale(FPrevious); }

private:
    QLocale FPrevious;
};

// A user's locale with decimal comma and another time separator changes nothing in the listing.
TEST_F(RecordRulesTest, ListingsUseAFullStopWhateverTheLocale)
{
    const TRecordTimeZone timeZone("UTC");
    TPelmirXUNI4TestModuleCalibration record;
    record.SetAnalogInFastSRCorr(3, 0.95f);
    record.SetAdjustmentDate(core::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Finnish, QLocale::Finland),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const TRecordLocale pinned(locale);
        QStringList listed;
        record.ListCalibrationData(listed, cdrFormatted);
        EXPECT_EQ(listed.value(2), QStringLiteral("AdjustmentDate := 05.03.2024 14:07:09;"));
        EXPECT_TRUE(listed.contains(QStringLiteral("AnalogInFastSRCorr[3] := 0.9500000;")));
        EXPECT_TRUE(listed.contains(QStringLiteral("AnalogIn[3][3].Gain := 1.0000000;")));
    }
}

TEST_F(RecordRulesTest, SettersReachOnlyTheirElementsBytes)
{
    TPelmirXLV16TestModuleCalibration record;
    const QByteArray before = Saved(record);
    // Two ranges per channel and sixteen channels make range 2 and channel 16 the first indexes
    // outside. They must be dropped, not carried over into a neighbouring element.
    record.SetAnalogIn(0, 2, {5.0f, 5.0f}); // range outside: nothing
    record.SetAnalogIn(16, 0, {5.0f, 5.0f});
    EXPECT_EQ(Saved(record), before);
    record.SetAnalogIn(1, 0, {2.0f, 0.5f});
    const QByteArray after = Saved(record);
    // Channel 1, range 0 starts at 12 + (1 x 2 + 0) x 8 = 28 and fills bytes 28 to 35. The
    // comparison stops at 268 to leave out the CRC, which changes along with the value.
    for (int i = 0; i < 268; ++i)
        if (i < 28 || i > 35) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    EXPECT_EQ(qFromLittleEndian<float>(after.constData() + 28), 2.0f);
    EXPECT_EQ(qFromLittleEndian<float>(after.constData() + 32), 0.5f);

    // The OrbenVOV UNI's high-rate, filter-off element 3 lies at bytes 209 to 216.
    TOrbenVovUNITestModuleCalibration uni;
    uni.SetAnalogIn(3, true, false, {4.0f, 2.0f});
    const QByteArray uniBytes = Saved(uni);
    EXPECT_EQ(qFromLittleEndian<float>(uniBytes.constData() + 209), 4.0f);
    EXPECT_EQ(qFromLittleEndian<float>(uniBytes.constData() + 213), 2.0f);
    // The same element with the filter flag the other way round stays neutral, so the two flags
    // select separate pairs.
    EXPECT_EQ(uni.GetAnalogIn(3, true, true), TSingleGainOffset());
}

TEST_F(RecordRulesTest, AccessorsOutsideTheirBounds)
{
    TOrbenVovLVTestModuleCalibration lv;
    EXPECT_EQ(lv.GetAnalogIn(11), TSingleGainOffset());
    EXPECT_EQ(lv.GetAnalogIn(-1), TSingleGainOffset());
    TOrbenVovHVTestModuleCalibration hv;
    hv.SetAnalogIn(7, {3.0f, 3.0f});
    EXPECT_EQ(hv.GetAnalogIn(7), TSingleGainOffset());

    TPelmirXACC8TestModuleCalibration acc;
    // Reading past the end gives the factor 1, which leaves a value unchanged when multiplied.
    EXPECT_EQ(acc.GetAnalogInFastSRCorr(8), 1.0f);
    TPelmirXLVE8TestModuleCalibration lve;
    lve.SetAnalogInFastSRCorr(3, 0.95f);
    EXPECT_EQ(lve.GetAnalogInFastSRCorr(3), 0.95f);

    TPelmirXUNI8TestModuleCalibration uni;
    // Out of bounds, reading and writing differ here: the read answers 128, the write throws.
    EXPECT_EQ(uni.GetCMR(9), 128);
    EXPECT_THROW(uni.SetCMR(9, 100), core::ERangeError);
    EXPECT_THROW(uni.GetExcitationVoltageBipolar(8), core::ERangeError);
    // The first index is judged before the second. With 9 the call does nothing, whatever the
    // second index is; with 2, which is valid, the second index 5 is a range error.
    EXPECT_NO_THROW(uni.SetExcitationCurrent(9, 5, {2.0f, 2.0f}));
    EXPECT_THROW(uni.SetExcitationCurrent(2, 5, {2.0f, 2.0f}), core::ERangeError);
    EXPECT_EQ(uni.GetExcitationCurrent(9, 5), TSingleGainOffset());
    TPelmirXUNI4TestModuleCalibration uni4;
    EXPECT_THROW(uni4.SetCMR(4, 1), core::ERangeError);
    EXPECT_EQ(uni4.GetAnalogIn(0, 4), TSingleGainOffset());
}

// ---------------------------------------------------------------------------------------------
// Manual entry of the DCCT record

class DcctManualEntryTest : public RecordRulesTest {
protected:
    void SetUp() override
    {
        RecordRulesTest::SetUp();
        // Stands in for the input dialog and plays back FAnswers in order. With no answer left it
        // returns false, which is a cancel. The values offered are stored before the answer
        // overwrites them, so a test can see what the operator would have been shown.
        FPreviousInput = SetCalibrationInputFields(
            [this](const QString& ACaption, const QStringList& APrompts, QStringList& AValues) {
                FCaptions << ACaption;
                FPrompts = APrompts;
                FShown.push_back(AValues);
                if (FAnswers.empty())
                    return false;
                AValues = FAnswers.front();
                FAnswers.erase(FAnswers.begin());
                return true;
            });
        FPreviousHook = core::MessageDialogHook();
        // Collects the texts instead of opening a dialog, which would stop an unattended run. A
        // message of a type other than error fails the test.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons&, core::TModalResult, core::TSoundFile) {
            FMessages << AMessage;
            EXPECT_EQ(AType, core::mtError);
            return core::mrOk;
        });
    }
    // Both hooks capture this fixture and would refer to a destroyed object if they stayed
    // installed after the test.
    void TearDown() override
    {
        SetCalibrationInputFields(FPreviousInput);
        core::SetMessageDialogHook(FPreviousHook);
    }

    TCalibrationInputFields FPreviousInput;
    core::TMessageDialogFunction FPreviousHook;
    QStringList FCaptions;
    QStringList FPrompts;
    std::vector<QStringList> FShown;
    std::vector<QStringList> FAnswers;
    QStringList FMessages;
};

TEST_F(DcctManualEntryTest, LettersAreNamedAndTheDialogReturnsWithThem)
{
    TOrbenVovDCCTTestModuleCalibration record;
    // Ten fields, gain and offset in turn for the five pairs: index 1 is Offset[0], and the last
    // two are Gain[4] and Offset[4].
    QStringList entered{QStringLiteral("1.5"), QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("0"),
                        QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"),
                        QStringLiteral("2.25"), QStringLiteral("-0.5")};
    FAnswers.push_back(entered);
    QStringList fixed = entered;
    fixed[1] = QStringLiteral("0.125");
    FAnswers.push_back(fixed);

    ASSERT_TRUE(record.EnterCalibrationDataManually());
    EXPECT_EQ(FCaptions.value(0), QStringLiteral("Enter calibration data"));
    EXPECT_EQ(FPrompts.mid(0, 3), (QStringList{QStringLiteral("Gain[0]"), QStringLiteral("Offset[0]"),
                                               QStringLiteral("Gain[1]")}));
    // The rejected first answer leads to a second dialog within the same call, not to a failed
    // entry.
    ASSERT_EQ(FShown.size(), 2u);
    EXPECT_EQ(FShown[0].value(0), QStringLiteral("1.0000000000"));
    EXPECT_EQ(FShown[1], entered); // the letters kept
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("Value Offset[0] is invalid.\r\n")});
    EXPECT_EQ(record.GetAnalogIn(0), (TSingleGainOffset{1.5f, 0.125f}));
    EXPECT_EQ(record.GetAnalogIn(4), (TSingleGainOffset{2.25f, -0.5f}));
    // No date was set by the test, so a completed entry must have stamped the record itself.
    EXPECT_TRUE(record.IsValidAdjustmentDate());
}

// The entry is the operator's: numbers in the decimal separator of the user's locale only.
TEST_F(DcctManualEntryTest, NumbersFollowTheUsersDecimalSeparator)
{
    const TRecordLocale pinned(QLocale(QLocale::German, QLocale::Germany));
    TOrbenVovDCCTTestModuleCalibration record;
    QStringList entered(10, QStringLiteral("0"));
    // The full stop groups thousands in German, so a lenient conversion could read 15 here. The
    // text has to be rejected, while "1,25" in the same answer passes and is not named in the
    // message.
    entered[0] = QStringLiteral("1.5");
    entered[2] = QStringLiteral("1,25");
    FAnswers.push_back(entered);
    entered[0] = QStringLiteral("1,5");
    FAnswers.push_back(entered);
    ASSERT_TRUE(record.EnterCalibrationDataManually());
    EXPECT_EQ(FShown.at(0).value(0), QStringLiteral("1,0000000000"));
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("Value Gain[0] is invalid.\r\n")});
    EXPECT_EQ(record.GetAnalogIn(0).Gain, 1.5f);
    EXPECT_EQ(record.GetAnalogIn(1).Gain, 1.25f);
}

TEST_F(DcctManualEntryTest, CancelAndUnknownVersionLeaveTheRecord)
{
    TOrbenVovDCCTTestModuleCalibration record;
    // No answer is queued, so the scripted dialog cancels.
    EXPECT_FALSE(record.EnterCalibrationDataManually()); // cancelled
    EXPECT_EQ(record.GetAnalogIn(0), TSingleGainOffset());

    TOrbenVovDCCTTestModuleCalibration source;
    QByteArray bytes = Saved(source);
    bytes[0] = 9;
    ASSERT_TRUE(record.LoadFromFile(Write(bytes)));
    // Forgets the cancelled dialog, so that an empty FShown afterwards proves that no second one
    // was opened.
    FShown.clear();
    // A complete answer lies ready: had the dialog been opened, the gains would now be 2. The
    // unknown version 9 must end the entry with one error message before that.
    FAnswers.push_back(QStringList(10, QStringLiteral("2")));
    EXPECT_FALSE(record.EnterCalibrationDataManually());
    EXPECT_TRUE(FShown.empty());
    EXPECT_EQ(FMessages.size(), 1);
    EXPECT_EQ(record.GetAnalogIn(0), TSingleGainOffset());
}

} // namespace
} // namespace velmora::network
