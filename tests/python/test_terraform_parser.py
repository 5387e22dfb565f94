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
    assert cells[CELL_TYPES["POSITION"]] == '{"file":"infra/main.tf","start_line":7,"end_line":11}'
    assert cells[CELL_TYPES["CODE"]].startswith('resource "aws_instance" "web" {')


def test_terraform_nodes_have_their_place(tmp_path, monkeypatch):
    # Every query reads a Terraform node's POSITION as the node's file and lines.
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


def node_block(dense, qname):
    """The lines of one node's block in a dense text."""
    lines = dense.splitlines()
    start = lines.index(f"[{qname}]")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    return lines[start + 1:end]


def test_terraform_and_python_positions_read_alike(tmp_path, monkeypatch):
    # A resource on lines 1-3 and a function on lines 1-2: the same rows as
    # stored (node_cells, the dense texts, a query record's "line"), the same
    # lines for people (nodes_json, prose).
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "infra/main.tf": 'resource "aws_s3_bucket" "b" {\n  bucket = "b"\n}\n',
        "svc/app.py": "def handler(event):\n    return event\n",
    })
    graph = t.generate(str(tmp_path), False)
    records = {r["qname"]: r for r in json.loads(graph.nodes_json())}
    dense = graph.dense_text()
    dense_full = graph.dense_text_full()
    for qname, path, last_row in [
        ("infra::main::aws_s3_bucket.b", "infra/main.tf", 2),
        ("svc::app::handler", "svc/app.py", 1),
    ]:
        record = records[qname]
        node = record["id"]
        assert (record["path"], record["start_line"], record["end_line"]) == (path, 1, last_row + 1)
        cells = dict(graph.node_cells(node))
        assert json.loads(cells[CELL_TYPES["POSITION"]]) == {"file": path, "start_line": 0, "end_line": last_row}
        assert f"[{path}:1-{last_row + 1}]" in graph.prose([node])
        position = f":position   {path}:0-{last_row}"
        for text in (dense, dense_full, graph.dense_text_subset([node]), graph.dense_text_subset([node], True)):
            assert position in node_block(text, qname), text
        diff = f"--- a/{path}\n+++ b/{path}\n@@ -2,1 +2,1 @@\n-x\n+y\n"
        hits = json.loads(graph.resolve(diff, kind="diff"))
        assert [(h["id"], h["file"], h["line"]) for h in hits] == [(node, path, 0)]
