#include "engine/walk.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>

#include "base/resource_shortage.h"
#include "support/resource_limit.h"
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
    repo.mkdir("src/tmp");
    repo.write("src/gen/made.py", "");
    repo.write("lib/build-cache/kept.py", "");
    repo.write("src/tmp.py", "");
    repo.write("tmp2/tmp", "");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(region_texts(walk),
              (std::vector<std::string>{".venv|.venv|vendored", "__pycache__|__pycache__|build_output",
                                        "build-cache|build-cache|build_output", "dist|dist|build_output",
                                        "node_modules|node_modules|vendored", "pkg/vendor|vendor|vendored",
                                        "src/tmp|tmp|build_output", "tmp|tmp|build_output"}));
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"Node_Modules/kept.py", "lib/build-cache/kept.py",
                                                            "src/gen/made.py", "src/tmp.py"}));
}

// Names that differ only in bytes that are not UTF-8 give paths as distinct
// as the files, and none meets a UTF-8 name; a .gitignore entry (UTF-8 text)
// ignores the folder whose bytes it spells, not the one whose escape it
// reads like.
TEST(Walk, NamesThatAreNotUtf8KeepTheirFilesApart) {
    TempRepo repo;
    for (const char* rel : {"x\xff.py", "x\xfe.py", "x%FF.py", "d\xff/in.py", "g\xff/a.py", "g%FF/b.py",
                            "\xc3\xa9.py"}) {
        repo.write(rel, "");
    }
    repo.write(".gitignore", "g%FF\n");
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"d%FF/in.py", "g%FF/a.py", "x%%FF.py", "x%FE.py",
                                                            "x%FF.py", "\xc3\xa9.py"}));
    EXPECT_EQ(region_texts(walk), (std::vector<std::string>{"g%%FF|g%%FF|build_output"}));
}

// An entry with a '/' before its end names one directory from the root; the
// same name elsewhere in the tree is walked.
TEST(Walk, GitignoreEntryWithInnerSlashNamesOneDirectory) {
    TempRepo repo;
    repo.write(".gitignore", "/src/frontend/pb\n/logs/\ndocs/api\n//twice//\nsrc/frontend/pb/deep/\n/\n");
    for (const char* rel : {"src/frontend/pb/gen.py", "pb/keep.py", "src/backend/pb/keep.py", "logs/run.py",
                            "app/logs/keep.py", "docs/api/gen.py", "api/keep.py", "twice/gen.py",
                            "frontend/pb/keep.py"}) {
        repo.write(rel, "");
    }
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(region_texts(walk), (std::vector<std::string>{"docs/api|api|build_output", "logs|logs|build_output",
                                                            "src/frontend/pb|pb|build_output",
                                                            "twice|twice|build_output"}));
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"api/keep.py", "app/logs/keep.py",
                                                            "frontend/pb/keep.py", "pb/keep.py",
                                                            "src/backend/pb/keep.py"}));
}

// A root .gitignore with a line that is not UTF-8 is read line by line
// (it was ignored whole): the odd line costs only itself, and an entry
// written in such bytes names the folder of those bytes.
TEST(Walk, GitignoreLinesThatAreNotUtf8CostOnlyThemselves) {
    struct Case {
        const char* what;
        std::string gitignore;
        std::vector<std::string> regions;
    };
    const Case cases[] = {
        {"Latin-1 comment", "# caf\xe9\ngen/\n", {"gen|gen|build_output"}},
        {"UTF-8 comment", "# caf\xc3\xa9\ngen/\n", {"gen|gen|build_output"}},
        {"Latin-1 entry", "caf\xe9/\r\ngen/\r\n", {"caf%E9|caf%E9|build_output", "gen|gen|build_output"}},
        {"UTF-8 entry", "caf\xc3\xa9/\ngen/\n", {"caf\xc3\xa9|caf\xc3\xa9|build_output", "gen|gen|build_output"}},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.write(".gitignore", c.gitignore);
        for (const char* rel : {"gen/g.py", "caf\xe9/a.py", "caf\xc3\xa9/b.py", "src/c.py"}) repo.write(rel, "");
        const WalkOutput walk = walk_repository(repo.root);
        EXPECT_EQ(region_texts(walk), c.regions) << c.what;
    }
}

// The store (.ai/tarnwick in the root) is the engine's own: never read and
// never a region, whatever the .gitignore says; nor is the root's .ai while
// it holds nothing else, so that the build that makes it and the next one
// give the same graph. Every other .ai is walked, or is a region, as any
// folder is.
TEST(Walk, TheEnginesOwnFoldersAreNeitherReadNorRegions) {
    struct Case {
        const char* what;
        const char* gitignore;
        std::vector<std::string> files;  // "dir/" makes an empty folder
        std::vector<std::string> regions;
        std::vector<std::string> sources;
    };
    const std::string store = ".ai/tarnwick/manifest.json";
    const Case cases[] = {
        {".ai/ ignored, no .ai yet", ".ai/\n", {"a.py"}, {}, {"a.py"}},
        {".ai/ ignored, .ai holding the store", ".ai/\n", {"a.py", store}, {}, {"a.py"}},
        {".ai/ ignored, empty .ai", ".ai/\n", {"a.py", ".ai/"}, {}, {"a.py"}},
        {".ai/ ignored, .ai holding more", ".ai/\n", {"a.py", store, ".ai/notes.py"}, {".ai|.ai|build_output"},
         {"a.py"}},
        {".ai/ ignored, another .ai", ".ai/\n", {"a.py", store, "sub/.ai/helper.py"},
         {"sub/.ai|.ai|build_output"}, {"a.py"}},
        {"store ignored by name", "tarnwick/\n", {".ai/x.py", store, "sub/tarnwick/t.py"},
         {"sub/tarnwick|tarnwick|build_output"}, {".ai/x.py"}},
        {"store ignored by path", ".ai/tarnwick\n", {".ai/x.py", store}, {}, {".ai/x.py"}},
        {"nothing ignored", "", {".ai/x.py", ".ai/tarnwick/y.py", "sub/.ai/helper.py", "sub/.ai/tarnwick/z.py"},
         {}, {".ai/x.py", "sub/.ai/helper.py", "sub/.ai/tarnwick/z.py"}},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        if (*c.gitignore != '\0') repo.write(".gitignore", c.gitignore);
        for (const std::string& file : c.files) {
            if (file.ends_with('/')) {
                repo.mkdir(file);
            } else {
                repo.write(file, "");
            }
        }
        const WalkOutput walk = walk_repository(repo.root);
        EXPECT_EQ(region_texts(walk), c.regions) << c.what;
        EXPECT_EQ(source_paths(walk), c.sources) << c.what;
    }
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

TEST(Walk, SkippedNamesAndTextThatIsNotUtf8) {
    TempRepo repo;
    repo.write(".git", "gitdir: elsewhere");
    repo.write(".vscode/settings.py", "");
    repo.write("app.py", std::string("x = '\xff\xfe'\n"));
    repo.write("ok.py", "\xEF\xBB\xBFprint()\n");
    const WalkOutput walk = walk_repository(repo.root);
    // A source that is not UTF-8 is kept as its bytes for the parsers.
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"app.py", "ok.py"}));
    EXPECT_EQ(walk.sources[0].text, "x = '\xff\xfe'\n");
    EXPECT_EQ(walk.sources[1].text, "\xEF\xBB\xBFprint()\n");  // the byte-order mark stays
    EXPECT_TRUE(walk.failures.empty());
    EXPECT_TRUE(walk.regions.empty());
}

TEST(Walk, ASourceThatCannotBeReadIsAFailureAndTheWalkGoesOn) {
    TempRepo repo;
    repo.write("a.py", "x = 1\n");
    repo.write("big.py", "");
    repo.write("big.md", "");
    // Sparse: longer than the parser's offsets reach, yet holding no data.
    std::filesystem::resize_file(repo.path("big.py"), std::uintmax_t{5} << 30);
    std::filesystem::resize_file(repo.path("big.md"), std::uintmax_t{5} << 30);
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"a.py"}));
    EXPECT_EQ(walk.failures, (std::vector<std::string>{"big.py: larger than 4294967295 bytes"}));
    // Markdown past its own bound is left out, as before.
    EXPECT_TRUE(walk.markdown.empty());
}

TEST(Walk, MarkdownThatIsNotUtf8IsKeptWithReplacements) {
    TempRepo repo;
    repo.write("README.md", "# Caf\xe9\n");
    const WalkOutput walk = walk_repository(repo.root);
    ASSERT_EQ(walk.markdown.size(), 1u);
    EXPECT_EQ(walk.markdown[0].text, "# Caf\xEF\xBF\xBD\n");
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
    // The directive as Go reads it: quoted or bare, its comment dropped.
    const std::pair<std::string, std::string> forms[] = {
        {"module \"example.com/m\"\n", "example.com/m"},
        {"module `example.com/m`\n", "example.com/m"},
        {"module example.com/m // the module\n", "example.com/m"},
        {"module\texample.com/m\nmodule other\n", "example.com/m"},
        {"// module commented/out\nmodule (\n  example.com/m // in a block\n)\n", "example.com/m"},
        {"modules example.com/m\nmodule \"\"\n", ""},
        {"go 1.22\n", ""},
    };
    for (const auto& [text, module] : forms) {
        repo.write("go.mod", text);
        EXPECT_EQ(go_module_prefix(repo.root), module) << text;
    }
    // Only the head of a long go.mod is read; what lies past it, even bytes
    // that are not UTF-8, does not matter.
    repo.write("go.mod", "module svc/long\n" + std::string(max_line_file_bytes, '\xFF'));
    EXPECT_EQ(go_module_prefix(repo.root), "svc/long");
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
    // The link and its target each give their files; the loop back to the
    // root (on the descent path) and the links that leave are not followed.
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{"alias/mod.py", "real/mod.py"}));
}

TEST(Walk, ListingTypesDecideNothingThatNamesDoNot) {
    // A directory named like a source is entered, a file not named like one
    // is not read, and links named either way are looked at for what they
    // lead to.
    TempRepo repo;
    repo.write("pkg.py/inner.py", "");
    repo.write("notes.txt", "");
    repo.write("real/mod.py", "");
    ASSERT_EQ(::symlink("real", repo.path("linked.py").c_str()), 0);
    ASSERT_EQ(::symlink("real/mod.py", repo.path("alias.py").c_str()), 0);
    ASSERT_EQ(::symlink("real/mod.py", repo.path("alias.txt").c_str()), 0);
    const WalkOutput walk = walk_repository(repo.root);
    EXPECT_EQ(source_paths(walk),
              (std::vector<std::string>{"alias.py", "linked.py/mod.py", "pkg.py/inner.py", "real/mod.py"}));
    EXPECT_TRUE(walk.failures.empty());
}

TEST(Walk, DirectoryReachedDirectlyAndThroughALinkIsWalkedUnderBothNames) {
    TempRepo repo;
    repo.write("src/app/views.py", "");
    repo.write("src/app/sub/models.py", "");
    ASSERT_EQ(::symlink("src/app", repo.path("app").c_str()), 0);
    EXPECT_EQ(source_paths(walk_repository(repo.root)),
              (std::vector<std::string>{"app/sub/models.py", "app/views.py", "src/app/sub/models.py",
                                        "src/app/views.py"}));
}

TEST(Walk, LinksBackUpTheDescentPathEnd) {
    TempRepo repo;
    repo.write("a.py", "");
    repo.write("b/m.py", "");
    ASSERT_EQ(::symlink(".", repo.path("here").c_str()), 0);
    ASSERT_EQ(::symlink("../b", repo.path("b/c").c_str()), 0);
    ASSERT_EQ(::symlink("../..", repo.path("b/up").c_str()), 0);
    EXPECT_EQ(source_paths(walk_repository(repo.root)), (std::vector<std::string>{"a.py", "b/m.py"}));
}

TEST(Walk, DoubledLinksAtEveryLevelStayBounded) {
    // l00 .. l20, each with a file and (but the last) two links to the next:
    // 2^20 paths lead to l20, but a directory is entered through links at
    // most four times.
    TempRepo repo;
    constexpr int levels = 21;
    auto level = [](int k) { return std::string(k < 10 ? "l0" : "l") + std::to_string(k); };
    for (int k = 0; k < levels; ++k) {
        repo.write(level(k) + "/m.py", "");
        if (k + 1 == levels) continue;
        for (const char* link : {"a", "b"}) {
            ASSERT_EQ(::symlink(("../" + level(k + 1)).c_str(), repo.path(level(k) + "/" + link).c_str()), 0);
        }
    }
    const std::vector<std::string> paths = source_paths(walk_repository(repo.root));
    std::map<std::string, int> per_level;
    for (const std::string& path : paths) ++per_level[path.substr(0, 3)];
    const auto has = [&](const std::string& path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); };
    for (int k = 0; k < levels; ++k) {
        EXPECT_TRUE(has(level(k) + "/m.py")) << k;  // every level directly
        // The first descent, l00/a/a/..., reaches every level through links
        // before any bound is met.
        std::string chain = "l00/";
        for (int i = 0; i < k; ++i) chain += "a/";
        EXPECT_TRUE(has(chain + "m.py")) << k;
    }
    // Files under one top-level name: its own, then at most four more per
    // directory below it.
    for (const auto& [top, count] : per_level) EXPECT_LE(count, 1 + 4 * levels) << top;
    EXPECT_LE(paths.size(), static_cast<std::size_t>(levels * (1 + 4)));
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

TEST(Walk, NamesThatAreNotUtf8AreWrittenWithEscapes) {
    TempRepo repo;
    repo.write("caf\xe9.py", "x = 1\n");
    const WalkOutput walk = walk_repository(repo.root);
    ASSERT_EQ(walk.sources.size(), 1u);
    EXPECT_EQ(walk.sources[0].rel_path, "caf%E9.py");
    EXPECT_EQ(walk.sources[0].text, "x = 1\n");
}

// Links to files are resolved link by link from the directory holding them:
// a chain that ends inside is followed, one that ends outside (at any hop,
// absolute or relative) is not.
TEST(Walk, LinkedFilesAreReadOnlyWhenTheirTargetIsInside) {
    TempRepo repo;
    TempRepo outside;
    outside.write("secret.py", "password = 1\n");
    repo.write("lib/real.py", "x = 1\n");
    struct Case {
        const char* link;
        std::string target;
        bool read;
    };
    const Case cases[] = {
        {"direct.py", "lib/real.py", true},
        {"chain.py", "direct.py", true},
        {"lib/up.py", "../lib/./real.py", true},
        {"absolute.py", repo.path("lib/real.py"), true},
        {"escape.py", outside.path("secret.py"), false},
        {"hop.py", "escape.py", false},
        {"lib/dots.py", "../../" + std::filesystem::path(outside.root).filename().string() + "/secret.py", false},
        {"self.py", "self.py", false},
        {"dir.py", "lib/..", false},
    };
    for (const Case& c : cases) ASSERT_EQ(::symlink(c.target.c_str(), repo.path(c.link).c_str()), 0) << c.link;
    const std::vector<std::string> paths = source_paths(walk_repository(repo.root));
    for (const Case& c : cases) {
        EXPECT_EQ(std::find(paths.begin(), paths.end(), c.link) != paths.end(), c.read) << c.link;
    }
}

// `depth` nested directories `d`, each level holding `m.py` and the given
// links to its `d`.
void make_link_tree(const TempRepo& repo, int depth, std::initializer_list<const char*> links) {
    std::string dir;
    for (int k = 0; k < depth; ++k) {
        repo.write(dir + "m.py", "");
        repo.mkdir(dir + "d");
        for (const char* link : links) ASSERT_EQ(::symlink("d", repo.path(dir + link).c_str()), 0);
        dir += "d/";
    }
}

// Each level holds `d`, two links to it and a file: paths multiply at every
// level, so besides the bound per directory the whole walk enters at most
// 2,000 directories through links; every level is still walked directly.
TEST(Walk, TreeOfLinksIsBoundedForTheWholeWalk) {
    TempRepo repo;
    constexpr int depth = 80;
    make_link_tree(repo, depth, {"a", "b"});
    const std::vector<std::string> paths = source_paths(walk_repository(repo.root));
    std::string direct;
    for (int k = 0; k < depth; ++k) {
        EXPECT_TRUE(std::find(paths.begin(), paths.end(), direct + "m.py") != paths.end()) << k;
        direct += "d/";
    }
    EXPECT_LE(paths.size(), static_cast<std::size_t>(depth + 2000));
}

// Each directory a link was entered from stays open, so links within links
// are entered 256 deep at most on one path.
TEST(Walk, LinksWithinLinksAreEnteredABoundedDepth) {
    TempRepo repo;
    make_link_tree(repo, 260, {"a"});
    const std::vector<std::string> paths = source_paths(walk_repository(repo.root));
    const auto through_links = [](int links) {
        std::string path;
        for (int i = 0; i < links; ++i) path += "a/";
        return path + "m.py";
    };
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), through_links(256)) != paths.end());
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), through_links(256).insert(512, "d/")) != paths.end());
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), through_links(257)) == paths.end());
}

// Builds `levels` nested directories named `name` below root through
// descriptors (the path soon exceeds the system's limit) with `file` at the
// bottom, and removes them again the same way.
struct DeepTree {
    std::string root;
    std::string name;
    int levels = 0;
    DeepTree(std::string root_path, std::string dir_name, int count, const char* file)
        : root(std::move(root_path)), name(std::move(dir_name)), levels(count) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int k = 0; k < levels; ++k) {
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        const int file_fd = ::openat(fd, file, O_WRONLY | O_CREAT, 0644);
        if (::write(file_fd, "x = 1\n", 6) != 6) ADD_FAILURE() << "write";
        ::close(file_fd);
        ::close(fd);
    }
    ~DeepTree() {
        // Down to the bottom, then up again removing each level's content.
        std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int k = 0; k < levels; ++k) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        for (int k = levels; k > 0; --k) {
            if (DIR* listing = ::fdopendir(::dup(fds[k]))) {
                while (const dirent* entry = ::readdir(listing)) {
                    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                        ::unlinkat(fds[k], entry->d_name, 0);
                }
                ::closedir(listing);
            }
            ::close(fds[k]);
            ::unlinkat(fds[k - 1], name.c_str(), AT_REMOVEDIR);
        }
        ::close(fds[0]);
    }
};

// A file below more nested directories than the system's path limit allows
// to name is walked and read like any other.
TEST(Walk, TreeDeeperThanThePathLimitIsWalkedWhole) {
    TempRepo repo;
    repo.write("top.py", "");
    constexpr int levels = 1100;  // 1,100 * 5 bytes: beyond PATH_MAX
    const DeepTree tree(repo.root, "dddd", levels, "deep.py");
    repo.write("zz.py", "");
    const WalkOutput walk = walk_repository(repo.root);
    std::string deep;
    for (int k = 0; k < levels; ++k) deep += "dddd/";
    deep += "deep.py";
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    EXPECT_EQ(source_paths(walk), (std::vector<std::string>{deep, "top.py", "zz.py"}));
    EXPECT_EQ(walk.sources[0].text, "x = 1\n");
}

// The stop check is asked before each directory: once it says stop, the
// walk lists no further directory and gives nothing.
int stop_calls = 0;
int stop_at_call = 0;
bool counted_stop() { return ++stop_calls >= stop_at_call && stop_at_call > 0; }

TEST(Walk, StopIsAskedBetweenDirectories) {
    TempRepo repo;
    for (const char* path : {"a/x.py", "a/b/y.py", "c/z.py", "d/w.py"}) repo.write(path, "");
    stop_calls = 0;
    stop_at_call = 0;
    EXPECT_EQ(source_paths(walk_repository(repo.root, counted_stop)).size(), 4u);
    EXPECT_EQ(stop_calls, 5);  // the root and four directories
    for (int at = 1; at <= 5; ++at) {
        stop_calls = 0;
        stop_at_call = at;
        const WalkOutput walk = walk_repository(repo.root, counted_stop);
        EXPECT_TRUE(walk.sources.empty()) << at;
        EXPECT_EQ(stop_calls, at);
    }
}

// N folders side by side, each with one file and a link to every other
// folder: the links multiply paths, and the walk's bounds hold for each
// folder (entered directly once and through links at most four times) and
// for the whole walk.
TEST(Walk, MeshOfFolderLinksStaysWithinTheBounds) {
    TempRepo repo;
    constexpr int folders = 40;
    for (int i = 0; i < folders; ++i) repo.write("d" + std::to_string(i) + "/f" + std::to_string(i) + ".py", "");
    for (int i = 0; i < folders; ++i) {
        for (int j = 0; j < folders; ++j) {
            if (i == j) continue;
            const std::string link = "d" + std::to_string(i) + "/l" + std::to_string(j);
            ASSERT_EQ(::symlink(("../d" + std::to_string(j)).c_str(), repo.path(link).c_str()), 0);
        }
    }
    const std::vector<std::string> paths = source_paths(walk_repository(repo.root));
    std::map<std::string, int> names_of_file;
    for (const std::string& path : paths) ++names_of_file[std::string(file_name_of(path))];
    ASSERT_EQ(names_of_file.size(), static_cast<std::size_t>(folders));
    for (int i = 0; i < folders; ++i) {
        const std::string file = "f" + std::to_string(i) + ".py";
        const std::string direct = "d" + std::to_string(i) + "/" + file;
        EXPECT_TRUE(std::find(paths.begin(), paths.end(), direct) != paths.end()) << direct;
        EXPECT_LE(names_of_file[file], 5) << file;
    }
    EXPECT_LE(paths.size(), static_cast<std::size_t>(folders + 2000));
}

// A bundle folder that links lead to is a region under every link's name,
// as it is under its own.
TEST(Walk, BundleFolderBehindLinksIsARegionUnderEachName) {
    TempRepo repo;
    for (const char* name : {"a.0123abcd.js", "b.89abcdef.css", "c.ABCDEF12.map"}) {
        repo.write(std::string("web/") + name, "");
    }
    repo.mkdir("src");
    for (const char* link : {"x", "y", "src/z"}) {
        ASSERT_EQ(::symlink(link[0] == 's' ? "../web" : "web", repo.path(link).c_str()), 0) << link;
    }
    EXPECT_EQ(region_texts(walk_repository(repo.root)),
              (std::vector<std::string>{"src/z|z|build_output", "web|web|build_output", "x|x|build_output",
                                        "y|y|build_output"}));
}

// go.mod and .gitignore are read as the walk reads files: through a link
// only to a file inside the repository.
TEST(Walk, SmallInputsFollowLinksOnlyInside) {
    TempRepo outside;
    outside.write("go.mod", "module outside/secret\n");
    outside.write("gitignore", "kept\n");
    struct Case {
        std::string go_mod;     // link target of go.mod, or "" for a plain file
        std::string gitignore;  // the same for .gitignore
        std::string module;
        bool kept_is_region;
    };
    const Case cases[] = {
        {"", "", "inside/mod", true},
        {"conf/go.mod", "conf/gitignore", "inside/mod", true},
        {outside.path("go.mod"), outside.path("gitignore"), "", false},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        repo.write("kept/a.py", "");
        repo.write(c.go_mod.empty() ? "go.mod" : "conf/go.mod", "module inside/mod\n");
        repo.write(c.gitignore.empty() ? ".gitignore" : "conf/gitignore", "kept\n");
        if (!c.go_mod.empty()) { ASSERT_EQ(::symlink(c.go_mod.c_str(), repo.path("go.mod").c_str()), 0); }
        if (!c.gitignore.empty()) { ASSERT_EQ(::symlink(c.gitignore.c_str(), repo.path(".gitignore").c_str()), 0); }
        EXPECT_EQ(go_module_prefix(repo.root), c.module) << c.go_mod;
        const bool region = !walk_repository(repo.root).regions.empty();
        EXPECT_EQ(region, c.kept_is_region) << c.gitignore;
    }
}

// A root opened once is walked as it was when opened: the path given may be
// a link that now names another tree.
TEST(Walk, RootOpenedOnceIsWalkedWhateverItsPathNamesLater) {
    TempRepo trees;
    trees.write("t1/one.py", "");
    trees.write("t1/go.mod", "module t1\n");
    trees.write("t2/two.py", "");
    trees.write("t2/go.mod", "module t2\n");
    ASSERT_EQ(::symlink("t1", trees.path("L").c_str()), 0);
    const OpenDirectory root = std::move(open_directory(trees.path("L"))).value();
    ASSERT_EQ(::unlink(trees.path("L").c_str()), 0);
    ASSERT_EQ(::symlink("t2", trees.path("L").c_str()), 0);
    EXPECT_EQ(source_paths(walk_repository(root)), (std::vector<std::string>{"go.mod", "one.py"}));
    EXPECT_EQ(go_module_prefix(root), "t1");
    // by path, the link's new target
    EXPECT_EQ(source_paths(walk_repository(trees.path("L"))), (std::vector<std::string>{"go.mod", "two.py"}));
}

// 0 when the walk throws a shortage of descriptors, 1 when it gives the
// whole tree (the file at the bottom), 2 otherwise.
int outcome_of_walk(const std::string& root, const std::string& bottom) {
    try {
        const std::vector<std::string> paths = source_paths(walk_repository(root));
        return std::find(paths.begin(), paths.end(), bottom) != paths.end() ? 1 : 2;
    } catch (const ResourceShortage& shortage) {
        return shortage.error_number == EMFILE ? 0 : 2;
    }
}

// The walk holds a descriptor per directory on the way down (up to a
// bound): with none left it throws, instead of leaving the rest out.
TEST(Walk, RunningOutOfDescriptorsThrows) {
    TempRepo repo;
    std::string dir;
    for (int k = 0; k < 40; ++k) {
        dir += "d" + std::to_string(k) + "/";
        repo.write(dir + "m.py", "");
    }
    const auto walk_under = [&](rlim_t room) {
        return testing_support::status_under_limit(RLIMIT_NOFILE, room,
                                                   [&] { return outcome_of_walk(repo.root, dir + "m.py"); });
    };
    EXPECT_EQ(walk_under(20), 0);
    EXPECT_EQ(walk_under(100), 1);
}

TEST(Walk, RepositoryFolderName) {
    const std::string here = std::filesystem::current_path().filename().string();
    const std::string parent = std::filesystem::current_path().parent_path().filename().string();
    const std::pair<std::string, std::string> cases[] = {
        {"/work/cartservice", "cartservice"},
        {"/work/cartservice/", "cartservice"},
        {"/work/cartservice//", "cartservice"},
        {"/work/cartservice/.", "cartservice"},
        {"/work/cartservice/src/..", "cartservice"},
        {"/work/./cartservice", "cartservice"},
        {"/", ""},
        {"/..", ""},
        {".", here},
        {"./", here},
        {"..", parent},
        {"./cartservice", "cartservice"},
        {"cartservice/", "cartservice"},
        {"/work/caf\xe9", "caf%E9"},  // as the walk writes names: apart from caf\xe8
        {"/work/caf\xe8", "caf%E8"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(repository_folder_name(path), name) << path;
}

}  // namespace
}  // namespace tarnwick
