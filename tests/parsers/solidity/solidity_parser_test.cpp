#include "parsers/code/solidity/solidity_parser.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using namespace parse_test;

FileParse parse_sol(std::string_view source) {
    return parsed_or_empty(parse_solidity(SharedText(source), "contracts/Token.sol", "contracts::Token", kRepo));
}

// The bases, left to the linker as references by name: "from CATEGORY name".
// The parser itself makes no base edge, since the base may live elsewhere.
std::vector<std::string> base_edges(const FileParse& parse) {
    for (const Edge& edge : parse.edges) {
        EXPECT_NE(edge.category, edge_category::INHERITS_FROM);
        EXPECT_NE(edge.category, edge_category::IMPLEMENTS);
    }
    std::vector<std::string> out;
    for (const UnresolvedRef& ref : parse.unresolved) {
        if (ref.category != edge_category::INHERITS_FROM && ref.category != edge_category::IMPLEMENTS) continue;
        EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "contracts::Token"));
        const char* category = ref.category == edge_category::IMPLEMENTS ? " IMPLEMENTS " : " INHERITS_FROM ";
        out.push_back(parse.nav.names.at(ref.from) + category + std::get<BareCall>(ref.qualifier).name);
    }
    return out;
}

TEST(SolidityParser, ContainersAndBases) {
    const FileParse parse = parse_sol(R"(pragma solidity ^0.8.0;
interface IToken { function transfer(address to, uint v) external returns (bool); }
contract Base {}
contract Token is Base(1), IToken { }
library SafeMath { function add(uint a, uint b) internal pure returns (uint) { return a + b; } }
contract Other is IERC20, Ownable, Initializable, Lib.Base, I, Iota {}
enum Top { X }
struct Pair { uint a; }
function free() {}
event Loose();
)");
    EXPECT_EQ(nodes_of(parse), (Strings{
                                   "MODULE contracts::Token",
                                   "INTERFACE contracts::Token::IToken",
                                   "METHOD contracts::Token::IToken::transfer",
                                   "CLASS contracts::Token::Base",
                                   "CLASS contracts::Token::Token",
                                   "PACKAGE contracts::Token::SafeMath",
                                   "METHOD contracts::Token::SafeMath::add",
                                   "CLASS contracts::Token::Other",
                                   "ENUM contracts::Token::Top",
                                   "STRUCT contracts::Token::Pair",
                               }));
    EXPECT_TRUE(edges_of(parse, edge_category::CONTAINS).empty());
    EXPECT_EQ(base_edges(parse), (Strings{
                                     "Token INHERITS_FROM Base",
                                     "Token IMPLEMENTS IToken",
                                     "Other IMPLEMENTS IERC20",
                                     "Other INHERITS_FROM Ownable",
                                     "Other INHERITS_FROM Initializable",
                                     "Other INHERITS_FROM Base",
                                     "Other INHERITS_FROM I",
                                     "Other INHERITS_FROM Iota",
                                 }));
}

TEST(SolidityParser, InterfaceDeclaredAnywhereIsImplemented) {
    const FileParse parse = parse_sol("contract User is Token {}\ninterface Token {}\n");
    EXPECT_EQ(base_edges(parse), (Strings{"User IMPLEMENTS Token"}));
}

TEST(SolidityParser, MembersEventsAndCalls) {
    const FileParse parse = parse_sol(R"(contract Token {
    event Transfer(address from, address to, uint v);
    enum State { A, B }
    struct Slot { uint a; }
    constructor() { init(); emit Transfer(a, b, c); }
    modifier only() { check(); _; }
    fallback() external { fall(); }
    receive() external payable { recv(); }
    function transfer(address to, uint v) public returns (bool) {
        _mint(to, v);
        this.pause();
        super.hook();
        token.transfer(to, v);
        registry.tokens.mint(x);
        require(ok);
        getF()(1);
        emit Transfer(msg.sender, to, v);
        emit Approval(to);
        emit Transfer(to, to, v);
        return true;
    }
}
)");
    EXPECT_EQ(nodes_of(parse), (Strings{
                                   "MODULE contracts::Token",
                                   "CLASS contracts::Token::Token",
                                   "EVENT_EMITTER contracts::Token::Token::Transfer",
                                   "ENUM contracts::Token::Token::State",
                                   "STRUCT contracts::Token::Token::Slot",
                                   "METHOD contracts::Token::Token::transfer",
                               }));
    // Later statements are visited first.
    EXPECT_EQ(calls_of(parse), (Strings{
                                   "contracts::Token::Token::transfer -> Complex(getF(),)",
                                   "contracts::Token::Token::transfer -> Self(getF)",
                                   "contracts::Token::Token::transfer -> Self(require)",
                                   "contracts::Token::Token::transfer -> Attr(registry.tokens,mint)",
                                   "contracts::Token::Token::transfer -> Attr(token,transfer)",
                                   "contracts::Token::Token::transfer -> Super(hook)",
                                   "contracts::Token::Token::transfer -> Self(pause)",
                                   "contracts::Token::Token::transfer -> Self(_mint)",
                               }));
    const NodeId transfer = id_of(node_kind::METHOD, "contracts::Token::Token::transfer");
    const NodeId event = id_of(node_kind::EVENT_EMITTER, "contracts::Token::Token::Transfer");
    std::vector<NodeId> flows;
    for (const Edge& edge : parse.edges) {
        if (edge.category != edge_category::EVENT_FLOWS) continue;
        EXPECT_EQ(edge.from, transfer);
        EXPECT_EQ(edge.confidence, Confidence::Strong);
        flows.push_back(edge.to);
    }
    // The contract's own event gets its edge; one declared elsewhere is
    // looked up by the linker.
    EXPECT_EQ(flows, (std::vector<NodeId>{event, event}));
    EXPECT_EQ(refs_of(parse, edge_category::EVENT_FLOWS),
              (Strings{"contracts::Token::Token::transfer -> Bare(Approval)"}));
}

TEST(SolidityParser, StateVariables) {
    const FileParse parse = parse_sol(R"(contract Token {
    uint256 public totalSupply = 0;
    string name = "Token";
    bool paused = false;
    /// The supply cap.
    uint256 public documented = 0;
    /// The display name.
    string label = "T";
    address owner;
    uint256 cap = 10 ** 18;
    address admin = msg.sender;
}
)");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::STATE_VAR),
              (Strings{"contracts::Token::Token::documented", "contracts::Token::Token::label",
                       "contracts::Token::Token::owner", "contracts::Token::Token::cap",
                       "contracts::Token::Token::admin"}));
    EXPECT_TRUE(parse.calls.empty());
}

TEST(SolidityParser, ImportPaths) {
    const FileParse parse = parse_sol(R"(import "./Token.sol";
import {Token} from "./Token.sol";
import "./Token.sol" as T;
import * as L from "./Lib.sol";
import {A, B as C} from '../utils/Context.sol';
import 'x/"odd".sol';
)");
    EXPECT_EQ(imports_of(parse), (Strings{
                                     "contracts::Token: Module(./Token.sol)",
                                     "contracts::Token: Module(./Token.sol)",
                                     "contracts::Token: Module(./Token.sol)",
                                     "contracts::Token: Module(./Lib.sol)",
                                     "contracts::Token: Module(../utils/Context.sol)",
                                     "contracts::Token: Module(x/\"odd\".sol)",
                                 }));
    EXPECT_EQ(solidity_import_path("import \"./Unclosed.sol"), "./Unclosed.sol");
}

TEST(SolidityParser, LongCallChainsAndDeepExpressions) {
    std::string source = "contract C { function f() public { b";
    for (int i = 0; i < 3000; ++i) source += ".next()";
    source += "; x = ";
    source.append(50000, '(');
    source += "g()";
    source.append(50000, ')');
    source += "; } }\n";
    const FileParse parse = parse_sol(source);
    ASSERT_EQ(parse.calls.size(), 3001u);
    for (const auto& [caller, qualifier] : parse.calls)
        if (const auto* attribute = std::get_if<AttributeCall>(&qualifier)) { EXPECT_LE(attribute->base.size(), 256u); }
}

}  // namespace
}  // namespace tarnwick
