// The audio output module: the program's only user of the multimedia libraries, built apart
// (libvelmora_audio.so beside the program) and loaded by the sound player at the first sound it
// plays, so that a start loads none of the audio, codec and sound-server libraries.
#pragma once

#include <QtGlobal>

class QObject;

namespace velmora::core {

// The samples of a sound in the layout its wave file gave them (whole frames).
struct TAudioClip {
    int SampleRate = 0;
    int Channels = 0;
    int BitsPerSample = 0; // 8 (unsigned), 16 or 32 (signed), or 32 with IsFloat
    bool IsFloat = false;
    const char* Data = nullptr;
    qint64 Size = 0;
};

// Starts the clip on the default audio output in a sink that is made a child of AParent and frees
// itself once the clip has played or failed; false, and nothing started, on a machine without an
// output for the clip's format. The clip's samples are copied. Call on the thread of AParent.
using TAudioPlayEntry = bool (*)(const TAudioClip* AClip, QObject* AParent);

inline constexpr char AudioModuleName[] = "velmora_audio";
inline constexpr char AudioPlayEntryName[] = "VelmoraAudioPlay";
// The class name of the sinks the module makes, for counting them without its libraries.
inline constexpr char AudioSinkClassName[] = "QAudioSink";

} // namespace velmora::core
