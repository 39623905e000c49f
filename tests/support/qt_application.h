#pragma once

// One Qt application object for the whole test run, made before the first test and deleted
// after the last one. Included by a support file that every test program of a folder links, so
// the registration below is linked with it; being inline, it is made once per program.

#include <QCoreApplication>

#include <gtest/gtest.h>

class QtApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "orvex-tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            m_app = new QCoreApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QCoreApplication *m_app = nullptr;
};

[[maybe_unused]] inline ::testing::Environment *const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
