"""The Terraform parser seen from Python: a root module that uses a local
child module, built with generate."""

import json

import tarnwick_py as t

from repo_files import build_graph, write_files

CATEGORIES = {name: number for number, name in t.category_names()}
CELL_TYPES = {name: number for number, name in t.cell_type_names()}

FILES = {
    "infra/main.tf": (
        'module "network" {\n'
        '  source = "./modules/network"\n'
        '  cidr   = var.cidr\n'
        "}\n\n"
        'variable "cidr" {}\n\n'
        'resource "aws_instance" "web" {\n'
        "  subnet_id  = module.network.subnet_id\n"
        "  role       = aws_iam_role.app.arn\n"
        "  depends_on = [aws_iam_role.app]\n"
        "}\n\n"
        'resource "aws_iam_role" "app" {}\n\n'
        'output "ip" { value = aws_instance.web.public_ip }\n'
    ),
    "infra/modules/network/main.tf": (
        'resource "aws_vpc" "main" {\n'
        "  cidr_block = var.cidr\n"
        "}\n"
        'resource "aws_subnet" "a" {\n'
        "  vpc_id = aws_vpc.main.id\n"
        "}\n"
        'output "subnet_id" { value = aws_subnet.a.id }\n'
    ),
}


def test_generate_terraform_modules(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, FILES)
    ids, edges = build_graph(tmp_path)

    root = ids[("MODULE", "infra::main")]
    network = ids[("PACKAGE", "infra::main::network")]
    web = ids[("INFRA_RESOURCE", "infra::main::aws_instance.web")]
    role = ids[("INFRA_RESOURCE", "infra::main::aws_iam_role.app")]
    assert (root, network, CATEGORIES["CONTAINS"]) in edges
    assert (root, web, CATEGORIES["DEFINES"]) in edges
    assert ("FUNCTION", "infra::main::var.cidr") in ids
    assert ("FUNCTION", "infra::main::output.ip") in ids
    assert (web, role, CATEGORIES["DEPENDS_ON"]) in edges
    assert (web, role, CATEGORIES["INFRA_REFERENCES"]) in edges

    child = "infra::modules::network::main"
    vpc = ids[("INFRA_RESOURCE", child + "::aws_vpc.main")]
    subnet = ids[("INFRA_RESOURCE", child + "::aws_subnet.a")]
    assert (subnet, vpc, CATEGORIES["INFRA_REFERENCES"]) in edges
    assert ("FUNCTION", child + "::output.subnet_id") in ids
    # References stay inside their file.
    assert not any(e[0] == web and e[1] in (vpc, subnet) for e in edges)

    graph = t.generate(str(tmp_path), False)
    cells = dict(graph.node_cells(web))
    assert cells[CELL_TYPES["POSITION"]] == "infra/main.tf:8-12"
    assert cells[CELL_TYPES["CODE"]].startswith('resource "aws_instance" "web" {')


def test_terraform_nodes_have_their_place(tmp_path, monkeypatch):
    # The POSITION cell of a Terraform node is the text "{path}:{first}-{last}":
    # every query reads it as the node's file and lines.
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, FILES)
    graph = t.generate(str(tmp_path), False)
    records = {r["qname"]: r for r in json.loads(graph.nodes_json())}
    web = records["infra::main::aws_instance.web"]
    role = records["infra::main::aws_iam_role.app"]
    assert (web["path"], web["start_line"], web["end_line"]) == ("infra/main.tf", 8, 12)
    assert (role["path"], role["start_line"], role["end_line"]) == ("infra/main.tf", 14, 14)
    assert "[infra/main.tf:8-12]" in graph.prose([web["id"]])

    diff = ("--- a/infra/main.tf\n+++ b/infra/main.tf\n@@ -14,1 +14,1 @@\n"
            '-resource "aws_iam_role" "app" {}\n+resource "aws_iam_role" "app" { name = "x" }\n')
    assert graph.resolve_signal(diff) == [role["id"]]
    untouched = diff.replace("-14,1 +14,1", "-6,1 +6,1")
    assert role["id"] not in graph.resolve_signal(untouched)

    reached = json.loads(graph.blast_radius("infra::main::aws_instance.web", direction="forward"))
    assert role["id"] in [r["id"] for r in reached]
    for record in reached:
        assert (record["file"], record["kind"]) != (None, "UNKNOWN"), record
        if record["qname"].startswith("infra::main::"):
            assert record["file"] == "infra/main.tf", record
