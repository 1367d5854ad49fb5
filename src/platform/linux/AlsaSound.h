#pragma once
#include <memory>

#include "platform/Sound.h"

namespace vardolin::platform {

// Plays sound files through the ALSA "default" device (which PipeWire and
// PulseAudio also serve). The file's header is read on the caller's thread,
// so a name that is not a playable file is refused at once; the samples are
// decoded and written on the player's one worker thread, which sees nothing
// but its own file. A new request stops what plays.
class AlsaSound final : public Sound {
public:
    AlsaSound();
    ~AlsaSound() override;  // stops the sound and joins the worker
    AlsaSound(const AlsaSound&) = delete;
    AlsaSound& operator=(const AlsaSound&) = delete;

    bool sndPlaySoundA(const char* name, unsigned flags) override;

    // True once nothing is queued or playing (the device closed), waiting at
    // most timeoutMs. For shut-down and tests.
    bool WaitIdle(int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vardolin::platform
