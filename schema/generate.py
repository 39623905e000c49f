#!/usr/bin/env python3
"""Generates the C++ classes of the device's GraphQL API from orvex.graphql.

Usage:
  generate.py SCHEMA OUTDIR          write every file into OUTDIR (unchanged files are left alone)
  generate.py SCHEMA --list          print the names of the files that would be written

For each object type T it writes TObject.h/.cpp with the class graphql::orvex::object::T
(type-name set, resolver map, one virtual getter or apply per field, one resolver per
field, resolve_typename) and its registration function graphql::orvex::AddTDetails.
OrvexSchema.h/.cpp hold the enumerations and input records with their converters,
AddTypesToSchema, GetSchema and the operations class.
"""

import os
import re
import sys

SCALARS = {
    "String": "std::string",
    "Int": "int",
    "Float": "double",
    "Boolean": "bool",
    "ID": "response::IdType",
}

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "const", "constexpr", "continue", "default", "delete", "do", "double", "else",
    "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "private", "protected", "public", "register", "return", "short",
    "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "xor",
}


class SchemaError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Parsing: the subset of the schema language the device's schema uses (schema, enum, input and
# type definitions; fields with arguments; named, list and non-null types; # comments).

TOKEN_RE = re.compile(r"\s+|#[^\n]*|([A-Za-z_][A-Za-z0-9_]*|[{}()\[\]:!=,])")


def tokenize(text):
    tokens = []
    pos = 0
    line = 1
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise SchemaError(f"line {line}: unexpected character {text[pos]!r}")
        if m.group(1) and m.group(1) != ",":
            tokens.append((m.group(1), line))
        line += m.group(0).count("\n")
        pos = m.end()
    return tokens


class TypeRef:
    """A field, argument or input-value type: a named type inside list / non-null wraps."""

    def __init__(self, kind, inner=None, name=None):
        self.kind = kind  # "named", "list" or "nonnull"
        self.inner = inner
        self.name = name

    def base(self):
        return self.name if self.kind == "named" else self.inner.base()

    def __str__(self):
        if self.kind == "named":
            return self.name
        if self.kind == "list":
            return f"[{self.inner}]"
        return f"{self.inner}!"


class Field:
    def __init__(self, name, type_ref, args):
        self.name = name
        self.type = type_ref
        self.args = args  # list of (name, TypeRef)


class TypeDef:
    def __init__(self, kind, name):
        self.kind = kind  # "enum", "input" or "object"
        self.name = name
        self.values = []  # enum
        self.fields = []  # input / object


class Parser:
    def __init__(self, text):
        self.tokens = tokenize(text)
        self.pos = 0

    def peek(self):
        return self.tokens[self.pos][0] if self.pos < len(self.tokens) else None

    def line(self):
        return self.tokens[min(self.pos, len(self.tokens) - 1)][1] if self.tokens else 0

    def take(self, expected=None):
        if self.pos >= len(self.tokens):
            raise SchemaError("unexpected end of schema")
        tok = self.tokens[self.pos][0]
        if expected is not None and tok != expected:
            raise SchemaError(f"line {self.line()}: expected {expected!r}, found {tok!r}")
        self.pos += 1
        return tok

    def name(self):
        tok = self.take()
        if not re.match(r"[A-Za-z_]", tok):
            raise SchemaError(f"line {self.line()}: expected a name, found {tok!r}")
        return tok

    def type_ref(self):
        if self.peek() == "[":
            self.take("[")
            t = TypeRef("list", inner=self.type_ref())
            self.take("]")
        else:
            t = TypeRef("named", name=self.name())
        if self.peek() == "!":
            self.take("!")
            t = TypeRef("nonnull", inner=t)
        return t

    def parse(self):
        roots = {}
        types = []
        while self.peek() is not None:
            keyword = self.take()
            if keyword == "schema":
                self.take("{")
                while self.peek() != "}":
                    op = self.name()
                    self.take(":")
                    roots[op] = self.name()
                self.take("}")
            elif keyword == "enum":
                t = TypeDef("enum", self.name())
                self.take("{")
                while self.peek() != "}":
                    t.values.append(self.name())
                self.take("}")
                types.append(t)
            elif keyword in ("input", "type"):
                t = TypeDef("input" if keyword == "input" else "object", self.name())
                self.take("{")
                while self.peek() != "}":
                    fname = self.name()
                    args = []
                    if self.peek() == "(":
                        if t.kind == "input":
                            raise SchemaError(f"line {self.line()}: input fields take no arguments")
                        self.take("(")
                        while self.peek() != ")":
                            aname = self.name()
                            self.take(":")
                            args.append((aname, self.type_ref()))
                        self.take(")")
                    self.take(":")
                    t.fields.append(Field(fname, self.type_ref(), args))
                self.take("}")
                types.append(t)
            else:
                raise SchemaError(f"line {self.line()}: unsupported definition {keyword!r}")
        return roots, types


class Schema:
    def __init__(self, text):
        self.roots, self.types = Parser(text).parse()
        self.by_name = {}
        for t in self.types:
            if t.name in self.by_name or t.name in SCALARS:
                raise SchemaError(f"type {t.name} is defined twice")
            self.by_name[t.name] = t
        self.enums = [t for t in self.types if t.kind == "enum"]
        self.inputs = [t for t in self.types if t.kind == "input"]
        self.objects = [t for t in self.types if t.kind == "object"]
        if not self.roots:
            # Without a schema definition the roots are the types of the conventional names.
            for op in ("query", "mutation", "subscription"):
                if op.capitalize() in self.by_name:
                    self.roots[op] = op.capitalize()
        self.root_names = {self.roots.get(op) for op in ("query", "mutation", "subscription")}
        self.root_names.discard(None)
        if "query" not in self.roots:
            raise SchemaError("the schema needs a query root")
        self.check()

    def check(self):
        for t in self.types:
            seen = set()
            for item in (t.values if t.kind == "enum" else [f.name for f in t.fields]):
                if item in seen:
                    raise SchemaError(f"{t.name}.{item} is defined twice")
                seen.add(item)
            for f in t.fields:
                self.check_ref(f.type, f"{t.name}.{f.name}", output=t.kind == "object")
                for aname, atype in f.args:
                    self.check_ref(atype, f"{t.name}.{f.name}({aname})", output=False)
        for op, name in self.roots.items():
            if op not in ("query", "mutation", "subscription"):
                raise SchemaError(f"unknown root operation {op}")
            if name not in self.by_name or self.by_name[name].kind != "object":
                raise SchemaError(f"root {op} names no object type: {name}")

    def check_ref(self, ref, where, output):
        base = ref.base()
        if base in SCALARS:
            return
        t = self.by_name.get(base)
        if t is None:
            raise SchemaError(f"{where}: unknown type {base}")
        if output and t.kind == "input":
            raise SchemaError(f"{where}: an input type cannot be a field type")
        if not output and t.kind == "object":
            raise SchemaError(f"{where}: an object type cannot be an input")

    def kind_of(self, name):
        return "scalar" if name in SCALARS else self.by_name[name].kind

    def is_root(self, t):
        return t.name in self.root_names

    def root_op(self, t):
        for op, name in self.roots.items():
            if name == t.name:
                return op
        return None


# ---------------------------------------------------------------------------------------------
# Naming and C++ types.


def cap(name):
    return name[:1].upper() + name[1:]


def shorter_or_less(key):
    return (len(key), key.encode("utf-8"))


def ident(name):
    return name + "_" if name in CPP_KEYWORDS else name


def base_cpp(schema, name):
    kind = schema.kind_of(name)
    if kind == "scalar":
        return SCALARS[name]
    if kind == "object":
        return f"object::{name}"
    return name  # enums and input records live in graphql::orvex


def modifiers(ref):
    """The library's type modifiers, outermost first (a non-null wrap adds none)."""
    if ref.kind == "nonnull":
        if ref.inner.kind == "list":
            return ["List"] + modifiers(ref.inner.inner)
        return []
    if ref.kind == "list":
        return ["Nullable", "List"] + modifiers(ref.inner)
    return ["Nullable"]


def value_cpp(schema, ref, nullable=True):
    """The C++ type of a value of ref, as the getters, the applies and the arguments carry it."""
    if ref.kind == "nonnull":
        return value_cpp(schema, ref.inner, nullable=False)
    if ref.kind == "list":
        inner = f"std::vector<{value_cpp(schema, ref.inner)}>"
        return f"std::optional<{inner}>" if nullable else inner
    base = base_cpp(schema, ref.name)
    if schema.kind_of(ref.name) == "object":
        return f"std::shared_ptr<{base}>"
    return f"std::optional<{base}>" if nullable else base


def modifier_args(mods):
    return ", ".join(f"service::TypeModifier::{m}" for m in mods)


def convert_call(cls, mods):
    if mods:
        return f"{cls}::convert<{modifier_args(mods)}>"
    return f"{cls}::convert"


def wrapped_type_expr(ref):
    """The registration expression that looks up and wraps a type, inside out."""
    if ref.kind == "named":
        return f'schema->LookupType("{ref.name}"sv)'
    kind = "LIST" if ref.kind == "list" else "NON_NULL"
    return f"schema->WrapType(introspection::TypeKind::{kind}, {wrapped_type_expr(ref.inner)})"


def argument_read(schema, name, ref, source):
    """The expression that reads one argument or input member from the map `source`.

    A nullable one reads with the Nullable modifier: absent or null gives an empty optional."""
    mods = modifiers(ref)
    base = base_cpp(schema, ref.base())
    call = f"service::ModifiedArgument<{base}>::require"
    if mods:
        call += f"<{modifier_args(mods)}>"
    return f'{call}("{name}"sv, {source})'


def accessor_prefix(schema, t):
    return "apply" if schema.root_op(t) == "mutation" else "get"


GENERATED_NOTE = "// Generated by schema/generate.py from schema/{src}; do not edit.\n"


# ---------------------------------------------------------------------------------------------
# Object types.


def object_header(schema, t, src):
    prefix = accessor_prefix(schema, t)
    out = [GENERATED_NOTE.format(src=src), "\n#pragma once\n\n",
           f"#ifndef {t.name.upper()}OBJECT_H\n#define {t.name.upper()}OBJECT_H\n\n",
           '#include "OrvexSchema.h"\n\n',
           "namespace graphql::orvex::object {\n\n"]
    out.append(f"class {t.name} : public service::Object\n{{\npublic:\n")
    out.append(f"\t{t.name}();\n")
    out.append(f"\t// A copy gets a resolver map bound to itself and a resolver mutex of its own: the object\n"
               f"\t// base is never copied, so records can default their copies.\n")
    out.append(f"\t{t.name}(const {t.name}&);\n")
    out.append(f"\t{t.name}& operator=(const {t.name}&) noexcept;\n")
    out.append(f"\t~{t.name}() override;\n\n")
    for f in t.fields:
        params = ["service::FieldParams&& params"]
        params += [f"{value_cpp(schema, a)}&& {ident(an)}Arg" for an, a in f.args]
        out.append(f"\tvirtual service::FieldResult<{value_cpp(schema, f.type)}> "
                   f"{prefix}{cap(f.name)}({', '.join(params)}) const;\n")
    out.append("\nprivate:\n")
    out.append("\t// The type names and resolvers every object of the type shares.\n")
    out.append("\tstatic const service::Object::TypeResolvers& typeResolvers();\n")
    out.append("\t// The resolvers bound to this object (resolvers()).\n")
    out.append("\tservice::Object::ResolverMap boundResolvers() const;\n\n")
    for f in t.fields:
        out.append(f"\tstd::future<service::ResolverResult> resolve{cap(f.name)}(service::ResolverParams&& params) const;\n")
    out.append("\n\tstd::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params) const;\n")
    out.append("};\n\n} // namespace graphql::orvex::object\n\n")
    out.append(f"#endif // {t.name.upper()}OBJECT_H\n")
    return "".join(out)


def object_source(schema, t, src):
    prefix = accessor_prefix(schema, t)
    name = t.name
    out = [GENERATED_NOTE.format(src=src), "\n",
           f'#include "{name}Object.h"\n\n']
    # The conversion of an object field needs the field type's complete class.
    used = []
    for f in t.fields:
        b = f.type.base()
        if schema.kind_of(b) == "object" and b != name and b not in used:
            used.append(b)
    out += [f'#include "{b}Object.h"\n' for b in used]
    out += ["\n" if used else "", "#include <mutex>\n#include <stdexcept>\n\n",
           "using namespace std::literals;\n\n",
           "namespace graphql::orvex {\nnamespace object {\n\n"]
    keys = sorted([f.name for f in t.fields] + ["__typename"], key=shorter_or_less)
    resolvers = [(k, "resolve_typename" if k == "__typename" else f"resolve{cap(k)}") for k in keys]
    out.append(f"const service::Object::TypeResolvers& {name}::typeResolvers()\n{{\n")
    out.append("\t// Every resolver returns its conversion untouched (setResolversReturnConversions).\n")
    out.append(f"\tstatic const service::Object::TypeResolvers type {{\n\t\t{{ \"{name}\"sv }},\n\t\t{{\n")
    entries = []
    for k, fn in resolvers:
        entries.append(f"\t\t\t{{ \"{k}\"sv, [](const service::Object& self, service::ResolverParams&& params) "
                       f"{{ return static_cast<const {name}&>(self).{fn}(std::move(params)); }} }}")
    out.append(",\n".join(entries))
    out.append(f"\n\t\t}},\n\t\t[](const service::Object& self) {{ return static_cast<const {name}&>(self).boundResolvers(); }},\n")
    out.append("\t\ttrue\n\t};\n\n\treturn type;\n}\n\n")
    out.append(f"service::Object::ResolverMap {name}::boundResolvers() const\n{{\n\treturn {{\n")
    entries = []
    for k, fn in resolvers:
        entries.append(f"\t\t{{ \"{k}\"sv, [this](service::ResolverParams&& params) {{ return {fn}(std::move(params)); }} }}")
    out.append(",\n".join(entries))
    out.append("\n\t};\n}\n\n")
    out.append(f"{name}::{name}()\n\t: service::Object(typeResolvers())\n{{\n}}\n\n")
    out.append(f"{name}::{name}(const {name}&)\n\t: {name}()\n{{\n}}\n\n")
    out.append(f"{name}& {name}::operator=(const {name}&) noexcept\n{{\n\treturn *this;\n}}\n\n")
    out.append(f"{name}::~{name}() = default;\n")

    for f in t.fields:
        accessor = f"{prefix}{cap(f.name)}"
        params = ["service::FieldParams&&"] + [f"{value_cpp(schema, a)}&&" for _, a in f.args]
        out.append(f"\nservice::FieldResult<{value_cpp(schema, f.type)}> {name}::{accessor}({', '.join(params)}) const\n{{\n")
        out.append(f"\tthrow std::runtime_error(\"{name}::{accessor} is not implemented\");\n}}\n")

    for f in t.fields:
        accessor = f"{prefix}{cap(f.name)}"
        out.append(f"\nstd::future<service::ResolverResult> {name}::resolve{cap(f.name)}(service::ResolverParams&& params) const\n{{\n")
        call_args = ["service::FieldParams(service::SelectionSetParams{ params }, std::move(directives))"]
        for an, a in f.args:
            var = f"arg{cap(an)}"
            out.append(f"\tauto {var} = {argument_read(schema, an, a, 'params.arguments')};\n")
            call_args.append(f"std::move({var})")
        # Query fields only read: they run together; every other field, one at a time.
        lock_kind = "shared_lock" if schema.root_op(t) == "query" else "unique_lock"
        out.append(f"\tstd::{lock_kind} resolverLock(_resolverMutex);\n")
        out.append("\tauto directives = std::move(params.fieldDirectives);\n")
        out.append(f"\tauto result = {accessor}({', '.join(call_args)});\n")
        out.append("\tresolverLock.unlock();\n\n")
        conv = convert_call(f"service::ModifiedResult<{base_cpp(schema, f.type.base())}>", modifiers(f.type))
        out.append(f"\treturn {conv}(std::move(result), std::move(params));\n}}\n")

    out.append(f"\nstd::future<service::ResolverResult> {name}::resolve_typename(service::ResolverParams&& params) const\n{{\n")
    out.append(f"\treturn service::ModifiedResult<std::string>::convert(std::string{{ \"{name}\" }}, std::move(params));\n}}\n")
    out.append("\n} // namespace object\n\n")

    out.append(f"void Add{name}Details(const std::shared_ptr<schema::ObjectType>& type{name}, "
               f"const std::shared_ptr<schema::Schema>& schema)\n{{\n")
    out.append(f"\ttype{name}->AddFields({{\n")
    fields = []
    for f in t.fields:
        s = f'\t\tschema::Field::Make("{f.name}"sv, ""sv, std::nullopt, {wrapped_type_expr(f.type)}'
        if f.args:
            args = [f'\t\t\tschema::InputValue::Make("{an}"sv, ""sv, {wrapped_type_expr(a)}, ""sv)' for an, a in f.args]
            s += ", {\n" + ",\n".join(args) + "\n\t\t})"
        else:
            s += ")"
        fields.append(s)
    out.append(",\n".join(fields))
    out.append("\n\t});\n}\n\n} // namespace graphql::orvex\n")
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# Enumerations, input records, registration and the operations class.


def schema_header(schema, src):
    out = [GENERATED_NOTE.format(src=src), "\n#pragma once\n\n#ifndef ORVEXSCHEMA_H\n#define ORVEXSCHEMA_H\n\n",
           '#include "graphqlservice/GraphQLResponse.h"\n#include "graphqlservice/GraphQLSchema.h"\n'
           '#include "graphqlservice/GraphQLService.h"\n\n',
           "#include <array>\n#include <memory>\n#include <optional>\n#include <string>\n#include <string_view>\n#include <vector>\n\n",
           "namespace graphql {\nnamespace orvex {\n\n"]
    for e in schema.enums:
        out.append(f"enum class {e.name}\n{{\n")
        out.append(",\n".join(f"\t{ident(v)}" for v in e.values))
        out.append("\n};\n\n")
        out.append(f"// The names on the wire, indexed by the enumerator's number.\n")
        out.append(f"constexpr std::array<std::string_view, {len(e.values)}> get{e.name}Names() noexcept\n{{\n\treturn {{\n")
        out.append(",\n".join(f'\t\t"{v}"' for v in e.values))
        out.append("\n\t};\n}\n\n")
        out.append(f"// The same names with their (empty) descriptions, as the schema registers them.\n")
        out.append(f"constexpr std::array<schema::EnumValueType, {len(e.values)}> get{e.name}Values() noexcept\n{{\n\treturn {{\n")
        out.append(",\n".join(f'\t\tschema::EnumValueType{{ "{v}", "", std::nullopt }}' for v in e.values))
        out.append("\n\t};\n}\n\n")
    for i in schema.inputs:
        out.append(f"struct {i.name}\n{{\n")
        for f in i.fields:
            out.append(f"\t{value_cpp(schema, f.type)} {ident(f.name)};\n")
        out.append("};\n\n")
    out.append("namespace object {\n\n")
    for t in schema.objects:
        out.append(f"class {t.name};\n")
    out.append("\n} // namespace object\n\n")
    q = schema.roots.get("query")
    m = schema.roots.get("mutation")
    s = schema.roots.get("subscription")
    ctor = [f"std::shared_ptr<object::{q}> query"]
    if m:
        ctor.append(f"std::shared_ptr<object::{m}> mutation")
    if s:
        ctor.append(f"std::shared_ptr<object::{s}> subscription")
    out.append("// The request that runs every operation of the API on the given roots.\n")
    out.append("class Operations final : public service::Request\n{\npublic:\n")
    out.append(f"\texplicit Operations({', '.join(ctor)});\n\t~Operations() override;\n\nprivate:\n")
    out.append(f"\tstd::shared_ptr<object::{q}> _query;\n")
    if m:
        out.append(f"\tstd::shared_ptr<object::{m}> _mutation;\n")
    if s:
        out.append(f"\tstd::shared_ptr<object::{s}> _subscription;\n")
    out.append("};\n\n")
    for t in schema.objects:
        out.append(f"void Add{t.name}Details(const std::shared_ptr<schema::ObjectType>& type{t.name}, "
                   f"const std::shared_ptr<schema::Schema>& schema);\n")
    out.append("\n// Registers every type of the API in a new schema that already holds the built-in types.\n")
    out.append("void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema);\n")
    out.append("// The schema, built (without introspection) when no holder keeps one alive.\n")
    out.append("std::shared_ptr<schema::Schema> GetSchema();\n\n")
    out.append("} // namespace orvex\n\nnamespace service {\n\n")
    for e in schema.enums:
        out.append(f"template <>\norvex::{e.name} ModifiedArgument<orvex::{e.name}>::convert(const response::Value& value);\n")
        out.append(f"template <>\nstd::future<ResolverResult> ModifiedResult<orvex::{e.name}>::convert(\n"
                   f"\tFieldResult<orvex::{e.name}>&& result, ResolverParams&& params);\n\n")
    for i in schema.inputs:
        out.append(f"template <>\norvex::{i.name} ModifiedArgument<orvex::{i.name}>::convert(const response::Value& value);\n")
    out.append("\n} // namespace service\n} // namespace graphql\n\n#endif // ORVEXSCHEMA_H\n")
    return "".join(out)


def schema_source(schema, src):
    out = [GENERATED_NOTE.format(src=src), "\n", '#include "OrvexSchema.h"\n\n']
    for t in schema.objects:
        if schema.is_root(t):
            out.append(f'#include "{t.name}Object.h"\n')
    out.append('\n#include "graphqlservice/introspection/Introspection.h"\n\n'
               "#include <cstddef>\n#include <string>\n\nusing namespace std::literals;\n\n"
               "namespace graphql {\nnamespace service {\n\n")
    for e in schema.enums:
        n = e.name
        out.append(f"template <>\norvex::{n} ModifiedArgument<orvex::{n}>::convert(const response::Value& value)\n{{\n")
        out.append(f"\tif (value.maybe_enum())\n\t{{\n\t\tconst auto& text = value.get<std::string>();\n")
        out.append(f"\t\tconstexpr auto names = orvex::get{n}Names();\n\n")
        out.append(f"\t\tfor (std::size_t i = 0; i < names.size(); ++i)\n\t\t{{\n")
        out.append(f"\t\t\tif (names[i] == text)\n\t\t\t{{\n\t\t\t\treturn static_cast<orvex::{n}>(i);\n\t\t\t}}\n\t\t}}\n\t}}\n\n")
        out.append(f"\tthrow schema_exception {{ {{ R\"ex(not a valid {n} value)ex\" }} }};\n}}\n\n")
        out.append(f"template <>\nstd::future<ResolverResult> ModifiedResult<orvex::{n}>::convert(\n"
                   f"\tFieldResult<orvex::{n}>&& result, ResolverParams&& params)\n{{\n")
        out.append(f"\treturn resolve(std::move(result), std::move(params),\n"
                   f"\t\t[](orvex::{n} value, const ResolverParams&) {{\n"
                   f"\t\t\tconstexpr auto names = orvex::get{n}Names();\n"
                   f"\t\t\tconst auto index = static_cast<std::size_t>(value);\n\n"
                   f"\t\t\t// A number outside the enumeration fails the field rather than read past the table.\n"
                   f"\t\t\tif (index >= names.size())\n\t\t\t{{\n"
                   f"\t\t\t\tthrow schema_exception {{ {{ R\"ex(not a valid {n} value)ex\" }} }};\n\t\t\t}}\n\n"
                   f"\t\t\tresponse::Value enumValue(response::Type::EnumValue);\n\n"
                   f"\t\t\tenumValue.set<std::string>(std::string {{ names[index] }});\n\n"
                   f"\t\t\treturn enumValue;\n\t\t}});\n}}\n\n")
    for i in schema.inputs:
        n = i.name
        out.append(f"template <>\norvex::{n} ModifiedArgument<orvex::{n}>::convert(const response::Value& value)\n{{\n")
        out.append(f"\tif (value.type() != response::Type::Map)\n\t{{\n"
                   f"\t\tthrow schema_exception {{ {{ R\"ex(not an object)ex\" }} }};\n\t}}\n\n")
        members = []
        for f in i.fields:
            var = f"value{cap(f.name)}"
            out.append(f"\tauto {var} = {argument_read(schema, f.name, f.type, 'value')};\n")
            members.append(f"\t\tstd::move({var})")
        out.append(f"\n\treturn {{\n" + ",\n".join(members) + "\n\t};\n}\n\n")
    out.append("} // namespace service\n\nnamespace orvex {\n\n")

    q = schema.roots.get("query")
    m = schema.roots.get("mutation")
    s = schema.roots.get("subscription")
    ctor = [f"std::shared_ptr<object::{q}> query"]
    typemap = [f'\t\t\t{{ "query"sv, query }}']
    members = ["\t, _query(std::move(query))"]
    if m:
        ctor.append(f"std::shared_ptr<object::{m}> mutation")
        typemap.append('\t\t\t{ "mutation"sv, mutation }')
        members.append("\t, _mutation(std::move(mutation))")
    if s:
        ctor.append(f"std::shared_ptr<object::{s}> subscription")
        typemap.append('\t\t\t{ "subscription"sv, subscription }')
        members.append("\t, _subscription(std::move(subscription))")
    out.append(f"Operations::Operations({', '.join(ctor)})\n\t: service::Request(\n\t\tservice::TypeMap {{\n")
    out.append(",\n".join(typemap))
    out.append("\n\t\t},\n\t\tGetSchema())\n")
    out.append("\n".join(members))
    out.append("\n{\n}\n\n")
    out.append("Operations::~Operations()\n{\n\t// The roots go before the request base, the subscription root first.\n")
    if s:
        out.append("\t_subscription.reset();\n")
    if m:
        out.append("\t_mutation.reset();\n")
    out.append("\t_query.reset();\n}\n\n")

    out.append("void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema)\n{\n")
    for e in schema.enums:
        out.append(f'\tauto type{e.name} = schema::EnumType::Make("{e.name}"sv, ""sv);\n')
        out.append(f'\tschema->AddType("{e.name}"sv, type{e.name});\n')
    for i in schema.inputs:
        out.append(f'\tauto type{i.name} = schema::InputObjectType::Make("{i.name}"sv, ""sv);\n')
        out.append(f'\tschema->AddType("{i.name}"sv, type{i.name});\n')
    for t in schema.objects:
        out.append(f'\tauto type{t.name} = schema::ObjectType::Make("{t.name}"sv, ""sv);\n')
        out.append(f'\tschema->AddType("{t.name}"sv, type{t.name});\n')
    out.append("\n")
    for e in schema.enums:
        out.append(f"\ttype{e.name}->AddEnumValues(get{e.name}Values());\n")
    out.append("\n")
    for i in schema.inputs:
        out.append(f"\ttype{i.name}->AddInputValues({{\n")
        vals = [f'\t\tschema::InputValue::Make("{f.name}"sv, ""sv, {wrapped_type_expr(f.type)}, ""sv)' for f in i.fields]
        out.append(",\n".join(vals))
        out.append("\n\t});\n")
    out.append("\n")
    for t in schema.objects:
        out.append(f"\tAdd{t.name}Details(type{t.name}, schema);\n")
    out.append("\n")
    out.append(f"\tschema->AddQueryType(type{q});\n")
    if m:
        out.append(f"\tschema->AddMutationType(type{m});\n")
    if s:
        out.append(f"\tschema->AddSubscriptionType(type{s});\n")
    out.append("}\n\n")
    out.append("std::shared_ptr<schema::Schema> GetSchema()\n{\n"
               "\tstatic std::weak_ptr<schema::Schema> s_wpSchema;\n"
               "\tauto schema = s_wpSchema.lock();\n\n"
               "\tif (!schema)\n\t{\n"
               "\t\tschema = std::make_shared<schema::Schema>(true);\n"
               "\t\tintrospection::AddTypesToSchema(schema);\n"
               "\t\tAddTypesToSchema(schema);\n"
               "\t\ts_wpSchema = schema;\n\t}\n\n"
               "\treturn schema;\n}\n\n")
    out.append("} // namespace orvex\n} // namespace graphql\n")
    return "".join(out)


# ---------------------------------------------------------------------------------------------


def outputs(schema):
    files = ["OrvexSchema.h", "OrvexSchema.cpp"]
    for t in schema.objects:
        files += [f"{t.name}Object.h", f"{t.name}Object.cpp"]
    return files


def render(schema, src):
    result = {"OrvexSchema.h": schema_header(schema, src), "OrvexSchema.cpp": schema_source(schema, src)}
    for t in schema.objects:
        result[f"{t.name}Object.h"] = object_header(schema, t, src)
        result[f"{t.name}Object.cpp"] = object_source(schema, t, src)
    return result


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    path, target = argv[1], argv[2]
    try:
        with open(path, encoding="utf-8") as f:
            schema = Schema(f.read())
    except (OSError, SchemaError) as e:
        sys.stderr.write(f"{path}: {e}\n")
        return 1
    if target == "--list":
        print(";".join(outputs(schema)))
        return 0
    os.makedirs(target, exist_ok=True)
    src = os.path.basename(path)
    for name, text in render(schema, src).items():
        dest = os.path.join(target, name)
        try:
            with open(dest, encoding="utf-8") as f:
                if f.read() == text:
                    # Unchanged output keeps its time stamp, so its dependants do not rebuild.
                    continue
        except OSError:
            pass
        with open(dest, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
