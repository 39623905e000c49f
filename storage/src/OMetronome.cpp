/*
 * Holds the settings of a metronome: metric, tempo, accents, volume, sound and output. The setters
 * clamp numbers to the range of their field, while the metric text is kept apart from the beat and
 * bar numbers parsed from it. Default click settings come from the named configuration entries
 * through loadDefault and go back through saveDefault. Two resolvers at the end give tempo and
 * metric to the API.
 */
#include "OMetronome.h"

#include "OConfig.h"
#include "Specs.h"

#include <QDebug>

// A sound is chosen by its index in this list, so reordering the names changes what a stored
// click_sound number selects.
const QStringList OMetronome::soundNames = {
    QStringLiteral("BRITE"), QStringLiteral("CLOCK"), QStringLiteral("COW"),
    QStringLiteral("KELVARA"), QStringLiteral("SINUS"), QStringLiteral("STD"),
};

OMetronome::OMetronome()
    : m_allowedBars{2, 4, 8}
{
    // Output 0 means no output, so the highest valid number equals the count of outputs. Sounds
    // count from 0 and end one lower.
    m_output.max = Specs::instance()->outputsCount();
    m_sound.max = int(soundNames.size()) - 1;
}

OMetronome::OMetronome(QString metrica, float bpm)
    : OMetronome()
{
    // An empty metric still carries its tempo (a slot saved without a metric stays a
    // metronome slot) and keeps 4/4.
    m_metrica = metrica;
    // The tempo is taken as given, without clamping, just as setBpm does when limit is false.
    m_bpm = bpm;
    m_boundedBpm.value = bpm;
    if (metrica.isEmpty())
        return;

    const QStringList parts = metrica.split(QLatin1Char('/'));
    if (parts.size() == 2) {
        // Text that is not a whole number counts as 0, which the setters then clamp into their
        // range.
        auto number = [](const QString &s) {
            bool ok = false;
            const int v = s.toInt(&ok, 10);
            return ok ? v : 0;
        };
        // "7/8" gives 7 beats and bar 8.
        setBeat(number(parts.at(0)));
        setBar(number(parts.at(1)));
    } else {
        // Only the numbers fall back; m_metrica keeps the text it was given.
        m_beats.value = 4;
        m_bar.value = 4;
        qWarning() << QStringLiteral("Invalid metric format %1, setting 4/4 as fallback").arg(metrica);
    }
}

// The API object base is never copied: a copy gets its own resolvers bound to itself.
OMetronome::OMetronome(const OMetronome &other) = default;
OMetronome &OMetronome::operator=(const OMetronome &other) = default;
OMetronome::~OMetronome() = default;

QString OMetronome::getMetrica() const
{
    return m_metrica;
}

// Changes the text alone; beats and bar keep their values.
void OMetronome::setMetrica(QString const &metrica)
{
    m_metrica = metrica;
}

float OMetronome::getBpm() const
{
    return m_bpm;
}

// Both tempo fields get the same value, since getBpm reads one and getFinalBpm the other.
void OMetronome::setBpm(float bpm, bool limit)
{
    const float v = limit ? m_boundedBpm.clamp(bpm) : bpm;
    m_bpm = v;
    m_boundedBpm.value = v;
}

int OMetronome::getBeat() const
{
    return m_beats.value;
}

void OMetronome::setBeat(int beats)
{
    m_beats.value = m_beats.clamp(beats);
    // Fewer beats can leave the second accent beyond the end, so it is checked again.
    setSecondBeat(m_secondBeat);
}

int OMetronome::getSecondBeat() const
{
    return m_secondBeat;
}

// Keeps the value between 0 and one less than the beats: with 4 beats, a request for 6 becomes 3.
void OMetronome::setSecondBeat(int secondBeat)
{
    m_secondBeat = secondBeat < m_beats.value ? secondBeat : m_beats.value - 1;
    if (m_secondBeat < 0)
        m_secondBeat = 0;
}

int OMetronome::getBar() const
{
    return m_bar.value;
}

// A value that is not allowed moves on in the direction of the change until it meets an allowed
// one. Going from 4 to 5 ends at 8, while going from 8 to 6 ends at 4.
void OMetronome::setBar(int bar)
{
    const int previous = m_bar.value;
    const int requested = m_bar.clamp(bar);
    const int step = requested > previous ? 1 : -1;
    m_bar.value = requested;
    // 2 and 8 are both allowed and are the bounds, so the walk always ends.
    while (!m_allowedBars.contains(m_bar.value))
        m_bar.value = m_bar.clamp(m_bar.value + step);
}

int OMetronome::getVolume() const
{
    return m_volume.value;
}

void OMetronome::setVolume(int volume)
{
    m_volume.value = m_volume.clamp(volume);
}

int OMetronome::getOutput() const
{
    return m_output.value;
}

void OMetronome::setOutput(int output)
{
    m_output.value = m_output.clamp(output);
}

int OMetronome::getSound() const
{
    return m_sound.value;
}

void OMetronome::setSound(int sound)
{
    m_sound.value = m_sound.clamp(sound);
}

bool OMetronome::getDoubleTempo() const
{
    return m_doubleTempo;
}

void OMetronome::setDoubleTempo(bool on)
{
    m_doubleTempo = on;
}

bool OMetronome::getLight() const
{
    return m_light;
}

void OMetronome::setLight(bool on)
{
    m_light = on;
}

bool OMetronome::getStress() const
{
    return m_stress;
}

QString OMetronome::getOutputString() const
{
    return m_output.value == 0 ? QStringLiteral("NO") : QString::number(m_output.value);
}

// Eighth-note bars and double tempo each double the rate, and both can apply: 120 in 6/8 with
// double tempo gives 480.
float OMetronome::getFinalBpm() const
{
    float bpm = m_boundedBpm.value;
    if (m_bar.value == 8)
        bpm *= 2;
    if (m_doubleTempo)
        bpm *= 2;
    return bpm;
}

// An entry that is not a number leaves the current setting as it is, and numbers still pass
// through the clamping setters. Light is on only for "true", whereas stress is off only for
// "false".
void OMetronome::loadDefault()
{
    auto number = [](const char *name, int &out) {
        bool ok = false;
        const int v = OConfig::getByName(QString::fromLatin1(name)).getValue().toInt(&ok, 10);
        if (ok)
            out = v;
        return ok;
    };
    int v = 0;
    if (number("click_out", v))
        setOutput(v);
    if (number("click_vol", v))
        setVolume(v);
    if (number("click_sound", v))
        setSound(v);
    m_light = OConfig::getByName(QStringLiteral("click_light")).getValue() == QLatin1String("true");
    m_stress = OConfig::getByName(QStringLiteral("click_stress")).getValue() != QLatin1String("false");
}

void OMetronome::saveDefault()
{
    auto store = [](const char *name, const QString &value) {
        OConfig c = OConfig::getByName(QString::fromLatin1(name));
        c.setValue(value);
        c.setConfig();
    };
    store("click_out", QString::number(m_output.value));
    store("click_vol", QString::number(m_volume.value));
    store("click_sound", QString::number(m_sound.value));
    // These words must match the ones loadDefault compares with.
    store("click_light", m_light ? QStringLiteral("true") : QStringLiteral("false"));
}

graphql::service::FieldResult<std::optional<double>> OMetronome::getBpm(graphql::service::FieldParams &&) const
{
    return std::optional<double>(double(m_bpm));
}

graphql::service::FieldResult<std::optional<std::string>> OMetronome::getMetrica(
    graphql::service::FieldParams &&) const
{
    QByteArray utf8 = m_metrica.toUtf8();
    // The API text ends before the first NUL character, if there is one.
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return std::optional<std::string>(utf8.toStdString());
}
