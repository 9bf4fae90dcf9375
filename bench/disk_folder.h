// The scratch folder of the benchmarks that time a disk: a new folder made
// from a mkdtemp template, which the benchmark empties and removes itself.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include <stdlib.h>

// The new folder made from the template dir (ending in "XXXXXX", filled in
// place); empty, and the benchmark skipped, when none can be made.
inline std::string newDiskFolder(benchmark::State &state, char *dir)
{
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return std::string();
    }
    return std::string(dir);
}
