/*
 * Checks service detection in two layers. First come the per-language candidate rules that pick
 * class names from raw text. Then comes extract_services, which looks those names up in a CodeNav
 * and emits one SERVICE node per qualified name with CONTAINS edges to its methods. Rule tests
 * compare candidate lists in the order found. Integration tests run parse_file on real snippets,
 * hand-built navs pin down deduplication and ordering, and a last test runs the full build over a
 * temporary repository.
 */
#include "extractors/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/build.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

// Fixed ids for the rule-level and hand-built nav tests; the full-build test uses the repo id of
// its temporary path instead.
constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

using Names = std::vector<std::string>;
// One rule-test row: a source text and the candidate names expected from it.
struct RuleCase {
    std::string text;
    Names candidates;  // in the order found
};

TEST(ServiceCandidates, GoRule) {
    const std::string three_methods =
        "type Store struct {}\n"
        "func (s *Store) Get() {}\n"
        "func (s Store) Put() {}\n"
        "func (s **Store) Drop() {}\n";
    // Struct or interface names like UserService, ApiServer and GrpcServer are taken from the
    // declaration alone, while a named int or an alias gives nothing. Other structs need three
    // methods, by pointer, value or double-pointer receiver, plus "func New<Name>(" text;
    // NewStoreX does not match.
    const RuleCase cases[] = {
        {"type UserService struct {\n}\ntype ApiServer interface{}", {"UserService", "ApiServer"}},
        {"\ttype GrpcServer   struct{}", {"GrpcServer"}},
        {"type UserService int\ntype Service = x", {}},
        {three_methods + "func NewStore() *Store {}", {"Store"}},
        {three_methods, {}},                                   // no constructor
        {three_methods + "x := func NewStore(", {"Store"}},    // the constructor text may stand anywhere
        {three_methods + "func NewStoreX() {}", {}},
        {"type Store struct {}\nfunc (s *Store) Get() {}\nfunc (s *Store) Put() {}\nfunc NewStore() {}", {}},
        // A plain function's last parameter type counts like a receiver.
        {"type Store struct{}\nfunc a(x Store) {}\nfunc b(y *Store) {}\nfunc c(s Store) {}\nfunc NewStore(){}",
         {"Store"}},
        {"type a struct{}\ntype b struct{}\n  func (x a) f()\nfunc ()\nfunc (", {}},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(go_service_candidates(c.text), c.candidates) << c.text;
}

TEST(ServiceCandidates, RustRule) {
    // A block with no async fn gives nothing, while one async fn beside plain ones is enough.
    // Cache<T> gives Cache, impl<T> gives nothing, and impl Store for Db gives Store.
    const RuleCase cases[] = {
        {"impl Cache {\n  pub async fn get() {}\n  pub async fn put() {}\n}", {"Cache"}},
        {"impl Cache {\n  pub fn get() {}\n  pub fn put() {}\n}", {}},
        {"impl Cache {\n  pub fn get() {}\n  pub fn put() {}\n  async fn load() {}\n}", {"Cache"}},
        {"    impl Cache<T> {\n pub async fn a() {} pub fn b() {} }", {"Cache"}},
        {"struct X; impl Cache { pub async fn a() {} pub async fn b() {} }", {}},  // mid-line
        {"impl<T> Cache<T> { pub async fn a() {} pub async fn b() {} }", {}},
        {"impl Store for Db { pub async fn a() {} pub async fn b() {} }", {"Store"}},
        // Every brace counts, and the next impl is looked for after the block.
        {"impl A { pub async fn a() {} pub async fn b() {}\n impl B { pub async fn c() {} pub async fn d() {} } }\n"
         "impl C { pub async fn e() {} pub async fn f() {} }",
         {"A", "C"}},
        // An unclosed block runs to the end of the text.
        {"impl Open {\n pub async fn a() {}\n pub fn b() {}", {"Open"}},
        {"impl Open", {}},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(rust_service_candidates(c.text), c.candidates) << c.text;
}

TEST(ServiceCandidates, JavaAndKotlinRule) {
    // Only a bare @Service or controller annotation counts: an argument list, an interface or the
    // abstract modifier gives nothing. Repeated public, final, open, data and sealed are passed
    // over, as are blank lines, comment lines and other annotations between the annotation and the
    // class.
    const RuleCase cases[] = {
        {"@Service\npublic final class Billing {}", {"Billing"}},
        {"@Service(\"billing\")\npublic class Billing {}", {}},
        {"@Service\n\n// note\n/* c */\n * doc\n@Transactional\npublic public class Billing {}", {"Billing"}},
        {"@RestController open class Api", {"Api"}},
        {"@RestController\ndata class Api(val x: Int)", {"Api"}},
        {"@Controller\nsealed class Api", {"Api"}},
        {"@Controller\nabstract public class Api", {}},
        // A longer annotation is examined too, its own line read from after
        // "@Controller": the rest of the name decides, and gives nothing.
        {"@ControllerAdvice\nclass Advice", {}},
        {"@ControllerAdvice class Advice", {}},
        {"@Service\ninterface Billing", {}},
        {"@Service\n/\nclass Billing", {}},   // a lone "/" is not a comment
        {"@Service", {}},
        // Annotation by annotation: every @Service first, then the controllers.
        {"@Controller\nclass A\n@Service\nclass B\n@Service\nclass B", {"B", "B", "A"}},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(java_service_candidates(c.text), c.candidates) << c.text;
}

TEST(ServiceCandidates, PythonRule) {
    // A class counts after a # @service marker line, or after a dataclass decorator when its body
    // holds a def or async def; fields alone give nothing. Decorators, blank lines and comments
    // may stand between the marker and the class.
    const RuleCase cases[] = {
        {"import x\n# @service\nclass Billing:\n    pass", {"Billing"}},
        {"import x\n  # @service: billing\n\n@decorate\n@other(1)\n\nclass Billing(Base):\n    pass", {"Billing"}},
        {"# @service\nclass First:\n    pass", {"First"}},
        {"import x\n# service\nclass Billing:\n    pass", {}},
        {"import x\n@dataclass\nclass Point:\n    x: int\n", {}},
        {"import x\n@dataclass(frozen=True)\nclass Point:\n    x: int\n\n    # c\n    def norm(self): ...", {"Point"}},
        {"import x\n@dataclasses.dataclass\nclass Point:\n    async def load(self): ...", {"Point"}},
        // The body ends at the first line indented no deeper than the class.
        {"import x\n@dataclass\nclass Point:\n    x: int\ndef free(): ...", {}},
        {"import x\nclass Plain:\n    def f(self): ...", {}},
        // A class line is one whose first word is "class ", on any line but
        // the first, however it is indented (Unicode white space included).
        {"# @service\r\n\t class Tabbed:\r\n    pass", {"Tabbed"}},
        {"# @service\n\u00a0class Spaced:\n    pass", {"Spaced"}},
        {"# @service\nx = 1; class Inline:\n    pass", {}},
        {"# @service\nsubclass Sub:\n    pass", {}},
        {"# @service\nclass A: pass; class B:\n    pass", {"A"}},
        {"# @service\nclass \n", {}},
        {"# @service\n#class Commented:\n# @service\nclass Second:\n", {"Second"}},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(python_service_candidates(c.text), c.candidates) << c.text;
}

TEST(ServiceCandidates, TypescriptRule) {
    // The @Injectable( argument is skipped by bracket matching, so nested brackets and a ")"
    // inside a string do not end it. Comments, other decorators and export, default or abstract
    // may then precede class, and $ is allowed in the name. An unclosed first @Injectable( gives
    // nothing, but a later one is still read.
    const RuleCase cases[] = {
        {"@Injectable({ providedIn: 'root', deps: [a(1)] })\nexport class AuthService {}", {"AuthService"}},
        {"@Injectable()\nexport const x = 1", {}},
        {"@Injectable() export default abstract class $Store {}", {"$Store"}},
        {"@Injectable(\n  { a: ')' }\n)\n// c\n@Other()\nexport class Multi {}", {"Multi"}},
        {"@Injectable(\nexport class Never {}", {}},  // no closing ")"
        {"@Injectable('x'\n@Injectable()\nclass Later {}", {"Later"}},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(typescript_service_candidates(c.text), c.candidates) << c.text;
}

TEST(ServiceCandidates, LanguagesAndOrder) {
    // service_candidates sorts and dedupes what the language's rule found: ZService, AService,
    // ZService becomes AService, ZService.
    EXPECT_EQ(service_candidates("type ZService struct{}\ntype AService struct{}\ntype ZService struct{}", "go"),
              (Names{"AService", "ZService"}));
    // The four front-end language names share the TypeScript rule.
    for (const std::string_view language : {"typescript", "react", "angular", "vue"}) {
        EXPECT_EQ(service_candidates("@Injectable()\nclass S {}", language), Names{"S"}) << language;
    }
    // These names, kotlin and the empty one included, have no rule here, so text matching the Java
    // and Go rules still gives nothing.
    for (const std::string_view language : {"csharp", "php", "ruby", "kotlin", ""}) {
        EXPECT_TRUE(service_candidates("@Service\nclass S {}\ntype XService struct{}", language).empty()) << language;
    }
}

// ---- Against the navs the parsers build --------------------------------------

FileParse parsed(std::string_view source, std::string_view path, std::string_view language) {
    // On a failed parse the test is marked failed and an empty FileParse is returned, so the
    // caller goes on with an empty nav.
    auto parse = parse_file(source, path, language, repo);
    EXPECT_TRUE(parse.ok()) << path;
    return parse.ok() ? std::move(parse).value() : FileParse{};
}

// The ids the nav holds for a kind and short name, ascending.
std::vector<NodeId> ids_named(const CodeNav& nav, NodeKind kind, std::string_view name) {
    std::vector<NodeId> ids;
    // Scans every named id, keeps those of the given kind, and sorts so callers can rely on ids[0]
    // and on comparisons.
    for (const auto& [id, short_name] : nav.names) {
        if (short_name == name && nav.kinds.at(id) == kind) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The one SERVICE node of the output must mirror the class `class_id`.
void expect_service_of(const ExtractorOutput& output, const CodeNav& nav, NodeId class_id, std::string_view name,
                       std::vector<NodeId> methods) {
    // There must be exactly one SERVICE node with Medium confidence and no cells, and its id must
    // be node_id of the class's qualified name under the SERVICE kind.
    ASSERT_EQ(output.nodes.size(), 1u);
    const Node& service = output.nodes[0];
    const std::string& qname = nav.qnames.at(class_id);
    EXPECT_EQ(service.id, node_id("code", repo, node_kind::SERVICE, qname));
    EXPECT_EQ(service.confidence, Confidence::Medium);
    EXPECT_TRUE(service.cells.empty());
    EXPECT_EQ(output.nav.qnames.at(service.id), qname);
    EXPECT_EQ(output.nav.names.at(service.id), name);
    EXPECT_EQ(output.nav.kinds.at(service.id), node_kind::SERVICE);
    // The service takes the class's parent, or has none when the class has none.
    const auto parent = nav.parents.find(class_id);
    if (parent == nav.parents.end()) {
        EXPECT_FALSE(output.nav.parents.contains(service.id));
    } else {
        EXPECT_EQ(output.nav.parents.at(service.id), parent->second);
    }
    std::vector<NodeId> linked;
    for (const Edge& edge : output.edges) {
        EXPECT_EQ(edge.from, service.id);
        EXPECT_EQ(edge.category, edge_category::CONTAINS);
        EXPECT_EQ(edge.confidence, Confidence::Medium);
        linked.push_back(edge.to);
    }
    // Edge targets and the expected methods are compared sorted, so edge order is not checked
    // here.
    std::sort(linked.begin(), linked.end());
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(linked, methods);
}

TEST(ExtractServices, GoStoreWithConstructor) {
    const std::string store =
        "package store\n\n"
        "type Store struct{}\n\n"
        "func (s *Store) Get() {}\n"
        "func (s Store) Put() {}\n"
        "func (s *Store) Drop() {}\n";
    const std::string text = store + "func NewStore() *Store { return &Store{} }\n";
    const FileParse parse = parsed(text, "store/store.go", "go");
    // The parser must register exactly one Store struct and one METHOD per receiver method,
    // whatever the receiver form.
    const auto structs = ids_named(parse.nav, node_kind::STRUCT, "Store");
    ASSERT_EQ(structs.size(), 1u);
    std::vector<NodeId> methods;
    for (const std::string_view name : {"Get", "Put", "Drop"}) {
        const auto ids = ids_named(parse.nav, node_kind::METHOD, name);
        ASSERT_EQ(ids.size(), 1u) << name;
        methods.push_back(ids[0]);
    }
    // All three methods, pointer and value receivers alike, are linked from the one service.
    expect_service_of(extract_services(text, "go", parse.nav, module_id, repo), parse.nav, structs[0], "Store",
                      methods);

    // Two methods, or no constructor: not a service.
    const std::string two = "package store\ntype Store struct{}\nfunc (s *Store) Get() {}\nfunc (s Store) Put() {}\n"
                            "func NewStore() *Store { return nil }\n";
    // Without a third method, or without NewStore, the same struct is not a service.
    const FileParse two_parse = parsed(two, "store/store.go", "go");
    EXPECT_TRUE(extract_services(two, "go", two_parse.nav, module_id, repo).nodes.empty());
    const FileParse no_ctor = parsed(store, "store/store.go", "go");
    EXPECT_TRUE(extract_services(store, "go", no_ctor.nav, module_id, repo).nodes.empty());
}

TEST(ExtractServices, OneRulePerLanguage) {
    struct Case {
        std::string path;
        std::string language;
        std::string text;
        NodeKind class_kind;
        std::string name;
        std::vector<std::string> methods;
    };
    // The Go UserService has one method, yet its name alone makes it a service; the other rows
    // come from the annotation, marker and decorator rules.
    const Case cases[] = {
        {"svc/user.go", "go", "package svc\ntype UserService struct{}\nfunc (u *UserService) Find() {}\n",
         node_kind::STRUCT, "UserService", {"Find"}},
        {"billing.py", "python", "import x\n\n# @service\nclass Billing:\n    def charge(self): pass\n",
         node_kind::CLASS, "Billing", {"charge"}},
        {"Billing.java", "java",
         "package a;\n@Service\npublic final class Billing {\n  public void charge() {}\n  void refund() {}\n}\n",
         node_kind::CLASS, "Billing", {"charge", "refund"}},
        {"auth.service.ts", "typescript",
         "@Injectable({ providedIn: 'root' })\nexport class AuthService {\n  login() {}\n}\n", node_kind::CLASS,
         "AuthService", {"login"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileParse parse = parsed(c.text, c.path, c.language);
        const auto classes = ids_named(parse.nav, c.class_kind, c.name);
        ASSERT_EQ(classes.size(), 1u);
        std::vector<NodeId> methods;
        // The expected edge targets are the class's nav children of kind METHOD or FUNCTION, and
        // their names are also checked against the row.
        for (const NodeId child : parse.nav.children.at(classes[0])) {
            const NodeKind kind = parse.nav.kinds.at(child);
            if (kind == node_kind::METHOD || kind == node_kind::FUNCTION) methods.push_back(child);
        }
        std::vector<std::string> method_names;
        for (const NodeId method : methods) method_names.push_back(parse.nav.names.at(method));
        std::sort(method_names.begin(), method_names.end());
        std::vector<std::string> expected = c.methods;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(method_names, expected);
        expect_service_of(extract_services(c.text, c.language, parse.nav, module_id, repo), parse.nav, classes[0],
                          c.name, methods);
    }
}

TEST(ExtractServices, LanguagesWithoutARuleGiveNothing) {
    const std::string text = "@Service\nclass Billing {}\n# @service\nclass Billing\n";
    // This nav does hold a Billing class, so an empty result comes from the lack of a rule, not
    // from a missing class.
    CodeNav nav = code_nav_new();
    add_node(nav, 1, "Billing", "m::Billing", node_kind::CLASS, std::nullopt);
    for (const std::string_view language : {"csharp", "php", "ruby"}) {
        const ExtractorOutput output = extract_services(text, language, nav, module_id, repo);
        EXPECT_TRUE(output.nodes.empty() && output.edges.empty() && output.nav.qnames.empty()) << language;
    }
}

TEST(ExtractServices, EveryClassOfTheNameInQualifiedNameOrder) {
    // A hand-made nav: two classes named Billing in different scopes, a struct
    // and a function of that name, and children of every kind.
    CodeNav nav = code_nav_new();
    add_node(nav, 10, "m", "m", node_kind::MODULE, std::nullopt);
    add_node(nav, 20, "Billing", "m::z::Billing", node_kind::CLASS, NodeId{10});
    add_node(nav, 30, "Billing", "m::a::Billing", node_kind::STRUCT, std::nullopt);
    add_node(nav, 40, "Billing", "m::Billing", node_kind::FUNCTION, NodeId{10});
    add_node(nav, 50, "NotBilling", "m::NotBilling", node_kind::CLASS, NodeId{10});
    add_node(nav, 21, "charge", "m::z::Billing::charge", node_kind::METHOD, NodeId{20});
    add_node(nav, 22, "limit", "m::z::Billing::limit", node_kind::ATTRIBUTE, NodeId{20});
    add_node(nav, 21, "charge", "m::z::Billing::charge", node_kind::METHOD, NodeId{20});  // registered twice
    add_node(nav, 31, "make", "m::a::Billing::make", node_kind::FUNCTION, NodeId{30});
    // Found by two annotations: still one node per class, one edge per method.
    const std::string text = "@Service\nclass Billing\n@Controller\nclass Billing\n";
    const ExtractorOutput output = extract_services(text, "java", nav, module_id, repo);
    // Nodes follow qualified-name order, not id order: m::a::Billing (struct 30) comes before
    // m::z::Billing (class 20).
    ASSERT_EQ(output.nodes.size(), 2u);
    const NodeId a = node_id("code", repo, node_kind::SERVICE, "m::a::Billing");
    const NodeId z = node_id("code", repo, node_kind::SERVICE, "m::z::Billing");
    EXPECT_EQ(output.nodes[0].id, a);
    EXPECT_EQ(output.nodes[1].id, z);
    // The struct has no parent, so its service has none; the class's service takes parent 10.
    EXPECT_FALSE(output.nav.parents.contains(a));
    EXPECT_EQ(output.nav.parents.at(z), 10u);
    // Only CLASS and STRUCT nodes named Billing give services, so function 40 and NotBilling 50
    // add none. The ATTRIBUTE child 22 gets no edge, the FUNCTION child 31 does, and the
    // twice-registered 21 gets one.
    EXPECT_EQ(output.edges, (std::vector<Edge>{{a, 31, edge_category::CONTAINS, Confidence::Medium},
                                               {z, 21, edge_category::CONTAINS, Confidence::Medium}}));
}

TEST(ExtractServices, SameQualifiedNameTieGoesToTheSmallerId) {
    CodeNav nav = code_nav_new();
    // Class 9 and struct 7 share the qualified name m::Api, so their services share one id and one
    // node.
    add_node(nav, 9, "Api", "m::Api", node_kind::CLASS, std::nullopt);
    add_node(nav, 7, "Api", "m::Api", node_kind::STRUCT, std::nullopt);
    add_node(nav, 8, "get", "m::Api::get", node_kind::METHOD, NodeId{9});
    add_node(nav, 6, "put", "m::Api::put", node_kind::METHOD, NodeId{7});
    const ExtractorOutput output = extract_services("@RestController\nclass Api", "java", nav, module_id, repo);
    ASSERT_EQ(output.nodes.size(), 1u);  // one qualified name, one SERVICE id
    const NodeId service = node_id("code", repo, node_kind::SERVICE, "m::Api");
    // Struct 7's method put (6) comes before class 9's get (8), and both methods hang from the one
    // service.
    EXPECT_EQ(output.edges, (std::vector<Edge>{{service, 6, edge_category::CONTAINS, Confidence::Medium},
                                               {service, 8, edge_category::CONTAINS, Confidence::Medium}}));
}

TEST(ExtractServices, GenerateSeesWhatTheParsersRegistered) {
    testing_support::TempRepo temp;
    temp.write("store/store.go",
               "package store\ntype Store struct{}\nfunc (s *Store) Get() {}\nfunc (s *Store) Put() {}\n"
               "func (s *Store) Drop() {}\nfunc NewStore() *Store { return nil }\n");
    temp.write("billing.py", "import os\n\n# @service\nclass Billing:\n    def charge(self): pass\n");
    // generate_full builds every file in the temporary repository; the loop then looks for SERVICE
    // nodes in the merged graphs.
    const auto built = generate_full(temp.root);
    ASSERT_TRUE(built.ok()) << built.error();
    // Node ids in the built graphs are keyed by the repo id of the temporary path.
    const RepoId repo_id = repo_id_for_path(temp.root);
    struct Expected {
        std::string class_name;
        std::size_t methods;
    };
    for (const Expected& expected : {Expected{"Store", 3}, Expected{"Billing", 1}}) {
        SCOPED_TRACE(expected.class_name);
        std::size_t services = 0;
        for (const RepoGraph& graph : built.value().merged.graphs) {
            for (const auto& [id, qname] : graph.nav.qnames) {
                const NodeKind kind = graph.nav.kinds.at(id);
                if (graph.nav.names.at(id) != expected.class_name || (kind != node_kind::CLASS && kind != node_kind::STRUCT))
                    continue;
                // The SERVICE id is derived from the class's qualified name. kinds.at throws if
                // the build registered no such node, which fails the test.
                const NodeId service = node_id("code", repo_id, node_kind::SERVICE, qname);
                ASSERT_EQ(graph.nav.kinds.at(service), node_kind::SERVICE);
                EXPECT_EQ(graph.nav.parents.at(service), graph.nav.parents.at(id));
                std::size_t contains = 0;
                for (const Edge& edge : graph.edges) {
                    // Counts CONTAINS edges out of the service: 3 for Store (Get, Put, Drop) and 1
                    // for Billing (charge).
                    contains += edge.from == service && edge.category == edge_category::CONTAINS ? 1 : 0;
                }
                EXPECT_EQ(contains, expected.methods);
                ++services;
            }
        }
        // Exactly one matching class across all merged graphs, so the service is neither missing
        // nor checked twice.
        EXPECT_EQ(services, 1u);
    }
}

}  // namespace
}  // namespace tarnwick
