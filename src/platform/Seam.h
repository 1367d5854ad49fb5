#pragma once
// The operating-system seam. Every service the program asks of the system is
// an interface; production code reaches the Linux implementation through
// Use<I>(), and a test installs a scripted fake with ScopedInstall<I> for as long
// as the fake lives. Nothing outside platform/ includes system headers.

namespace vardolin::platform {

template <class I>
I& SystemInstance();  // specialised once per interface in platform/linux/

template <class I>
struct Seam {
    static I*& Slot()
    {
        static I* installed = nullptr;
        return installed;
    }
};

template <class I>
I& Use()
{
    I* p = Seam<I>::Slot();
    return p ? *p : SystemInstance<I>();
}

// Installs an implementation (a fake in tests, the window message box in the
// program) for the lifetime of this object; nests like a stack.
template <class I>
class ScopedInstall {
public:
    explicit ScopedInstall(I& fake) : previous_(Seam<I>::Slot()) { Seam<I>::Slot() = &fake; }
    ~ScopedInstall() { Seam<I>::Slot() = previous_; }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    I* previous_;
};

}  // namespace vardolin::platform
