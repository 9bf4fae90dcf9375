// The branch constructs: a conditional instruction becomes a treeIf (and a
// treeElse), an instruction with table edges a treeSwitch of cases.  Both
// find the common tail of their targets and its join, build each arm in a
// region of its own and let the walker go on at the join.  The branching
// instruction is placed as soon as a construct starts, so a sequence that
// reaches it again (a loop back to a branching header, a table listing
// itself) ends in a goto instead of building it twice.

#include "ircompiler.h"

namespace {

// The values of a set in descending order.  Set values are distinct, so the
// order is the one the permutation sort gives; small sets are sorted in
// place without a permutation array.
void descending(const ATSet<unsigned long long> &s, unsigned long long *out)
{
    // Insertion sort into out, which must have room for count values; {3, 9, 5} gives 9, 5, 3.
    const int n = s.count();
    for (int i = 0; i < n; ++i) {
        const unsigned long long v = s.valueAt(i);
        int j = i;
        while (j > 0 && out[j - 1] < v) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = v;
    }
}

} // namespace

// Orders origin sets: more members first, equal sizes by their values in descending order with the
// larger first differing value first. {1, 2, 3} comes before {7, 8} and {9, 5} before {9, 3};
// equal sets give false both ways.
bool irOriginSetBefore(const ATSet<unsigned long long> *a, const ATSet<unsigned long long> *b)
{
    if (a->count() != b->count())
        return a->count() > b->count();
    const int n = a->count();
    if (n <= 16) {
        // Up to 16 values are compared in stack arrays.
        unsigned long long x[16], y[16];
        descending(*a, x);
        descending(*b, y);
        for (int i = 0; i < n; ++i) {
            if (x[i] != y[i])
                return x[i] > y[i];
        }
        return false;
    }
    const ATArray<unsigned long long> &av = a->values();
    const ATArray<unsigned long long> &bv = b->values();
    // Larger sets are compared through index permutations from sortedIndex instead.
    const ATArray<int> pa = av.sortedIndex(false);
    const ATArray<int> pb = bv.sortedIndex(false);
    for (int i = 0; i < pa.length(); ++i) {
        const unsigned long long x = av.at(pa.at(i)), y = bv.at(pb.at(i));
        if (x != y)
            return x > y;
    }
    return false;
}

void irCompiler::collectOrigins(unsigned long long address,
                                ATHash<unsigned long long, ATSet<unsigned long long>> &origins,
                                unsigned long long origin)
{
    {
        // origins[address] is created empty on first use.
        ATSet<unsigned long long> &set = origins[address];
        if (set.contains(origin))
            return; // walked already for this origin
        set.insert(origin);
    }
    const ATArray<OutEdge> out = outEdges(address);
    for (int i = 0; i < out.length(); ++i) {
        // Only forward edges inside the current region are followed, so each node ends up with the
        // set of arm starts that reach it.
        if (!out.at(i).back && topRegion().contains(out.at(i).to))
            collectOrigins(out.at(i).to, origins, origin);
    }
}

void irCompiler::collectRegion(unsigned long long address, ATSet<unsigned long long> &out)
{
    // Nodes already placed, outside the top region or already collected stop the walk.
    if (placed.contains(address) || !topRegion().contains(address) || out.contains(address))
        return;
    out.insert(address);
    const ATArray<OutEdge> edgesOut = outEdges(address);
    for (int i = 0; i < edgesOut.length(); ++i) {
        if (!edgesOut.at(i).back)
            collectRegion(edgesOut.at(i).to, out);
    }
}

// Takes as join the first tail node, in set order, that no forward edge from inside the tail
// enters; false when every tail node is entered from the tail, an empty tail included.
bool irCompiler::joinOf(const ATSet<unsigned long long> &tail, unsigned long long &join)
{
    for (int i = 0; i < tail.count(); ++i) {
        const unsigned long long v = tail.valueAt(i);
        bool entered = false;
        std::vector<EdgeRef> scratch;
        for (const EdgeRef &e : touching(v, scratch)) {
            if (e.to == v && !e.back && tail.contains(e.from)) {
                entered = true;
                break;
            }
        }
        if (!entered) {
            join = v;
            return true;
        }
    }
    return false;
}

void irCompiler::structureTwoWay(unsigned long long &address, irValueTree &parent)
{
    const unsigned long long k = address;
    placed.insert(k);
    irValueTree I;
    I.kind = treeIf;
    I.address = k;
    bool haveFall = false, haveJump = false;
    unsigned long long fallTo = 0, jumpTo = 0;
    ATHash<unsigned long long, ATSet<unsigned long long>> origins;
    const ATArray<OutEdge> out = outEdges(k);
    for (int i = 0; i < out.length(); ++i) {
        const OutEdge &e = out.at(i);
        // Only the first fall-through and first jump targets are kept, while every forward edge
        // into the region seeds its own origin.
        if (e.fallThrough) {
            if (!haveFall)
                fallTo = e.to;
            haveFall = true;
        } else if (e.jump) {
            if (!haveJump)
                jumpTo = e.to;
            haveJump = true;
        }
        if (!e.back && topRegion().contains(e.to))
            collectOrigins(e.to, origins, e.to);
    }
    ATSet<unsigned long long> arms;
    if (origins.count()) {
        const ATArray<ATSet<unsigned long long>> &sets = origins.block()->values;
        const ATArray<int> P = sets.sortedIndex(irOriginSetBefore, false);
        // Origin sets are ranked largest first; when the largest has two members both arms reach
        // those nodes, and every node with two origins joins the tail.
        if (sets.at(P.at(0)).count() == 2) {
            ATSet<unsigned long long> tail;
            for (int i = 0; i < P.length() && sets.at(P.at(i)).count() == 2; ++i)
                tail.insert(origins.block()->keys.at(P.at(i)));
            unsigned long long join;
            if (joinOf(tail, join)) {
                I.value = AVariant((long long)join);
                // The arms are the unplaced region nodes outside the tail.
                arms = topRegion().difference(placed).difference(tail);
            }
        }
    }
    // With no arms the jump becomes a goto child with a label, and the walker goes on at the
    // fall-through target, if there is one.
    if (arms.isEmpty()) {
        I.value = AVariant();
        if (haveJump) {
            irValueTree g;
            g.kind = treeGoto;
            g.address = jumpTo;
            I.children.append(g);
            labels.insert(jumpTo);
        }
        if (haveFall)
            I.value = AVariant((long long)fallTo);
        parent.children.append(I);
    } else {
        // The then-arm holds only the arm nodes reachable from the jump target, built with treeIf
        // on the construct stack.
        constructs.append(treeIf);
        if (haveJump) {
            ATSet<unsigned long long> region;
            collectRegion(jumpTo, region);
            region.intersect(arms);
            if (!region.isEmpty()) {
                regions.append(region);
                structureSequence(I, jumpTo, false);
                regions.takeLast();
            }
        }
        constructs.takeLast();
        parent.children.append(I);
        // The arm nodes reachable from the fall-through target, if any, go into a treeElse placed
        // after the treeIf.
        if (haveFall) {
            ATSet<unsigned long long> region;
            collectRegion(fallTo, region);
            region.intersect(arms);
            if (!region.isEmpty()) {
                constructs.append(treeElse);
                regions.append(region);
                irValueTree E;
                E.kind = treeElse;
                E.address = k;
                structureSequence(E, fallTo, false);
                regions.takeLast();
                constructs.takeLast();
                parent.children.append(E);
            }
        }
    }
    // address moves to the join, or to the fall-through target when no join was found; with
    // neither it stays at k.
    if (I.value.type != AVariant::None)
        address = (unsigned long long)I.value.toInt();
}

irValueTree irCompiler::structureMultiWay(unsigned long long &address)
{
    const unsigned long long k = address;
    placed.insert(k);
    irValueTree S;
    S.kind = treeSwitch;
    S.address = k;
    ATHash<unsigned long long, ATSet<unsigned long long>> origins;
    const ATArray<OutEdge> out = outEdges(k);
    for (int i = 0; i < out.length(); ++i) {
        if (!out.at(i).back && topRegion().contains(out.at(i).to))
            collectOrigins(out.at(i).to, origins, out.at(i).to);
    }
    bool haveJoin = false;
    unsigned long long join = 0;
    ATSet<unsigned long long> tail;
    if (origins.count()) {
        const ATArray<ATSet<unsigned long long>> &sets = origins.block()->values;
        const ATArray<int> P = sets.sortedIndex(irOriginSetBefore, false);
        const ATSet<unsigned long long> &first = sets.at(P.at(0));
        // m is the size of the largest origin set; only sets of that size are grouped.
        const int m = first.count();
        ATHash<int, ATSet<unsigned long long>> groups;
        int g = 0;
        // Nodes whose origin set equals the first share group 0; each node whose set differs from
        // it gets a group under its own index.
        for (int i = 0; i < P.length() && sets.at(P.at(i)).count() == m; ++i) {
            const ATSet<unsigned long long> &si = sets.at(P.at(i));
            for (int j = 0; j < first.count(); ++j) {
                if (!si.contains(first.valueAt(j))) {
                    g = i;
                    break;
                }
            }
            groups[g].insert(origins.block()->keys.at(P.at(i)));
        }
        const ATArray<ATSet<unsigned long long>> &groupSets = groups.block()->values;
        // The groups, sets of node addresses, are ranked by the same ordering, so the largest
        // group becomes the tail.
        const ATArray<int> Q = groupSets.sortedIndex(irOriginSetBefore, false);
        tail = groupSets.at(Q.at(0));
        haveJoin = joinOf(tail, join);
        if (haveJoin)
            S.value = AVariant((long long)join);
    }
    // Case nodes are the unplaced region nodes, less the tail when a join was found.
    ATSet<unsigned long long> cases = topRegion().difference(placed);
    if (haveJoin)
        cases = cases.difference(tail);
    constructs.append(treeSwitch);
    for (int i = 0; i < out.length(); ++i) {
        ATSet<unsigned long long> region;
        // Each table edge gets a case holding the case nodes reachable from its target, labelled
        // with its table value; an edge whose region is empty adds no case.
        collectRegion(out.at(i).to, region);
        region.intersect(cases);
        if (region.isEmpty())
            continue;
        regions.append(region);
        irValueTree N;
        N.kind = treeCase;
        N.address = out.at(i).to;
        N.value = AVariant(out.at(i).table);
        structureSequence(N, out.at(i).to, false);
        S.children.append(N);
        regions.takeLast();
    }
    constructs.takeLast();
    // With a join the walker goes on there; without one address stays at k and the switch carries
    // no join.
    if (haveJoin) {
        address = join;
    } else {
        S.value = AVariant();
        placed.insert(k);
    }
    return S;
}
