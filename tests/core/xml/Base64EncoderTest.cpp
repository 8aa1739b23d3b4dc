// The program's base64 variant: known texts, agreement with an independent construction from a
// standard encoder, round trips, and every way a text can fail to decode.
#include "core/xml/Base64EncoderUnit.h"

#include "core/CoreTestHelpers.h"

#include <QBuffer>
#include <QByteArray>
#include <QRandomGenerator>
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {

// A character's index here is its 6-bit value. ReferenceEncode looks values up with indexOf and
// goes back with at, so both directions depend on this one order.
const QString KAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

// Mirrors the lowest AWidth bits: bit i moves to bit AWidth - 1 - i, and higher bits are dropped.
// With width 8, 0x61 becomes 0x86; with width 6, 32 becomes 1.
std::uint8_t ReverseBits(std::uint8_t AValue, int AWidth)
{
    std::uint8_t result = 0;
    for (int i = 0; i < AWidth; ++i)
        if (AValue & (1u << i))
            result |= static_cast<std::uint8_t>(1u << (AWidth - 1 - i));
    return result;
}

// The variant built from a standard encoder: the variant reads the bits of the data least
// significant first, so it equals standard base64 of the bit-reversed bytes with every character's
// 6-bit value reversed back.
QString ReferenceEncode(const QByteArray& AData)
{
    // For "a", 0x61 turns into 0x86, which standard base64 writes as "hg=="; the values 33 and 32
    // reversed over six bits are 33 and 1, so the result is "hB==", the same text the first test
    // expects.
    QByteArray reversed = AData;
    for (char& c : reversed)
        c = static_cast<char>(ReverseBits(static_cast<std::uint8_t>(c), 8));
    const QString standard = QString::fromLatin1(reversed.toBase64());
    QString result;
    for (QChar c : standard) {
        // The fill character has no value in the alphabet, and indexOf would give -1 for it, so it
        // is carried over unchanged.
        if (c == QLatin1Char('=')) {
            result.append(c);
            continue;
        }
        const auto value = static_cast<std::uint8_t>(KAlphabet.indexOf(c));
        result.append(KAlphabet.at(ReverseBits(value, 6)));
    }
    return result;
}

} // namespace

TEST(TBase64Encoder, EncodesKnownTextsAndDecodesThemBack)
{
    struct TCase {
        const char* Plain;
        const char* Encoded;
    };
    // Lengths of three, two and one leave zero, one and two fill characters; the six bytes show
    // that a second group is encoded like the first.
    const TCase cases[] = {{"abc", "hJ2Y"}, {"ab", "hJG="}, {"a", "hB=="}, {"abcabc", "hJ2YhJ2Y"}};
    TBase64Encoder encoder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Plain);
        EXPECT_EQ(encoder.Encode(QByteArray(c.Plain)), QLatin1String(c.Encoded));
        QByteArray decoded;
        EXPECT_TRUE(encoder.Decode(QLatin1String(c.Encoded), decoded));
        EXPECT_EQ(decoded, QByteArray(c.Plain));
    }
}

TEST(TBase64Encoder, AgreesWithAConstructionFromAStandardEncoder)
{
    TBase64Encoder encoder;
    const QByteArray all = AllBytes();
    // Every length modulo three and every byte value.
    for (int length = 0; length <= 7; ++length) {
        SCOPED_TRACE(length);
        // The slices all end before index 250, so a longer one extends the previous one at the
        // front; length 0 compares the two results for no data.
        EXPECT_EQ(encoder.Encode(all.mid(250 - length, length)), ReferenceEncode(all.mid(250 - length, length)));
    }
    EXPECT_EQ(encoder.Encode(all), ReferenceEncode(all));
    // The fixed seed gives the same data in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 20; ++round) {
        // The upper bound is exclusive, so lengths run from 1 to 399. The array starts without
        // defined content; the loop below fills all of it before use.
        QByteArray data(static_cast<qsizetype>(random.bounded(1, 400)), Qt::Uninitialized);
        for (char& c : data)
            c = static_cast<char>(random.bounded(256));
        EXPECT_EQ(encoder.Encode(data), ReferenceEncode(data));
    }
}

TEST(TBase64Encoder, RoundTripsEveryByteValueThroughStreams)
{
    TBase64Encoder encoder;
    const QByteArray all = AllBytes();
    QBuffer source;
    source.setData(all);
    source.open(QIODevice::ReadOnly);
    source.seek(source.size()); // encoding starts at position 0 wherever the stream stands
    QString text;
    ASSERT_TRUE(encoder.EncodeStream(&source, text));
    // Integer division rounds the number of groups up: 258 / 3 gives 86 groups, and 86 * 4 is 344
    // characters.
    EXPECT_EQ(text.size(), (256 + 2) / 3 * 4);

    QBuffer target;
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(encoder.DecodeStream(text, &target));
    EXPECT_EQ(target.data(), all);
}

TEST(TBase64Encoder, StandardBase64DoesNotDecodeToTheSameBytes)
{
    TBase64Encoder encoder;
    for (const QByteArray& data : {QByteArray("abc"), QByteArray("Velmora"), AllBytes()}) {
        SCOPED_TRACE(data.left(10).toStdString());
        QByteArray decoded;
        const QString standard = QString::fromLatin1(data.toBase64());
        EXPECT_TRUE(encoder.Decode(standard, decoded)); // the same alphabet, so it does decode...
        EXPECT_NE(decoded, data);                       // ...to other bytes
        EXPECT_NE(encoder.Encode(data), standard);
    }
}

TEST(TBase64Encoder, EncodeStreamOfNoOrEmptyStreamGivesFalseAndEmptyText)
{
    TBase64Encoder encoder;
    // The old content shows that the call itself clears the text, even though it returns false.
    QString text = QStringLiteral("old");
    EXPECT_FALSE(encoder.EncodeStream(nullptr, text));
    EXPECT_TRUE(text.isEmpty());
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    text = QStringLiteral("old");
    EXPECT_FALSE(encoder.EncodeStream(&empty, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST(TBase64Encoder, RejectsBrokenTextsAndKeepsOnlyTheGroupsBeforeTheFault)
{
    struct TCase {
        const char* Name;
        QString Text;
        QByteArray Written;
    };
    // A length that is no multiple of four is refused before anything is written: the five
    // characters begin with a good group, yet the target stays empty. The line break case has
    // eight characters, passes that check and fails in its second group, after "abc" is written.
    const TCase cases[] = {
        {"empty", QString(), QByteArray()},
        {"five characters", QStringLiteral("hJ2Yh"), QByteArray()},
        {"three characters", QStringLiteral("hJ2"), QByteArray()},
        {"fill in the first group", QStringLiteral("h=2YhJ2Y"), QByteArray()},
        {"fill at the start of the last group", QStringLiteral("hJ2Y===="), QByteArray("abc")},
        {"fill before the last character", QStringLiteral("hJ2YhJ=Y"), QByteArray("abc")},
        {"fill before a character in a short group", QStringLiteral("hB=A"), QByteArray()},
        {"character outside the alphabet", QStringLiteral("hJ2Y*B=="), QByteArray("abc")},
        {"Latin-1 letter", QStringLiteral("hJ2YhJ2") + QChar(0xE9), QByteArray("abc")},
        {"character above 255", QStringLiteral("hJ2") + QChar(0x0159) + QStringLiteral("hJ2Y"),
         QByteArray()},
        {"line break", QStringLiteral("hJ2Y\nhJ2"), QByteArray("abc")},
    };
    TBase64Encoder encoder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        EXPECT_FALSE(encoder.DecodeStream(c.Text, &target));
        EXPECT_EQ(target.data(), c.Written);
    }
}

TEST(TBase64Encoder, DecodeStreamWritesAtTheCurrentPosition)
{
    TBase64Encoder encoder;
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    target.write("xyz");
    target.seek(1);
    // "hB==" stands for the single byte "a", so only "y" is overwritten; "z" stays and the
    // position moves from 1 to 2.
    ASSERT_TRUE(encoder.DecodeStream(QStringLiteral("hB=="), &target));
    EXPECT_EQ(target.data(), QByteArray("xaz"));
    EXPECT_EQ(target.pos(), 2);
}
