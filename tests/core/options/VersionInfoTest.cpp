// Version information: the version and build texts, the DAQ-application version parse and build
// conversion, the about list and the XML blocks, and the file-version reader over the platform's
// provider (the system's, which has no version resources, and a configured one).
#include "core/options/FileVersionInfoUnit.h"
#include "core/CoreTestHelpers.h"
#include "core/options/GlobalConsts.h"
#include "core/options/VersionUnit.h"

#include "core/xml/XMLSetupUnit.h"
#include "platform/system/FileVersion.h"
#include "support/QtPrinters.h"

#include "VelmoraVersion.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora::core;
using velmora::platform::TFakeFileVersionProvider;
using velmora::platform::TFileVersionResource;

namespace {

// Installs a file-version provider for the length of a scope. The provider is global to the
// process, so without the restore in the destructor a test's made-up files would still be answered
// in the tests after it.
class TScopedFileVersionProvider {
public:
    // SetFileVersionProvider returns the provider it replaces. Keeping that as a shared pointer
    // holds it alive until the destructor puts it back.
    explicit TScopedFileVersionProvider(std::shared_ptr<velmora::platform::IFileVersionProvider> AProvider)
        : FPrevious(velmora::platform::SetFileVersionProvider(std::move(AProvider)))
    {
    }
    ~TScopedFileVersionProvider() { velmora::platform::SetFileVersionProvider(FPrevious); }

private:
    std::shared_ptr<velmora::platform::IFileVersionProvider> FPrevious;
};

const QString KDaqExe = QStringLiteral("C:/Program Files/Marokin/MarokinX.exe");

// Builds a new entry on each call, so a test can alter its flags, strings or translations without
// affecting another. The last part of the file version, 26275, is a year and a day count, not a
// yymmdd build date.
TFakeFileVersionProvider::TEntry DaqEntry()
{
    TFakeFileVersionProvider::TEntry entry;
    entry.Resource = TFileVersionResource::WithStrings({
        {QStringLiteral("CompanyName"), QStringLiteral("Marokin")},
        {QStringLiteral("FileVersion"), QStringLiteral("7.26.2.26275")},
        {QStringLiteral("ProductVersion"), QStringLiteral("2026.02")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("(c) Marokin")},
    });
    return entry;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

TEST(TVersionInformation, VersionAndBuildTextsOfTheBuildData)
{
    // The first number is added to 2000 and the second is padded to two digits: 26 and 2 give
    // "2026.02", 3 and 15 give "2003.15".
    EXPECT_EQ(TVersionInformation::GetVersion(26, 2), QStringLiteral("2026.02"));
    EXPECT_EQ(TVersionInformation::GetVersion(3, 15), QStringLiteral("2003.15"));
    EXPECT_EQ(TVersionInformation::GetVersionText(26, 2, QStringLiteral("x64"), QStringLiteral("RELEASE"), true),
              QStringLiteral("2026.02 x64 RELEASE"));
    EXPECT_EQ(TVersionInformation::GetVersionText(26, 2, QStringLiteral("x64"), QStringLiteral("RELEASE"), false),
              QStringLiteral("2026.02"));
    // An empty platform drops out together with its blank, so no double space is left between
    // version and configuration.
    EXPECT_EQ(TVersionInformation::GetVersionText(26, 2, QString(), QStringLiteral("RELEASE"), true),
              QStringLiteral("2026.02 RELEASE"));
    // The date comes as a yymmdd number and the time as hour and minute: 261023, 8 and 16 give
    // "261023-0816". A date before 2010 loses its leading zero as a number, so 10203 has to be
    // padded back to "010203".
    EXPECT_EQ(TVersionInformation::GetBuildVersion(261023, 8, 16), QStringLiteral("261023-0816"));
    EXPECT_EQ(TVersionInformation::GetBuildVersion(10203, 0, 5), QStringLiteral("010203-0005"));
    // The full name puts a dot between date and time where the build version has a dash.
    EXPECT_EQ(TVersionInformation::GetBuildFullName(QStringLiteral("RELEASE"), 261023, 8, 16),
              QStringLiteral("RELEASE-261023.0816"));

    // The DAQ application this build is made against.
    EXPECT_EQ(TVersionInformation::GetMarokinVersion(true), QStringLiteral("2026.02 x64 RELEASE"));
    EXPECT_EQ(TVersionInformation::GetMarokinVersion(false), QStringLiteral("2026.02"));
    EXPECT_EQ(TVersionInformation::GetMarokinBuild(), QStringLiteral("261002-1439"));
    EXPECT_EQ(TVersionInformation::GetMarokinBuildPlatform(false), QStringLiteral("x64"));
    // The minimum build is a number of eight digits, the date and the hour of the build above:
    // 261002-1439 becomes 26100214. Converted file versions have the same layout, so the two can
    // be compared as integers.
    EXPECT_EQ(TVersionInformation::GetMinMarokinBuild(), 26100214);
    EXPECT_EQ(TVersionInformation::GetMinMarokinDCOMInterface(), 464);
    EXPECT_EQ(TVersionInformation::GetMinMarokinSupportedVersion(),
              QStringLiteral("X 2026.02 (build 26100214, DCOM interface 464)"));
    // The leading 7 does not appear in this display text, whereas the version string in the next
    // check has all four of its numbers.
    EXPECT_EQ(TVersionInformation::GetMarokinVersionDisplayString(7, 3, 5, 1200, 0), QStringLiteral("X3 SP5 (build 1200)"));
    EXPECT_EQ(TVersionInformation::GetMarokinVersionString(7, 26, 2, 261002), QStringLiteral("7.26.2.261002"));
}

TEST(TVersionInformation, ProgramVersionFollowsTheGeneratedHeaderAndTheBuild)
{
    // The expectation is formed from the generated header and not from a literal, so a new program
    // version does not break the test.
    const QString version = TVersionInformation::GetVersion(VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR);
    EXPECT_EQ(TVersionInformation::GetVelmoraVersion(false), version);
#ifdef NDEBUG
    const QString config = QStringLiteral("RELEASE");
#else
    const QString config = QStringLiteral("DEBUG");
#endif
#if defined(__x86_64__)
    // The platform part is checked just where the compiler targets 64-bit x86; elsewhere the test
    // makes no claim about it.
    EXPECT_EQ(TVersionInformation::GetVelmoraVersion(true), version + QStringLiteral(" x64 ") + config);
#endif
    EXPECT_EQ(TVersionInformation::GetVelmoraBuildConfig(true), config);
    EXPECT_EQ(TVersionInformation::GetVelmoraBuildConfig(false), QString());
    const QString date = QString::fromLatin1(VELMORA_BUILD_DATE); // yyyy-mm-dd
    // Picks year, month and day out of the date text: "2026-10-23" gives "26", "10" and "23",
    // together "261023".
    const QString yymmdd = date.mid(2, 2) + date.mid(5, 2) + date.mid(8, 2);
    // Just the date and the dash are compared, because the date constant says nothing about the
    // time of the build.
    EXPECT_EQ(TVersionInformation::GetVelmoraBuild().left(7), yymmdd + QLatin1Char('-'));
    const TVelmoraBuildData& build = TVersionInformation::VelmoraBuild();
    // Skipping seven characters removes the date and the dash, so the time in the full name must
    // agree with the one in the build text: "261023-0816" leaves "0816".
    EXPECT_EQ(build.FullName, build.Prefix + QLatin1Char('-') + yymmdd + QLatin1Char('.') +
                                  TVersionInformation::GetVelmoraBuild().mid(7));
    // Expects the complete commit hash, not an abbreviated one.
    EXPECT_EQ(build.Commit.size(), 40);
}

TEST(TVersionInformation, ParseMarokinVersionString)
{
    // The first four parts count and a fifth is ignored. Below four parts, with a part that is no
    // number or is empty, or with a version under 7.20, the text is refused. The zeros in the
    // refused rows are fillers that are not compared.
    const struct {
        const char* Text;
        bool Ok;
        int Super, Major, Minor, Build;
    } rows[] = {
        {"7.26.2.261002", true, 7, 26, 2, 261002},
        {"7.26.2.261002.9", true, 7, 26, 2, 261002},
        {"7.20.0.1", true, 7, 20, 0, 1},
        {"6.26.2.1", false, 0, 0, 0, 0}, // super below 7
        {"7.19.0.1", false, 0, 0, 0, 0}, // major below 20
        {"7.26.2", false, 0, 0, 0, 0},   // three parts
        {"7.26.x.1", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"7.26.2.", false, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        // Starts with -1, which no accepted row yields, so an output that was not written can be
        // told from a parsed 0.
        int super = -1, major = -1, minor = -1;
        std::int32_t build = -1;
        EXPECT_EQ(TVersionInformation::ParseMarokinVersionString(QString::fromLatin1(row.Text), super, major, minor,
                                                                 build),
                  row.Ok);
        // Refused texts must not leave partial results: "7.26.x.1" starts with two good numbers,
        // yet super is still expected to be -1.
        if (row.Ok) {
            EXPECT_EQ(super, row.Super);
            EXPECT_EQ(major, row.Major);
            EXPECT_EQ(minor, row.Minor);
            EXPECT_EQ(build, row.Build);
        } else {
            EXPECT_EQ(super, -1); // left unset
            EXPECT_EQ(build, -1);
        }
    }
}

// YYDDD: the date 2000-01-01 + YY years + DDD days, as yymmdd00. The expected dates are calendar
// arithmetic (for example Python's date(2026, 1, 1) + timedelta(days=275) is 2026-10-03).
TEST(TVersionInformation, ConvertFileVersionToBuildVersion)
{
    // Day counts start at 0, so 26275 is 1 January 2026 plus 275 days, 3 October, and gives
    // 26100300; the hour is always 00. In 24059, 31 days of January and 28 more lead to 29
    // February. The year 2025 ends with day 364, so 25365 rolls over to 1 January 2026. Numbers
    // without exactly five digits, or negative ones, are refused.
    const struct {
        std::int32_t FileVersion;
        bool Ok;
        std::int32_t Build;
    } rows[] = {
        {26000, true, 26010100}, // day 0 is 1 January
        {26275, true, 26100300},
        {24059, true, 24022900}, // leap day
        {25365, true, 26010100}, // past the end of a common year
        {10000, true, 10010100},
        {1234, false, 0},        // four digits
        {123456, false, 0},
        {-1234, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.FileVersion);
        std::int32_t build = -1;
        EXPECT_EQ(TVersionInformation::ConvertFileVersionToBuildVersion(row.FileVersion, build), row.Ok);
        // On refusal the output must keep the -1 it came in with.
        EXPECT_EQ(build, row.Ok ? row.Build : -1);
    }
}

TEST(TVersionInformation, AboutLinesNameBothProgramsInOrder)
{
    // The list starts with a line of its own to show that the call appends and does not clear.
    QStringList lines{QStringLiteral("kept")};
    EXPECT_TRUE(TVersionInformation::GetVersionInformation(lines));
    // One line from before, nine for the DAQ application including the blank line that ends its
    // block, and seven for this program, which has no DCOM line and no blank at the end.
    ASSERT_EQ(lines.size(), 17);
    const QStringList daq = lines.mid(1, 9);
    // The commit is taken from the build constant, while the other values are spelled out, so
    // moving to another DAQ version means adjusting these lines.
    EXPECT_EQ(daq, (QStringList{QStringLiteral("Marokin X"), QStringLiteral("=========="),
                                QStringLiteral("Version: 2026.02 x64 RELEASE"), QStringLiteral("Build date: 261002-1439"),
                                QStringLiteral("Branch: RELEASE"),
                                QStringLiteral("Commit: ") + QString::fromLatin1(MarokinAppVersion.BuildCommit),
                                QStringLiteral("DCOM interface: 464"),
                                QStringLiteral("Build full name: RELEASE-261002.1439"), QString()}));
    EXPECT_EQ(lines[10], QStringLiteral("Velmora"));
    EXPECT_EQ(lines[11], QStringLiteral("============"));
    EXPECT_EQ(lines[12], QStringLiteral("Version: ") + TVersionInformation::GetVelmoraVersion(true));
    // Index 16 is the last line, so the full name closes the list.
    EXPECT_EQ(lines[16], QStringLiteral("Build full name: ") + TVersionInformation::VelmoraBuild().FullName);
}

TEST(TVersionInformation, ReportAndRemoteServerBlocks)
{
    TXMLSetup report;
    report.CreateXmlDocument(QStringLiteral("Report"), 1);
    TVersionInformation::GetCalibrationReportVersionInformation(report, report.StartNode());
    PVzNode marokin = report.FindNode(report.StartNode(), QStringLiteral("Marokin"));
    QString text;
    // Saves just the one element. Its text is fixed by the DAQ build constants, so names, order
    // and values can be compared in one piece.
    report.SaveToString(text, false, marokin);
    EXPECT_EQ(Flat(text),
              QStringLiteral("<Marokin>|<Version>2026.02 x64 RELEASE</Version>|<BuildDate>261002-1439</BuildDate>|"
                             "<Branch>RELEASE</Branch>|<Commit>") +
                  QString::fromLatin1(MarokinAppVersion.BuildCommit) +
                  QStringLiteral("</Commit>|<BuildFullName>RELEASE-261002.1439</BuildFullName>|"
                                 "<MajorVersion>26</MajorVersion>|<MinorVersion>2</MinorVersion>|"
                                 "<DCOMInterface>464</DCOMInterface>|<BuildPlatform>x64</BuildPlatform>|</Marokin>|"));
    // This block changes with each build of the program, so single values are read from it and
    // compared with what the getters return.
    PVzNode velmora = report.FindNode(report.StartNode(), QStringLiteral("Velmora"));
    QString version;
    report.ReadString(velmora, QStringLiteral("Version"), version, QString());
    EXPECT_EQ(version, TVersionInformation::GetVelmoraVersion(true));
    QString config;
    report.ReadString(velmora, QStringLiteral("BuildConfig"), config, QString());
    EXPECT_EQ(config, TVersionInformation::GetVelmoraBuildConfig(true));

    TXMLSetup answer;
    // The loaded answer has a response but no data element, so the path looked up below exists
    // just because the call created it.
    ASSERT_TRUE(answer.LoadFromString(QStringLiteral("<Robot><Velmora Version=\"1\"><request></request>"
                                                     "<response><code>0</code></response></Velmora></Robot>"),
                                      false));
    TVersionInformation::GetRemoteServerVersionInformation(answer);
    PVzNode versions = answer.GetNode(QStringLiteral("Velmora/response/data/versions"), false);
    ASSERT_NE(versions, nullptr);
    // The element names are lower case here, unlike "Marokin" and "Velmora" in the report.
    PVzNode daq = answer.FindNode(versions, QStringLiteral("marokin"));
    text.clear();
    answer.SaveToString(text, false, daq);
    // The major number is the full year, 2026, while the report's MajorVersion holds the short 26.
    EXPECT_EQ(Flat(text), QStringLiteral("<marokin>|<major>2026</major>|<minor>2</minor>|<dcomversion>464</dcomversion>|"
                                         "<buildprefix>RELEASE</buildprefix>|"
                                         "<buildfullname>RELEASE-261002.1439</buildfullname>|<commithash>") +
                              QString::fromLatin1(MarokinAppVersion.BuildCommit) +
                              QStringLiteral("</commithash>|</marokin>|"));
    std::int32_t major = 0;
    // The fallback of -1 cannot equal the expected year, so a missing element does not pass.
    answer.ReadInteger(answer.FindNode(versions, QStringLiteral("velmora")), QStringLiteral("major"), major, -1);
    EXPECT_EQ(major, VELMORA_VERSION_MAJOR + 2000);

    // Without a response element there is no place for the versions, and the document has to come
    // back unchanged instead of growing one.
    TXMLSetup noResponse;
    ASSERT_TRUE(noResponse.LoadFromString(QStringLiteral("<Robot><Velmora></Velmora></Robot>"), false));
    TVersionInformation::GetRemoteServerVersionInformation(noResponse);
    text.clear();
    noResponse.SaveToString(text, false);
    EXPECT_EQ(Flat(text), QStringLiteral("<Robot>|<Velmora></Velmora>|</Robot>|"));
}

// ---------------------------------------------------------------------------------------------
// File versions

TEST(TFileVersionInfo, SystemProviderReportsNoVersionInformation)
{
    // A null provider selects the system's own instead of a configured one.
    TScopedFileVersionProvider scoped(nullptr);
    TFileVersionInfo info;
    // The test program itself is asked about, a file that exists, so the refusal comes from the
    // lack of version information and not from a wrong path.
    EXPECT_FALSE(info.Load(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(info.FileVersion(), QString());
    EXPECT_EQ(info.FileFunction(), QStringLiteral("Unknown"));
    EXPECT_FALSE(info.DebugBuild());
    EXPECT_EQ(TVersionInformation::GetMarokinExecutableVersion(QCoreApplication::applicationFilePath()), QString());
    // Without version information the platform check answers no, for an existing file just as for
    // a missing one.
    EXPECT_FALSE(TVersionInformation::CheckMarokinExecutablePlatform(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(TVersionInformation::CheckMarokinExecutablePlatform(QStringLiteral("/no/such/file.exe")));
}

TEST(TFileVersionInfo, ConfiguredFileAnswersItsStringsAndPassesTheDaqVersionCheck)
{
    auto provider = std::make_shared<TFakeFileVersionProvider>();
    provider->SetFile(KDaqExe, DaqEntry());
    TScopedFileVersionProvider scoped(provider);

    TFileVersionInfo info(KDaqExe);
    // Load without an argument uses the name given to the constructor; the tests below pass the
    // name to Load instead.
    ASSERT_TRUE(info.Load());
    EXPECT_EQ(info.TranslationId(), QStringLiteral("040904b0"));
    EXPECT_EQ(info.FileType(), QStringLiteral("Application"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Marokin"));
    // The resource spells the key "LegalCopyright", so the string lookup must ignore upper and
    // lower case.
    EXPECT_EQ(info.LegalCopyright(), QStringLiteral("(c) Marokin")); // asked as "LegalCopyRight"
    EXPECT_EQ(info.ProductVersion(), QStringLiteral("2026.02"));
    // A string the resource does not have reads as empty, although the load as a whole succeeded.
    EXPECT_EQ(info.Comments(), QString());
    EXPECT_EQ(info.FileFunction(), QStringLiteral("Application"));
    // Changing the name drops what was loaded, so the object cannot answer for the new file with
    // the old file's strings until Load is called again.
    info.SetFileName(QStringLiteral("other.exe"));
    EXPECT_EQ(info.CompanyName(), QString()); // cleared

    // What the DAQ-application controller does with the file version.
    const QString fileVersion = TVersionInformation::GetMarokinExecutableVersion(KDaqExe);
    EXPECT_EQ(fileVersion, QStringLiteral("7.26.2.26275"));
    int super = 0, major = 0, minor = 0;
    std::int32_t fileBuild = 0, build = 0;
    // The steps build on each other, hence the assertions: "7.26.2.26275" splits into 7, 26, 2 and
    // 26275, and the last part must be converted before it can be compared.
    ASSERT_TRUE(TVersionInformation::ParseMarokinVersionString(fileVersion, super, major, minor, fileBuild));
    ASSERT_TRUE(TVersionInformation::ConvertFileVersionToBuildVersion(fileBuild, build));
    EXPECT_EQ(super, TVersionInformation::GetMinMarokinSuper());
    EXPECT_EQ(major, TVersionInformation::GetMinMarokinMajor());
    EXPECT_EQ(minor, TVersionInformation::GetMinMarokinMinor());
    // 26275 converts to 26100300, which is above the minimum 26100214. Unconverted, 26275 would be
    // far below it, and a recent enough program would be refused.
    EXPECT_GE(build, TVersionInformation::GetMinMarokinBuild());

    // A file the provider does not know gives an empty version, the same answer as a file without
    // version information.
    EXPECT_EQ(TVersionInformation::GetMarokinExecutableVersion(QStringLiteral("C:/elsewhere.exe")), QString());
}

TEST(TFileVersionInfo, FilesWithoutUsableResourceLoadFalseAndStayCleared)
{
    auto provider = std::make_shared<TFakeFileVersionProvider>();
    // Has a complete resource and fails solely because it is not marked as executable.
    TFakeFileVersionProvider::TEntry notExecutable = DaqEntry();
    notExecutable.Executable = false;
    notExecutable.FileTypeName = QStringLiteral("Text Document");
    provider->SetFile(QStringLiteral("readme.txt"), notExecutable);
    TFakeFileVersionProvider::TEntry noTranslation = DaqEntry();
    // The strings are still there, but without a translation entry the load has to fail.
    noTranslation.Resource->Translations.clear();
    provider->SetFile(QStringLiteral("bare.exe"), noTranslation);
    // A default entry has no resource at all. The fourth name in the loop, "missing.exe", is not
    // registered with the provider.
    TFakeFileVersionProvider::TEntry noResource;
    provider->SetFile(QStringLiteral("plain.exe"), noResource);
    TScopedFileVersionProvider scoped(provider);

    for (const QString& name : {QStringLiteral("readme.txt"), QStringLiteral("bare.exe"), QStringLiteral("plain.exe"),
                                QStringLiteral("missing.exe")}) {
        SCOPED_TRACE(name.toStdString());
        TFileVersionInfo info;
        EXPECT_FALSE(info.Load(name));
        EXPECT_EQ(info.CompanyName(), QString());
        EXPECT_EQ(info.TranslationId(), QString());
        EXPECT_EQ(info.FileFunction(), QStringLiteral("Unknown"));
    }
    // The file type is filled in even though the load fails, so the result of Load is left
    // unchecked here.
    TFileVersionInfo text;
    text.Load(QStringLiteral("readme.txt"));
    EXPECT_EQ(text.FileType(), QStringLiteral("Text Document"));
}

TEST(TFileVersionInfo, FileFunctionAndFlagsComeFromTheFixedInformation)
{
    // The subtype decides the text for drivers (type 3) and fonts (type 4), with an "Unknown" text
    // for subtypes outside the known ones. For type 5 it is printed as eight hexadecimal digits,
    // so 0x1A appears as 0000001A. Type 6 has no name and gives plain "Unknown".
    const struct {
        std::uint32_t Type;
        std::uint32_t Subtype;
        const char* Function;
    } rows[] = {
        {1, 0, "Application"},        {2, 0, "DLL"},
        {3, 1, "Printer Driver"},     {3, 8, "InstallableDriver"},
        {3, 10, "Communications Driver"}, {3, 11, "Unknown Driver"},
        {4, 3, "Truetype Font"},      {4, 0, "Unknown Font"},
        {5, 0x1A, "Virtual Device Identifier (0000001A)"}, {7, 0, "Static-link Library"},
        {6, 0, "Unknown"},
    };
    auto provider = std::make_shared<TFakeFileVersionProvider>();
    // Installed once for the whole test. Each later SetFile under the same name replaces the
    // entry, and a new TFileVersionInfo per row keeps earlier results out.
    TScopedFileVersionProvider scoped(provider);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Function);
        TFakeFileVersionProvider::TEntry entry = DaqEntry();
        entry.Resource->Fixed.FileType = row.Type;
        entry.Resource->Fixed.FileSubtype = row.Subtype;
        provider->SetFile(QStringLiteral("f.bin"), entry);
        TFileVersionInfo info;
        ASSERT_TRUE(info.Load(QStringLiteral("f.bin")));
        EXPECT_EQ(info.FileFunction(), QString::fromLatin1(row.Function));
    }

    TFakeFileVersionProvider::TEntry flagged = DaqEntry();
    // A flag counts just when the mask has it too. The flags add up to 39 and the mask to 29,
    // which share 5, so debug (1) and patched (4) remain.
    flagged.Resource->Fixed.FileFlags = 1 | 2 | 4 | 32; // debug, pre-release, patched, special
    flagged.Resource->Fixed.FileFlagsMask = 1 | 4 | 8 | 16;
    provider->SetFile(QStringLiteral("f.bin"), flagged);
    TFileVersionInfo info;
    ASSERT_TRUE(info.Load(QStringLiteral("f.bin")));
    EXPECT_TRUE(info.DebugBuild());
    EXPECT_FALSE(info.PreRelease()); // masked out
    EXPECT_TRUE(info.Patched());
    // This flag and the next are the opposite case to pre-release: the mask allows them, but they
    // are not set.
    EXPECT_FALSE(info.PrivateBuild());
    EXPECT_FALSE(info.InfoInferred());
    // Set through 32, but absent from the mask, so it reads as false like pre-release.
    EXPECT_FALSE(info.SpecialBuild());
}
