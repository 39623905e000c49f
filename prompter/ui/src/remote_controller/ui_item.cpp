/*
 * Supplies the fixed layout of a device face as a list of positioned items, plus a printable name
 * for an item's type. faceItems() builds a fresh list by value on each call: a common part first,
 * then a block chosen by its flag, so callers may change their copy freely. Nothing is shared
 * between calls and no order of calls is needed.
 */
#include "remote_controller/ui_item.h"

// The number of the enum value indexes the table directly, so the names must stand in the order of
// UIItemType, and a new type needs its name added here at the same position.
QString toString(UIItemType type)
{
    static const char *names[] = {"decoration", "rectButton", "encoder", "roundButton", "iconButton"};
    return QStringLiteral("UIItemType.") + QLatin1String(names[int(type)]);
}

QList<UIItem> faceItems(bool orvexStage)
{
    using T = UIItemType;
    const QString none;
    // The two decorations come first, ahead of the buttons they overlap: the first spans x 20 to
    // 494 and y 325 to 1033, which takes in "options" and "esc". A consumer that goes through the
    // list in order meets the backdrop before the buttons.
    QList<UIItem> items = {
        {none, 20, 325, 474, 708, T::decoration, none, none, 0, QStringLiteral("resources/decoration-options.png")},
        {none, 1130, 602, 247, 120, T::decoration, none, none, 0, QStringLiteral("resources/decoration-up-down.png")},
        {QStringLiteral("f1"), 20, 60, 245, 155, T::rectButton, none, QStringLiteral("F1"), 0, none},
        {QStringLiteral("f2"), 580, 60, 245, 155, T::rectButton, none, QStringLiteral("F2"), 0, none},
        {QStringLiteral("f3"), 1135, 60, 245, 155, T::rectButton, none, QStringLiteral("F3"), 0, none},
        {QStringLiteral("options"), 20, 453, 240, 140, T::rectButton, none, none, 42, QStringLiteral("resources/settings-icon.png")},
        {QStringLiteral("esc"), 20, 730, 240, 140, T::rectButton, none, none, 42, QStringLiteral("resources/esc-icon.png")},
        {QStringLiteral("enter"), 350, 315, 695, 695, T::encoder, none, none, 0, none},
        {QStringLiteral("up"), 1135, 320, 244, 262, T::rectButton, QStringLiteral("arrow_drop_up"), none, 64, none},
        {QStringLiteral("down"), 1135, 742, 244, 262, T::rectButton, QStringLiteral("arrow_drop_down"), none, 64, none},
        {QStringLiteral("stop"), 20, 1115, 475, 475, T::rectButton, QStringLiteral("stop_sharp"), none, 82, none},
        {QStringLiteral("play"), 580, 1115, 475, 475, T::rectButton, QStringLiteral("play_arrow_sharp"), none, 82, none},
        {QStringLiteral("library"), 20, 1680, 232, 232, T::roundButton, none, QStringLiteral("LIBRARY"), 0, QStringLiteral("resources/library-icon.png")},
        {QStringLiteral("playlists"), 390, 1680, 232, 232, T::roundButton, none, QStringLiteral("PLAYLISTS"), 0, QStringLiteral("resources/playlist-icon.png")},
        {QStringLiteral("shows"), 760, 1680, 232, 232, T::roundButton, none, QStringLiteral("SHOWS"), 0, QStringLiteral("resources/show-icon.png")},
        {QStringLiteral("metro"), 1130, 1680, 232, 232, T::roundButton, none, QStringLiteral("METRONOME"), 0, QStringLiteral("resources/metronome-icon.png")},
        {none, 0, 2030, 1400, 155, T::iconButton, QStringLiteral("tune"), none, 0, none},
    };
    // Both variants fill the same right-hand area, and "lock" ends at the same height in each:
    // 1350 + 244 and 1330 + 264 both give 1594. Moving one edge means checking the other branch.
    if (orvexStage) {
        items << UIItem{QStringLiteral("rec"), 1135, 1086, 244, 244, T::rectButton, QStringLiteral("circle"), none, 0, none}
              << UIItem{QStringLiteral("lock"), 1135, 1350, 244, 244, T::rectButton, none, none, 42, QStringLiteral("resources/lock-icon.png")};
    } else {
        items << UIItem{none, 1130, 1115, 247, 205, T::decoration, none, none, 0, QStringLiteral("resources/decoration-live.png")}
              << UIItem{QStringLiteral("lock"), 1135, 1330, 244, 264, T::rectButton, none, none, 42, QStringLiteral("resources/lock-icon.png")};
    }
    return items;
}
