// On Windows these names come from platform/posix_win.h, included first.
