// The binding of the log-in library: it accepts a library only at version 0.1 or later with the
// "clerk" feature, resolves by name from the library's export table, and answers -99 without
// calling anything while unloaded.
#include "erp/ClerkLibrary.h"

#include "platform/login/LibraryLoader.h"
#include "platform/login/MkSysLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace velmora::erp {
namespace {

using platform::login::TExportedFunction;
using platform::login::TLibraryModule;
using platform::login::TScopedLibraryLoader;

// Tests the binding against the built-in login library, with single exports swapped through a
// scoped loader. The loader is put in place before the binding loads, so Load takes its module
// from the test's own lambda. Replaced version and feature functions drive the acceptance rules, a
// loader that offers nothing drives the unloaded answers, and a counting free function checks who
// releases returned texts. Replacements are plain function pointers without a context, which is
// why the counter is global and is reset by the test that reads it.
template <int AMajor, int AMinor, int APatch>
int32_t ClerkTestVersion(int32_t* AOutMajor, int32_t* AOutMinor, int32_t* AOutPatch)
{
    *AOutMajor = AMajor;
    *AOutMinor = AMinor;
    *AOutPatch = APatch;
    return 0;
}

int32_t ClerkTestNoFeature(const char*) { return 0; }

// A loader that offers the built-in library with one function replaced.
platform::login::TLibraryLoader ClerkTestLoaderWith(const char* AName, TExportedFunction AFunction)
{
    // AName is kept as a bare pointer, so the text must outlive the loader; the callers here pass
    // string literals.
    return [AName, AFunction](const QString& AFileName) -> platform::login::TLibraryModulePtr {
        // A binding that asked for another file name would get no module and fail to load, instead
        // of passing by accident.
        if (AFileName != TClerkLibrary::GetLibraryFileName())
            return nullptr;
        return std::make_shared<const TLibraryModule>(
            platform::login::WithExport(platform::login::LoginLibraryExports(), AName, AFunction));
    };
}

TEST(TClerkLibrary, AcceptsOnlyVersionZeroPointOneOrLaterWithTheClerkFeature)
{
    struct TCase {
        const char* Name;
        const char* Function;
        TExportedFunction Replacement;
        bool Accepted;
    };
    // The versions sit around the limit: 0.0.9 just below, 0.1.0 exactly on it, and 1.0.0 with a
    // minor of 0, which a comparison of the minor alone would reject.
    const TCase cases[] = {
        {"0.0.9", "mk_get_version", reinterpret_cast<TExportedFunction>(&ClerkTestVersion<0, 0, 9>), false},
        {"0.1.0", "mk_get_version", reinterpret_cast<TExportedFunction>(&ClerkTestVersion<0, 1, 0>), true},
        {"1.0.0", "mk_get_version", reinterpret_cast<TExportedFunction>(&ClerkTestVersion<1, 0, 0>), true},
        {"no clerk feature", "mk_has_feature", reinterpret_cast<TExportedFunction>(&ClerkTestNoFeature), false},
        {"no version function", "mk_get_version", nullptr, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScopedLibraryLoader loader(ClerkTestLoaderWith(c.Function, c.Replacement));
        TClerkLibrary library;
        EXPECT_EQ(library.Load(), c.Accepted);
        EXPECT_EQ(library.IsLoaded(), c.Accepted);
        // Starting at -1 makes the zeros below meaningful: they can only have been written by
        // GetVersion.
        std::int32_t major = -1, minor = -1, patch = -1;
        const std::int32_t code = library.GetVersion(major, minor, patch);
        if (!c.Accepted) {
            // Rejected means unloaded again: every call answers -99 with empty outputs.
            EXPECT_EQ(code, ClerkNotLoaded);
            EXPECT_EQ(major, 0);
            EXPECT_EQ(minor, 0);
            EXPECT_EQ(patch, 0);
            EXPECT_FALSE(library.HasFeature(QStringLiteral("clerk")));
        }
    }
}

TEST(TClerkLibrary, UnloadedBindingAnswersMinus99AndTheFixedErrorText)
{
    TScopedLibraryLoader loader([](const QString&) { return platform::login::TLibraryModulePtr(); });
    TClerkLibrary library;
    EXPECT_FALSE(library.Load());
    EXPECT_EQ(library.GetLastError(), QStringLiteral("Failed to retrieve error message"));
    // A dummy handle that must not be dereferenced. The failing call has to replace it with null,
    // or the caller would be left holding a stale handle.
    TClerkConfig config = reinterpret_cast<TClerkConfig>(0x1);
    EXPECT_EQ(library.ClerkConfigNew(QStringLiteral("publishable-key"), QStringLiteral("id"), config), ClerkNotLoaded);
    EXPECT_EQ(config, nullptr);
    QString text = QStringLiteral("left over");
    EXPECT_EQ(library.ClerkAuthorizeUrl(nullptr, nullptr, 9876, QString(), QStringLiteral("login"), text),
              ClerkNotLoaded);
    EXPECT_TRUE(text.isEmpty());
    TClerkTokens tokens = reinterpret_cast<TClerkTokens>(0x1);
    library.ClerkTokensFree(tokens); // only forgets the reference
    EXPECT_EQ(tokens, nullptr);
}

std::atomic<int> GClerkTestFreedTexts{0};

// Must keep the signature of mk_free_string, because the cast to TExportedFunction hides a
// mismatch from the compiler. It forwards the text, so counting does not leak it.
int32_t ClerkTestCountingFree(char* AText)
{
    ++GClerkTestFreedTexts;
    return mk_free_string(AText);
}

TEST(TClerkLibrary, ResolvesTheBuiltInLibraryByNameAndGivesEveryTextBack)
{
    GClerkTestFreedTexts = 0;
    TScopedLibraryLoader loader(
        ClerkTestLoaderWith("mk_free_string", reinterpret_cast<TExportedFunction>(&ClerkTestCountingFree)));
    TClerkLibrary library;
    ASSERT_TRUE(library.Load());
    std::int32_t major = 0, minor = 0, patch = 0;
    EXPECT_EQ(library.GetVersion(major, minor, patch), ClerkSuccess);
    // Leaves the patch out: 0.1 gives 0 * 1000 + 1 = 1 and passes, while 0.0.9 would give 0.
    EXPECT_GE(major * 1000 + minor, 1);
    EXPECT_TRUE(library.HasFeature(QStringLiteral("clerk")));
    EXPECT_FALSE(library.HasFeature(QStringLiteral("other")));
    TPkceChallenge pkce = nullptr;
    ASSERT_EQ(library.ClerkPkceGenerate(pkce), ClerkSuccess);
    library.GetLastError();
    QString code;
    // A port of 0 is refused by the library; the failure text comes back and is freed too.
    EXPECT_NE(library.ClerkWaitForCallback(0, pkce, 1, QString(), QString(), code), ClerkSuccess);
    EXPECT_TRUE(code.isEmpty());
    EXPECT_EQ(library.GetLastError(), QStringLiteral("The redirect port is 0"));
    // Matches one free for each of the two GetLastError calls; a forgotten free would give less, a
    // double one more.
    EXPECT_EQ(GClerkTestFreedTexts.load(), 2);
    library.ClerkPkceFree(pkce);
    EXPECT_EQ(pkce, nullptr);
}

} // namespace
} // namespace velmora::erp
