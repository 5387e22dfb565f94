// Calls inside TypeScript-family function bodies: every call expression is
// kept as a pending call (resolved inside the file after the walk, or handed
// to the linker), and calls of fetch or of an HTTP verb on a client become
// ENDPOINT nodes, one per call site, with a CALLS edge from the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parsers/code/typescript/ts_file.h"

namespace tarnwick::typescript {

// Records the calls and HTTP calls under `root` in depth-first order (a node
// before its children, the last child first); nested classes, methods and
// function declarations are not entered, nor are subtrees whose bytes can
// hold no call.
void walk_calls(ScriptParse& ts, TSNode root, NodeId caller, std::optional<NodeId> calling_class);

struct HttpUrl {
    std::string url;
    Confidence confidence = Confidence::Strong;
};

// The URL text of a request argument and how sure it is.
HttpUrl http_url_of(TSNode argument, const SourceText& source);

// The method named in a fetch options object ({ method: 'post' } -> POST).
std::optional<std::string> fetch_method_of(TSNode options, const SourceText& source);

struct HttpMethod {
    std::string method;
    Confidence confidence = Confidence::Strong;
};

// GET when the options name no method; options that hide the method make
// the detection one step less sure.
HttpMethod default_fetch_method(Confidence url_confidence, bool has_options);

void record_http_call(ScriptParse& ts, TSNode call, NodeId caller, std::string method, HttpUrl url,
                      std::optional<std::string> receiver);

// {"method":..,"path":..,"file":..,"line":..,"col":..,"confidence":..} with
// standard JSON escaping of the texts.
std::string endpoint_hit_payload(const PendingHttpCall& call);

// After the walk: resolves pending calls against the file's own functions and
// methods (CALLS edges; the calls left for the linker go to the parse's
// calls, in the order met), then builds the ENDPOINT nodes of the HTTP calls
// that have no receiver or whose receiver is bound by an import.
void run_post_pass(ScriptParse& ts);

}  // namespace tarnwick::typescript
