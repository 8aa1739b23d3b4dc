// The sound player: reads the wave file and hands its samples to the audio output module.
#include "core/ui/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QObject>

#include <algorithm>
#include <cstring>

namespace velmora::core {

namespace {

// Dialog sounds are short; a larger file is no dialog sound.
constexpr qint64 MaxWaveFileSize = 16 * 1024 * 1024;

constexpr quint16 WaveFormatPcm = 1;
constexpr quint16 WaveFormatFloat = 3;
constexpr quint16 WaveFormatExtensible = 0xFFFE;

quint16 ReadU16(const char* AData)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
    return static_cast<quint16>(bytes[0] | (bytes[1] << 8));
}

quint32 ReadU32(const char* AData)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
    return static_cast<quint32>(bytes[0]) | (static_cast<quint32>(bytes[1]) << 8) |
           (static_cast<quint32>(bytes[2]) << 16) | (static_cast<quint32>(bytes[3]) << 24);
}

} // namespace

bool ReadWaveSound(const QByteArray& AData, TWaveSound& ASound)
{
    ASound = TWaveSound();
    const char* data = AData.constData();
    const qsizetype size = AData.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;

    bool haveFormat = false;
    quint16 formatTag = 0;
    qsizetype offset = 12;
    while (offset + 8 <= size) {
        const char* chunk = data + offset;
        const qsizetype chunkSize = ReadU32(chunk + 4);
        const qsizetype bodyOffset = offset + 8;
        // A truncated last chunk keeps what is there (recorders that stop early leave such files).
        const qsizetype available = std::min<qsizetype>(chunkSize, size - bodyOffset);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16)
                return false;
            const char* body = data + bodyOffset;
            formatTag = ReadU16(body);
            ASound.Channels = ReadU16(body + 2);
            ASound.SampleRate = static_cast<int>(ReadU32(body + 4));
            ASound.BitsPerSample = ReadU16(body + 14);
            // The extensible form names the real format in the first two bytes of its sub-format.
            if (formatTag == WaveFormatExtensible && available >= 26)
                formatTag = ReadU16(body + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            ASound.Samples = AData.mid(bodyOffset, available);
            break;
        }
        offset = bodyOffset + chunkSize + (chunkSize & 1); // chunks are padded to even sizes
    }

    if (!haveFormat || ASound.Channels < 1 || ASound.Channels > 8 || ASound.SampleRate < 1000 ||
        ASound.SampleRate > 384000)
        return false;
    if (formatTag == WaveFormatPcm)
        ASound.IsFloat = false;
    else if (formatTag == WaveFormatFloat && ASound.BitsPerSample == 32)
        ASound.IsFloat = true;
    else
        return false;
    if (ASound.BitsPerSample != 8 && ASound.BitsPerSample != 16 && ASound.BitsPerSample != 32)
        return false;
    const int frameBytes = ASound.Channels * ASound.BitsPerSample / 8;
    ASound.Samples.truncate(ASound.Samples.size() - ASound.Samples.size() % frameBytes);
    return !ASound.Samples.isEmpty();
}

TSoundPlayer::TSoundPlayer(const QString& AModuleFolder)
    : FModuleFolder(AModuleFolder), FSinks(std::make_unique<QObject>())
{
}

TSoundPlayer::~TSoundPlayer()
{
    // The sinks are the module's objects: freed while its code is still loaded.
    FSinks.reset();
}

bool TSoundPlayer::LoadAudioModule()
{
    if (FModuleTried)
        return FPlay != nullptr;
    FModuleTried = true;
    const QString folder = FModuleFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FModuleFolder;
    // Only the module beside the program (or in the folder given) is loaded, never one found on
    // the library search path.
    auto module = std::make_unique<QLibrary>(QDir(folder).filePath(QLatin1String(AudioModuleName)));
    // Kept loaded for the program's life: Qt's multimedia backend keeps threads of its own.
    module->setLoadHints(QLibrary::PreventUnloadHint);
    if (!module->load())
        return false;
    FPlay = module->resolve(AudioPlayEntryName);
    if (FPlay == nullptr)
        return false;
    FModule = std::move(module);
    return true;
}

bool TSoundPlayer::AudioModuleLoaded() const { return FPlay != nullptr; }

void TSoundPlayer::Play(const QString& AFileName)
{
    if (AFileName.isEmpty())
        return;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxWaveFileSize)
        return;
    TWaveSound sound;
    if (!ReadWaveSound(file.readAll(), sound) || !LoadAudioModule())
        return;
    reinterpret_cast<TAudioPlayEntry>(FPlay)(&sound, FSinks.get());
}

int TSoundPlayer::ActiveCount() const
{
    int count = 0;
    for (const QObject* child : FSinks->children())
        if (child->inherits(AudioSinkClassName))
            ++count;
    return count;
}

} // namespace velmora::core
