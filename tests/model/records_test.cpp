/*
 * Checks the model's record primitives against fixed expectations: repo and node ids built by
 * content hashing, the SharedText type whose slices, block copies and packed copies share an
 * owning allocation, the CodeNav index filled by add_node, the wording of parse errors, and JSON
 * string escaping. The SharedText tests follow ownership through data pointers and owns_alone, so
 * they show which texts share bytes and which were copied. Each test builds its own inputs, so
 * none depends on another running first.
 */
#include "model/parse_records.h"
#include "model/records.h"
#include "text/json_text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Pins a repo id and a module node id to fixed values, so any change to the hashing or to how the
// id inputs are joined fails here.
TEST(Identity, WorkedExample) {
    const RepoId repo = repo_id_for_path("/srv/app");
    EXPECT_EQ(repo, 9459085241338983538ull);
    EXPECT_EQ(repo, 0x83456be91e267472ull);
    EXPECT_EQ(code_node_id(repo, node_kind::MODULE, "src::main"), 10106698606978509668ull);
}

TEST(Identity, NodeIdEqualsHashOfTheConcatenation) {
    // Streaming must give exactly the hash of the concatenated bytes, the
    // empty qualified name included.
    for (std::string_view qname : {"", "a::b", "endpoint:GET:/api/users"}) {
        // Rebuilds the hashed input by hand: the prefix, a 0xFF separator, the repo as eight bytes
        // with the low byte first, another separator, the kind's four bytes, a third separator,
        // then the qualified name.
        std::string joined = "code";
        joined += '\xFF';
        const RepoId repo = 0x0102030405060708ull;
        for (int i = 0; i < 8; ++i) joined += static_cast<char>(repo >> (8 * i));
        joined += '\xFF';
        joined += std::string("\x02\x00\x00\x00", 4);
        joined += '\xFF';
        joined += qname;
        // That this holds for the empty name shows the last separator is hashed even when nothing
        // follows it.
        EXPECT_EQ(node_id("code", repo, node_kind::CLASS, qname), content_hash(joined)) << qname;
    }
}

TEST(SharedText, SlicesShareTheirOwnerAndOutliveTheOriginal) {
    SharedText whole = adopt_text("class A:\n    def f(self): pass\n");
    // Offset 13 is where the method line starts after the class line and its indent, so the slice
    // points into the whole's own buffer.
    const SharedText slice = shared_slice(whole, whole.view().substr(13));
    EXPECT_EQ(slice, "def f(self): pass\n");
    EXPECT_EQ(slice.data(), whole.data() + 13);
    whole = SharedText();  // the slice keeps the file's bytes alive
    EXPECT_EQ(slice.view(), "def f(self): pass\n");
}

TEST(SharedText, TextOutsideTheWholeIsCopied) {
    const SharedText whole("abcdef");
    const std::string other = "bcd";
    // Three pieces: one in a separate string, one inside the whole and one empty; only the outside
    // piece is checked for having been copied, since the others may point into the whole.
    const std::string_view pieces[] = {other, whole.view().substr(4, 2), whole.view().substr(0, 0)};
    for (const std::string_view piece : pieces) {
        const SharedText slice = shared_slice(whole, piece);
        EXPECT_EQ(slice, piece);
        if (piece.data() == other.data()) {
            EXPECT_NE(slice.data(), other.data());
        }
    }
    // An empty whole cannot hold anything: the part is copied.
    EXPECT_EQ(shared_slice(SharedText(), "xy"), "xy");
}

TEST(SharedText, ComparesByContentAcrossOwners) {
    const SharedText owned("same");
    const SharedText adopted = adopt_text("same");
    const SharedText framed = adopt_text("--same--");
    const SharedText sliced = shared_slice(framed, framed.view().substr(2, 4));
    EXPECT_EQ(owned, adopted);
    EXPECT_EQ(text_cell(cell_type::CODE, owned), text_cell(cell_type::CODE, adopted));
    // Equality compares bytes, not owners, and a cell also compares its payload kind, so the same
    // text as a text cell and as a JSON cell differ.
    EXPECT_NE(text_cell(cell_type::CODE, owned), json_cell(cell_type::CODE, owned));
    EXPECT_EQ(sliced, "same");
    EXPECT_NE(owned, SharedText("other"));
    EXPECT_TRUE(SharedText().empty());
    EXPECT_NE(SharedText().data(), nullptr);  // copied from like any string
    // A default SharedText equals one built from an empty string, so callers need not tell the two
    // apart.
    EXPECT_EQ(SharedText(), SharedText(std::string()));
}

TEST(TextBlocks, CopiesShareBlocksAndOutliveTheSourceAndEachOther) {
    TextBlocks blocks;
    std::vector<std::string> sources;
    // Enough short texts to fill more than one block, and texts of the
    // lengths around the limit of a text kept in a block.
    for (int i = 0; i < 3000; ++i) sources.push_back("name_" + std::to_string(i) + std::string(i % 40, 'x'));
    // Indices 3000 to 3003 hold the 1024-byte text, the 1025-byte text, the empty text and a short
    // one, which the pointer checks below rely on.
    sources.push_back(std::string(1024, 'a'));
    sources.push_back(std::string(1025, 'b'));
    sources.push_back("");
    sources.push_back("after the long ones");
    std::vector<SharedText> copies;
    for (const std::string& source : sources) copies.push_back(copy_into_blocks(blocks, source));
    // Short neighbours lie side by side in one block; a text over the limit
    // has an allocation of its own.
    EXPECT_EQ(copies[1].data(), copies[0].data() + copies[0].size());
    // The 1025-byte text at 3001 does not follow the 1024-byte one, because a text over the limit
    // is stored apart.
    EXPECT_NE(copies[3001].data(), copies[3000].data() + copies[3000].size());
    // The short text at 3003 does not follow the long one either, which it would if the long text
    // sat in the block.
    EXPECT_NE(copies[3003].data(), copies[3001].data() + copies[3001].size());
    // Dropping the TextBlocks and overwriting the sources shows the copies hold their own bytes
    // and keep their blocks alive.
    blocks = TextBlocks{};
    for (std::string& source : sources) std::fill(source.begin(), source.end(), '?');
    // Every other copy goes; the rest still read as they were.
    for (std::size_t i = 0; i < copies.size(); i += 2) copies[i] = SharedText();
    for (std::size_t i = 1; i < copies.size(); i += 2) {
        // Expected texts are rebuilt instead of read from sources, which now hold question marks;
        // only odd indices are checked, so 3002, the dropped empty text, needs no case.
        const std::string expected = i < 3000 ? "name_" + std::to_string(i) + std::string(i % 40, 'x')
                                     : i == 3001 ? std::string(1025, 'b') : "after the long ones";
        EXPECT_EQ(copies[i].view(), expected) << i;
    }
    // The reset TextBlocks still works, and copying an empty text gives an empty one.
    EXPECT_TRUE(copy_into_blocks(blocks, "").empty());
}

TEST(PackTexts, TextsKeepTheirBytesInOneSharedAllocation) {
    std::vector<SharedText> texts = {SharedText("{\"file\":\"a.py\"}"), SharedText(), SharedText("doc"),
                                     SharedText(std::string(5000, 'x'))};
    // Copies the contents out first, since packing moves the bytes.
    const std::vector<std::string> before(texts.begin(), texts.end());
    std::vector<SharedText*> pointers;
    for (SharedText& text : texts) pointers.push_back(&text);
    pack_texts(pointers);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].view(), before[i]) << i;
    // Laid out one after the other in the order given, the empty one left out.
    EXPECT_EQ(texts[2].data(), texts[0].data() + texts[0].size());
    EXPECT_EQ(texts[3].data(), texts[2].data() + texts[2].size());
    EXPECT_TRUE(texts[1].empty());
    // Packed texts share one allocation, so none owns it alone while the others still hold it.
    EXPECT_FALSE(texts[0].owns_alone());
    // The last text to go frees the allocation; the others stay readable.
    texts[0] = SharedText();
    texts[3] = SharedText();
    EXPECT_EQ(texts[2], "doc");
    // With texts[0] and texts[3] gone, texts[2] is the only holder left; the empty texts[1] never
    // took part.
    EXPECT_TRUE(texts[2].owns_alone());
    pack_texts({});  // nothing to pack
}

TEST(PackTexts, OwnedPayloadsOfNodesShareOneBlockInNodeAndCellOrder) {
    const SharedText file = adopt_text("def f(): pass");
    const SharedText shared("IMPORTS");
    // Built twice: a copy would share every text and leave none owned alone.
    const auto make_nodes = [&] {
        return std::vector<Node>{
            Node{1, 1, Confidence::Strong,
                 {text_cell(cell_type::CODE, shared_slice(file, file.view().substr(0, 3))),
                  json_cell(cell_type::POSITION, R"({"file":"a.py"})"), json_cell(cell_type::IMPORTS, shared)}},
            Node{2, 1, Confidence::Strong, {}},
            Node{3, 1, Confidence::Strong,
                 {Cell{cell_type::POSITION, BytesPayload{{1, 2}}}, text_cell(cell_type::DOC, ""),
                  text_cell(cell_type::DOC, "doc"), json_cell(cell_type::IMPORTS, shared)}},
        };
    };
    std::vector<Node> nodes = make_nodes();
    const std::vector<Node> before = make_nodes();
    // The slice's address is kept to show that packing leaves slices of the file where they are.
    const char* slice_bytes = std::get<TextPayload>(nodes[0].cells[0].payload).text.data();
    pack_owned_payloads(nodes);
    // Packing moves bytes but changes no content, so the nodes still equal the unpacked copy.
    EXPECT_EQ(nodes, before);
    const SharedText& position = std::get<JsonPayload>(nodes[0].cells[1].payload).json;
    const SharedText& doc = std::get<TextPayload>(nodes[2].cells[2].payload).text;
    // Everything between the position JSON and "doc" adds no bytes: the IMPORTS text held by two
    // cells, a node without cells, a bytes payload and an empty DOC text, so "doc" lands right
    // after the position.
    EXPECT_EQ(doc.data(), position.data() + position.size());
    EXPECT_FALSE(doc.owns_alone());
    // Slices and texts held by several cells stay where they are.
    EXPECT_EQ(std::get<TextPayload>(nodes[0].cells[0].payload).text.data(), slice_bytes);
    EXPECT_EQ(std::get<JsonPayload>(nodes[0].cells[2].payload).json.data(), shared.data());
    EXPECT_EQ(std::get<JsonPayload>(nodes[2].cells[3].payload).json.data(), shared.data());
    pack_owned_payloads(std::span<Node>());  // nothing to pack
}

// Slicing makes the whole and the slice share one owner, so both report false afterwards.
TEST(PackTexts, SlicesAndSharedTextsTellThatTheyDoNotOwnAlone) {
    SharedText whole = adopt_text("def f(): pass");
    EXPECT_TRUE(whole.owns_alone());
    const SharedText slice = shared_slice(whole, whole.view().substr(4, 1));
    EXPECT_FALSE(slice.owns_alone());
    EXPECT_FALSE(whole.owns_alone());
    const SharedText copy = SharedText("x");
    const SharedText same = copy;
    // A plain copy adds a second holder, so the original no longer owns alone.
    EXPECT_FALSE(copy.owns_alone());
}

TEST(Identity, DistinctInputsGiveDistinctIds) {
    EXPECT_EQ(content_hash(""), 0xEF46DB3751D8E999ull);  // XXH64 of empty input
    // A trailing slash changes the repo id, so a path must always be given in the same form to
    // match.
    EXPECT_NE(repo_id_for_path("/srv/app"), repo_id_for_path("/srv/app/"));
    EXPECT_NE(repo_id_for_path("app"), repo_id_for_path("/srv/app"));
    // Kind and repo both enter the node id: the same name with a different kind or repo gives a
    // different id.
    EXPECT_NE(code_node_id(1, node_kind::CLASS, "m::A"), code_node_id(1, node_kind::STRUCT, "m::A"));
    EXPECT_NE(code_node_id(1, node_kind::CLASS, "m::A"), code_node_id(2, node_kind::CLASS, "m::A"));
}

// Registering a node again overwrites its name, qualified name, kind and parent, while child lists
// only grow: 7 stays under parent 1 after moving to 2, and a repeated call lists it twice under 2.
TEST(CodeNavAddNode, ReRegistrationRules) {
    CodeNav nav = code_nav_new();
    add_node(nav, 7, "alpha", "m::alpha", node_kind::FUNCTION, NodeId{1});
    add_node(nav, 7, "beta", "m::beta", node_kind::METHOD, NodeId{2});
    EXPECT_EQ(nav.names[7], "beta");
    EXPECT_EQ(nav.qnames[7], "m::beta");
    EXPECT_EQ(nav.kinds[7], node_kind::METHOD);
    EXPECT_EQ(nav.parents[7], 2u);
    EXPECT_EQ(nav.children[1], std::vector<NodeId>{7});
    EXPECT_EQ(nav.children[2], std::vector<NodeId>{7});

    add_node(nav, 7, "beta", "m::beta", node_kind::METHOD, NodeId{2});
    EXPECT_EQ(nav.children[2], (std::vector<NodeId>{7, 7}));

    // No parent: the earlier parent and children lists stay as they were.
    add_node(nav, 7, "gamma", "m::gamma", node_kind::METHOD, std::nullopt);
    EXPECT_EQ(nav.parents[7], 2u);
    // Still two child lists: the call without a parent touched no list, yet the name below was
    // replaced.
    EXPECT_EQ(nav.children.size(), 2u);
    EXPECT_EQ(nav.names[7], "gamma");
}

TEST(ParseErrorText, FixedTexts) {
    // NoTree gives a fixed text and uses no detail.
    EXPECT_EQ(parse_error_text({ParseError::Kind::NoTree, ""}), "tree-sitter parse produced no tree");
    EXPECT_EQ(parse_error_text({ParseError::Kind::LanguageInit, "Incompatible language version 16. Expected minimum 13, maximum 15"}),
              "tree-sitter language init failed: Incompatible language version 16. Expected minimum 13, maximum 15");
    // LanguageInit always appends the detail after the colon and space, so an empty detail leaves
    // a trailing space.
    EXPECT_EQ(parse_error_text({ParseError::Kind::LanguageInit, ""}), "tree-sitter language init failed: ");
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControls) {
    struct Case { std::string_view in, out; };
    const Case cases[] = {
        {"plain/path.py", "plain/path.py"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"l1\nl2\r\t", "l1\\nl2\\r\\t"},
        {std::string_view("\x01\x08\x0c\x1f", 4), "\\u0001\\b\\f\\u001f"},
        {std::string_view("nul\0x", 5), "nul\\u0000x"},
        {"Grüße \x7f", "Grüße \x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_escape_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarnwick
