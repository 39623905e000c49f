// Input: one control byte (bit 0: transfer mode off), then a POST "/" body. Also feeds the
// bytes to the id parameter and the manager-path rewrite.
#include "HttpRoutes.h"
#include "ServerTestSupport.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietTestBackend state;
    if (size == 0)
        return 0;
    state.root->setTransfer_mode(!(data[0] & 1));
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);

    const qsizetype before = state.root->calls().size();
    const HttpRoutes::Answer answer = HttpRoutes::graphql(*state.backend.operations, *state.root, body);
    if (answer.status == 200) {
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.body), &error);
        if (error.error != QJsonParseError::NoError || answer.contentType != "application/json")
            std::abort();
    } else if (answer.status != 403 && answer.status != 500) {
        std::abort();
    }
    // While transfer mode is off no mutation runs.
    if ((data[0] & 1) && state.root->calls().size() != before)
        std::abort();

    HttpRoutes::decodeId(body);
    const std::string location = HttpRoutes::managerRedirect("/manager/" + body);
    if (location.find_first_of("\r\n") != std::string::npos)
        std::abort();
    HttpRoutes::errorBody(500, body);
    return 0;
}
