// The renderings of a subgraph, as dense_text_subset and prose use them.
#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "projection-text/dense_text.h"
#include "projection-text/prose_text.h"
#include "queries/subgraph.h"

namespace tarnwick {
namespace {

using testing::billing_sample;

constexpr std::string_view legend = "[LEGEND]\n> depends    * entry point    @ external\n";

TEST(SubsetText, NoIdsRenderAnEmptyGraph) {
    const MergedGraph scoped = subgraph(billing_sample(), std::vector<NodeId>{});
    EXPECT_EQ(render_dense(scoped), std::string(legend) + "\n[TOPOLOGY]\n\n");
    EXPECT_EQ(render_dense_full(scoped), std::string(legend) + "\n[TOPOLOGY]\n\n");
    EXPECT_EQ(render_prose(scoped), "");
}

TEST(SubsetText, KeptNodesWithTheirOwnAliasesDefaultsAndEdges) {
    // The module, the nameless node and the external call target are left
    // out: the call to the unknown target goes with it, and the defaults are
    // computed over the five kept nodes.
    const std::vector<NodeId> ids{10, 5, 4, 3, 2, 2, 12345};
    const MergedGraph scoped = subgraph(billing_sample(), ids);
    EXPECT_EQ(render_dense(scoped), std::string(legend) +
        "\n[SCOPES]\n"
        "SBA = svc::billing::api\n"
        "\n[DEFAULTS]\n"
        ":kind       Function\n"
        ":confidence strong\n"
        "\n[TOPOLOGY]\n"
        "SBA::route * > SBA::charge\n"
        "client::fetch_charge * > SBA::route\n"
        "main > SBA::refund\n"
        "\n"
        "[client::fetch_charge] *\n"
        ":kind       Endpoint\n"
        ":position   web/client.ts:5\n"
        "\n"
        "[main]\n"
        "\n"
        "[SBA::charge]\n"
        ":position   src/billing/api.py:3-17\n"
        ":doc        Charge a card.\u2026\n"
        "\n"
        "[SBA::refund]\n"
        ":confidence medium\n"
        ":code       def refund():\u2026\n"
        "\n"
        "[SBA::route] *\n"
        ":kind       Route\n"
        ":method     POST\n"
        "\n");
    EXPECT_EQ(render_prose(scoped),
              "FUNCTION svc::billing::api::charge [src/billing/api.py:4-18]\n"
              "    Charge a card.\n"
              "    More.\n"
              "\n"
              "FUNCTION svc::billing::api::refund\n"
              "    def refund():\n"
              "        pass\n"
              "\n"
              "ROUTE svc::billing::api::route\n"
              "\n"
              "FUNCTION main\n"
              "\n"
              "ENDPOINT client::fetch_charge [web/client.ts:6-6]\n"
              "\n");
}

}  // namespace
}  // namespace tarnwick
