// Terraform (HCL) files: module, output, variable, resource and data blocks as
// nodes with their code and position (no documentation), module sources as
// imports, and the DEPENDS_ON and INFRA_REFERENCES edges between
// resources of the same file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_terraform(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The block type followed by its labels: identifiers as written, quoted
// labels without their quotes; an empty quoted label contributes nothing.
std::vector<std::string_view> terraform_block_labels(TSNode block, const SourceText& source);

// Appends every "name.attr" prefix of the traversals in the node and its
// descendants, in source order (aws_vpc.main.id gives aws_vpc.main).
void collect_resource_refs(TSNode node, const SourceText& source, std::vector<std::string>& out);

}  // namespace tarnwick
