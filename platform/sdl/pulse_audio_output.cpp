// Our own playback stream on a PulseAudio server (PipeWire's pulse server speaks the same). SDL's
// driver gives its stream a queue of one period, about 10 ms: the server wakes every few
// milliseconds to ask for more, and a busy machine starves it. This one keeps a long queue (the
// server asks a quarter of it at a time) and keeps a copy of what it wrote, so that a change
// (a cut, a seek, a click) is made where the listener is: the queued frames from just past the
// listener's point are handed back to the library, changed, and written over themselves.
//
// Paused (the library pauses an idle output), the stream is gone from the server; resumed, a new
// one is made at once. Everything here runs under the threaded mainloop's lock, which is what
// lockAudioOutput holds; its thread runs the fills.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/sdl/audio_output.h"

namespace platform::host {

namespace {

constexpr int CHANNELS = 2;
constexpr int FRAME_BYTES = CHANNELS * int(sizeof(int16_t));
// The queue the server keeps for us, and what it asks for at a time: the longer, the fewer the
// wakes of the server and of the program (a queue of 100 ms cost the two of them 0.36 CPU s a
// minute of music, 150 ms 0.21, 200 ms 0.18). A start, a stop, a seek, a click or a new volume
// is reworked into the queue where the listener is, so none of them waits for it.
constexpr int QUEUE_MILLISECONDS = 150;
constexpr int REQUEST_MILLISECONDS = 40;
// A rework starts this far past the listener's point: it is written back before the server has
// read that far.
constexpr int REWORK_MARGIN_MILLISECONDS = 3;
// What is kept of the frames written: more than the queue and the server's own buffer.
constexpr int HISTORY_MILLISECONDS = 1000;
constexpr pa_usec_t CONNECT_TIMEOUT_USEC = 2 * PA_USEC_PER_SEC;
constexpr pa_usec_t RETRY_USEC = PA_USEC_PER_SEC;

int framesOf(int milliseconds, int rate) { return int(int64_t(milliseconds) * rate / 1000); }

class PulseAudioOutput : public AudioOutput {
public:
    ~PulseAudioOutput() override {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        if (stream_) pa_stream_unref(stream_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    bool connect() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (!newContext()) return false;
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return false;
        }
        reworkEvent_ = api->defer_new(api, &PulseAudioOutput::onReworkDue, this);
        api->defer_enable(reworkEvent_, 0);
        // A server that takes the connection and never answers is given up, not waited for.
        pa_time_event* timeout =
            pa_context_rttime_new(context_, pa_rtclock_now() + CONNECT_TIMEOUT_USEC, &PulseAudioOutput::onTimeout, this);
        pa_context_state_t state;
        while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !timedOut_)
            pa_threaded_mainloop_wait(loop_);
        api->time_free(timeout);
        connected_ = state == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
        return connected_;
    }

    bool open(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) override {
        Locked hold(loop_);
        if (!fill) return false;
        dropStream();
        fill_ = fill;
        user_ = user;
        rate_ = wanted.rate > 0 ? wanted.rate : serverRate();
        if (rate_ <= 0 || !openStream()) {
            fill_ = nullptr;
            return false;
        }
        playing_ = true;
        describe(obtained);
        return true;
    }

    void close() override {
        Locked hold(loop_);
        playing_ = false;
        dropStream();
        fill_ = nullptr;
        user_ = nullptr;
    }

    bool changeRate(int rate, AudioFormat& obtained) override {
        Locked hold(loop_);
        if (!fill_ || rate <= 0) return false;
        dropStream();  // left paused: the resume makes the stream at the new rate
        playing_ = false;
        rate_ = rate;
        describe(obtained);
        return true;
    }

    void pause() override {
        Locked hold(loop_);
        playing_ = false;
        dropStream();
    }

    void resume() override {
        Locked hold(loop_);
        playing_ = fill_ != nullptr;
        if (!stream_ && playing_) openStream();
    }

    void lock() override { pa_threaded_mainloop_lock(loop_); }
    void unlock() override { pa_threaded_mainloop_unlock(loop_); }

    bool rework(AudioRework rework) override {
        Locked hold(loop_);
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || written_ == 0) return false;
        pendingRework_ = rework;
        pa_threaded_mainloop_get_api(loop_)->defer_enable(reworkEvent_, 1);
        return true;
    }

    // Not locked: a fill may hold the lock while it waits for a decoder. What was queued at the
    // last write, less what has been played since.
    int delayFrames() override {
        int64_t left = queueRunsOutAt_.load() - nowMicroseconds();
        return left > 0 ? int(left * queueRate_.load() / int64_t(PA_USEC_PER_SEC)) : 0;
    }

private:
    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    static int64_t nowMicroseconds() { return int64_t(pa_rtclock_now()); }

    bool newContext() {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, program_invocation_short_name);
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, program_invocation_short_name);
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), program_invocation_short_name,
                                                properties);
        pa_proplist_free(properties);
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseAudioOutput::onContextState, this);
        return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    static void onContextState(pa_context* context, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        pa_threaded_mainloop_signal(output->loop_, 0);
        if (!output->connected_ || context != output->context_) return;
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            // Back after the server went away: the music goes on where the mixer stands.
            if (output->playing_ && !output->stream_) output->openStream();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // The server went away (restarted, or the user's session moved it): the stream is
            // lost; a new connection is tried every second until one holds.
            output->dropStream();
            output->retryLater();
        }
    }

    static void onStreamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        if (stream != output->stream_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
        // The server ended the stream while it holds the connection (its sink went, or someone
        // ended it): a new one is tried every second until one holds.
        output->dropStream();
        output->later(&PulseAudioOutput::onReopen);
    }

    static void onReopen(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        api->time_free(event);
        if (!output->playing_ || output->stream_ || pa_context_get_state(output->context_) != PA_CONTEXT_READY) return;
        if (!output->openStream()) output->later(&PulseAudioOutput::onReopen);
    }

    void later(pa_time_event_cb_t then) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        struct timeval at;
        api->time_new(api, pa_timeval_add(pa_gettimeofday(&at), RETRY_USEC), then, this);
    }

    void retryLater() { later(&PulseAudioOutput::onRetry); }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        api->time_free(event);
        pa_context_set_state_callback(output->context_, nullptr, nullptr);
        pa_context_unref(output->context_);
        output->context_ = nullptr;
        if (!output->newContext()) output->retryLater();
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        output->timedOut_ = true;
        pa_threaded_mainloop_signal(output->loop_, 0);
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        if (info) output->serverRate_ = int(info->sample_spec.rate);
        pa_threaded_mainloop_signal(output->loop_, 0);
    }

    static void onAbandonedState(pa_stream* stream, void*) {
        pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            pa_stream_disconnect(stream);  // the callback comes again, terminated
        } else if (!PA_STREAM_IS_GOOD(state)) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
        }
    }

    static void onWrite(pa_stream*, size_t bytes, void* self) { static_cast<PulseAudioOutput*>(self)->write(bytes); }

    static void onReworkDue(pa_mainloop_api*, pa_defer_event*, void* self) {
        static_cast<PulseAudioOutput*>(self)->reworkQueue();
    }

    // The server's own rate, the one its sink runs at.
    int serverRate() {
        serverRate_ = 0;
        pa_operation* asking = pa_context_get_server_info(context_, &PulseAudioOutput::onServerInfo, this);
        if (!asking) return 0;
        while (pa_operation_get_state(asking) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(asking);
        return serverRate_;
    }

    bool openStream() {
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
        pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(rate_), uint8_t(CHANNELS)};
        stream_ = pa_stream_new(context_, "Music", &spec, nullptr);
        if (!stream_) return false;
        pa_stream_set_write_callback(stream_, &PulseAudioOutput::onWrite, this);
        pa_stream_set_state_callback(stream_, &PulseAudioOutput::onStreamState, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(framesOf(QUEUE_MILLISECONDS, rate_) * FRAME_BYTES);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(framesOf(REQUEST_MILLISECONDS, rate_) * FRAME_BYTES);
        attributes.fragsize = uint32_t(-1);
        // Not PA_STREAM_ADJUST_LATENCY: the sink may keep as much of the queue as it likes (and
        // wake the less), since a rework that reaches into it makes the sink go back.
        auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
            pa_stream_unref(stream_);
            stream_ = nullptr;
            return false;
        }
        written_ = 0;
        history_.assign(size_t(framesOf(HISTORY_MILLISECONDS, rate_)) * CHANNELS, 0);
        return true;
    }

    // The rework asked for, if any, no longer due.
    AudioRework takePendingRework() {
        AudioRework rework = pendingRework_;
        pendingRework_ = nullptr;
        pa_threaded_mainloop_get_api(loop_)->defer_enable(reworkEvent_, 0);
        return rework;
    }

    void dropStream() {
        // Promised before the next fill: nothing is left to rework.
        if (AudioRework rework = takePendingRework()) rework(user_, nullptr, 0);
        if (!stream_) return;
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            // Not made on the server yet, so it can't be taken off: that is done once it is.
            pa_stream_set_state_callback(stream_, &PulseAudioOutput::onAbandonedState, nullptr);
        } else {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        stream_ = nullptr;
        written_ = 0;
        noteQueued();
    }

    void describe(AudioFormat& obtained) const {
        obtained.rate = rate_;
        obtained.channels = CHANNELS;
        obtained.bufferFrames = framesOf(QUEUE_MILLISECONDS, rate_);
    }

    int64_t historyFrames() const { return int64_t(history_.size() / CHANNELS); }

    // Copies frames [from, from + count) of the stream into or out of the history.
    template <typename Copy>
    void walkHistory(int64_t from, int64_t count, Copy copy) {
        int64_t size = historyFrames();
        for (int64_t done = 0; done < count;) {
            int64_t at = (from + done) % size;
            int64_t run = std::min(count - done, size - at);
            copy(history_.data() + at * CHANNELS, done, run);
            done += run;
        }
    }

    // Frames written that the listener has not heard yet.
    int64_t queuedFrames() {
        if (!stream_) return 0;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &latency, &negative) != 0 || negative) return 0;
        return int64_t(latency) * rate_ / int64_t(PA_USEC_PER_SEC);
    }

    void write(size_t bytes) {
        if (pendingRework_) reworkQueue();
        while (stream_ && bytes >= size_t(FRAME_BYTES)) {
            void* buffer = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(stream_, &buffer, &size) < 0 || !buffer) return;
            int frames = int(std::min(bytes, size) / FRAME_BYTES);
            frames = int(std::min<int64_t>(frames, historyFrames()));
            auto* samples = static_cast<int16_t*>(buffer);
            fill_(user_, samples, frames);
            walkHistory(written_, frames, [&](int16_t* kept, int64_t done, int64_t run) {
                std::copy(samples + done * CHANNELS, samples + (done + run) * CHANNELS, kept);
            });
            if (pa_stream_write(stream_, buffer, size_t(frames) * FRAME_BYTES, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            written_ += frames;
            bytes -= size_t(frames) * FRAME_BYTES;
        }
        noteQueued();
    }

    void noteQueued() {
        int64_t frames = stream_ ? std::min<int64_t>(queuedFrames(), written_) : 0;
        queueRate_.store(rate_);
        queueRunsOutAt_.store(nowMicroseconds() + (rate_ > 0 ? frames * int64_t(PA_USEC_PER_SEC) / rate_ : 0));
    }

    // Hands what is queued past the listener's point to the pending rework and writes back over
    // it what that leaves. Written at its own place in the stream: if the server has read past
    // that place meanwhile, it goes back and plays it again from there.
    void reworkQueue() {
        AudioRework rework = takePendingRework();
        if (!rework) return;
        int64_t oldest = std::max<int64_t>(0, written_ - historyFrames() + 1);
        int64_t from = written_ - queuedFrames() + framesOf(REWORK_MARGIN_MILLISECONDS, rate_);
        from = std::clamp(from, oldest, written_);
        int64_t count = written_ - from;
        reworked_.resize(size_t(count) * CHANNELS);
        walkHistory(from, count, [&](int16_t* kept, int64_t done, int64_t run) {
            std::copy(kept, kept + run * CHANNELS, reworked_.data() + done * CHANNELS);
        });
        rework(user_, reworked_.data(), int(count));
        if (count == 0 || !stream_) return;
        walkHistory(from, count, [&](int16_t* kept, int64_t done, int64_t run) {
            std::copy(reworked_.data() + done * CHANNELS, reworked_.data() + (done + run) * CHANNELS, kept);
        });
        pa_stream_write(stream_, reworked_.data(), size_t(count) * FRAME_BYTES, nullptr, from * FRAME_BYTES,
                        PA_SEEK_ABSOLUTE);
        noteQueued();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_defer_event* reworkEvent_ = nullptr;
    bool timedOut_ = false;
    bool connected_ = false;  // the first connection held: from then on a lost one is tried again
    bool playing_ = false;    // the library wants the stream (not paused, not closed)
    // When what was written last will have been heard (monotonic microseconds), at what rate.
    std::atomic<int64_t> queueRunsOutAt_{0};
    std::atomic<int64_t> queueRate_{0};
    int serverRate_ = 0;
    AudioFill fill_ = nullptr;
    void* user_ = nullptr;
    int rate_ = 0;
    int64_t written_ = 0;  // frames written to this stream
    std::vector<int16_t> history_;  // the last of them, by frame index modulo its size
    std::vector<int16_t> reworked_;
    AudioRework pendingRework_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput() {
    auto output = std::make_unique<PulseAudioOutput>();
    if (!output->connect()) return nullptr;
    return output;
}

}  // namespace platform::host
