// Tests of the shared small helpers: clipboard retries on a fake clipboard and clock, address
// checks, text helpers, executable headers built in the test, file helpers, 8-bit number texts,
// the buffer writers (checked against Qt's number texts and against the capacity) and arithmetic.
#include "core/runtime/Utils.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/Clock.h"
#include "platform/system/Clipboard.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace velmora::core;
namespace platform = velmora::platform;

// Readable failure output for texts (found by argument-dependent lookup in QString's namespace).

namespace {

// Busy for the first BusyAnswers calls, then a working clipboard.
class TBusyClipboard : public platform::IClipboard {
public:
    // AFailOtherwise selects a clipboard that fails with an error other than busy; it takes
    // precedence over the busy answers.
    explicit TBusyClipboard(int ABusyAnswers, bool AFailOtherwise = false)
        : FBusyAnswers(ABusyAnswers), FFailOtherwise(AFailOtherwise) {}
    void SetText(const QString& AText) override
    {
        // Answering comes before storing, so a refused call leaves the old text and a test can see
        // that nothing was written.
        Answer();
        FText = AText;
    }
    QString GetText() override
    {
        Answer();
        return FText;
    }
    int Calls() const { return FCalls; }
    const QString& Text() const { return FText; }

private:
    void Answer()
    {
        // Counted before any throw, so Calls() includes the refused tries.
        ++FCalls;
        if (FFailOtherwise)
            throw std::runtime_error("clipboard unavailable");
        // Uses up one busy answer per call: with 4 of them, the fifth call is the first to
        // succeed.
        if (FBusyAnswers > 0) {
            --FBusyAnswers;
            throw platform::EClipboardBusy();
        }
    }
    int FBusyAnswers;
    bool FFailOtherwise;
    int FCalls = 0;
    // A known starting text, which shows in a read and also proves that a failed write changed
    // nothing.
    QString FText = QStringLiteral("on the clipboard");
};

class ClipboardHelpers : public ::testing::Test {
protected:
    void Install(std::shared_ptr<TBusyClipboard> AClipboard)
    {
        // FBoard takes its copy before the pointer is moved into SetClipboard on the next
        // statement; the other way round it would be null.
        FBoard = AClipboard;
        std::shared_ptr<platform::IClipboard> previous = platform::SetClipboard(std::move(AClipboard));
        // A test may install several fakes in turn. Only the first call gets the clipboard that
        // was there before the test; saving the later results would restore a fake.
        if (!FInstalled)
            FPrevious = std::move(previous);
        FInstalled = true;
    }
    void TearDown() override
    {
        // Without the flag, a test that installed nothing would set the null FPrevious as the
        // clipboard.
        if (FInstalled)
            platform::SetClipboard(FPrevious);
    }

    // Must stay declared above FScope, whose initializer uses it; members are built in the order
    // of declaration and destroyed in reverse.
    std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>();
    TScopedClock FScope{FClock};
    std::shared_ptr<TBusyClipboard> FBoard;
    std::shared_ptr<platform::IClipboard> FPrevious;
    bool FInstalled = false;
};

// Pins a German user locale for one test and returns to the locale every test starts with.
class UtilsGermanLocale : public ::testing::Test {
protected:
    void SetUp() override { SetUserLocale(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Builds the smallest file the header reader accepts: zeros, with just the fields it checks filled
// in. The parameters let a test move the header or spoil its signature.
QByteArray PEFile(std::uint16_t AMachine, std::uint32_t AHeaderOffset = 0x80, const char* ASignature = "PE")
{
    // The bytes after the header offset must cover the whole header read: the file cut to 100 of
    // them further down ends in a stream error.
    QByteArray bytes(AHeaderOffset + 264, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The header offset is stored at byte 60 in little-endian order: 0x80 becomes 80 00 00 00 and
    // 0x1000 becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[60 + i] = static_cast<char>((AHeaderOffset >> (8 * i)) & 0xFF);
    // The signature is four bytes long; its last two are the zeros already there.
    bytes[AHeaderOffset] = ASignature[0];
    bytes[AHeaderOffset + 1] = ASignature[1];
    // The machine number follows the signature, low byte first: 0x8664 is stored as 64 86.
    bytes[AHeaderOffset + 4] = static_cast<char>(AMachine & 0xFF);
    bytes[AHeaderOffset + 5] = static_cast<char>(AMachine >> 8);
    return bytes;
}

QString WriteTempFile(const QTemporaryDir& ADir, const QString& AName, const QByteArray& ABytes)
{
    const QString name = ADir.filePath(AName);
    QFile file(name);
    // ADD_FAILURE is used because the fatal assertions return without a value and do not compile
    // in a function that returns one. The file is closed when it goes out of scope, before the
    // caller reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        ADD_FAILURE() << "cannot write " << name.toStdString();
    return name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Clipboard

TEST_F(ClipboardHelpers, SetTextRetriesABusyClipboardFourTimes)
{
    Install(std::make_shared<TBusyClipboard>(4));
    SetClipboardText(Q("copied"));
    EXPECT_EQ(FBoard->Text(), Q("copied"));
    // Four refused calls and the one that succeeds, with a wait of 200 ms before each new try: 4 ×
    // 200 = 800. The fake clock counts the time without waiting.
    EXPECT_EQ(FBoard->Calls(), 5);
    EXPECT_EQ(FClock->SleepCount(), 4);
    EXPECT_EQ(FClock->Slept(), 800);
}

TEST_F(ClipboardHelpers, SetTextGivesUpAfterTheFifthBusyAnswer)
{
    // One busy answer more than the tries can absorb.
    Install(std::make_shared<TBusyClipboard>(5));
    try {
        SetClipboardText(Q("copied"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Cannot write to clipboard"));
    }
    EXPECT_EQ(FBoard->Calls(), 5);
    // There is no wait after the last try, since nothing follows it.
    EXPECT_EQ(FClock->SleepCount(), 4);
    EXPECT_EQ(FClock->Slept(), 800);
}

TEST_F(ClipboardHelpers, GetTextRetriesAndGivesUpTheSameWay)
{
    Install(std::make_shared<TBusyClipboard>(1));
    EXPECT_EQ(GetClipboardText(), Q("on the clipboard"));
    EXPECT_EQ(FClock->SleepCount(), 1);

    // The new fake starts its own call count, while the clock goes on from the first half of the
    // test; hence 1 + 4 sleeps below but 5 calls.
    Install(std::make_shared<TBusyClipboard>(100));
    try {
        GetClipboardText();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Cannot access clipboard"));
    }
    EXPECT_EQ(FBoard->Calls(), 5);
    EXPECT_EQ(FClock->SleepCount(), 1 + 4);
}

// The one retry loop behind every caller's attempts and interval: the caller's sleeper waits
// between two tries only (never after the last), the program's clock when there is none.
TEST_F(ClipboardHelpers, TrySetTextTakesTheCallersAttemptsIntervalAndSleeper)
{
    // Busy is the number of refusals before the clipboard works; Put, Calls and Sleeps are the
    // expected result, tries and waits. An attempt count of 0 is treated as 1.
    struct TCase {
        const char* Name;
        int Busy;
        int Attempts;
        bool OwnSleeper;
        bool Put;
        int Calls;
        int Sleeps;
    };
    const TCase cases[] = {
        {"free at once", 0, 10, true, true, 1, 0},
        {"free at the last try", 9, 10, true, true, 10, 9},
        {"busy for good", 100, 10, true, false, 10, 9},
        {"one attempt", 100, 1, true, false, 1, 0},
        {"no attempt still tries once", 100, 0, true, false, 1, 0},
        {"the clock without a sleeper", 3, 10, false, true, 4, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Install(std::make_shared<TBusyClipboard>(c.Busy));
        // The clock is shared by the rows, so each row compares against its own starting count.
        const int clockSleeps = FClock->SleepCount();
        std::vector<std::int64_t> waits;
        // Records the requested waits instead of sleeping.
        const TClipboardRetrySleeper sleeper = [&waits](std::int64_t AMs) { waits.push_back(AMs); };
        // An empty sleeper makes the retry loop wait on the program's clock.
        EXPECT_EQ(TrySetClipboardText(Q("copied"), c.Attempts, 250, c.OwnSleeper ? sleeper : TClipboardRetrySleeper()),
                  c.Put);
        EXPECT_EQ(FBoard->Calls(), c.Calls);
        // After giving up, the clipboard still holds the text the fake started with.
        EXPECT_EQ(FBoard->Text(), c.Put ? Q("copied") : Q("on the clipboard"));
        if (c.OwnSleeper) {
            // The parentheses matter: this is a vector of Sleeps elements equal to 250, while
            // braces would make a list of two numbers. It checks the number of waits and the
            // interval of each.
            EXPECT_EQ(waits, std::vector<std::int64_t>(std::size_t(c.Sleeps), 250));
            EXPECT_EQ(FClock->SleepCount(), clockSleeps);
        } else {
            EXPECT_TRUE(waits.empty());
            EXPECT_EQ(FClock->SleepCount() - clockSleeps, c.Sleeps);
        }
    }
    // Ten attempts are allowed, but an error other than busy ends the loop at the first one.
    Install(std::make_shared<TBusyClipboard>(0, true));
    EXPECT_THROW(TrySetClipboardText(Q("x"), 10, 250), std::runtime_error);
    EXPECT_EQ(FBoard->Calls(), 1);
}

TEST_F(ClipboardHelpers, OtherErrorsPassAtOnce)
{
    Install(std::make_shared<TBusyClipboard>(0, true));
    EXPECT_THROW(SetClipboardText(Q("x")), std::runtime_error);
    EXPECT_THROW(GetClipboardText(), std::runtime_error);
    // One call for each function: neither tried again.
    EXPECT_EQ(FBoard->Calls(), 2);
    EXPECT_EQ(FClock->SleepCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Addresses

TEST(Utils, IPv4Addresses)
{
    // Accepted are four decimal parts from 0 to 255 without leading zeros, then optionally a colon
    // and a port from 0 to 65535. Port 0 passes, but a colon with nothing after it does not, and
    // neither do spaces.
    struct {
        const char* Text;
        bool Valid;
    } const cases[] = {
        {"192.168.0.1", true},
        {"192.168.0.1:8080", true},
        {"0.0.0.0:0", true},
        {"255.255.255.255:65535", true},
        {"192.168.0.1:", false},
        {"192.168.0.1:65536", false},
        {"192.168.0.1:80:80", false},
        {"192.168.0.1:http", false},
        {"192.168.00.1", false},
        {"192.168.01.1", false},
        {"012.1.1.1", false},
        {"192.168.0", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"1..2.3", false},
        {"1.2.3.4.", false},
        {"1.2.3.-4", false},
        {" 1.2.3.4", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsValidIPv4Address(Q(c.Text)), c.Valid);
    }
}

TEST(Utils, IPv6Addresses)
{
    // Eight groups of one to four hexadecimal digits, where a single "::" may stand for missing
    // groups. The longest plain form has 8 × 4 digits and 7 colons, 39 characters. Brackets are
    // accepted, a zone after "%" must be a number, and a dotted IPv4 tail passes after "::ffff:"
    // in either case but not directly after "::".
    struct {
        const char* Text;
        bool Valid;
    } const cases[] = {
        {"::1", true},
        {"::", true},
        {"1::", true},
        {"fe80::1%3", true},
        {"[2001:db8::1]", true},
        {"1:2:3:4:5:6:7:8", true},
        {"FFFF:ffff:0:0:0:0:0:abcd", true},
        {"0000:0000:0000:0000:0000:0000:0000:0001", true},   // 39 characters
        {"0000:0000:0000:0000:0000:0000:0000:00001", false}, // 40 characters
        {"::ffff:192.168.0.1", true},
        {"::FFFF:10.0.0.1", true},
        {"fe80::1%eth0", false},
        {"fe80::1%", false},
        {"1::2::3", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:", false},
        {":1::2", false},
        {"12345::1", false},
        {"g::1", false},
        {"::1.2.3.4", false},
        {"::ffff:10.0.0.256", false},
        {"::ffff:10.0.0", false},
        {"192.168.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsValidIPv6Address(Q(c.Text)), c.Valid);
    }
}

TEST(Utils, IPAddressAcceptsEitherFamily)
{
    // The port form is accepted through the IPv4 check. Host names are not addresses and are not
    // looked up.
    EXPECT_FALSE(IsValidIPAddress(QString()));
    EXPECT_TRUE(IsValidIPAddress(Q("127.0.0.1")));
    EXPECT_TRUE(IsValidIPAddress(Q("127.0.0.1:4000")));
    EXPECT_TRUE(IsValidIPAddress(Q("::1")));
    EXPECT_FALSE(IsValidIPAddress(Q("localhost")));
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(Utils, ChangeCommaUnderTheDefaultLocale)
{
    // The comma becomes the decimal separator even where it groups thousands, so the result here
    // has two points and is no longer a number.
    EXPECT_EQ(ChangeComma(Q("1,234.5")), Q("1.234.5"));
    EXPECT_EQ(ChangeComma(Q("abc")), Q("abc"));
}

TEST_F(UtilsGermanLocale, ChangeCommaUsesTheProcessDecimalSeparator)
{
    // Makes sure the new locale has reached the format settings; otherwise the checks below would
    // test the wrong separator.
    ASSERT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    // Points are replaced as well as commas, and the rest, spaces and exponent included, stays as
    // it is.
    EXPECT_EQ(ChangeComma(Q("1,234.5")), Q("1,234,5"));
    EXPECT_EQ(ChangeComma(Q(" -0.5E3 ")), Q(" -0,5E3 "));
}

TEST(Utils, LineBreaksToSpaces)
{
    // A run of line breaks of any mix gives one space, so "\r\r\n" does not leave two. Breaks at
    // the ends become spaces too and are not trimmed.
    struct {
        const char* In;
        const char* Out;
    } const cases[] = {
        {"one\r\ntwo", "one two"}, {"one\n\ntwo", "one two"}, {"one\r\r\ntwo", "one two"},
        {"\r\nx\r", " x "},        {"a\nb\rc", "a b c"},      {"no break", "no break"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(LineBreaksToSpaces(Q(c.In)), Q(c.Out));
    }
}

TEST(Utils, SplitToStringsKeepsEmptyParts)
{
    // The number of parts is the number of delimiters plus one, so an empty text still gives one
    // empty part. The delimiter is matched as a whole: ";" is not split by ";;", and "\r\n" counts
    // as one.
    struct {
        const char* Text;
        const char* Delimiter;
        QStringList Parts;
    } const cases[] = {
        {"a;;b", ";", {Q("a"), QString(), Q("b")}},
        {"a;", ";", {Q("a"), QString()}},
        {";a", ";", {QString(), Q("a")}},
        {"", ";", {QString()}},
        {"1.2.3.4", ".", {Q("1"), Q("2"), Q("3"), Q("4")}},
        {"x\r\ny\r\n", "\r\n", {Q("x"), Q("y"), QString()}},
        {";", ";;", {Q(";")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The entry already in the list must be gone afterwards: the parts replace the content,
        // they are not appended.
        TStringList list(QStringList{Q("previous")});
        SplitToStrings(list, Q(c.Text), Q(c.Delimiter));
        EXPECT_EQ(list.Items(), c.Parts);
    }
    TStringList list;
    // An empty delimiter breaks a precondition and is reported as a failed assertion, not as an
    // unsplit text.
    EXPECT_THROW(SplitToStrings(list, Q("a"), QString()), EAssertionFailed);
}

TEST(Utils, RaiseWithContextPutsTheContextInFront)
{
    try {
        RaiseWithContext(EConvertError(Q("'x' is not a valid integer value")), Q("Unit.Op"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Unit.Op~'x' is not a valid integer value"));
        // The original class is lost: an EConvertError comes out as a plain Exception, so callers
        // cannot catch it by its type after this point. typeid on the reference gives the type
        // really thrown.
        EXPECT_TRUE(typeid(e) == typeid(Exception));
    }
    try {
        // Exceptions of the standard library work as well; their what() text follows the "~".
        RaiseWithContext(std::runtime_error("plain failure"), Q("Ctx"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Ctx~plain failure"));
    }
}

// ---------------------------------------------------------------------------------------------
// Executables and files

TEST(Utils, PEMachineKindFromTheHeaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The kind depends on the machine number alone. 0x8664 and 0x0200 both count as 64-bit, and an
    // unlisted number in a valid file is pmkOther, not an error.
    struct {
        const char* Name;
        std::uint16_t Machine;
        TPEMachineKind Kind;
    } const cases[] = {
        {"x64.exe", 0x8664, pmk64Bit},
        {"x86.exe", 0x014C, pmkX86},
        {"ia64.exe", 0x0200, pmk64Bit},
        {"arm.exe", 0x01C4, pmkOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = WriteTempFile(dir, Q(c.Name), PEFile(c.Machine));
        EXPECT_EQ(GetPEMachineKind(name), c.Kind);
        EXPECT_EQ(IsPE64File(name), c.Kind == pmk64Bit);
    }
    // The header may sit anywhere the offset says, also right after the DOS header.
    EXPECT_EQ(GetPEMachineKind(WriteTempFile(dir, Q("near.exe"), PEFile(0x8664, 64))), pmk64Bit);
}

TEST(Utils, PEMachineKindRejectsOtherFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = "This is a plain text file, long enough for the 64 bytes of a DOS header.\n";
    // All three are long enough to be read and fail on content: no "MZ" at the start, a header
    // offset of zero, and a wrong signature at the offset.
    const QString invalid[] = {
        WriteTempFile(dir, Q("text.txt"), text),
        WriteTempFile(dir, Q("zero-offset.exe"), PEFile(0x8664, 0x80).replace(60, 4, QByteArray(4, '\0'))),
        WriteTempFile(dir, Q("ne.exe"), PEFile(0x8664, 0x80, "NE")),
    };
    for (const QString& name : invalid) {
        SCOPED_TRACE(name.toStdString());
        try {
            GetPEMachineKind(name);
            FAIL() << "no exception";
        } catch (const EInvalidPE& e) {
            EXPECT_EQ(e.Message(), Q("Invalid PE format"));
        }
        // The yes-or-no form turns the exception into false, so a caller cannot distinguish a
        // 32-bit program from a file that is no program.
        EXPECT_FALSE(IsPE64File(name));
    }

    // Here the data runs out instead: 4 bytes of a DOS header, a header cut after 100 bytes, an
    // offset of 0x1000 in a file of 392 bytes, and no file at all. The literals contain zero
    // bytes, so their length is given explicitly.
    const QString tooShort[] = {
        WriteTempFile(dir, Q("short.exe"), QByteArray("MZ\x90\x00", 4)),
        WriteTempFile(dir, Q("cut.exe"), PEFile(0x8664).left(0x80 + 100)),
        WriteTempFile(dir, Q("beyond.exe"), PEFile(0x8664, 0x80).replace(60, 4, QByteArray("\x00\x10\x00\x00", 4))),
        dir.filePath(Q("missing.exe")),
    };
    for (const QString& name : tooShort) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(GetPEMachineKind(name), EStreamError);
        EXPECT_FALSE(IsPE64File(name));
    }
}

TEST(Utils, FileSizeAndAgeAsDosDateTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = WriteTempFile(dir, Q("data.bin"), QByteArray("12345"));
    QFile file(name);
    // The time can be set only on an open file, and ReadWrite keeps the five bytes that WriteOnly
    // would truncate.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 14), QTime(15, 9, 27)), QFileDevice::FileModificationTime));
    file.close();

    // Starting values that differ from the expected ones, so both outputs are seen to be written.
    std::int64_t size = -5;
    std::int32_t age = 0;
    GetFileSizeAndAge(name, size, age);
    EXPECT_EQ(size, 5);
    // The DOS layout: years since 1980 from bit 25, month from 21, day from 16, hour from 11,
    // minute from 5, and seconds in steps of two. 2021 gives 41, and 27 seconds give 13, so the
    // odd second is lost.
    EXPECT_EQ(age, (41 << 25) | (3 << 21) | (14 << 16) | (15 << 11) | (9 << 5) | (27 / 2));

    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A DOS date cannot express years before 1980. The age is then -1 while the size is still
    // reported, so -1 alone does not mean that the file is missing.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(1975, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    file.close();
    GetFileSizeAndAge(name, size, age);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(age, -1);

    GetFileSizeAndAge(dir.filePath(Q("missing")), size, age);
    // A missing file resets the size left by the previous call and raises no exception.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(age, -1);
}

TEST(Utils, ReadFileToByteArray)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Content that must survive the failed call: a missing file returns false and leaves the array
    // alone.
    QByteArray bytes = "keep";
    EXPECT_FALSE(ReadFileToByteArray(dir.filePath(Q("missing")), bytes));
    EXPECT_EQ(bytes, QByteArray("keep"));

    // Longer than 65536 bytes, so a read limited to one block of that size would be noticed.
    // Multiplying by 7 runs through all 256 byte values, zero and line breaks among them, which a
    // text-mode read could alter.
    QByteArray content(70000, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(ReadFileToByteArray(WriteTempFile(dir, Q("data.bin"), content), bytes));
    EXPECT_EQ(bytes, content);
    // An empty file is a success and clears the 70000 bytes left from before.
    EXPECT_TRUE(ReadFileToByteArray(WriteTempFile(dir, Q("empty.bin"), QByteArray()), bytes));
    EXPECT_TRUE(bytes.isEmpty());

    try {
        // A directory exists but cannot be opened as a file. That raises an exception, unlike a
        // missing path. Just the start of the message is compared, as the rest depends on the
        // temporary path.
        ReadFileToByteArray(dir.path(), bytes);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(Q("Utils.ReadFileToByteArray~Cannot open file \""))) << e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers and 8-bit texts

TEST(Utils, NumbersAsAnsiTexts)
{
    // The smallest value is the hard case: its magnitude does not fit the signed type, so plain
    // negation would overflow.
    EXPECT_EQ(IntToAnsiStr(std::numeric_limits<std::int32_t>::min()), QByteArray("-2147483648"));
    EXPECT_EQ(IntToAnsiStr(42), QByteArray("42"));
    EXPECT_EQ(Int64ToAnsiStr(std::numeric_limits<std::int64_t>::min()), QByteArray("-9223372036854775808"));
    EXPECT_EQ(IntToHexAnsi(10, 4), QByteArray("000A"));
    // A negative number is written as its 32-bit pattern. The digit count is a minimum: it pads
    // short numbers and does not cut long ones.
    EXPECT_EQ(IntToHexAnsi(-1, 2), QByteArray("FFFFFFFF"));
    EXPECT_EQ(UInt64ToHexAnsi(255, 4), QByteArray("00FF"));
    EXPECT_EQ(UInt64ToHexAnsi(255, 1), QByteArray("FF"));
    EXPECT_EQ(UInt64ToHexAnsi(0, 0), QByteArray("0"));
    // The minimum may exceed the 16 digits a 64-bit number can have; four zeros fill it to 20.
    EXPECT_EQ(UInt64ToHexAnsi(std::numeric_limits<std::uint64_t>::max(), 20), QByteArray("0000FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(AnsiStrToInt(QByteArray("-123")), -123);
    EXPECT_THROW(AnsiStrToInt(QByteArray("12a")), EConvertError);
    EXPECT_EQ(FloatToAnsiStr(1.5), QByteArray("1.5"));
}

TEST_F(UtilsGermanLocale, FloatToAnsiStrUsesTheProcessSeparator)
{
    EXPECT_EQ(FloatToAnsiStr(-0.25), QByteArray("-0,25"));
}

TEST(Utils, TryPWideCharToInt)
{
    // Spaces may come before the number but not after it. A sign may precede a "$", "0x" or "X"
    // prefix, and at least one digit must follow. The range differs by base: 2147483648 is refused
    // in decimal, while "$FFFFFFFF" is taken as a bit pattern and gives -1.
    struct {
        const char16_t* Text;
        bool Ok;
        std::int32_t Value;
    } const cases[] = {
        {u" -12", true, -12},
        {u"$1F", true, 31},
        {u"0x1f", true, 31},
        {u"X1f", true, 31},
        {u"-$10", true, -16},
        {u"+7", true, 7},
        {u"0", true, 0},
        {u"00012", true, 12},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {u"$FFFFFFFF", true, -1}, // eight hexadecimal digits are the 32-bit pattern
        {u"$100000000", false, 0},
        {u"", false, 0},
        {u"12a", false, 0},
        {u"12 ", false, 0},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"-", false, 0},
        {u"$", false, 0},
        {u"0x", false, 0},
        {u"--1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
        // 99 must still be there after a refusal: the output is written on success alone.
        std::int32_t value = 99;
        EXPECT_EQ(TryPWideCharToInt(c.Text, value), c.Ok);
        EXPECT_EQ(value, c.Ok ? c.Value : 99);
    }
    std::int32_t value = 0;
    EXPECT_FALSE(TryPWideCharToInt(nullptr, value));
}

// ---------------------------------------------------------------------------------------------
// Buffer writers

TEST(Utils, DecimalBufferWritersMatchQtNumbers)
{
    // Chosen around changes in length (eight and nine digits), for both signs, and at the limits
    // of the 32-bit and 64-bit types.
    const std::int64_t signedValues[] = {0, 7, -7, 10, -99, 100, 12345, -123456, 99999999, 100000000,
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(),
                                         1234567890123, -12345678901234567,
                                         std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min()};
    char16_t buffer[32];
    for (const std::int64_t v : signedValues) {
        SCOPED_TRACE(v);
        const QString expected = QString::number(v);
        char16_t* end = Int64ToPWideChar(buffer, std::size(buffer), v);
        EXPECT_EQ(FromBuffer(buffer), expected);
        // The writers return the position of the terminator, so the difference is the length and
        // the next writer can continue there.
        EXPECT_EQ(end - buffer, expected.size());
        // The 32-bit writer gets just the values that survive the cast unchanged.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
            end = IntToBuffer(buffer, std::size(buffer), static_cast<std::int32_t>(v));
            EXPECT_EQ(FromBuffer(buffer), expected);
            EXPECT_EQ(end - buffer, expected.size());
        }
    }
    // The last two values exceed the signed 64-bit range and would come out negative if the writer
    // treated them as signed.
    const std::uint64_t unsignedValues[] = {0, 9, 10, 99999999, 100000000, 1000000000000000,
                                            12345678901234567, 10000000000000000000u,
                                            std::numeric_limits<std::uint64_t>::max()};
    for (const std::uint64_t v : unsignedValues) {
        SCOPED_TRACE(v);
        UInt64ToBuffer(buffer, std::size(buffer), v);
        EXPECT_EQ(FromBuffer(buffer), QString::number(v));
    }
}

TEST(Utils, HexBufferWriterMatchesQtNumbers)
{
    const std::uint64_t values[] = {0, 0xF, 0x10, 0xABC, 0xFFFF, 0x123456789ABCDEF,
                                    std::numeric_limits<std::uint64_t>::max()};
    char16_t buffer[32];
    for (const std::uint64_t v : values) {
        // 0 and 1 ask for no padding, since even zero has one digit, 4 pads the short values, and
        // 20 is wider than any 64-bit number.
        for (const int digits : {0, 1, 4, 20}) {
            SCOPED_TRACE(QString::number(v, 16).toStdString() + " min " + std::to_string(digits));
            // rightJustified pads on the left and leaves longer texts whole, which is the rule of
            // a minimum digit count: 0xABC with 1 digit stays "ABC".
            const QString expected = QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
            const char16_t* end = HexToBuffer(buffer, std::size(buffer), v, digits);
            EXPECT_EQ(FromBuffer(buffer), expected);
            EXPECT_EQ(end - buffer, expected.size());
        }
    }
}

// Each buffer is allocated with exactly its capacity, so that the address sanitizer reports any
// write beyond it.
TEST(Utils, BufferWritersNeverPassTheCapacity)
{
    // "-2147483648" has 11 characters, so 12 is the first capacity that holds it with its
    // terminator. Smaller ones keep the leading characters: 4 leaves "-21".
    struct {
        std::size_t Capacity;
        const char* Expected;
    } const cases[] = {{1, ""}, {2, "-"}, {4, "-21"}, {11, "-214748364"}, {12, "-2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Capacity);
        auto buffer = std::make_unique<char16_t[]>(c.Capacity);
        const char16_t* end = IntToBuffer(buffer.get(), c.Capacity, std::numeric_limits<std::int32_t>::min());
        EXPECT_EQ(FromBuffer(buffer.get()), Q(c.Expected));
        // After a cut the result points to the terminator actually written, not to where the whole
        // text would have ended.
        EXPECT_EQ(end, buffer.get() + std::strlen(c.Expected));

        // The smallest 64-bit number has 20 characters, so it is cut at each of these capacities
        // and must fill all units but one.
        auto wide = std::make_unique<char16_t[]>(c.Capacity);
        Int64ToPWideChar(wide.get(), c.Capacity, std::numeric_limits<std::int64_t>::min());
        EXPECT_TRUE(QString::number(std::numeric_limits<std::int64_t>::min()).startsWith(FromBuffer(wide.get())));
        EXPECT_EQ(static_cast<std::size_t>(FromBuffer(wide.get()).size()), c.Capacity - 1);

        auto hex = std::make_unique<char16_t[]>(c.Capacity);
        // Of the 16 digits, 14 are leading zeros and at most 11 characters fit. The cut removes
        // the end of the text, so the significant digits AB are what is lost.
        HexToBuffer(hex.get(), c.Capacity, 0xAB, 16); // the padding alone does not fit
        EXPECT_EQ(FromBuffer(hex.get()), QString(static_cast<qsizetype>(c.Capacity - 1), QLatin1Char('0')));
    }
    // With capacity 0 these writers return null, whereas the time formatter's twins return the
    // buffer. The single unit must stay as it is.
    char16_t untouched = u'x';
    EXPECT_EQ(IntToBuffer(&untouched, 0, 5), nullptr);
    EXPECT_EQ(UInt64ToBuffer(&untouched, 0, 5), nullptr);
    EXPECT_EQ(HexToBuffer(&untouched, 0, 5, 0), nullptr);
    EXPECT_EQ(CharToBuffer(&untouched, 0, u'a'), nullptr);
    EXPECT_EQ(untouched, u'x');
    EXPECT_EQ(IntToBuffer(nullptr, 10, 5), nullptr);
}

TEST(Utils, CharacterWritersAndChaining)
{
    auto buffer = std::make_unique<char16_t[]>(4);
    char16_t* end = CharToBuffer(buffer.get(), 4, u'a');
    EXPECT_EQ(end, buffer.get() + 1);
    // AppendCharToBuffer looks for the terminator itself, so it takes the start of the buffer and
    // the full capacity each time. CharToBuffer writes exactly where it is told.
    AppendCharToBuffer(buffer.get(), 4, u'b');
    end = AppendCharToBuffer(buffer.get(), 4, u'c');
    EXPECT_EQ(FromBuffer(buffer.get()), Q("abc"));
    EXPECT_EQ(end, buffer.get() + 3);
    // Three characters and the terminator fill the four units; the extra one is dropped and the
    // result points to the terminator.
    EXPECT_EQ(AppendCharToBuffer(buffer.get(), 4, u'd'), buffer.get() + 3); // full
    EXPECT_EQ(FromBuffer(buffer.get()), Q("abc"));
    // A length inside the text shortens it; a length past the end, such as 100 below, is limited
    // to the last unit, 3.
    EXPECT_EQ(TerminateBuffer(buffer.get(), 4, 1), buffer.get() + 1);
    EXPECT_EQ(FromBuffer(buffer.get()), Q("a"));
    EXPECT_EQ(TerminateBuffer(buffer.get(), 4, 100), buffer.get() + 3);

    // A buffer with no terminator inside its capacity is terminated at its last unit.
    std::fill(buffer.get(), buffer.get() + 4, u'x');
    EXPECT_EQ(AppendCharToBuffer(buffer.get(), 4, u'y'), buffer.get() + 3);
    EXPECT_EQ(FromBuffer(buffer.get()), Q("xxx"));

    char16_t line[16];
    // Chaining: each writer starts on the terminator the previous one left, and the capacity
    // passed on shrinks by what is already written. After "-12" 13 units remain, after ":" 12.
    char16_t* p = IntToBuffer(line, std::size(line), -12);
    p = CharToBuffer(p, std::size(line) - (p - line), u':');
    p = HexToBuffer(p, std::size(line) - (p - line), 10, 2);
    EXPECT_EQ(FromBuffer(line), Q("-12:0A"));
    EXPECT_EQ(p - line, 6);
}

// The buffer formatter is an allocation-free twin of Format: same format, same arguments, same
// text, as long as the text fits.
TEST(Utils, FormatToBufferEqualsFormat)
{
    const int count = 3;
    // Rows cover width, alignment, precision, argument indexes and each kind of argument. In
    // "%*d|%-*d|" the width is itself an argument: 12 is written in 6 places, then 3 left-aligned
    // in 4.
    const struct {
        const char16_t* Format;
        std::vector<TVarRec> Args;
    } cases[] = {
        {u"%d|%5d|%-5d|%.3d", {42, -7, 8, 5}},
        {u"%u %x %8.4x", {4000000000u, 255, 0xABC}},
        {u"%s=%d;", {"gain", 12}},
        {u"[%10s][%-10s][%.2s]", {"right", "left", "cut"}},
        {u"%2:s %0:s %1:s", {"a", "b", "c"}},
        {u"%*d|%-*d|", {6, 12, 4, 3}},
        {u"%.2f %e %g %n", {3.14159, 12345.678, 0.5, 1234567.891}},
        {u"%m", {2.5}},
        {u"100%%", {}},
        {u"%d:%.2d:%.2d%s%.3d", {count, 5, 9, QChar(u'.'), 45}},
        {u"%d", {std::numeric_limits<long long>::min()}},
    };
    char16_t buffer[256];
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Format).toStdString());
        // The arguments are passed as pointer and count, so they stay in the row's vector while
        // both formatters use them.
        const TFormatArgs args(c.Args.data(), c.Args.size());
        // Returns the start of the buffer, not its end, so it does not chain like the number
        // writers.
        EXPECT_EQ(FormatToBuffer(buffer, std::size(buffer), c.Format, args), buffer);
        // Format gets the process settings explicitly, the ones FormatToBuffer is expected to use
        // without being told.
        EXPECT_EQ(FromBuffer(buffer), Format(QString::fromUtf16(c.Format), args, FormatSettings()));
    }
    EXPECT_EQ(FormatToBuffer(buffer, std::size(buffer), u"%d-%s", {7, "x"}), buffer);
    EXPECT_EQ(FromBuffer(buffer), Format(QStringLiteral("%d-%s"), {7, "x"}));

    // Cut to the capacity, and still terminated.
    auto small = std::make_unique<char16_t[]>(5);
    // Capacity 5 leaves four characters and the terminator.
    FormatToBuffer(small.get(), 5, u"%d", {123456});
    EXPECT_EQ(FromBuffer(small.get()), Q("1234"));
    // A null buffer or a null format gives null, but too few arguments for the format still throw,
    // so callers of the buffer form need to expect exceptions.
    EXPECT_EQ(FormatToBuffer(nullptr, 5, u"%d", {1}), nullptr);
    EXPECT_EQ(FormatToBuffer(buffer, std::size(buffer), nullptr, {1}), nullptr);
    EXPECT_THROW(FormatToBuffer(buffer, std::size(buffer), u"%d", {}), EConvertError);
}

TEST_F(UtilsGermanLocale, FormatToBufferUsesTheProcessSettings)
{
    char16_t buffer[64];
    // The form without settings follows the locale; FormatToBufferFS takes those given by the
    // caller, here with a point whatever the locale.
    FormatToBuffer(buffer, std::size(buffer), u"%.2f", {1.5});
    EXPECT_EQ(FromBuffer(buffer), Q("1,50"));
    const TFormatSettings invariant = TFormatSettings::Invariant();
    FormatToBufferFS(buffer, std::size(buffer), u"%.2f", {1.5}, invariant);
    EXPECT_EQ(FromBuffer(buffer), Q("1.50"));
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

TEST(Utils, GreatestCommonDivisorAndLeastCommonMultiple)
{
    // The order of the arguments does not matter, and zero with another number gives that number.
    EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
    EXPECT_EQ(GreatestCommonDivisor(18, 12), 6);
    EXPECT_EQ(GreatestCommonDivisor(7, 0), 7);
    EXPECT_EQ(GreatestCommonDivisor(0, 7), 7);
    EXPECT_EQ(GreatestCommonDivisor(17, 5), 1);
    // In C++ the remainder of the smallest 32-bit value by -1 is undefined, as the quotient does
    // not fit. The expected -1 also shows that the result can be negative.
    EXPECT_EQ(GreatestCommonDivisor(std::numeric_limits<std::int32_t>::min(), -1), -1);
    EXPECT_EQ(LeastCommonMultiple(4, 6), 12);
    EXPECT_EQ(LeastCommonMultiple(7, 0), 0);
    // 46340 × 46341 is 2147441940, just below the 32-bit limit of 2147483647. 65536 × 65537
    // exceeds it and must raise an error instead of wrapping.
    EXPECT_EQ(LeastCommonMultiple(46340, 46341), 46340 * 46341);
    EXPECT_THROW(LeastCommonMultiple(65536, 65537), ERangeError);
    // The divisor of two zeros is zero, and dividing by it is reported. One zero is fine and gives
    // 0.
    EXPECT_THROW(LeastCommonMultiple(0, 0), EDivByZero);
}

TEST(Utils, SwapAndOrder)
{
    std::uint32_t value = 0x12345678;
    // The argument is changed in place and also returned, so both are checked.
    EXPECT_EQ(SwapEndian32(value), 0x78563412u);
    EXPECT_EQ(value, 0x78563412u);
    double a = 3.0;
    double b = 1.0;
    // Exchanges the variables themselves when the first is larger. The second call finds them in
    // order and must leave them so.
    OrderMinMax(a, b);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 3.0);
    OrderMinMax(a, b);
    EXPECT_EQ(a, 1.0);
}

TEST(Utils, TruncationHelpers)
{
    // Digits are cut toward zero, not rounded: -1.239 becomes -1.23, where rounding down would
    // give -1.24.
    EXPECT_DOUBLE_EQ(TruncateDecimals(1.23456, 2), 1.23);
    EXPECT_DOUBLE_EQ(TruncateDecimals(-1.239, 2), -1.23);
    EXPECT_DOUBLE_EQ(TruncateDecimals(5.75, 0), 5.0);
    EXPECT_DOUBLE_EQ(TruncateDecimals(12.3456, 1), 12.3);

    // Cuts to a whole number unless the value is within the tolerance of the next one: 2.9995
    // lacks 0.0005 and becomes 3, while 2.998 lacks 0.002 and stays 2. With 7.4 a tolerance of 0.6
    // just reaches 8, and 0.5 does not. Negative values go toward zero.
    struct {
        double Value;
        double Tolerance;
        std::int32_t Result;
    } const cases[] = {
        {2.9995, 0.001, 3}, {2.998, 0.001, 2}, {5.0, 0.001, 5}, {0.99995, 0.0001, 1},
        {-2.5, 0.001, -2},  {7.4, 0.6, 8},     {7.4, 0.5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(TruncWithTolerance(c.Value, c.Tolerance), c.Result);
    }
    // NaN has no whole part, and 3e9 does not fit the 32-bit result; each has its own exception
    // class.
    EXPECT_THROW(TruncWithTolerance(std::nan(""), 0.001), EInvalidOp);
    EXPECT_THROW(TruncWithTolerance(3e9, 0.001), ERangeError);
}
