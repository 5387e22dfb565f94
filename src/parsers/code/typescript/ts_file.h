// What the rules of one TypeScript-family parse share: the inputs with the
// MODULE scope, the FileParse being built, the calls met by the walk
// (resolved or handed on after it) and the file's own call targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "model/pending_call.h"
#include "parsers/code/frame/file_calls.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/typescript/ts_syntax.h"

namespace tarnwick::typescript {

// One detected HTTP-client call, turned into an ENDPOINT node after the walk
// once the file's imports are known.
struct PendingHttpCall {
    std::string method;  // upper case
    std::string url;     // as written in the call, not reduced to a path
    std::string file;
    std::optional<std::string> receiver;  // the identifier the verb was called on
    NodeId caller = 0;
    std::uint64_t line = 0;  // 1-based
    std::uint64_t col = 0;   // 1-based, in bytes
    Confidence confidence = Confidence::Strong;
};

// A base type written in a class heritage: the weak edge made for it (by its
// index in the edges) and the name it was made from.
struct HeritageBase {
    std::size_t edge = 0;
    std::string name;
};

struct ScriptParse {
    const ParseInput& input;
    FileParse& parse;
    Scope module;
    TSNode root{};
    // Whether the root itself carries an injection decorator (only in broken
    // code); kept so that a top-level class need not scan every statement.
    bool root_has_di_decorator = false;
    std::vector<HeritageBase> heritage;
    std::vector<PendingCall> pending_calls;
    std::vector<PendingHttpCall> http_calls;
    FileCallTargets targets;
    // The grammar's symbols and where calls may be, for the call walks.
    const ScriptSymbols* symbols = nullptr;
    TextMarks call_marks;
};

}  // namespace tarnwick::typescript
