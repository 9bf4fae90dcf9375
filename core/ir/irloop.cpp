// The loop construct: a header with incoming back edges becomes a treeLoop
// whose body is built inside a region of its own, or is declined into the
// labels.  A region that would not hold its own header (the latch test can
// pick an entry predecessor in irreducible flow) declines the header too.

#include "ircompiler.h"

// True when a touching edge is a table edge, or when exactly one touching edge comes from another
// node; edges leaving address, self-loops included, are not counted.
bool irCompiler::singleEntryOrTable(unsigned long long address)
{
    int count = 0;
    std::vector<EdgeRef> scratch;
    for (const EdgeRef &e : touching(address, scratch)) {
        if (e.from != address)
            ++count;
        if (e.table)
            return true;
    }
    return count == 1;
}

// Depth-first walk over forward edges from address, returning false as soon as any out edge, back
// edges included, targets a member of set.
bool irCompiler::forwardAvoidsWalk(unsigned long long address, const ATSet<unsigned long long> &set,
                                   ATSet<unsigned long long> &reached)
{
    reached.insert(address);
    const ATArray<OutEdge> out = outEdges(address);
    for (int i = 0; i < out.length(); ++i) {
        const OutEdge &e = out.at(i);
        if (set.contains(e.to))
            return false;
        if (e.back || reached.contains(e.to))
            continue; // reached before: its walk found nothing, or is under way
        if (!forwardAvoidsWalk(e.to, set, reached))
            return false;
    }
    return true;
}

bool irCompiler::forwardAvoids(unsigned long long address, const ATSet<unsigned long long> &set)
{
    ATSet<unsigned long long> reached;
    return forwardAvoidsWalk(address, set, reached);
}

// Adds to out every node reachable from address over forward edges; seen keeps each node's edges
// from being walked twice, though out may still gain a target already seen.
void irCompiler::collectForwardWalk(unsigned long long address, ATSet<unsigned long long> &out,
                                    ATSet<unsigned long long> &seen)
{
    const ATArray<OutEdge> edgesOut = outEdges(address);
    for (int i = 0; i < edgesOut.length(); ++i) {
        const OutEdge &e = edgesOut.at(i);
        if (e.back)
            continue;
        out.insert(e.to);
        if (seen.contains(e.to))
            continue;
        seen.insert(e.to);
        collectForwardWalk(e.to, out, seen);
    }
}

// The start is marked seen, so a forward cycle back to it stops there, though the start is then
// added to out.
void irCompiler::collectForward(unsigned long long address, ATSet<unsigned long long> &out)
{
    ATSet<unsigned long long> seen;
    seen.insert(address);
    collectForwardWalk(address, out, seen);
}

// Pushes the region the loop body may use. Without a latch it is the enclosing region less the
// placed nodes; with one, it also drops everything reachable forward from the latch, which lies
// after the loop.
void irCompiler::pushLoopRegion(const ATSet<unsigned long long> &latches)
{
    if (latches.isEmpty()) {
        regions.append(topRegion().difference(placed));
        return;
    }
    ATSet<unsigned long long> ahead;
    collectForward(latches.valueAt(0), ahead);
    ATSet<unsigned long long> outside = ahead;
    for (int i = 0; i < placed.count(); ++i) {
        if (!ahead.contains(placed.valueAt(i)))
            outside.insert(placed.valueAt(i));
    }
    regions.append(topRegion().difference(outside));
}

// Tries to make the header at address a treeLoop by examining each in edge's source. A source
// outside the current region declines the loop, a single-entry or table source is passed over, and
// a source whose forward walk reaches none of the sources becomes a latch. Two or more latches
// also decline, and a declined header goes into labels and returns false.
bool irCompiler::structureLoop(irValueTree &parent, unsigned long long &address, const ATArray<irRange> &inEdges)
{
    const unsigned long long h = address;
    ATSet<unsigned long long> preds, latches;
    for (int i = 0; i < inEdges.length(); ++i)
        preds.insert(inEdges.at(i).from);
    bool decline = false;
    for (int i = 0; i < inEdges.length() && !decline; ++i) {
        const unsigned long long from = inEdges.at(i).from;
        if (!topRegion().contains(from)) {
            decline = true;
        } else if (singleEntryOrTable(from)) {
            continue;
        } else if (forwardAvoids(from, preds)) {
            latches.insert(from);
        }
    }
    if (!decline && latches.count() < 2) {
        pushLoopRegion(latches);
        if (!topRegion().contains(h)) {
            regions.takeLast(); // the body could never place its header
            decline = true;
        }
    } else {
        decline = true;
    }
    if (decline) {
        labels.insert(h);
        return false;
    }
    constructs.append(treeLoop);
    irValueTree loop;
    loop.kind = treeLoop;
    loop.address = h;
    const bool hasLatch = latches.count() == 1;
    if (hasLatch)
        loop.value = AVariant((long long)latches.valueAt(0));
    // The body is built while the loop's region and construct sit on top of their stacks; both are
    // popped once it is built.
    structureSequence(loop, h, true);
    parent.children.append(loop);
    regions.takeLast();
    constructs.takeLast();
    bool moved = false;
    // With a latch, structuring continues from the target of the latch's last forward out edge,
    // the loop's exit; otherwise address stays at the header, which is marked placed.
    if (hasLatch) {
        const unsigned long long latch = latches.valueAt(0);
        const ATArray<OutEdge> out = outEdges(latch);
        for (int i = 0; i < out.length(); ++i) {
            if (!out.at(i).back) {
                address = out.at(i).to;
                moved = true;
            }
        }
    }
    if (!moved) {
        address = h;
        placed.insert(h);
    }
    return true;
}
