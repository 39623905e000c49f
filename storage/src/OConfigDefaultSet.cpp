/*
 * Seeds the config table: the constructor reads the stored settings once, stores each default
 * whose name is not among them, and collects those names in itself. Settings found in that read
 * keep their values, so a run that finds every name adds nothing.
 */
#include "OConfigDefaultSet.h"

#include "OConfig.h"

#include <utility>

namespace {
const std::pair<const char *, const char *> kDefaults[] = {
    {"autoplay", "0"},
    {"click_out", "3"},
    {"guide_out", "6"},
    {"left_out", "1"},
    {"right_out", "2"},
    {"foot_switch", "play"},
    {"keyboard", "3"},
    {"brightness", "10"},
    {"click_vol", "100"},
    {"click_sound", "standard"},
    {"hotspot_autostart", "1"},
    {"hotspot_password", "58301927"},
    {"countdown", "countdown"},
    {"pedal_stop", "1"},
    {"head_mono", "0"},
    {"headphones", "1"},
    {"midi_clock", "0"},
    {"orvex_name", "Orvex"},
    {"linked", ""},
    {"spare", "0"},
    {"out_level", "0"},
    {"prompter_hdmi", "0"},
    {"theme", "standard"},
    {"back_color", "#000000"},
    {"off_color", "#ffffff"},
    {"on_color", "#008dc8"},
    {"font_size", "48"},
    {"font_family", "Coolvetica"},
    {"text_align", "center"},
    {"scroll_speed", "60"},
    {"midi_stop", "0"},
    {"remote_pin", ""},
    {"background_media", ""},
    {"force_fan", "0"},
    {"midi_in", ""},
    {"hdmi1_mode", ""},
    {"hdmi2_mode", ""},
};
} // namespace

OConfigDefaultSet::OConfigDefaultSet()
{
    const QList<OConfig> existing = OConfig::getAllConfig();
    for (const auto &[name, value] : kDefaults) {
        const QString key = QString::fromLatin1(name);
        bool found = false;
        for (const OConfig &c : existing) {
            // The name alone decides: "linked" stored with an empty value still counts as present.
            if (c.getName() == key) {
                found = true;
                break;
            }
        }
        if (found)
            continue;
        OConfig c;
        c.setName(key);
        c.setValue(QString::fromLatin1(value));
        // Each default is stored in its own transaction; for "orvex_name" and "linked" setConfig
        // also writes config.ini.
        c.setConfig();
        append(key);
    }
}
