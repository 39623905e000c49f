#include "Execution.h"
namespace graphql::service::detail {
std::vector<schema_error> validateDocument(const schema::Schema&, const Document&) { return {}; }
}
