// Structuring: the statement tree of sequences, loops and branches rebuilt
// from the analysed graph.  The pass reads the graph and never changes it.
//
// The sequence walker places straight runs of instructions and hands loop
// headers and branches to their constructs, which call it again for bodies,
// arms and cases inside regions of their own.  Every forward walk stops at
// an address it has already reached, so its work is bounded by the edges.

#include "ircompiler.h"

#include <algorithm>

// Flattens the edge's kind set into booleans, so the walkers test kinds without set lookups.
irCompiler::EdgeRef irCompiler::refOf(const irRange &e)
{
    return EdgeRef{e.from, e.to, e.kinds.contains(edgeBack), e.kinds.contains(edgeJump),
                   e.kinds.contains(edgeFallThrough), e.kinds.contains(edgeTable)};
}

// Builds a table of each node's edges, incoming and outgoing, in edge order and sorted by address,
// so touching can binary search it. structure() fills it before walking and empties it after.
void irCompiler::gatherEdges()
{
    std::vector<std::pair<unsigned long long, std::vector<EdgeRef>>> all;
    all.reserve(size_t(nodes.count()));
    for (int i = 0; i < nodes.count(); ++i) {
        const unsigned long long a = nodes.keyAt(i);
        std::vector<EdgeRef> list;
        forEachEdge(a, [&](const irRange &e) { list.push_back(refOf(e)); });
        all.emplace_back(a, std::move(list));
    }
    // Addresses are distinct: any sort gives the same lookup table.
    std::sort(all.begin(), all.end(),
              [](const auto &x, const auto &y) { return x.first < y.first; });
    touchAddress.clear();
    touchEdges.clear();
    for (auto &p : all) {
        touchAddress.push_back(p.first);
        touchEdges.push_back(std::move(p.second));
    }
}

// Unless the address is a node in the table, the edges are gathered into the caller's scratch; the
// returned reference then lives only as long as scratch.
const std::vector<irCompiler::EdgeRef> &irCompiler::touching(unsigned long long address,
                                                            std::vector<EdgeRef> &scratch)
{
    const auto it = std::lower_bound(touchAddress.begin(), touchAddress.end(), address);
    if (it != touchAddress.end() && *it == address)
        return touchEdges[size_t(it - touchAddress.begin())];
    scratch.clear();
    forEachEdge(address, [&](const irRange &e) { scratch.push_back(refOf(e)); });
    return scratch;
}

// Keeps only the edges that leave the address, in edge order.
ATArray<irCompiler::OutEdge> irCompiler::outEdges(unsigned long long address)
{
    ATArray<OutEdge> out;
    std::vector<EdgeRef> scratch;
    for (const EdgeRef &e : touching(address, scratch)) {
        if (e.from == address)
            out.append(e);
    }
    return out;
}

// Resets labels, placed nodes and the tree, then opens an outer region of every node with
// construct 0 before walking from the entry.
void irCompiler::structure()
{
    labels = ATSet<unsigned long long>();
    placed = ATSet<unsigned long long>();
    tree.kind = treeRoot;
    tree.address = 0;
    tree.value = AVariant();
    tree.children.clear();
    ATSet<unsigned long long> first;
    for (int i = 0; i < nodes.count(); ++i)
        first.insert(nodes.keyAt(i));
    regions.append(first);
    constructs.append(0);
    gatherEdges();
    structureSequence(tree, entry, false);
    touchAddress.clear();
    touchEdges.clear();
}

// Each pass handles address a. A construct places its nodes and the loop repeats at the same a,
// which then ends once a is placed. The walk stops at a placed address or one outside the current
// region, and skipLoopCheck applies to the first address only.
void irCompiler::structureSequence(irValueTree &parent, unsigned long long address, bool skipLoopCheck)
{
    unsigned long long a = address;
    for (;; skipLoopCheck = false) {
        if (placed.contains(a) || !topRegion().contains(a))
            return;
        ATArray<irRange> inList;
        int backEntries = 0;
        bool table = false;
        bool haveFall = false, haveJump = false;
        unsigned long long fallTo = 0, jumpTo = 0;
        std::vector<EdgeRef> scratch;
        // Incoming edges become ranges for structureLoop, and their back edges are counted. For an
        // outgoing edge, table is checked first, then fall-through, then jump, and only the first
        // target of each kind is kept.
        for (const EdgeRef &e : touching(a, scratch)) {
            if (e.from != a) {
                irRange r;
                r.from = e.from;
                r.to = e.to;
                if (e.back)
                    r.kinds.insert(edgeBack);
                if (e.jump)
                    r.kinds.insert(edgeJump);
                if (e.fallThrough)
                    r.kinds.insert(edgeFallThrough);
                if (e.table)
                    r.kinds.insert(edgeTable);
                inList.append(r);
                backEntries += e.back;
            } else if (e.table) {
                table = true;
            } else if (e.fallThrough) {
                if (!haveFall)
                    fallTo = e.to;
                haveFall = true;
            } else if (e.jump) {
                if (!haveJump)
                    jumpTo = e.to;
                haveJump = true;
            }
        }
        // A node entered by a back edge is offered as a loop header; if structureLoop declines, it
        // is handled as an ordinary node.
        if (backEntries && !skipLoopCheck && structureLoop(parent, a, inList))
            continue;
        if (table) {
            const irValueTree s = structureMultiWay(a);
            parent.children.append(s);
            continue;
        }
        const int ni = nodes.indexOf(a);
        if (ni >= 0 && nodeAt(ni).insn.cond != 0) {
            structureTwoWay(a, parent);
            continue;
        }
        irValueTree node;
        node.kind = treeStatement;
        node.address = a;
        parent.children.append(node);
        placed.insert(a);
        // A node with no successor gets a statement and then an end marker; the next pass returns
        // because a is placed.
        if (!haveFall && !haveJump) {
            node.kind = treeEnd;
            parent.children.append(node);
            continue;
        }
        // Fall-through wins over jump. A successor already placed or outside the region becomes a
        // goto plus a label, and setting a to it makes the next pass return.
        const unsigned long long s = haveFall ? fallTo : jumpTo;
        if (!placed.contains(s) && topRegion().contains(s)) {
            a = s;
            continue;
        }
        node.kind = treeGoto;
        node.address = s;
        parent.children.append(node);
        labels.insert(s);
        a = s;
    }
}
