#ifndef ALLOC_COUNT_H
#define ALLOC_COUNT_H

// Number of calls of the global operator new (all forms but the aligned
// ones) since the test program started.  The counting operators are
// defined once per test program (tests/core/foundation/containers_alloc_count.cpp
// for test_core_foundation).

namespace testsupport {
long long allocationCount();
// The largest single request of operator new since the last reset (the
// fuzz drivers hold it against a bound derived from their input's size).
long long largestAllocation();
void resetLargestAllocation();

// Counts the allocations made while it lives.
class AllocationScope
{
public:
    AllocationScope() : start(allocationCount()) {}
    long long count() const { return allocationCount() - start; }

private:
    long long start;
};
} // namespace testsupport

#endif // ALLOC_COUNT_H
