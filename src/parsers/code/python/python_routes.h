// Route declarations written as decorators on functions and methods, in the
// styles app.get('/users'), router.post('/items/{id}') and
// bp.route('/login', methods=['GET', 'POST']): a ROUTE node per method with a
// HANDLED_BY edge to the decorated FUNCTION or METHOD.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "parsers/code/python/python_file.h"

namespace tarnwick {

void python_decorator_routes(TSNode decorator, NodeId handler, const PythonFile& file, PythonState& state);

// The methods of a route(...) decorator from the text starting at its '(':
// the recognised names of its methods= tuple or set (methods=("GET",
// "POST")), else of the first [...] list after "methods"; GET when none.
std::vector<std::string> route_methods(std::string_view arguments);

}  // namespace tarnwick
