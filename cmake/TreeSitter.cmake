# Placeholder until the pinned tree-sitter runtime and grammars are wired in:
# an empty interface target the core library links against.
add_library(tarnwick_grammars INTERFACE)
