#pragma once

#include "MetronomeObject.h"

#include <QList>
#include <QString>
#include <QStringList>

// The click setting: metric ("4/4"), tempo, beats and bar, click output, volume,
// sound and flags. A copyable value; the click settings can be kept as device
// settings with loadDefault/saveDefault. Served to the API as a Metronome.
class OMetronome : public graphql::orvex::object::Metronome
{
public:
    OMetronome();
    OMetronome(QString metrica, float bpm);
    OMetronome(const OMetronome &other);
    OMetronome &operator=(const OMetronome &other);
    ~OMetronome() override;

    QString getMetrica() const;
    void setMetrica(QString const &metrica);

    float getBpm() const;
    // With limit set the tempo is clamped to 40..240, otherwise taken as is.
    void setBpm(float bpm, bool limit);

    int getBeat() const;
    void setBeat(int beats);
    int getSecondBeat() const;
    void setSecondBeat(int secondBeat);
    int getBar() const;
    void setBar(int bar);
    int getVolume() const;
    void setVolume(int volume);
    int getOutput() const;
    void setOutput(int output);
    int getSound() const;
    void setSound(int sound);
    bool getDoubleTempo() const;
    void setDoubleTempo(bool on);
    bool getLight() const;
    void setLight(bool on);
    bool getStress() const;

    QString getOutputString() const;
    // The tempo to click at: doubled for an eighth-note bar and for double tempo.
    float getFinalBpm() const;

    void loadDefault();
    void saveDefault();

    static const QStringList soundNames;

    // API getters: the tempo (not the final one) and the metric as present text.
    graphql::service::FieldResult<std::optional<double>> getBpm(
        graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getMetrica(
        graphql::service::FieldParams &&params) const override;

private:
    template<typename T>
    struct Bounded
    {
        T value;
        T min;
        T max;
        T clamp(T v) const { return v < min ? min : (v > max ? max : v); }
    };

    QString m_metrica;
    float m_bpm = 0;
    int m_secondBeat = 0;
    bool m_doubleTempo = false;
    bool m_light = true;
    bool m_stress = true;
    Bounded<float> m_boundedBpm{0, 40, 240};
    Bounded<int> m_beats{4, 2, 16};
    Bounded<int> m_bar{4, 2, 8};
    Bounded<int> m_volume{100, 0, 100};
    Bounded<int> m_output{0, 0, 0};
    Bounded<int> m_sound{3, 0, 0};
    QList<int> m_allowedBars;
};
