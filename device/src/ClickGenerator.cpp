/*
 * Turns a JSON list of beat times into a click track and writes it as a mono 16-bit WAV file.
 * Planning comes first: it checks the input, settles the bar length and tempo, and fixes each
 * click's sample position and accent. Rendering then mixes the click sounds block by block and
 * relies on the plan's clicks being in ascending sample order. The entry point at the end chains
 * the two and reports either the plan's figures or a message saying why nothing was written.
 */
#include "ClickGenerator.h"

#include "WavWriter.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>

namespace click {

namespace {

// Always returns false, so a failed check can store its reason and leave in one statement.
bool refuse(QString* message, const QString& text)
{
    if (message)
        *message = text;
    return false;
}

QString entry(qsizetype i)
{
    return QStringLiteral("beats[%1]").arg(i);
}

// "N/D" with N 1..16 and D a power of two up to 32.
bool parseSign(const QString& text, int* beats, QString* normalised)
{
    // At most two digits a side keeps both conversions within int; the range checks follow. The
    // text is rebuilt from the numbers, so "04/04" becomes "4/4".
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const int n = m.captured(1).toInt();
    const int d = m.captured(2).toInt();
    if (n < 1 || n > 16 || !(d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32))
        return false;
    *beats = n;
    *normalised = QStringLiteral("%1/%2").arg(n).arg(d);
    return true;
}

} // namespace

// `out` and `message` may be null. `out` is written only on success, so a refused document leaves
// the caller's plan as it was.
bool plan(const QJsonDocument& doc, int precount, int pulses, bool ignoreAccent, Plan* out,
          QString* message)
{
    if (doc.isNull())
        return refuse(message, QStringLiteral("The beats document is missing or not valid JSON"));
    QJsonArray list;
    QJsonObject top;
    // A bare array is taken as the beat list itself. `top` then stays empty, so the sign and tempo
    // lookups below find nothing and both are derived from the beats.
    if (doc.isArray()) {
        list = doc.array();
    } else {
        top = doc.object();
        const QJsonValue v = top.value(QStringLiteral("beats"));
        if (!v.isArray())
            return refuse(message, QStringLiteral("\"beats\" is missing or not a list"));
        list = v.toArray();
    }
    if (list.isEmpty())
        return refuse(message, QStringLiteral("\"beats\" is empty"));
    if (list.size() > MaxBeats)
        return refuse(message, QStringLiteral("\"beats\" has %1 entries, more than %2")
                                   .arg(list.size()).arg(MaxBeats));

    QVector<double> times(list.size());
    QVector<int> numbers(list.size(), 0);
    int withBeat = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue e = list.at(i);
        if (!e.isObject())
            return refuse(message, entry(i) + QStringLiteral(" is not an object"));
        const QJsonObject o = e.toObject();
        const QJsonValue t = o.value(QStringLiteral("time"));
        if (!t.isDouble() || !std::isfinite(t.toDouble()))
            return refuse(message, entry(i) + QStringLiteral(": \"time\" is not a number"));
        times[i] = t.toDouble();
        if (times[i] < 0)
            return refuse(message, entry(i) + QStringLiteral(": \"time\" is negative"));
        // Strictly rising times keep every gap above zero, which the division by the median gap
        // and the click order in render depend on.
        if (i > 0 && times[i] <= times[i - 1])
            return refuse(message, entry(i) + QStringLiteral(": \"time\" is not after the previous beat"));
        const QJsonValue b = o.value(QStringLiteral("beat"));
        // Only an absent "beat" counts as not given; an explicit null is refused as a non-integer.
        if (!b.isUndefined()) {
            const double n = b.toDouble(-1);
            if (!b.isDouble() || n != std::floor(n) || n < 1 || n > 16)
                return refuse(message, entry(i) + QStringLiteral(": \"beat\" is not an integer from 1 to 16"));
            numbers[i] = int(n);
            ++withBeat;
        }
        // After each entry the count must be zero or cover all entries so far. With a number on
        // entry 0 but not on entry 1, it is 1 against 2 and entry 1 is refused.
        if (withBeat != 0 && withBeat != i + 1)
            return refuse(message, entry(i) + QStringLiteral(": \"beat\" is given on some entries only"));
    }
    const bool numbered = withBeat != 0;
    // Checked before any arithmetic in samples: no click may lie beyond the limit, and a song
    // beat's click is never earlier than its time.
    if (times.last() > MaxSeconds)
        return refuse(message, entry(times.size() - 1)
                                   + QStringLiteral(": \"time\" %1 s is beyond %2 s")
                                         .arg(times.last()).arg(MaxSeconds));

    // The bar length N: from "sign", else the most frequent complete bar, else the highest
    // beat number, else 4.
    int n = 4;
    QString sign;
    const QJsonValue signValue = top.value(QStringLiteral("sign"));
    if (!signValue.isUndefined()) {
        if (!signValue.isString() || !parseSign(signValue.toString(), &n, &sign))
            return refuse(message, QStringLiteral("\"sign\" is not N/D with N from 1 to 16 and D one of 1, 2, 4, 8, 16, 32"));
    } else if (numbered) {
        // Bar lengths are the distances between neighbouring downbeats, so beats before the first
        // and after the last downbeat don't count. Downbeats at indices 0, 4, 7 and 11 give 4, 3,
        // 4, so 4 wins. `order` keeps lengths as first seen, and the strict comparison lets the
        // earliest win a tie.
        std::map<qsizetype, int> counts;
        QVector<qsizetype> order;
        qsizetype lastDownbeat = -1;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            if (numbers[i] != 1)
                continue;
            if (lastDownbeat >= 0) {
                const qsizetype len = i - lastDownbeat;
                if (counts[len]++ == 0)
                    order.push_back(len);
            }
            lastDownbeat = i;
        }
        if (order.isEmpty()) {
            n = *std::max_element(numbers.begin(), numbers.end());
        } else {
            qsizetype best = order.first();
            for (qsizetype len : order)
                if (counts[len] > counts[best])
                    best = len;
            // Nothing forces a downbeat every 16 beats, so a distance can exceed the largest N a
            // sign may have.
            n = int(std::min<qsizetype>(best, 16));
        }
        sign = QStringLiteral("%1/4").arg(n);
    } else {
        sign = QStringLiteral("4/4");
    }
    // Without given numbers the first beat is taken as a downbeat and counting wraps at n: 1 2 3 1
    // for n = 3.
    if (!numbered)
        for (qsizetype i = 0; i < numbers.size(); ++i)
            numbers[i] = int(i % n) + 1;

    quint32 bpm = 120;
    const QJsonValue bpmValue = top.value(QStringLiteral("bpm"));
    if (!bpmValue.isUndefined()) {
        const double b = bpmValue.toDouble(-1);
        if (!bpmValue.isDouble() || b < 1 || b > 999)
            return refuse(message, QStringLiteral("\"bpm\" is not a number from 1 to 999"));
        bpm = quint32(std::lround(b));
    } else if (times.size() > 1) {
        // The median keeps a single long pause from shifting the tempo: gaps of 0.5, 0.5 and 1.0 s
        // give 0.5 s, so 120. A lone beat has no gap and keeps the default.
        QVector<double> gaps(times.size() - 1);
        for (qsizetype i = 1; i < times.size(); ++i)
            gaps[i - 1] = times[i] - times[i - 1];
        std::sort(gaps.begin(), gaps.end());
        const qsizetype mid = gaps.size() / 2;
        const double median = gaps.size() % 2 ? gaps[mid] : (gaps[mid - 1] + gaps[mid]) / 2;
        bpm = quint32(std::clamp<long>(std::lround(60.0 / median), 1, 999));
    }

    precount = std::clamp(precount, 0, 2);
    pulses = std::clamp(pulses, 0, 9);
    // A nonzero `pulses` replaces the bars of `precount`. The count-in runs at the first gap, not
    // at the tempo found above, which serves only a lone beat.
    const int countIn = pulses != 0 ? pulses : precount * n;
    const double period = times.size() > 1 ? times[1] - times[0] : 60.0 / bpm;
    const double countInSeconds = countIn * period;
    const double t0 = times[0];
    // The song moves only as far as the count-in needs. With the first beat at 0.5 s and four
    // count-in clicks 0.5 s apart, 2.0 s are needed and the shift is 1.5 s; a first beat at 3 s
    // needs none.
    const qint64 offset = std::max<qint64>(0, std::llround(countInSeconds * Rate) - std::llround(t0 * Rate));

    // Checked again because the shift can push the last beat past the limit.
    const qint64 last = std::llround(times.last() * Rate) + offset;
    if (last > qint64(MaxSeconds) * Rate)
        return refuse(message, QStringLiteral("The last click would be at %1 s, beyond %2 s")
                                   .arg(double(last) / Rate, 0, 'f', 3).arg(MaxSeconds));

    Plan p;
    p.clicks.reserve(countIn + times.size());
    for (int k = 0; k < countIn; ++k) {
        // Each position is computed from the unrounded period, so rounding errors don't add up;
        // the clamp below catches a first click rounded to just under zero.
        const double at = t0 * Rate + double(offset) - countInSeconds * Rate + k * period * Rate;
        p.clicks.push_back({std::max<qint64>(0, std::llround(at)),
                            !ignoreAccent && pulses == 0 && k % n == 0});
    }
    for (qsizetype i = 0; i < times.size(); ++i)
        p.clicks.push_back({std::llround(times[i] * Rate) + offset, !ignoreAccent && numbers[i] == 1});
    // At least one sample past the last click, even for beats closer than a sample.
    p.length = last + std::max<qint64>(1, std::llround(period * Rate));
    p.offset = offset;
    p.bars = precount;
    p.pulses = pulses;
    p.sign = sign;
    p.bpm = bpm;
    if (out)
        *out = std::move(p);
    return true;
}

// A negative `limit` renders the whole plan; otherwise output stops after that many samples, even
// inside a click.
bool render(const Plan& plan, Sound s, QIODevice* device, qint64 limit)
{
    const QVector<float> plain = sound(s, false);
    const QVector<float> accent = sound(s, true);
    const qint64 longest = std::max(plain.size(), accent.size());
    const qint64 total = limit >= 0 ? std::min(limit, plan.length) : plan.length;

    audio::WavWriter writer(device, Rate, 1, audio::WavWriter::Sample::Int16);
    if (!writer.begin())
        return false;
    constexpr qint64 Block = 4800;
    QVector<float> block(Block);
    qsizetype first = 0; // first click that may still sound in this block
    for (qint64 start = 0; start < total; start += Block) {
        const qint64 n = std::min(Block, total - start);
        std::fill(block.begin(), block.end(), 0.0f);
        // A click is dropped once even the longer sound would have ended before this block. Later
        // clicks start no earlier, so `first` never has to move back.
        while (first < plan.clicks.size() && plan.clicks[first].sample + longest <= start)
            ++first;
        for (qsizetype c = first; c < plan.clicks.size() && plan.clicks[c].sample < start + n; ++c) {
            const QVector<float>& v = plan.clicks[c].accent ? accent : plain;
            const qint64 at = plan.clicks[c].sample;
            // A sound can cross a block edge and is then continued from its middle. A 1000-sample
            // sound at 4700 puts 100 samples in the first block and, from its index 100, 900 in
            // the next. Overlapping sounds add up.
            const qint64 from = std::max(start, at);
            const qint64 to = std::min(start + n, at + qint64(v.size()));
            for (qint64 i = from; i < to; ++i)
                block[i - start] += v[i - at];
        }
        if (!writer.write(block.constData(), n))
            return false;
    }
    return writer.updateHeader();
}

ClickTrackResult generateClickTrack(const QJsonDocument& beats, const QString& path,
                                    const QString& soundName, int precount, int pulses,
                                    bool ignoreAccent)
{
    ClickTrackResult result;
    Plan p;
    if (!plan(beats, precount, pulses, ignoreAccent, &p, &result.message))
        return result;
    bool known = false;
    // An unknown name is not an error: the lookup returns its fallback sound and the track is
    // still made.
    const Sound s = soundByName(soundName, &known);
    if (!known)
        qDebug() << "Unknown click sound" << soundName;

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves an existing file at `path` intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.message = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
        return result;
    }
    if (!render(p, s, &file, -1)) {
        // Read before cancelling, which sets an error text of its own.
        const QString why = file.errorString();
        file.cancelWriting();
        result.message = QStringLiteral("Cannot write \"%1\": %2").arg(path, why);
        return result;
    }
    if (!file.commit()) {
        result.message = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
        return result;
    }
    // Filled in only after the commit, so a result marked successful means the file is in place.
    result.samples = p.length;
    result.offset = p.offset;
    result.success = true;
    result.bars = p.bars;
    result.pulses = p.pulses;
    result.sign = p.sign;
    result.bpm = p.bpm;
    return result;
}

} // namespace click
