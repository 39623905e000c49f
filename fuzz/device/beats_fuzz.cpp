// libFuzzer target: arbitrary text as the beats document. Parses and plans it with count-ins
// taken from the input, and renders a bounded prefix to memory. A refusal must come with a
// message; a crash, a leak or undefined behaviour is a finding.
#include "ClickGenerator.h"

#include <QBuffer>
#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const int knob = size ? data[0] : 0;
    const QJsonDocument doc = QJsonDocument::fromJson(text);

    click::Plan plan;
    QString message;
    const bool ok = click::plan(doc, knob % 4 - 1, (knob >> 2) % 11 - 1, knob & 0x40, &plan, &message);
    if (!ok) {
        if (message.isEmpty())
            std::abort();
        return 0;
    }
    if (plan.clicks.isEmpty() || plan.length <= plan.clicks.last().sample)
        std::abort();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    click::render(plan, click::Sound((knob >> 4) % 6), &buffer, 48000);
    return 0;
}
