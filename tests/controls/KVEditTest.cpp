// The input validator's checks by value kind (a table, failing inputs included), its memory of the
// last valid text and the form's own check; and the validated edit driven by QTest keys on an
// offscreen window: colours, the message window, reverting on leaving and the two commit modes.
#include "controls/KVEdit.h"

#include "InputControlsTestSupport.h"
#include "controls/KVComponentsCommon.h"
#include "core/runtime/SysUtils.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TInputControlTest;

namespace {

const QString AngleMessage =
    QString::fromUtf8("Invalid format, supported: DD.DDD\u00B0 DD\u00B0 MM.MMM'', DD\u00B0 MM'' SS.SSS\"");
const QString HexMessage = QString::fromUtf8(
    "Invalid format, supported: hexadecimal number (digits 0\u20139, letters A\u2013F, optional 0x prefix)");

struct TValidateCase {
    const char* Name;
    TValidateType Type;
    double Min, Max;
    const char* Input;
    bool Passed;
    QString Message;
    QString Closest;
};

} // namespace

TEST(InputValidator, ChecksEachValueKind)
{
    const TValidateCase cases[] = {
        {"none takes anything", vtNone, 0, 0, "x y", true, "", "x y"},
        {"integer within 1..8", vtInteger, 1, 8, "5", true, "", "5"},
        {"integer above 1..8", vtInteger, 1, 8, "9", false, "Value must not be above 8", "8"},
        {"integer below 1..8", vtInteger, 1, 8, "0", false, "Value must be at least 1", "1"},
        {"integer bound rounded to even", vtInteger, 0.5, 2.5, "3", false, "Value must not be above 2", "2"},
        {"letter in a fresh 1..8 edit", vtInteger, 1, 8, "a", false, "Only integer numbers are allowed", "1"},
        {"integer without bounds, negative", vtInteger, 0, 0, "-2147483648", true, "", "-2147483648"},
        {"integer beyond 32 bits", vtInteger, 0, 0, "2147483648", false, "Only integer numbers are allowed", "0"},
        {"integer in $ hexadecimal", vtInteger, 0, 0, "$1F", true, "", "$1F"},
        {"integer in 0x hexadecimal", vtInteger, 0, 0, "0x1F", true, "", "0x1F"},
        {"float", vtDouble, 0, 0, "12.5", true, "", "12.5"},
        {"float ending in its separator", vtDouble, 0, 0, "12.", false, "Only numbers are allowed", "0"},
        {"float ending in a comma", vtDouble, 0, 0, "12,", false, "Only numbers are allowed", "0"},
        {"float above 255", vtDouble, 0, 255, "255.5", false, "Value must not be above 255", "255"},
        {"float below -1.5", vtDouble, -1.5, 3, "-2", false, "Value must be at least -1.5", "-1.5"},
        {"float not a number", vtDouble, 2, 3, "abc", false, "Only numbers are allowed", "2"},
        {"hex with 0x prefix keeps the case", vtHexInteger, 0, 0, "0x1f", true, "", "1f"},
        {"hex with 0X prefix", vtHexInteger, 0, 0, "0X1F", true, "", "1F"},
        {"hex bad digit", vtHexInteger, 0, 0, "0xG1", false, HexMessage, ""},
        {"hex empty after the prefix", vtHexInteger, 0, 0, "0x", false, HexMessage, ""},
        {"hex with a sign", vtHexInteger, 0, 0, "-1F", false, HexMessage, ""},
        {"hex with a trailing newline", vtHexInteger, 0, 0, "1F\n", false, HexMessage, ""},
        {"hex above 0..255", vtHexInteger, 0, 255, "100", false, "Value must not be above 00000000000000FF",
         "00000000000000FF"},
        {"hex below 16..255", vtHexInteger, 16, 255, "F", false, "Value must be at least 0000000000000010",
         "0000000000000010"},
        {"hex filling 32 bits without bounds", vtHexInteger, 0, 0, "FFFFFFFF", true, "", "FFFFFFFF"},
        {"hex beyond 32 bits", vtHexInteger, 0, 0, "100000000", false, HexMessage, ""},
        {"IP address", vtIP, 0, 0, "192.168.0.10", true, "", "192.168.0.10"},
        {"IP address with three groups", vtIP, 0, 0, "192.168.0", false, "Not a valid IP address", "0.0.0.0"},
        {"IP address empty", vtIP, 0, 0, "", false, "Not a valid IP address", "0.0.0.0"},
        {"latitude decimal", vtLatitude, 0, 0, "48.8566", true, "", "48.8566"},
        {"latitude negative", vtLatitude, 0, 0, "-48.8566", true, "", "-48.8566"},
        {"latitude with a blank before S", vtLatitude, 0, 0, "48.8566 S", true, "", "48.8566 S"},
        {"latitude with minutes", vtLatitude, 0, 0, "48\u00B051.396'N", true, "", "48\u00B051.396'N"},
        {"latitude with seconds", vtLatitude, 0, 0, "48\u00B0 51' 23.76\" N", true, "", "48\u00B0 51' 23.76\" N"},
        {"latitude minus and letter", vtLatitude, 0, 0, "-48.8566S", false, AngleMessage, ""},
        {"latitude decimal degrees before minutes", vtLatitude, 0, 0, "48.5\u00B051'", false, AngleMessage, ""},
        {"latitude out of range", vtLatitude, 0, 0, "91N", false, AngleMessage, ""},
        {"latitude with 61 minutes", vtLatitude, 0, 0, "48\u00B061'N", false, AngleMessage, ""},
        {"longitude east", vtLongitude, 0, 0, "120.5E", true, "", "120.5E"},
        {"longitude out of range", vtLongitude, 0, 0, "181E", false, AngleMessage, ""},
    };
    for (const TValidateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVInputValidator validator;
        validator.SetValidateType(c.Type);
        validator.SetMinValue(c.Min);
        validator.SetMaxValue(c.Max);
        const QString input = QString::fromUtf8(c.Input);
        EXPECT_EQ(validator.Validate(input), c.Passed);
        EXPECT_EQ(validator.ValidatePassed(), c.Passed);
        EXPECT_EQ(validator.ValidateMessage(), c.Message);
        EXPECT_EQ(validator.ClosestValidValue(), c.Closest);
        EXPECT_EQ(validator.LastValidValue(), c.Passed ? c.Closest : QString());
    }
}

TEST(InputValidator, FailedChecksFallBackToTheLastValidText)
{
    struct TCase {
        const char* Name;
        TValidateType Type;
        const char* Good;
        const char* Bad;
    };
    const TCase cases[] = {
        {"integer", vtInteger, "5", "5x"},
        {"float", vtDouble, "2.25", "2.25."},
        {"IP address", vtIP, "10.0.0.1", "10.0.0"},
        {"latitude", vtLatitude, "48.8566N", "91N"},
        {"hexadecimal", vtHexInteger, "0xAB", "0xAG"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVInputValidator validator;
        validator.SetValidateType(c.Type);
        ASSERT_TRUE(validator.Validate(QString::fromUtf8(c.Good)));
        const QString last = validator.LastValidValue();
        EXPECT_FALSE(validator.Validate(QString::fromUtf8(c.Bad)));
        EXPECT_EQ(validator.ClosestValidValue(), last);
        EXPECT_EQ(validator.LastValidValue(), last);
    }
}

TEST(InputValidator, FloatsFollowTheProcessFormatSettings)
{
    velmora::core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    TKVInputValidator validator;
    validator.SetValidateType(vtDouble);
    validator.SetMaxValue(10);
    EXPECT_TRUE(validator.Validate(QStringLiteral("1,5")));
    EXPECT_DOUBLE_EQ(validator.ClosestValidDoubleValue(), 1.5);
    EXPECT_FALSE(validator.Validate(QStringLiteral("1.5")));
    EXPECT_FALSE(validator.Validate(QStringLiteral("12,")));
    EXPECT_FALSE(validator.Validate(QStringLiteral("10,5")));
    EXPECT_EQ(validator.ClosestValidValue(), QStringLiteral("10"));
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(InputValidator, ValueGettersConvertAndLimit)
{
    TKVInputValidator hex;
    hex.SetValidateType(vtHexInteger);
    hex.Validate(QStringLiteral("0x1F"));
    EXPECT_EQ(hex.ClosestValidIntegerValue(), 31);
    hex.SetMinValue(0);
    hex.SetMaxValue(255);
    hex.Validate(QStringLiteral("100"));
    EXPECT_EQ(hex.ClosestValidIntegerValue(), 255);

    TKVInputValidator integer;
    integer.SetValidateType(vtInteger);
    integer.Validate(QStringLiteral("-7"));
    EXPECT_EQ(integer.ClosestValidIntegerValue(), -7);
    EXPECT_DOUBLE_EQ(integer.ClosestValidDoubleValue(), -7.0);
    // Bounds 1.9 .. 8.7: limited, then truncated.
    integer.SetMinValue(1.9);
    integer.SetMaxValue(8.7);
    EXPECT_EQ(integer.ClosestValidIntegerValue(), 1);
    EXPECT_DOUBLE_EQ(integer.ClosestValidDoubleValue(), 1.9);

    TKVInputValidator text;
    text.Validate(QStringLiteral("abc"));
    EXPECT_EQ(text.ClosestValidIntegerValue(), 0);
    EXPECT_DOUBLE_EQ(text.ClosestValidDoubleValue(), 0.0);
}

TEST(InputValidator, CustomCheckRunsOnlyAfterAPassedTypeCheck)
{
    TKVInputValidator validator;
    int changes = 0;
    validator.OnValidateChanged = [&](TKVInputValidator* ASender) {
        EXPECT_EQ(ASender, &validator);
        ++changes;
    };
    validator.SetValidateType(vtInteger);
    int calls = 0;
    validator.SetOnCustomValidate([&](TKVInputValidator*, const QString& AInput, TCustomValidateProps& AProps) {
        ++calls;
        EXPECT_TRUE(AProps.ValidatePassed);
        EXPECT_EQ(AProps.ClosestValue, AInput);
        if (AInput == QLatin1String("13")) {
            AProps.ValidatePassed = false;
            AProps.ValidateMessage = QStringLiteral("Unlucky");
            AProps.ClosestValue = QStringLiteral("12");
        } else if (AInput == QLatin1String("7")) {
            AProps.ValidateMessage = QStringLiteral("Odd but fine");
        }
    });
    EXPECT_EQ(changes, 2);

    EXPECT_FALSE(validator.Validate(QStringLiteral("x")));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(validator.Validate(QStringLiteral("13")));
    EXPECT_EQ(validator.ValidateMessage(), QStringLiteral("Unlucky"));
    EXPECT_EQ(validator.ClosestValidValue(), QStringLiteral("12"));
    EXPECT_EQ(validator.LastValidValue(), QString());
    EXPECT_TRUE(validator.Validate(QStringLiteral("7")));
    EXPECT_TRUE(validator.HasMessage());
    EXPECT_EQ(validator.LastValidValue(), QStringLiteral("7"));
    EXPECT_EQ(calls, 2);
}

// --- the edit

class KVEditTest : public TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        FEdit = new TKVEdit(FWindow.get());
        FEdit->setGeometry(10, 100, 120, 21);
        FEdit->OnChange = [this](TKVEdit*) { ++FChanges; };
    }

    void UseIntegerRange(double AMin, double AMax)
    {
        FEdit->Validator().SetMinValue(AMin);
        FEdit->Validator().SetMaxValue(AMax);
        FEdit->Validator().SetValidateType(vtInteger);
    }

    TKVEdit* FEdit = nullptr;
    int FChanges = 0;
};

TEST_F(KVEditTest, CreatedWithItsDefaults)
{
    EXPECT_EQ(FEdit->height(), 21);
    EXPECT_EQ(FEdit->Precision(), -1);
    EXPECT_EQ(FEdit->ChangeMode(), cmOnKeyPress);
    EXPECT_EQ(FEdit->ValidatorHintPosition(), vhpBottom);
    EXPECT_EQ(FEdit->Validator().Owner(), FEdit);
    EXPECT_EQ(FEdit->Validator().ValidateType(), vtNone);
}

TEST_F(KVEditTest, TypingBeyondTheBoundShowsTheMessageAndLeavingPutsTheBoundBack)
{
    UseIntegerRange(1, 8);
    ShowWindow();
    Focus(FEdit);
    QTest::keyClicks(FEdit, QStringLiteral("9"));
    EXPECT_EQ(FChanges, 1);
    ASSERT_NE(FEdit->ValidatorHint(), nullptr);
    EXPECT_TRUE(FEdit->ValidatorHint()->isVisible());
    EXPECT_EQ(FEdit->ValidatorHint()->text(), QStringLiteral("Value must not be above 8"));
    EXPECT_EQ(FEdit->BackgroundColor(), MainPalette().Invalid);
    EXPECT_EQ(FEdit->palette().color(QPalette::Base), ToQColor(MainPalette().Invalid));
    // The message sits under the edit.
    EXPECT_EQ(FEdit->ValidatorHint()->pos(), FEdit->mapToGlobal(QPoint(0, FEdit->height())));

    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("8"));
    EXPECT_EQ(FEdit->ValidatorHint(), nullptr);
    EXPECT_EQ(FEdit->BackgroundColor(), clWhite);
    // The put-back text is a change of its own.
    EXPECT_EQ(FChanges, 2);
    EXPECT_EQ(FEdit->GetIntegerValue(), 8);
}

TEST_F(KVEditTest, LetterInAFreshEditRevertsToTheLowerBound)
{
    UseIntegerRange(1, 8);
    ShowWindow();
    Focus(FEdit);
    QTest::keyClicks(FEdit, QStringLiteral("q"));
    EXPECT_EQ(FEdit->ValidatorHint()->text(), QStringLiteral("Only integer numbers are allowed"));
    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("1"));
}

TEST_F(KVEditTest, InvalidIPAddressRevertsToZeroAddress)
{
    FEdit->Validator().SetValidateType(vtIP);
    ShowWindow();
    Focus(FEdit);
    QTest::keyClicks(FEdit, QStringLiteral("10.0.0.x"));
    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("0.0.0.0"));
    // Every passed check of the typed prefixes is remembered: 10.0.0.30 was valid on the way.
    Focus(FEdit);
    FEdit->selectAll();
    QTest::keyClicks(FEdit, QStringLiteral("10.0.0.300"));
    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("10.0.0.30"));
}

TEST_F(KVEditTest, MessageShowsOnlyWhileFocusedAndAgainOnReturn)
{
    UseIntegerRange(1, 8);
    FEdit->SetValidatorHintPosition(vhpTop);
    ShowWindow();
    FEdit->setText(QStringLiteral("20"));
    EXPECT_EQ(FEdit->ValidatorHint(), nullptr);
    EXPECT_EQ(FEdit->BackgroundColor(), MainPalette().Invalid);
    EXPECT_EQ(FEdit->Validator().LastValidValue(), QString());

    Focus(FEdit);
    ASSERT_NE(FEdit->ValidatorHint(), nullptr);
    EXPECT_EQ(FEdit->ValidatorHint()->text(), QStringLiteral("Value must not be above 8"));
    // Above the edit: its bottom edge meets the edit's top.
    const QRect hint = FEdit->ValidatorHint()->geometry();
    EXPECT_EQ(hint.top() + hint.height(), FEdit->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(hint.left(), FEdit->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_LE(hint.width(), 200);
}

TEST_F(KVEditTest, CustomWarningPaintsYellowAndKeepsTheText)
{
    FEdit->Validator().SetValidateType(vtInteger);
    FEdit->SetOnCustomValidate([](TKVInputValidator*, const QString& AInput, TCustomValidateProps& AProps) {
        if (AInput.toInt() > 100)
            AProps.ValidateMessage = QStringLiteral("Unusually large");
    });
    ShowWindow();
    Focus(FEdit);
    QTest::keyClicks(FEdit, QStringLiteral("500"));
    EXPECT_EQ(FEdit->BackgroundColor(), HexColor(0xFFFF9F));
    EXPECT_EQ(FEdit->ValidatorHint()->text(), QStringLiteral("Unusually large"));
    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("500"));
    EXPECT_EQ(FEdit->ValidatorHint(), nullptr);
}

TEST_F(KVEditTest, DeferredModeCommitsOnEnterAndOnLeavingWithChangedText)
{
    FEdit->SetChangeMode(cmOnFocusLostOrEnterPressed);
    ShowWindow();
    Focus(FEdit);
    QTest::keyClicks(FEdit, QStringLiteral("42"));
    EXPECT_EQ(FChanges, 0);
    EXPECT_TRUE(FEdit->IsChanging());
    EXPECT_EQ(FEdit->BackgroundColor(), HexColor(0xFFFFAA));

    QTest::keyClick(FEdit, Qt::Key_Return);
    EXPECT_EQ(FChanges, 1);
    EXPECT_FALSE(FEdit->IsChanging());
    EXPECT_EQ(FEdit->BackgroundColor(), clWhite);
    // Enter commits also when nothing changed.
    QTest::keyClick(FEdit, Qt::Key_Return);
    EXPECT_EQ(FChanges, 2);

    // Leaving compares with the text the edit had when it got the focus, not at the last Enter.
    Leave();
    EXPECT_EQ(FChanges, 3);
    Focus(FEdit);
    Leave();
    EXPECT_EQ(FChanges, 3);
    Focus(FEdit);
    QTest::keyClick(FEdit, Qt::Key_End);
    QTest::keyClicks(FEdit, QStringLiteral("7"));
    Leave();
    EXPECT_EQ(FChanges, 4);
    EXPECT_EQ(FEdit->text(), QStringLiteral("427"));
    EXPECT_EQ(FEdit->BackgroundColor(), clWhite);
}

TEST_F(KVEditTest, DeferredModeRevertedTextCommitsOnce)
{
    FEdit->SetChangeMode(cmOnFocusLostOrEnterPressed);
    UseIntegerRange(1, 8);
    FEdit->setText(QStringLiteral("3"));
    ShowWindow();
    Focus(FEdit);
    QTest::keyClick(FEdit, Qt::Key_End);
    QTest::keyClicks(FEdit, QStringLiteral("5"));
    EXPECT_EQ(FEdit->BackgroundColor(), MainPalette().Invalid);
    Leave();
    EXPECT_EQ(FEdit->text(), QStringLiteral("8"));
    EXPECT_EQ(FChanges, 1);
}

TEST_F(KVEditTest, SetDoubleValueWritesGeneralOrFixedText)
{
    struct TCase {
        const char* Name;
        int Precision;
        double Value;
        const char* Expected;
    };
    const TCase cases[] = {
        {"fixed 3 decimals", 3, 1.5, "1.500"},
        {"fixed 0 decimals", 0, 2.0, "2"},
        {"general", -1, 1.5, "1.5"},
        {"general 15 digits", -1, 0.1 + 0.2, "0.3"},
        {"general large", -1, 1e20, "1E20"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEdit->SetPrecision(c.Precision);
        FEdit->SetDoubleValue(c.Value);
        EXPECT_EQ(FEdit->text(), QString::fromUtf8(c.Expected));
    }
    velmora::core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    FEdit->SetPrecision(3);
    FEdit->SetDoubleValue(1.5);
    EXPECT_EQ(FEdit->text(), QStringLiteral("1,500"));
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    FEdit->SetIntegerValue(-12);
    EXPECT_EQ(FEdit->text(), QStringLiteral("-12"));
}
