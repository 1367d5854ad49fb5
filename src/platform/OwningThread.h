#pragma once
// The thread an object belongs to, held to in debug builds. An object whose
// members must all run on one thread keeps one of these and calls Check()
// at the start of each member that changes its state; a call from another
// thread then stops the program at once, naming the member, instead of
// racing with the owner. In a release build (NDEBUG) the class is empty and
// Check() is nothing: keep it as [[no_unique_address]] and it costs no
// byte either.
//
// The owner is the thread that made the object, or, after Release(), the
// first thread that checks: for an object made on one thread and handed
// to another before its first use.
#ifndef NDEBUG
#include <atomic>
#include <source_location>
#include <thread>
#endif

namespace vardolin::platform {

#ifndef NDEBUG

class OwningThread {
public:
    OwningThread() : owner_(std::this_thread::get_id()) {}
    OwningThread(const OwningThread&) : OwningThread() {}
    OwningThread& operator=(const OwningThread&) { return *this; }

    void Check(std::source_location where = std::source_location::current()) const
    {
        std::thread::id expected{};
        const std::thread::id self = std::this_thread::get_id();
        // An owner not yet bound becomes the caller.
        if (owner_.compare_exchange_strong(expected, self) || expected == self)
            return;
        Fail(where.function_name());
    }
    // The next thread that checks becomes the owner.
    void Release() { owner_ = std::thread::id{}; }

private:
    [[noreturn]] static void Fail(const char* member);
    mutable std::atomic<std::thread::id> owner_;
};

#else

class OwningThread {
public:
    void Check() const {}
    void Release() {}
};

#endif

}  // namespace vardolin::platform
