// Tests of the localisation: catalogues compiled by msgfmt (and the same catalogues with every
// number byte-swapped) read by the catalogue reader, damaged catalogues and appended-catalogue
// directories, text domains with language fallback and the character-set check, the translation
// instance (line ends, plurals, contexts, language choice) and the string tables.
#include "core/i18n/GNUGetText.h"

#include "core/i18n/GetTextCatalog.h"
#include "core/i18n/ResourceStrings.h"
#include "core/runtime/SysUtils.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <thread>
#include <vector>

using namespace velmora::core;

namespace {

// One catalogue entry of a .po source; Forms holds the plural translations.
struct TPoEntry {
    // A catalogue key in msgid form. Its line feeds are plain LF here, because PoQuote turns them
    // into the escape that msgfmt expects.
    QString Id;
    // Used when Plural is empty. A plural entry leaves it blank and takes its translations from
    // Forms.
    QString Str;
    // An empty context means that no msgctxt line is written at all, so the compiled key is the
    // bare Id without a context prefix.
    QString Context;
    QString Plural;
    // The position in the list is the plural index: Forms.at(0) becomes msgstr[0], Forms.at(1)
    // becomes msgstr[1].
    QStringList Forms;
};

// Turns a text into one quoted .po string. Backslashes must be doubled first: done later, that
// step would also double the backslashes which the quote and line-feed replacements put in.
QString PoQuote(const QString& AText)
{
    QString text = AText;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Builds a whole .po source: first the entry with the empty msgid, whose msgstr holds the header
// fields, then one block for each entry. ACharset changes just the declared charset.
// CompileCatalogue encodes the text as UTF-8 whatever is declared here, so entries used with
// another charset should stay within ASCII.
QString PoText(const QList<TPoEntry>& AEntries, const QString& ACharset = QStringLiteral("UTF-8"),
               const QString& APluralForms = QStringLiteral("nplurals=2; plural=(n != 1);"))
{
    QString po = QStringLiteral("msgid \"\"\nmsgstr \"\"\n");
    po += QStringLiteral("\"Project-Id-Version: Velmora\\n\"\n");
    po += QStringLiteral("\"Last-Translator: Erika Muster <erika@example.org>\\n\"\n");
    po += QStringLiteral("\"MIME-Version: 1.0\\n\"\n");
    po += QStringLiteral("\"Content-Type: text/plain; charset=") + ACharset + QStringLiteral("\\n\"\n");
    po += QStringLiteral("\"Content-Transfer-Encoding: 8bit\\n\"\n");
    po += QStringLiteral("\"Plural-Forms: ") + APluralForms + QStringLiteral("\\n\"\n\n");
    for (const TPoEntry& entry : AEntries) {
        if (!entry.Context.isEmpty())
            po += QStringLiteral("msgctxt ") + PoQuote(entry.Context) + QLatin1Char('\n');
        po += QStringLiteral("msgid ") + PoQuote(entry.Id) + QLatin1Char('\n');
        // A singular entry has one msgstr, a plural entry has msgid_plural and numbered msgstr[i]
        // lines. The same test on Plural decides whether Str or Forms is read.
        if (entry.Plural.isEmpty()) {
            po += QStringLiteral("msgstr ") + PoQuote(entry.Str) + QLatin1Char('\n');
        } else {
            po += QStringLiteral("msgid_plural ") + PoQuote(entry.Plural) + QLatin1Char('\n');
            for (int i = 0; i < entry.Forms.size(); ++i)
                po += QStringLiteral("msgstr[%1] ").arg(i) + PoQuote(entry.Forms.at(i)) + QLatin1Char('\n');
        }
        po += QLatin1Char('\n');
    }
    return po;
}

// Creates the parent folders first, so callers can name a path such as
// locale/de/LC_MESSAGES/default.mo in an empty folder. An existing file is replaced. A failed open
// or a short write gives false.
bool PutFile(const QString& AFileName, const QByteArray& ABytes)
{
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    QFile file(AFileName);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray ReadFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compiles the .po text with msgfmt into AMoFile; the independent answer for the file format.
void CompileCatalogue(const QString& AMoFile, const QString& APoText)
{
    // The source goes beside the target so that PutFile also creates the folder msgfmt writes
    // into. The ASSERT macros return from the enclosing function without a value, which is why
    // this helper has to be void.
    const QString poFile = AMoFile + QStringLiteral(".po");
    ASSERT_TRUE(PutFile(poFile, APoText.toUtf8()));
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), AMoFile, poFile});
    // Also false when the program could not be started, so a machine without msgfmt fails here and
    // not at the exit code.
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0) << msgfmt.readAllStandardError().toStdString();
    QFile::remove(poFile);
}

// Reads one 32-bit little-endian word at a byte offset, whatever the byte order of the host. There
// is no bounds check: AOffset + 4 must not exceed the image size.
quint32 Word(const QByteArray& AImage, qsizetype AOffset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(AImage.constData()) + AOffset);
}

// Reverses the four bytes of one word, for example 1C 00 00 00 becomes 00 00 00 1C. A second call
// on the same offset would turn it back, so each word must be visited once. data() detaches the
// array, which leaves other copies of the image unchanged.
void SwapWord(QByteArray& AImage, qsizetype AOffset)
{
    const quint32 value = Word(AImage, AOffset);
    qToBigEndian<quint32>(value, reinterpret_cast<uchar*>(AImage.data()) + AOffset);
}

// The same catalogue as written on a big-endian machine: the header words, both tables and the
// hash table swapped, the strings unchanged.
QByteArray ToBigEndian(const QByteArray& ALittleEndian)
{
    QByteArray image = ALittleEndian;
    // These header words are taken while the image is still little-endian. Word would return
    // reversed numbers once the last loop has swapped the header.
    const quint32 count = Word(image, 8);
    const quint32 keys = Word(image, 12);
    const quint32 translations = Word(image, 16);
    const quint32 hashSize = Word(image, 20);
    const quint32 hashOffset = Word(image, 24);
    // Each table entry is a pair of length and offset, so a table has count * 2 words. The seven
    // strings of GermanEntries, header included, give 14 words in each table.
    for (qsizetype i = 0; i < count * 2; ++i) {
        SwapWord(image, keys + i * 4);
        SwapWord(image, translations + i * 4);
    }
    for (qsizetype i = 0; i < hashSize; ++i)
        SwapWord(image, hashOffset + i * 4);
    // The header is 28 bytes, seven words. Its first word is the signature, and swapping it is
    // what lets the reader recognise the other byte order.
    for (qsizetype offset = 0; offset < 28; offset += 4)
        SwapWord(image, offset);
    return image;
}

// Stored in the catalogue with a bare LF. The instance tests look it up both in this form and with
// CR LF.
const QString cLineEnds = QStringLiteral("Line one\nLine two");

// Six entries that cover plain text, a non-ASCII translation, a line feed, a context and a plural.
// With the header entry the catalogue has seven strings, and the damage test derives its 7 * 16
// table bytes from that, so adding an entry here means adjusting it there. "Open" exists under the
// context "menu" alone, which the context tests need.
QList<TPoEntry> GermanEntries()
{
    return {
        {QStringLiteral("Cancel"), QStringLiteral("Abbrechen"), {}, {}, {}},
        {QStringLiteral("Loading..."), QStringLiteral("Wird geladen..."), {}, {}, {}},
        {QStringLiteral("Close"), QStringLiteral("Schließen"), {}, {}, {}},
        {cLineEnds, QStringLiteral("Zeile eins\nZeile zwei"), {}, {}, {}},
        {QStringLiteral("Open"), QStringLiteral("Öffnen (Menü)"), QStringLiteral("menu"), {}, {}},
        {QStringLiteral("%d file"), {}, {}, QStringLiteral("%d files"),
         {QStringLiteral("%d Datei"), QStringLiteral("%d Dateien")}},
    };
}

// A captured localisation problem and the thread it was shown on.
struct TProblem {
    QString Caption;
    QString Message;
    // The thread on which the handler ran, which can differ from the thread that met the problem.
    QThread* Thread = nullptr;
};

// Captures the problems reported while it lives.
class TProblemCapture {
public:
    // The handler stores this object's address, so the capture must stay where it is until its
    // destructor has put the previous handler back. Nested captures have to end in reverse order
    // of creation, as local variables do.
    TProblemCapture()
    {
        FPrevious = SetLocalizationProblemHandler([this](const QString& ACaption, const QString& AMessage) {
            Problems.push_back({ACaption, AMessage, QThread::currentThread()});
        });
    }
    ~TProblemCapture() { SetLocalizationProblemHandler(FPrevious); }
    std::vector<TProblem> Problems;

private:
    TLocalizationProblemHandler FPrevious;
};

// Sets or clears an environment variable for one test.
class TScopedEnv {
public:
    // A null AValue removes the variable, while QByteArray("") is empty but not null and takes the
    // qputenv branch. FHad is read in the initialiser list, before the body changes the
    // environment, and it tells a variable that was unset from one that was set to nothing.
    TScopedEnv(const char* AName, const QByteArray& AValue) : FName(AName), FHad(qEnvironmentVariableIsSet(AName))
    {
        FOld = qgetenv(AName);
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    ~TScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // The pointer is kept and not the text, so the name must outlive the object. String literals
    // do.
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// Replaces the user locale for one scope. FOld is initialised with the current locale before the
// constructor body sets the new one. Instances can be nested, each returning to the locale it
// found.
class TRestoredUserLocale {
public:
    explicit TRestoredUserLocale(const QLocale& ALocale) : FOld(UserLocale()) { SetUserLocale(ALocale); }
    ~TRestoredUserLocale() { SetUserLocale(FOld); }

private:
    QLocale FOld;
};

// A folder with a "locale" tree beside a pretend program file, and a locator for it.
class GetTextFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Path(const QString& ARelative) const { return FDir.filePath(ARelative); }
    // The folder does not exist until a catalogue is compiled into it, so a test without Compile
    // runs with no locale folder at all.
    QString LocaleDir() const { return Path(QStringLiteral("locale")); }
    // For "de" and the default domain this is <folder>/locale/de/LC_MESSAGES/default.mo, the
    // layout the domain searches.
    QString Catalogue(const QString& ALang, const QString& ADomain = QStringLiteral("default")) const
    {
        return LocaleDir() + QLatin1Char('/') + ALang + QStringLiteral("/LC_MESSAGES/") + ADomain + QStringLiteral(".mo");
    }
    // Compiling the same language and domain again replaces the earlier file, which some tests use
    // to change a catalogue between two lookups.
    void Compile(const QString& ALang, const QList<TPoEntry>& AEntries, const QString& ADomain = QStringLiteral("default"),
                 const QString& ACharset = QStringLiteral("UTF-8"),
                 const QString& APluralForms = QStringLiteral("nplurals=2; plural=(n != 1);"))
    {
        CompileCatalogue(Catalogue(ALang, ADomain), PoText(AEntries, ACharset, APluralForms));
    }
    // The domains are all made with the fixture's one locator, so FLocator.OpenCatalogueCount()
    // reflects what they hold open together. No catalogue is opened here; that waits for the first
    // lookup.
    std::unique_ptr<TDomain> Domain(const QString& ALang, const QString& AName = QStringLiteral("default"))
    {
        auto domain = std::make_unique<TDomain>(FLocator);
        domain->SetDomainName(AName);
        domain->SetDirectory(LocaleDir());
        domain->SetLanguageCode(ALang);
        return domain;
    }
    // An instance whose default domain reads from this folder.
    std::unique_ptr<TGnuGettextInstance> Instance(const QString& ALang)
    {
        // The program path need not exist. Its folder is what counts, as the locale tree is looked
        // for beside it.
        return std::make_unique<TGnuGettextInstance>(ALang, FLocator, Path(QStringLiteral("velmora")));
    }

    // Declared before FLocator and therefore destroyed after it, so the locator is gone by the
    // time the folder is removed.
    QTemporaryDir FDir;
    TFileLocator FLocator;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The catalogue reader

TEST_F(GetTextFolder, BothByteOrdersTranslateIdentically)
{
    const QString little = Path(QStringLiteral("le.mo"));
    CompileCatalogue(little, PoText(GermanEntries()));
    const QString big = Path(QStringLiteral("be.mo"));
    ASSERT_TRUE(PutFile(big, ToBigEndian(ReadFile(little))));

    // Keys in the form the file stores them. A context is joined to its text by the byte 0x04. A
    // plural key is singular, NUL, plural, and its translation is the forms separated by NUL.
    // These need explicit lengths because a plain literal would end at the NUL: 7 + 1 + 8 = 16 and
    // 8 + 1 + 10 = 19. "Cance" checks that a mere prefix of a stored key is not taken for it.
    struct TCase {
        QByteArray Key;
        QByteArray Expected;
        bool Found;
    } const cases[] = {
        {"Cancel", "Abbrechen", true},
        {"Close", QStringLiteral("Schließen").toUtf8(), true},
        {cLineEnds.toUtf8(), "Zeile eins\nZeile zwei", true},
        {QByteArray("menu\x04Open"), QStringLiteral("Öffnen (Menü)").toUtf8(), true},
        {QByteArray("%d file\0%d files", 16), QByteArray("%d Datei\0%d Dateien", 19), true},
        {"Unknown", "Unknown", false},
        {"Cance", "Cance", false},
    };
    for (const bool mapped : {true, false}) {
        // Offset 0 with size 0 reads the whole file. Both values of the last argument must give
        // the same answers.
        const TMoFile le(little, 0, 0, mapped);
        const TMoFile be(big, 0, 0, mapped);
        EXPECT_FALSE(le.isSwappedArchitecture());
        EXPECT_TRUE(be.isSwappedArchitecture());
        EXPECT_EQ(be.Count(), le.Count());
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Key.toStdString());
            for (const TMoFile* mo : {&le, &be}) {
                // Starts as the opposite of the expected value, so a lookup that leaves the flag
                // untouched fails the next check.
                bool found = !c.Found;
                EXPECT_EQ(mo->gettext(c.Key, found), c.Expected);
                EXPECT_EQ(found, c.Found);
            }
        }
        bool found = false;
        // The header is stored under the empty key, so looking up an empty text returns the header
        // fields.
        EXPECT_TRUE(le.gettext(QByteArray(), found).startsWith("Project-Id-Version: Velmora\n"));
        EXPECT_TRUE(found);
        EXPECT_EQ(be.gettext(QByteArray(), found), le.gettext(QByteArray(), found));
    }
}

TEST_F(GetTextFolder, EveryKeyIsFoundForEveryCatalogueSize)
{
    // msgfmt adds the header entry, so N runs from 1 to 34. Keys are "k10", "k12", ...: the
    // missing ones ("k11", "k0", "k9") fall before, between and after the stored ones.
    for (int keys = 0; keys <= 33; ++keys) {
        SCOPED_TRACE(keys);
        QList<TPoEntry> entries;
        // Starting at 10 and stepping by 2 keeps the numbers at two digits, up to k74 for 33 keys,
        // so byte order equals numeric order. Each odd number is then a gap right after a stored
        // key.
        for (int i = 0; i < keys; ++i)
            entries.append({QStringLiteral("k%1").arg(10 + 2 * i), QStringLiteral("v%1").arg(i), {}, {}, {}});
        const QString file = Path(QStringLiteral("n%1.mo").arg(keys));
        CompileCatalogue(file, PoText(entries));
        const TMoFile mo(file, 0, 0, true);
        // One more than the keys written, for the header entry. With no keys at all the header is
        // the sole string.
        ASSERT_EQ(mo.Count(), static_cast<std::uint32_t>(keys + 1));
        bool found = false;
        mo.gettext(QByteArray(), found);
        EXPECT_TRUE(found);
        for (int i = 0; i < keys; ++i) {
            EXPECT_EQ(mo.gettext(QStringLiteral("k%1").arg(10 + 2 * i).toUtf8(), found), QStringLiteral("v%1").arg(i).toUtf8());
            EXPECT_TRUE(found) << i;
            // Sorts directly behind the stored key of the same round: k11 after k10, and for the
            // last i behind the whole table.
            const QByteArray missing = QStringLiteral("k%1").arg(11 + 2 * i).toUtf8();
            EXPECT_EQ(mo.gettext(missing, found), missing);
            EXPECT_FALSE(found) << i;
        }
        // "a" and "k0" sort before the stored k keys and "zz" after them, so the search has to
        // stop properly at both ends.
        for (const QByteArray& missing : {QByteArray("k0"), QByteArray("a"), QByteArray("zz")}) {
            EXPECT_EQ(mo.gettext(missing, found), missing);
            EXPECT_FALSE(found);
        }
    }
}

TEST_F(GetTextFolder, StartOfTheSearchFollowsTheCount)
{
    // The start index is the largest power of two not above N, and the step is half of it in
    // integer division. Six keys make N = 7, so index 4 and step 2. Seven keys make N = 8, so
    // index 8 and step 4. N = 1 gives index 1 and step 0.
    const struct {
        int Keys; // N is one more (the header)
        std::uint32_t Index;
        std::uint32_t Step;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 2, 1}, {3, 4, 2}, {6, 4, 2}, {7, 8, 4}};
    for (const auto& c : cases) {
        QList<TPoEntry> entries;
        for (int i = 0; i < c.Keys; ++i)
            entries.append({QStringLiteral("k%1").arg(i), QStringLiteral("v"), {}, {}, {}});
        const QString file = Path(QStringLiteral("s%1.mo").arg(c.Keys));
        CompileCatalogue(file, PoText(entries));
        const TMoFile mo(file, 0, 0, true);
        EXPECT_EQ(mo.StartIndex(), c.Index) << c.Keys;
        EXPECT_EQ(mo.StartStep(), c.Step) << c.Keys;
    }
}

// "abcd" agrees with "abc" over the full length of the stored key, and "ab" agrees with both keys
// over its own length. A comparison limited to the shorter length would report a match, so the
// lengths must decide as well.
TEST_F(GetTextFolder, LongerKeyEqualOverAStoredKeyDoesNotMatchIt)
{
    const QString file = Path(QStringLiteral("p.mo"));
    CompileCatalogue(file, PoText({{QStringLiteral("abc"), QStringLiteral("x"), {}, {}, {}},
                                   {QStringLiteral("abd"), QStringLiteral("y"), {}, {}, {}}}));
    const TMoFile mo(file, 0, 0, true);
    bool found = true;
    EXPECT_EQ(mo.gettext("abcd", found), QByteArray("abcd"));
    EXPECT_FALSE(found);
    EXPECT_EQ(mo.gettext("ab", found), QByteArray("ab"));
    EXPECT_FALSE(found);
    EXPECT_EQ(mo.gettext("abd", found), QByteArray("y"));
    EXPECT_TRUE(found);
}

TEST_F(GetTextFolder, UnreadableOrUnrecognisedFilesRaiseTheCatalogueError)
{
    // At 44 bytes this text is longer than the 28-byte header, so it is refused for its content
    // and not for being too short. The empty file covers the other reason and gives the same
    // message.
    const QString notMo = Path(QStringLiteral("text.mo"));
    ASSERT_TRUE(PutFile(notMo, QByteArray("This is a text file and no catalogue at all.")));
    const QString empty = Path(QStringLiteral("empty.mo"));
    ASSERT_TRUE(PutFile(empty, QByteArray()));
    // Not created on purpose. A file that cannot be opened has its own message, distinct from the
    // one for bad content.
    const QString missing = Path(QStringLiteral("missing.mo"));
    const struct {
        QString File;
        QString Message;
    } cases[] = {
        {notMo, QStringLiteral("This file is not a valid GNU gettext mo file: ") + notMo},
        {empty, QStringLiteral("This file is not a valid GNU gettext mo file: ") + empty},
        {missing, QStringLiteral("Cannot open file ") + missing},
    };
    for (const auto& c : cases) {
        for (const bool mapped : {true, false}) {
            try {
                TMoFile mo(c.File, 0, 0, mapped);
                // Reached when the constructor returned normally. ADD_FAILURE does not leave the
                // test, so the remaining cases still run.
                ADD_FAILURE() << "no error for " << c.File.toStdString();
            } catch (const EGGIOError& e) {
                EXPECT_EQ(e.Message(), c.Message);
            }
        }
    }
}

TEST_F(GetTextFolder, HeaderAndTableEntriesOutsideTheFileRaiseTheCatalogueError)
{
    const QString good = Path(QStringLiteral("good.mo"));
    CompileCatalogue(good, PoText(GermanEntries()));
    const QByteArray image = ReadFile(good);
    const quint32 keys = Word(image, 12);
    const quint32 translations = Word(image, 16);
    // Returns a copy of the good image with one little-endian word replaced. The offsets used
    // below are 8 for the string count, 12 for the position of the key table and 16 for that of
    // the translation table.
    auto with = [&image](qsizetype AOffset, quint32 AValue) {
        QByteArray damaged = image;
        qToLittleEndian<quint32>(AValue, reinterpret_cast<uchar*>(damaged.data()) + AOffset);
        return damaged;
    };
    // Table entries are eight bytes, length then offset. The first key is the empty header key, so
    // keys + 8 and keys + 12 are length and offset of the second one, while translations + 4 is
    // the offset of the first translation. The two counts differ in kind: 0x10000000 * 8 still
    // fits in 32 bits and is merely too large, whereas 0xFFFFFFFF * 8 would wrap in 32-bit
    // arithmetic.
    const struct {
        const char* Name;
        QByteArray Image;
    } cases[] = {
        {"truncated inside the header", image.left(17)},
        {"truncated inside the strings", image.left(image.size() - 5)},
        {"count beyond the file", with(8, 0x10000000u)},
        {"count that overflows 32 bits", with(8, 0xFFFFFFFFu)},
        {"key table beyond the file", with(12, static_cast<quint32>(image.size()))},
        {"translation table beyond the file", with(16, 0xFFFFFFF0u)},
        {"key length beyond the file", with(keys + 8, 0xFFFFFFFFu)},
        {"key offset beyond the file", with(keys + 12, static_cast<quint32>(image.size()))},
        {"translation offset beyond the file", with(translations + 4, 0x7FFFFFFFu)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Path(QStringLiteral("damaged.mo"));
        ASSERT_TRUE(PutFile(file, c.Image));
        // The constructor alone has to throw. No lookup is made, so the tables must be checked
        // when the file is opened.
        for (const bool mapped : {true, false})
            EXPECT_THROW(TMoFile(file, 0, 0, mapped), EGGIOError);
    }
}

TEST_F(GetTextFolder, RandomlyDamagedCataloguesNeverReadOutsideTheFile)
{
    // Run under the address sanitizer: any read outside the image fails the test run.
    const QString good = Path(QStringLiteral("good.mo"));
    CompileCatalogue(good, PoText(GermanEntries()));
    const QByteArray image = ReadFile(good);
    const QByteArray bigEndian = ToBigEndian(image);
    // A fixed seed makes the generator yield the same numbers in each run, so a failing round can
    // be repeated.
    std::mt19937 random(20240611u);
    // Besides stored keys the list has the empty header key, "A", which sorts before the other
    // texts, and "zzz", which sorts behind them. The searches thus run towards both ends of the
    // damaged tables.
    const QList<QByteArray> keys = {"Cancel", "Close", "Loading...", "zzz", "", "A", cLineEnds.toUtf8()};
    int rejected = 0;
    for (int round = 0; round < 400; ++round) {
        // Even rounds use the little-endian image and odd rounds the big-endian one. Combined with
        // round % 4, byte flips hit both images, truncation the little-endian one and random words
        // the big-endian one.
        QByteArray damaged = round % 2 == 0 ? image : bigEndian;
        switch (round % 4) {
        case 0:
        case 1: { // flip bytes, mostly in the header and tables
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // 28 header bytes plus seven strings with one 8-byte entry in each of the two
                // tables make 28 + 7 * 16 = 140 bytes. About two flips in three fall in that
                // range, where lengths and offsets are kept; the others may land anywhere in the
                // file.
                const qsizetype limit = random() % 3 == 0 ? damaged.size() : std::min<qsizetype>(damaged.size(), 28 + 7 * 16);
                // The mask is between 1 and 255 and never 0, so each flip really changes its byte.
                damaged[static_cast<qsizetype>(random() % limit)] ^= static_cast<char>(1 + random() % 255);
            }
            break;
        }
        case 2: // truncate
            // The new length is at most size - 1, so at least one byte is lost, and it can be 0.
            damaged.truncate(static_cast<qsizetype>(random() % damaged.size()));
            break;
        default: { // a random word anywhere in the header or the tables
            // A multiple of four from 0 to 136, so the four bytes written end at byte 140 at the
            // latest.
            const qsizetype offset = 4 * static_cast<qsizetype>(random() % ((28 + 7 * 16) / 4));
            qToLittleEndian<quint32>(static_cast<quint32>(random()), reinterpret_cast<uchar*>(damaged.data()) + offset);
            break;
        }
        }
        const QString file = Path(QStringLiteral("fuzz.mo"));
        ASSERT_TRUE(PutFile(file, damaged));
        try {
            // Every third round passes false for the last argument. As 3 and 4 have no common
            // factor, each kind of damage is read in both ways.
            const TMoFile mo(file, 0, 0, round % 3 != 0);
            bool found = false;
            // The results are ignored, since a damaged catalogue may well open and give odd texts.
            // What matters is that a lookup returns or raises EGGIOError.
            for (const QByteArray& key : keys)
                mo.gettext(key, found);
        } catch (const EGGIOError&) {
            ++rejected;
        }
    }
    // Truncation accounts for 100 of the 400 rounds, so a count above 100 needs rejections from
    // flipped bytes or random words too. The check keeps the test from passing when the damage has
    // no effect.
    EXPECT_GT(rejected, 100);
}

TEST_F(GetTextFolder, CatalogueInsideALargerFileIsReadFromItsOffset)
{
    const QString single = Path(QStringLiteral("single.mo"));
    CompileCatalogue(single, PoText(GermanEntries()));
    const QByteArray image = ReadFile(single);
    const QString packed = Path(QStringLiteral("packed.bin"));
    // Filler on both sides shows that the offsets inside the catalogue are taken from its own
    // start at 1000 and not from the start of the file. The 50 bytes behind it make size + 51 the
    // smallest size that runs past the end.
    ASSERT_TRUE(PutFile(packed, QByteArray(1000, 'x') + image + QByteArray(50, 'y')));
    for (const bool mapped : {true, false}) {
        const TMoFile mo(packed, 1000, image.size(), mapped);
        bool found = false;
        EXPECT_EQ(mo.gettext("Cancel", found), QByteArray("Abbrechen"));
    }
    // A size running beyond the file is refused.
    EXPECT_THROW(TMoFile(packed, 1000, image.size() + 51, true), EGGIOError);
    // This start lies behind the end of the file, so there is nothing a size of 0 could cover.
    EXPECT_THROW(TMoFile(packed, 5000, 0, false), EGGIOError);
}

// ---------------------------------------------------------------------------------------------
// The locator

TEST(GetTextLocator, FindSignaturePosFindsTheFirstOccurrenceAcrossChunks)
{
    QByteArray data(250000, 'a');
    const QByteArray signature("SIGNATURE");
    // The nine bytes take positions 99995 to 100003, so a search that looks at each block of
    // 100000 bytes by itself would miss them.
    data.replace(99995, signature.size(), signature); // straddles the first chunk boundary
    data.replace(200000, signature.size(), signature);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sig.bin"));
    ASSERT_TRUE(PutFile(file, data));
    QFile stream(file);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_EQ(TFileLocator::FindSignaturePos(signature, stream), 99995);
    // Position 100000 is inside the first occurrence, so the search must pass over its tail and
    // find the second. The result 200000 also shows that positions count from the start of the
    // file and not from where the search began.
    ASSERT_TRUE(stream.seek(100000));
    EXPECT_EQ(TFileLocator::FindSignaturePos(signature, stream), 200000);
    ASSERT_TRUE(stream.seek(0));
    // 0 is the answer for a signature that does not occur, and for an empty one below. The stream
    // is put back to the start before each search because the search reads from the current
    // position.
    EXPECT_EQ(TFileLocator::FindSignaturePos(QByteArray("absent"), stream), 0);
    ASSERT_TRUE(stream.seek(0));
    EXPECT_EQ(TFileLocator::FindSignaturePos(QByteArray(), stream), 0);
    // DamagedAppendedDirectoryEndsTheScanWithoutHarm uses the length 39 to compute its offsets, so
    // a marker of another length would shift all of them.
    EXPECT_EQ(TFileLocator::StartMarker().size(), 39);
    EXPECT_EQ(TFileLocator::EndMarker().size(), 39);
    EXPECT_NE(TFileLocator::StartMarker(), TFileLocator::EndMarker());
}

TEST_F(GetTextFolder, TwoDomainsShareOneCatalogueUntilBothReleaseIt)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto first = Domain(QStringLiteral("de"));
    auto second = Domain(QStringLiteral("de"));
    EXPECT_EQ(first->gettext("Cancel"), QByteArray("Abbrechen"));
    EXPECT_EQ(second->gettext("Cancel"), QByteArray("Abbrechen"));
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 1);
    first->ReleaseCatalogue();
    // Still open, because the second domain holds the catalogue.
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 1);
    second->ReleaseCatalogue();
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 0);
    // Opened anew: the file is read again and its present content counts.
    Compile(QStringLiteral("de"), {{QStringLiteral("Cancel"), QStringLiteral("Abbruch"), {}, {}, {}}});
    // A released domain stays usable: its next lookup opens the catalogue again.
    EXPECT_EQ(first->gettext("Cancel"), QByteArray("Abbruch"));
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 1);
}

// Shrinking a file under a live memory mapping makes later access to the lost pages fail on common
// systems, so an open catalogue must not depend on the file's present content. "Close" is looked
// up after the cut for the first time, so its answer cannot be a remembered result.
TEST_F(GetTextFolder, CatalogueOverwrittenInPlaceWhileOpenKeepsTranslating)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto domain = Domain(QStringLiteral("de"));
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Abbrechen"));
    QFile file(Catalogue(QStringLiteral("de")));
    // ReadWrite keeps the existing content. The resize below is what empties the file, and it does
    // so in the same file instead of creating a new one.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(0)); // the same file, cut short (as a copy over it does first)
    file.close();
    EXPECT_EQ(domain->gettext("Close"), QStringLiteral("Schließen").toUtf8());
}

// No lookup is made before the threads start, so opening the catalogue is itself part of the race.
TEST_F(GetTextFolder, ThreadsTranslatingAtOnceOpenTheCatalogueOnce)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto domain = Domain(QStringLiteral("de"));
    std::vector<std::thread> threads;
    // The workers just count mismatches, and the check follows after all have been joined. The
    // join is also needed because they hold references to domain and wrong.
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&domain, &wrong] {
            for (int j = 0; j < 200; ++j)
                if (domain->gettext("Cancel") != QByteArray("Abbrechen"))
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 1);
    domain->ReleaseCatalogue(); // one user only: released with it
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 0);
}

namespace {

// Eight bytes with the least significant first, the number format of the appended directory: 24
// becomes 18 00 00 00 00 00 00 00.
QByteArray UInt64LE(quint64 AValue)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint64>(AValue, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// A program file with appended catalogues: ACatalogues maps relative paths to images.
QByteArray ProgramWithCatalogues(const QList<std::pair<QByteArray, QByteArray>>& ACatalogues)
{
    // The block holds the images one after another, then the directory, then the position of the
    // first directory entry in its last eight bytes. An entry consists of the position of the next
    // entry, the position of its data, the size of its data and the path.
    QByteArray block; // positions count from the first byte after the start marker
    QList<std::pair<quint64, quint64>> data;
    for (const auto& [path, image] : ACatalogues) {
        // Taken before the image is appended, so the current block size is where this image
        // starts.
        data.append({static_cast<quint64>(block.size()), static_cast<quint64>(image.size())});
        block += image;
    }
    const quint64 firstEntry = block.size();
    for (int i = 0; i < ACatalogues.size(); ++i) {
        const QByteArray path = "  " + ACatalogues.at(i).first + " "; // blanks are trimmed
        // Three 8-byte numbers and the path lie between this entry and the next. With 1000 bytes
        // already in the block and a padded path of 38 bytes, the next entry is at 1000 + 24 + 38
        // = 1062.
        const quint64 next = block.size() + 24 + path.size();
        block += UInt64LE(next) + UInt64LE(data.at(i).first) + UInt64LE(data.at(i).second) + path;
    }
    // The last entry's next position leads to this zero, which ends the list.
    block += UInt64LE(0);
    block += UInt64LE(firstEntry);
    // The 4096 filler bytes stand for the program itself. They put the start marker away from
    // position 0, the value FindSignaturePos gives for not found.
    return QByteArray(4096, '\x7f') + TFileLocator::StartMarker() + block + TFileLocator::EndMarker();
}

} // namespace

TEST_F(GetTextFolder, AppendedCataloguesAreFoundAndListedWithAnUpperCaseRegion)
{
    const QString image = Path(QStringLiteral("img.mo"));
    CompileCatalogue(image, PoText(GermanEntries()));
    const QString program = Path(QStringLiteral("velmora"));
    // The Polish catalogue belongs to the domain "other", so "pl" must be missing from the
    // languages of the default domain below.
    ASSERT_TRUE(PutFile(program, ProgramWithCatalogues({{"locale/de_DE/LC_MESSAGES/default.mo", ReadFile(image)},
                                                        {"locale/pl/LC_MESSAGES/other.mo", ReadFile(image)}})));
    Compile(QStringLiteral("fr_FR"), {{QStringLiteral("Cancel"), QStringLiteral("Annuler"), {}, {}, {}}});
    FLocator.Analyze(program);
    EXPECT_EQ(FLocator.BaseDirectory(), QDir(FDir.path()).absolutePath() + QLatin1Char('/'));
    // Accepted as a full path under the base directory and, in the next check, as a relative path
    // in other letter case.
    EXPECT_TRUE(FLocator.FileExists(Catalogue(QStringLiteral("de_DE"))));
    EXPECT_TRUE(FLocator.FileExists(QStringLiteral("LOCALE/DE_DE/LC_MESSAGES/DEFAULT.MO")));
    // This catalogue lies on disk but was not appended, and FileExists answers for appended files.
    EXPECT_FALSE(FLocator.FileExists(Catalogue(QStringLiteral("fr_FR"))));

    // The fallback shortens de_AT to de. It does not try the sister region de_DE, which is
    // present.
    auto german = Domain(QStringLiteral("de_AT")); // neither de_AT nor its fallback de is there
    EXPECT_EQ(german->gettext("Cancel"), QByteArray("Cancel"));
    auto germany = Domain(QStringLiteral("de_DE"));
    EXPECT_EQ(germany->gettext("Cancel"), QByteArray("Abbrechen"));

    QStringList languages;
    germany->GetListOfLanguages(languages);
    // The two sources are merged, the folder's languages first. The folder fr_FR is listed in
    // lower case, while the appended catalogue keeps its region in capitals.
    EXPECT_EQ(languages, QStringList({QStringLiteral("fr_fr"), QStringLiteral("de_DE")}));
}

TEST_F(GetTextFolder, DamagedAppendedDirectoryEndsTheScanWithoutHarm)
{
    const QString image = Path(QStringLiteral("img.mo"));
    CompileCatalogue(image, PoText(GermanEntries()));
    const QByteArray good = ProgramWithCatalogues({{"locale/de/LC_MESSAGES/default.mo", ReadFile(image)},
                                                   {"locale/fr/LC_MESSAGES/default.mo", ReadFile(image)}});
    // File offset of the first byte after the start marker, to which all positions in the block
    // are relative.
    const qsizetype base = 4096 + 39;
    // File offset of the end marker. The eight bytes before it hold the position of the first
    // entry.
    const qsizetype end = good.size() - 39;
    const quint64 firstEntry = qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(good.constData()) + end - 8);
    // The first word of an entry is the position of the next one. Read from the first entry and
    // moved by base, it gives the second entry's file offset.
    const qsizetype secondEntry = base + static_cast<qsizetype>(
        qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(good.constData()) + base + firstEntry));
    // Replaces eight bytes in place, so the program keeps its length and all other positions stay
    // valid.
    auto with = [&good](qsizetype AOffset, quint64 AValue) {
        QByteArray damaged = good;
        damaged.replace(AOffset, 8, UInt64LE(AValue));
        return damaged;
    };
    const struct {
        const char* Name;
        QByteArray Program;
        // Number of entries that survive. An entry counts when its next position leads forward and
        // its data lies within the file. A bad one is dropped and ends the scan, but the entries
        // before it remain, so damage to the second entry leaves 1.
        int Entries;
    } cases[] = {
        {"intact", good, 2},
        {"second entry points back to the first", with(secondEntry, firstEntry), 1},
        {"second entry points to itself", with(secondEntry, static_cast<quint64>(secondEntry - base)), 1},
        {"first entry beyond the block", with(end - 8, 0xFFFFFFFFFFFFull), 0},
        {"catalogue data beyond the file", with(secondEntry + 8, 0x7FFFFFFFFFFFFFFFull), 1},
        {"catalogue size beyond the file", with(secondEntry + 16, 0xFFFFFFFFFFFFFFFFull), 1},
        {"end marker missing", good.left(end), 0},
        {"block cut short", good.left(base + 10) + TFileLocator::EndMarker(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString program = Path(QStringLiteral("prog"));
        ASSERT_TRUE(PutFile(program, c.Program));
        // A new locator for each case, so the entries found in one program cannot be counted for
        // the next.
        TFileLocator locator;
        locator.Analyze(program);
        EXPECT_EQ(locator.EmbeddedFileNames().size(), c.Entries);
    }
}

// ---------------------------------------------------------------------------------------------
// Text domains

TEST_F(GetTextFolder, RegionalLanguageFallsBackToItsTwoLetterFolder)
{
    Compile(QStringLiteral("de"), GermanEntries());
    TProblemCapture problems;
    auto austrian = Domain(QStringLiteral("de_AT"));
    EXPECT_EQ(austrian->gettext("Cancel"), QByteArray("Abbrechen"));
    // "C" has no catalogue, which is an ordinary state: the text passes through, nothing is opened
    // and no problem is reported.
    auto plain = Domain(QStringLiteral("C"));
    EXPECT_EQ(plain->gettext("Cancel"), QByteArray("Cancel"));
    EXPECT_FALSE(plain->IsCatalogueOpen());
    EXPECT_TRUE(problems.Problems.empty());
}

TEST_F(GetTextFolder, FailedSearchIsNotRepeatedUntilTheLanguageChanges)
{
    auto domain = Domain(QStringLiteral("de"));
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
    Compile(QStringLiteral("de"), GermanEntries());
    // The catalogue exists by now, but the domain remembers that its search failed and does not
    // look again.
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
    // The code is the same as before. Setting it must still clear the remembered failure, so the
    // setter cannot skip equal values.
    domain->SetLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Abbrechen"));
}

TEST_F(GetTextFolder, CatalogueWithoutUtf8DisablesItsDomainOnce)
{
    Compile(QStringLiteral("de"), {{QStringLiteral("Cancel"), QStringLiteral("Abbrechen"), {}, {}, {}}},
            QStringLiteral("default"), QStringLiteral("ISO-8859-1"));
    Compile(QStringLiteral("fr"), {{QStringLiteral("Cancel"), QStringLiteral("Annuler"), {}, {}, {}}});
    TProblemCapture problems;
    auto domain = Domain(QStringLiteral("de"));
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
    // The second lookup is there to show that the problem is reported once and not for each text.
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
    EXPECT_FALSE(domain->Enabled());
    // Disabling belongs to the domain and not to the language, so it outlasts the change to a
    // catalogue that declares UTF-8.
    domain->SetLanguageCode(QStringLiteral("fr")); // a valid catalogue: still untranslated
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
    ASSERT_EQ(problems.Problems.size(), 1u);
    EXPECT_EQ(problems.Problems[0].Caption, QStringLiteral("Localization problem"));
    EXPECT_EQ(problems.Problems[0].Message,
              QStringLiteral("The translation for the language code de (in ") + Catalogue(QStringLiteral("de")) +
                  QStringLiteral(") does not have charset=utf-8 in its Content-Type. Translations are turned off."));
    // The rejected catalogue is also given back to the locator and does not stay open for a
    // disabled domain.
    EXPECT_EQ(FLocator.OpenCatalogueCount(), 0);
}

TEST_F(GetTextFolder, ProblemRaisedOnAWorkerIsShownOnTheApplicationThread)
{
    Compile(QStringLiteral("de"), {{QStringLiteral("Cancel"), QStringLiteral("Abbrechen"), {}, {}, {}}},
            QStringLiteral("default"), QStringLiteral("ISO-8859-1"));
    TProblemCapture problems;
    auto domain = Domain(QStringLiteral("de"));
    std::thread worker([&domain] { domain->gettext("Cancel"); });
    // The join returns although the application thread is blocked in it and handles no events. A
    // worker that waited for the message to be shown would hang here.
    worker.join();
    EXPECT_TRUE(problems.Problems.empty()); // the worker did not wait for the box
    // Delivers the report queued for the application thread. The capture must still be alive at
    // this point to receive it.
    QCoreApplication::processEvents();
    ASSERT_EQ(problems.Problems.size(), 1u);
    EXPECT_EQ(problems.Problems[0].Thread, QCoreApplication::instance()->thread());
}

TEST_F(GetTextFolder, DamagedCatalogueRaisesOnceThenPassesTextsUntranslated)
{
    Compile(QStringLiteral("de"), GermanEntries());
    QByteArray image = ReadFile(Catalogue(QStringLiteral("de")));
    ASSERT_TRUE(PutFile(Catalogue(QStringLiteral("de")), image.left(image.size() / 2)));
    auto domain = Domain(QStringLiteral("de"));
    try {
        // At the level of the domain the error reaches the caller as an exception. Translate,
        // tested further down, catches it and reports it through the problem handler instead.
        domain->gettext("Cancel");
        ADD_FAILURE() << "no catalogue error";
    } catch (const EGGIOError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("This file is not a valid GNU gettext mo file: ") + Catalogue(QStringLiteral("de")));
    }
    // After the failure the domain no longer tries the file, so this lookup returns its text
    // instead of raising again.
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
}

TEST_F(GetTextFolder, HeaderValuesAreFoundByCaseInsensitiveName)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto domain = Domain(QStringLiteral("de"));
    EXPECT_EQ(domain->GetTranslationProperty(QStringLiteral("last-translator")),
              QStringLiteral("Erika Muster <erika@example.org>"));
    EXPECT_EQ(domain->GetTranslationProperty(QStringLiteral("Plural-Forms")),
              QStringLiteral("nplurals=2; plural=(n != 1);"));
    // A field missing from the header gives an empty string, and so does a language without any
    // catalogue below.
    EXPECT_EQ(domain->GetTranslationProperty(QStringLiteral("Language-Team")), QString());
    auto none = Domain(QStringLiteral("sv"));
    EXPECT_EQ(none->GetTranslationProperty(QStringLiteral("Last-Translator")), QString());
}

TEST_F(GetTextFolder, ExplicitFileReplacesTheFolderSearch)
{
    const QString file = Path(QStringLiteral("elsewhere/any.mo"));
    CompileCatalogue(file, PoText(GermanEntries()));
    // There is no folder for this language, so a translation can come from the explicit file
    // alone.
    auto domain = Domain(QStringLiteral("xx"));
    domain->SetFilename(file);
    // File and directory exclude each other: setting the file clears the directory, and
    // SetDirectory further down drops the file again.
    EXPECT_EQ(domain->Directory(), QString());
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Abbrechen"));
    domain->SetDirectory(LocaleDir()); // back to the folder: nothing for "xx"
    // The directory is stored with a closing slash that the caller did not supply.
    EXPECT_EQ(domain->Directory(), LocaleDir() + QLatin1Char('/'));
    EXPECT_EQ(domain->gettext("Cancel"), QByteArray("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// The translation instance

TEST_F(GetTextFolder, UntranslatedTextsComeBackWithCarriageReturnLineFeeds)
{
    auto instance = Instance(QStringLiteral("de")); // no locale folder at all
    // The results follow from dropping each CR and then writing each LF as CR LF. "a\r\nb\n"
    // becomes "a\nb\n" and then "a\r\nb\r\n", so existing pairs are not doubled, while a lone CR
    // as in "a\rb" vanishes.
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\r\nb\n"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("a\rb"), QStringLiteral("ab")},
        {QStringLiteral("\n\n"), QStringLiteral("\r\n\r\n")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(instance->gettext(c.In), c.Out) << c.In.toStdString();
}

TEST_F(GetTextFolder, TranslationsComeBackWithCarriageReturnLineFeedsFromEitherByteOrder)
{
    Compile(QStringLiteral("de"), GermanEntries());
    const QString le = Catalogue(QStringLiteral("de"));
    const QString be = Catalogue(QStringLiteral("de_CH"));
    // de_CH gets a catalogue of its own, so it is found directly and does not fall back to the
    // little-endian one under de.
    ASSERT_TRUE(PutFile(be, ToBigEndian(ReadFile(le))));
    for (const QString& lang : {QStringLiteral("de"), QStringLiteral("de_CH")}) {
        SCOPED_TRACE(lang.toStdString());
        auto instance = Instance(lang);
        // The key is stored with a bare LF, so the CR has to be removed from the text before the
        // lookup, and it is put back into the translation.
        EXPECT_EQ(instance->gettext(QStringLiteral("Line one\r\nLine two")), QStringLiteral("Zeile eins\r\nZeile zwei"));
        EXPECT_EQ(instance->gettext(cLineEnds), QStringLiteral("Zeile eins\r\nZeile zwei"));
        EXPECT_EQ(instance->gettext(QStringLiteral("Close")), QStringLiteral("Schließen"));
        EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), 3), QStringLiteral("%d Dateien"));
        EXPECT_EQ(instance->pgettext(QStringLiteral("menu"), QStringLiteral("Open")), QStringLiteral("Öffnen (Menü)"));
    }
}

TEST_F(GetTextFolder, ContextLookupsWithoutTranslationGiveTheBareText)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto instance = Instance(QStringLiteral("de"));
    // The lookup uses context and text joined into one key. When that fails, the text must come
    // back without the context part.
    EXPECT_EQ(instance->pgettext(QStringLiteral("toolbar"), QStringLiteral("Open")), QStringLiteral("Open"));
    EXPECT_EQ(instance->pdgettext(QStringLiteral("default"), QStringLiteral("menu"), QStringLiteral("Open")),
              QStringLiteral("Öffnen (Menü)"));
    // With no entry for the context the choice between the two given texts follows the English
    // rule, 1 for the singular and 4 for the plural.
    EXPECT_EQ(instance->pngettext(QStringLiteral("x"), QStringLiteral("one"), QStringLiteral("many"), 1), QStringLiteral("one"));
    EXPECT_EQ(instance->pngettext(QStringLiteral("x"), QStringLiteral("one"), QStringLiteral("many"), 4), QStringLiteral("many"));
    EXPECT_EQ(instance->pdngettext(QStringLiteral("default"), QStringLiteral("x"), QStringLiteral("one"),
                                   QStringLiteral("many"), 1),
              QStringLiteral("one"));
}

TEST_F(GetTextFolder, UntranslatedPluralsTakeTheEnglishRule)
{
    // There is no catalogue for Polish here, so the given texts are English and the Polish rule
    // must not be applied to them. -1 counts as singular like 1, and 0 as plural.
    auto instance = Instance(QStringLiteral("pl"));
    const struct {
        int Number;
        const char* Expected;
    } cases[] = {{1, "file"}, {-1, "file"}, {0, "files"}, {2, "files"}, {5, "files"}};
    for (const auto& c : cases)
        EXPECT_EQ(instance->ngettext(QStringLiteral("file"), QStringLiteral("files"), c.Number),
                  QString::fromLatin1(c.Expected))
            << c.Number;
}

TEST_F(GetTextFolder, PolishCatalogueGivesThePolishForms)
{
    Compile(QStringLiteral("pl"),
            {{QStringLiteral("%d file"), {}, {}, QStringLiteral("%d files"),
              {QStringLiteral("%d plik"), QStringLiteral("%d pliki"), QStringLiteral("%d plików")}}},
            QStringLiteral("default"), QStringLiteral("UTF-8"),
            QStringLiteral("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"));
    // pl_PL has no folder and reads the catalogue of pl.
    auto instance = Instance(QStringLiteral("pl_PL"));
    const QStringList forms = {QStringLiteral("%d plik"), QStringLiteral("%d pliki"), QStringLiteral("%d plików")};
    // 22 ends in 2 and 22 % 100 is at least 20, which gives form 1. 112 ends in 2 as well, but 112
    // % 100 = 12 is neither below 10 nor at least 20, which gives form 2.
    const struct {
        int Number;
        int Form;
    } cases[] = {{1, 0}, {2, 1}, {5, 2}, {22, 1}, {112, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), c.Number), forms.at(c.Form))
            << c.Number;
}

TEST_F(GetTextFolder, PluralEntryWithFewerFormsThanTheRuleGivesTheLastForm)
{
    Compile(QStringLiteral("pl"), GermanEntries()); // two forms, while Polish asks for a third
    auto instance = Instance(QStringLiteral("pl"));
    // The Polish rule gives index 2 for the number 5, while the entry has just the forms 0 and 1.
    // The index is limited to the last form instead of reading past the list.
    EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), 5), QStringLiteral("%d Dateien"));
    EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), 1), QStringLiteral("%d Datei"));
}

TEST(GetTextPluralRules, FormIndexesOfTheLanguages)
{
    // The form indexes the gettext manual's Plural-Forms expressions give for these languages.
    const struct {
        const char* Language;
        std::vector<std::pair<int, int>> Cases; // number, form
    } rules[] = {
        {"en", {{0, 1}, {1, 0}, {2, 1}, {-1, 0}}},
        {"de_AT", {{1, 0}, {11, 1}}},
        {"xx", {{1, 0}, {3, 1}}},
        {"ja", {{1, 0}, {2, 0}, {100, 0}}},
        {"tr", {{1, 0}, {7, 0}}},
        {"fr", {{0, 0}, {1, 0}, {2, 1}}},
        {"pt_BR", {{0, 0}, {1, 0}, {2, 1}}},
        {"pt_PT", {{0, 1}, {1, 0}}},
        {"lv", {{0, 2}, {1, 0}, {11, 1}, {21, 0}, {2, 1}}},
        {"ga", {{1, 0}, {2, 1}, {3, 2}, {0, 2}}},
        {"lt", {{1, 0}, {11, 2}, {21, 0}, {2, 1}, {12, 2}, {22, 1}, {10, 2}}},
        {"ru", {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {25, 2}}},
        {"uk", {{101, 0}, {111, 2}}},
        {"cs", {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {22, 2}}},
        {"sk", {{3, 1}, {0, 2}}},
        {"pl", {{1, 0}, {2, 1}, {5, 2}, {12, 2}, {22, 1}, {112, 2}, {21, 2}}},
        {"sl", {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {101, 0}, {102, 1}, {111, 3}}},
        {"pl", {{INT_MIN, 2}, {INT_MAX, 2}}},
    };
    for (const auto& rule : rules) {
        // A region is dropped where it makes no difference, so de_AT counts like de, but pt_BR and
        // pt_PT disagree on 0. The unknown code xx follows the English rule. INT_MIN is included
        // because its absolute value does not fit in an int: 2147483648 ends in 8 and so takes
        // Polish form 2, as does INT_MAX, which ends in 7.
        const TGetPluralForm form = GetPluralFormFunction(QString::fromLatin1(rule.Language));
        for (const auto& [number, expected] : rule.Cases)
            EXPECT_EQ(form(number), expected) << rule.Language << " " << number;
    }
}

TEST_F(GetTextFolder, EmptyTextFindsTheHeaderUnlessEmptyToEmpty)
{
    Compile(QStringLiteral("de"), GermanEntries());
    auto instance = Instance(QStringLiteral("de"));
    // The empty text is the key of the header entry, so the raw header fields come back, with
    // their line ends converted like those of other translations.
    EXPECT_TRUE(instance->gettext(QString()).startsWith(QStringLiteral("Project-Id-Version: Velmora\r\n")));
    EXPECT_EQ(instance->GetTranslatorNameAndEmail(), QStringLiteral("Erika Muster <erika@example.org>"));
    // Makes an empty text return empty, for callers that pass texts which may be blank.
    instance->SetEmptyToEmpty(true);
    EXPECT_EQ(instance->gettext(QString()), QString());
    instance->SetEnabled(false);
    EXPECT_EQ(instance->gettext(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

TEST_F(GetTextFolder, SearchAllDomainsLooksFurtherOnlyForUntranslatedTexts)
{
    // "Cancel" is in both domains with different translations, so the result shows which domain
    // answered. "Retry" and the plural are in "extra" alone.
    Compile(QStringLiteral("de"), {{QStringLiteral("Cancel"), QStringLiteral("Abbrechen"), {}, {}, {}}});
    Compile(QStringLiteral("de"),
            {{QStringLiteral("Cancel"), QStringLiteral("Abbruch"), {}, {}, {}},
             {QStringLiteral("Retry"), QStringLiteral("Wiederholen"), {}, {}, {}},
             {QStringLiteral("%d file"), {}, {}, QStringLiteral("%d files"),
              {QStringLiteral("%d Datei"), QStringLiteral("%d Dateien")}}},
            QStringLiteral("extra"));
    auto instance = Instance(QStringLiteral("de"));
    // The result is not needed. The call makes the domain known to the instance, so that the
    // search over all domains can reach it.
    instance->GetDomain(QStringLiteral("extra"));
    EXPECT_EQ(instance->gettext(QStringLiteral("Retry")), QStringLiteral("Retry"));
    EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), 2), QStringLiteral("%d files"));
    instance->SetSearchAllDomains(true);
    EXPECT_EQ(instance->gettext(QStringLiteral("Retry")), QStringLiteral("Wiederholen"));
    // The current domain has this text, so its own translation wins over the one in "extra".
    EXPECT_EQ(instance->gettext(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    EXPECT_EQ(instance->ngettext(QStringLiteral("%d file"), QStringLiteral("%d files"), 2), QStringLiteral("%d Dateien"));
    // A domain can be named directly whatever its letter case, and its own translation is then
    // given even though the default domain has one.
    EXPECT_EQ(instance->dgettext(QStringLiteral("EXTRA"), QStringLiteral("Cancel")), QStringLiteral("Abbruch"));
}

TEST_F(GetTextFolder, LanguageComesFromTheNameThenLangThenTheSystem)
{
    // Fixes the system language for the test, so the results do not depend on the machine. The
    // LANG cases below override or clear the variable for the same reason.
    TRestoredUserLocale locale(QLocale(QLocale::German, QLocale::Austria));
    {
        TScopedEnv lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(Instance(QString())->GetCurrentLanguage(), QStringLiteral("de_DE"));
        // A language passed by name takes precedence over LANG and is kept as given, while the
        // value from LANG loses its ".UTF-8" suffix.
        EXPECT_EQ(Instance(QStringLiteral("fr_FR.UTF-8"))->GetCurrentLanguage(), QStringLiteral("fr_FR.UTF-8"));
    }
    {
        // A LANG that is set but empty is treated like a missing one, and the system locale
        // decides.
        TScopedEnv lang("LANG", QByteArray(""));
        auto instance = Instance(QString());
        EXPECT_EQ(instance->GetCurrentLanguage(), QStringLiteral("de_AT"));
        EXPECT_EQ(instance->GetCurrentLanguageCode(), QStringLiteral("de"));
    }
    TScopedEnv lang("LANG", QByteArray());
    {
        TRestoredUserLocale norwegian(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
        EXPECT_EQ(Instance(QString())->GetCurrentLanguage(), QStringLiteral("nb_NO"));
    }
    {
        TRestoredUserLocale plain(QLocale::c());
        EXPECT_EQ(SystemLanguageCode(), QStringLiteral("C"));
    }
}

TEST(GetTextLanguage, FallbackTableOfLocaleIdentifiers)
{
    // The identifiers are turned into codes by a fixed table. 1041 is not matched there and gives
    // "C", the code for no translation.
    const struct {
        std::uint32_t Identifier;
        const char* Code;
    } cases[] = {{1031, "de_DE"}, {1042, "ko_KR"}, {3082, "es_ES"}, {1044, "nb_NO"}, {4103, "de_LU"}, {1041, "C"}};
    for (const auto& c : cases)
        EXPECT_EQ(LocaleIdentifierToLanguageCode(c.Identifier), QString::fromLatin1(c.Code)) << c.Identifier;
}

TEST_F(GetTextFolder, ListenersHearEveryLanguageChange)
{
    struct TListener : IGnuGettextInstanceWhenNewLanguageListener {
        QStringList Heard;
        void WhenNewLanguage(const QString& ALanguageID) override { Heard.append(ALanguageID); }
    };
    // The test keeps its own shared pointer, so the listener is still alive for the final check
    // after it has been unregistered.
    auto listener = std::make_shared<TListener>();
    auto instance = Instance(QStringLiteral("de"));
    instance->RegisterWhenNewLanguageListener(listener);
    instance->UseLanguage(QStringLiteral("fr_FR"));
    instance->UnregisterWhenNewLanguageListener(listener.get());
    instance->UseLanguage(QStringLiteral("it"));
    // "de" was chosen before the listener was registered and "it" after it was removed, so one
    // change is heard.
    EXPECT_EQ(listener->Heard, QStringList{QStringLiteral("fr_FR")});
}

// ---------------------------------------------------------------------------------------------
// The global localisation and the string tables

namespace {

// The localisation started for a pretend program file in a temporary folder, restarted for the
// test executable afterwards.
class GetTextGlobal : public GetTextFolder {
protected:
    // The temporary folder is checked first because the program path lies in it. The running
    // localisation has to be shut down before it can be started for another program. The language
    // is then set explicitly so that LANG and the system locale have no influence.
    void SetUp() override
    {
        GetTextFolder::SetUp();
        ShutdownGnuGettext();
        StartGnuGettext(Path(QStringLiteral("velmora")));
        DefaultInstance().UseLanguage(QStringLiteral("de"));
    }
    // Gives later tests the localisation of the test executable again. One test shuts the
    // localisation down itself, so ShutdownGnuGettext must accept being called a second time.
    void TearDown() override
    {
        ShutdownGnuGettext();
        StartGnuGettext();
    }
};

} // namespace

TEST_F(GetTextGlobal, TranslateUsesTheLocaleFolderBesideTheProgram)
{
    // Written after the localisation was started. This works because the catalogue is searched for
    // at the first lookup and not at the start.
    Compile(QStringLiteral("de"), GermanEntries());
    EXPECT_EQ(DefaultInstance().DefaultDomainDirectory(), QDir(FDir.path()).absolutePath() + QStringLiteral("/locale"));
    EXPECT_EQ(Translate(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    EXPECT_EQ(TranslateInDomain(QStringLiteral("default"), QStringLiteral("Loading...")), QStringLiteral("Wird geladen..."));
    QStringList languages;
    DefaultInstance().GetListOfLanguages(QStringLiteral("default"), languages);
    EXPECT_EQ(languages, QStringList{QStringLiteral("de")});
}

TEST_F(GetTextGlobal, DamagedCatalogueIsReportedAndTranslateGoesOn)
{
    Compile(QStringLiteral("de"), GermanEntries());
    QByteArray image = ReadFile(Catalogue(QStringLiteral("de")));
    // N occupies bytes 8 to 11, lowest byte first. Setting byte 9 to 0x7f turns 7 into 0x7f07 =
    // 32519 strings, whose tables would need 260152 bytes each.
    image[9] = '\x7f'; // N far beyond the file
    ASSERT_TRUE(PutFile(Catalogue(QStringLiteral("de")), image));
    TProblemCapture problems;
    // The error is caught, and the untranslated text still has its line end converted as usual.
    EXPECT_EQ(Translate(QStringLiteral("Cancel\n")), QStringLiteral("Cancel\r\n"));
    EXPECT_EQ(Translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    // Two lookups lead to a single report, as the domain does not open the damaged file again.
    ASSERT_EQ(problems.Problems.size(), 1u);
    EXPECT_EQ(problems.Problems[0].Caption, QStringLiteral("Localization problem"));
    EXPECT_TRUE(problems.Problems[0].Message.startsWith(QStringLiteral("This file is not a valid GNU gettext mo file: ")));
}

TEST_F(GetTextGlobal, ResourceStringsAreTranslatedWhole)
{
    // 1514 characters, to show that neither loading nor translating cuts a text at some fixed
    // length.
    const QString longText = QStringLiteral("Long text ") + QString(1500, QLatin1Char('e')) + QStringLiteral(" end");
    const QString longGerman = QStringLiteral("Langer Text ") + QString(1500, QLatin1Char('d')) + QStringLiteral(" Ende");
    Compile(QStringLiteral("de"), {{QStringLiteral("Invalid date"), QStringLiteral("Ungültiges Datum"), {}, {}, {}},
                                   {longText, longGerman, {}, {}, {}},
                                   {QStringLiteral("Value %d of %s"), QStringLiteral("Wert %d von %s"), {}, {}, {}},
                                   {QStringLiteral("Module text"), QStringLiteral("Modultext"), {}, {}, {}}});
    TStringTable& table = MainStringTable();
    table.SetString(40001, QStringLiteral("Invalid date"));
    table.SetString(40002, longText);
    table.SetString(40003, QStringLiteral("Value %d of %s"));
    // The table picks the identifier itself. The returned record is what the text is loaded by
    // later.
    const TResStringRec added = table.AddString(QStringLiteral("Untranslated"));
    TStringTable module(QStringLiteral("module"));
    module.SetString(50004, QStringLiteral("Module text"));
    // The same identifier as in the main table. LoadStr(40001) must still give the main table's
    // text, so the main table is asked before registered ones.
    module.SetString(40001, QStringLiteral("Shadowed"));
    RegisterStringTable(module);

    // A null table stands for the main table.
    EXPECT_EQ(LoadResString({nullptr, 40001}), QStringLiteral("Ungültiges Datum"));
    EXPECT_EQ(LoadResString({&table, 40002}), longGerman);
    EXPECT_EQ(LoadResString(added), QStringLiteral("Untranslated"));
    // One above the largest 16-bit number, 65535, and no valid identifier. The answer is the text
    // "ERROR", whereas LoadStr gives an empty string for an identifier it does not find.
    EXPECT_EQ(LoadResString({&table, 65536}), QStringLiteral("ERROR"));
    EXPECT_EQ(LoadResStringUntranslated({&module, 50004}), QStringLiteral("Module text"));
    EXPECT_EQ(LoadStr(40001), QStringLiteral("Ungültiges Datum"));
    EXPECT_EQ(LoadStr(50004), QStringLiteral("Modultext"));
    EXPECT_EQ(LoadStr(40999), QString());
    // The format is translated first and the arguments are inserted afterwards. In the other order
    // "Value 7 of neun" would be looked up, which no catalogue contains.
    EXPECT_EQ(FmtLoadStr(40003, {7, QStringLiteral("neun")}), QStringLiteral("Wert 7 von neun"));
    EXPECT_EQ(DefaultInstance().LoadResString({nullptr, 40002}), longGerman);
    // There is a translation without context, but a lookup under "ctx" must not use it and returns
    // the original text.
    EXPECT_EQ(DefaultInstance().PLoadResString(QStringLiteral("ctx"), {nullptr, 40001}), QStringLiteral("Invalid date"));
    // The table is a local variable, so it has to be unregistered before the test ends. Otherwise
    // later searches would reach a destroyed object.
    UnregisterStringTable(module);
    EXPECT_EQ(LoadStr(50004), QString());
}

TEST_F(GetTextGlobal, ResourceTextsTryTheResourceDomainsInOrder)
{
    // "Division by zero" is in both domains with different wording, which shows the order of the
    // search. "Integer overflow" is in "runtime" alone and is found once that domain has been
    // added.
    Compile(QStringLiteral("de"), {{QStringLiteral("Division by zero"), QStringLiteral("Division durch Null"), {}, {}, {}}});
    Compile(QStringLiteral("de"),
            {{QStringLiteral("Division by zero"), QStringLiteral("Teilung durch null"), {}, {}, {}},
             {QStringLiteral("Integer overflow"), QStringLiteral("Ganzzahlüberlauf"), {}, {}, {}}},
            QStringLiteral("runtime"));
    EXPECT_EQ(TranslateResourceText(QStringLiteral("Integer overflow")), QStringLiteral("Integer overflow"));
    AddDomainForResourceString(QStringLiteral("runtime"));
    EXPECT_EQ(TranslateResourceText(QStringLiteral("Integer overflow")), QStringLiteral("Ganzzahlüberlauf"));
    EXPECT_EQ(TranslateResourceText(QStringLiteral("Division by zero")), QStringLiteral("Division durch Null"));
    // An empty resource text stays empty and does not return the catalogue header, unlike a plain
    // gettext lookup.
    EXPECT_EQ(TranslateResourceText(QString()), QString());
    // Component texts: the current domain first, then the component domains.
    EXPECT_EQ(TranslateComponentText(QStringLiteral("Integer overflow")), QStringLiteral("Integer overflow"));
    // Resource strings and components have separate domain lists, so adding "runtime" for resource
    // strings above had no effect on component texts.
    AddDomainForComponent(QStringLiteral("runtime"));
    EXPECT_EQ(TranslateComponentText(QStringLiteral("Integer overflow")), QStringLiteral("Ganzzahlüberlauf"));
    // After the shutdown the translating functions must still be callable: they return the given
    // text, and Translate still converts line ends. Asking for the default instance itself raises
    // an error.
    ShutdownGnuGettext();
    EXPECT_EQ(TranslateResourceText(QStringLiteral("Integer overflow")), QStringLiteral("Integer overflow"));
    EXPECT_EQ(TranslateComponentText(QStringLiteral("Integer overflow")), QStringLiteral("Integer overflow"));
    EXPECT_EQ(Translate(QStringLiteral("a\nb")), QStringLiteral("a\r\nb"));
    EXPECT_THROW(DefaultInstance(), EAssertionFailed);
}

TEST(GetTextShippedCatalogue, GermanCatalogueOfTheProgramCompilesAndTranslates)
{
    // The path is joined at compile time, so the macro has to be a string literal.
    const QString source = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/locale/de/default.po"));
    ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
    QTemporaryDir dir;
    const QString mo = dir.filePath(QStringLiteral("locale/de/LC_MESSAGES/default.mo"));
    // msgfmt does not create folders, so the target folder must exist before it runs.
    QDir().mkpath(QFileInfo(mo).absolutePath());
    QProcess msgfmt;
    // With --check msgfmt also examines the header and the format strings, so a translation whose
    // placeholders do not match its source text fails the test.
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("--check"), QStringLiteral("-o"), mo, source});
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0) << msgfmt.readAllStandardError().toStdString();
    TFileLocator locator;
    // Only "de" is compiled, so de_DE also exercises the fallback to the two-letter folder.
    TGnuGettextInstance instance(QStringLiteral("de_DE"), locator, dir.filePath(QStringLiteral("velmora")));
    // Installed before the first lookup, which is when the catalogue is opened and its charset is
    // checked. The final check would then show a problem found there.
    TProblemCapture problems;
    EXPECT_EQ(instance.gettext(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    EXPECT_EQ(instance.gettext(QStringLiteral("Loading...")), QStringLiteral("Wird geladen..."));
    EXPECT_TRUE(problems.Problems.empty());
}
