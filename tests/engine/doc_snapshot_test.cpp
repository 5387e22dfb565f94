/*
 * Tests how documentation records are parsed from single snapshot lines and read from the
 * repository's manifest file. parse_doc_record_line is checked on an object form and a positional
 * array form, and on duplicate keys, escaped key names, trailing text and nesting depth.
 * read_docs_snapshot is reached through snapshot_of, which opens the repository root first. It is
 * checked for dropping bad lines, for the byte bound on what is read, for refusing the whole file,
 * and for refusing links at any step of the path. markdown_doc_records is checked to turn plain
 * Markdown files into File records.
 */
#include "engine/doc_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "io/file_layer.h"
#include "support/temp_repo.h"
#include "text/json_reader.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

// Builds `levels` opening brackets followed by as many closing ones, so nested(3) is "[[[]]]", an
// array three levels deep.
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The record that every accepted Confluence line in RecordForms must parse to, in both the object
// form and the array form; its fourth provenance field stays empty.
const DocRecord confluence_record{
    "space/Page.md", "# Title\nbody", {DocKind::Confluence, "https://x/1", "ENG", std::nullopt}};

TEST(DocSnapshot, RecordForms) {
    struct Case {
        std::string line;
        std::optional<DocRecord> record;
    };
    // An empty provenance `{}` equals the File kind with every optional field empty, as the last
    // test checks. A line naming only kind File must therefore parse to this record.
    const DocRecord file_record{"docs/a.md", "text", {}};
    const std::vector<Case> cases = {
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":"File"}})", file_record},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":{"File":null},"url":null}})",
         file_record},
        {R"({"rel_path":"space/Page.md","text":"# Title\nbody","provenance":{"kind":"Confluence","url":"https://x/1","container":"ENG"},"extra":{"deep":[1,2]}})",
         confluence_record},
        {R"(["space/Page.md","# Title\nbody",["Confluence","https://x/1","ENG",null]])",
         confluence_record},
        {R"(["space/Page.md","# Title\nbody",{"kind":"Confluence","url":"https://x/1","container":"ENG"}])",
         confluence_record},
        {"{\"rel_path\":\"docs/a.md\",\"text\":\"text\",\"provenance\":{\"kind\":\"File\"}}  \t\r",
         file_record},
        {R"({"rel\u005fpath":"docs/a.md","text":"text","provenance":{"\u006bind":"File"}})", file_record},
        // Rejected lines.
        {R"({"rel_path":"docs/a.md","rel\u005fpath":"b","text":"text","provenance":{"kind":"File"}})",
         std::nullopt},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":"file"}})", std::nullopt},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":{"File":1}}})", std::nullopt},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":{"File":null,"Wiki":null}}})",
         std::nullopt},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{}})", std::nullopt},
        {R"({"rel_path":"docs/a.md","provenance":{"kind":"File"}})", std::nullopt},
        {R"({"rel_path":null,"text":"text","provenance":{"kind":"File"}})", std::nullopt},
        {R"({"rel_path":"docs/a.md","text":"text","provenance":{"kind":"File","url":3}})", std::nullopt},
        {R"({"rel_path":"a","rel_path":"b","text":"text","provenance":{"kind":"File"}})", std::nullopt},
        {R"({"rel_path":"a","text":"t","provenance":{"kind":"File"},"x":1,"x":2})", std::nullopt},
        {R"({"rel_path":"a","text":"t","provenance":{"kind":"File"}}{"rel_path":"a"})", std::nullopt},
        {R"({"rel_path":"a","text":"t","provenance":{"kind":"File"}} x)", std::nullopt},
        {R"(["a","t",["File",null,null]])", std::nullopt},
        {R"(["a","t",["File",null,null,null,null]])", std::nullopt},
        {R"(["a","t"])", std::nullopt},
        {R"(["a","t",{"kind":"File"},1])", std::nullopt},
        {"\xC2\xA0{\"rel_path\":\"a\",\"text\":\"t\",\"provenance\":{\"kind\":\"File\"}}", std::nullopt},
    };
    // Streaming the line into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(parse_doc_record_line(c.line), c.record) << c.line;
}

// The record object is the first level and "x" adds extra_levels more. json_max_depth - 1 extra
// levels therefore reach exactly json_max_depth and parse; one more level is refused, and so is a
// far deeper value.
TEST(DocSnapshot, NestingLimitCountsTheRecordAsFirstLevel) {
    const auto line_with = [](std::size_t extra_levels) {
        return R"({"rel_path":"a","text":"t","provenance":{"kind":"File"},"x":)" + nested(extra_levels) +
               "}";
    };
    EXPECT_TRUE(parse_doc_record_line(line_with(json_max_depth - 1)).has_value());
    EXPECT_FALSE(parse_doc_record_line(line_with(json_max_depth)).has_value());
    EXPECT_FALSE(parse_doc_record_line(line_with(10000)).has_value());
}

// An unopenable root yields an empty list, the same result as a missing snapshot.
std::vector<DocRecord> snapshot_of(const TempRepo& repo) {
    auto root = open_directory(repo.root);
    if (!root.ok()) return {};
    return read_docs_snapshot(*root);
}

TEST(DocSnapshot, ReadsLinesAndDropsBadOnes) {
    TempRepo repo;
    const std::string good_a = R"({"rel_path":"docs/a.md","text":"A","provenance":{"kind":"File"}})";
    const std::string good_b = R"(["docs/b.md","B",["Wiki",null,"W",null]])";
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // The manifest mixes a CRLF line end, whitespace-only and empty lines, valid JSON that is no
    // record, and a 10000-deep array. The last good line has no final newline. Only the two
    // records survive, and they keep file order.
    repo.write(".vesk/docs-snapshot/manifest.jsonl",
               good_a + "\r\n \t\n\n" + R"({"kind":"File"})" + "\n" + deep + "\n" + good_b);
    EXPECT_EQ(docs_snapshot_path(repo.root), repo.root + "/.vesk/docs-snapshot/manifest.jsonl");
    const auto records = snapshot_of(repo);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rel_path, "docs/a.md");
    // The positional provenance array maps in order to kind, url, container and the fourth field,
    // and each null becomes an empty optional.
    EXPECT_EQ(records[1], (DocRecord{"docs/b.md", "B", {DocKind::Wiki, std::nullopt, "W", std::nullopt}}));
}

// The snapshot costs no more than the other small inputs: its complete lines
// within the bound are read, and nothing past it, however large the file.
TEST(DocSnapshot, OnlyTheLinesWithinTheBoundAreRead) {
    const auto record = [](const std::string& name) {
        return R"({"rel_path":")" + name + R"(","text":"T","provenance":{"kind":"File"}})";
    };
    // Needs `bytes` of at least 62, the 30-byte head plus the 31-byte tail plus the newline. For
    // example, filler(100) holds 100 - 30 - 31 - 1 = 38 x's.
    const auto filler = [&](std::size_t bytes) {
        // One record line of exactly `bytes` bytes, its line end included.
        const std::string head = R"({"rel_path":"fill.md","text":")";
        const std::string tail = R"(","provenance":{"kind":"File"}})";
        return head + std::string(bytes - head.size() - tail.size() - 1, 'x') + tail + "\n";
    };
    const std::string first = record("first.md") + "\n";
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    // max_line_file_bytes bounds the bytes taken from the start of the file. A line is kept only
    // if it ends within the bound. The third case shows that reading stops at the first line that
    // crosses the bound: the small valid line after it is not reached either.
    const std::vector<Case> cases = {
        // the last line ends exactly at the bound: all of it is read
        {first + filler(max_line_file_bytes - first.size()), {"first.md", "fill.md"}},
        // one byte more, and that line is past the bound, with all after it
        {first + filler(max_line_file_bytes - first.size() + 1) + record("after.md") + "\n", {"first.md"}},
        // a line larger than the bound on its own reads as nothing
        {filler(max_line_file_bytes + 1) + first, {}},
    };
    // Each case gets a fresh repository, so no manifest carries over between cases.
    for (const Case& c : cases) {
        TempRepo repo;
        repo.write(".vesk/docs-snapshot/manifest.jsonl", c.text);
        std::vector<std::string> paths;
        for (const DocRecord& r : snapshot_of(repo)) paths.push_back(r.rel_path);
        EXPECT_EQ(paths, c.paths) << c.text.size();
    }
    // A sparse file of a gigabyte is not read whole (nor held in memory).
    TempRepo sparse;
    sparse.write(".vesk/docs-snapshot/manifest.jsonl", first);
    // truncate extends the file with zero bytes to 1 << 30 bytes, with no newline after the first
    // line's end. Exactly one record is expected, so the zero-filled remainder past the bound does
    // not spoil the result.
    ASSERT_EQ(::truncate(sparse.path(".vesk/docs-snapshot/manifest.jsonl").c_str(), off_t{1} << 30), 0);
    EXPECT_EQ(snapshot_of(sparse).size(), 1u);
}

TEST(DocSnapshot, WholeFileRefusals) {
    TempRepo repo;
    EXPECT_TRUE(snapshot_of(repo).empty());
    const std::string good = R"({"rel_path":"docs/a.md","text":"A","provenance":{"kind":"File"}})";
    // The middle line is a JSON string holding the byte 0xFF. Unlike malformed lines, which are
    // merely dropped, it empties the whole result, good lines included.
    repo.write(".vesk/docs-snapshot/manifest.jsonl", good + "\n\"\xff\"\n" + good + "\n");
    EXPECT_TRUE(snapshot_of(repo).empty());
    // A directory in the file's place is no snapshot.
    TempRepo other;
    other.mkdir(".vesk/docs-snapshot/manifest.jsonl");
    EXPECT_TRUE(snapshot_of(other).empty());
    // Nor is a FIFO, which must not block the build waiting for a writer.
    TempRepo fifo;
    fifo.mkdir(".vesk/docs-snapshot");
    // mkfifo puts a named pipe, with mode 0600, at the snapshot path itself.
    ASSERT_EQ(::mkfifo(docs_snapshot_path(fifo.root).c_str(), 0600), 0);
    EXPECT_TRUE(snapshot_of(fifo).empty());
}

// A snapshot reached through a link, at any step of its path, may be any
// file of the machine: none is read. The same snapshot in place is.
TEST(DocSnapshot, NoSnapshotThroughALink) {
    TempRepo outside;
    const std::string good = R"({"rel_path":"secret.md","text":"S","provenance":{"kind":"File"}})";
    // The same good record sits at every place a link could lead, so following any link would
    // yield one record.
    outside.write("manifest.jsonl", good + "\n");
    outside.write(".vesk/docs-snapshot/manifest.jsonl", good + "\n");
    outside.write("docs-snapshot/manifest.jsonl", good + "\n");
    struct Case {
        std::string link;    // made inside the repository
        std::string target;  // what it names
        std::size_t records;
    };
    // The first three cases link the file, its directory and .vesk out of the repository, and each
    // expects nothing. The last case links a sibling while a real snapshot stays in place, and
    // expects its one record.
    const std::vector<Case> cases = {
        {".vesk/docs-snapshot/manifest.jsonl", outside.path("manifest.jsonl"), 0},
        {".vesk/docs-snapshot", outside.path("docs-snapshot"), 0},
        {".vesk", outside.path(".vesk"), 0},
        {"other", outside.path(".vesk"), 1},  // a link beside it changes nothing
    };
    for (const Case& c : cases) {
        TempRepo repo;
        // Only the case expecting a record writes a real snapshot inside the repository.
        if (c.records > 0) repo.write(".vesk/docs-snapshot/manifest.jsonl", good + "\n");
        // Makes the directory that will hold the link.
        repo.mkdir(std::filesystem::path(c.link).parent_path().string());
        ASSERT_EQ(::symlink(c.target.c_str(), repo.path(c.link).c_str()), 0) << c.link;
        EXPECT_EQ(snapshot_of(repo).size(), c.records) << c.link;
    }
}

TEST(DocSnapshot, MarkdownFilesBecomeFileRecords) {
    std::vector<MarkdownFile> files = {{"README.md", "# R\n"}, {"docs/x.md", "x"}};
    // Each Markdown file keeps its path and text, in input order, with the default File
    // provenance.
    const auto records = markdown_doc_records(std::move(files));
    EXPECT_EQ(records, (std::vector<DocRecord>{{"README.md", "# R\n", {}}, {"docs/x.md", "x", {}}}));
    EXPECT_EQ(records[0].provenance, (DocProvenance{DocKind::File, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tarnwick
