// Two halves of one sine, encoded apart, played one after the other the way the player does
// it: the end callback posts to the program's thread, which closes the first stream and opens
// and plays the second in answer. What is heard must be what the reference decoder makes of
// the two files played back to back, sample for sample.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sound/resampler.h"
#include "tests/sound/sound_fixtures.h"

using namespace sound_test;

namespace {

// The program's thread: runs what is posted to it, in order.
struct ProgramThread {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    bool quit = false;
    std::thread thread{[this] { run(); }};

    void run() {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            posted.wait(hold, [&] { return quit || !queue.empty(); });
            if (queue.empty()) return;
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            task();
        }
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(std::move(task));
        }
        posted.notify_one();
    }
    // Runs the task there and waits for it.
    void call(std::function<void()> task) {
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool done = false;
        post([&] {
            task();
            std::lock_guard<std::mutex> hold(doneLock);
            done = true;
            doneSignal.notify_one();
        });
        std::unique_lock<std::mutex> hold(doneLock);
        doneSignal.wait(hold, [&] { return done; });
    }
    ~ProgramThread() {
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        posted.notify_one();
        thread.join();
    }
};

struct Player {
    ProgramThread* program = nullptr;
    std::vector<std::string> tracks;
    size_t position = 0;
    SoundStream* stream = nullptr;
    int ends = 0;
};

void playCurrent(Player& player);

int onEnd(SoundStream*, void* data) {
    auto* player = static_cast<Player*>(data);
    player->program->post([player] {
        ++player->ends;
        FSOUND_Stream_Stop(player->stream);
        FSOUND_Stream_Close(player->stream);
        player->stream = nullptr;
        if (++player->position < player->tracks.size()) playCurrent(*player);
    });
    return 1;
}

void playCurrent(Player& player) {
    player.stream = FSOUND_Stream_Open(player.tracks[player.position].c_str(), STREAM_OPEN_MODE, 0, 0);
    ASSERT_NE(player.stream, nullptr);
    FSOUND_Stream_SetEndCallback(player.stream, onEnd, &player);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, player.stream), 0);
}

TEST(Gapless, TheSecondHalfFollowsTheFirstWithoutGapOverlapOrPhaseShift) {
    startLibrary();
    std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/gapless_whole.wav");
    ASSERT_EQ(reference.size(), size_t(96000 * 2));

    ProgramThread program;
    Player player;
    player.program = &program;
    player.tracks = {"\\gapless_a.mp3", "\\gapless_b.mp3"};
    platform::virtual_host::setAudioCapture(true);
    takeCapture();
    program.call([&] { playCurrent(player); });
    for (int step = 0; step < 250; ++step) platform::virtual_host::advanceClock(10);
    program.call([] {});
    EXPECT_EQ(player.ends, 2);

    std::vector<int16_t> heard = takeCapture();
    ASSERT_GE(heard.size(), reference.size());
    size_t firstDifference = 0;
    while (firstDifference < reference.size() && heard[firstDifference] == reference[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, reference.size()) << "first differing frame " << firstDifference / 2;
    for (size_t i = reference.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "after the end, frame " << i / 2;
}

}  // namespace

namespace {

// The two halves as an album of each kind, with what its own decoder makes of them back to back.
struct Album {
    const char* kind;
    std::vector<const char*> references;  // their decodes, in order
};

std::vector<int16_t> albumReference(const Album& album) {
    std::vector<int16_t> reference;
    for (const char* name : album.references) {
        std::vector<int16_t> part = wavSamples(fixtureFolder() + "/" + name);
        reference.insert(reference.end(), part.begin(), part.end());
    }
    return reference;
}

const Album ALBUMS[] = {
    {"mp3", {"gapless_whole.wav"}},
    {"flac", {"gapless_flac_a.wav", "gapless_flac_b.wav"}},
    {"opus", {"gapless_opus_a.wav", "gapless_opus_b.wav"}},
};

// A stream queued after another starts on the frame after its last, with nobody answering the
// end, in an album of every kind; one taken back, or closed while queued, never starts.
TEST(Gapless, AQueuedStreamFollowsOnTheNextFrameAndOneTakenBackNeverStarts) {
    startLibrary();
    struct Case {
        const char* name;
        bool takeBack;
        bool closeQueued;
    };
    const Case cases[] = {{"queued", false, false}, {"taken back", true, false}, {"closed while queued", false, true}};
    for (const Album& album : ALBUMS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(album.kind) + ", " + c.name);
            std::vector<int16_t> reference = albumReference(album);
            ASSERT_EQ(reference.size(), size_t(96000 * 2));
            SoundStream* first = FSOUND_Stream_Open(("\\gapless_a." + std::string(album.kind)).c_str(), STREAM_OPEN_MODE, 0, 0);
            SoundStream* second = FSOUND_Stream_Open(("\\gapless_b." + std::string(album.kind)).c_str(), STREAM_OPEN_MODE, 0, 0);
            ASSERT_TRUE(first && second);
            ASSERT_TRUE(platform::sound::playAfter(first, second));
            if (c.takeBack) {
                ASSERT_TRUE(platform::sound::playAfter(first, nullptr));
            }
            if (c.closeQueued) {
                ASSERT_TRUE(FSOUND_Stream_Close(second));
                second = nullptr;
            }
            platform::virtual_host::setAudioCapture(true);
            takeCapture();
            int channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, first);
            ASSERT_GE(channel, 0);
            FSOUND_SetVolume(channel, 255);
            platform::virtual_host::advanceClock(2500);
            std::vector<int16_t> heard = takeCapture();
            ASSERT_GE(heard.size(), reference.size());
            const size_t half = 50000 * 2;  // the first track's frames
            if (!c.takeBack && !c.closeQueued) {
                EXPECT_TRUE(std::equal(reference.begin(), reference.end(), heard.begin()));
                EXPECT_EQ(FSOUND_Stream_GetTime(second), FSOUND_Stream_GetLengthMs(second));
            } else {
                EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + half, heard.begin()));
                EXPECT_TRUE(std::all_of(heard.begin() + half, heard.end(), [](int16_t v) { return v == 0; }));
                if (second) {
                    EXPECT_FALSE(platform::sound::isStreamPlaying(second));
                }
            }
            FSOUND_Stream_Stop(first);
            FSOUND_Stream_Close(first);
            if (second) {
                FSOUND_Stream_Stop(second);
                FSOUND_Stream_Close(second);
            }
        }
    }
}

}  // namespace

namespace {

// Three 44.1 kHz tracks queued one after the other on a 48 kHz device are resampled as one
// signal: what is heard is the reference decoder's output of the three back to back, resampled
// in one go, joins and all (each resampled on its own with silence around it, a join is off by
// hundreds). The middle track is both primed by the one before and reaches into the one after.
TEST(Gapless, TracksAtTheSameRateAreResampledAsOneSignalAcrossTheirJoins) {
    startLibrary();
    const std::vector<std::string> tracks = {"cbr_3s.mp3", "tone_1s.mp3", "cbr_3s.mp3"};
    // The reference decoder's output of the three back to back (tools/make_fixtures.sh).
    std::vector<int16_t> source = wavSamples(fixtureFolder() + "/three_tracks.wav");
    ASSERT_EQ(source.size(), size_t(44100 * 7 * 2));
    platform::sound::Resampler resampler;
    ASSERT_TRUE(platform::sound::initResampler(resampler, 44100, 48000));
    std::vector<int16_t> reference(48000 * 7 * 2 + 4096);
    int capacity = int(reference.size() / 2);
    int made = platform::sound::resample(resampler, source.data(), int(source.size() / 2), reference.data(), capacity);
    for (int step; (step = platform::sound::flushResampler(resampler, reference.data() + made * 2, capacity - made)) > 0;)
        made += step;
    ASSERT_EQ(made, 48000 * 7);
    reference.resize(size_t(made) * 2);

    std::vector<SoundStream*> streams;
    for (const std::string& track : tracks) {
        streams.push_back(FSOUND_Stream_Open(("\\" + track).c_str(), STREAM_OPEN_MODE, 0, 0));
        ASSERT_NE(streams.back(), nullptr) << track;
        if (streams.size() > 1) {
            ASSERT_TRUE(platform::sound::playAfter(streams[streams.size() - 2], streams.back()));
        }
    }
    platform::virtual_host::setAudioCapture(true);
    takeCapture();
    int channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, streams[0]);
    ASSERT_GE(channel, 0);
    FSOUND_SetVolume(channel, 255);
    platform::virtual_host::advanceClock(7500);
    std::vector<int16_t> heard = takeCapture();
    ASSERT_GE(heard.size(), reference.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        int difference = std::abs(heard[i] - reference[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i / 2;
        }
    }
    EXPECT_LE(worst, 2) << "at frame " << worstAt;
    EXPECT_TRUE(std::all_of(heard.begin() + ptrdiff_t(reference.size()), heard.end(), [](int16_t v) { return v == 0; }));
    for (SoundStream* stream : streams) {
        FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);
    }
}

}  // namespace
