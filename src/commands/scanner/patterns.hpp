// The fixed patterns of the PHP-source analysis, compiled once on first use. The Docker
// container-name pattern lives with the Artisan command builder.
#pragma once

#include "support/regex.hpp"

namespace corvane::scanner {

// `{name}` and `{name?}` placeholders of a route URI; group 1 is the name.
extern const LazyRegex RE_ROUTE_PARAMS;
// `$request->validate(`, `request()->validate(` and `$this->validate($x,` (or
// `$this->validate(request(),`), up to where the rules argument begins.
extern const LazyRegex RE_VALIDATE_CALL;
// A plain `validate(` call, up to where its rules argument begins.
extern const LazyRegex RE_VALIDATE_HELPER;
// The opening of `Validator::make(`, `validator(` or `$request->validateWithBag(`, up to the
// parenthesis: calls whose rules are the second argument.
extern const LazyRegex RE_VALIDATOR_MAKE;
// A call of a method of the class (`$this->name(`, group 1) or of a named class
// (`Name::name(`, group 2 the class as written), up to its "("; group 3 is the method.
extern const LazyRegex RE_METHOD_CALL;
// Request reads; group 1 is the field name.
extern const LazyRegex RE_REQUEST_INPUT;
extern const LazyRegex RE_REQUEST_GET;
extern const LazyRegex RE_REQUEST_QUERY;
// `->only([...])`; group 1 is the array inside.
extern const LazyRegex RE_REQUEST_ONLY_ARRAY;
// `->only('a', 'b')`; group 1 is the argument list.
extern const LazyRegex RE_REQUEST_ONLY_VARIADIC;
// A doc comment holding the ignore marker directly above a class declaration.
extern const LazyRegex RE_CLASS_IGNORE;

}  // namespace corvane::scanner
