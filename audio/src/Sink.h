#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace audio {

class Engine;

// An output that pulls rendered frames from the engine.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual qint64 frames() const = 0;
    virtual bool active() const { return true; }
};

// Renders 10 ms blocks on its own thread, paced by absolute deadlines on the steady clock.
// With a path it also writes everything rendered to a float WAV file there.
std::unique_ptr<Sink> makeNullSink(Engine& engine, const QString& filePath = QString());

// A QAudioSink in pull mode on its own thread with an event loop. start() answers false
// when no device exists or it cannot be opened.
std::unique_ptr<Sink> makeQtSink(Engine& engine);

} // namespace audio
