#include "AudioEngine.h"

#include "Sink.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMediaDevices>
#include <QAudioDevice>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

namespace {

thread_local Error t_lastError = Error::Ok;

bool fail(Error e)
{
    t_lastError = e;
    return false;
}

bool ok()
{
    t_lastError = Error::Ok;
    return true;
}

constexpr int MaxChannels = WavReader::MaxChannels;

// Each source's buffer holds this much ahead of its position (less for wide sources, and no
// more than the source itself).
constexpr qint64 BufferFrames = 4 * Engine::OutputRate;
constexpr qint64 MaxBufferBytes = qint64(16) << 20;
// The read-ahead reads in chunks of this many frames, and tops a buffer up only by whole ones.
constexpr qint64 ChunkFrames = 16384;
// What a mixer waits for before its clock starts: this much of every source, or this much
// output at most.
constexpr qint64 PrimeFrames = Engine::OutputRate / 5;
constexpr qint64 PrimeLimitFrames = Engine::OutputRate;
// The read-ahead looks at the buffers this often when nothing wakes it earlier.
constexpr auto PollPeriod = std::chrono::milliseconds(20);

// A buffer edge: a frame number and the epoch it belongs to. The epoch is the low bits of the
// source's seek generation, so an edge from before a seek never matches one after it.
constexpr int FrameBits = 40;
constexpr quint64 FrameMask = (quint64(1) << FrameBits) - 1;
constexpr quint32 EpochMask = 0xFFFFFF;

quint64 edge(quint32 epoch, qint64 frame)
{
    return quint64(epoch & EpochMask) << FrameBits | (quint64(frame) & FrameMask);
}
quint32 epochOf(quint64 e) { return quint32(e >> FrameBits); }
qint64 frameOf(quint64 e) { return qint64(e & FrameMask); }
quint32 epochOfGeneration(quint64 generation) { return quint32(generation) & EpochMask; }

enum class MixerState { Stopped, Playing, Paused };

} // namespace

const char* errorText(Error error)
{
    switch (error) {
    case Error::Ok: return "no error";
    case Error::Handle: return "invalid handle";
    case Error::FileOpen: return "cannot open file";
    case Error::FileFormat: return "unsupported file format";
    case Error::Position: return "position beyond the end";
    case Error::Param: return "invalid parameter";
    }
    return "unknown error";
}

struct Source
{
    SourceInfo info;
    Handle handle = 0;
    // Parameters below are guarded by the graph lock.
    Handle mixer = 0;
    float matrix[2 * MaxChannels] = {};
    float volume = 1.0f;
    qint64 position = 0;
    quint64 generation = 0; // bumped by every seek
    bool ended = false;     // a read error ended it
    bool freed = false;

    // The buffer: a ring of `capacity` frames, frame f at slot f % capacity. Only the
    // read-ahead writes it, from `head` on; only the render reads it, from `tail` up to `head`.
    // A seek moves `tail` to a new epoch under the render lock, and the read-ahead starts
    // over there; the render takes only frames of its own epoch.
    std::unique_ptr<float[]> ring;
    qint64 capacity = 1;
    std::atomic<quint64> head{0};    // written by the read-ahead
    std::atomic<quint64> tail{0};    // the position: written under the render lock
    std::atomic<bool> failed{false}; // the file failed: nothing comes past head

    // Frames ready at the position. Under the graph lock.
    qint64 buffered() const
    {
        const quint64 h = head.load(std::memory_order_acquire);
        if (epochOf(h) != epochOfGeneration(generation))
            return 0;
        return std::max<qint64>(0, frameOf(h) - position);
    }
};

struct Mixer
{
    MixerState state = MixerState::Stopped;
    qint64 clock = 0;
    quint64 generation = 0;
    std::vector<std::shared_ptr<Source>> sources;
    bool freed = false;
    // Cleared when it starts playing or a source moves: the clock waits for the buffers.
    bool primed = false;
    qint64 primeWait = 0; // output frames waited so far
};

// The read-ahead's own view of a source: the reader, used by the read-ahead thread alone, so
// files are read and closed there.
struct Feed
{
    std::shared_ptr<Source> src;
    std::unique_ptr<WavReader> reader;
    quint32 epoch = 0;
    qint64 write = 0; // next frame to decode into the ring
};

struct Engine::Impl
{
    mutable std::mutex graph;
    std::map<Handle, std::shared_ptr<Mixer>> mixers;
    std::map<Handle, std::shared_ptr<Source>> sources;
    Handle next = 1;

    // The render path: one render at a time; the snapshots are its own. Seeks take it too, for
    // the moment they move a buffer's tail, so no render reads a ring while it starts over.
    std::mutex renderLock;
    struct SourceSnap
    {
        std::shared_ptr<Source> src;
        float gains[2 * MaxChannels];
        qint64 position;
        quint64 generation;
        qint64 got;
        bool failed;
    };
    struct MixerSnap
    {
        std::shared_ptr<Mixer> mixer;
        quint64 generation;
    };
    std::vector<SourceSnap> sourceSnaps;
    std::vector<MixerSnap> mixerSnaps;
    std::atomic<qint64> underrun{0};

    // The read-ahead thread and what reaches it. The render never takes feedLock.
    std::mutex feedLock;
    std::condition_variable feedWake;
    std::condition_variable settled;
    std::thread readAheadThread;
    std::vector<Feed> incoming;
    bool stopping = false;
    quint64 settleAsked = 0;
    quint64 settleDone = 0;
    std::atomic<bool> kicked{false};

    // The output.
    std::mutex initLock;
    std::unique_ptr<Sink> sink;
    QString kind;
    std::atomic<bool> initialised{false};

    Handle allocate()
    {
        while (next == 0 || mixers.count(next) || sources.count(next))
            ++next;
        return next++;
    }

    std::shared_ptr<Mixer> mixer(Handle h) const
    {
        const auto it = mixers.find(h);
        return it == mixers.end() ? nullptr : it->second;
    }
    std::shared_ptr<Source> source(Handle h) const
    {
        const auto it = sources.find(h);
        return it == sources.end() ? nullptr : it->second;
    }

    bool setState(Handle h, MixerState state)
    {
        {
            std::lock_guard lock(graph);
            const auto m = mixer(h);
            if (!m)
                return fail(Error::Handle);
            m->state = state;
            if (state == MixerState::Playing) {
                m->primed = false;
                m->primeWait = 0;
            }
        }
        if (state == MixerState::Playing)
            kick();
        return ok();
    }

    // Whether a playing mixer may render: once primed, always; until then when every source
    // has its start buffered, or when it has waited long enough. Under the graph lock.
    bool primed(Mixer& m, qint64 frames)
    {
        if (m.primed)
            return true;
        bool ready = true;
        for (const auto& s : m.sources) {
            if (s->ended || s->position >= s->info.frames || s->failed.load(std::memory_order_acquire))
                continue;
            if (s->buffered() < std::min(PrimeFrames, s->info.frames - s->position)) {
                ready = false;
                break;
            }
        }
        if (!ready && m.primeWait < PrimeLimitFrames) {
            m.primeWait += frames;
            return false;
        }
        m.primed = true;
        m.primeWait = 0;
        return true;
    }

    // Wakes the read-ahead: a new source, a seek, a start, a waiter.
    void kick()
    {
        {
            std::lock_guard lock(feedLock);
            kicked = true;
        }
        feedWake.notify_one();
    }

    void readAhead();
    bool fillOne(std::vector<Feed>& feeds);
};

Engine::Engine() : d(std::make_unique<Impl>())
{
    d->sourceSnaps.reserve(64);
    d->mixerSnaps.reserve(8);
}

Engine::~Engine()
{
    shutdown();
    {
        std::lock_guard lock(d->feedLock);
        d->stopping = true;
    }
    d->feedWake.notify_all();
    if (d->readAheadThread.joinable())
        d->readAheadThread.join();
}

// The read-ahead thread. Each round takes the new sources, drops the freed ones (closing their
// files here), then fills the emptiest buffer by a chunk until none has room; then it reports
// to waiters and sleeps until kicked or the poll period has passed.
void Engine::Impl::readAhead()
{
    std::vector<Feed> feeds;
    qint64 logged = 0;
    qint64 seen = 0;
    std::unique_lock lock(feedLock);
    while (!stopping) {
        const quint64 asked = settleAsked;
        kicked = false;
        for (Feed& f : incoming)
            feeds.push_back(std::move(f));
        incoming.clear();
        lock.unlock();

        std::vector<Feed> gone;
        {
            std::lock_guard g(graph);
            for (auto it = feeds.begin(); it != feeds.end();) {
                if (it->src->freed) {
                    gone.push_back(std::move(*it));
                    it = feeds.erase(it);
                } else {
                    ++it;
                }
            }
        }
        gone.clear();
        while (!kicked.load(std::memory_order_relaxed) && fillOne(feeds)) {
        }

        // An underrun is logged once the buffers flow again, with the silence it cost.
        const qint64 now = underrun.load(std::memory_order_relaxed);
        if (now != logged && now == seen) {
            qWarning() << "Audio read-ahead ran dry:" << (now - logged) * 1000 / Engine::OutputRate
                       << "ms of silence";
            logged = now;
        }
        seen = now;

        lock.lock();
        if (kicked)
            continue;
        settleDone = asked;
        settled.notify_all();
        feedWake.wait_for(lock, PollPeriod, [this] { return kicked || stopping; });
    }
}

// Reads one chunk into the buffer with the fewest frames ready; false when every buffer is
// full, at its source's end or failed.
bool Engine::Impl::fillOne(std::vector<Feed>& feeds)
{
    Feed* best = nullptr;
    qint64 bestBuffered = 0;
    qint64 bestLimit = 0;
    for (Feed& f : feeds) {
        Source& s = *f.src;
        const quint64 t = s.tail.load(std::memory_order_acquire);
        const quint32 epoch = epochOf(t);
        const qint64 from = frameOf(t);
        // After a seek, start over at the new position; when the render has run past what
        // was read (an underrun), go on from where it is.
        if (epoch != f.epoch || f.write < from) {
            f.epoch = epoch;
            f.write = from;
            s.head.store(edge(epoch, from), std::memory_order_release);
        }
        if (s.failed.load(std::memory_order_relaxed))
            continue;
        const qint64 limit = std::min(from + s.capacity, s.info.frames);
        const qint64 room = limit - f.write;
        if (room <= 0 || (room < ChunkFrames && limit < s.info.frames))
            continue;
        const qint64 buffered = f.write - from;
        if (!best || buffered < bestBuffered) {
            best = &f;
            bestBuffered = buffered;
            bestLimit = limit;
        }
    }
    if (!best)
        return false;

    Source& s = *best->src;
    WavReader& reader = *best->reader;
    const qint64 slot = best->write % s.capacity;
    const qint64 n = std::min({ChunkFrames, bestLimit - best->write, s.capacity - slot});
    if (reader.position() != best->write)
        reader.seek(best->write);
    const qint64 got = reader.read(s.ring.get() + slot * s.info.channels, n);
    best->write += got;
    // A seek during the read changed the epoch: this edge is then ignored by the render, and
    // the next round starts over.
    s.head.store(edge(best->epoch, best->write), std::memory_order_release);
    if (got < n && reader.failed())
        s.failed.store(true, std::memory_order_release);
    return true;
}

Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

bool Engine::init()
{
    std::lock_guard lock(d->initLock);
    if (d->initialised)
        return true;

    QString choice = qEnvironmentVariable("ORVEX_AUDIO_OUTPUT").trimmed();
    if (choice.isEmpty())
        choice = QStringLiteral("auto");
    const bool haveApp = QCoreApplication::instance() != nullptr;

    if (choice == QLatin1String("auto"))
        choice = haveApp && !QMediaDevices::defaultAudioOutput().isNull() ? QStringLiteral("qt")
                                                                          : QStringLiteral("null");

    std::unique_ptr<Sink> sink;
    QString kind;
    if (choice == QLatin1String("qt")) {
        if (haveApp) {
            sink = makeQtSink(*this);
            if (sink->start())
                kind = QStringLiteral("qt");
            else
                sink.reset();
        }
        if (!sink)
            qDebug() << "Can't initialize device";
    } else if (choice.startsWith(QLatin1String("file:"))) {
        const QString path = choice.mid(5);
        sink = makeNullSink(*this, path);
        if (sink->start()) {
            kind = QStringLiteral("file");
        } else {
            qWarning() << "Unable to write the audio output file" << path;
            sink.reset();
        }
    } else if (choice != QLatin1String("null")) {
        qWarning() << "Unknown audio output" << choice << "- using null";
    }
    if (!sink) {
        sink = makeNullSink(*this);
        sink->start();
        kind = QStringLiteral("null");
    }
    d->sink = std::move(sink);
    d->kind = kind;
    d->initialised = true;

    // Outputs own threads (and the Qt sink lives on one with an event loop): stop them while
    // the application object still exists rather than during static destruction.
    static std::once_flag hook;
    if (haveApp && this == &instance())
        std::call_once(hook, [] { qAddPostRoutine([] { Engine::instance().shutdown(); }); });
    return true;
}

void Engine::shutdown()
{
    std::unique_ptr<Sink> sink;
    {
        std::lock_guard lock(d->initLock);
        sink = std::move(d->sink);
        d->kind.clear();
        d->initialised = false;
    }
    if (sink)
        sink->stop();
}

int Engine::outputRate() const
{
    return d->initialised ? OutputRate : 0;
}

QString Engine::outputKind() const
{
    std::lock_guard lock(d->initLock);
    return d->kind;
}

qint64 Engine::outputFrames() const
{
    std::lock_guard lock(d->initLock);
    return d->sink ? d->sink->frames() : 0;
}

bool Engine::outputActive() const
{
    std::lock_guard lock(d->initLock);
    return d->sink && d->sink->active();
}

Handle Engine::createMixer(int rate, int channels)
{
    if (rate != OutputRate || channels != OutputChannels)
        return fail(Error::Param), 0;
    std::lock_guard lock(d->graph);
    const Handle h = d->allocate();
    d->mixers.emplace(h, std::make_shared<Mixer>());
    ok();
    return h;
}

Handle Engine::openFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(Error::FileOpen), 0;
    return openDevice(std::move(file));
}

Handle Engine::openDevice(std::unique_ptr<QIODevice> device)
{
    auto reader = std::make_unique<WavReader>(std::move(device));
    if (!reader->open())
        return fail(reader->status() == WavReader::Status::IoError ? Error::FileOpen
                                                                    : Error::FileFormat),
               0;
    auto src = std::make_shared<Source>();
    src->info = SourceInfo{reader->rate(), reader->channels(), reader->frames()};
    // Until a matrix is set: mono to both sides, otherwise the first two channels straight.
    const int ch = src->info.channels;
    if (ch == 1) {
        src->matrix[0] = src->matrix[1] = 1.0f;
    } else {
        src->matrix[0] = 1.0f;
        src->matrix[ch + 1] = 1.0f;
    }
    src->capacity = std::max<qint64>(
        1, std::min({BufferFrames, MaxBufferBytes / (ch * qint64(sizeof(float))), src->info.frames}));
    src->ring = std::make_unique<float[]>(size_t(src->capacity * ch));
    Handle h = 0;
    {
        std::lock_guard lock(d->graph);
        h = d->allocate();
        src->handle = h;
        d->sources.emplace(h, src);
    }
    {
        std::lock_guard lock(d->feedLock);
        d->incoming.push_back(Feed{std::move(src), std::move(reader)});
        d->kicked = true;
        if (!d->readAheadThread.joinable())
            d->readAheadThread = std::thread([this] { d->readAhead(); });
    }
    d->feedWake.notify_one();
    ok();
    return h;
}

bool Engine::sourceInfo(Handle source, SourceInfo* info) const
{
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle);
    if (info)
        *info = s->info;
    return ok();
}

bool Engine::addSource(Handle mixer, Handle source)
{
    std::lock_guard lock(d->graph);
    const auto m = d->mixer(mixer);
    const auto s = d->source(source);
    if (!m || !s)
        return fail(Error::Handle);
    if (s->mixer != 0)
        return fail(Error::Param);
    s->mixer = mixer;
    m->sources.push_back(s);
    return ok();
}

bool Engine::setMatrix(Handle source, const QList<float>& matrix)
{
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle);
    if (matrix.size() != 2 * s->info.channels)
        return fail(Error::Param);
    for (float g : matrix)
        if (!std::isfinite(g))
            return fail(Error::Param);
    std::copy(matrix.begin(), matrix.end(), s->matrix);
    return ok();
}

QList<Handle> Engine::sources(Handle mixer) const
{
    std::lock_guard lock(d->graph);
    const auto m = d->mixer(mixer);
    if (!m)
        return fail(Error::Handle), QList<Handle>();
    QList<Handle> out;
    out.reserve(qsizetype(m->sources.size()));
    for (const auto& s : m->sources)
        out.push_back(s->handle);
    ok();
    return out;
}

bool Engine::setVolume(Handle source, float gain)
{
    if (!std::isfinite(gain) || gain < 0.0f)
        return fail(Error::Param);
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle);
    s->volume = gain;
    return ok();
}

bool Engine::play(Handle mixer) { return d->setState(mixer, MixerState::Playing); }
bool Engine::pause(Handle mixer) { return d->setState(mixer, MixerState::Paused); }
bool Engine::stop(Handle mixer) { return d->setState(mixer, MixerState::Stopped); }

bool Engine::setSourcePosition(Handle source, qint64 frame)
{
    bool beyond = false;
    {
        std::lock_guard render(d->renderLock);
        std::lock_guard lock(d->graph);
        const auto s = d->source(source);
        if (!s)
            return fail(Error::Handle);
        if (frame < 0)
            return fail(Error::Param);
        ++s->generation;
        beyond = frame > s->info.frames;
        s->position = beyond ? s->info.frames : frame;
        s->tail.store(edge(epochOfGeneration(s->generation), s->position), std::memory_order_release);
        if (const auto owner = d->mixer(s->mixer)) {
            owner->primed = false;
            owner->primeWait = 0;
        }
    }
    d->kick();
    return beyond ? fail(Error::Position) : ok();
}

qint64 Engine::sourcePosition(Handle source) const
{
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle), -1;
    ok();
    return s->position;
}

qint64 Engine::mixPosition(Handle mixer) const
{
    std::lock_guard lock(d->graph);
    const auto m = d->mixer(mixer);
    if (!m)
        return fail(Error::Handle), -1;
    ok();
    return m->clock;
}

bool Engine::setMixPosition(Handle mixer, qint64 frame)
{
    if (frame < 0)
        return fail(Error::Param);
    std::lock_guard lock(d->graph);
    const auto m = d->mixer(mixer);
    if (!m)
        return fail(Error::Handle);
    ++m->generation;
    m->clock = frame;
    return ok();
}

bool Engine::free(Handle handle)
{
    // The objects themselves die with their last reference, which a render in flight or the
    // read-ahead may hold: freeing never waits for either. The read-ahead closes the file.
    std::shared_ptr<Mixer> m;
    std::shared_ptr<Source> s;
    {
        std::lock_guard lock(d->graph);
        if ((m = d->mixer(handle))) {
            m->freed = true;
            for (auto it = d->sources.begin(); it != d->sources.end();) {
                if (it->second->mixer == handle) {
                    it->second->freed = true;
                    it = d->sources.erase(it);
                } else {
                    ++it;
                }
            }
            d->mixers.erase(handle);
        } else if ((s = d->source(handle))) {
            s->freed = true;
            if (const auto owner = d->mixer(s->mixer)) {
                auto& list = owner->sources;
                list.erase(std::remove(list.begin(), list.end(), s), list.end());
            }
            d->sources.erase(handle);
        } else {
            return fail(Error::Handle);
        }
    }
    // Released outside the lock: freeing a buffer never holds up the graph.
    m.reset();
    s.reset();
    return ok();
}

int Engine::mixerCount() const
{
    std::lock_guard lock(d->graph);
    return int(d->mixers.size());
}

qint64 Engine::bufferedFrames(Handle source) const
{
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle), -1;
    ok();
    return s->buffered();
}

qint64 Engine::underrunFrames() const
{
    return d->underrun.load(std::memory_order_relaxed);
}

bool Engine::settle(int timeoutMs)
{
    std::unique_lock lock(d->feedLock);
    if (!d->readAheadThread.joinable())
        return true;
    const quint64 target = ++d->settleAsked;
    d->kicked = true;
    d->feedWake.notify_one();
    return d->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return d->settleDone >= target; });
}

Error Engine::lastError() const
{
    return t_lastError;
}

namespace {

void mixInto(float* out, const float* in, qint64 n, int channels, const float* g)
{
    if (channels == 1) {
        const float gl = g[0], gr = g[1];
        for (qint64 i = 0; i < n; ++i) {
            out[2 * i] += gl * in[i];
            out[2 * i + 1] += gr * in[i];
        }
    } else if (channels == 2) {
        const float ll = g[0], lr = g[1], rl = g[2], rr = g[3];
        for (qint64 i = 0; i < n; ++i) {
            const float a = in[2 * i], b = in[2 * i + 1];
            out[2 * i] += ll * a + lr * b;
            out[2 * i + 1] += rl * a + rr * b;
        }
    } else {
        for (qint64 i = 0; i < n; ++i) {
            const float* x = in + i * channels;
            float l = 0.0f, r = 0.0f;
            for (int c = 0; c < channels; ++c) {
                l += g[c] * x[c];
                r += g[channels + c] * x[c];
            }
            out[2 * i] += l;
            out[2 * i + 1] += r;
        }
    }
}

} // namespace

void Engine::render(float* out, qint64 frames)
{
    std::lock_guard renderLock(d->renderLock);
    std::fill(out, out + frames * OutputChannels, 0.0f);
    auto& mixerSnaps = d->mixerSnaps;
    auto& sourceSnaps = d->sourceSnaps;

    // 1. Take the parameters.
    {
        std::lock_guard lock(d->graph);
        for (const auto& [h, m] : d->mixers) {
            if (m->state != MixerState::Playing || !d->primed(*m, frames))
                continue;
            mixerSnaps.push_back({m, m->generation});
            for (const auto& s : m->sources) {
                if (s->ended || s->position >= s->info.frames)
                    continue;
                Impl::SourceSnap snap;
                snap.src = s;
                const int n = 2 * s->info.channels;
                for (int i = 0; i < n; ++i)
                    snap.gains[i] = s->matrix[i] * s->volume;
                snap.position = s->position;
                snap.generation = s->generation;
                snap.got = 0;
                snap.failed = false;
                sourceSnaps.push_back(std::move(snap));
            }
        }
    }

    // 2. Mix from the buffers, without the lock. What is not there yet is silence.
    for (auto& snap : sourceSnaps) {
        Source& s = *snap.src;
        const qint64 want = std::min(frames, s.info.frames - snap.position);
        // The failure first: once it is seen, head is final.
        const bool failed = s.failed.load(std::memory_order_acquire);
        const quint64 h = s.head.load(std::memory_order_acquire);
        qint64 ready = 0;
        if (epochOf(h) == epochOfGeneration(snap.generation))
            ready = std::clamp<qint64>(frameOf(h) - snap.position, 0, want);
        const int ch = s.info.channels;
        for (qint64 done = 0; done < ready;) {
            const qint64 slot = (snap.position + done) % s.capacity;
            const qint64 n = std::min(ready - done, s.capacity - slot);
            mixInto(out + done * OutputChannels, s.ring.get() + slot * ch, n, ch, snap.gains);
            done += n;
        }
        if (ready < want && failed) {
            snap.got = ready;
            snap.failed = true;
        } else {
            // A dry buffer: the source keeps its place on the timeline.
            if (ready < want)
                d->underrun.fetch_add(want - ready, std::memory_order_relaxed);
            snap.got = want;
        }
    }

    // 3. Advance what was rendered, unless a seek came in meanwhile.
    {
        std::lock_guard lock(d->graph);
        for (const auto& snap : mixerSnaps)
            if (!snap.mixer->freed && snap.mixer->generation == snap.generation)
                snap.mixer->clock += frames;
        for (const auto& snap : sourceSnaps) {
            Source& s = *snap.src;
            if (s.freed || s.generation != snap.generation)
                continue;
            s.position = snap.position + snap.got;
            s.tail.store(edge(epochOfGeneration(s.generation), s.position), std::memory_order_release);
            if (snap.failed)
                s.ended = true;
        }
    }
    mixerSnaps.clear();
    sourceSnaps.clear();
}

} // namespace audio
