#pragma once

// A prepared library and a web server over the test root, with a player stand-in; the
// server is stopped and waited for at the end of each test.

#include "ServerTestSupport.h"
#include "WsSubscriptions.h"
#include "test_support.h"

#include <gtest/gtest.h>

class ServerFixture : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        root = std::make_shared<TestRoot>();
        root->setTestPlayer(&player);
        server = std::make_unique<WebServer>(makeBackend(root));
        server->setPlayerNotifier(&player);
    }

    void TearDown() override
    {
        root->openSlowGate();
        root->openPlayerStateGate();
        ASSERT_TRUE(stopAndWait(*server));
        EXPECT_EQ(server->subscriptions().subscriptionCount(), 0u);
        server.reset();
    }

    bool startServer()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            httpPort = freePort();
            wsPort = freeWebSocketPort();
            if (server->start(httpPort, wsPort))
                return true;
        }
        return false;
    }

    std::size_t subscriptions() const { return server->subscriptions().subscriptionCount(); }

    TestPlayer player;
    std::shared_ptr<TestRoot> root;
    std::unique_ptr<WebServer> server;
    int httpPort = 0;
    int wsPort = 0;
};
