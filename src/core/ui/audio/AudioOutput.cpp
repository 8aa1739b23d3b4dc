// The audio output module's entry on QAudioSink. QSoundEffect is not used: its sample cache loads
// every file on a thread of its own that races with the user interface thread in Qt 6.4
// (use-after-free in the plugin loader, and a hang at exit while a load is running). The dialog
// sounds are small PCM files, so pulling them from a buffer keeps all of it on this thread.
#include "core/ui/audio/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>

namespace {

using velmora::core::TWaveSound;

// Far longer than any dialog sound (the program's are below one second); a sink whose device
// never reports the end of the sound is freed then.
constexpr int SinkLifetimeMs = 10000;

QAudioFormat AudioFormat(const TWaveSound& ASound)
{
    QAudioFormat format;
    format.setSampleRate(ASound.SampleRate);
    format.setChannelCount(ASound.Channels);
    if (ASound.IsFloat)
        format.setSampleFormat(QAudioFormat::Float);
    else if (ASound.BitsPerSample == 8)
        format.setSampleFormat(QAudioFormat::UInt8);
    else if (ASound.BitsPerSample == 16)
        format.setSampleFormat(QAudioFormat::Int16);
    else
        format.setSampleFormat(QAudioFormat::Int32);
    return format;
}

} // namespace

extern "C" Q_DECL_EXPORT bool VelmoraAudioPlay(const TWaveSound* ASound, QObject* AParent)
{
    static_assert(std::is_same_v<decltype(&VelmoraAudioPlay), velmora::core::TAudioPlayEntry>);
    if (ASound == nullptr || ASound->Samples.isEmpty())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = AudioFormat(*ASound);
    if (device.isNull() || !device.isFormatSupported(format))
        return false;

    auto* sink = new QAudioSink(device, format, AParent);
    auto* buffer = new QBuffer(sink);
    buffer->setData(ASound->Samples);
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State AState) {
        // Idle: the buffer has run dry, the sound is over. The sink is stopped before it is
        // deleted: deleting an idle PulseAudio sink in Qt 6.4 runs its feed timer on the closed
        // stream, and libpulse aborts ("Assertion 's' failed ... pa_stream_writable_size").
        // Stopped: ended or failed.
        if (AState == QAudio::IdleState)
            sink->stop();
        else if (AState == QAudio::StoppedState)
            sink->deleteLater();
    });
    QTimer::singleShot(SinkLifetimeMs, sink, &QObject::deleteLater);
    sink->start(buffer);
    return true;
}
