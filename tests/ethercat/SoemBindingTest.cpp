// Loading the master library: the search order by plain name and by absolute path in the
// "SOEMLIBPATH" folder or the caller's, the current folder left alone, exports that are missing,
// the unsupported-system verdict, loading twice; and the device identity of a slave record.
#include "ethercat/soem.h"

#include "core/runtime/Exception.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace velmora;
using namespace velmora::ethercat;

namespace {

// Opens "soem64.dll" only at the paths it is told about (a plain name when on the search path);
// records each attempt with the current folder at that moment.
class TFakeSoemLoader : public platform::soem::ISoemLoader {
public:
    struct TAttempt {
        QString FileName;
        QString CurrentFolder;
    };
    // The attempt is recorded before the lookup, so refused names show up in FAttempts too, in the
    // order they were tried. A name opens only when FOpens holds exactly the same string; a null
    // result stands for a library that was not found.
    std::unique_ptr<platform::soem::ISoemModule> Open(const QString& AFileName) override
    {
        FAttempts.push_back({AFileName, QDir::currentPath()});
        if (FOpens.count(AFileName) == 0)
            return nullptr;
        return std::make_unique<TFakeSoemModule>(FMissing);
    }
    bool IsUnsupportedSystem() override
    {
        // Counting the queries lets a test tell a remembered verdict from one asked for again.
        ++FSystemQueries;
        return FUnsupported;
    }

    std::set<QString> FOpens;
    std::set<QString> FMissing;
    bool FUnsupported = false;
    int FSystemQueries = 0;
    std::vector<TAttempt> FAttempts;

private:
    // Each module takes its own copy of the missing names when it is opened, so changing the
    // loader's FMissing afterwards does not affect a module already handed out.
    class TFakeSoemModule : public platform::soem::ISoemModule {
    public:
        explicit TFakeSoemModule(std::set<QString> AMissing) : FMissing(std::move(AMissing)) {}
        void* Resolve(const char* AName) override
        {
            if (FMissing.count(QString::fromLatin1(AName)) != 0)
                return nullptr;
            // Names not listed as missing resolve to the simulated library's functions, so a
            // successful load yields pointers that can really be called.
            return platform::station::TSimulatedSoemLibrary::Function(AName);
        }

    private:
        std::set<QString> FMissing;
    };
};

// Sets or clears "SOEMLIBPATH" for one test.
class TScopedSoemLibPath {
public:
    // A null string clears the variable, any other string sets it. The old state is read in the
    // initializer list, before the body changes the environment.
    explicit TScopedSoemLibPath(const QString& AValue)
        : FHad(qEnvironmentVariableIsSet("SOEMLIBPATH")), FOld(qgetenv("SOEMLIBPATH"))
    {
        if (AValue.isNull())
            qunsetenv("SOEMLIBPATH");
        else
            qputenv("SOEMLIBPATH", AValue.toLocal8Bit());
    }
    ~TScopedSoemLibPath()
    {
        if (FHad)
            qputenv("SOEMLIBPATH", FOld);
        else
            qunsetenv("SOEMLIBPATH");
    }

private:
    // Kept apart from the old value so that the destructor can tell a variable that was unset from
    // one that was set but empty, and puts back exactly that state.
    bool FHad;
    QByteArray FOld;
};

class TSoemBindingTest : public ::testing::Test {
protected:
    // The loaded library and the system verdict outlive a fixture object, so both are dropped
    // here; otherwise the next test's load would be refused as a second one, or fail on an
    // unsupported verdict kept from before. The unload also runs when a test has loaded nothing or
    // has already unloaded.
    void TearDown() override
    {
        UnloadSoemLibrary();
        ForgetSoemSystemVerdict();
    }
    QStringList AttemptedNames() const
    {
        QStringList names;
        for (const auto& a : FLoader.FAttempts)
            names << a.FileName;
        return names;
    }

    TFakeSoemLoader FLoader;
    // Declared after FLoader, whose address it holds: members are destroyed in reverse order, so
    // the installation ends while the loader still exists.
    platform::soem::TScopedSoemLoader FInstalled{&FLoader};
    QTemporaryDir FLibFolder;
    QTemporaryDir FProgramFolder;
};

} // namespace

TEST_F(TSoemBindingTest, ALibraryOnlyInTheSoemLibPathFolderOpensThereByAbsolutePathAndTheCurrentFolderStays)
{
    // Built as an absolute path because the fake loader compares whole strings; another spelling
    // of the same file would not open.
    const QString inFolder = QDir(FLibFolder.path()).absoluteFilePath(QStringLiteral("soem64.dll"));
    FLoader.FOpens = {inFolder};
    TScopedSoemLibPath env(FLibFolder.path());
    const QString before = QDir::currentPath();

    EXPECT_TRUE(InitSoemLibrary(FProgramFolder.path()));
    EXPECT_TRUE(SoemLibraryLoaded());
    EXPECT_EQ(QDir::currentPath(), before);
    // Plain name first (the system's search), then the folder's file by its absolute path; no
    // other folder is made current on the way.
    EXPECT_EQ(AttemptedNames(), (QStringList{QStringLiteral("soem64.dll"), inFolder}));
    for (const auto& attempt : FLoader.FAttempts)
        EXPECT_EQ(attempt.CurrentFolder, before) << attempt.FileName.toStdString();
    EXPECT_NE(soem_init, nullptr);
}

TEST_F(TSoemBindingTest, WithoutTheVariableTheCallersFolderIsSearchedThenThePlainNameOnceMore)
{
    struct TCase {
        const char* Name;
        const char* Variable; // nullptr: unset
    };
    const TCase cases[] = {{"unset", nullptr}, {"empty", ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FLoader.FAttempts.clear();
        // The nullptr case becomes a null string and unsets the variable, the other case sets it
        // to an empty value; both must lead to the same search.
        TScopedSoemLibPath env(c.Variable ? QString::fromLatin1(c.Variable) : QString());
        const QString inProgram = QDir(FProgramFolder.path()).absoluteFilePath(QStringLiteral("soem64.dll"));
        // With nothing to open, all three attempts are made and fail. The failure leaves no
        // library loaded, which is why the second call below is allowed.
        EXPECT_FALSE(InitSoemLibrary(FProgramFolder.path()));
        EXPECT_EQ(AttemptedNames(), (QStringList{QStringLiteral("soem64.dll"), inProgram, QStringLiteral("soem64.dll")}));
        EXPECT_FALSE(SoemLibraryLoaded());

        FLoader.FAttempts.clear();
        FLoader.FOpens = {inProgram};
        EXPECT_TRUE(InitSoemLibrary(FProgramFolder.path()));
        EXPECT_EQ(AttemptedNames(), (QStringList{QStringLiteral("soem64.dll"), inProgram}));
        // Unloaded and closed again for the next case, which starts with a failing search and
        // would otherwise meet a library that is still loaded.
        UnloadSoemLibrary();
        FLoader.FOpens.clear();
    }
}

TEST_F(TSoemBindingTest, ALibraryOnTheSearchPathIsTakenFirstWithItsVersion)
{
    platform::station::TSimulatedSoemLibrary::SetVersion(3, 7);
    FLoader.FOpens = {QStringLiteral("soem64.dll")};
    EXPECT_TRUE(InitSoemLibrary(FProgramFolder.path()));
    EXPECT_EQ(AttemptedNames(), QStringList{QStringLiteral("soem64.dll")});
    EXPECT_EQ(SoemVersionMajor(), 3);
    EXPECT_EQ(SoemVersionMinor(), 7);
    EXPECT_FALSE(SoemOptionFlag());
    // The version is static in the simulated library and TearDown does not touch it, so 3.7 would
    // carry over into later tests.
    platform::station::TSimulatedSoemLibrary::SetVersion(2, 0);
}

TEST_F(TSoemBindingTest, AnOldLibraryWithoutItsVersionExportLoadsAsVersionZeroAndLacksOnlyWhatIsMissing)
{
    FLoader.FOpens = {QStringLiteral("soem64.dll")};
    // Neither missing export makes the load fail: the version reads as 0.0, and the other pointer
    // stays null while its neighbours resolve.
    FLoader.FMissing = {QStringLiteral("soem_get_version"), QStringLiteral("ecx_FOEwrite")};
    EXPECT_TRUE(InitSoemLibrary(QString()));
    EXPECT_EQ(SoemVersionMajor(), 0);
    EXPECT_EQ(SoemVersionMinor(), 0);
    EXPECT_EQ(soem_get_version, nullptr);
    EXPECT_EQ(ecx_FOEwrite, nullptr);
    EXPECT_EQ(SoemExport(QStringLiteral("ecx_FOEwrite")), nullptr);
    EXPECT_NE(ecx_FOEread, nullptr);
    EXPECT_EQ(SoemExport(QStringLiteral("ecx_FOEread")), reinterpret_cast<void*>(ecx_FOEread));
    EXPECT_EQ(SoemExportNames().size(), 83);
    UnloadSoemLibrary();
    // Unloading clears the function pointers, so a null check remains a valid test for an
    // available export.
    EXPECT_EQ(ecx_FOEread, nullptr);
    EXPECT_FALSE(SoemLibraryLoaded());
}

TEST_F(TSoemBindingTest, AnUnsupportedSystemGivesFalseWithoutAttemptAndTheVerdictIsKept)
{
    FLoader.FOpens = {QStringLiteral("soem64.dll")};
    FLoader.FUnsupported = true;
    EXPECT_FALSE(InitSoemLibrary(QString()));
    // The system is asked before any file is tried: the name in FOpens would have opened.
    EXPECT_TRUE(FLoader.FAttempts.empty());
    FLoader.FUnsupported = false; // the verdict stands for the process
    EXPECT_FALSE(InitSoemLibrary(QString()));
    EXPECT_TRUE(FLoader.FAttempts.empty());
    EXPECT_EQ(FLoader.FSystemQueries, 1);
}

TEST_F(TSoemBindingTest, LoadingTwiceIsAnAssertionFailure)
{
    FLoader.FOpens = {QStringLiteral("soem64.dll")};
    // An assertion that ends the test, since without a first load the calls below would have
    // nothing to refuse.
    ASSERT_TRUE(InitSoemLibrary(QString()));
    EXPECT_THROW(InitSoemLibrary(QString()), core::EAssertionFailed);
    EXPECT_THROW(LoadSoemLibrary(QString()), core::EAssertionFailed);
    // The refused calls leave the first load in place.
    EXPECT_TRUE(SoemLibraryLoaded());
}

TEST_F(TSoemBindingTest, WithoutALoaderNothingLoads)
{
    // Takes the place of the fixture's loader inside this test body; with a null loader the result
    // is false, not an exception.
    platform::soem::TScopedSoemLoader none(nullptr);
    EXPECT_FALSE(InitSoemLibrary(QString()));
    EXPECT_FALSE(SoemLibraryLoaded());
}

TEST(SoemDeviceIdentity, DeviceIdFollowsTheVendor)
{
    struct TCase {
        std::uint32_t Vendor;
        std::uint32_t Product;
        int DeviceId;
        int SubId;
    };
    // For the listed Marokin vendors the top byte of the product is the sub id and the low part
    // the device id: 0x02000067 gives 2 and 0x67 = 103. Vendor 2 keeps its low 24 bits as the id,
    // so 0x01635432 gives 0x635432 with sub id 1, but only for known products. The same 0x67 under
    // vendor 2 or an unknown vendor falls back to 99 and 0.
    const TCase cases[] = {
        {MarokinVendorIds[0], 0x02000067, 103, 2},
        {MarokinVendorIds[3], 0x000000FA, 250, 0},
        {2, 0x01635432, 0x635432, 1},
        {2, 0x00685432, 0x685432, 0},
        {2, 0x00000067, 99, 0},      // vendor 2 with another product
        {0x12345678, 0x00000067, 99, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Product);
        // Zero-initialized, so the vendor and product set below are the only fields that differ
        // between cases.
        TEC_Slave slave{};
        slave.eep_man = c.Vendor;
        slave.eep_id = c.Product;
        EXPECT_EQ(GetDeviceID(slave), c.DeviceId);
        EXPECT_EQ(GetDeviceSubID(slave), c.SubId);
    }
}
