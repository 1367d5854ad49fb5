// The real sound player, writing through ALSA into a file sink: the
// "default" device of a private ALSA configuration is a file plugin whose
// slave discards, so what the player sent can be read back sample by sample.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "engine/Merge.h"
#include "engine/Monitor.h"
#include "platform/Sound.h"
#include "platform/linux/AlsaSound.h"

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;

struct Audio {
    int rate = 0, channels = 0;
    std::vector<short> samples;
};

// A test tone that no two files share: a ramp mixed with the seed, so a sink
// holding the wrong file, a shifted start or a dropped chunk all show.
Audio MakeAudio(int rate, int channels, int frames, int seed)
{
    Audio a{rate, channels, {}};
    a.samples.resize(std::size_t(frames) * std::size_t(channels));
    unsigned x = unsigned(seed) * 2654435761u + 1;
    for (auto& s : a.samples) {
        x = x * 1103515245u + 12345u;
        s = short((x >> 16) & 0xFFFF);
    }
    return a;
}

void WriteWav(const fs::path& path, const Audio& a)
{
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = a.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_short(f, a.samples.data(), sf_count_t(a.samples.size()) / a.channels),
              sf_count_t(a.samples.size()) / a.channels);
    sf_close(f);
}

bool ReadWav(const fs::path& path, Audio& a)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.samples.assign(std::size_t(info.frames) * std::size_t(info.channels), 0);
    const sf_count_t got = sf_readf_short(f, a.samples.data(), info.frames);
    sf_close(f);
    a.samples.resize(std::size_t(got) * std::size_t(info.channels));
    return true;
}

class SoundSink : public ::testing::Test {
protected:
    engine::Monitor monitor;
    static inline fs::path dir;
    static inline fs::path out;

    static void SetUpTestSuite()
    {
        dir = fs::temp_directory_path() / ("vardolin-sound-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        out = dir / "sink.wav";
    }

    // Points the "default" device at a sink file; ALSA reads the
    // configuration again when its path changes, so each call writes a file
    // of its own. The name may hold %r, which ALSA fills with the rate.
    static void UseSink(const std::string& format, const fs::path& file)
    {
        static int serial = 0;
        const fs::path conf = dir / ("asound-" + std::to_string(++serial) + ".conf");
        std::ofstream(conf) << "pcm.!default { type file slave.pcm \"sink\" file \"" << file.string() << "\" format \""
                            << format << "\" }\npcm.sink { type null }\n";
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);  // the player is idle: no one reads it now
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        ASSERT_TRUE(Player().WaitIdle(kWaitMs));
        fs::remove(out);
        UseSink("wav", out);
    }

    static platform::AlsaSound& Player()
    {
        return dynamic_cast<platform::AlsaSound&>(platform::SystemInstance<platform::Sound>());
    }
};

}  // namespace

// A sound of several device chunks with an odd tail, and one far shorter
// than the device's buffer.
TEST_F(SoundSink, AfterOneArrivalTheSinkHoldsExactlyTheArrivalSound)
{
    const Audio cases[] = {MakeAudio(22050, 2, 15000, 1), MakeAudio(8000, 1, 100, 2)};
    for (const Audio& tone : cases) {
        SCOPED_TRACE(tone.rate);
        fs::remove(out);
        WriteWav(dir / "arrive.wav", tone);
        const config::ProgramSettings saved = config::Settings();
        config::Settings().LogLevel = 0;
        config::Settings().EnemyArrivalSound = (dir / "arrive.wav").string();
        monitor.LiveSessions.reset();  // every row of the poll arrives
        auto fresh = std::make_unique<engine::SessionTable>();
        fresh->AddRow("PC2", "bela", "00:00:01", 0, 1, 0);

        EXPECT_TRUE(monitor.MergeSessions(std::move(fresh)));
        ASSERT_TRUE(Player().WaitIdle(kWaitMs));
        monitor.LiveSessions.reset();
        config::Settings() = saved;

        Audio got;
        ASSERT_TRUE(ReadWav(out, got));
        EXPECT_EQ(got.rate, tone.rate);
        EXPECT_EQ(got.channels, tone.channels);
        ASSERT_EQ(got.samples.size(), tone.samples.size());
        EXPECT_TRUE(got.samples == tone.samples);
    }
}

// Each start stops the sound before it. The four sounds differ in rate and
// the sink names its file by the rate, so each play has a file of its own:
// an earlier sound leaves at most a beginning of itself, never a mixture,
// and the last one is there whole.
TEST_F(SoundSink, EachNewSoundCutsTheOneBeforeAndTheLastPlaysWhole)
{
    const int rates[] = {48000, 44100, 32000, 22050};
    UseSink("raw", dir / "cut-%r.raw");
    std::vector<Audio> tones;
    for (int k = 0; k < 4; ++k) {
        // The first is long enough (a minute) to be caught while it is written.
        tones.push_back(MakeAudio(rates[k], 2, k == 0 ? 48000 * 60 : 20000 - 5000 * k, 20 + k));
        WriteWav(dir / ("s" + std::to_string(k) + ".wav"), tones.back());
    }
    const fs::path first = dir / "cut-48000.raw";
    platform::PlaySoundFile((dir / "s0.wav").string());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::error_code ec;
    while ((!fs::exists(first, ec) || fs::file_size(first, ec) == 0) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (int k = 1; k < 4; ++k)
        platform::PlaySoundFile((dir / ("s" + std::to_string(k) + ".wav")).string());
    ASSERT_TRUE(Player().WaitIdle(kWaitMs));

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const fs::path file = dir / ("cut-" + std::to_string(rates[k]) + ".raw");
        std::vector<short> got;
        if (fs::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_EQ(bytes.size() % 4, 0u) << "not whole stereo frames";
            // A sound cut before its first chunk leaves an empty file.
            got.resize(bytes.size() / 2);
            if (!bytes.empty())
                std::memcpy(got.data(), bytes.data(), bytes.size());  // S16_LE on a little-endian machine
        }
        const auto& want = tones[std::size_t(k)].samples;
        if (k == 3) {
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
        } else {
            ASSERT_LE(got.size(), want.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "not a beginning of the sound";
        }
        if (k == 0) {
            EXPECT_GT(got.size(), 0u) << "the first sound never reached the device";
            RecordProperty("firstSoundSamples", int(got.size()));  // how much of the minute came before the cut
        }
    }
}

// None of these plays, none shows anything, none holds the caller up; a
// pipe with no writer would hang a plain open.
TEST_F(SoundSink, NamesThatAreNotPlayableSoundsPlayNothingAndReturnAtOnce)
{
    std::ofstream(dir / "notes.wav") << "this is text, not RIFF\n";
    std::ofstream(dir / "empty.wav");
    fs::create_directories(dir / "folder.wav");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    Audio silent{8000, 1, {}};
    WriteWav(dir / "noframes.wav", silent);
    const std::vector<std::string> names = {"",
                                            (dir / "missing.wav").string(),
                                            (dir / "notes.wav").string(),
                                            (dir / "empty.wav").string(),
                                            (dir / "folder.wav").string(),
                                            (dir / "pipe.wav").string(),
                                            (dir / "noframes.wav").string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto call = std::async(std::launch::async, [&] {
            Player().sndPlaySoundA(nullptr, platform::SND_NODEFAULT);
            return Player().sndPlaySoundA(name.c_str(), platform::SND_ASYNC | platform::SND_FILENAME);
        });
        ASSERT_EQ(call.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
        EXPECT_FALSE(call.get());
        EXPECT_TRUE(Player().WaitIdle(kWaitMs));
        EXPECT_FALSE(fs::exists(out)) << "the device was opened";
    }
}

// A machine with no sound device: the file is accepted, nothing is heard,
// the player gives up at once and the next sound still plays.
TEST_F(SoundSink, WithoutADeviceTheSoundIsSilentlyDropped)
{
    const fs::path conf = dir / "nodevice.conf";
    std::ofstream(conf) << "pcm.!default { type hw card 99 device 0 }\n";
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    const Audio tone = MakeAudio(8000, 1, 2000, 5);
    WriteWav(dir / "tone.wav", tone);
    EXPECT_TRUE(Player().sndPlaySoundA((dir / "tone.wav").c_str(), platform::SND_ASYNC | platform::SND_FILENAME));
    EXPECT_TRUE(Player().WaitIdle(kWaitMs));

    UseSink("wav", out);
    platform::PlaySoundFile((dir / "tone.wav").string());
    ASSERT_TRUE(Player().WaitIdle(kWaitMs));
    Audio got;
    ASSERT_TRUE(ReadWav(out, got));
    EXPECT_TRUE(got.samples == tone.samples);
}
