// The checks of typed numbers against the dialogs' fields, in both decimal-separator conventions,
// and the settings file: stored values outside a field's range load as the default with one line
// in the general log.
#include "core/options/OptionFieldChecks.h"

#include "core/CoreTestHelpers.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace velmora::core;

namespace {

// One row of the table below. The texts are plain pointers, so strings built at run time must
// outlive the table.
struct TFieldCheckCase {
    const char* Name;
    TNumberField Field;
    QLocale::Language Language; // English writes 23.5, German 23,5
    const char* Text;
    bool Valid;
    double Value;        // when valid
    const char* Message; // when not valid
};

// Each row sets a locale, checks one text and compares either the value or the complete message,
// so a change in a field's caption, unit, range or wording shows up here.
TEST(OptionFieldChecks, TypedTextsGiveTheValueOrAMessageNamingFieldTextAndRange)
{
    const QLocale::Language en = QLocale::English;
    const QLocale::Language de = QLocale::German;
    // A paste gone wrong: the message shows its start and its length, not all of it.
    const std::string digits300(300, '9');
    // A long text is cut to its first 37 characters plus three dots, 40 in all, followed by its
    // full length in brackets.
    const std::string digits300Message =
        "Default time limit: \"" + std::string(37, '9') + "...\" (300 characters) is out of range. Allowed: 0 to 3600 s, whole numbers.";
    // One character more than that 40, and already shortened. The 20 digits of the "beyond 64
    // bits" row further down are still shown whole.
    const std::string letters41(41, 'x');
    const std::string letters41Message =
        "Temperature: \"" + std::string(37, 'x') + "...\" (41 characters) is not a number. Allowed: 0 to 50 \u00B0C.";
    // The rows also fix which complaint comes first. For a whole-number field, "70.5" is reported
    // as not whole although it lies within 0 to 100, while "100.5" in the decimal humidity field
    // is out of range. The other convention's separator gets its own message: "23,5" in English is
    // neither 23.5 nor 235. Twenty nines exceed 64 bits, yet they count as a number out of range.
    // Blanks around a number and a leading plus are accepted, and an empty text is valid, as 0,
    // just for the shunt.
    const TFieldCheckCase cases[] = {
        {"300 digits", WarmupTimeLimitField(), en, digits300.c_str(), false, 0, digits300Message.c_str()},
        {"41 letters", TemperatureField(), en, letters41.c_str(), false, 0, letters41Message.c_str()},
        {"temperature with the own separator", TemperatureField(), en, " 21.5 ", true, 21.5, ""},
        {"temperature, German", TemperatureField(), de, "21,5", true, 21.5, ""},
        {"temperature abc", TemperatureField(), en, "abc", false, 0,
         "Temperature: \"abc\" is not a number. Allowed: 0 to 50 \u00B0C."},
        {"temperature empty", TemperatureField(), en, "  ", false, 0,
         "Temperature: a value is required. Allowed: 0 to 50 \u00B0C."},
        {"temperature with the English separator on a German computer", TemperatureField(), de, "23.5", false, 0,
         "Temperature: \"23.5\" is not a number in this computer's format (decimal separator \",\"). "
         "Allowed: 0 to 50 \u00B0C."},
        {"temperature with the German separator on an English computer", TemperatureField(), en, "23,5", false, 0,
         "Temperature: \"23,5\" is not a number in this computer's format (decimal separator \".\"). "
         "Allowed: 0 to 50 \u00B0C."},
        {"temperature NAN is no number", TemperatureField(), en, "NAN", false, 0,
         "Temperature: \"NAN\" is not a number. Allowed: 0 to 50 \u00B0C."},
        {"temperature INF is no number", TemperatureField(), en, "INF", false, 0,
         "Temperature: \"INF\" is not a number. Allowed: 0 to 50 \u00B0C."},
        {"temperature below", TemperatureField(), en, "-0.1", false, 0,
         "Temperature: \"-0.1\" is out of range. Allowed: 0 to 50 \u00B0C."},
        {"humidity bounds are inside", HumidityField(), en, "100", true, 100, ""},
        {"humidity 0", HumidityField(), en, "0", true, 0, ""},
        {"humidity 200", HumidityField(), en, "200", false, 0,
         "Humidity: \"200\" is out of range. Allowed: 0 to 100 %."},
        {"humidity 100.5", HumidityField(), en, "100.5", false, 0,
         "Humidity: \"100.5\" is out of range. Allowed: 0 to 100 %."},
        {"warning limit abc", ToleranceWarningLimitField(), en, "abc", false, 0,
         "Warning limit: \"abc\" is not a number. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit with decimals", ToleranceWarningLimitField(), en, "70.5", false, 0,
         "Warning limit: \"70.5\" is not a whole number. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit hexadecimal is no number here", ToleranceWarningLimitField(), en, "0x10", false, 0,
         "Warning limit: \"0x10\" is not a number. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit 85", ToleranceWarningLimitField(), en, "+85", true, 85, ""},
        {"warm-up time beyond 64 bits", WarmupTimeLimitField(), en, "99999999999999999999", false, 0,
         "Default time limit: \"99999999999999999999\" is out of range. Allowed: 0 to 3600 s, whole numbers."},
        {"warm-up temperature 10", WarmupTemperatureLimitField(), de, "10", false, 0,
         "Default temperature limit: \"10\" is out of range. Allowed: 20 to 60 \u00B0C."},
        {"remote port 0", RemoteServerPortField(), en, "0", false, 0,
         "Remote control port: \"0\" is out of range. Allowed: 1 to 65535, whole numbers."},
        {"factor range in German numbers", ToleranceFactorField(QStringLiteral("Analog in")), de, "0", false, 0,
         "Analog in tolerance factor: \"0\" is out of range. Allowed: 0,01 to 100."},
        {"factor 0,5", ToleranceFactorField(QStringLiteral("CMR")), de, "0,5", true, 0.5, ""},
        {"shunt may stay empty", ReferenceShuntField(), en, "", true, 0, ""},
        {"shunt negative", ReferenceShuntField(), en, "-2", false, 0,
         "Shunt: \"-2\" is out of range. Allowed: 0 or more, or empty."},
        {"days 300", DueDateWarningDaysField(), en, "300", false, 0,
         "Days remaining to due date: \"300\" is out of range. Allowed: 0 to 255 days, whole numbers."},
    };
    for (const TFieldCheckCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Must exist before the check, because both the reading of the text and the numbers in the
        // message depend on it: the factor's lower limit appears as "0,01" in German. It lives for
        // one row, so the next one starts with its own locale.
        TScopedUserLocale locale(QLocale(c.Language, c.Language == QLocale::German ? QLocale::Germany
                                                                                   : QLocale::UnitedStates));
        const TNumberFieldCheck check = CheckNumberField(c.Field, QString::fromUtf8(c.Text));
        // Checked for every row; the value is compared just for accepted texts, so the 0 in the
        // rejected rows carries no expectation.
        EXPECT_EQ(check.Valid, c.Valid);
        if (c.Valid) {
            EXPECT_DOUBLE_EQ(check.Value, c.Value);
            // An accepted text must leave no message behind; if there is one, it is printed.
            EXPECT_TRUE(check.Error.isEmpty()) << check.Error.toStdString();
        } else {
            EXPECT_EQ(check.Error, QString::fromUtf8(c.Message));
        }
    }
}

// A registered general log in a scratch program folder.
class OptionFieldLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Registered before any options are loaded, since the loading code writes its warnings to
        // the registered log. The fixture keeps ownership through FLogging.
        SetLogging(FLogging.get());
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("Velmora"));
    }
    // Unregisters the log before the fixture's members are destroyed; otherwise the registration
    // would point to a deleted object.
    void TearDown() override { SetLogging(nullptr); }

    // Reads the log file back from disk and keeps just the lines about rejected values, so the
    // log's other lines do not disturb the counts.
    QStringList WarningLines() const
    {
        QFile file(FLogging->Log().FileName());
        // A log that cannot be read gives one placeholder line. An empty list would let the test
        // that expects no warnings pass without a log.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no log>")};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
            if (line.contains(QLatin1String("Stored value")))
                lines << line;
        return lines;
    }

    QTemporaryDir FDir;
    // The member order matters: the folder must exist before it becomes the program folder, and
    // that must be set before the logging object is created. Destruction runs the other way round.
    TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<TVelmoraLogging> FLogging = std::make_unique<TVelmoraLogging>();
};

TEST_F(OptionFieldLoading, StoredValuesOutsideTheirRangesLoadAsDefaultsWithOneLineEach)
{
    TXMLSetup setup;
    // Mixes bad values of several kinds: no number ("abc", "NAN"), above the range (150, 200,
    // 70000) and below it (0, -1). The two good averages and factors, 22.5 and 1.5, must come
    // through next to them.
    ASSERT_TRUE(setup.LoadFromString(
        QStringLiteral("<Velmora><CalOptions>"
                       "<Main><WarningLimit>150</WarningLimit></Main>"
                       "<Environment><Temperature>abc</Temperature><Humidity>200</Humidity>"
                       "<ServerPort>0</ServerPort><ISO17025HumidityTolerance>NAN</ISO17025HumidityTolerance>"
                       "<ISO17025TemperatureAverage>22.5</ISO17025TemperatureAverage></Environment>"
                       "<Advanced><RemoteServerPort>70000</RemoteServerPort></Advanced>"
                       "<Tolerances><ToleranceMode>2</ToleranceMode><AI>-1</AI><AO>1.5</AO></Tolerances>"
                       "</CalOptions></Velmora>"),
        false));
    // UpdateXML serves both directions; with writing off it takes values from the document into
    // the options.
    setup.SetWrite(false);
    TCalOptions options;
    options.UpdateXML(setup, setup.UpdateNode(setup.StartNode(), QStringLiteral("CalOptions")));

    EXPECT_EQ(options.ToleranceWarningLimit(), 70.0);
    EXPECT_EQ(options.Temperature(), 23.0);
    EXPECT_EQ(options.Humidity(), 45.0);
    EXPECT_EQ(options.EnvironmentServerPort(), 5001);
    EXPECT_EQ(options.ISO17025HumidityTolerance(), 33.0);
    EXPECT_EQ(options.RemoteServerPort(), 3239);
    // The stored -1 lies below the lower limit 0.01, so the factor falls back to 1, while its
    // neighbour AO keeps 1.5: one bad value does not reset the group.
    EXPECT_EQ(options.Tolerances().AIToleranceFactor(), 1.0);
    // Values inside their ranges are taken as stored.
    EXPECT_EQ(options.ISO17025TemperatureAverage(), 22.5);
    EXPECT_EQ(options.Tolerances().AOToleranceFactor(), 1.5);

    const QStringList lines = WarningLines();
    // Asserted, not just expected, because the loop below reads seven lines by index and a shorter
    // list must stop the test first.
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('\n')).toStdString();
    // Listed in the order the values are loaded, not in the order of the document: WarningLimit
    // comes first in the XML and sixth here. The stored remote port may be 0, so its range starts
    // at 0, while the dialog's check of the same port starts at 1.
    const char* const expected[] = {
        "Temperature \"abc\" is not allowed (0 to 50 \u00B0C); the default 23 is used.",
        "Humidity \"200\" is not allowed (0 to 100 %); the default 45 is used.",
        "ServerPort \"0\" is not allowed (1 to 65535, whole numbers); the default 5001 is used.",
        "ISO17025HumidityTolerance \"NAN\" is not allowed (0 to 100 %); the default 33 is used.",
        "RemoteServerPort \"70000\" is not allowed (0 to 65535, whole numbers); the default 3239 is used.",
        "WarningLimit \"150\" is not allowed (0 to 100 %, whole numbers); the default 70 is used.",
        "AI \"-1\" is not allowed (0.01 to 100); the default 1 is used.",
    };
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(lines.at(i).contains(QString::fromUtf8(expected[i]))) << lines.at(i).toStdString();
        // The tolerance factors are read by their own class, which names itself as the source of
        // the seventh line; the six before it come from the options class.
        EXPECT_TRUE(lines.at(i).contains(i == 6 ? QLatin1String("TToleranceFactors") : QLatin1String("TCalOptions")))
            << lines.at(i).toStdString();
    }
}

TEST_F(OptionFieldLoading, AFileWithoutTheValuesOrWithGoodOnesWritesNoLine)
{
    TXMLSetup setup;
    // The temperature is stored with a decimal comma and still has to load as 21.5. Humidity 100
    // sits exactly on its upper limit, which belongs to the range.
    ASSERT_TRUE(setup.LoadFromString(
        QStringLiteral("<Velmora><CalOptions><Environment><Temperature>21,5</Temperature><Humidity>100</Humidity>"
                       "</Environment><Advanced><RemoteServerPort>0</RemoteServerPort></Advanced>"
                       "</CalOptions></Velmora>"),
        false));
    setup.SetWrite(false);
    TCalOptions options;
    options.UpdateXML(setup, setup.UpdateNode(setup.StartNode(), QStringLiteral("CalOptions")));
    EXPECT_EQ(options.Temperature(), 21.5);
    EXPECT_EQ(options.Humidity(), 100.0);
    // The document has no WarningLimit, so the default 70 applies without a warning: a missing
    // value is not a bad one.
    EXPECT_EQ(options.ToleranceWarningLimit(), 70.0);
    EXPECT_EQ(options.RemoteServerPort(), 0) << "any free port, as a script sets a station up";
    // Also fails if the log could not be read, since the placeholder line makes the list
    // non-empty.
    EXPECT_TRUE(WarningLines().isEmpty()) << WarningLines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
