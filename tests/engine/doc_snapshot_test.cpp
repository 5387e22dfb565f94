#include "engine/doc_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_repo.h"
#include "text/json_reader.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

const DocRecord confluence_record{
    "space/Page.md", "# Title\nbody", {DocKind::Confluence, "https://x/1", "ENG", std::nullopt}};

TEST(DocSnapshot, RecordForms) {
    struct Case {
        std::string line;
        std::optional<DocRecord> record;
    };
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
    for (const Case& c : cases) EXPECT_EQ(parse_doc_record_line(c.line), c.record) << c.line;
}

TEST(DocSnapshot, NestingLimitCountsTheRecordAsFirstLevel) {
    const auto line_with = [](std::size_t extra_levels) {
        return R"({"rel_path":"a","text":"t","provenance":{"kind":"File"},"x":)" + nested(extra_levels) +
               "}";
    };
    EXPECT_TRUE(parse_doc_record_line(line_with(json_max_depth - 1)).has_value());
    EXPECT_FALSE(parse_doc_record_line(line_with(json_max_depth)).has_value());
    EXPECT_FALSE(parse_doc_record_line(line_with(10000)).has_value());
}

TEST(DocSnapshot, ReadsLinesAndDropsBadOnes) {
    TempRepo repo;
    const std::string good_a = R"({"rel_path":"docs/a.md","text":"A","provenance":{"kind":"File"}})";
    const std::string good_b = R"(["docs/b.md","B",["Wiki",null,"W",null]])";
    const std::string oversized = R"({"rel_path":"docs/big.md","text":")" +
                                  std::string(max_snapshot_line_bytes, 'x') +
                                  R"(","provenance":{"kind":"File"}})";
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    repo.write(".vesk/docs-snapshot/manifest.jsonl",
               good_a + "\r\n \t\n\n" + R"({"kind":"File"})" + "\n" + oversized + "\n" + deep + "\n" +
                   good_b);
    const std::string path = docs_snapshot_path(repo.root);
    EXPECT_EQ(path, repo.root + "/.vesk/docs-snapshot/manifest.jsonl");
    const auto records = read_docs_snapshot(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rel_path, "docs/a.md");
    EXPECT_EQ(records[1], (DocRecord{"docs/b.md", "B", {DocKind::Wiki, std::nullopt, "W", std::nullopt}}));
}

TEST(DocSnapshot, WholeFileRefusals) {
    TempRepo repo;
    EXPECT_TRUE(read_docs_snapshot(docs_snapshot_path(repo.root)).empty());
    const std::string good = R"({"rel_path":"docs/a.md","text":"A","provenance":{"kind":"File"}})";
    repo.write(".vesk/docs-snapshot/manifest.jsonl", good + "\n\"\xff\"\n" + good + "\n");
    EXPECT_TRUE(read_docs_snapshot(docs_snapshot_path(repo.root)).empty());
    // A directory in the file's place is no snapshot.
    TempRepo other;
    other.mkdir(".vesk/docs-snapshot/manifest.jsonl");
    EXPECT_TRUE(read_docs_snapshot(docs_snapshot_path(other.root)).empty());
    // Nor is a FIFO, which must not block the build waiting for a writer.
    TempRepo fifo;
    fifo.mkdir(".vesk/docs-snapshot");
    ASSERT_EQ(::mkfifo(docs_snapshot_path(fifo.root).c_str(), 0600), 0);
    EXPECT_TRUE(read_docs_snapshot(docs_snapshot_path(fifo.root)).empty());
}

TEST(DocSnapshot, MarkdownFilesBecomeFileRecords) {
    std::vector<MarkdownFile> files = {{"README.md", "# R\n"}, {"docs/x.md", "x"}};
    const auto records = markdown_doc_records(std::move(files));
    EXPECT_EQ(records, (std::vector<DocRecord>{{"README.md", "# R\n", {}}, {"docs/x.md", "x", {}}}));
    EXPECT_EQ(records[0].provenance, (DocProvenance{DocKind::File, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tarnwick
