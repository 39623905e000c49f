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
#include <cmath>
#include <map>
#include <mutex>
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
constexpr qint64 ScratchFrames = 1024;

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
    std::unique_ptr<WavReader> reader; // used by the render path only, once added
    SourceInfo info;
    Handle handle = 0;
    // Parameters below are guarded by the graph lock.
    Handle mixer = 0;
    float matrix[2 * MaxChannels] = {};
    float volume = 1.0f;
    qint64 position = 0;
    quint64 generation = 0; // bumped by every seek, so a render in flight does not undo it
    bool ended = false;     // a read error ended it
    bool freed = false;
};

struct Mixer
{
    MixerState state = MixerState::Stopped;
    qint64 clock = 0;
    quint64 generation = 0;
    std::vector<std::shared_ptr<Source>> sources;
    bool freed = false;
};

struct Engine::Impl
{
    mutable std::mutex graph;
    std::map<Handle, std::shared_ptr<Mixer>> mixers;
    std::map<Handle, std::shared_ptr<Source>> sources;
    Handle next = 1;

    // The render path: one render at a time; the snapshots and scratch are its own.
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
    std::vector<float> scratch;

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
        std::lock_guard lock(graph);
        const auto m = mixer(h);
        if (!m)
            return fail(Error::Handle);
        m->state = state;
        return ok();
    }
};

Engine::Engine() : d(std::make_unique<Impl>())
{
    d->scratch.resize(size_t(ScratchFrames * MaxChannels));
    d->sourceSnaps.reserve(64);
    d->mixerSnaps.reserve(8);
}

Engine::~Engine()
{
    shutdown();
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
    src->reader = std::move(reader);
    std::lock_guard lock(d->graph);
    const Handle h = d->allocate();
    src->handle = h;
    d->sources.emplace(h, std::move(src));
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
    std::lock_guard lock(d->graph);
    const auto s = d->source(source);
    if (!s)
        return fail(Error::Handle);
    if (frame < 0)
        return fail(Error::Param);
    ++s->generation;
    if (frame > s->info.frames) {
        s->position = s->info.frames;
        return fail(Error::Position);
    }
    s->position = frame;
    return ok();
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
    // The objects themselves die with their last reference, which a render in flight may
    // hold: freeing never waits for a render.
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
    // Released outside the lock: closing a file never holds up the graph.
    m.reset();
    s.reset();
    return ok();
}

int Engine::mixerCount() const
{
    std::lock_guard lock(d->graph);
    return int(d->mixers.size());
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
            if (m->state != MixerState::Playing)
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

    // 2. Read and mix without the lock.
    float* scratch = d->scratch.data();
    for (auto& snap : sourceSnaps) {
        Source& s = *snap.src;
        WavReader& reader = *s.reader;
        if (reader.position() != snap.position)
            reader.seek(snap.position);
        const qint64 want = std::min(frames, s.info.frames - snap.position);
        while (snap.got < want) {
            const qint64 n = reader.read(scratch, std::min(want - snap.got, ScratchFrames));
            if (n <= 0)
                break;
            mixInto(out + snap.got * OutputChannels, scratch, n, s.info.channels, snap.gains);
            snap.got += n;
        }
        snap.failed = snap.got < want && reader.failed();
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
            if (snap.failed)
                s.ended = true;
        }
    }
    // Dropping the references may close files of freed sources: outside the lock.
    mixerSnaps.clear();
    sourceSnaps.clear();
}

} // namespace audio
