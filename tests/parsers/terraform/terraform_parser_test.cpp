/*
 * Tests the Terraform parser. Each test runs HCL source through parse_tf, which parses it as the
 * file infra/main.tf under the module infra::main. It then checks the nodes, cells, edges and
 * imports that come back. Labelled resource, data, variable, output and module blocks become nodes
 * named under the file's module. A module block also adds a CONTAINS edge and an import of its
 * source. References between resources declared in the file become Strong INFRA_REFERENCES and
 * DEPENDS_ON edges.
 */
#include "parsers/code/terraform/terraform_parser.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using namespace parse_test;

// Every test uses the same path and module, so every qualified name starts with infra::main and
// every position names infra/main.tf.
FileParse parse_tf(std::string_view source) {
    return parsed_or_empty(parse_terraform(SharedText(source), "infra/main.tf", "infra::main", kRepo));
}

// Returns nullopt when no node of that kind and name exists, so a missing node fails the
// comparison rather than being dereferenced. Otherwise it returns the POSITION cell's JSON text,
// whose lines count from zero.
std::optional<std::string> position_of(const FileParse& parse, NodeKind kind, std::string_view qname) {
    const Node* node = find_node(parse, kind, qname);
    if (node == nullptr) return std::nullopt;
    return cell_text(*node, cell_type::POSITION);
}

TEST(TerraformParser, BlocksBecomeNodesWithPositions) {
    const FileParse parse = parse_tf(
        "resource \"aws_s3_bucket\" \"logs\" {\n"
        "  bucket = \"logs\"\n"
        "  acl    = \"private\"\n"
        "}\n"
        "data \"aws_ami\" \"ubuntu\" {}\n"
        "variable \"region\" {}\n"
        "output \"url\" { value = 1 }\n"
        "module \"vpc\" {\n"
        "  cidr = \"10.0.0.0/16\"\n"
        "  source = \"./modules/vpc\"\n"
        "}\n"
        "variable plain {}\n");
    // The module node comes first, then the blocks in source order. Resource, data and module
    // blocks become INFRA_RESOURCE, STRUCT and PACKAGE; variable and output blocks both become
    // FUNCTION. A resource's name drops the resource keyword, a data block keeps its data. prefix,
    // a variable takes var., and the module block is named by its label alone. The unquoted label
    // of `variable plain` still counts as a label.
    EXPECT_EQ(nodes_of(parse), (Strings{
                                   "MODULE infra::main",
                                   "INFRA_RESOURCE infra::main::aws_s3_bucket.logs",
                                   "STRUCT infra::main::data.aws_ami.ubuntu",
                                   "FUNCTION infra::main::var.region",
                                   "FUNCTION infra::main::output.url",
                                   "PACKAGE infra::main::vpc",
                                   "FUNCTION infra::main::var.plain",
                               }));
    const NodeId bucket = id_of(node_kind::INFRA_RESOURCE, "infra::main::aws_s3_bucket.logs");
    EXPECT_EQ(parse.nav.names.at(bucket), "aws_s3_bucket.logs");
    EXPECT_EQ(parse.nav.names.at(id_of(node_kind::PACKAGE, "infra::main::vpc")), "vpc");
    EXPECT_EQ(position_of(parse, node_kind::INFRA_RESOURCE, "infra::main::aws_s3_bucket.logs"),
              R"({"file":"infra/main.tf","start_line":0,"end_line":3})");
    EXPECT_EQ(position_of(parse, node_kind::PACKAGE, "infra::main::vpc"),
              R"({"file":"infra/main.tf","start_line":7,"end_line":10})");
    EXPECT_EQ(position_of(parse, node_kind::MODULE, "infra::main"),
              R"({"file":"infra/main.tf","start_line":0,"end_line":12})");
    // Every node, the module included, carries exactly two cells: its code first, then a JSON
    // payload.
    for (const Node& node : parse.nodes) {
        ASSERT_EQ(node.cells.size(), 2u);
        EXPECT_EQ(node.cells[0].kind, cell_type::CODE);
        EXPECT_TRUE(std::holds_alternative<JsonPayload>(node.cells[1].payload));
    }
    const Node* resource = find_node(parse, node_kind::INFRA_RESOURCE, "infra::main::aws_s3_bucket.logs");
    // The CODE cell runs from the block keyword through the closing brace and leaves out the
    // trailing newline.
    EXPECT_EQ(cell_text(*resource, cell_type::CODE),
              "resource \"aws_s3_bucket\" \"logs\" {\n  bucket = \"logs\"\n  acl    = \"private\"\n}");
    // Only the module block is contained by the file module. The other five labelled blocks get
    // DEFINES edges instead, and the vpc block's source attribute is the one import.
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), (Strings{"infra::main -> infra::main::vpc"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES).size(), 5u);
    EXPECT_EQ(imports_of(parse), (Strings{"infra::main: Module(./modules/vpc)"}));
    EXPECT_TRUE(parse.calls.empty());
    EXPECT_TRUE(parse.unresolved.empty());
}

// Each source yields only the module node and no edges: a resource with one label, a module or
// data block with no name or an empty one, provider, locals and terraform blocks, and empty text.
TEST(TerraformParser, BlocksThatMakeNothing) {
    const char* cases[] = {
        "resource \"aws_instance\" {}\n",
        "module {}\n",
        "data \"aws_ami\" \"\" {}\n",
        "provider \"aws\" { region = \"eu-west-1\" }\n",
        "locals { a = 1 }\n",
        "terraform { required_version = \">= 1.0\" }\n",
        "",
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        const FileParse parse = parse_tf(source);
        EXPECT_EQ(nodes_of(parse), (Strings{"MODULE infra::main"}));
        EXPECT_TRUE(parse.edges.empty());
    }
}

TEST(TerraformParser, ReferenceEdges) {
    const FileParse parse = parse_tf(R"(resource "aws_instance" "web" {
  subnet     = aws_subnet.main.id
  role       = aws_iam_role.app.arn
  again      = "${aws_iam_role.app.name}-x"
  list       = [for s in aws_subnet.main.ids : upper(s)]
  self_name  = aws_instance.web.id
  elsewhere  = aws_vpc.other.id
  others     = [var.name, local.x, module.m.id, data.aws_ami.a.id]
  depends_on = [aws_iam_role.app]
  lifecycle {
    ignore_changes = [aws_s3_bucket.hidden.id]
  }
}
resource "aws_subnet" "main" {}
resource "aws_iam_role" "app" {}
resource "aws_s3_bucket" "hidden" {}
)");
    // Only references to resources defined in this file become edges, each target once, in the
    // order first met. aws_subnet.main is used twice, inside a for expression and directly. The
    // self reference, the undefined aws_vpc.other and the var., local., module. and data.
    // references give nothing. aws_s3_bucket.hidden, named only inside lifecycle, also gets no
    // edge. The depends_on entry adds a DEPENDS_ON edge beside the reference edge to the same
    // role.
    EXPECT_EQ(edges_of(parse, edge_category::INFRA_REFERENCES),
              (Strings{"infra::main::aws_instance.web -> infra::main::aws_subnet.main",
                       "infra::main::aws_instance.web -> infra::main::aws_iam_role.app"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEPENDS_ON),
              (Strings{"infra::main::aws_instance.web -> infra::main::aws_iam_role.app"}));
    for (const Edge& edge : parse.edges) EXPECT_EQ(edge.confidence, Confidence::Strong);
}

// The first label may be a bare identifier, and a label past the second leaves the name unchanged.
TEST(TerraformParser, BlockLabels) {
    const FileParse parse = parse_tf("resource aws_s3_bucket \"b\" \"extra\" { x = 1 }\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::INFRA_RESOURCE), (Strings{"infra::main::aws_s3_bucket.b"}));
}

// Fifty thousand nested brackets around one reference must still yield its edge.
TEST(TerraformParser, DeepExpressionsAndLargeFiles) {
    std::string deep = "resource \"a\" \"b\" {\n  x = ";
    constexpr int depth = 50000;
    for (int i = 0; i < depth; ++i) deep += "[";
    deep += "aws_c.d.id";
    for (int i = 0; i < depth; ++i) deep += "]";
    deep += "\n}\nresource \"aws_c\" \"d\" {}\n";
    const FileParse parse = parse_tf(deep);
    EXPECT_EQ(edges_of(parse, edge_category::INFRA_REFERENCES), (Strings{"infra::main::a.b -> infra::main::aws_c.d"}));
}

}  // namespace
}  // namespace tarnwick
