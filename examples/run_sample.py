"""Builds the graph of the sample repository and shows what it holds."""
import os
import sys

import tarnwick_py

repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "sample-repo")
os.environ.setdefault("VESK_NO_PERSIST", "1")  # keep the example tree clean

graph = tarnwick_py.generate(repo, incremental=False)
print(f"nodes: {graph.node_count()}  edges: {graph.edge_count()}  cross edges: {graph.cross_edge_count()}")
print(graph.dense_text())
