#!/usr/bin/env python3
"""Validates documents with graphql-core, for comparison with our validator.

Reads {"sdl": ..., "documents": [...]} as JSON on stdin and writes one JSON array:
per document {"syntax": true} when it does not parse, else {"errors": [{"message",
"locations": [[line, column], ...]}]}. Exits 3 when graphql-core is not installed, 4 when
it is not a 3.2 release (whose wording our messages follow).
"""
import json
import re
import sys

try:
    import graphql
except ImportError:
    sys.exit(3)

if not graphql.__version__.startswith("3.2."):
    sys.exit(4)


def main():
    request = json.load(sys.stdin)
    schema = graphql.build_schema(request["sdl"])
    out = []
    for text in request["documents"]:
        try:
            doc = graphql.parse(text)
        except graphql.GraphQLError:
            out.append({"syntax": True})
            continue
        errors = []
        for e in graphql.validate(schema, doc):
            message = re.sub(r" Did you mean .*\?$", "", e.message)
            locations = [[l.line, l.column] for l in (e.locations or [])]
            errors.append({"message": message, "locations": locations})
        out.append({"errors": errors})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
