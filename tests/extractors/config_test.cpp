#include "extractors/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/build.h"
#include "extractors/output_qnames.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 5;
constexpr NodeId module_id = 77;
using Names = std::vector<std::string>;

Names keys_of(const ExtractorOutput& output) { return output_qnames(output); }

struct YamlEnvCase {
    std::string text;
    Names keys;
};

void expect_yaml_env_keys(std::span<const YamlEnvCase> cases, std::string_view rel_path) {
    for (const YamlEnvCase& c : cases) {
        EXPECT_EQ(keys_of(extract_yaml_env_keys(c.text, rel_path, module_id, repo)), c.keys) << c.text;
    }
}

TEST(ConfigKeys, EnvReadCases) {
    struct Case {
        std::string text;
        Names keys;
    };
    const Case cases[] = {
        {"os.environ.get('DATABASE_URL')\nos.getenv('DATABASE_URL')", {"config:env:DATABASE_URL"}},
        {"process.env.API_URL", {"config:env:API_URL"}},
        {"process.env['API_URL']", {"config:env:API_URL"}},
        {"process.env[name]", {}},
        {"import.meta.env.VITE_URL", {"config:env:VITE_URL"}},
        {"getenv( 'HOME' )", {"config:env:HOME"}},
        {"getenv(\n'HOME')", {}},
        {"getenv('2FA') getenv('my-key') getenv('a.b') getenv('')", {}},
        {"getenv('" + std::string(128, 'K') + "')", {"config:env:" + std::string(128, 'K')}},
        {"getenv('" + std::string(129, 'K') + "')", {}},
        {"getenv('Api_Url') getenv('API_URL')", {"config:env:Api_Url", "config:env:API_URL"}},
        // Table order, not text order: os.Getenv is row 13, process.env row 7.
        {"os.Getenv(\"GO_KEY\") process.env.JS_KEY", {"config:env:JS_KEY", "config:env:GO_KEY"}},
        {"ENV.fetch('RUBY') $_SERVER[`PHP`] std::env::var(\"RUST\")",
         {"config:env:RUST", "config:env:RUBY", "config:env:PHP"}},
        {"getenv('unclosed", {}},
        {"getenv('a\\'b')", {}},  // the backslash keeps the literal open; a\'b is no key
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(extract_env_reads(c.text, "typescript", module_id, repo)), c.keys) << c.text;
    }
}

// $_SERVER holds the environment beside the request and server values PHP
// puts there; only a key written as an environment variable that is none of
// those is a configuration key. getenv and $_ENV read every key.
TEST(ConfigKeys, PhpServerKeysNameVariablesOnly) {
    struct Case {
        std::string text;
        Names keys;
    };
    const Case cases[] = {
        {"$_SERVER['REQUEST_URI']", {}},
        {"$_SERVER['APP_KEY']", {"config:env:APP_KEY"}},
        {"getenv('APP_KEY')", {"config:env:APP_KEY"}},
        {"$_SERVER[\"HTTP_ACCEPT\"] $_SERVER['REMOTE_ADDR'] $_SERVER['SERVER_NAME'] $_SERVER['SCRIPT_NAME']", {}},
        {"$_SERVER['CONTENT_TYPE'] $_SERVER['DOCUMENT_ROOT'] $_SERVER['QUERY_STRING'] $_SERVER['PATH_INFO']", {}},
        {"$_SERVER['PHP_SELF'] $_SERVER['HTTPS'] $_SERVER['argv'] $_SERVER['argc']", {}},
        // A word that only begins like a family of request values is none of them.
        {"$_SERVER['PHPUNIT_FILTER'] $_SERVER['HTTPS_PROXY'] $_SERVER['DB_HOST2']",
         {"config:env:PHPUNIT_FILTER", "config:env:HTTPS_PROXY", "config:env:DB_HOST2"}},
        // Scratch slots a test keeps in the array are no variables.
        {"$_SERVER['_test_rebind'] $_SERVER['__model_events'] $_SERVER['pivot_attributes'] $_SERVER['_APP']", {}},
        {"$_SERVER['Db_Host']", {}},
        // The other reads take any key, as before.
        {"getenv('REQUEST_METHOD') $_ENV['argv'] $_ENV['_private']",
         {"config:env:REQUEST_METHOD", "config:env:argv", "config:env:_private"}},
        {"$_SERVER['APP_ENV'] ?? $_ENV['APP_ENV'] ?? $_SERVER['REQUEST_TIME']", {"config:env:APP_ENV"}},
        // The proxy variables are variables in either case, HTTP_PROXY too.
        {"$_SERVER['http_proxy'] ?? $_SERVER['HTTP_PROXY'] ?? $_SERVER['no_proxy'] ?? $_SERVER['Http_Proxy_X']",
         {"config:env:http_proxy", "config:env:HTTP_PROXY", "config:env:no_proxy"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(extract_env_reads(c.text, "php", module_id, repo)), c.keys) << c.text;
}

// A read written in a comment, a docstring or a documentation attribute is
// an example, not a read; the same read in code, in a literal's substitution
// or in a literal that is not a docstring counts as before.
TEST(ConfigKeys, EnvReadsOnlyInCode) {
    struct Case {
        std::string language;
        std::string text;
        Names keys;
    };
    const Case cases[] = {
        {"ruby", "# => ENV.fetch(\"DB_HOST\")\nhost = ENV.fetch(\"DB_PORT\")\n", {"config:env:DB_PORT"}},
        {"ruby", "url = \"#{ENV['IN_STRING']}/path\" # ENV['AFTER_CODE']", {"config:env:IN_STRING"}},
        {"python",
         "def from_envvar(self, name):\n    \"\"\"Loads a file named by a variable::\n\n"
         "        app.config.from_pyfile(os.environ['YOURAPPLICATION_SETTINGS'])\n    \"\"\"\n"
         "    rv = os.environ.get(name)\n",
         {}},
        {"python", "def f():\n    '''Reads os.getenv('DOC_KEY').'''\n    return os.getenv('CODE_KEY')\n",
         {"config:env:CODE_KEY"}},
        {"python", "# os.getenv('HASH_COMMENT')\nx = os.getenv('REAL')  # os.getenv('TRAILING')", {"config:env:REAL"}},
        {"python", "class C:\n    x = 1\n    \"Attribute doc: os.environ['ATTR_DOC']\"\n", {}},
        // Literals that are no statement of their own, and f-strings, stay.
        {"python", "HELP = \"\"\"Set os.environ['IN_TEXT'].\"\"\"", {"config:env:IN_TEXT"}},
        {"python", "parser.add(\n    \"os.environ['ARGUMENT']\"\n)", {"config:env:ARGUMENT"}},
        {"python", "def f():\n    f\"\"\"{os.environ['IN_FSTRING']}\"\"\"\n", {"config:env:IN_FSTRING"}},
        {"python", "def f():\n    rf'{os.environ[\"RF_STRING\"]}'\n    return\"os.getenv('GLUED')\"\n",
         {"config:env:RF_STRING", "config:env:GLUED"}},
        {"python", "def f():\n    r'''os.getenv('RAW_DOC')'''\n    x = 1\n    b'os.getenv(\"BYTES_DOC\")'\n", {}},
        // A literal on the line after another may go on with it inside brackets.
        {"python", "x = ('os.getenv(\"FIRST\")'\n     'os.getenv(\"JOINED\")')\n",
         {"config:env:FIRST", "config:env:JOINED"}},
        {"python", "\"\"\"Module doc: os.getenv('MODULE_DOC')\"\"\".strip()", {"config:env:MODULE_DOC"}},
        {"typescript", "// process.env.COMMENTED\nconst u = process.env.API_URL; /* process.env.BLOCK */",
         {"config:env:API_URL"}},
        {"typescript", "const u = `${process.env.IN_TEMPLATE}/api`;", {"config:env:IN_TEMPLATE"}},
        {"go", "// os.Getenv(\"COMMENTED\")\nport := os.Getenv(\"PORT\")", {"config:env:PORT"}},
        {"php", "# getenv('HASH')\n// $_ENV['SLASH']\n/* $_SERVER['BLOCK'] */ $k = getenv('REAL');",
         {"config:env:REAL"}},
        {"elixir", "@moduledoc \"\"\"\nSystem.getenv(\"DOC\")\n\"\"\"\nkey = System.getenv(\"CODE\")\n",
         {"config:env:CODE"}},
        {"rust", "/// let v = std::env::var(\"DOC\");\nlet v = std::env::var(\"CODE\");", {"config:env:CODE"}},
        // An unterminated block comment runs to the end of the text.
        {"typescript", "process.env.BEFORE /* process.env.INSIDE", {"config:env:BEFORE"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(extract_env_reads(c.text, c.language, module_id, repo)), c.keys)
            << c.language << ": " << c.text;
    }
}

// Unclosed literals, comments and docstrings, and many reads: each text is
// read in one pass whatever its shape.
TEST(ConfigKeys, HostileEnvReadsStayLinear) {
    std::string servers = "<?php\n";
    for (int i = 0; i < 200000; ++i) servers += "$_SERVER['";
    EXPECT_EQ(keys_of(extract_env_reads(servers, "php", module_id, repo)), Names{});
    std::string docstring = "x = os.environ['REAL']\ndef f():\n    \"\"\"";
    for (int i = 0; i < 100000; ++i) docstring += "os.environ['IN_DOC'] ";
    EXPECT_EQ(keys_of(extract_env_reads(docstring, "python", module_id, repo)),
              (Names{"config:env:REAL", "config:env:IN_DOC"}));  // an unclosed docstring is no literal
    std::string comment = "const a = process.env.REAL;\n/* ";
    for (int i = 0; i < 100000; ++i) comment += "process.env.HIDDEN ";
    EXPECT_EQ(keys_of(extract_env_reads(comment, "typescript", module_id, repo)), Names{"config:env:REAL"});
    std::string services = "services:";
    for (int i = 0; i < 100000; ++i) services += "\n\n#\n";
    EXPECT_EQ(keys_of(extract_yaml_env_keys(services + "environment:\n  key: 1\n", "stack.yml", module_id, repo)),
              Names{});
}

TEST(ConfigKeys, OneNodeAndEdgePerKey) {
    const ExtractorOutput output =
        extract_env_reads("os.environ.get('DATABASE_URL')\nos.getenv('DATABASE_URL')", "python", module_id, repo);
    const NodeId id = node_id("code", repo, node_kind::CONFIG_KEY, "config:env:DATABASE_URL");
    ASSERT_EQ(output.nodes.size(), 1u);
    EXPECT_EQ(output.nodes[0], (Node{id, repo, Confidence::Medium, {}}));
    EXPECT_EQ(output.nav.names.at(id), "DATABASE_URL");
    EXPECT_EQ(output.nav.parents.at(id), module_id);
    EXPECT_EQ(output.edges, (std::vector<Edge>{{module_id, id, edge_category::READS_CONFIG, Confidence::Medium}}));
}

TEST(ConfigKeys, LiteralsAfterPattern) {
    EXPECT_EQ(literals_after_pattern("f( 'a') f(\t\"b\") f(`c`) f(d) f('') f('e", "f("),
              (std::vector<std::string_view>{"a", "b", "c", ""}));
    EXPECT_EQ(literals_after_pattern("f(\n'a')", "f("), std::vector<std::string_view>{});
}

TEST(ConfigKeys, ValidKeys) {
    for (const std::string_view key : {"A", "_x", "Api_Url9"}) EXPECT_TRUE(is_valid_config_key(key)) << key;
    for (const std::string_view key : {"", "2FA", "my-key", "a.b", "$X", "'X'", "A B"}) {
        EXPECT_FALSE(is_valid_config_key(key)) << key;
    }
}

TEST(ConfigKeys, DotenvLines) {
    const ExtractorOutput output =
        extract_dotenv_keys("export APP_MODE=dev\n# comment\nPORT = 8080\r\nnoequals\n\n=novalue\n", module_id, repo);
    EXPECT_EQ(keys_of(output), (Names{"config:env:APP_MODE", "config:env:PORT"}));
    for (const Edge& edge : output.edges) EXPECT_EQ(edge.category, edge_category::DEFINES_CONFIG);
    EXPECT_EQ(output.edges.size(), 2u);
}

TEST(ConfigKeys, DotenvMultiLineValuesStayOutOfTheGraph) {
    struct Case {
        std::string text;
        Names keys;
    };
    const Case cases[] = {
        // The inner lines of a quoted PEM value end in base64 padding.
        {"KEY=\"-----BEGIN KEY-----\ndGhpc2lzc2VjcmV0ZGF0YQ==\nTUlJ=\n-----END KEY-----\"\nAFTER=1",
         {"config:env:KEY", "config:env:AFTER"}},
        {"CERT='line one\nc2VjcmV0=\nend'\nNEXT=2", {"config:env:CERT", "config:env:NEXT"}},
        // The closing line is skipped as well, whatever follows the quote on it.
        {"JSON = `{\n\"a\": 1}` B=2\nC=3", {"config:env:JSON", "config:env:C"}},
        // Closed on its own line: nothing is skipped.
        {"A=\"one\"\nB=2", {"config:env:A", "config:env:B"}},
        // Never closed: nothing is skipped.
        {"A=\"open\nB=2\nC=3", {"config:env:A", "config:env:B", "config:env:C"}},
        // An escaped quote does not close the value.
        {"A=\"x\nY=\\\"\nZ=\"\nB=2", {"config:env:A", "config:env:B"}},
        // A quote later inside the value, not at its start, opens nothing.
        {"A=x\"\nB=2\"\nC=3", {"config:env:A", "config:env:B", "config:env:C"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(extract_dotenv_keys(c.text, module_id, repo)), c.keys) << c.text;
}

TEST(ConfigKeys, YamlEnvCases) {
    const YamlEnvCase cases[] = {
        {"spec:\n  containers:\n    - name: api\n      env:\n        - name: LOG_LEVEL\n          value: debug\n"
         "        - name: DB_PASS\n          valueFrom:\n            secretKeyRef:\n              name: db-secret\n"
         "              key: pass\n      image: x\n        - name: AFTER_CLOSE\n",
         {"config:env:LOG_LEVEL", "config:env:DB_PASS"}},
        {"env:\n- name: AT_HEADER_INDENT\nother: 1\n- name: CLOSED\n", {"config:env:AT_HEADER_INDENT"}},
        {"- env:\n  - name: \"QUOTED\"\n  - name: WITH_VALUE_REF\n    valueFrom:\n      name: objref\n",
         {"config:env:QUOTED", "config:env:WITH_VALUE_REF"}},
        {"services:\n  web:\n    environment:\n      - NODE_ENV=production\n      - DEBUG\n      MAPPED: 1\n"
         "    image: x\n",
         {"config:env:NODE_ENV", "config:env:DEBUG"}},
        {"web:\n  environment:\n    NODE_ENV: production\n\n    PORT: \"80\"\n    novalue\n  ports: []\n",
         {"config:env:NODE_ENV", "config:env:PORT"}},
        // Pass 1 keys come before pass 2 keys.
        {"environment:\n  - SECOND=1\nenv:\n  - name: FIRST\n", {"config:env:FIRST", "config:env:SECOND"}},
        {"", {}},
    };
    expect_yaml_env_keys(cases, "docker-compose.yml");
}

// A container's env list ends where the indentation returns to the
// container's keys, whether env comes first in the container item ("- env:",
// its other keys one column after the hyphen) or last; only the name: entries
// of the list are keys, never the container's or its volumes' names.
TEST(ConfigKeys, ContainerEnvListEndsAtTheContainersKeys) {
    const std::string env_items = "    - name: PUBLIC_KEY_PATH\n      value: /keys/publickey\n"
                                  "    - name: PORT\n      value: \"8080\"\n";
    const std::string mounts = "    volumeMounts:\n    - mountPath: /keys\n      name: keys\n"
                               "    - mountPath: /tmp\n      name: tmp\n";
    const std::string volumes = "  volumes:\n  - name: publickey\n    secret:\n      secretName: publickey\n"
                                "  - name: tmp\n    emptyDir: {}\n";
    const Names env_keys = {"config:env:PUBLIC_KEY_PATH", "config:env:PORT"};
    const YamlEnvCase cases[] = {
        // env first, then image, name, volumeMounts.
        {"spec:\n  containers:\n  - env:\n" + env_items + "    image: registry/front:1.0\n    name: front\n" + mounts +
             volumes,
         env_keys},
        // env last.
        {"spec:\n  containers:\n  - image: registry/front:1.0\n    name: front\n" + mounts + "    env:\n" + env_items +
             volumes,
         env_keys},
        // env first with its items indented past the key, then a second
        // container whose env comes last.
        {"containers:\n- env:\n    - name: A\n  name: front\n- name: sidecar\n  env:\n  - name: B\n  image: x\n",
         {"config:env:A", "config:env:B"}},
        // env last, then the next container item begins with its name.
        {"containers:\n  - name: front\n    env:\n    - name: A\n  - name: sidecar\n    image: x\n", {"config:env:A"}},
        // An item right of the container item's hyphen stays in the list
        // (here indented by tabs, one byte each).
        {"containers:\n\t- env:\n\t\t- name: TAB_A\n\t  image: x\n\t  name: front\n", {"config:env:TAB_A"}},
        // Items written as flow maps name their keys; the container's name stays out.
        {"containers:\n- env:\n  - {name: A, value: b}\n  name: front\n", {"config:env:A"}},
        {"containers:\n- env: [{name: A, value: b}]\n  name: front\n", {"config:env:A"}},
        // envFrom is no env list.
        {"containers:\n- envFrom:\n  - configMapRef:\n      name: cfg\n  env:\n  - name: A\n  name: front\n",
         {"config:env:A"}},
    };
    expect_yaml_env_keys(cases, "k8s/deployment.yaml");
}

// Only the name that belongs to an env entry itself is a key: the one on
// its hyphen line or at its own key column. The names of a valueFrom
// reference (the Secret, the ConfigMap) stand deeper, block or flow, and are
// other objects' names.
TEST(ConfigKeys, EnvEntryNameOnlyAtTheEntrysOwnColumn) {
    const YamlEnvCase cases[] = {
        // valueFrom references: the Secret's and the ConfigMap's names are no keys.
        {"env:\n  - name: DB_PASSWORD\n    valueFrom:\n      secretKeyRef:\n        name: dbsecret\n"
         "        key: password\n  - name: LOG_LEVEL\n    valueFrom: {configMapKeyRef: {name: appconfig, key: level}}\n",
         {"config:env:DB_PASSWORD", "config:env:LOG_LEVEL"}},
        {"env:\n- name: MODE\n  valueFrom:\n    configMapKeyRef:\n      key: mode\n      name: appconfig\n"
         "- name: POD\n  valueFrom:\n    fieldRef:\n      fieldPath: metadata.name\n"
         "- name: CPU\n  valueFrom:\n    resourceFieldRef:\n      containerName: api\n      resource: limits.cpu\n",
         {"config:env:MODE", "config:env:POD", "config:env:CPU"}},
        // Any deeper map or list of an entry, and a name written before the first entry.
        {"env:\n  name: BEFORE\n  - name: A\n    extra:\n      name: deeper\n    list:\n    - name: nested\n",
         {"config:env:A"}},
        // The entry's own name after another key, at the entry's column.
        {"env:\n  - value: x\n    name: SECOND_KEY\n  - valueFrom:\n      secretKeyRef:\n        name: ref\n"
         "    name: AFTER_REF\n",
         {"config:env:SECOND_KEY", "config:env:AFTER_REF"}},
        // A bare hyphen: the entry's keys start on the next line.
        {"env:\n  -\n    name: BARE\n    valueFrom:\n      secretKeyRef:\n        name: ref\n", {"config:env:BARE"}},
        // Tab-indented (one byte each, the hyphen's tab wider than the next line's) and CRLF.
        {"env:\n\t-\tname: TAB_A\n\t\tvalueFrom:\n\t\t\tsecretKeyRef:\n\t\t\t\tname: ref\n\t-\tvalue: x\n\t\tname: TAB_B\n",
         {"config:env:TAB_A", "config:env:TAB_B"}},
        {"env:\r\n  - name: CR_A\r\n    valueFrom:\r\n      secretKeyRef:\r\n        name: ref\r\n"
         "  - value: x\r\n    name: CR_B\r\n",
         {"config:env:CR_A", "config:env:CR_B"}},
        // env first and last in the container.
        {"containers:\n- env:\n  - name: FIRST\n    valueFrom:\n      secretKeyRef:\n        name: ref\n"
         "  image: x\n  name: front\n",
         {"config:env:FIRST"}},
        {"containers:\n- name: front\n  env:\n  - name: LAST\n    valueFrom:\n      secretKeyRef: {name: ref, key: k}\n"
         "- name: sidecar\n",
         {"config:env:LAST"}},
    };
    expect_yaml_env_keys(cases, "k8s/deployment.yaml");
}

// Comments are no content of an env list: a trailing comment is no part of
// the name, and a comment line, at any indentation, ends no list. Entries
// written as flow maps, or a whole list in flow style over several lines,
// are read as block entries are, and a flow map's deeper names (a
// valueFrom reference's) stay out.
TEST(ConfigKeys, EnvListCommentsAndFlowEntries) {
    const std::string deployment = "spec:\n  containers:\n  - name: api\n    image: api:1\n    env:\n";
    const YamlEnvCase cases[] = {
        // A trailing comment, beside a plain entry.
        {deployment + "    - name: B8   # trailing\n    - name: B9\n", {"config:env:B8", "config:env:B9"}},
        {deployment + "    - name: B8\n    - name: B9\n", {"config:env:B8", "config:env:B9"}},
        {deployment + "    - name: 'C1' # note\n      value: \"x # y\"  # z\n", {"config:env:C1"}},
        // A '#' opens a comment only first or after white space, and never inside quotes.
        {deployment + "    - name: \"A #B\"\n    - name: A #B\n", {"config:env:A"}},
        {deployment + "    - name: A#B\n    - name: \"A#B\"\n", {}},
        // A comment line inside the list, at the list's indentation or any other.
        {deployment + "    - name: A\n    # - name: OFF\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - name: A\n#   - name: OFF\n      # value: x\n    - name: B\n  # c\n    - name: C\n",
         {"config:env:A", "config:env:B", "config:env:C"}},
        {deployment + "    # the first entry\n    - name: A\n      # its value\n      value: x\n",
         {"config:env:A"}},
        {"containers:\n- env:  # vars\n  - name: A\n  name: front\n", {"config:env:A"}},
        // Flow entries beside block ones.
        {deployment + "    - {name: A, value: \"1\"}\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - name: A\n      value: \"1\"\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - {\"name\": \"A\", 'value': '1'}\n    - { value: x,\n        name: B }\n    - name: C\n",
         {"config:env:A", "config:env:B", "config:env:C"}},
        {"containers:\n- name: api\n  env: [{name: A, value: \"1\"}, {name: B,  # b\n    value: \"2\"},\n"
         "    {value: \"3\", name: C}]\n  image: x\n- name: sidecar\n",
         {"config:env:A", "config:env:B", "config:env:C"}},
        {"containers:\n- name: api\n  env:\n    [{name: A}, {name: B}]\n  image: x\n", {"config:env:A", "config:env:B"}},
        {"spec:\n    env: [{name: A},\n    {name: B}]\n    image: x\n", {"config:env:A", "config:env:B"}},
        {"containers:\n- env: []\n  name: front\n", {}},
        // A flow map's valueFrom names no key, on one line or several.
        {deployment + "    - {name: A, valueFrom: {secretKeyRef: {name: s, key: k}}}\n",
         {"config:env:A"}},
        {"env: [{name: A, valueFrom: {secretKeyRef: {name: s, key: k}}}, {name: B}]\n",
         {"config:env:A", "config:env:B"}},
        {deployment + "    - name: A\n      valueFrom: {secretKeyRef: {\n        name: s,\n        key: k}}\n"
                      "    - name: B\n",
         {"config:env:A", "config:env:B"}},
        // The names of flow maps deeper in an entry are no keys.
        {deployment + "    - name: A\n      list:\n      - {name: nested}\n", {"config:env:A"}},
        // Unclosed: the flow map ends where a line returns to its block's indentation.
        {deployment + "    - {name: A, value: \"1\"\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - {name: \"A\n    - name: B\n", {"config:env:B"}},
        {deployment + "    - {name: A,\n      value: \"x\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {"containers:\n- env: [{name: A},\n  {name: B}\n  image: x\n- name: sidecar\n  env:\n  - name: C\n",
         {"config:env:A", "config:env:B", "config:env:C"}},
    };
    expect_yaml_env_keys(cases, "k8s/deployment.yaml");
}

// An anchor is a node's property, not its content: an env entry, an env
// list or a Compose environment section that carries one is read as the
// same node without it. An alias repeats a node read at its anchor.
TEST(ConfigKeys, AnchoredEnvEntriesAndSections) {
    const std::string deployment = "spec:\n  containers:\n  - name: api\n    image: api:1\n    env:\n";
    const YamlEnvCase cases[] = {
        {deployment + "    - &e {name: A, value: \"1\"}\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - {name: A, value: \"1\"}\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - &e name: A\n      value: \"1\"\n    - name: B\n", {"config:env:A", "config:env:B"}},
        {deployment + "    - &e\n      name: A\n      valueFrom:\n        secretKeyRef:\n          name: ref\n"
                      "    - name: B\n",
         {"config:env:A", "config:env:B"}},
        {deployment + "    - *e\n    - name: B\n", {"config:env:B"}},
        {"containers:\n- name: api\n  env: &common\n  - name: A\n  image: x\n- name: sidecar\n  env: *common\n",
         {"config:env:A"}},
        {"containers:\n- name: api\n  env: &common [{name: A}, {name: B}]\n  image: x\n",
         {"config:env:A", "config:env:B"}},
        {"services:\n  web:\n    environment: &env\n      NODE_ENV: production\n  worker:\n    environment: *env\n",
         {"config:env:NODE_ENV"}},
        {"services:\n  web:\n    environment:\n      NODE_ENV: production\n", {"config:env:NODE_ENV"}},
    };
    expect_yaml_env_keys(cases, "docker-compose.yml");
}

// Env entries, Compose services headers and environment sections read as
// YAML ends them: an entry's anchor and quotes are no part of its text, a
// comment ends a plain entry, and a header's comment or anchor leaves it a
// header. Each YAML shape stands beside its plain form.
TEST(ConfigKeys, YamlEnvValuesAsYamlEndsThem) {
    struct Case {
        std::string path;
        std::string text;
        Names keys;
    };
    const std::string deployment = "spec:\n  containers:\n  - name: api\n    image: api:1\n    env:\n";
    const std::string compose = "services:\n  web:\n    environment:\n";
    const Names two = {"config:env:A", "config:env:B"};
    const Case cases[] = {
        // Kubernetes env entries.
        {"k8s/app.yaml", deployment + "    - name: &n A\n    - name: B\n", two},
        {"k8s/app.yaml", deployment + "    - name: A\n    - name: B\n", two},
        {"k8s/app.yaml", deployment + "    - name: !!str A\n    - name: 'B' # b\n", two},
        {"k8s/app.yaml", deployment + "    - name: *n\n    - name: B\n", {"config:env:B"}},
        // A quote left open names no key.
        {"k8s/app.yaml", deployment + "    - name: \"A\n    - name: B\n", {"config:env:B"}},
        // Compose environment lists.
        {"docker-compose.yml", compose + "      - &e A=1\n      - B=2\n", two},
        {"docker-compose.yml", compose + "      - A=1\n      - B=2\n", two},
        {"docker-compose.yml", compose + "      - \"A=1\"\n      - 'B=x # y'\n", two},
        {"docker-compose.yml", compose + "      - \"A=grafana-piechart-panel,grafana-clock-panel\"\n      - B\n", two},
        {"docker-compose.yml", compose + "      - A # debug\n      - B=2 # two\n", two},
        {"docker-compose.yml", compose + "      - A=x#y\n      - B=http://h/#x\n", two},
        {"docker-compose.yml", compose + "      - *e\n      - B=2\n", {"config:env:B"}},
        // A comment line, at any indentation, ends no section.
        {"docker-compose.yml", compose + "# off\n      - A=1\n    # off\n      - B=2\n", two},
        {"docker-compose.yml", compose + "      A: 1\n  # off\n      B: 2\n", two},
        {"docker-compose.yml", compose + "      A: 1\n      B: 2\n", two},
        // The section's header with a comment or an anchor.
        {"docker-compose.yml", "services:\n  web:\n    environment: # vars\n      - A=1\n      - B=2\n", two},
        {"docker-compose.yml", "services:\n  web:\n    environment: &env # vars\n      A: 1\n      B: 2\n", two},
        {"docker-compose.yml", "services:\n  web:\n    environment: A=1\n      - B=2\n", {}},
        // A services map with a comment or an anchor marks a Compose file
        // whatever its name: its lower-case keys are read.
        {"deploy/stack.yml", "services: # the app\n  web:\n    environment:\n      - a=1\n      - B=2\n",
         {"config:env:a", "config:env:B"}},
        {"deploy/stack.yml", "services: &s\n  web:\n    environment:\n      - a=1\n      - B=2\n",
         {"config:env:a", "config:env:B"}},
        {"deploy/stack.yml", "services:\n  web:\n    environment:\n      - a=1\n      - B=2\n",
         {"config:env:a", "config:env:B"}},
        {"deploy/stack.yml", "services: web\n  web:\n    environment:\n      - a=1\n      - B=2\n", {"config:env:B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(extract_yaml_env_keys(c.text, c.path, module_id, repo)), c.keys)
            << c.path << ": " << c.text;
    }
}

// Compose's "environment:" sections are read whole in Compose files, found
// by their name or by a top-level "services:" map. Elsewhere the word may be
// a CI job's deployment target or a build matrix: only the keys written as
// variables are read there. Container "env:" lists are read in every YAML
// file.
TEST(ConfigKeys, YamlEnvironmentSectionsWholeOnlyInComposeFiles) {
    struct Case {
        std::string path;
        std::string text;
        Names keys;
    };
    const std::string workflow =
        "jobs:\n  publish:\n    runs-on: ubuntu-latest\n    environment:\n      name: pypi\n"
        "      url: https://pypi.org/p/x\n";
    const std::string compose_map = "web:\n  environment:\n    http_proxy: http://p\n    DATABASE_URL: postgres://db\n";
    const Names both = {"config:env:http_proxy", "config:env:DATABASE_URL"};
    const Names variables_only = {"config:env:DATABASE_URL"};
    const Case cases[] = {
        {".github/workflows/release.yml", workflow, {}},
        {"appveyor.yml", "environment:\n  matrix:\n    - PYTHON: \"C:\\\\Python38\"\n", {}},
        {"appveyor.yml", "environment:\n  GOPATH: c:\\gopath\n  matrix:\n  - target: x86\n", {"config:env:GOPATH"}},
        {".circleci/config.yml", "jobs:\n  stable:\n    docker:\n    - image: rust\n    environment:\n"
                                 "      RUSTFLAGS: -D warnings\n    working_directory: ~/build\n",
         {"config:env:RUSTFLAGS"}},
        {".gitlab-ci.yml", "services:\n  - postgres:12\ndeploy:\n  environment:\n    name: production\n", {}},
        {"composer.yml", compose_map, variables_only},
        {"docker-compose.yml", compose_map, both},
        {"deploy/docker-compose.prod.yaml", compose_map, both},
        {"compose.yaml", compose_map, both},
        {"ops/compose-dev.yml", compose_map, both},
        {"ops\\Docker-Compose.YML", compose_map, both},
        // Any name, with Compose's services map at the top.
        {"deploy/stack.yml", "# stack\nservices:\n\n  web:\n    environment:\n      - node_env=production\n",
         {"config:env:node_env"}},
        {"deploy/stack.yml", "version: '3'\nservices:\n  web:\n    environment:\n      node_env: production\n",
         {"config:env:node_env"}},
        {"deploy/stack.yml", "  services:\n    web:\n      environment:\n        node_env: production\n", {}},
        {"deploy/stack.yml", "services: []\nenvironment:\n  key: 1\n", {}},
        {"deploy/stack.yml", "services:", {}},
        {".github/workflows/ci.yml", "jobs:\n  t:\n    container:\n      env:\n        - name: from_list\n",
         {"config:env:from_list"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(extract_yaml_env_keys(c.text, c.path, module_id, repo)), c.keys)
            << c.path << ": " << c.text;
    }
}

TEST(ConfigKeys, DockerfileEnvCases) {
    struct Case {
        std::string text;
        Names keys;
    };
    const Case cases[] = {
        {"ENV A=1 B='two words' C=3", {"config:env:A", "config:env:B", "config:env:C"}},
        {"ENV PATH /usr/bin", {"config:env:PATH"}},
        {"  env lower=1 # comment", {"config:env:lower"}},
        {"ENV A B=2", {"config:env:A"}},
        {"ENV Q=\"a \\\" b\" R=1", {"config:env:Q", "config:env:R"}},
        {"ENV U='unterminated V=1", {"config:env:U"}},
        {"ENVX=1\n# ENV HIDDEN=1\nRUN ENV=1", {}},
        // Words split on Unicode White_Space, a no-break space included.
        {"ENV\tTAB=1", {"config:env:TAB"}},
        {"ENV KEY\u00a0value", {"config:env:KEY"}},
        {"ENV\u00a0NBSP=1 OTHER=2", {"config:env:NBSP", "config:env:OTHER"}},
        {"ENV A=1\u2003B=2", {"config:env:A", "config:env:B"}},
        // A here-document's lines are a script's or a file's text, not
        // instructions; an ENV after it is one.
        {"RUN <<EOF\nenv DEBUG=1 python app.py\nEOF\nENV MODE=prod", {"config:env:MODE"}},
        {"COPY <<EOF /app/.env\nENV_FILE=1\nENV SECRET=x\nEOF\n", {}},
        {"RUN env DEBUG=1 python app.py\nENV MODE=prod", {"config:env:MODE"}},
        // An instruction continued over several lines is one, ENV or not.
        {"ENV A=1 \\\n    B=2", {"config:env:A", "config:env:B"}},
        // A '#' inside an instruction is its text; only a line that starts
        // with one is a comment, within a continuation too.
        {"ENV URL=http://h/#x B=2", {"config:env:URL", "config:env:B"}},
        {"ENV URL=http://h/x B=2", {"config:env:URL", "config:env:B"}},
        {"ENV COLOR=#fff B=2", {"config:env:COLOR", "config:env:B"}},
        {"ENV URL http://h/#x B=2", {"config:env:URL"}},
        {"ENV A=1 \\\n# B=2\n    C=3", {"config:env:A", "config:env:C"}},
        {"  # ENV HIDDEN=1\nENV A=1", {"config:env:A"}},
        {"RUN apt-get update && \\\n    env DEBIAN_FRONTEND=noninteractive apt-get install -y curl", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(extract_dockerfile_env_keys(c.text, module_id, repo)), c.keys) << c.text;
    }
}

TEST(ConfigKeys, GenerateRootDotenv) {
    testing_support::TempRepo dir;
    dir.write(".env", "export APP_MODE=dev\n# comment\nPORT = 8080\nnoequals\n");
    dir.write("app/.env.local", "TLS_KEY=\"-----BEGIN KEY-----\ndGhpc2lzc2VjcmV0ZGF0YQ==\n-----END KEY-----\"\n");
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    std::vector<std::string> config_keys;
    std::vector<NodeId> key_ids;
    NodeId dotenv_module = 0;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) {
            const std::string& qname = graph.nav.qnames.at(node.id);
            const std::string& name = graph.nav.names.at(node.id);
            for (const std::string_view value : {"dev", "8080", "dGhpc2lzc2VjcmV0ZGF0YQ", "BEGIN"}) {
                EXPECT_EQ(qname.find(value), std::string::npos) << qname;
                EXPECT_EQ(name.find(value), std::string::npos) << name;
            }
            const NodeKind kind = graph.nav.kinds.at(node.id);
            if (kind == node_kind::CONFIG_KEY) {
                config_keys.push_back(qname);
                key_ids.push_back(node.id);
            }
            if (kind == node_kind::MODULE && name == ".env") dotenv_module = node.id;
        }
        for (const Edge& edge : graph.edges) {
            if (edge.category != edge_category::DEFINES_CONFIG) continue;
            if (graph.nav.names.at(edge.to) == "TLS_KEY") continue;
            EXPECT_EQ(edge.from, dotenv_module);
        }
    }
    std::sort(config_keys.begin(), config_keys.end());
    EXPECT_EQ(config_keys, (Names{"config:env:APP_MODE", "config:env:PORT", "config:env:TLS_KEY"}));
    EXPECT_NE(dotenv_module, 0u);
}

}  // namespace
}  // namespace tarnwick
