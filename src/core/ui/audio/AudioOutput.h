// The audio output module: the program's only user of the multimedia libraries, built apart
// (libvelmora_audio.so beside the program) and loaded by the sound player at the first sound it
// plays, so that a start loads none of the audio, codec and sound-server libraries.
#pragma once

#include <QByteArray>

class QObject;

namespace velmora::core {

// The samples of a wave file and their format.
struct TWaveSound {
    int SampleRate = 0;
    int Channels = 0;
    int BitsPerSample = 0; // 8 (unsigned), 16 or 32 (signed), or 32 with IsFloat
    bool IsFloat = false;
    QByteArray Samples; // whole frames only

    int FrameCount() const
    {
        const int frameBytes = Channels * BitsPerSample / 8;
        return frameBytes > 0 ? static_cast<int>(Samples.size() / frameBytes) : 0;
    }
};

// Starts the sound on the default audio output in a sink that is made a child of AParent and
// frees itself once the sound has played or failed; false, and nothing started, on a machine
// without an output for the sound's format. Call on the thread of AParent.
using TAudioPlayEntry = bool (*)(const TWaveSound* ASound, QObject* AParent);

inline constexpr char AudioModuleName[] = "velmora_audio";
inline constexpr char AudioPlayEntryName[] = "VelmoraAudioPlay";
// The class name of the sinks the module makes, for counting them without its libraries.
inline constexpr char AudioSinkClassName[] = "QAudioSink";

} // namespace velmora::core
