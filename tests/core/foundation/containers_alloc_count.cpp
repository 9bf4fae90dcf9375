// The counting allocation operators of this test program.
#include "alloc_count_operators.inc"
