/*
 * Keeps a list of runs that tiles an A space and a B space from 0, and answers position lookups in
 * either direction. findRun does a binary search over run starts in the chosen space. seek turns
 * the found run into group starts on both sides, keeping them in lastA_ and lastB_ and the run
 * index in cursor_. replace reuses that cursor while it still holds the start position, rebuilds
 * the runs the range touches in a small scratch list that merges matching neighbours, splices the
 * list over the old runs and recomputes B positions from there.
 */
#include "atextmap.h"

namespace {

inline uint32_t runStart(const textMapRun &r, bool byA) { return byA ? r.posA : r.posB; }
inline uint32_t runStride(const textMapRun &r, bool byA) { return byA ? r.strideA : r.strideB; }
// Width of a run in the chosen space; a run whose stride is 0 there has width 0, so no position
// falls inside it.
inline uint32_t runWidth(const textMapRun &r, bool byA) { return runStride(r, byA) * r.count; }
inline uint32_t endA(const textMapRun &r) { return r.posA + r.strideA * r.count; }

// Two runs can merge when both strides and the tag agree, whatever their positions and counts.
inline bool matches(const textMapRun &a, const textMapRun &b)
{
    return a.strideA == b.strideA && a.strideB == b.strideB && a.extra == b.extra;
}

// The scratch list of a replacement: never more than six runs.
struct RunList
{
    textMapRun item[16];
    int n = 0;

    // Folds r into the last entry when they match, so a list built in order never holds two
    // neighbours that should be one.
    void appendMerged(const textMapRun &r)
    {
        if (n > 0 && matches(item[n - 1], r))
            item[n - 1].count += r.count;
        else
            item[n++] = r;
    }
};

} // namespace

ATextMap::ATextMap() : ATextMap(1) {}

ATextMap::ATextMap(int size)
{
    reset(static_cast<uint32_t>(size));
}

void ATextMap::reset(uint32_t size)
{
    runs_.resize(1);
    // One run of size groups, each one A unit to one B unit: the identity. With size 0 one run of
    // no width remains and the A size is 0.
    runs_[0] = textMapRun{0, 0, 1, 1, size, 0};
    cursor_ = -1;
}

uint32_t ATextMap::sizeA() const
{
    const int n = runs_.length();
    // An empty run list has A size 0.
    return n ? endA(runs_.at(n - 1)) : 0;
}

bool ATextMap::verify(int sizeA, int sizeB) const
{
    uint32_t a = 0, b = 0;
    for (const textMapRun &r : runs_) {
        // Each run must start exactly where the previous one ended in both spaces; the sums wrap
        // like any uint32_t.
        if (r.posA != a || r.posB != b)
            return false;
        a += r.strideA * r.count;
        b += r.strideB * r.count;
    }
    return a == static_cast<uint32_t>(sizeA) && b == static_cast<uint32_t>(sizeB);
}

int ATextMap::findRun(uint32_t p, bool byA) const
{
    const int n = runs_.length();
    if (n <= 0)
        return -1;
    const textMapRun *r = runs_.constData();
    int found;
    if (n == 1) {
        found = 0;
    } else {
        int lo = 0, hi = n - 1;
        for (;;) {
            // p at or past the start of the last candidate belongs to it; since hi starts at n -
            // 1, this is how positions past the end fall to the last run.
            if (p >= runStart(r[hi], byA)) {
                found = hi;
                break;
            }
            // p lies inside the first candidate.
            if (p < runStart(r[lo], byA) + runWidth(r[lo], byA)) {
                found = lo;
                break;
            }
            const int mid = (lo + hi) / 2;
            // p lies before mid, so the answer is in lo..mid - 1; once that range holds one run,
            // lo is it.
            if (p < runStart(r[mid], byA)) {
                hi = mid - 1;
                if (lo < hi)
                    continue;
                found = lo;
                break;
            }
            // A run list that tiles the space always ends the loop through the
            // checks above before lo stops moving.
            if (mid < hi && mid > lo) {
                lo = mid;
                continue;
            }
            // With lo and hi neighbours, mid equals lo and the search stops there.
            found = mid;
            break;
        }
    }
    // Only a last run can be found without width; its groups give nothing
    // to follow (and nothing to divide by).
    if (runStride(r[found], byA) == 0)
        return -1;
    return found;
}

uint32_t ATextMap::seek(uint32_t p, bool byA)
{
    const int i = findRun(p, byA);
    // On a refused search the cursor and the last group stay as they were.
    if (i < 0)
        return byA ? lastB_ : lastA_;
    const textMapRun &r = runs_.at(i);
    // Example: a run at A 256, B 256 with strides 16 and 8; seekA(300) gives g = (300 - 256) / 16
    // = 2, so lastA_ = 288, lastB_ = 272, and 272 is returned.
    const uint32_t g = (p - runStart(r, byA)) / runStride(r, byA);
    cursor_ = i;
    lastA_ = r.posA + g * r.strideA;
    lastB_ = r.posB + g * r.strideB;
    return byA ? lastB_ : lastA_;
}

uint32_t ATextMap::seekA(uint32_t a)
{
    return seek(a, true);
}

uint32_t ATextMap::seekB(uint32_t b)
{
    return seek(b, false);
}

bool ATextMap::replace(uint32_t pos, uint32_t lenA, uint32_t lenB, int extra)
{
    const int n = runs_.length();
    // The A size never changes: a range must lie inside it.
    if (n == 0 || uint64_t(pos) + lenA > sizeA())
        return false;

    // 1. The start run: the cursor's when it holds pos, else a search.
    int s = -1;
    // The cursor only counts when pos lies within its run's A width, so a run taken from it has a
    // nonzero A stride, as a found run does.
    if (cursor_ >= 0 && cursor_ < n) {
        const textMapRun &c = runs_.at(cursor_);
        if (pos >= c.posA && pos - c.posA < c.strideA * c.count)
            s = cursor_;
    }
    if (s < 0) {
        // The search refuses first; seekA then repeats it to set the cursor to the start run.
        if (findRun(pos, true) < 0)
            return false;
        seekA(pos);
        s = cursor_;
    }
    const textMapRun rs = runs_.at(s);

    // 2. The map already holds this group: nothing is written.
    if (rs.strideA == lenA && rs.strideB == lenB && rs.extra == extra
        && (pos - rs.posA) % rs.strideA == 0) {
        // When pos is in the run's last group the cursor moves to the next run, or is unset at the
        // end; the self-test's walk relies on this to finish.
        if (pos + lenA == endA(rs))
            cursor_ = (s + 1 < n) ? s + 1 : -1;
        else
            cursor_ = s;
        return true;
    }

    // 3. The end run: the first one from s that reaches the end.
    cursor_ = -1;
    const uint32_t end = pos + lenA;
    int k = s;
    // Stops at the first run whose A end reaches end, or at the last run.
    while (k < n - 1 && endA(runs_.at(k)) < end)
        ++k;
    const textMapRun rk = runs_.at(k);

    // 4. The new runs from the start run's predecessor on.
    RunList list;
    int f = s;
    // Taking in the predecessor lets the new group merge with it when it already has the same
    // strides and tag.
    if (s > 0) {
        list.appendMerged(runs_.at(s - 1));
        f = s - 1;
    }
    if (pos > rs.posA) {
        // The part of the start run before pos keeps its mapping in whole groups; a cut group
        // becomes identity units. Example: pos 271 in a 16-to-8 run starting at 256 gives whole 0
        // and partial 15, and the new 1-to-1 group merges into those 15 identity units.
        const uint32_t whole = (pos - rs.posA) / rs.strideA;
        const uint32_t partial = (pos - rs.posA) % rs.strideA;
        if (whole > 0) {
            textMapRun h = rs;
            h.count = whole;
            list.appendMerged(h);
        }
        if (partial > 0)
            list.appendMerged(textMapRun{rs.posA + whole * rs.strideA, 0, 1, 1, partial, 0});
    }
    list.appendMerged(textMapRun{pos, 0, lenA, lenB, 1, extra});
    const uint32_t kEnd = endA(rk);
    if (end < kEnd) {
        // rk has width here, so its A stride is not 0.
        const uint32_t rest = kEnd - end;
        // After end, a cut group of the end run becomes identity units and its remaining whole
        // groups keep rk's mapping. Continuing the example, end 272 with rk ending at 768 gives
        // rest 496, cut 0 and 31 groups.
        const uint32_t cut = rest % rk.strideA;
        if (cut > 0)
            list.appendMerged(textMapRun{end, 0, 1, 1, cut, 0});
        const uint32_t groups = rest / rk.strideA;
        if (groups > 0) {
            textMapRun w = rk;
            w.posA = end + cut;
            w.count = groups;
            list.appendMerged(w);
        }
    }
    int last = k;
    // The run after k is absorbed when it matches the list's last entry, keeping neighbours merged
    // on the right as well.
    if (k < n - 1 && matches(runs_.at(k + 1), list.item[list.n - 1])) {
        list.item[list.n - 1].count += runs_.at(k + 1).count;
        last = k + 1;
    }

    // 5. Splice the list over runs f..last.
    const int removed = last - f + 1;
    const int delta = list.n - removed;
    const int tail = n - (last + 1);
    // Growing resizes before moving the tail right; shrinking moves the tail left before resizing,
    // so no tail run is cut off.
    if (delta > 0) {
        runs_.resize(n + delta);
        textMapRun *p = runs_.data();
        moveElements(p + last + 1 + delta, static_cast<const textMapRun *>(p + last + 1), tail);
    } else if (delta < 0) {
        textMapRun *p = runs_.data();
        moveElements(p + last + 1 + delta, static_cast<const textMapRun *>(p + last + 1), tail);
        runs_.resize(n + delta);
    }
    textMapRun *p = runs_.data();
    for (int i = 0; i < list.n; ++i)
        p[f + i] = list.item[i];

    // 6. B positions from f on.
    const int m = runs_.length();
    uint32_t b = 0;
    // B positions before f are unchanged; from f on each run starts where the previous one ends in
    // B, so every later run shifts by the change in B.
    if (f > 0)
        b = p[f - 1].posB + p[f - 1].strideB * p[f - 1].count;
    for (int i = f; i < m; ++i) {
        p[i].posB = b;
        b += p[i].strideB * p[i].count;
    }
    return false;
}

bool textMapSelfTest()
{
    ATextMap map;
    map.reset(0x100000);
    if (!map.verify(0x100000, 0x100000))
        return false;

    // Sixteen 16-to-8 groups from 256 upward: B shrinks by 16 * 8 = 0x80, and all of them merge
    // into one run between two identity runs.
    for (uint32_t pos = 256; pos < 512; pos += 16) {
        map.seekA(pos);
        map.replace(pos, 16, 8, 0);
    }
    if (!map.verify(0x100000, 0xFFF80) || map.runCount() != 3)
        return false;

    // Sixteen more from 752 down to 512, each merging into the run above it: B loses another 0x80,
    // still three runs.
    for (uint32_t pos = 752; pos >= 512; pos -= 16) {
        map.seekA(pos);
        map.replace(pos, 16, 8, 0);
    }
    if (!map.verify(0x100000, 0xFFF00) || map.runCount() != 3)
        return false;

    // A one-unit replacement turns the 16-to-8 group holding it back into 16 identity units,
    // adding 8 to B each time, 3 * 8 = 0x18; splitting at 320 and 760 leaves five runs.
    static const uint32_t single[] = {271, 320, 760};
    for (uint32_t pos : single) {
        map.seekA(pos);
        map.replace(pos, 1, 1, 0);
    }
    if (!map.verify(0x100000, 0xFFF18) || map.runCount() != 5)
        return false;

    // Replacing every group by itself walks the cursor to the end.
    map.seekB(0);
    uint32_t pos = 0;
    // Bounds the walk so a cursor that never runs out cannot loop forever.
    uint32_t budget = 0x100001;
    while (map.cursor() >= 0) {
        const textMapRun r = map.run(map.cursor());
        if (!map.replace(pos, r.strideA, r.strideB, 0))
            return false;
        pos += r.strideA;
        if (--budget == 0)
            return false;
    }

    map.seekA(0);
    // One 1024-to-1024 group covers every change made above, so both sizes are 0x100000 again, in
    // two runs.
    map.replace(0, 1024, 1024, 0);
    return map.verify(0x100000, 0x100000) && map.runCount() == 2;
}
