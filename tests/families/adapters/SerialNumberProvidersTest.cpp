// The serial-number formats, the providers' priorities and names, and the scan prompt's loop with
// its answers kept as the "same" number.
#include "families/adapters/SerialNumberProviders.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"

#include <QStringList>

#include <deque>

#include <gtest/gtest.h>

namespace velmora::families::adapters {
namespace {

using P = TSerialNumberProviders;

// The check takes a set of types and accepts a text as soon as one type in the set accepts it.
// D1234567 fails for the two ten-character types together but passes once snt8Digits is in the
// set, and an empty set accepts nothing.
TEST(SerialNumberProviders, FormatsFollowLengthCaseAndRange)
{
    // DA16FFFFFF and DA17000000 are neighbouring hexadecimal numbers, so this pair pins the lower
    // bound of snt10Digits exactly. D000000000 lies below that bound and passes only when
    // snt10DigitsSmart is in the set too.
    const struct {
        TSerialNumberTypeSet Types;
        const char* Text;
        bool Valid;
    } cases[] = {
        {{snt8Digits}, "D1234567", true},
        {{snt8Digits}, "d1234567", false},  // lower-case d
        {{snt8Digits}, "D123456", false},   // seven characters
        {{snt8Digits}, "DG234567", false},  // no hexadecimal number
        {{snt8Digits}, "C1234567", false},
        {{snt10Digits}, "DA16FFFFFF", false},
        {{snt10Digits}, "DA17000000", true},
        {{snt10Digits}, "DFFFFFFFFF", true},
        {{snt10Digits}, "D000000000", false},
        {{snt10DigitsSmart, snt10Digits}, "D000000000", true},
        {{snt10DigitsSmart, snt10Digits}, "D1234567", false},
        {{snt8Digits, snt10Digits}, "D1234567", true},
        {{}, "DA17000000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::CheckSerialNumberValid(c.Types, QString::fromLatin1(c.Text)), c.Valid) << c.Text;

    EXPECT_EQ(P::GetSerialNumberLength(snt8Digits), 8);
    EXPECT_EQ(P::GetSerialNumberLength(snt10DigitsSmart), 10);
    // Unlike the empty set, the single type sntUndefined throws. The try block lets the message be
    // compared, and ADD_FAILURE keeps a call that returns normally from passing unnoticed.
    try {
        P::CheckSerialNumberValid(sntUndefined, QStringLiteral("D1234567"));
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Serial number type not defined."));
    }
}

TEST(SerialNumberProviders, PrioritiesNamesAndTheMainProvider)
{
    // Each pair decides one step of the order: scanned before same, same before custom, custom
    // before none. An empty set falls back to snpNone.
    EXPECT_EQ(P::MainProvider({snpScanned, snpSame}), snpScanned);
    EXPECT_EQ(P::MainProvider({snpCustom, snpSame}), snpSame);
    EXPECT_EQ(P::MainProvider({snpNone, snpCustom}), snpCustom);
    EXPECT_EQ(P::MainProvider({}), snpNone);
    TSerialNumberProviders instance;
    // The overload without arguments picks from the instance's own Providers by the same order.
    instance.Providers = {snpCustom, snpScanned};
    EXPECT_EQ(instance.MainProvider(), snpScanned);

    EXPECT_EQ(P::NameToProvider(QStringLiteral("Use same S/N")), snpSame);
    EXPECT_EQ(P::NameToProvider(QStringLiteral("Scanned S/N")), snpScanned);
    // Names are matched with their case, and an unknown name gives snpNone instead of an
    // exception.
    EXPECT_EQ(P::NameToProvider(QStringLiteral("use same s/n")), snpNone);
    EXPECT_EQ(P::NameToProvider(QStringLiteral("Barcode")), snpNone);
    EXPECT_EQ(P::ProviderToName(snpNone), QStringLiteral("Not supported"));
    EXPECT_EQ(P::ProviderToName(snpCustom), QStringLiteral("Custom S/N"));
    // For a value outside the enumeration the priority is -1, while asking for its name throws.
    EXPECT_EQ(P::ProviderPriority(TSerialNumberProvider(7)), -1);
    EXPECT_THROW(P::ProviderToName(TSerialNumberProvider(7)), core::Exception);
}

// Answers the prompt from a queue (a missing answer cancels) and records the messages shown.
class SerialNumberScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSerialNumberPrompt([this](const QString& ACaption, const QString& APrompt, QString& AText) {
            // Recorded before AText is overwritten, so the last part shows the text the prompt was
            // opened with.
            Prompts.append(ACaption + QLatin1Char('|') + APrompt + QLatin1Char('|') + AText);
            // Cancelling on an empty queue also ends the scan loop, which would otherwise keep
            // asking after a refused entry.
            if (Answers.empty())
                return false;
            AText = Answers.front();
            Answers.pop_front();
            return true;
        });
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult, core::TSoundFile) {
            Messages.append(AMessage);
            return core::mrOk;
        });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, so they have to be removed before it is destroyed.
        SetSerialNumberPrompt({});
        core::SetMessageDialogHook({});
        // These two numbers are static and outlive a test; left set, they would leak into the next
        // one.
        P::CustomSerialNumber().clear();
        P::LastSerialNumber().clear();
    }

    std::deque<QString> Answers;
    QStringList Prompts;
    QStringList Messages;
};

TEST_F(SerialNumberScan, AnInvalidEntryIsRefusedAndAskedAgainWithItsText)
{
    // The first answer is a valid eight-character number, but the call below allows snt10Digits
    // only, so it is refused.
    Answers = {QStringLiteral("D1234567"), QStringLiteral("DA17000001")};
    QString serial = QStringLiteral("old");
    EXPECT_EQ(P::ProvideSerialNumber(snpScanned, {snt10Digits}, serial), snprSuccess);
    EXPECT_EQ(serial, QStringLiteral("DA17000001"));
    // The first prompt opens empty although serial holds "old"; only the refused entry is offered
    // again.
    EXPECT_EQ(Prompts, (QStringList{QStringLiteral("Serial number|Enter (scan) serial number:|"),
                                    QStringLiteral("Serial number|Enter (scan) serial number:|D1234567")}));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Invalid serial number.")});
    EXPECT_EQ(P::LastSerialNumber(), QStringLiteral("DA17000001"));
}

TEST_F(SerialNumberScan, EveryAnswerBecomesTheSameNumberACancelToo)
{
    P::CustomSerialNumber() = QStringLiteral("DA17000009");
    QString serial;
    // Only one answer is queued, so the second scan below finds none and is cancelled.
    Answers = {QStringLiteral("DA17000001")};
    EXPECT_EQ(P::ProvideSerialNumber(snpScanned, {snt10Digits}, serial), snprSuccess);
    EXPECT_EQ(P::ProvideSerialNumber(snpSame, {snt10Digits}, serial), snprSuccess);
    EXPECT_EQ(serial, QStringLiteral("DA17000001"));
    EXPECT_EQ(P::ProvideSerialNumber(snpScanned, {snt10Digits}, serial), snprErrorUserAborted);
    EXPECT_TRUE(serial.isEmpty());
    // The cancel has emptied the kept number, yet snpSame still reports success and hands out the
    // empty text without checking its format.
    EXPECT_EQ(P::ProvideSerialNumber(snpSame, {snt10Digits}, serial), snprSuccess);
    EXPECT_TRUE(serial.isEmpty());
    EXPECT_EQ(P::ProvideSerialNumber(snpCustom, {snt10Digits}, serial), snprSuccess);
    EXPECT_EQ(serial, QStringLiteral("DA17000009"));
    EXPECT_EQ(P::LastSerialNumber(), QStringLiteral("DA17000009"));
    // snpNone succeeds as well and replaces the custom number kept just before with an empty one.
    EXPECT_EQ(P::ProvideSerialNumber(snpNone, {snt10Digits}, serial), snprSuccess);
    EXPECT_TRUE(P::LastSerialNumber().isEmpty());
    EXPECT_THROW(P::ProvideSerialNumber(TSerialNumberProvider(7), {snt10Digits}, serial), core::Exception);
}

TEST_F(SerialNumberScan, WithoutAPromptTheScanCountsAsCancelled)
{
    // Takes away the prompt installed by SetUp. The caller's earlier number does not survive the
    // cancelled scan.
    SetSerialNumberPrompt({});
    QString serial = QStringLiteral("DA17000001");
    EXPECT_EQ(P::ProvideSerialNumber(snpScanned, {snt10Digits}, serial), snprErrorUserAborted);
    EXPECT_TRUE(serial.isEmpty());
}

} // namespace
} // namespace velmora::families::adapters
