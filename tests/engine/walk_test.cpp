#include "engine/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

std::vector<std::string> source_paths(const WalkOutput& walk) {
    std::vector<std::string> out;
    for (const SourceFile& file : walk.sources) out.push_back(file.rel_path);
    return out;
}

std::vector<std::string> region_texts(const WalkOutput& walk) {
    std::vector<std::string> out;
    for (const Region& region : walk.regions) {
        out.push_back(region.rel_path + "|" + region.name + "|" + std::string(region.kind));
    }
    return out;
}

TEST(Walk, EntriesInByteOrderDepthFirst) {
    TempRepo repo;
    repo.write("b.py", "");
    repo.write("A.py", "");
    repo.write("c.py", "");
    repo.write("a/x.py", "x = 1\n");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"A.py", "a/x.py", "b.py", "c.py"}));
    EXPECT_EQ(walk.sources[1].text, "x = 1\n");
}

TEST(Walk, RegionsAreRecordedNotEntered) {
    TempRepo repo;
    for (const char* dir : {"node_modules", ".venv", "dist", "__pycache__", "pkg/vendor"}) {
        repo.write(std::string(dir) + "/inner.py", "");
    }
    repo.write("Node_Modules/kept.py", "");
    repo.write(".gitignore", "# comment\n!keep\n*.log\ntmp/\n/build-cache\nout/gen\r\n");
    repo.mkdir("tmp");
    repo.mkdir("build-cache");
    repo.mkdir("src/gen");
    repo.write("src/tmp.py", "");
    repo.write("tmp2/tmp", "");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(region_texts(walk),
              (std::vector<std::string>{".venv|.venv|vendored", "__pycache__|__pycache__|build_output",
                                        "build-cache|build-cache|build_output", "dist|dist|build_output",
                                        "node_modules|node_modules|vendored", "pkg/vendor|vendor|vendored",
                                        "src/gen|gen|build_output", "tmp|tmp|build_output"}));
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"Node_Modules/kept.py", "src/tmp.py"}));
}

TEST(Walk, HashedBundleDirectoryIsBuildOutput) {
    TempRepo repo;
    repo.write("assets/a.0123abcd.js", "");
    repo.write("assets/b.89abcdef.css", "");
    repo.write("assets/c.ABCDEF12.map", "");
    repo.write("almost/a.0123abc.js", "");
    repo.write("almost/b.89abcdef.css", "");
    repo.write("almost/c.ABCDEF12.map", "");
    repo.write("almost/main.ts", "");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(region_texts(walk), (std::vector<std::string>{"assets|assets|build_output"}));
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"almost/a.0123abc.js", "almost/main.ts"}));
}

TEST(Walk, SkippedNamesAndUnreadableText) {
    TempRepo repo;
    repo.write(".git", "gitdir: elsewhere");
    repo.write(".vscode/settings.py", "");
    repo.write("app.py", std::string("x = '\xff\xfe'\n"));
    repo.write("ok.py", "\xEF\xBB\xBFprint()\n");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"ok.py"}));
    EXPECT_EQ(walk.sources[0].text, "\xEF\xBB\xBFprint()\n");  // the byte-order mark stays
    EXPECT_TRUE(walk.regions.empty());
}

TEST(Walk, MarkdownUpToLimit) {
    TempRepo repo;
    repo.write("docs/GUIDE.MD", std::string(max_markdown_bytes, 'a'));
    repo.write("docs/big.md", std::string(max_markdown_bytes + 1, 'a'));
    repo.write("README.md", "# Hi\n");
    const WalkOutput walk = walk_repository(repo.root);
    ASSERT_EQ(walk.markdown.size(), 2u);
    EXPECT_EQ(walk.markdown[0].rel_path, "README.md");
    EXPECT_EQ(walk.markdown[1].rel_path, "docs/GUIDE.MD");
    EXPECT_TRUE(walk.sources.empty());
}

TEST(Walk, ConfigurationFilesSelectedAtAnyDepthWithSlashSeparator) {
    TempRepo repo;
    for (const char* rel : {"Dockerfile", ".env", ".env.production", "requirements.txt",
                            "svc/Dockerfile", "config/.env", "web/package.json", "k8s/deploy.yaml",
                            "k8s/deploy.YAML", "notes.txt", "k8s/.yaml"}) {
        repo.write(rel, "x");
    }
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk),
              (std::vector<std::string>{".env", ".env.production", "Dockerfile", "config/.env",
                                        "k8s/deploy.yaml", "requirements.txt", "svc/Dockerfile",
                                        "web/package.json"}));
}

TEST(Walk, GoModulePrefix) {
    TempRepo repo;
    EXPECT_EQ(go_module_prefix(repo.root), "");
    repo.write("go.mod", "// comment\r\n\nmodule   svc/core  \r\ngo 1.22\n");
    EXPECT_EQ(go_module_prefix(repo.root), "svc/core");
    repo.write("go.mod", "module\tsvc/core\nmodule \"quoted\"\n");
    EXPECT_EQ(go_module_prefix(repo.root), "\"quoted\"");
}

TEST(Walk, RootWithTrailingSeparatorGivesSamePaths) {
    TempRepo repo;
    repo.write("a/b.py", "");
    EXPECT_EQ(source_paths(walk_repository(repo.root + "/")), (std::vector<std::string>{"a/b.py"}));
}

TEST(Walk, LinksAreFollowedInsideTheRepositoryOnly) {
    TempRepo repo;
    TempRepo outside;
    outside.write("secret.py", "password = 1\n");
    repo.write("real/mod.py", "");
    ASSERT_EQ(::symlink((repo.root + "/real").c_str(), repo.path("alias").c_str()), 0);
    ASSERT_EQ(::symlink(outside.root.c_str(), repo.path("escape").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("secret.py").c_str(), repo.path("leak.py").c_str()), 0);
    ASSERT_EQ(::symlink(repo.root.c_str(), repo.path("real/loop").c_str()), 0);
    ASSERT_EQ(::symlink("missing", repo.path("broken.py").c_str()), 0);
    const WalkOutput walk = walk_repository(repo.root);
    // alias is entered first and remembered; the later real/ and the loop
    // back to the root are not entered again.
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"alias/mod.py"}));
}

TEST(Walk, SpecialFilesAreNotRead) {
    TempRepo repo;
    ASSERT_EQ(::mkfifo(repo.path("pipe.py").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(repo.path(".gitignore").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(repo.path("go.mod").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", repo.path("zero.py").c_str()), 0);
    repo.write("a.py", "");
    const WalkOutput walk = walk_repository(repo.root);  // must not block
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"a.py"}));
    EXPECT_EQ(go_module_prefix(repo.root), "");
}

TEST(Walk, NamesThatAreNotUtf8AreConvertedLossily) {
    TempRepo repo;
    repo.write("caf\xe9.py", "x = 1\n");
    const WalkOutput walk = walk_repository(repo.root);
    ASSERT_EQ(walk.sources.size(), 1u);
    EXPECT_EQ(walk.sources[0].rel_path, "caf\xEF\xBF\xBD.py");
    EXPECT_EQ(walk.sources[0].text, "x = 1\n");
}

}  // namespace
}  // namespace tarnwick
