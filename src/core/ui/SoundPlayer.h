// Plays the dialog sounds: each PCM .wav file is read whole and handed to the audio output module
// (core/ui/audio), which streams it to the default audio output by a sink of its own that frees
// itself when the sound has played or failed. The module is loaded at the first sound, so the
// program starts without the audio libraries. The program installs one instance with
// InstallSoundPlayer; use it on the user interface thread only.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ui/audio/AudioOutput.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QLibrary;
class QObject;

namespace velmora::core {

// Reads a RIFF/WAVE image with PCM (or 32-bit float) samples; false for anything else.
bool ReadWaveSound(const QByteArray& AData, TWaveSound& ASound);

class TSoundPlayer : public ISoundPlayer {
public:
    // AModuleFolder holds the audio output module; empty: the folder of the program's executable.
    explicit TSoundPlayer(const QString& AModuleFolder = QString());
    ~TSoundPlayer() override;
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    // Starts the file (a local path or a ":/" resource) and returns at once. A missing or
    // unreadable file, a machine without audio output and a missing audio output module are
    // skipped silently.
    void Play(const QString& AFileName) override;
    // The sounds started and not yet finished.
    int ActiveCount() const;
    // Whether the audio output module has been loaded (at the first readable sound).
    bool AudioModuleLoaded() const;

private:
    bool LoadAudioModule();

    QString FModuleFolder;
    std::unique_ptr<QObject> FSinks; // parent of the playing sinks
    std::unique_ptr<QLibrary> FModule;
    QFunctionPointer FPlay = nullptr; // the module's TAudioPlayEntry
    bool FModuleTried = false;
};

} // namespace velmora::core
