#pragma once
#include <string>

#include "platform/Seam.h"

namespace vardolin::platform {

// sndPlaySoundA flags, with their Win32 values.
enum SoundFlags : unsigned {
    SND_SYNC = 0x0000,
    SND_ASYNC = 0x0001,
    SND_NODEFAULT = 0x0002,
    SND_FILENAME = 0x00020000,
};

// The sound service. A call with no name (nullptr) stops whatever plays; a
// call with a file name and SND_ASYNC | SND_FILENAME stops whatever plays and
// starts the file without waiting. A file that cannot be played (empty name,
// missing, not sound) plays nothing, shows nothing and blocks nothing; the
// result says whether something started, and the program never needs it.
class Sound {
public:
    virtual ~Sound() = default;
    virtual bool sndPlaySoundA(const char* name, unsigned flags) = 0;
};

template <>
Sound& SystemInstance<Sound>();

// The program's one way to sound a file: stop what plays, then start the
// file asynchronously (two calls, as alerts and the settings window's play
// buttons both make them).
inline void PlaySoundFile(const std::string& file)
{
    Sound& s = Use<Sound>();
    s.sndPlaySoundA(nullptr, SND_NODEFAULT);
    s.sndPlaySoundA(file.c_str(), SND_ASYNC | SND_FILENAME);
}

}  // namespace vardolin::platform
