// Implementation files are being written; this keeps the target buildable meanwhile.
#include "graphqlservice/GraphQLService.h"
