// The counting allocation operators of test_core_media (see alloc_count.h).
#include "alloc_count_operators.inc"
