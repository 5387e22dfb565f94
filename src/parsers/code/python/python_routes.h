// Route declarations written as decorators on functions and methods, in the
// styles app.get('/users'), router.post('/items/{id}') and
// bp.route('/login', methods=['GET', 'POST']): a ROUTE node per method with a
// HANDLED_BY edge to the decorated FUNCTION or METHOD.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/code/python/python_file.h"

namespace tarnwick {

void python_decorator_routes(TSNode decorator, NodeId handler, const PythonFile& file, PythonState& state);

// The methods of a route(...) call: the recognised names of the call's own
// methods= argument written as a list, tuple or set literal
// (methods=("GET", "POST")) or such a literal passed to tuple(), list(),
// set() or frozenset(); GET when it has none, names none or holds another
// expression (a name). Comments and the other arguments are never read.
std::vector<std::string> route_call_methods(std::optional<TSNode> call, const SourceText& source);

}  // namespace tarnwick
