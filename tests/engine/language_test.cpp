/*
 * Tests path classification: language_for_path maps an exact, case-sensitive extension to a
 * language or to none, module_path_for strips one extension and joins segments with "::" using
 * either slash as separator, and the name predicates judge only the part after the last forward
 * slash.
 */
#include "engine/language.h"

#include <gtest/gtest.h>

#include "engine/walk.h"
#include "extractors/packages.h"

namespace tarnwick {
namespace {

// "user.component.ts" gives angular rather than typescript, so the compound suffix wins;
// "dir.py/.." gives none because only the last segment's extension counts.
TEST(LanguageForPath, DetectsByExactExtension) {
    const struct {
        const char* path;
        const char* language;  // nullptr: none
    } cases[] = {
        {"src/app/user.component.ts", "angular"}, {"src/app/user.component.tsx", "angular"},
        {"src/app/user.ts", "typescript"},        {"src/app/user.js", "typescript"},
        {"src/app/user.jsx", "typescript"},       {"app/Main.kt", "java"},
        {"lib/util.h", "c_cpp"},                  {"lib/util.hpp", "c_cpp"},
        {"x.proto", "proto"},                     {"infra/main.tf", "terraform"},
        {"a.exs", "elixir"},                      {"a.cljc", "clojure"},
        {"main.PY", nullptr},                     {"Main.Java", nullptr},
        {"x.TSX", nullptr},                       {"README", nullptr},
        {".env", nullptr},                        {"a.mjs", nullptr},
        {"a.pyi", nullptr},                       {"k8s/deploy.yaml", nullptr},
        {"dir.py/..", nullptr},                   {"a.toolong", nullptr},
        {"src\\main.py", "python"},
    };
    for (const auto& c : cases) {
        const auto got = language_for_path(c.path);
        if (c.language == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.path;
        } else {
            // value_or keeps a missing result a readable failed comparison instead of a throw from
            // value().
            EXPECT_EQ(got.value_or("<none>"), c.language) << c.path;
        }
    }
}

// Only the last extension goes ("archive.tar.gz" keeps ".tar"); a leading dot alone is no
// extension, so ".env" stays whole; the empty segment in "a//b.py" gives "::::".
TEST(ModulePathFor, RemovesOneExtensionAndJoinsWithColons) {
    const struct {
        const char* path;
        const char* module;
    } cases[] = {
        {"src/app/main.py", "src::app::main"}, {"src\\app\\main.py", "src::app::main"},
        {"web/app.component.ts", "web::app.component"}, {"lib/archive.tar.gz", "lib::archive.tar"},
        {"v1.2/main.go", "v1.2::main"}, {".env", ".env"}, {"Dockerfile", "Dockerfile"},
        {".env.local", ".env"}, {"go.mod", "go"}, {"requirements.txt", "requirements"},
        {"foo.", "foo"}, {"a/b\\c.rs", "a::b::c"}, {"a//b.py", "a::::b"},
    };
    for (const auto& c : cases) EXPECT_EQ(module_path_for(c.path), c.module) << c.path;
}

TEST(FileNameTests, ConfigurationNamesAfterLastSlash) {
    for (const char* name : {"Dockerfile", "dockerfile.prod", "api.Dockerfile", ".dockerfile",
                             "svc/Dockerfile"}) {
        EXPECT_TRUE(is_dockerfile_name(name)) << name;
    }
    for (const char* name : {"Dockerfile-dev", "Dockerfiles", "xdockerfile"}) {
        EXPECT_FALSE(is_dockerfile_name(name)) << name;
    }
    // A dotenv name is ".env" alone or with a dot suffix; ".envrc" and "x.env" are not.
    for (const char* name : {".env", ".env.production", "config/.env"}) EXPECT_TRUE(is_dotenv_name(name)) << name;
    for (const char* name : {".envrc", "env", "x.env"}) EXPECT_FALSE(is_dotenv_name(name)) << name;
    for (const char* name : {"go.mod", "Gemfile", "Cargo.toml", "package.json", "composer.json",
                             "pyproject.toml", "requirements.txt", "web/package.json"}) {
        EXPECT_TRUE(is_package_manifest(name)) << name;
    }
    // Manifest names match case-sensitively and whole, and a backslash is no separator here, so
    // "web\\package.json" fails.
    for (const char* name : {"Package.json", "gemfile", "package.json.bak", "web\\package.json"}) {
        EXPECT_FALSE(is_package_manifest(name)) << name;
    }
}

}  // namespace
}  // namespace tarnwick
