// Fuzz target mo_catalogue: an input that starts with a gettext magic number is a ".mo" catalogue,
// any other input a program file with catalogues appended to it. A catalogue that loads (read into
// memory and memory-mapped alike) answers the same everywhere, and when its keys are sorted, as
// msgfmt writes them, every key is found with its own translation. A damaged catalogue raises
// EGGIOError only. Appended catalogues are indexed from the program file and opened through the
// locator; the header lines are read through a text domain.
#include "FuzzSupport.h"

#include "core/i18n/GNUGetText.h"
#include "core/i18n/GetTextCatalog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace mocataloguefuzz {
namespace {

using namespace velmora::core;

QTemporaryDir* ScratchDir()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return dir;
}

QString WriteScratch(const QString& AName, const QByteArray& ABytes)
{
    const QString path = ScratchDir()->filePath(AName);
    QFile file(path);
    VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    VELMORA_FUZZ_CHECK(file.write(ABytes) == ABytes.size());
    return path;
}

struct TImageEntry {
    QByteArray Key;
    QByteArray Translation;
};

// The table of a catalogue that loaded (so its bounds hold), read independently of the reader.
std::vector<TImageEntry> ReadEntries(const QByteArray& AImage)
{
    const auto* bytes = reinterpret_cast<const uchar*>(AImage.constData());
    const bool swapped = qFromLittleEndian<quint32>(bytes) != 0x950412DEu;
    auto word = [&](std::uint64_t AOffset) {
        return swapped ? qFromBigEndian<quint32>(bytes + AOffset) : qFromLittleEndian<quint32>(bytes + AOffset);
    };
    const std::uint32_t count = word(8);
    const std::uint32_t keys = word(12);
    const std::uint32_t translations = word(16);
    std::vector<TImageEntry> entries;
    for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
        TImageEntry entry;
        const std::uint64_t k = keys + std::uint64_t(i) * 8;
        const std::uint64_t t = translations + std::uint64_t(i) * 8;
        entry.Key = AImage.mid(static_cast<qsizetype>(word(k + 4)), static_cast<qsizetype>(word(k)));
        entry.Translation = AImage.mid(static_cast<qsizetype>(word(t + 4)), static_cast<qsizetype>(word(t)));
        entries.push_back(entry);
    }
    return entries;
}

// The reader's order: the bytes they share, then the shorter first.
bool KeyBefore(const QByteArray& A, const QByteArray& B)
{
    const qsizetype common = std::min(A.size(), B.size());
    const int cmp = common == 0 ? 0 : std::memcmp(A.constData(), B.constData(), static_cast<std::size_t>(common));
    return cmp < 0 || (cmp == 0 && A.size() < B.size());
}

void CheckCatalogue(const TMoFile& ACatalogue, const TMoFile* AOther, const QByteArray& AImage)
{
    const std::vector<TImageEntry> entries = ReadEntries(AImage);
    bool sorted = true;
    for (std::size_t i = 1; i < entries.size(); ++i)
        sorted = sorted && KeyBefore(entries[i - 1].Key, entries[i].Key);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool found = false;
        const QByteArray translation = ACatalogue.gettext(entries[i].Key, found);
        if (sorted)
            VELMORA_FUZZ_CHECK_MSG(found && translation == entries[i].Translation,
                                   QStringLiteral("key %1 of %2 (%3) not found in a sorted catalogue")
                                       .arg(i)
                                       .arg(entries.size())
                                       .arg(velmora::fuzz::Visible(entries[i].Key)));
        if (AOther) {
            bool otherFound = false;
            VELMORA_FUZZ_CHECK(AOther->gettext(entries[i].Key, otherFound) == translation && otherFound == found);
        }
    }
    for (const QByteArray& probe : {QByteArray(), QByteArray("Cancel"), QByteArray("\xff\xff\xff\xff")}) {
        bool found = false;
        const QByteArray translation = ACatalogue.gettext(probe, found);
        if (!found)
            VELMORA_FUZZ_CHECK(translation == probe);
    }
}

void CheckMoFile(const QByteArray& AImage)
{
    const QString path = WriteScratch(QStringLiteral("catalogue.mo"), AImage);
    std::unique_ptr<TMoFile> inMemory;
    std::unique_ptr<TMoFile> mapped;
    try {
        inMemory = std::make_unique<TMoFile>(path, 0, 0, false);
    } catch (const EGGIOError&) {
    }
    try {
        mapped = std::make_unique<TMoFile>(path, 0, 0, true);
    } catch (const EGGIOError&) {
    }
    VELMORA_FUZZ_CHECK((inMemory == nullptr) == (mapped == nullptr));
    if (inMemory) {
        VELMORA_FUZZ_CHECK(inMemory->Count() == mapped->Count());
        CheckCatalogue(*inMemory, mapped.get(), AImage);
    }

    // The header through a text domain; a damaged catalogue raises EGGIOError once.
    TFileLocator locator;
    TDomain domain(locator);
    domain.SetDomainName(QStringLiteral("default"));
    domain.SetFilename(path);
    try {
        domain.GetTranslationProperty(QStringLiteral("Content-Type"));
        domain.GetTranslationProperty(QStringLiteral("Plural-Forms"));
        domain.gettext(QByteArrayLiteral("Cancel"));
        VELMORA_FUZZ_CHECK(inMemory != nullptr || !domain.IsCatalogueOpen());
    } catch (const EGGIOError&) {
        VELMORA_FUZZ_CHECK(inMemory == nullptr);
    }
}

void CheckProgramFile(const QByteArray& AProgram)
{
    const QString path = WriteScratch(QStringLiteral("program"), AProgram);
    TFileLocator locator;
    locator.Analyze(path);
    for (const QString& name : locator.EmbeddedFileNames()) {
        const QString fileName = locator.BaseDirectory() + name;
        VELMORA_FUZZ_CHECK_MSG(locator.FileExists(fileName), name);
        TMoFile* catalogue = nullptr;
        try {
            catalogue = locator.GetMoFile(fileName);
        } catch (const EGGIOError&) {
            continue;
        }
        bool found = false;
        catalogue->gettext(QByteArray(), found);
        catalogue->gettext(QByteArrayLiteral("Cancel"), found);
        locator.ReleaseMoFile(catalogue);
    }
    VELMORA_FUZZ_CHECK(locator.OpenCatalogueCount() == 0);
}

} // namespace
} // namespace mocataloguefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace mocataloguefuzz;
    velmora::fuzz::EnsureApplication();
    SetLocalizationProblemHandler([](const QString&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace mocataloguefuzz;
    return velmora::fuzz::RunInput([&] {
        const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        const bool catalogue = bytes.size() >= 4 && (bytes.startsWith("\xde\x12\x04\x95") || bytes.startsWith("\x95\x04\x12\xde"));
        if (catalogue)
            CheckMoFile(bytes);
        else
            CheckProgramFile(bytes);
    });
}
