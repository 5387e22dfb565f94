"""The Solidity parser seen from Python: two contracts in two files, one
inheriting from the other, built with generate."""

import tarnwick_py as t

from repo_files import build_graph, write_files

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
    # The base edge names a class of the inheriting file, so a contract of
    # another file is not reached by it.
    assert (token, ownable, CATEGORIES["INHERITS_FROM"]) not in edges
