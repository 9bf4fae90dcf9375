// The counting allocation operators of test_core_3do (the tick and
// notification paths must not allocate).
#include "alloc_count_operators.inc"
