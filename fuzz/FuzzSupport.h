// Shared pieces of the fuzz targets: a reader that takes typed values off the fuzzer's bytes, the
// check that stops a run with a message when a parser breaks a promise, the guard that turns any
// exception a target did not expect into a finding, and the Qt application a target may need.
// Used by the libFuzzer executables and by the corpus replay tests alike.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The corpus replay compiles its targets in batches, a batch reading this header once: the widget
// headers come for every target there, the widget targets among them.
#if defined(VELMORA_FUZZ_WIDGETS) || defined(VELMORA_FUZZ_REPLAY_MERGED)
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace velmora::fuzz {

[[noreturn]] inline void FailCheck(const char* ACondition, const char* AFile, int ALine, const QString& ADetail)
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n  at %s:%d\n", ACondition, AFile, ALine);
    if (!ADetail.isEmpty())
        std::fprintf(stderr, "  %s\n", ADetail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

// A text that shows every character of AText: printable ASCII as it is, all else as \u{...}.
inline QString Visible(const QString& AText)
{
    QString out;
    for (const QChar c : AText) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('\\'))
            out += c;
        else
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
    }
    return out;
}

inline QString Visible(const QByteArray& ABytes)
{
    QString out;
    for (const char ch : ABytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += QLatin1Char(static_cast<char>(c));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Runs one input: any exception that leaves ABody is a finding (the targets catch the errors a
// parser documents themselves, right where they call it).
template <typename TBody>
int RunInput(TBody&& ABody)
{
    try {
        ABody();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FUZZ FINDING: unexpected exception %s: %s\n", typeid(e).name(), e.what());
        std::fflush(stderr);
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "FUZZ FINDING: unexpected exception of a type not derived from std::exception\n");
        std::fflush(stderr);
        std::abort();
    }
    return 0;
}

// Typed values from the fuzzer's bytes; past the end every value is 0 or empty.
class TFuzzInput {
public:
    TFuzzInput(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}

    std::size_t Left() const { return FSize - FPos; }
    bool Empty() const { return FPos >= FSize; }

    std::uint8_t Byte()
    {
        return FPos < FSize ? FData[FPos++] : 0;
    }
    template <typename T>
    T Raw()
    {
        T value{};
        const std::size_t n = std::min(sizeof(T), Left());
        std::memcpy(&value, FData + FPos, n);
        FPos += n;
        return value;
    }
    QByteArray Bytes(std::size_t ACount)
    {
        const std::size_t n = std::min(ACount, Left());
        QByteArray bytes(reinterpret_cast<const char*>(FData + FPos), static_cast<qsizetype>(n));
        FPos += n;
        return bytes;
    }
    QByteArray Rest() { return Bytes(Left()); }
    // A piece of at most AMax bytes with its length in the first byte.
    QByteArray Piece(std::size_t AMax = 255) { return Bytes(std::min<std::size_t>(Byte(), AMax)); }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// The pieces of ABytes between the bytes 0xFF (a byte that never occurs in UTF-8 text).
inline QList<QByteArray> SplitAtFF(const QByteArray& ABytes) { return ABytes.split('\xFF'); }

#ifdef VELMORA_FUZZ_REPLAY_MERGED
// The corpus replay runs every target from one executable: its main creates the application
// object the chosen target needs (as below), so the targets share one definition of this.
void EnsureApplication();
#else
// Creates the application object of the process once (a QApplication on the offscreen platform in
// targets built with VELMORA_FUZZ_WIDGETS, else a QCoreApplication) and fixes the user locale to
// English (United States), as the test executables do. The object lives until the process ends:
// destroyed at exit it would run after the static objects of the libraries it refers to.
inline void EnsureApplication()
{
#ifdef VELMORA_FUZZ_WIDGETS
    using TApplication = QApplication;
#else
    using TApplication = QCoreApplication;
#endif
    static TApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velmora-fuzz";
        static char* argv[] = {name, nullptr};
        auto* app = new TApplication(argc, argv);
        core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        return app;
    }();
    (void)application;
}
#endif

// A file name in the run's own scratch folder, for readers that take a file, not bytes.
inline QString ScratchFilePath(const QString& AName)
{
    // Kept for the whole run and removed with what it holds when the run ends.
    static QTemporaryDir folder;
    return folder.filePath(AName);
}

// AData written to the scratch file AName (replacing what it held); its path.
inline QString WriteScratchFile(const QString& AName, const QByteArray& AData)
{
    const QString path = ScratchFilePath(AName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AData) != AData.size())
        FailCheck("the scratch file is written", __FILE__, __LINE__, path);
    return path;
}

} // namespace velmora::fuzz

#ifndef VELMORA_FUZZ_REPLAY_MERGED
// The font configuration library keeps blocks that only it can reach and frees them never; the
// leak checker is not to report those (each fuzz executable includes this header in one file; the
// merged corpus replay defines it in its main).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#define VELMORA_FUZZ_CHECK(ACondition)                                                             \
    do {                                                                                           \
        if (!(ACondition))                                                                         \
            ::velmora::fuzz::FailCheck(#ACondition, __FILE__, __LINE__, QString());                \
    } while (false)

#define VELMORA_FUZZ_CHECK_MSG(ACondition, ADetail)                                                \
    do {                                                                                           \
        if (!(ACondition))                                                                         \
            ::velmora::fuzz::FailCheck(#ACondition, __FILE__, __LINE__, (ADetail));                \
    } while (false)
