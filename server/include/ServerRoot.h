#pragma once

#include <graphqlservice/GraphQLService.h>

#include <functional>
#include <memory>

class OPlayerInterface;
class ONetworkInterface;
class OSystemInterface;

// What the web server needs of its GraphQL root object besides the resolvers: the
// transfer-mode flag, the restore state, the device interfaces and the restore callback.
class ServerRoot
{
public:
    virtual ~ServerRoot();

    // Read without a lock from the GUI thread and the HTTP workers.
    virtual bool getTransfer_mode() const = 0;
    virtual void setTransfer_mode(bool value) = 0;
    virtual bool isRestoreMode() const = 0;
    virtual void setPlayer(OPlayerInterface *player) = 0;
    virtual void setNetwork(ONetworkInterface *network) = 0;
    virtual void setSystem(OSystemInterface *system) = 0;
    virtual void setRestoreCallback(void (*callback)()) = 0;

    // The device's player and system for the HTTP file routes, reached the way the resolvers
    // reach them: `use` runs on the calling thread while the object can be neither swapped nor
    // released (a setter waits for it); without an object it does not run and the answer is
    // false.
    virtual bool withPlayer(const std::function<void(OPlayerInterface &)> &use) const = 0;
    virtual bool withSystem(const std::function<void(OSystemInterface &)> &use) const = 0;
};

// The root object and the operations object built on it; both live as long as the server.
struct ServerBackend
{
    std::shared_ptr<ServerRoot> root;
    std::shared_ptr<graphql::service::Request> operations;
};
