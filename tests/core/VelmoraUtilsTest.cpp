// Tests of the program utilities: version comparison, the sample-rate wait, decibel helpers and
// the parabola, text helpers, password scrambling with the installation's key, the templates
// folders, file sizes by wildcard, starting a program, and the exception-message helper.
#include "core/VelmoraUtils.h"

#include "core/runtime/Exception.h"
#include "core/ProgramFolder.h"
#include "core/StackTraceUnit.h"
#include "core/runtime/SysUtils.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

using namespace velmora::core;

namespace {

void WriteTestFile(const QString& AFileName, const QByteArray& AContent)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << AFileName.toStdString();
    file.write(AContent);
}

// Keeps VELMORA_SCRAMBLE_KEY as the test sets it and restores the caller's value afterwards.
class TScopedKeyVariable {
public:
    explicit TScopedKeyVariable(const std::optional<QByteArray>& AValue)
    {
        if (qEnvironmentVariableIsSet("VELMORA_SCRAMBLE_KEY"))
            FPrevious = qgetenv("VELMORA_SCRAMBLE_KEY");
        if (AValue)
            qputenv("VELMORA_SCRAMBLE_KEY", *AValue);
        else
            qunsetenv("VELMORA_SCRAMBLE_KEY");
    }
    ~TScopedKeyVariable()
    {
        if (FPrevious)
            qputenv("VELMORA_SCRAMBLE_KEY", *FPrevious);
        else
            qunsetenv("VELMORA_SCRAMBLE_KEY");
    }

private:
    std::optional<QByteArray> FPrevious;
};

// The key 01 02 03 ... 20 as the environment variable gives it.
const QByteArray CountingKeyHex = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

class TProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir().mkpath(BinFolder()));
    }
    QString BinFolder() const { return FDir.path() + QStringLiteral("/bin"); }

    QTemporaryDir FDir;
    TScopedProgramFolder FProgramFolder{FDir.path() + QStringLiteral("/bin")};
};

} // namespace

TEST(VelmoraUtils, CompareVersionStrings)
{
    struct TCase {
        const char* A;
        const char* B;
        int Expected;
    };
    const TCase cases[] = {
        {"1.2.3", "1.10.0", 1}, {"2.0", "2.0", 0},    {"2.0", "2.0.1", -1}, {"1.a", "1.b", -1},
        {"1.10.0", "1.2.3", -1}, {"1.a", "1.a", 0},   {"1.a.2", "1.a.3", 1}, {"", "1.0", -1},
        {"1.0", "", -1},         {"", "", -1},        {"3", "4", 1},         {"1.02", "1.2", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        EXPECT_EQ(CompareVersionStrings(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Expected);
    }
}

TEST(VelmoraUtils, SampleRateDelayMs)
{
    struct TCase {
        int Rate;
        int Expected;
    };
    const TCase cases[] = {
        {50, 600}, {1000, 60}, {0, 0}, {-10, 0}, {100, 600}, {101, 594}, // 594.06
        {24000, 2},  // 2.5: ties to the even neighbour
        {40000, 2},  // 1.5
        {120000, 0}, // 0.5
        {7, 600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rate);
        EXPECT_EQ(SampleRateDelayMs(c.Rate), c.Expected);
    }
}

TEST(VelmoraUtils, DecibelAndLevelHelpers)
{
    EXPECT_EQ(ToDecibel(0.0), 0.0);
    EXPECT_DOUBLE_EQ(ToDecibel(10.0), 20.0);
    EXPECT_DOUBLE_EQ(ToDecibel(0.1), -20.0);
    EXPECT_NEAR(ToDecibel(2.0), 6.0206, 1e-4);
    EXPECT_EQ(ToDecibelMicro(0.0), 0.0);
    EXPECT_NEAR(ToDecibelMicro(1e-6), 0.0, 1e-12);
    EXPECT_NEAR(ToDecibelMicro(1.0), 120.0, 1e-12);
    EXPECT_NEAR(FromDecibelMicro(120.0), 1.0, 1e-12);
    EXPECT_NEAR(FromDecibelMicro(0.0), 1e-6, 1e-18);
    for (double x : {0.003, 0.7, 42.0})
        EXPECT_NEAR(FromDecibelMicro(ToDecibelMicro(x)) / x, 1.0, 1e-12) << x;
    EXPECT_NEAR(RMSToPeakPeak(1.0), 2.8284271247461903, 1e-15);
}

TEST(VelmoraUtils, ParabolaThroughThreePoints)
{
    // y = 2x^2 - 3x + 1
    const std::array<double, 3> x = {0.0, 1.0, 3.0};
    const std::array<double, 3> y = {1.0, 0.0, 10.0};
    std::array<double, 3> c{};
    CalcParabolaCoefficients(x, y, c);
    EXPECT_NEAR(c[0], 2.0, 1e-12);
    EXPECT_NEAR(c[1], -3.0, 1e-12);
    EXPECT_NEAR(c[2], 1.0, 1e-12);

    const std::array<double, 2> shortArray = {0.0, 1.0};
    EXPECT_THROW(CalcParabolaCoefficients(shortArray, y, c), EAssertionFailed);
}

TEST(VelmoraUtils, AppendWithSeparator)
{
    struct TCase {
        const char* Text;
        const char* Value;
        const char* Expected;
    };
    const TCase cases[] = {{"A", "B", "A, B"}, {"", "B", "B"}, {"A", "", ""}, {"", "", ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + "|" + c.Value);
        QString text = QString::fromLatin1(c.Text);
        AppendWithSeparator(text, QString::fromLatin1(c.Value), QStringLiteral(", "));
        EXPECT_EQ(text, QString::fromLatin1(c.Expected));
    }
}

TEST(VelmoraUtils, LineBreakAndEscapeHelpers)
{
    EXPECT_EQ(CRLFToPipe(QStringLiteral("a\r\nb\nc\r\r\n")), QStringLiteral("a|b\nc\r|"));
    EXPECT_EQ(PipeToCRLF(QStringLiteral("a|b||")), QStringLiteral("a\r\nb\r\n\r\n"));
    EXPECT_EQ(RemoveLineBreaks(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("abcd"));

    struct TCase {
        QString Text;
        QString Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("a\\rb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\\tb"), QStringLiteral("a\tb")},
        {QStringLiteral("\\n  Channel=%d\\n  SampleRate=%d\\n"), QStringLiteral("\r\n  Channel=%d\r\n  SampleRate=%d\r\n")},
        {QStringLiteral("a\\xb\\"), QStringLiteral("a\\xb\\")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(UnescapeControlChars(c.Text), c.Expected);
    }
}

TEST(VelmoraUtils, SetDelimitedTextReplacesTheList)
{
    TStringList list;
    list.Add(QStringLiteral("old"));
    SetDelimitedText(QLatin1Char(';'), QStringLiteral("a b;c"), list, true);
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));
    EXPECT_TRUE(list.StrictDelimiter());
    SetDelimitedText(QLatin1Char(';'), QStringLiteral("a b;c"), list, false);
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(VelmoraUtils, HexAndXorHelpers)
{
    EXPECT_EQ(BytesToLowerHex(QByteArray("\x00\x0a\xff\x7f", 4)), QStringLiteral("000aff7f"));
    EXPECT_EQ(HexToBytes(QStringLiteral("0aFFzz7")), QByteArray("\x0a\xff\x00", 3));
    EXPECT_EQ(HexToBytes(QStringLiteral("1g")), QByteArray(1, '\0'));
    EXPECT_EQ(HexToBytes(QString()), QByteArray());

    EXPECT_EQ(XorBytesWithKey(QByteArray(), QByteArray("data")), QByteArray("data"));
    EXPECT_EQ(XorBytesWithKey(QByteArray("\x01\x02", 2), QByteArray("\x10\x10\x10", 3)), QByteArray("\x11\x12\x11", 3));
}

TEST_F(TProgramFolderTest, ScramblingWithTheKeyFromTheEnvironment)
{
    TScopedKeyVariable key(CountingKeyHex);
    EXPECT_EQ(GetPasswordScrambleKey(), QByteArray::fromHex(CountingKeyHex));
    // "A\u00e9" is 41 00 e9 00 in UTF-16LE; XOR 01 02 03 04.
    EXPECT_EQ(ScramblePassword(QStringLiteral("A\u00e9")), QStringLiteral("4002ea04"));
    EXPECT_EQ(UnscramblePassword(QStringLiteral("4002ea04")), QStringLiteral("A\u00e9"));
    EXPECT_EQ(ScramblePassword(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(BinFolder() + QStringLiteral("/ScrambleKey.bin")));
}

TEST_F(TProgramFolderTest, ScrambleRoundTripsAnyText)
{
    TScopedKeyVariable key(std::nullopt);
    const QString texts[] = {QStringLiteral("x"), QStringLiteral("S3cret!"),
                             QStringLiteral("\u00fcber \u65e5\u672c \U0001F600"),
                             QString(40, QLatin1Char('p'))}; // longer than the key
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString scrambled = ScramblePassword(text);
        EXPECT_EQ(scrambled.size(), text.size() * 4);
        EXPECT_NE(scrambled, BytesToLowerHex(text.toUtf8()));
        EXPECT_EQ(UnscramblePassword(scrambled), text);
    }
}

TEST_F(TProgramFolderTest, KeyFileIsCreatedOnceReadableByItsOwnerOnly)
{
    TScopedKeyVariable variable(std::nullopt);
    const QString keyFile = BinFolder() + QStringLiteral("/ScrambleKey.bin");
    const QByteArray key = GetPasswordScrambleKey();
    EXPECT_EQ(key.size(), 32);
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    EXPECT_EQ(QFile::permissions(keyFile),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(GetPasswordScrambleKey(), key);
    EXPECT_EQ(QDir(BinFolder()).entryList(QDir::Files), QStringList{QStringLiteral("ScrambleKey.bin")});
}

TEST_F(TProgramFolderTest, AnExistingKeyFileIsUsedAndABrokenOneRaises)
{
    TScopedKeyVariable variable(std::nullopt);
    const QString keyFile = BinFolder() + QStringLiteral("/ScrambleKey.bin");
    WriteTestFile(keyFile, QByteArray::fromHex(CountingKeyHex));
    EXPECT_EQ(ScramblePassword(QStringLiteral("A")), QStringLiteral("4002"));

    WriteTestFile(keyFile, QByteArray(31, 'k'));
    EXPECT_THROW(GetPasswordScrambleKey(), Exception);
}

TEST_F(TProgramFolderTest, AMalformedKeyVariableRaises)
{
    for (const QByteArray& value : {QByteArray("0102"), CountingKeyHex.left(62) + "zz", CountingKeyHex + "00"}) {
        SCOPED_TRACE(value.toStdString());
        TScopedKeyVariable variable(value);
        EXPECT_THROW(GetPasswordScrambleKey(), Exception);
    }
}

TEST_F(TProgramFolderTest, TemplatesFolderFallsBackToTheParentFolder)
{
    const QString parentTemplates = FDir.path() + QStringLiteral("/Templates");
    EXPECT_EQ(GetTemplatesFolder(), QDir::cleanPath(parentTemplates)); // returned even when missing
    EXPECT_EQ(GetExtDeviceUncertaintiesFolder(), QDir::cleanPath(parentTemplates) + QLatin1Char('/'));

    ASSERT_TRUE(QDir().mkpath(parentTemplates + QStringLiteral("/ExtDeviceUncertainties")));
    EXPECT_EQ(GetExtDeviceUncertaintiesFolder(), QDir::cleanPath(parentTemplates) + QStringLiteral("/ExtDeviceUncertainties/"));

    ASSERT_TRUE(QDir().mkpath(BinFolder() + QStringLiteral("/Templates")));
    EXPECT_EQ(GetTemplatesFolder(), BinFolder() + QStringLiteral("/Templates"));
    EXPECT_EQ(GetExtDeviceUncertaintiesFolder(), BinFolder() + QStringLiteral("/Templates/"));
}

TEST_F(TProgramFolderTest, FileSizeByNameTakesTheFirstMatch)
{
    WriteTestFile(BinFolder() + QStringLiteral("/b.dat"), QByteArray(7, 'b'));
    WriteTestFile(BinFolder() + QStringLiteral("/a.dat"), QByteArray(3, 'a'));
    WriteTestFile(BinFolder() + QStringLiteral("/c[1].txt"), QByteArray(5, 'c'));
    ASSERT_TRUE(QDir().mkpath(BinFolder() + QStringLiteral("/folder.dat")));

    struct TCase {
        const char* Name;
        std::int64_t Expected;
    };
    const TCase cases[] = {
        {"b.dat", 7}, {"*.dat", 3}, {"?.dat", 3}, {"b*", 7}, {"c[1].txt", 5}, {"*.none", -1}, {"missing.dat", -1},
        {"folder.dat", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GetFileSizeByName(BinFolder() + QLatin1Char('/') + QString::fromLatin1(c.Name)), c.Expected);
    }
}

TEST_F(TProgramFolderTest, RunAsAdministratorStartsTheProgramInItsFolder)
{
    const QString output = BinFolder() + QStringLiteral("/out.txt");
    RunAsAdministrator(QStringLiteral("/bin/sh"), QStringLiteral("-c \"pwd > out.txt.tmp && mv out.txt.tmp out.txt\""), BinFolder());
    // The program runs detached: wait for its answer (a real process, so a real wait).
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(output) && timer.elapsed() < 10000)
        QThread::msleep(10);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(file.readAll().trimmed())).canonicalFilePath(),
              QFileInfo(BinFolder()).canonicalFilePath());

    try {
        RunAsAdministrator(BinFolder() + QStringLiteral("/no-such-program"), QString(), BinFolder());
        FAIL() << "a missing program started";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot start \"%1/no-such-program\": ").arg(BinFolder()))) << e.what();
        EXPECT_GT(e.Message().size(), QStringLiteral("Cannot start \"%1/no-such-program\": ").arg(BinFolder()).size());
    }
    EXPECT_THROW(RunAsAdministrator(QStringLiteral("/bin/sh"), QStringLiteral("-c true"), BinFolder() + QStringLiteral("/missing")), Exception);
}

TEST(TStackTrace, NoProviderSoTheMessageStandsAlone)
{
    EXPECT_FALSE(TStackTrace::HasStackTrace());
    QStringList list{QStringLiteral("old")};
    EXPECT_FALSE(TStackTrace::GetStackTrace(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(TStackTrace::GetStackTraceEntry(), QString());
    TStackTrace::WaitForStackTraceReady();
    EXPECT_EQ(TStackTrace::GetExceptionMessage(EConvertError(QStringLiteral("Bad \u00e9 value"))), QStringLiteral("Bad \u00e9 value"));
    EXPECT_EQ(TStackTrace::GetExceptionMessage(std::runtime_error("plain")), QStringLiteral("plain"));
}
