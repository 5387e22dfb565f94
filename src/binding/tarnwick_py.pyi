"""Turns source repositories into a typed code-knowledge graph and answers
questions about it."""

import os
from collections.abc import Sequence
from typing import Literal, SupportsIndex, final

__all__ = [
    "generate",
    "generate_many",
    "parse_file_to_json",
    "load_from_gmap",
    "default_gmap_dir",
    "is_stale",
    "kind_names",
    "category_names",
    "cell_type_names",
    "version",
    "PyGraph",
]

def generate(repo_path: str | os.PathLike[str], incremental: bool = True) -> PyGraph: ...
def generate_many(repo_paths: Sequence[str | os.PathLike[str]]) -> PyGraph: ...
def parse_file_to_json(
    source: str,
    path: str | os.PathLike[str],
    lang: Literal[
        "angular", "c_cpp", "clojure", "csharp", "dart", "elixir", "go", "java", "js", "php", "python",
        "react", "ruby", "rust", "scala", "solidity", "swift", "terraform", "typescript", "vue",
    ],
) -> str:
    """JSON array of {"id", "kind", "name", "qname", "confidence"} records, the
    file's nodes; "kind" is the node kind's number, which kind_names() names.
    "java" reads Java, and Kotlin with the Java grammar."""

def load_from_gmap(dir: str | os.PathLike[str]) -> PyGraph:
    """Raises ValueError for a store that is damaged or is none. Where the
    operating system refuses to read a file of the store (permission, a
    directory where a file belongs, a read error, a missing dir or manifest)
    the exception is an OSError whose errno says why (PermissionError for
    EACCES) and also a ValueError: the store itself may be sound."""

def default_gmap_dir(repo_path: str | os.PathLike[str]) -> str: ...
def is_stale(gmap_dir: str | os.PathLike[str], repo_path: str | os.PathLike[str]) -> bool: ...
def kind_names() -> list[tuple[int, str]]: ...
def category_names() -> list[tuple[int, str]]: ...
def cell_type_names() -> list[tuple[int, str]]: ...
def version() -> str: ...

class InternalError(BaseException):
    """An unexpected failure inside tarnwick_py. It derives from BaseException
    so that a broad `except Exception` does not hide it."""

# A file of a store could not be read or written: the operating system refused
# the step (errno says why). One class per OSError subclass that Python picks
# for an error number (StoreOSError for every other number), each also a
# ValueError; instances pickle and copy with their class, message and errno.
class StoreOSError(OSError, ValueError): ...
class StoreBlockingIOError(BlockingIOError, ValueError): ...
class StoreBrokenPipeError(BrokenPipeError, ValueError): ...
class StoreChildProcessError(ChildProcessError, ValueError): ...
class StoreConnectionAbortedError(ConnectionAbortedError, ValueError): ...
class StoreConnectionRefusedError(ConnectionRefusedError, ValueError): ...
class StoreConnectionResetError(ConnectionResetError, ValueError): ...
class StoreFileExistsError(FileExistsError, ValueError): ...
class StoreFileNotFoundError(FileNotFoundError, ValueError): ...
class StoreInterruptedError(InterruptedError, ValueError): ...
class StoreIsADirectoryError(IsADirectoryError, ValueError): ...
class StoreNotADirectoryError(NotADirectoryError, ValueError): ...
class StorePermissionError(PermissionError, ValueError): ...
class StoreProcessLookupError(ProcessLookupError, ValueError): ...
class StoreTimeoutError(TimeoutError, ValueError): ...

@final
class PyGraph:
    """Owns one built or loaded graph; made only by generate, generate_many
    and load_from_gmap. Every method is read-only."""

    def node_count(self) -> int: ...
    def edge_count(self) -> int: ...
    def cross_edge_count(self) -> int:
        """The cross edges: those between services and repositories, and the
        TESTS and DOCUMENTS edges within one repository."""
    def dense_text(self) -> str: ...
    def dense_text_full(self) -> str: ...
    def dense_text_subset(self, node_ids: Sequence[SupportsIndex], full: bool = False) -> str: ...
    def prose(self, node_ids: Sequence[SupportsIndex]) -> str: ...
    def nodes_json(self) -> str:
        """JSON array of {"id", "kind", "name", "qname", "confidence", "path",
        "start_line", "end_line"} records; "kind" is the node kind's number,
        which kind_names() names (query records such as blast_radius's give
        the name)."""

    def edges_json(self) -> str: ...
    def neighbours(self, node_id: SupportsIndex) -> list[tuple[int, int]]: ...
    def node_cells(self, node_id: SupportsIndex) -> list[tuple[int, str]]: ...
    def activate(
        self,
        seed_ids: Sequence[SupportsIndex],
        top_k: SupportsIndex | None = None,
        profile: Literal["default", "onboard", "repair", "review"] | None = None,
    ) -> list[tuple[int, float]]: ...
    def blast_radius(
        self,
        qname: str,
        direction: Literal["forward", "backward", "both"] = "both",
        depth: SupportsIndex = 4,
        top_k: SupportsIndex | None = None,
        live_only: bool = False,
    ) -> str:
        """Follows the edge categories CALLS, USES, DOCUMENTS, TESTS, INJECTS,
        HANDLED_BY, HTTP_CALLS, GRPC_CALLS, QUEUE_FLOWS, GRAPHQL_CALLS,
        WS_CONNECTS, EVENT_FLOWS, SHARES_SCHEMA, CLI_INVOKES, ACCESSES_DATA,
        INHERITS_FROM, RETURNS_TYPE, SHARES_DATA_ENTITY, SCHEDULES,
        READS_CONFIG, DEFINES_CONFIG, INFRA_REFERENCES, DEPENDS_ON and
        IMPLEMENTS, and no others. JSON array of {"id", "qname", "name", "kind",
        "reason", "depth", "score", "live", "file", "line"} records: "kind" the
        node kind's name, "reason" the category of the edge that first reached
        it, "live" whether the node is reachable along those categories from a
        ROUTE, GRPC_SERVICE, WS_HANDLER, EVENT_HANDLER, CLI_COMMAND or COMPONENT
        node or a function or method named main or whose name begins with test
        or Test. "file" and "line" are null for a node of no file (a ROUTE, an
        ENDPOINT, a CONFIG_KEY)."""

    def governing_docs(self, qname: str) -> str:
        """JSON array of {"id", "qname", "name", "kind", "score", "file",
        "line"} records; "kind" is the node kind's name."""

    def coverage(self) -> str: ...
    def cross_stack_trace(self, feature: str, depth: SupportsIndex = 6) -> str: ...
    def resolve(
        self,
        text: str,
        kind: Literal["auto", "diff", "stacktrace", "test"] = "auto",
        top_k: SupportsIndex | None = None,
    ) -> str:
        """JSON array of {"id", "qname", "name", "kind", "score", "file",
        "line"} records; "kind" is the node kind's name."""

    def find_node(self, name: str) -> int | None: ...
    def resolve_signal(
        self, text: str, kind: Literal["auto", "diff", "stacktrace", "test"] = "auto"
    ) -> list[int]: ...
    def find_nodes_by_qname(self, pattern: str) -> list[int]: ...
    def save_to(self, dir: str | os.PathLike[str]) -> None:
        """Where the operating system refuses a step (permission, a directory
        where a file or the lock belongs, a full disk) the exception is an
        OSError whose errno says why and also a ValueError; other failures
        raise ValueError."""
    def save_to_default(self, repo_path: str | os.PathLike[str]) -> None:
        """Failures raise as save_to's do."""
