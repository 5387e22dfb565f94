#include "extractors/graphql.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

using Names = std::vector<std::string>;
using Found = std::vector<std::pair<std::string, Confidence>>;

Found operations(std::string_view text) {
    const ExtractorOutput output = extract_graphql_operations(text, module_id, repo);
    EXPECT_TRUE(output.edges.empty());
    Found found;
    const Names qnames = output_qnames(output);
    for (std::size_t i = 0; i < output.nodes.size(); ++i) {
        EXPECT_EQ(output.nav.parents.at(output.nodes[i].id), module_id);
        EXPECT_EQ(output.nodes[i].id, node_id("code", repo, node_kind::GRAPHQL_OPERATION, qnames[i]));
        found.emplace_back(qnames[i], output.nodes[i].confidence);
    }
    return found;
}

Names resolvers(std::string_view text) {
    const ExtractorOutput output = extract_graphql_resolvers(text, module_id, repo);
    EXPECT_TRUE(output.edges.empty());
    for (const Node& node : output.nodes) {
        EXPECT_EQ(node.confidence, Confidence::Medium);
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
    }
    return output_qnames(output);
}

TEST(GraphqlExtractors, IdentifierRules) {
    // Unicode letters and digits count; other marks and invalid bytes stop.
    const std::pair<std::string, std::string> leading[] = {
        {"user(id: ID!)", "user"},   {"_a1 b", "_a1"},          {"\u00e9t\u00e9_x-y", "\u00e9t\u00e9_x"},
        {"\u0661\u0662x", "\u0661\u0662x"},  // Arabic-Indic digits are numeric
        {"a\u00bdb", "a\u00bdb"},            // vulgar fraction one half: No
        {"ab\xff" "c", "ab"},       {"$x", ""},                {"", ""},
    };
    for (const auto& [text, expected] : leading) EXPECT_EQ(leading_identifier(text), expected) << text;

    const std::pair<std::string, bool> identifiers[] = {
        {"user", true}, {"_x", true},  {"\u00c9l\u00e8ve", true}, {"\u0661x", false},  {"1a", false},
        {"a-b", false}, {"a b", false}, {"x\u0662", true},         {"\xff", false},
    };
    for (const auto& [text, expected] : identifiers) EXPECT_EQ(is_graphql_identifier(text), expected) << text;
}

TEST(GraphqlExtractors, OperationNameCases) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\n  query GetUser($id: ID!) {", "GetUser"},
        {"mutation CreateUser {", "CreateUser"},
        {"\u00a0subscription OnEvent{", "OnEvent"},
        {"query {", std::nullopt},
        {"{ user { id } }", std::nullopt},
        {"query\n  GetUser {", std::nullopt},
        {"query  GetUser {", std::nullopt},
        {"queryGetUser", std::nullopt},
        {"query ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = graphql_operation_name(text);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, expected) << text;
    }
}

TEST(GraphqlExtractors, OperationCases) {
    const std::string get_user = "const GET_USER = gql`\n  query GetUser($id: ID!) {\n    user(id: $id) { id }\n  }\n`;\n";
    const std::string list_users = "const LIST = gql`query ListUsers { users { id } }`;\n";
    constexpr Confidence medium = Confidence::Medium;
    constexpr Confidence strong = Confidence::Strong;
    struct Case {
        std::string text;
        Found found;
    };
    const Case cases[] = {
        // The call line names the document first, so the literal keeps Medium.
        {get_user + "const { data } = useQuery(GET_USER);\n", {{"graphql_op:GetUser", medium}}},
        {get_user, {{"graphql_op:GetUser", strong}}},
        // Both call lines name the first document; the second only as a literal.
        {get_user + list_users + "useQuery(GET_USER)\nuseQuery(LIST)\n",
         {{"graphql_op:GetUser", medium}, {"graphql_op:ListUsers", strong}}},
        // A call line gives an operation only in a file holding a document.
        {"const r = useQuery(QUERY);\n", {}},
        {"import { QUERY } from './q';\nconst r = useQuery(QUERY);\n", {}},
        {"const Q = 'query { me }';\nconst r = useQuery(Q);\n", {{"graphql_op:useQuery", medium}}},
        {"http.request(options, cb);\n", {}},
        {"import { request } from 'graphql-request';\n", {}},
        {"import { request } from 'graphql-request';\nrequest(url, `\n  mutation Pay { pay }`)\n",
         {{"graphql_op:graphql-request", medium}, {"graphql_op:request", medium}}},
        // One pattern per line, the first in table order.
        {"const A = gql(\"query { a }\");\nuseMutation(A); useQuery(B);\nclient.query({ query: Q })\n",
         {{"graphql_op:useQuery", medium}, {"graphql_op:client.query", medium}}},
        // An anonymous document gives no name: the calls fall back.
        {"const Q = gql`query { me { id } }`;\nuseLazyQuery(Q)\n", {{"graphql_op:useLazyQuery", medium}}},
        {"const Q = gql`query\n  Me { id }`;\n", {}},
        // A backtick opening anywhere wins over an earlier opening of another form.
        {"const A = graphql(\"query Early { x }\");\nconst B = gql(`query Late { y }`);\n"
         "const C = gql`mutation Tagged { z }`;\nuseMutation(B)\n",
         {{"graphql_op:Tagged", medium}}},
        {"const A = graphql(\"query Early { x }\");\nconst B = gql(`query Late { y }`);\nuseMutation(B)\n",
         {{"graphql_op:Late", medium}}},
        // The highest-priority form's first document decides, even when nameless.
        {"const A = gql(\"query { x }\");\nconst B = graphql(`query Named { y }`);\nuseQuery(A)\n",
         {{"graphql_op:useQuery", medium}}},
        // Only the tagged form is read by the literal pass.
        {"const B = gql(`query Late { y }`);\n", {}},
        {"gql`subscription A {}` gql`subscription A {}` gql`mutation B {}` gql`",
         {{"graphql_op:A", strong}, {"graphql_op:B", strong}}},
        {"", {}},
        // A call counts only as a whole name, on any line, the first included.
        {"useQuery(Q)\nconst Q = gql`query { me }`;\n", {{"graphql_op:useQuery", medium}}},
        {"const Q = 'query { me }';\nprefetchuseQuery(Q);\n", {}},
        {"const Q = 'query { me }';\nprefetchuseQuery(Q); x.useQuery(Q)\n", {{"graphql_op:useQuery", medium}}},
    };
    for (const Case& c : cases) EXPECT_EQ(operations(c.text), c.found) << c.text;
}

// A quoted text is a GraphQL document only with a selection set after its
// operation keyword, name, variables and directives.
TEST(GraphqlExtractors, DocumentNeedsASelectionSet) {
    constexpr Confidence medium = Confidence::Medium;
    struct Case {
        std::string text;
        Found found;
    };
    const std::string call = "\nrequest(app).get('/').expect(200);\n";
    const Case cases[] = {
        {"describe('when \"query parser\" is extended', function () {" + call, {}},
        {"const help = 'subscription plans';" + call, {}},
        {"const q = \"query (missing\";" + call, {}},
        {"const Q = \"query GetUser { user { id } }\";" + call, {{"graphql_op:request", medium}}},
        {"const Q = 'query {\\n  me { id }\\n}';" + call, {{"graphql_op:request", medium}}},
        {"const Q = `query GetUser($id: ID!) @cached(ttl: 5) @live {\n  user(id: $id) { id }\n}`;" + call,
         {{"graphql_op:request", medium}}},
        {"const M = \"mutation($input: In!){ pay(input: $input) }\";" + call, {{"graphql_op:request", medium}}},
        {"const Q = gql`query GetUser { user { id } }`;" + call, {{"graphql_op:GetUser", medium}}},
    };
    for (const Case& c : cases) EXPECT_EQ(operations(c.text), c.found) << c.text;
}

TEST(GraphqlExtractors, ResolverCases) {
    struct Case {
        std::string text;
        Names names;
    };
    const Case cases[] = {
        {"@Resolver(() => User)\nexport class UserResolver {\n  @Query(() => User)\n"
         "  async user(@Args() args: UserArgs) {\n    return null;\n  }\n}\n",
         {"graphql_resolver:Query", "graphql_resolver:Resolver", "graphql_resolver:user"}},
        {"type Query {\n  users: [User!]!\n  # comment\n  user(id: ID!): User\n}\n",
         {"graphql_resolver:Query", "graphql_resolver:users", "graphql_resolver:user"}},
        {"type Query{\n  users: [User!]!\n}\n", {}},
        // Inside a block: fields only, digits and quotes start none, "}" ends it.
        {"type Mutation {\n  \"\"\"doc\"\"\"\n  2bad: Int\n  createUser(input: In): User } x\n"
         "@Query(() => X) inside\n}\nafter: Int\n",
         {"graphql_resolver:Query", "graphql_resolver:Mutation", "graphql_resolver:createUser"}},
        // The window: the decorator line and three more; "@" and empty lines count.
        {"@Mutation()\n@UseGuards(AuthGuard)\n\ncreateUser(input: CreateUserInput) {}\n",
         {"graphql_resolver:Mutation", "graphql_resolver:createUser"}},
        {"@Mutation()\n@UseGuards(AuthGuard)\n\n\ncreateUser(input: CreateUserInput) {}\n",
         {"graphql_resolver:Mutation"}},
        {"@Query()\nconstructor(private readonly svc: UserService) {}\n", {"graphql_resolver:Query"}},
        {"@Query()\nconstructor(private readonly svc: UserService) {}\nfind() {}\n",
         {"graphql_resolver:Query", "graphql_resolver:find"}},
        {"@ResolveField()\ntotal: number\n", {"graphql_resolver:ResolveField", "graphql_resolver:number"}},
        {"@Query()\npublic async *items?(x) {}\n", {"graphql_resolver:Query", "graphql_resolver:items"}},
        {"@Subscription()\n(x) => y\nlist-all(x)\n@Query(() => Int)\n  static count() {}\n",
         {"graphql_resolver:Query", "graphql_resolver:Subscription", "graphql_resolver:count"}},
        // "@Resolver(" starts no look-ahead.
        {"@Resolver(Of)\nclass Foo(x) {}\n", {"graphql_resolver:Resolver"}},
        {"class Query(graphene.ObjectType):\n    hello = String()\n", {"graphql_resolver:ObjectType"}},
        {"@strawberry.type\nclass Q:\n@strawberry.mutation\ndef add(self) -> int:",
         {"graphql_resolver:strawberry.type", "graphql_resolver:strawberry.mutation"}},
        {"@Query(", {"graphql_resolver:Query"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolvers(c.text), c.names) << c.text;
}

// An "@Query" whose argument is a query string is a data-access annotation
// (Spring Data, Room), not a GraphQL resolver marker.
TEST(GraphqlExtractors, QueryStringAnnotationIsNoResolver) {
    struct Case {
        std::string text;
        Names names;
    };
    const Case cases[] = {
        {"interface Owners {\n  @Query(\"SELECT o FROM Owner o WHERE o.name = :name\")\n"
         "  List<Owner> byName(String name);\n}\n",
         {}},
        {"@Query(value = \"SELECT * FROM owners\", nativeQuery = true)\nList<Owner> all();\n", {}},
        {"@Query( 'SELECT * FROM user')\nfun users(): List<User>\n", {}},
        {"@Query(\"\"\"\n  SELECT 1\n\"\"\")\nfun one(): Int\n", {}},
        // The query string may stand on the lines after the annotation.
        {"public interface People extends Neo4jRepository<Person, Long> {\n  @Query(\n"
         "      value = \"MATCH (p:Person) WHERE p.name = $name RETURN p\"\n  )\n  List<Person> match(String name);\n}\n",
         {}},
        {"@Query(\n  \"SELECT * FROM owners\"\n)\nList<Owner> all();\n", {}},
        {"@Query(\n  () => [Owner]\n)\nasync owners() {}\n", {"graphql_resolver:Query", "graphql_resolver:owners"}},
        {"@Query(() => [Owner])\nasync owners() {}\n", {"graphql_resolver:Query", "graphql_resolver:owners"}},
        // A data-access @Query first does not hide a resolver's @Query after it.
        {"@Query(\"SELECT 1\")\nint one();\n@Query(returns => Int)\ncount() {}\n",
         {"graphql_resolver:Query", "graphql_resolver:count"}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolvers(c.text), c.names) << c.text;
}

}  // namespace
}  // namespace tarnwick
