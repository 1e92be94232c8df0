// Stack pages a thread has no use for. Wine writes zeros over the top 960 KiB
// of every new thread's stack (the main thread's too) right before the thread
// runs, so each thread holds about a megabyte of memory for its whole life
// while it uses a few kilobytes of it: a program of twenty threads carries
// twenty megabytes of zeros. The stack's reserve does not change that (Wine
// gives every stack at least a megabyte). On Windows the same pages are never
// touched and the release below finds almost nothing to give back.
#pragma once

#include <windows.h>

namespace base {

// Gives the system back the pages of the calling thread's stack below its
// current frame. Nothing lives there: a page the stack grows into again holds
// whatever the system gives it (zeros under Wine), like any page below the
// stack pointer.
void ReleaseUnusedStack() noexcept;

// A TLS callback that makes the main thread and every new thread run
// ReleaseUnusedStack first thing, before their start routine. A program takes
// it with QL_RELEASE_UNUSED_STACK_OF_EVERY_THREAD.
void NTAPI ReleaseUnusedStackAtThreadStart(PVOID module, DWORD reason, PVOID reserved);

}  // namespace base

// Placed once in a program's own sources, at file scope: the loader calls the
// callback for the main thread and for every thread made afterwards, the
// threads of libraries and of the system included.
#define QL_RELEASE_UNUSED_STACK_OF_EVERY_THREAD()                                  \
  extern "C" __attribute__((section(".CRT$XLD"), used)) const PIMAGE_TLS_CALLBACK \
      ql_release_unused_stack_callback = base::ReleaseUnusedStackAtThreadStart
