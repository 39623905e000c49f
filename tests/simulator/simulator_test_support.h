#pragma once

// Shared by the shell's tests: a QApplication (offscreen) made by the tests' own main
// before anything else runs, the shared log capture, readable names for table cases, and
// helpers that act while a window's own event loop waits.

#include "test_support.h"

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

// A readable test name from a text: letters and digits kept, anything else '_'.
std::string testName(const char *text);

struct BoxSeen
{
    QString title;
    QString text;
    bool shown = false;
};

// Answers the next message box that opens with the button, and records what it said.
void answerNextMessageBox(QMessageBox::StandardButton button, BoxSeen *seen);

// Runs the action on the event loop once the condition holds (polled while a window waits).
void whenReady(const std::function<bool()> &condition, const std::function<void()> &action);
