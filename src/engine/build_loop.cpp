#include "engine/build_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/drop_later.h"
#include "base/parallel_runs.h"
#include "base/resource_shortage.h"
#include "engine/diagnostics.h"
#include "engine/language.h"
#include "engine/post_link.h"
#include "engine/utf8_text.h"
#include "extractors/extractor_table.h"
#include "extractors/packages.h"
#include "linkers/generic_linker.h"
#include "linkers/go_ruby_linkers.h"
#include "linkers/include_linker.h"
#include "linkers/namespace_linkers.h"
#include "linkers/python_linker.h"
#include "linkers/rust_linker.h"
#include "linkers/typescript_linkers.h"
#include "model/imports_cell.h"
#include "parsers/code/language_table.h"
#include "parsers/code/syntax_tree.h"
#include "resolvers/exact_key_resolvers.h"

namespace tarnwick {
namespace {

enum class FileRole { Config, Proto, Code, Ignored };

struct Classified {
    FileRole role = FileRole::Ignored;
    std::string_view group;  // configuration group or language
    FileGroup extractor_group = FileGroup::Code;
};

// The first test that holds decides.
Classified classify(std::string_view rel_path) {
    if (has_yaml_extension(rel_path)) return {FileRole::Config, "yaml", FileGroup::Yaml};
    if (is_dockerfile_name(rel_path)) return {FileRole::Config, "dockerfile", FileGroup::Dockerfile};
    if (is_package_manifest(rel_path)) return {FileRole::Config, "manifest", FileGroup::Manifest};
    if (is_dotenv_name(rel_path)) return {FileRole::Config, "dotenv", FileGroup::Dotenv};
    const auto language = language_for_path(rel_path);
    if (!language) return {};
    if (find_language(*language)->service_schema) return {FileRole::Proto, *language, FileGroup::ServiceSchema};
    return {FileRole::Code, *language, FileGroup::Code};
}

LinkerGroup linker_group_of(std::string_view group) {
    const LanguageRow* row = find_language(group);
    return row == nullptr ? LinkerGroup::FilePath : row->linker;
}

// The outputs of the rows that apply to a file without a parser, in table
// order.
std::vector<ExtractorOutput> run_file_extractors(const Classified& kind, const SourceFile& file,
                                                 NodeId module_id, RepoId repo, std::string_view repo_folder) {
    std::vector<ExtractorOutput> outputs;
    // The scanners take names from the text as they are; a text that is not
    // UTF-8 is scanned with U+FFFD in place of its bad bytes.
    std::string valid_copy;
    if (!is_valid_utf8(file.text)) valid_copy = utf8_lossy(file.text);
    const std::string_view text = valid_copy.empty() ? file.text.view() : std::string_view(valid_copy);
    const ExtractorInput input{text, module_id, repo, file.rel_path, {}, nullptr, repo_folder};
    for (const ExtractorRow* row : rows_to_run(kind.extractor_group, {}, false, text)) {
        outputs.push_back(row->run(input));
    }
    return outputs;
}

// The reason the first extractor that refused the file gave; null when none
// refused it.
const std::string* refusal_of(const std::vector<ExtractorOutput>& outputs) {
    for (const ExtractorOutput& output : outputs) {
        if (!output.refused.empty()) return &output.refused;
    }
    return nullptr;
}

void append_output(FileParse& parse, ExtractorOutput output) {
    parse.nodes.insert(parse.nodes.end(), std::make_move_iterator(output.nodes.begin()),
                       std::make_move_iterator(output.nodes.end()));
    parse.edges.insert(parse.edges.end(), std::make_move_iterator(output.edges.begin()),
                       std::make_move_iterator(output.edges.end()));
    merge_code_nav(parse.nav, std::move(output.nav));
}

bool is_http_finding(const CodeNav& nav, NodeId id) {
    const auto kind = nav.kinds.find(id);
    return kind != nav.kinds.end() && (kind->second == node_kind::ROUTE || kind->second == node_kind::ENDPOINT);
}

// Takes the routes and endpoints, with their edges and references, out of
// the parse of a generated protocol file: its stubs name service paths they
// only describe, so the file neither serves nor calls them.
void drop_http_findings(FileParse& parse) {
    std::erase_if(parse.nodes, [&](const Node& node) { return is_http_finding(parse.nav, node.id); });
    std::erase_if(parse.edges, [&](const Edge& edge) {
        return is_http_finding(parse.nav, edge.from) || is_http_finding(parse.nav, edge.to);
    });
    std::erase_if(parse.unresolved, [&](const UnresolvedRef& ref) { return is_http_finding(parse.nav, ref.from); });
    for (auto& [parent, children] : parse.nav.children) {
        std::erase_if(children, [&](NodeId child) { return is_http_finding(parse.nav, child); });
    }
    erase_if(parse.nav.children, [&](const auto& entry) { return is_http_finding(parse.nav, entry.first); });
    erase_if(parse.nav.parents, [&](const auto& entry) { return is_http_finding(parse.nav, entry.first); });
    erase_if(parse.nav.names, [&](const auto& entry) { return is_http_finding(parse.nav, entry.first); });
    erase_if(parse.nav.qnames, [&](const auto& entry) { return is_http_finding(parse.nav, entry.first); });
    erase_if(parse.nav.kinds, [&](const auto& entry) {
        return entry.second == node_kind::ROUTE || entry.second == node_kind::ENDPOINT;
    });
}

// A parse waits for the linking of its whole group: its lists give back the
// room they grew into while the file was parsed. The payloads that its nodes
// hold alone (POSITION, DOC, signatures and the like: tens of bytes each) are
// moved into one allocation per file; the slices of the file's text and the
// payloads shared between nodes stay as they are. An allocation each would
// cost its header and rounding on top of its bytes, for as long as the graph
// lives.
void release_spare_room(FileParse& parse) {
    pack_owned_payloads(parse.nodes);
    for (Node& node : parse.nodes) {
        if (node.cells.capacity() > node.cells.size()) node.cells.shrink_to_fit();
    }
    parse.nodes.shrink_to_fit();
    parse.edges.shrink_to_fit();
    parse.imports.shrink_to_fit();
    // The calls wait in the compact form: most of a large repository's are
    // still there when its group is linked, and many are kept after.
    parse.packed_calls = compact_calls(parse.calls);
    std::vector<Call>().swap(parse.calls);
    parse.unresolved.shrink_to_fit();
    shrink_to_entries(parse.nav);
}

// The result of one code file, or the failure text it leaves.
struct CodeOutcome {
    std::optional<FileParse> parse;
    std::string error;
};

// A text that is not UTF-8 is parsed and scanned with U+FFFD in place of
// each bad sequence, so that every name and every node's text taken from it
// is UTF-8 and keeps the rest of its characters; none for a text that is.
std::optional<SourceFile> valid_utf8_copy(const SourceFile& file) {
    if (is_valid_utf8(file.text)) return std::nullopt;
    return SourceFile{file.rel_path, adopt_text(utf8_lossy(file.text))};
}

CodeOutcome build_code_file(const SourceFile& read, std::string_view language, RepoId repo,
                            std::string_view go_module_path, ParseSourceFn parse_stage, StopCheckFn stop) {
    // One bad file costs one failure text: whatever goes wrong inside its
    // parser or extractors is caught here, and its partial result dropped.
    // Memory the system refuses is the machine's failure, not the file's:
    // it ends the build (ResourceShortage) rather than leave the file out.
    try {
        const std::optional<SourceFile> copy = valid_utf8_copy(read);
        const SourceFile& file = copy ? *copy : read;
        auto parsed = parse_stage(file.text, file.rel_path, language, repo, go_module_path, stop);
        if (!parsed.ok() && is_parse_out_of_memory(parsed.error())) throw_resource_shortage(ENOMEM, file.rel_path);
        if (!parsed.ok()) return {std::nullopt, file.rel_path + ": " + parsed.error()};
        FileParse parse = std::move(parsed).value();
        if (is_generated_protocol_file(file.rel_path)) drop_http_findings(parse);
        const NodeId module_id = code_node_id(repo, node_kind::MODULE, module_path_for(file.rel_path));
        run_code_extractors(parse, file, language, module_id, repo);
        attach_imports_cell(parse, language);
        return {std::move(parse), {}};
    } catch (const ResourceShortage&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw_resource_shortage(ENOMEM, read.rel_path);
    } catch (const std::exception& failure) {
        return {std::nullopt, read.rel_path + ": PANIC (" + std::string(language) +
                                  " parser/extractors): " + failure.what()};
    } catch (...) {
        return {std::nullopt, read.rel_path + ": PANIC (" + std::string(language) +
                                  " parser/extractors): <non-string panic>"};
    }
}

// The crates the repository's Cargo.toml files declare, in walk order.
std::vector<RustCrate> declared_rust_crates(const std::vector<SourceFile>& files) {
    std::vector<RustCrate> crates;
    for (const SourceFile& file : files) {
        if (file_name_of(file.rel_path) != "Cargo.toml" || file.text.view().size() > max_manifest_bytes) continue;
        const auto crate = cargo_crate(file.text.view());
        if (!crate) continue;
        crates.push_back(RustCrate{std::string(folder_of(file.rel_path)), crate->name, crate->edition_2015});
    }
    return crates;
}

// The go.mod files of the repository with the module path of each, in walk
// order.
std::vector<GoModule> declared_go_modules(const std::vector<SourceFile>& files) {
    std::vector<GoModule> modules;
    for (const SourceFile& file : files) {
        if (file_name_of(file.rel_path) != "go.mod" || file.text.view().size() > max_manifest_bytes) continue;
        modules.push_back(GoModule{std::string(folder_of(file.rel_path)),
                                   go_mod_module(file.text.view()).value_or(std::string())});
    }
    return modules;
}

// Script-family groups are linked together by the caller.
RepoGraph link_group(std::string_view name, RepoId repo, std::vector<FileParse> parses, const LinkContext& context) {
    switch (linker_group_of(name)) {
        case LinkerGroup::Go: return link_go(repo, std::move(parses), context.go_module_path, context.go_mods);
        case LinkerGroup::Ruby: return link_ruby(repo, std::move(parses));
        case LinkerGroup::Python: return link_python(repo, std::move(parses));
        case LinkerGroup::Php: return link_php(repo, std::move(parses));
        case LinkerGroup::Csharp: return link_csharp(repo, std::move(parses));
        case LinkerGroup::Elixir: return link_elixir(repo, std::move(parses));
        case LinkerGroup::CFamily: return link_c_family(repo, std::move(parses));
        case LinkerGroup::Rust: return link_rust(repo, std::move(parses), context.rust_crates);
        case LinkerGroup::Generic: return link_generic(repo, std::move(parses));
        case LinkerGroup::ScriptFamily:
        case LinkerGroup::FilePath: break;
    }
    const LanguageRow* row = find_language(name);
    return link_by_file_path(repo, std::move(parses),
                             row == nullptr ? SuperBaseOrder::FirstWrittenFirst : row->super_bases);
}

// Takes the nodes out of the graph: its node list, its nav and their
// parents' children lists. Only for extractor nodes, which no edge of the
// graph touches.
void drop_extractor_nodes(RepoGraph& graph, const std::unordered_set<NodeId>& ids) {
    std::erase_if(graph.nodes, [&](const Node& node) { return ids.contains(node.id); });
    for (const NodeId id : ids) {
        if (const auto parent = graph.nav.parents.find(id); parent != graph.nav.parents.end()) {
            if (const auto children = graph.nav.children.find(parent->second); children != graph.nav.children.end()) {
                std::erase(children->second, id);
            }
        }
        graph.nav.parents.erase(id);
        graph.nav.kinds.erase(id);
        graph.nav.names.erase(id);
        graph.nav.qnames.erase(id);
    }
}

// A repository holds one gRPC service node per name, while each of its
// language groups and its .proto files made their own (with one id): the
// copy of the first graph stays. The code graphs come before the .proto
// graph, so a service the code implements stays under the module that
// registers it; there it takes the cells of the declaration, which describe
// the service (its methods), in place of the registering file's.
void keep_one_service_node_per_name(std::vector<RepoGraph>& graphs) {
    std::unordered_map<NodeId, Node*> first;
    for (RepoGraph& graph : graphs) {
        std::unordered_set<NodeId> repeated;
        std::unordered_set<NodeId> here;
        for (const auto& [id, kind] : graph.nav.kinds) {
            if (kind != node_kind::GRPC_SERVICE) continue;
            (first.contains(id) ? repeated : here).insert(id);
        }
        if (!repeated.empty()) {
            for (Node& node : graph.nodes) {
                if (!repeated.contains(node.id)) continue;
                Node& kept = *first.at(node.id);
                if (implemented_in_code(graph, node.id)) {
                    kept.cells.insert(kept.cells.end(), std::make_move_iterator(node.cells.begin()),
                                      std::make_move_iterator(node.cells.end()));
                } else {
                    kept.cells = std::move(node.cells);
                }
            }
            drop_extractor_nodes(graph, repeated);
        }
        // Taken once the list no longer moves.
        if (here.empty()) continue;
        for (Node& node : graph.nodes) {
            if (here.contains(node.id)) first.emplace(node.id, &node);
        }
    }
}

}  // namespace

std::optional<std::string_view> code_language_of(std::string_view rel_path) {
    const Classified kind = classify(rel_path);
    if (kind.role != FileRole::Code) return std::nullopt;
    return kind.group;
}

void run_code_extractors(FileParse& parse, const SourceFile& file, std::string_view language,
                         NodeId module_id, RepoId repo) {
    const bool generated_protocol = is_generated_protocol_file(file.rel_path);
    const bool test_code = is_test_qname(module_path_for(file.rel_path));
    // Each row sees the parse as the rows before it left it.
    const ExtractorInput input{file.text, module_id, repo, file.rel_path, language, &parse.nav};
    for (const ExtractorRow* row : rows_to_run(FileGroup::Code, language, generated_protocol, file.text, test_code)) {
        append_output(parse, row->run(input));
    }
}

void merge_code_nav(CodeNav& target, CodeNav source) {
    for (auto& [id, name] : source.names) target.names.insert_or_assign(id, std::move(name));
    for (auto& [id, qname] : source.qnames) target.qnames.insert_or_assign(id, std::move(qname));
    for (const auto& [id, kind] : source.kinds) target.kinds.insert_or_assign(id, kind);
    for (const auto& [child, parent] : source.parents) target.parents.insert_or_assign(child, parent);
    for (auto& [parent, children] : source.children) {
        auto& list = target.children[parent];
        list.insert(list.end(), children.begin(), children.end());
    }
}

void build_config_parse(std::string_view group, std::string_view rel_path, NodeId module_id,
                        RepoId repo, std::vector<ExtractorOutput> outputs, GroupedParses& groups) {
    FileParse parse;
    parse.nodes.push_back(Node{module_id, repo, Confidence::Strong, {}});
    add_node(parse.nav, module_id, file_name_of(rel_path), module_path_for(rel_path),
             node_kind::MODULE, std::nullopt);
    for (ExtractorOutput& output : outputs) append_output(parse, std::move(output));
    auto found = groups.find(group);
    if (found == groups.end()) found = groups.emplace(std::string(group), std::vector<FileParse>{}).first;
    found->second.push_back(std::move(parse));
}

std::vector<RepoGraph> link_language_groups(GroupedParses groups, std::vector<FileParse> proto_parses,
                                           RepoId repo, const LinkContext& context, StopCheckFn stop) {
    // The linkers' passes ask it from their loops.
    const ActiveStopCheck asked_by_passes(stop);
    std::vector<RepoGraph> graphs;
    std::vector<FileParse> typescript_family;
    // A stopped build returns at once; what it linked so far is freed later.
    const auto stopped = [&] {
        drop_later(std::move(graphs));
        drop_later(std::move(groups));
        drop_later(std::move(typescript_family));
        return std::vector<RepoGraph>();
    };
    for (auto& [name, parses] : groups) {
        if (stop_requested(stop)) return stopped();
        if (linker_group_of(name) == LinkerGroup::ScriptFamily) {
            typescript_family.insert(typescript_family.end(), std::make_move_iterator(parses.begin()),
                                     std::make_move_iterator(parses.end()));
        } else {
            graphs.push_back(link_group(name, repo, std::move(parses), context));
        }
    }
    if (stop_requested(stop)) return stopped();
    if (!typescript_family.empty()) {
        graphs.push_back(link_typescript_family(repo, std::move(typescript_family)));
    }
    if (!proto_parses.empty()) graphs.push_back(link_generic(repo, std::move(proto_parses)));
    if (stop_requested(stop)) return stopped();
    keep_one_service_node_per_name(graphs);
    return graphs;
}

// The content hash of every file that the cache is asked for (none without a
// cache), in the files' order: hashing a large repository's text is worth
// several threads.
std::vector<std::uint64_t> content_hashes(const std::vector<SourceFile>& files, bool wanted) {
    std::vector<std::uint64_t> hashes(files.size(), 0);
    if (!wanted) return hashes;
    std::size_t bytes = 0;
    for (const SourceFile& file : files) bytes += file.text.view().size();
    constexpr std::size_t bytes_per_thread = std::size_t{16} << 20;
    const std::size_t threads = threads_for(bytes, bytes_per_thread);
    run_chunks(files.size(), chunk_count(files.size(), threads), threads,
               [&](std::size_t, std::size_t begin, std::size_t end) {
                   for (std::size_t at = begin; at < end; ++at) hashes[at] = content_hash(files[at].text);
               });
    return hashes;
}

LanguageGraphs build_language_graphs(std::vector<SourceFile> files, RepoId repo,
                                     std::string_view go_module_path, ParseCache* cache,
                                     ParseSourceFn parse, StopCheckFn stop,
                                     const std::function<void()>& cache_settled, std::string_view repo_folder) {
    GroupedParses groups;
    std::vector<FileParse> proto_parses;
    std::vector<std::string> errors;
    std::unordered_set<std::string> seen;
    std::uint64_t reused = 0;
    std::uint64_t reparsed = 0;
    // Files parsed that failed: parsed like the others, so the build's line
    // counts them, but never cached.
    std::uint64_t failed_parses = 0;
    // One parser per grammar for all the files below.
    ParserSet parsers;
    const ActiveParserSet active_parsers(parsers);

    const std::vector<std::uint64_t> hashes = content_hashes(files, cache != nullptr);
    for (std::size_t at = 0; at < files.size(); ++at) {
        const SourceFile& file = files[at];
        if (stop_requested(stop)) return LanguageGraphs{{}, std::move(errors), true};
        const Classified kind = classify(file.rel_path);
        if (kind.role == FileRole::Ignored) continue;
        const NodeId module_id =
            code_node_id(repo, node_kind::MODULE, module_path_for(file.rel_path));
        if (kind.role == FileRole::Config) {
            std::vector<ExtractorOutput> outputs = run_file_extractors(kind, file, module_id, repo, repo_folder);
            if (const std::string* refused = refusal_of(outputs)) {
                errors.push_back(file.rel_path + ": " + *refused);
                continue;
            }
            bool found_any = false;
            for (const ExtractorOutput& output : outputs) found_any = found_any || !output.nodes.empty();
            if (found_any) build_config_parse(kind.group, file.rel_path, module_id, repo, std::move(outputs), groups);
            continue;
        }
        if (kind.role == FileRole::Proto) {
            FileParse proto;
            for (ExtractorOutput& output : run_file_extractors(kind, file, module_id, repo, repo_folder)) {
                append_output(proto, std::move(output));
            }
            if (!is_valid_utf8(file.text)) make_parse_text_valid(proto);
            proto_parses.push_back(std::move(proto));
            continue;
        }
        const std::string_view language = kind.group;
        const std::uint64_t hash = hashes[at];
        if (cache != nullptr) {
            // Taken, not copied: the cache saves unchanged entries from the
            // bytes it read them from.
            if (auto hit = cache_take(*cache, file.rel_path, hash, language)) {
                ++reused;
                seen.insert(file.rel_path);
                groups[std::string(language)].push_back(std::move(*hit));
                continue;
            }
        }
        CodeOutcome outcome = build_code_file(file, language, repo, go_module_path, parse, stop);
        if (!outcome.parse) {
            ++failed_parses;
            errors.push_back(std::move(outcome.error));
            continue;
        }
        ++reparsed;
        if (cache != nullptr) cache_insert_encoded(*cache, file.rel_path, hash, language, *outcome.parse);
        release_spare_room(*outcome.parse);
        seen.insert(file.rel_path);
        groups[std::string(language)].push_back(std::move(*outcome.parse));
    }

    if (cache != nullptr) {
        const std::size_t before = cache->entries.size();
        std::erase_if(cache->entries, [&](const auto& entry) {
            if (seen.contains(entry.first)) return false;
            cache->evicted_paths.push_back(entry.first);
            return true;
        });
        cache->reused = reused;
        cache->reparsed = reparsed;
        cache->evicted = before - cache->entries.size();
        print_diagnostic("[incremental] reused " + std::to_string(cache->reused) + ", reparsed " +
                         std::to_string(cache->reparsed + failed_parses) + ", evicted " +
                         std::to_string(cache->evicted) + " (parse cache)");
        // The files already hold a cache this build left as it was; their bytes
        // (about four per byte of source) would only add to the peak of the
        // linking that follows. The parses taken are then gone from the
        // cache, which is not written.
        if (cache->reparsed == 0 && cache->evicted == 0) {
            cache->file_bytes.reset();
            cache->journal_bytes.reset();
        }
        if (cache_settled) cache_settled();
    }

    const LinkContext context{go_module_path, declared_go_modules(files), declared_rust_crates(files)};
    // The CODE cells keep the texts of their files alive; the rest (files that
    // failed, configuration, cached files) would only add to the peak of the
    // linking that follows.
    std::vector<SourceFile>().swap(files);

    LanguageGraphs out{link_language_groups(std::move(groups), std::move(proto_parses), repo, context, stop),
                       std::move(errors)};
    out.stopped = stop_requested(stop);
    return out;
}

}  // namespace tarnwick
