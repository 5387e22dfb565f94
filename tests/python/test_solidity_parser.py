"""The Solidity parser seen from Python: contracts in several files that
inherit from each other and emit events declared in their bases, built with
generate."""

import tarnwick_py as t

from repo_files import build_graph, edges_by_qname, write_files

CATEGORIES = {name: number for number, name in t.category_names()}

FILES = {
    "contracts/Token.sol": (
        "pragma solidity ^0.8.0;\n"
        'import "./Ownable.sol";\n\n'
        "interface IToken { function transfer(address to, uint v) external returns (bool); }\n\n"
        "contract Base {\n"
        "    function _mint(address to, uint v) internal { }\n"
        "}\n\n"
        "contract Token is Base, IToken, Ownable {\n"
        "    event Transfer(address from, address to, uint v);\n"
        "    uint256 public totalSupply = 0;\n"
        "    address owner;\n\n"
        "    function transfer(address to, uint v) public returns (bool) {\n"
        "        _mint(to, v);\n"
        "        emit Transfer(msg.sender, to, v);\n"
        "        return true;\n"
        "    }\n"
        "}\n"
    ),
    "contracts/Ownable.sol": (
        "pragma solidity ^0.8.0;\n\n"
        "contract Ownable {\n"
        "    address owner;\n"
        "    function transferOwnership(address next) public { owner = next; }\n"
        "}\n"
    ),
}


def test_generate_solidity_contracts(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, FILES)
    ids, edges = build_graph(tmp_path)

    module = ids[("MODULE", "contracts::Token")]
    token = ids[("CLASS", "contracts::Token::Token")]
    base = ids[("CLASS", "contracts::Token::Base")]
    interface = ids[("INTERFACE", "contracts::Token::IToken")]
    for node in (token, base, interface):
        assert (module, node, CATEGORIES["DEFINES"]) in edges
    assert (token, base, CATEGORIES["INHERITS_FROM"]) in edges
    assert (token, interface, CATEGORIES["IMPLEMENTS"]) in edges

    transfer = ids[("METHOD", "contracts::Token::Token::transfer")]
    event = ids[("EVENT_EMITTER", "contracts::Token::Token::Transfer")]
    assert (token, event, CATEGORIES["DEFINES"]) in edges
    assert (transfer, event, CATEGORIES["EVENT_FLOWS"]) in edges
    assert ("STATE_VAR", "contracts::Token::Token::owner") in ids
    assert ("STATE_VAR", "contracts::Token::Token::totalSupply") not in ids

    ownable = ids[("CLASS", "contracts::Ownable::Ownable")]
    assert ("METHOD", "contracts::Ownable::Ownable::transferOwnership") in ids
    assert (module, ids[("MODULE", "contracts::Ownable")], CATEGORIES["IMPORTS"]) in edges
    # A base declared in another file is reached.
    assert (token, ownable, CATEGORIES["INHERITS_FROM"]) in edges


def test_solidity_bases_and_events_end_at_their_declarations(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "contracts/IERC20.sol": (
            "interface IERC20 {\n"
            "    event Transfer(address from, address to, uint v);\n"
            "    event Approval(address owner, address spender, uint v);\n"
            "}\n"
        ),
        "contracts/Pausable.sol": "contract Pausable {\n    event Paused(address by);\n}\n",
        "contracts/ERC20.sol": (
            'import "./IERC20.sol";\n'
            "contract ERC20 is IERC20 {\n"
            "    function _move(address to, uint v) internal { emit Transfer(msg.sender, to, v); }\n"
            "}\n"
        ),
        "contracts/Token.sol": (
            'import "./ERC20.sol";\n'
            "contract Token is ERC20, Pausable, Missing, IMissing {\n"
            "    event Minted(uint v);\n"
            "    function mint(uint v) public {\n"
            "        emit Minted(v);\n"
            "        emit Approval(msg.sender, msg.sender, v);\n"
            "        emit Paused(msg.sender);\n"
            "        emit Nowhere(v);\n"
            "    }\n"
            "}\n"
        ),
        # Two contracts declare Shared: an emit outside both resolves to neither.
        "contracts/Twins.sol": (
            "contract A { event Shared(); }\n"
            "contract B { event Shared(); function f() public { emit Shared(); } }\n"
            "contract C { function g() public { emit Shared(); } }\n"
        ),
    })
    edges = edges_by_qname(tmp_path)

    def qname_edges(category):
        return sorted((a, b) for a, c, b in edges if c == CATEGORIES[category])

    assert qname_edges("IMPLEMENTS") == [("contracts::ERC20::ERC20", "contracts::IERC20::IERC20")]
    assert qname_edges("INHERITS_FROM") == [
        ("contracts::Token::Token", "contracts::ERC20::ERC20"),
        ("contracts::Token::Token", "contracts::Pausable::Pausable"),
    ]
    # Own events, events of a base (through its bases), and none for a name
    # nothing declares or two contracts share.
    assert qname_edges("EVENT_FLOWS") == [
        ("contracts::ERC20::ERC20::_move", "contracts::IERC20::IERC20::Transfer"),
        ("contracts::Token::Token::mint", "contracts::IERC20::IERC20::Approval"),
        ("contracts::Token::Token::mint", "contracts::Pausable::Pausable::Paused"),
        ("contracts::Token::Token::mint", "contracts::Token::Token::Minted"),
        ("contracts::Twins::B::f", "contracts::Twins::B::Shared"),
    ]
