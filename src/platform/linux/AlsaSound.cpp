#include "platform/linux/AlsaSound.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace vardolin::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kLatencyUs = 200000;  // device buffer: short, so a cut-off is heard at once
constexpr sf_count_t kChunkFrames = 1024;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct PcmCloser {
    void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

// A decoded file's way to the device: 16-bit integers for 8- and 16-bit
// sources, floats for everything finer, so nothing is lost on the way.
bool WantsFloat(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610: return false;
    default: return true;
    }
}

}  // namespace

struct AlsaSound::Impl {
    std::mutex m;
    std::condition_variable cv;      // to the worker: a request or quit
    std::condition_variable idleCv;  // from the worker: nothing plays
    std::uint64_t generation = 0;    // bumped by every request; the worker drops older work
    SndFilePtr pending;              // the next file to play, or null for "stop"
    SF_INFO pendingInfo{};
    bool busy = false;  // a request is queued or a file is on the device
    bool quit = false;
    std::thread worker;

    ~Impl()
    {
        {
            std::lock_guard lock(m);
            quit = true;
            ++generation;
        }
        cv.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Called with m held.
    void Submit(SndFilePtr file, const SF_INFO& info)
    {
        pending = std::move(file);
        pendingInfo = info;
        ++generation;
        busy = busy || pending != nullptr;
        if (!worker.joinable())
            worker = std::thread([this] { Run(); });
    }

    bool Superseded(std::uint64_t mine)
    {
        std::lock_guard lock(m);
        return quit || generation != mine;
    }

    void Run()
    {
        std::unique_lock lock(m);
        std::uint64_t done = generation - 1;
        for (;;) {
            cv.wait(lock, [&] { return quit || generation != done; });
            if (quit)
                return;
            done = generation;
            SndFilePtr file = std::move(pending);
            const SF_INFO info = pendingInfo;
            lock.unlock();
            if (file)
                Play(file.get(), info, done);
            file.reset();
            lock.lock();
            if (generation == done && !pending) {
                busy = false;
                idleCv.notify_all();
            }
        }
    }

    template <class Sample>
    void Stream(snd_pcm_t* pcm, SNDFILE* file, const SF_INFO& info, std::uint64_t mine)
    {
        std::vector<Sample> buf(std::size_t(kChunkFrames) * std::size_t(info.channels));
        for (;;) {
            if (Superseded(mine))
                return;
            sf_count_t got;
            if constexpr (std::is_same_v<Sample, float>)
                got = sf_readf_float(file, buf.data(), kChunkFrames);
            else
                got = sf_readf_short(file, buf.data(), kChunkFrames);
            if (got <= 0)
                break;
            const Sample* p = buf.data();
            snd_pcm_uframes_t left = snd_pcm_uframes_t(got);
            while (left > 0) {
                if (Superseded(mine))
                    return;
                snd_pcm_sframes_t w = snd_pcm_writei(pcm, p, left);
                if (w < 0) {
                    if (snd_pcm_recover(pcm, int(w), 1) < 0)
                        return;
                    continue;
                }
                p += std::size_t(w) * std::size_t(info.channels);
                left -= snd_pcm_uframes_t(w);
            }
        }
        // Let the buffer run out, but give way at once to a newer request:
        // a blocking snd_pcm_drain would hold the next sound back. Drain also
        // starts a stream that never filled its buffer (a short sound).
        if (snd_pcm_nonblock(pcm, 1) < 0)
            return;
        int r = snd_pcm_drain(pcm);
        const auto limit = Clock::now() + std::chrono::microseconds(kLatencyUs) * 4 + std::chrono::seconds(1);
        while ((r == -EAGAIN || snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) && Clock::now() < limit) {
            r = 0;
            std::unique_lock lock(m);
            if (cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return quit || generation != mine; }))
                return;
        }
    }

    void Play(SNDFILE* file, const SF_INFO& info, std::uint64_t mine)
    {
        snd_pcm_t* raw = nullptr;
        if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            return;  // no device: the sound is simply not heard
        PcmPtr pcm(raw);
        const bool useFloat = WantsFloat(info) &&
                              snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                                 unsigned(info.channels), unsigned(info.samplerate), 1,
                                                 kLatencyUs) == 0;
        if (!useFloat && snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                            unsigned(info.channels), unsigned(info.samplerate), 1, kLatencyUs) < 0)
            return;
        if (useFloat)
            Stream<float>(pcm.get(), file, info, mine);
        else
            Stream<short>(pcm.get(), file, info, mine);
        snd_pcm_drop(pcm.get());
    }
};

AlsaSound::AlsaSound() : impl_(std::make_unique<Impl>()) {}

AlsaSound::~AlsaSound() = default;

bool AlsaSound::sndPlaySoundA(const char* name, unsigned flags)
{
    SndFilePtr file;
    SF_INFO info{};
    struct stat st {};
    // Only a regular file: opening a pipe or a device could hang the caller.
    if (name && *name && (flags & SND_FILENAME) && ::stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
        file.reset(sf_open(name, SFM_READ, &info));
        if (file && (info.channels < 1 || info.channels > 32 || info.samplerate < 1 || info.frames < 1))
            file.reset();
    }
    const bool starts = file != nullptr;
    {
        std::lock_guard lock(impl_->m);
        // Whatever plays stops, whether or not the new name is playable.
        if (starts || impl_->busy)
            impl_->Submit(std::move(file), info);
    }
    impl_->cv.notify_all();
    // Without SND_ASYNC the caller waits for the end, as the call promises.
    if (starts && !(flags & SND_ASYNC))
        WaitIdle(24 * 3600 * 1000);
    return starts;
}

bool AlsaSound::WaitIdle(int timeoutMs)
{
    std::unique_lock lock(impl_->m);
    return impl_->idleCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !impl_->busy; });
}

template <>
Sound& SystemInstance<Sound>()
{
    static AlsaSound player;
    return player;
}

}  // namespace vardolin::platform
