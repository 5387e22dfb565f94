"""Small repositories for the end-to-end tests: write files under a root and
read back the graph that generate builds from them."""

import json

import tarnwick_py as t

KINDS_BY_NUMBER = dict(t.kind_names())


def write_files(root, files):
    """Writes each relative path of `files` with its text, making folders."""
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)


def build_graph(root):
    """A full build of root: node ids by (kind name, qname), and the edges as
    a set of (from, to, category number)."""
    graph = t.generate(str(root), False)
    nodes = json.loads(graph.nodes_json())
    edges = json.loads(graph.edges_json())
    ids = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]): n["id"] for n in nodes}
    return ids, {(e["from"], e["to"], e["category"]) for e in edges}


def edges_by_qname(root):
    """A full build of root: its edges as (from qname, category number, to
    qname). An edge whose end is no node raises KeyError."""
    ids, edges = build_graph(root)
    qnames = {node_id: qname for (_, qname), node_id in ids.items()}
    return {(qnames[a], category, qnames[b]) for a, b, category in edges}


def node_records(source, path, lang):
    """(kind name, qname, confidence) of each record parse_file_to_json gives."""
    records = json.loads(t.parse_file_to_json(source, path, lang))
    return [(KINDS_BY_NUMBER[r["kind"]], r["qname"], r["confidence"]) for r in records]
