#ifndef ATEXTMAP_H
#define ATEXTMAP_H

// ATextMap: a two-way piecewise map between two position spaces, A and B.
//
// The map is a list of runs; a run is `count` equal groups, each group
// standing for `strideA` units of A and `strideB` units of B.  Inside a
// group there is no finer mapping: every position maps to the start of the
// matching group.  Positions are unsigned 32-bit and wrap modulo 2^32.
//
// Runs tile both spaces from 0 without gap, and neighbouring runs never
// agree in both strides and the tag (they are merged).  A replacement never
// changes the A size of the map, only how its pieces map to B.

#include <cstdint>

#include "atarray.h"

struct textMapRun
{
    uint32_t posA;    // first A position of the run
    uint32_t posB;    // first B position of the run
    uint32_t strideA; // A units per group (0: the group only inserts B units)
    uint32_t strideB; // B units per group (0: the group only deletes A units)
    uint32_t count;   // number of groups
    int32_t extra;    // tag given by the replacement that made the run

    bool operator==(const textMapRun &o) const
    {
        return posA == o.posA && posB == o.posB && strideA == o.strideA
               && strideB == o.strideB && count == o.count && extra == o.extra;
    }
    bool operator!=(const textMapRun &o) const { return !(*this == o); }
};

class ATextMap
{
public:
    // The identity over one unit.
    ATextMap();
    // The identity over size units.
    explicit ATextMap(int size);

    // Back to the identity over size units; the cursor is unset.
    void reset(uint32_t size);

    // True when the runs tile both spaces from 0 and the totals are the sizes.
    bool verify(int sizeA, int sizeB) const;

    // The B start of the group holding A position a; sets the cursor and the
    // last group.  Positions past the end follow the last run's groups.  When
    // the last run is reached and its A stride is 0 there is no group to
    // follow: nothing changes and the previous lastB() is returned.
    uint32_t seekA(uint32_t a);
    // The mirror image: the A start of the group holding B position b (a
    // last run of B stride 0 is refused the same way).
    uint32_t seekB(uint32_t b);

    // Makes A [pos, pos + lenA) one group standing for lenB units of B,
    // tagged extra.  True when the map already held exactly that group
    // (nothing written; the cursor moves on past the run's last group).
    // False after a change, and when the call is refused: a range reaching
    // past the A size of the map, or a start that lands on a last run of A
    // stride 0, leaves the map untouched.
    bool replace(uint32_t pos, uint32_t lenA, uint32_t lenB, int extra);

    const ATArray<textMapRun> &runs() const { return runs_; }
    int runCount() const { return runs_.length(); }
    const textMapRun &run(int i) const { return runs_.at(i); }
    // Index of the run found by the last seek (or kept by a replacement that
    // changed nothing); -1 when unset.
    int cursor() const { return cursor_; }
    uint32_t lastA() const { return lastA_; }
    uint32_t lastB() const { return lastB_; }
    // The A size: where the last run ends in A.
    uint32_t sizeA() const;

private:
    // Index of the run holding p (by A when byA, else by B), or -1 when the
    // search ends on a last run that has no width in that space.
    int findRun(uint32_t p, bool byA) const;
    uint32_t seek(uint32_t p, bool byA);

    ATArray<textMapRun> runs_;
    int cursor_ = -1;
    uint32_t lastA_ = 0;
    uint32_t lastB_ = 0;
};

// Runs the fixed start-up sequence on a map of its own; true when every
// check passes.
bool textMapSelfTest();

#endif // ATEXTMAP_H
