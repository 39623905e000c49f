// gqlrun: resolves one GraphQL request against a library folder, as POST "/" would.
//
//   gqlrun --data <orvex-data folder> [--model <name>] [--memory <GB>]
//
// Reads {"query", "variables", "operationName"} on stdin, starts the library up, resolves the
// document on a worker thread while the main thread runs the event loop the device objects (the
// simulated system and network, and a recording test player) live on, and prints the result
// document as compact JSON. As POST "/" does, a document with one operation runs it whatever its
// name, and of several the one "operationName" names runs. Model and memory default to the
// folder's orvex.json. Unreadable input or a syntax error exits non-zero with the message on
// stderr.

#include "ApiJson.h"
#include "FakePlayer.h"
#include "DbMngr.h"
#include "DeviceModels.h"
#include "MockOrvex.h"
#include "NetworkMock.h"
#include "SystemMock.h"

#include "OrvexSchema.h"

#include <graphqlservice/GraphQLOutline.h>
#include <graphqlservice/GraphQLParse.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

namespace {

int fail(const QString &message)
{
    std::cerr << "gqlrun: " << message.toStdString() << std::endl;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Resolves one GraphQL request read on stdin against a library."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The orvex-data folder."), QStringLiteral("folder"));
    const QCommandLineOption modelOption(QStringLiteral("model"), QStringLiteral("Device model (default: orvex.json)."), QStringLiteral("name"));
    const QCommandLineOption memoryOption(QStringLiteral("memory"), QStringLiteral("Capacity in GB (default: orvex.json)."), QStringLiteral("GB"));
    parser.addOptions({dataOption, modelOption, memoryOption});
    parser.process(app);
    if (!parser.isSet(dataOption))
        return fail(QStringLiteral("--data is required"));
    const QString dataDir = QDir::cleanPath(QDir(parser.value(dataOption)).absolutePath());

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read stdin"));
    QJsonParseError parseError;
    const QJsonDocument request = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (!request.isObject())
        return fail(QStringLiteral("the request is not a JSON object: %1").arg(parseError.errorString()));
    const QJsonObject body = request.object();
    const std::string query = body.value(QStringLiteral("query")).toString().toStdString();
    const QJsonObject variables = body.value(QStringLiteral("variables")).toObject();
    const std::string operationName = body.value(QStringLiteral("operationName")).toString().toStdString();

    graphql::peg::ast document;
    std::string operation;
    try {
        document = graphql::peg::parseString(query);
        if (graphql::peg::outline(document).size() > 1)
            operation = operationName;
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }

    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir);

    QJsonObject descriptor;
    QFile json(dataDir + QStringLiteral("/orvex.json"));
    if (json.open(QIODevice::ReadOnly))
        descriptor = QJsonDocument::fromJson(json.readAll()).object();
    const QString modelName = parser.isSet(modelOption) ? parser.value(modelOption)
                                                        : descriptor.value(QStringLiteral("device")).toString(QStringLiteral("Orvex"));
    const DeviceModel *model = findDeviceModel(modelName);
    if (!model)
        return fail(QStringLiteral("unknown model %1").arg(modelName));
    const int memory = parser.isSet(memoryOption) ? parser.value(memoryOption).toInt()
                                                  : descriptor.value(QStringLiteral("memory")).toInt();

    SystemMock system;
    system.setRootPath(dataDir);
    applyDeviceModel(*model, system);
    system.setMemory(memory);
    NetworkMock network;
    FakePlayer player;

    auto service = std::make_shared<MockOrvex>();
    service->setSystem(&system);
    service->setNetwork(&network);
    service->setPlayer(&player);
    const auto operations = std::make_shared<graphql::orvex::Operations>(service, service, service);

    // The worker stands in for the server's HTTP worker; the device objects answer on this
    // thread's event loop.
    std::string answer;
    std::string error;
    std::thread worker([&] {
        try {
            answer = graphql::response::toJSON(
                operations->resolve(nullptr, document, operation, ApiJson::variables(variables)).get());
        } catch (const std::exception &e) {
            error = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    service->setPlayer(nullptr);
    service->setNetwork(nullptr);
    service->setSystem(nullptr);

    if (!error.empty())
        return fail(QString::fromStdString(error));
    std::cout << answer << std::endl;
    return 0;
}
