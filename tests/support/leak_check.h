// LeakSanitizer's end-of-process check, run at a point the test program picks.
//
// At exit the check stops every thread and scans their stacks while static
// destructors are still winding threads down (Qt's D-Bus thread, driver
// threads); its tracer has crashed on a thread caught half-way out. A window
// test's main runs the check right after its QApplication is gone: its own
// threads are joined and the library threads left are idle. The check then
// does not run again at exit.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline int checkLeaksNow(int result)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    return result;
}
