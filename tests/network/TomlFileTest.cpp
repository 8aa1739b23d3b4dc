// The TOML-style INI file: the value forms it reads and writes, checked against a table of stored
// texts and against Python's TOML reader for what it writes.
#include "network/TomlFile.h"

#include "core/runtime/DateTime.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <optional>

namespace velmora::network {
namespace {

std::optional<QJsonObject> PythonTomlRead(const QString& AFileName);

class TomlFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString FileWith(const QByteArray& AContent)
    {
        const QString name = FDir.filePath(QStringLiteral("system.ini"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
        return name;
    }

    QByteArray Content(const QString& AName)
    {
        QFile file(AName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
};

TEST_F(TomlFileTest, ReadsIntegerFormsOrGivesTheDefault)
{
    const QString name = FileWith("[N]\n"
                                  "hex = 0x1F\n"
                                  "hex40 = 0x0000010000000000\n"
                                  "hexall = 0xFFFFFFFFFFFFFFFF\n"
                                  "bin = 0b101\n"
                                  "oct = 0o17\n"
                                  "oct8 = 0o18\n"
                                  "grouped = 1_000\n"
                                  "negative = -123_456\n"
                                  "quoted = \"42\"\n"
                                  "short = 0x\n"
                                  "dollar = $F\n"
                                  "word = many\n"
                                  "commented = 12 # twelve\n");
    const TTomlFile toml(name);
    struct Case {
        const char* Key;
        std::int64_t Int64;
        std::uint64_t UInt64;
    };
    constexpr std::int64_t d = -7;
    constexpr std::uint64_t u = 7;
    const Case cases[] = {
        {"hex", 31, 31},
        {"hex40", std::int64_t{1} << 40, std::uint64_t{1} << 40},
        {"hexall", -1, std::numeric_limits<std::uint64_t>::max()},
        {"bin", 5, 5},
        {"oct", 15, 15},
        {"oct8", d, u},
        {"grouped", 1000, u}, // the unsigned reader takes no digit separators
        {"negative", -123456, u},
        {"quoted", 42, 42},
        {"short", d, u},
        {"dollar", 15, 15},
        {"word", d, u},
        {"commented", 12, 12},
        {"missing", d, u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(toml.ReadInt64(QStringLiteral("N"), QString::fromLatin1(c.Key), d), c.Int64);
        EXPECT_EQ(toml.ReadUInt64(QStringLiteral("N"), QString::fromLatin1(c.Key), u), c.UInt64);
    }
}

TEST_F(TomlFileTest, IntegerRangeErrorsReachTheCaller)
{
    const QString name = FileWith("[N]\n"
                                  "big = 3000000000\n"
                                  "bin64 = 0b1000000000000000000000000000000000000000000000000000000000000000\n"
                                  "oct65 = 0o3777777777777777777777\n");
    const TTomlFile toml(name);
    EXPECT_THROW(toml.ReadInteger(QStringLiteral("N"), QStringLiteral("big"), 0), core::ERangeError);
    EXPECT_EQ(toml.ReadInt64(QStringLiteral("N"), QStringLiteral("big"), 0), 3000000000);
    EXPECT_THROW(toml.ReadInt64(QStringLiteral("N"), QStringLiteral("bin64"), 0), core::ERangeError);
    EXPECT_EQ(toml.ReadUInt64(QStringLiteral("N"), QStringLiteral("bin64"), 0), std::uint64_t{1} << 63);
    EXPECT_THROW(toml.ReadUInt64(QStringLiteral("N"), QStringLiteral("oct65"), 0), core::EIntOverflow);
}

TEST_F(TomlFileTest, WritesEachValueForm)
{
    const QString name = FileWith("");
    TTomlFile toml(name);
    const QString s = QStringLiteral("S");
    toml.WriteString(s, QStringLiteral("text"), QStringLiteral("abc"));
    toml.WriteInteger(s, QStringLiteral("int"), -5);
    toml.WriteReadableInteger(s, QStringLiteral("r1"), -123456);
    toml.WriteReadableInteger(s, QStringLiteral("r2"), 1234567);
    toml.WriteReadableInteger(s, QStringLiteral("r3"), 123);
    toml.WriteHexadecimal(s, QStringLiteral("hex"), 255);
    toml.WriteOctal(s, QStringLiteral("oct"), 8);
    toml.WriteBinaryInteger(s, QStringLiteral("bin0"), std::int64_t{0});
    toml.WriteBinaryInteger(s, QStringLiteral("bin"), std::uint64_t{6});
    toml.WriteBool(s, QStringLiteral("flag"), true);
    toml.WriteFloat(s, QStringLiteral("f1"), 2.5);
    toml.WriteFloat(s, QStringLiteral("f2"), 3.0);
    toml.WriteTime(s, QStringLiteral("time"), core::EncodeTime(9, 30, 0, 0));
    toml.WriteDate(s, QStringLiteral("date"), core::EncodeDate(2025, 3, 5));
    toml.WriteDateTimeUTC(s, QStringLiteral("utc"), core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0));
    EXPECT_EQ(Content(name), QByteArray("[S]\n"
                                        "text=\"abc\"\n"
                                        "int=-5\n"
                                        "r1=-123_456\n"
                                        "r2=1_234_567\n"
                                        "r3=123\n"
                                        "hex=0x00000000000000FF\n"
                                        "oct=0o10\n"
                                        "bin0=0b0\n"
                                        "bin=0b110\n"
                                        "flag=true\n"
                                        "f1=2.5\n"
                                        "f2=3.0\n"
                                        "time=09:30:00\n"
                                        "date=2025-03-05\n"
                                        "utc=2025-03-05T14:30:05.000Z\n"));
    EXPECT_EQ(toml.ReadString(s, QStringLiteral("text"), {}), QStringLiteral("abc"));
    EXPECT_EQ(toml.ReadInt64(s, QStringLiteral("hex"), 0), 255);
    EXPECT_EQ(toml.ReadInt64(s, QStringLiteral("r1"), 0), -123456);
    EXPECT_EQ(toml.ReadTime(s, QStringLiteral("time"), 0), core::EncodeTime(9, 30, 0, 0));
    EXPECT_EQ(toml.ReadDate(s, QStringLiteral("date"), 0), core::EncodeDate(2025, 3, 5));
    EXPECT_EQ(toml.ReadDateTimeUTC(s, QStringLiteral("utc"), 0), core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0));
    EXPECT_DOUBLE_EQ(toml.ReadFloat(s, QStringLiteral("f1"), 0), 2.5);
}

TEST_F(TomlFileTest, BooleansDatesAndTimesAsStored)
{
    const QString name = FileWith("[B]\nupper = TRUE\nnumber = 0\nword = yes\n"
                                  "baddate = 05.03.2025\nbadtime = half past nine\nbadfloat = x1\n"
                                  "local = 2025-03-05 14:30:05\n");
    const TTomlFile toml(name);
    EXPECT_TRUE(toml.ReadBool(QStringLiteral("B"), QStringLiteral("upper"), false));
    EXPECT_FALSE(toml.ReadBool(QStringLiteral("B"), QStringLiteral("number"), true));
    EXPECT_TRUE(toml.ReadBool(QStringLiteral("B"), QStringLiteral("missing"), true));
    EXPECT_THROW(toml.ReadBool(QStringLiteral("B"), QStringLiteral("word"), false), core::EConvertError);
    EXPECT_EQ(toml.ReadDate(QStringLiteral("B"), QStringLiteral("baddate"), 7.0), 7.0);
    EXPECT_THROW(toml.ReadTime(QStringLiteral("B"), QStringLiteral("badtime"), 0), core::EConvertError);
    EXPECT_EQ(toml.ReadFloat(QStringLiteral("B"), QStringLiteral("badfloat"), 1.5), 1.5);
    EXPECT_EQ(toml.ReadDateTime(QStringLiteral("B"), QStringLiteral("local"), 0), core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0));
    EXPECT_THROW(toml.ReadDateTime(QStringLiteral("B"), QStringLiteral("baddate"), 0), core::EConvertError);
}

TEST_F(TomlFileTest, TextsWithQuotesBackslashesAndControlCharactersRoundTrip)
{
    const QString name = FileWith("");
    TTomlFile toml(name);
    const QString text = QStringLiteral("say \"hi\" C:\\dir\\ line\nnext\ttab \x01 end");
    toml.WriteString(QStringLiteral("S"), QStringLiteral("t"), text);
    EXPECT_EQ(Content(name).count('\n'), 2); // the section line and the value line
    EXPECT_EQ(toml.ReadString(QStringLiteral("S"), QStringLiteral("t"), {}), text);
}

// Unicode escapes that name no Unicode scalar value (a surrogate, a code beyond U+10FFFF), which
// Python's TOML reader refuses too, are kept as written instead of decoding to broken text.
TEST_F(TomlFileTest, UnicodeEscapesOfNoCharacterAreKeptAsWritten)
{
    struct TCase {
        const char* Raw;
        QString Read;
    };
    const TCase cases[] = {
        {R"("\u00E9")", QString(QChar(0xE9))},
        {R"("\U0001F600")", QString::fromUcs4(U"\U0001F600", 1)},
        {R"("\uD800")", QStringLiteral("\\uD800")},
        {R"("\uDFFF x")", QStringLiteral("\\uDFFF x")},
        {R"("\U00110000")", QStringLiteral("\\U00110000")},
        {R"("\u+0E9")", QStringLiteral("\\u+0E9")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Raw);
        const QString name = FileWith(QByteArray("[S]\nt = ") + c.Raw + "\n");
        TTomlFile toml(name);
        const QString read = toml.ReadString(QStringLiteral("S"), QStringLiteral("t"), QStringLiteral("default"));
        EXPECT_EQ(read, c.Read);
        bool wellFormed = true;
        for (qsizetype i = 0; i < read.size(); ++i)
            if (read[i].isHighSurrogate())
                wellFormed = wellFormed && i + 1 < read.size() && read[++i].isLowSurrogate();
            else
                wellFormed = wellFormed && !read[i].isLowSurrogate();
        EXPECT_TRUE(wellFormed);
    }
}

// DBL_MAX and the other ends of the range are written with digits that read back as the value.
TEST_F(TomlFileTest, FloatsAtTheEndsOfTheRangeRoundTrip)
{
    const QString name = FileWith("");
    TTomlFile toml(name);
    const double values[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 0.1, 1.0 / 3};
    for (std::size_t i = 0; i < std::size(values); ++i)
        toml.WriteFloat(QStringLiteral("F"), QStringLiteral("v%1").arg(i), values[i]);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(toml.ReadFloat(QStringLiteral("F"), QStringLiteral("v%1").arg(i), 42.0), values[i]) << i;
    const std::optional<QJsonObject> read = PythonTomlRead(name);
    if (!read)
        GTEST_SKIP() << "python3 with tomllib is not installed";
    ASSERT_FALSE(read->contains(QStringLiteral("error"))) << read->value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(read->value(QStringLiteral("F")).toObject().value(QStringLiteral("v0")).toDouble(), std::numeric_limits<double>::max());
}

TEST_F(TomlFileTest, DateTimeWithOffsetReadsBackAsTheSameInstant)
{
    const QString name = FileWith("[D]\nwithOffset = 2025-03-05T14:30:05+02:00\n");
    TTomlFile toml(name);
    const core::TDateTime local = core::EncodeDateTime(2025, 7, 1, 8, 15, 0, 0);
    toml.WriteDateTime(QStringLiteral("D"), QStringLiteral("now"), local);
    EXPECT_EQ(toml.ReadDateTime(QStringLiteral("D"), QStringLiteral("now"), 0), local);
    EXPECT_EQ(toml.ReadDateTimeUTC(QStringLiteral("D"), QStringLiteral("withOffset"), 0),
              core::EncodeDateTime(2025, 3, 5, 12, 30, 5, 0));
}

// The file as Python's TOML reader sees it, as JSON with dates and times as ISO texts; nullopt
// when Python 3.11 or later is not installed.
std::optional<QJsonObject> PythonTomlRead(const QString& AFileName)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return std::nullopt;
    const QString script = QStringLiteral("import json,sys\n"
                                          "try:\n import tomllib\n"
                                          "except ImportError:\n sys.exit(3)\n"
                                          "d=tomllib.load(open(sys.argv[1],'rb'))\n"
                                          "print(json.dumps(d, default=lambda v: v.isoformat()))\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, AFileName});
    if (!process.waitForFinished(30000))
        return QJsonObject{{QStringLiteral("error"), QStringLiteral("python did not finish")}};
    if (process.exitCode() == 3)
        return std::nullopt;
    if (process.exitCode() != 0)
        return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(process.readAllStandardError())}};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST_F(TomlFileTest, WhatItWritesIsTomlThatPythonReadsToTheSameValues)
{
    const QString name = FileWith("# written by the device\n[Settings]\nDisplayName = \"old\"\n");
    TTomlFile toml(name);
    toml.WriteString(QStringLiteral("Settings"), QStringLiteral("DisplayName"), QStringLiteral("a \"quoted\" C:\\path"));
    toml.WriteHexadecimal(QStringLiteral("Numbers"), QStringLiteral("Hex"), std::int64_t{1} << 40);
    toml.WriteReadableInteger(QStringLiteral("Numbers"), QStringLiteral("Readable"), -123456);
    toml.WriteInteger(QStringLiteral("Numbers"), QStringLiteral("Plain"), 7);
    toml.WriteOctal(QStringLiteral("Numbers"), QStringLiteral("Octal"), 511);
    toml.WriteBinaryInteger(QStringLiteral("Numbers"), QStringLiteral("Binary"), std::uint64_t{5});
    toml.WriteFloat(QStringLiteral("Numbers"), QStringLiteral("Float"), 0.1);
    toml.WriteFloat(QStringLiteral("Numbers"), QStringLiteral("Whole"), 3.0);
    toml.WriteBool(QStringLiteral("Numbers"), QStringLiteral("Flag"), false);
    toml.WriteDate(QStringLiteral("Times"), QStringLiteral("Date"), core::EncodeDate(2025, 3, 5));
    toml.WriteTime(QStringLiteral("Times"), QStringLiteral("Time"), core::EncodeTime(9, 30, 0, 0));
    toml.WriteDateTimeUTC(QStringLiteral("Times"), QStringLiteral("Utc"), core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0));

    const std::optional<QJsonObject> read = PythonTomlRead(name);
    if (!read)
        GTEST_SKIP() << "python3 with tomllib is not installed";
    ASSERT_FALSE(read->contains(QStringLiteral("error"))) << read->value(QStringLiteral("error")).toString().toStdString();
    const QJsonObject settings = read->value(QStringLiteral("Settings")).toObject();
    const QJsonObject numbers = read->value(QStringLiteral("Numbers")).toObject();
    const QJsonObject times = read->value(QStringLiteral("Times")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("DisplayName")).toString(), QStringLiteral("a \"quoted\" C:\\path"));
    EXPECT_EQ(numbers.value(QStringLiteral("Hex")).toInteger(), std::int64_t{1} << 40);
    EXPECT_EQ(numbers.value(QStringLiteral("Readable")).toInteger(), -123456);
    EXPECT_EQ(numbers.value(QStringLiteral("Plain")).toInteger(), 7);
    EXPECT_EQ(numbers.value(QStringLiteral("Octal")).toInteger(), 511);
    EXPECT_EQ(numbers.value(QStringLiteral("Binary")).toInteger(), 5);
    EXPECT_DOUBLE_EQ(numbers.value(QStringLiteral("Float")).toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(numbers.value(QStringLiteral("Whole")).toDouble(), 3.0);
    EXPECT_EQ(numbers.value(QStringLiteral("Flag")), QJsonValue(false));
    EXPECT_EQ(times.value(QStringLiteral("Date")).toString(), QStringLiteral("2025-03-05"));
    EXPECT_EQ(times.value(QStringLiteral("Time")).toString(), QStringLiteral("09:30:00"));
    EXPECT_EQ(times.value(QStringLiteral("Utc")).toString(), QStringLiteral("2025-03-05T14:30:05+00:00"));
}

} // namespace
} // namespace velmora::network
