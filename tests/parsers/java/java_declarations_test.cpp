// Java declarations: module, types nested to any depth, imports, constants,
// entity classes, repository types and the references left for the linker.
#include <gtest/gtest.h>

#include "java_test_support.h"

namespace tarnwick::java_test {
namespace {

// Given a path and a module path, the module node takes that module path. Each type is named as
// the module path plus "::" and its own name. The package clause itself adds no node.
TEST(JavaDeclarations, PackageMakesNoNodeAndTypesHangUnderTheModulePath) {
    const FileParse p = parse("package a.b;\nclass Foo {}\n", "src/a/b/Foo.java", "src::a::b::Foo");
    EXPECT_EQ(qnames_of_kind(p, node_kind::MODULE), Strings{"src::a::b::Foo"});
    EXPECT_EQ(qnames_of_kind(p, node_kind::CLASS), Strings{"src::a::b::Foo::Foo"});
    EXPECT_TRUE(qnames_of_kind(p, node_kind::PACKAGE).empty());
    EXPECT_EQ(edges_of(p, edge_category::DEFINES), Strings{"src::a::b::Foo -> src::a::b::Foo::Foo"});
    EXPECT_TRUE(edges_of(p, edge_category::CONTAINS).empty());
    EXPECT_EQ(p.nodes.size(), 2u);
}

TEST(JavaDeclarations, EmptyFileGivesOnlyTheModule) {
    // With only a source given, parse uses the file src/shop/Api.java and the module path
    // src::shop::Api. The position text and the qualified names in later tests show this.
    const FileParse p = parse("");
    ASSERT_EQ(p.nodes.size(), 1u);
    EXPECT_EQ(cell_text(p.nodes[0], cell_type::CODE), "");
    // Even with no text, the module gets a position cell whose start and end lines are both 0.
    EXPECT_EQ(cell_text(p.nodes[0], cell_type::POSITION),
              R"({"file":"src/shop/Api.java","start_line":0,"end_line":0})");
    // The module's short name is the last segment of its path, Api, with no file extension.
    EXPECT_EQ(p.nav.names.at(p.nodes[0].id), "Api");
    EXPECT_TRUE(p.edges.empty() && p.imports.empty() && p.calls.empty() && p.unresolved.empty());
}

TEST(JavaDeclarations, TypeKindsAndNesting) {
    const FileParse p = parse(
        "class Outer {\n"
        "  class Inner { interface Deep {} }\n"
        "  record Point(int x) {}\n"
        "  enum Color { RED; void paint() {} class InEnum {} }\n"
        "}\n"
        "interface Api {}\n"
        "@interface Marker {}\n");
    // Records count as CLASS nodes. Deep, an interface two levels down, shows that nesting depth
    // is not limited. The annotation type Marker appears in none of the three kind lists.
    EXPECT_EQ(qnames_of_kind(p, node_kind::CLASS),
              (Strings{"src::shop::Api::Outer", "src::shop::Api::Outer::Inner", "src::shop::Api::Outer::Point"}));
    EXPECT_EQ(qnames_of_kind(p, node_kind::INTERFACE),
              (Strings{"src::shop::Api::Outer::Inner::Deep", "src::shop::Api::Api"}));
    EXPECT_EQ(qnames_of_kind(p, node_kind::ENUM), Strings{"src::shop::Api::Outer::Color"});
    // An enum's members stand behind its constants and are not reached.
    EXPECT_TRUE(qnames_of_kind(p, node_kind::METHOD).empty());
    const NodeId inner = id_of(node_kind::CLASS, "src::shop::Api::Outer::Inner");
    EXPECT_EQ(p.nav.parents.at(inner), id_of(node_kind::CLASS, "src::shop::Api::Outer"));
    // Index 1 is the second DEFINES edge in source order: the edge from the module to Outer comes
    // first, then the edge from Outer to Inner.
    EXPECT_EQ(edges_of(p, edge_category::DEFINES)[1], "src::shop::Api::Outer -> src::shop::Api::Outer::Inner");
}

TEST(JavaDeclarations, Imports) {
    struct Case {
        std::string_view source;
        // An empty optional marks a statement that must give no import at all.
        std::optional<ImportTarget> target;
    };
    // Dotted names become "::" paths. A wildcard gives a ModuleImport of the whole path. A named
    // member, static or not, gives a SymbolImport of the path before its last segment. A
    // single-segment import such as "import Foo" gives nothing.
    const Case cases[] = {
        {"import java.util.List;", SymbolImport{"java::util", "List", std::nullopt, 0}},
        {"import java.util.*;", ModuleImport{"java::util", std::nullopt}},
        {"import static org.junit.Assert.*;", ModuleImport{"org::junit::Assert", std::nullopt}},
        {"import static java.util.Collections.sort;", SymbolImport{"java::util::Collections", "sort", std::nullopt, 0}},
        {"import Foo;", std::nullopt},
    };
    for (const Case& c : cases) {
        const FileParse p = parse(c.source);
        if (!c.target) {
            EXPECT_TRUE(p.imports.empty()) << c.source;
            continue;
        }
        ASSERT_EQ(p.imports.size(), 1u) << c.source;
        // Every import is recorded against the importing module's path.
        EXPECT_EQ(p.imports[0], (ImportStmt{"src::shop::Api", *c.target})) << c.source;
    }
}

TEST(JavaDeclarations, InheritanceReferences) {
    const FileParse p = parse(
        "class A extends Base<T> implements com.x.Api, Other {}\n"
        "interface B extends C {}\n");
    // Only the simple name is kept: the type argument is dropped from Base<T> and the package from
    // com.x.Api. This leaves Bare names for the linker.
    EXPECT_EQ(refs_of(p, edge_category::INHERITS_FROM), Strings{"src::shop::Api::A -> Bare(Base)"});
    EXPECT_EQ(refs_of(p, edge_category::IMPLEMENTS),
              (Strings{"src::shop::Api::A -> Bare(Api)", "src::shop::Api::A -> Bare(Other)"}));
    // Each unresolved reference records the module it came from, not the type that declared it.
    for (const UnresolvedRef& ref : p.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "src::shop::Api"));
}

TEST(JavaDeclarations, EntityClassesGiveADataEntityNamedByTheBareClassName) {
    const FileParse p = parse(
        "@Entity\n@Table(name = \"orders\")\nclass Order {}\n"
        "@Document(collection = \"x\") record Event(int id) {}\n"
        "@EntityListeners(X.class) class Audit {}\n");
    // Order (@Entity with @Table) and Event (@Document) give entities. Audit, whose only
    // annotation is @EntityListeners, gives none, because the match needs the whole annotation
    // name and not just its start.
    EXPECT_EQ(qnames_of_kind(p, node_kind::DATA_ENTITY), (Strings{"Order", "Event"}));
    const Node* order = find_node(p, node_kind::DATA_ENTITY, "Order");
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->cells.size(), 1u);
    EXPECT_EQ(cell_text(*order, cell_type::CODE), "Order");
    EXPECT_EQ(order->confidence, Confidence::Strong);
    // The entity hangs under its class. The DEFINES edges below go type by type: module to class,
    // then class to entity, before the next type.
    EXPECT_EQ(p.nav.parents.at(order->id), id_of(node_kind::CLASS, "src::shop::Api::Order"));
    EXPECT_EQ(edges_of(p, edge_category::DEFINES),
              (Strings{"src::shop::Api -> src::shop::Api::Order", "src::shop::Api::Order -> Order",
                       "src::shop::Api -> src::shop::Api::Event", "src::shop::Api::Event -> Event",
                       "src::shop::Api -> src::shop::Api::Audit"}));
}

TEST(JavaDeclarations, RepositoryTypesAccessTheirEntity) {
    const FileParse p = parse(
        "interface OrderRepository extends JpaRepository<Order, Long> {}\n"
        "interface Qualified extends org.springframework.data.repository.CrudRepository<com.shop.Order, Long> {}\n"
        "interface Mine extends MyBaseRepository<Order, Long> {}\n"
        "class Impl implements PagingAndSortingRepository<Item, Long>, JpaSpecificationExecutor<Item> {}\n");
    // The entity is left to the linker by name: another file declares it,
    // or nothing does.
    EXPECT_TRUE(edges_of(p, edge_category::ACCESSES_DATA).empty());
    // Each repository base gives a reference to its first type argument with the package stripped.
    // MyBaseRepository gives none. Impl's two bases both name Item, and the two references are
    // kept apart rather than merged.
    EXPECT_EQ(refs_of(p, edge_category::ACCESSES_DATA),
              (Strings{"src::shop::Api::OrderRepository -> Bare(Order)", "src::shop::Api::Qualified -> Bare(Order)",
                       "src::shop::Api::Impl -> Bare(Item)", "src::shop::Api::Impl -> Bare(Item)"}));
    // The target is named, not made: another file declares the entity.
    EXPECT_EQ(find_node(p, node_kind::DATA_ENTITY, "Order"), nullptr);
}

TEST(JavaDeclarations, StaticFinalFieldsGiveStateVariablesUnlessPlainAndUndocumented) {
    const FileParse p = parse(
        "class K {\n"
        "  static final int MAX = 10;\n"
        "  /** The ceiling. */\n"
        "  static final int DOCUMENTED = 10;\n"
        "  private static final Logger LOG = LoggerFactory.getLogger(K.class);\n"
        "  static final int A = 1, B = compute();\n"
        "  static final int NEG = -1;\n"
        "  static final String NAME = \"x\";\n"
        "  static final Object NOTHING;\n"
        "  static final int[] ARR = {1};\n"
        "  Runnable staticfinalHook = build();\n"
        "  private final int notStatic = compute();\n"
        "}\n");
    // MAX, A and NAME, which have plain literal values and no doc comment, get no node. DOCUMENTED
    // is kept for its doc comment. LOG and B are kept for their call initializers, NEG for a
    // negated literal, NOTHING for having no initializer, and ARR for its array initializer.
    EXPECT_EQ(qnames_of_kind(p, node_kind::STATE_VAR),
              (Strings{"src::shop::Api::K::DOCUMENTED", "src::shop::Api::K::LOG", "src::shop::Api::K::B",
                       "src::shop::Api::K::NEG", "src::shop::Api::K::NOTHING", "src::shop::Api::K::ARR",
                       "src::shop::Api::K::staticfinalHook"}));
    const Node* b = find_node(p, node_kind::STATE_VAR, "src::shop::Api::K::B");
    ASSERT_NE(b, nullptr);
    // All declarators of one field share the field's text and position.
    EXPECT_EQ(cell_text(*b, cell_type::CODE), "static final int A = 1, B = compute();");
    const Node* documented = find_node(p, node_kind::STATE_VAR, "src::shop::Api::K::DOCUMENTED");
    ASSERT_NE(documented, nullptr);
    EXPECT_EQ(cell_text(*documented, cell_type::DOC), "The ceiling.");
}

TEST(JavaDeclarations, InjectedFieldsAndStereotypedConstructors) {
    const FileParse p = parse(
        "class Plain {\n"
        "  @Autowired private OrderService orders;\n"
        "  @Autowired List<Handler> handlers;\n"
        "  @Inject String name;\n"
        "  @Inject com.x.Clock clock;\n"
        "  @Resource int count;\n"
        "  @AutowiredLater Thing notInjected;\n"
        "  Plain(OrderService s) {}\n"
        "}\n"
        "@Service\n"
        "class OrderController {\n"
        "  OrderController(OrderService s, int n, List<X> l, final com.x.Repo r, Long id) {}\n"
        "}\n");
    // References come from @Autowired and @Inject fields and from the constructor of the @Service
    // class. Generic types, primitives, String and Long give none, and a qualified type or a final
    // parameter keeps only its type's last segment. Plain's constructor, in a class with no
    // annotation, gives none.
    EXPECT_EQ(refs_of(p, edge_category::INJECTS),
              (Strings{"src::shop::Api::Plain -> Bare(OrderService)", "src::shop::Api::Plain -> Bare(Clock)",
                       "src::shop::Api::OrderController -> Bare(OrderService)",
                       "src::shop::Api::OrderController -> Bare(Repo)"}));
    // The constructor is a method named after its class.
    EXPECT_EQ(qnames_of_kind(p, node_kind::METHOD),
              (Strings{"src::shop::Api::Plain::Plain", "src::shop::Api::OrderController::OrderController"}));
}

TEST(JavaDeclarations, InjectedStaticFinalFieldGivesItsStateVariableFirst) {
    // One field gives both a STATE_VAR node, for its call initializer, and an INJECTS reference
    // from its class.
    const FileParse p = parse("class C { @Inject static final Clock CLOCK = Clock.systemUTC(); }\n");
    EXPECT_EQ(qnames_of_kind(p, node_kind::STATE_VAR), Strings{"src::shop::Api::C::CLOCK"});
    EXPECT_EQ(refs_of(p, edge_category::INJECTS), Strings{"src::shop::Api::C -> Bare(Clock)"});
}

TEST(JavaDeclarations, ContainsJavaAnnotation) {
    struct Case {
        std::string_view text;
        std::string_view annotation;
        bool found;
    };
    // After the name there must be a character that cannot continue an identifier, or the end of
    // the text, so "_" and digits block a match. Case matters. Any character may come before the
    // "@", as "x@Entity" shows.
    const Case cases[] = {
        {"@Entity", "@Entity", true},
        {"@Entity(name = \"x\") public", "@Entity", true},
        {"@EntityListeners(X.class)", "@Entity", false},
        {"@EntityListeners @Entity", "@Entity", true},
        {"@Entity_x", "@Entity", false},
        {"@Entity2", "@Entity", false},
        {"x@Entity", "@Entity", true},
        {"@entity", "@Entity", false},
        {"", "@Entity", false},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_java_annotation(c.text, c.annotation), c.found) << c.text;
}

TEST(JavaDeclarations, BrokenCodeKeepsWhatTheTreeShows) {
    // Bad's method has an unclosed parameter list. The tree still holds Good whole, so Good's
    // class and method come first in each list.
    const FileParse p = parse("class Good { void ok() {} }\nclass Bad { void broken( { }\n");
    EXPECT_EQ(qnames_of_kind(p, node_kind::CLASS).front(), "src::shop::Api::Good");
    EXPECT_EQ(qnames_of_kind(p, node_kind::METHOD).front(), "src::shop::Api::Good::ok");
}

}  // namespace
}  // namespace tarnwick::java_test
